"""Expected screens for the game's capture tests, composed from the generated
pictures with PIL as the game should draw them on its 320 x 240 screen. They
are written under "expected/" beside "GameData/", so they are never packed
into the game's archive.

Every screen starts as the screen's clear colour, black; pictures keep their
holes (alpha 0) as background and are otherwise 565-exact (pictures.settle),
so a capture reduced to R5G6B5 compares exactly.
"""

from PIL import Image, ImageOps

SCREEN = (320, 240)
BLACK = (0, 0, 0, 255)

# One cell of the player's sheet drawn by two actors: cell (0, 0) of
# "akane.png" (64 x 64) with its top-left at ACTOR_FACING_RIGHT facing 1, and
# at ACTOR_FACING_LEFT facing -1, mirrored inside the same rectangle.
ACTOR_CELL = 64
ACTOR_FACING_RIGHT = (96, 88)
ACTOR_FACING_LEFT = (160, 88)

# A character facing -1 seen through the camera CHARACTER_CAMERA: body cell
# (0, 0) of "akane.png" mirrored with its top-left at CHARACTER_BODY, then two
# 48 x 48 cells of "effect.png": (column 0, row 4) facing 1 at
# CHARACTER_EFFECT_RIGHT and (1, 7) mirrored at CHARACTER_EFFECT_LEFT, over
# the body. The test places the character at (200.5, 150.9) and the effects
# at (100, 100) and (230, 170); the cell origins are (-32, -47) and (-24, -39).
CHARACTER_CAMERA = (40, 16)
CHARACTER_BODY = (200 - 32 - 40, 150 - 47 - 16)
CHARACTER_EFFECT_RIGHT = (100 - 24 - 40, 100 - 39 - 16)
CHARACTER_EFFECT_LEFT = (230 - 24 - 40, 170 - 39 - 16)
EFFECT_CELL = 48

# The player at (160, 255) facing -1 seen from (0, 40): her first body cell
# (animation 0, the sheet's first row) mirrored with its top-left at
# PLAYER_BODY, and over it the first frame of slash 1 (animation 200) from
# "slash.png", mirrored, its 96 x 96 cell spanning x - 64 .. x + 32.
PLAYER_BODY = (160 - 32, 255 - 47 - 40)
PLAYER_SLASH = (160 - 64, 255 - 79 - 40)
SLASH_CELL = 96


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


def cell(sheet, column, row, size):
    return sheet.crop((column * size, row * size, (column + 1) * size, (row + 1) * size))


def character_effects(akane, effect):
    screen = blank()
    put(screen, ImageOps.mirror(cell(akane, 0, 0, ACTOR_CELL)), CHARACTER_BODY)
    put(screen, cell(effect, 0, 4, EFFECT_CELL), CHARACTER_EFFECT_RIGHT)
    put(screen, ImageOps.mirror(cell(effect, 1, 7, EFFECT_CELL)), CHARACTER_EFFECT_LEFT)
    return screen.convert("RGB")


def player_slash(akane, slash):
    import player
    screen = blank()
    put(screen, ImageOps.mirror(cell(akane, 0, player.BODY_ORDER.index(0), ACTOR_CELL)), PLAYER_BODY)
    put(screen, ImageOps.mirror(cell(slash, 0, player.SLASH_ORDER.index(200), SLASH_CELL)), PLAYER_SLASH)
    return screen.convert("RGB")


def generate(tree, root):
    import os
    akane = Image.open(os.path.join(root, "GameData", "img", "player", "akane.png")).convert("RGBA")
    tree.binary_png("expected/actor-facing.png", actor_facing(akane))
    effect = Image.open(os.path.join(root, "GameData", "img", "player", "effect.png")).convert("RGBA")
    tree.binary_png("expected/character-effects.png", character_effects(akane, effect))
    slash = Image.open(os.path.join(root, "GameData", "img", "player", "slash.png")).convert("RGBA")
    tree.binary_png("expected/player-slash.png", player_slash(akane, slash))
