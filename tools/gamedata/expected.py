"""Expected screens for the game's capture tests, composed from the generated
pictures with PIL as the game should draw them on its 320 x 240 screen. They
are written under "expected/" beside "GameData/", so they are never packed
into the game's archive.

Every screen starts as the screen's clear colour, black; pictures keep their
holes (alpha 0) as background and are otherwise 565-exact (pictures.settle),
so a capture reduced to R5G6B5 compares exactly.

Text is composed from the source font's bitmaps (pcffont), not from the
outline font the game draws with, so a fault in either the font conversion
or the engine's text drawing shows: each glyph's cell (its advance wide,
ascent 9 above the baseline) has its top-left at the pen, the pen advancing
by the glyph's advance (10 for full-width, 5 for half-width characters),
with no shift for leading.
"""

import os

from PIL import Image, ImageOps

import fonttext
import pcffont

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


WHITE = (255, 255, 255, 255)

# The opening: its caption (step 0) and the first story step's text, entry 0
# of the message table split at its line break, drawn with a pitch of 12.
OPENING_CAPTION = "\u9234\u9cf4\u5de5\u623f Presents"
OPENING_CAPTION_AT = (117, 100)
OPENING_MESSAGE_LINES = ["\u6642\u306f\u5e73\u5b89\u306e\u4e16\u3001\u7a4f\u3084\u304b\u306a\u65e5\u3005\u3092"
                         "\u9001\u308b\u6771\u306e\u56fd\u306e\u90fd\u306b ",
                         "\u5fcd\u3073\u5bc4\u308b\u5f71\u304c\u3042\u3063\u305f\u3002"]
OPENING_MESSAGE_AT = (32, 176)
OPENING_MESSAGE_PITCH = 12
OPENING_PICTURE_AT = (32, 32)


class MissingGlyph(Exception):
    """A character of an expected screen that the source font lacks."""


def draw_bitmap_text(screen, at, text, color):
    """Draws the text from the source bitmaps; returns the pen's advance."""
    glyphs = fonttext.glyphs()
    pixels = screen.load()
    x, y = at
    pen = 0
    for ch in text:
        glyph = glyphs.get(ord(ch))
        if glyph is None:
            raise MissingGlyph("the source font has no glyph for U+%04X" % ord(ch))
        top = y + pcffont.ASCENT_PX - glyph.ascent
        for r, row in enumerate(glyph.rows):
            for c, lit in enumerate(row):
                px_, py_ = x + pen + glyph.left + c, top + r
                if lit and 0 <= px_ < SCREEN[0] and 0 <= py_ < SCREEN[1]:
                    pixels[px_, py_] = color
        pen += glyph.advance
    return pen


def opening_caption():
    """Frame 60 of the opening: the caption on black, after the fade-in."""
    screen = blank()
    draw_bitmap_text(screen, OPENING_CAPTION_AT, OPENING_CAPTION, WHITE)
    return screen.convert("RGB")


def opening_story(picture, frame):
    """Step 1 at t 300: its last picture under the frame, entry 0 complete."""
    screen = blank()
    put(screen, picture, OPENING_PICTURE_AT)
    put(screen, frame, (0, 0))
    x, y = OPENING_MESSAGE_AT
    for k, line in enumerate(OPENING_MESSAGE_LINES):
        draw_bitmap_text(screen, (x, y + k * OPENING_MESSAGE_PITCH), line, WHITE)
    return screen.convert("RGB")


# The game-over screen once its fade-in is over, stage 1 without nine lives:
# the backdrop, the caption, the menu's cell 0 (continue chosen) and the
# password caption and digits 0 4 7 1, each digit a 16 x 32 cell.
GAME_OVER_CAPTION = (16, 16)
GAME_OVER_MENU = (48, 64)
GAME_OVER_MENU_CELL = (80, 32)
GAME_OVER_PASSWORD = (216, 176)
GAME_OVER_DIGITS = (224, 192)
GAME_OVER_DIGIT_CELL = (16, 32)
GAME_OVER_STAGE_ONE = (0, 4, 7, 1)


def game_over(gameover_dir):
    def picture(name):
        return Image.open(os.path.join(gameover_dir, name)).convert("RGBA")
    screen = blank()
    put(screen, picture("gameover00.png"), (0, 0))
    put(screen, picture("gameover01.png"), GAME_OVER_CAPTION)
    mw, mh = GAME_OVER_MENU_CELL
    put(screen, picture("gameover02.png").crop((0, 0, mw, mh)), GAME_OVER_MENU)
    put(screen, picture("gameover03.png"), GAME_OVER_PASSWORD)
    digits = picture("gameover04.png")
    dw, dh = GAME_OVER_DIGIT_CELL
    for k, digit in enumerate(GAME_OVER_STAGE_ONE):
        put(screen, digits.crop((dw * digit, 0, dw * (digit + 1), dh)), (GAME_OVER_DIGITS[0] + dw * k, GAME_OVER_DIGITS[1]))
    return screen.convert("RGB")


# The ending with its closing text complete: the illustration under the
# picture frame, the caption strip over both (its right end past the
# screen's edge), and the closing text, entry 6 of the message table.
ENDING_CAPTION_AT = (24, 0)
ENDING_MESSAGE_LINES = ["\u4f53\u9a13\u7248\u3067\u904a\u3079\u308b\u306e\u306f\u3053\u3053\u307e\u3067"
                        "\u3067\u3059\u3002 ",
                        "\u88fd\u54c1\u7248\u3067\u306f\u5168\uff15\u30b9\u30c6\u30fc\u30b8\u306b"
                        "\u52a0\u3048\u3001 ",
                        "\u3044\u304f\u3064\u304b\u306e\u304a\u307e\u3051\u8981\u7d20\u3092\u7528"
                        "\u610f\u3059\u308b\u4e88\u5b9a\u3067\u3059\u3002 ",
                        "\u88fd\u54c1\u7248\u3092\u304a\u697d\u3057\u307f\u306b\uff01"]


def ending(picture, frame, caption):
    screen = blank()
    put(screen, picture, OPENING_PICTURE_AT)
    put(screen, frame, (0, 0))
    x, y = ENDING_CAPTION_AT
    put(screen, caption.crop((0, 0, SCREEN[0] - x, min(caption.height, SCREEN[1] - y))), ENDING_CAPTION_AT)
    x, y = OPENING_MESSAGE_AT
    for k, line in enumerate(ENDING_MESSAGE_LINES):
        draw_bitmap_text(screen, (x, y + k * OPENING_MESSAGE_PITCH), line, WHITE)
    return screen.convert("RGB")


# The key configuration at step 0 once its fade-in is over, with the default
# assignment and no device chosen yet: the backdrop darkened, the caption,
# the device line and the button names with the step-0 mark, the pad and key
# names of the nine rows (row 0's pad name in its highlighted half, row 0's
# key name highlighted), and the help bar with step 0's text.
KEY_CONFIG_DARKENING = 125
HELP_BAR_ALPHA = 128
HELP_BAR_TOP = 224
HELP_TEXT_AT = (16, 227)
KEY_CONFIG_HELP = "\u5de6\u306b\u6b69\u304f\uff0f\u30ab\u30fc\u30bd\u30eb\u306e\u79fb\u52d5"
NAME_CELL = (64, 16)
NAMES_TOP = 64
PAD_NAMES_X = 128
KEY_NAMES_X = 224
PAD_NAME_COLUMNS = 8
KEY_NAME_COLUMNS = 10
PAD_HIGHLIGHT = 32
# By capture step (left, up, down, right, attack, jump, dash, pause, item):
# the default pad bits and the key table's index of the default keys.
DEFAULT_STEP_PAD_BITS = (1, 3, 0, 2, 7, 6, 11, 12, 13)
DEFAULT_STEP_KEY_INDEXES = (13, 14, 16, 15, 87, 89, 3, 8, 2)


def darken_565(screen, box, strength):
    """A black fill at that strength over the box, as the 16-bit screen
    blends it: each 5- or 6-bit field d becomes d - floor(strength d / 255)."""
    pixels = screen.load()
    x1, y1, x2, y2 = box
    for y in range(y1, y2):
        for x in range(x1, x2):
            r, g, b, a = pixels[x, y]
            fields = []
            for value, bits in ((r, 5), (g, 6), (b, 5)):
                d = value >> (8 - bits)
                d -= strength * d // 255
                fields.append((d << (8 - bits)) | (d >> (2 * bits - 8)))
            pixels[x, y] = (fields[0], fields[1], fields[2], a)


def grid_cell(sheet, number, columns, size):
    w, h = size
    c, r = number % columns, number // columns
    return sheet.crop((c * w, r * h, (c + 1) * w, (r + 1) * h))


def key_config(title_dir):
    def picture(name):
        return Image.open(os.path.join(title_dir, name)).convert("RGBA")
    screen = blank()
    put(screen, picture("back.png"), (0, 0))
    darken_565(screen, (0, 0) + SCREEN, KEY_CONFIG_DARKENING)
    put(screen, picture("keycon00.png"), (16, 16))
    put(screen, picture("keycon01.png").crop((0, 0, 176, 16)), (112, 48))
    put(screen, picture("keycon02.png"), (48, 64))
    put(screen, picture("keycon03.png").crop((0, 0) + NAME_CELL), (48, NAMES_TOP))
    pads, keys, highlighted = picture("keycon04.png"), picture("keycon05.png"), picture("keycon06.png")
    for row in range(9):
        y = NAMES_TOP + NAME_CELL[1] * row
        pad = DEFAULT_STEP_PAD_BITS[row] + (PAD_HIGHLIGHT if row == 0 else 0)
        put(screen, grid_cell(pads, pad, PAD_NAME_COLUMNS, NAME_CELL), (PAD_NAMES_X, y))
        put(screen, grid_cell(keys, DEFAULT_STEP_KEY_INDEXES[row], KEY_NAME_COLUMNS, NAME_CELL), (KEY_NAMES_X, y))
    put(screen, grid_cell(highlighted, DEFAULT_STEP_KEY_INDEXES[0], KEY_NAME_COLUMNS, NAME_CELL), (KEY_NAMES_X, NAMES_TOP))
    darken_565(screen, (0, HELP_BAR_TOP) + SCREEN, HELP_BAR_ALPHA)
    draw_bitmap_text(screen, HELP_TEXT_AT, KEY_CONFIG_HELP, WHITE)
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
    def picture(*parts):
        return Image.open(os.path.join(root, "GameData", "img", *parts)).convert("RGBA")

    tree.binary_png("expected/actor-facing.png", actor_facing(picture("player", "akane.png")))
    title_dir = os.path.join(root, "GameData", "img", "title")
    for item in range(3):
        tree.binary_png("expected/title-menu-%d.png" % item, title_menu(title_dir, item))
    tree.binary_png("expected/key-config.png", key_config(title_dir))
    tree.binary_png("expected/opening-caption.png", opening_caption())
    tree.binary_png("expected/opening-story.png", opening_story(picture("op", "op01.3.png"), picture("op", "frame.png")))
    tree.binary_png("expected/game-over.png", game_over(os.path.join(root, "GameData", "img", "gameover")))
    tree.binary_png("expected/ending.png",
                    ending(picture("op", "op01.0.png"), picture("op", "frame.png"), picture("ed", "t_ed00.png")))
    tree.binary_png("expected/character-effects.png",
                    character_effects(picture("player", "akane.png"), picture("player", "effect.png")))
    tree.binary_png("expected/player-slash.png",
                    player_slash(picture("player", "akane.png"), picture("player", "slash.png")))
