"""Expected screens for the game's capture tests, composed from the generated
pictures with PIL as the game should draw them on its 320 x 240 screen. They
are written under "expected/" beside "GameData/", so they are never packed
into the game's archive.

Every screen starts as the screen's clear colour, black; pictures keep their
holes (alpha 0) as background and are otherwise 565-exact (pictures.settle),
so a capture reduced to R5G6B5 compares exactly.
"""

import os

from PIL import Image, ImageOps

SCREEN = (320, 240)
BLACK = (0, 0, 0, 255)

# One cell of the player's sheet drawn by two actors: cell (0, 0) of
# "akane.png" (64 x 64) with its top-left at ACTOR_FACING_RIGHT facing 1, and
# at ACTOR_FACING_LEFT facing -1, mirrored inside the same rectangle.
ACTOR_CELL = 64
ACTOR_FACING_RIGHT = (96, 88)
ACTOR_FACING_LEFT = (160, 88)


def blank():
    return Image.new("RGBA", SCREEN, BLACK)


def put(screen, picture, at):
    """Draws the picture with its holes transparent."""
    screen.alpha_composite(picture, at)


def actor_facing(akane):
    cell = akane.crop((0, 0, ACTOR_CELL, ACTOR_CELL))
    screen = blank()
    put(screen, cell, ACTOR_FACING_RIGHT)
    put(screen, ImageOps.mirror(cell), ACTOR_FACING_LEFT)
    return screen.convert("RGB")


# ---- The title menu -------------------------------------------------------
# The menu once the fade-in is over: the backdrop, the logo at TITLE_LOGO and
# the menu sheet's cell n (one 112 x 48 cell per item) at TITLE_MENU.
TITLE_LOGO = (36, 16)
TITLE_MENU = (64, 144)
TITLE_MENU_CELL = (112, 48)


def title_menu(title_dir, item):
    def picture(name):
        return Image.open(os.path.join(title_dir, name)).convert("RGBA")
    w, h = TITLE_MENU_CELL
    screen = blank()
    put(screen, picture("title00.png"), (0, 0))
    put(screen, picture("title01.png"), TITLE_LOGO)
    put(screen, picture("title02.png").crop((w * item, 0, w * (item + 1), h)), TITLE_MENU)
    return screen.convert("RGB")


def generate(tree, root):
    akane = Image.open(os.path.join(root, "GameData", "img", "player", "akane.png")).convert("RGBA")
    tree.binary_png("expected/actor-facing.png", actor_facing(akane))
    title_dir = os.path.join(root, "GameData", "img", "title")
    for item in range(3):
        tree.binary_png("expected/title-menu-%d.png" % item, title_menu(title_dir, item))
