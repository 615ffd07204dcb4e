"""The front-end scenes' data: the opening, the ending, the title with its
password entry, options and key configuration, and the game-over screen.

Captions, menu items and key names are drawn with the game's own font at 10
pixels (fonttext), so they look like the text the game draws itself. A name
that does not fit its cell stops the run and is named (fonttext.NameTooLong).

The pictures follow the generator's rules (pictures.py): holes alpha 0,
no opaque pure black, 565-exact colours.
"""

import math

import animtables as at
import fonttext
import pictures as px
import sounds as snd


INK = px.rgb(16, 12, 24)
PAPER = px.rgb(232, 224, 200)
WHITE = px.rgb(248, 248, 248)
GOLD = px.rgb(248, 208, 64)
RED = px.rgb(200, 32, 40)
DARK = px.rgb(24, 20, 40)
BLUE = px.rgb(40, 64, 136)
HIGHLIGHT_BG = px.rgb(168, 32, 48)
DIM = px.rgb(144, 144, 168)

# KeyCodeTable entries 0-99, in the table's order.
KEY_NAMES = (["BackSpace", "Tab", "Return", "L Shift", "R Shift", "L Ctrl", "R Ctrl", "Escape", "Space",
              "Page Up", "Page Down", "End", "Home", "Left", "Up", "Right", "Down", "Insert", "Delete",
              "-", "\u00a5", "^", ".", "/", "L Alt", "R Alt", "Scroll Lock", ";", ":", "[", "]", "@", "\\",
              ",", "Caps Lock", "Pause"]
             + ["Num %d" % d for d in range(10)]
             + ["Num *", "Num +", "Num -", "Num .", "Num /", "Num Enter"]
             + ["F%d" % n for n in range(1, 13)]
             + [chr(c) for c in range(ord("A"), ord("Z") + 1)]
             + [str(d) for d in range(10)])
assert len(KEY_NAMES) == 100

# Joypad input bits 0-31 as the engine reports them.
PAD_NAMES = ["Down", "Left", "Right", "Up"] + ["Button %d" % n for n in range(1, 29)]

# Capture-step order of the key configuration.
BUTTON_NAMES = ["LEFT", "UP", "DOWN", "RIGHT", "ATTACK", "JUMP", "DASH", "PAUSE", "ITEM"]


def grid_anims(numbers, columns):
    """Animation n shows cell (i % columns, i // columns) for the i-th number."""
    return [at.Anim(n, [at.Frame(i % columns, i // columns, 1)], 0) for i, n in enumerate(numbers)]


def name_sheet(names, cell, columns, highlighted=False):
    w, h = cell
    rows = (len(names) + columns - 1) // columns
    img = px.new(w * columns, h * rows)
    for i, name in enumerate(names):
        x, y = (i % columns) * w, (i // columns) * h
        if highlighted:
            fonttext.label(img, x, y, w, h, name, GOLD, outline=INK, background=HIGHLIGHT_BG)
        else:
            fonttext.label(img, x, y, w, h, name, WHITE, outline=INK)
    return img


def menu_sheet(items, cell, pitch):
    """One cell per item: the whole menu with that item highlighted."""
    w, h = cell
    img = px.new(w * len(items), h)
    for k in range(len(items)):
        for i, item in enumerate(items):
            y = i * pitch
            if i == k:
                fonttext.label(img, k * w, y, w, pitch, item, GOLD, outline=INK, background=HIGHLIGHT_BG)
            else:
                fonttext.label(img, k * w, y, w, pitch, item, DIM, outline=INK)
    return img


def caption(size, text, color=WHITE, scale=2):
    img = px.new(*size)
    fonttext.label(img, 0, 0, size[0], size[1], text, color, outline=INK, scale=scale)
    return img


# Scenery ------------------------------------------------------------------

def moon_centre(width):
    """Where a scene of this width has the centre of its moon."""
    return width * 3 // 4, 26


def scene(width, height, seed, sky_top, sky_bottom, ground, moon=False, figure=None, buildings=False, fog=False):
    """A small landscape painting in the style of the stage's backdrop."""
    img = px.new(width, height)
    px.vertical_gradient(img, (0, 0, width, height), sky_top, sky_bottom)
    d = px.draw(img)
    rng = px.Rng(seed)
    if moon:
        mx, my = moon_centre(width)
        d.ellipse([mx - 14, my - 14, mx + 14, my + 14], fill=px.rgb(248, 240, 208))
    for layer in range(3):
        base = height * (55 + 12 * layer) // 100
        color = px.mix(ground, sky_bottom, 0.6 - 0.25 * layer)
        points = [(0, height)]
        phase = rng.unit() * 6
        for x in range(0, width + 8, 8):
            y = base - int(height * 0.15 * abs(math.sin(x / (40.0 + 20 * layer) + phase)))
            points.append((x, y))
        points.append((width, height))
        d.polygon(points, fill=color)
    if buildings:
        for k in range(width // 48):
            bx = 16 + 48 * k + rng.below(16)
            by = height * 70 // 100
            d.rectangle([bx, by, bx + 28, height], fill=px.rgb(56, 40, 48))
            d.polygon([(bx - 6, by), (bx + 34, by), (bx + 14, by - 12)], fill=px.rgb(88, 48, 48))
    if fog:
        for k in range(6):
            fy = height // 2 + 10 * k
            d.line([(0, fy), (width, fy + 4)], fill=px.mix(sky_bottom, WHITE, 0.3))
    if figure == "beast":
        cx, cy = width // 2, height // 2 + 10
        d.ellipse([cx - 50, cy - 25, cx + 50, cy + 25], fill=px.rgb(40, 24, 40))
        d.ellipse([cx + 30, cy - 35, cx + 60, cy - 5], fill=px.rgb(56, 32, 48))
        d.ellipse([cx + 44, cy - 26, cx + 50, cy - 20], fill=px.rgb(248, 64, 40))
        for k in range(4):
            d.line([(cx - 50, cy), (cx - 80 - 6 * k, cy - 20 + 12 * k)], fill=px.rgb(72, 48, 64), width=3)
    elif figure == "emperor":
        cx, cy = width // 2, height - 10
        d.rectangle([cx - 30, cy - 50, cx + 30, cy], fill=px.rgb(120, 40, 96))
        d.ellipse([cx - 10, cy - 72, cx + 10, cy - 50], fill=px.rgb(248, 208, 176))
        d.rectangle([cx - 6, cy - 88, cx + 6, cy - 70], fill=INK)
    elif figure == "ghosts":
        for k in range(5):
            gx, gy = 30 + rng.below(max(1, width - 60)), 20 + rng.below(max(1, height // 2))
            d.ellipse([gx - 6, gy - 6, gx + 6, gy + 6], fill=px.rgb(160, 224, 248))
            d.polygon([(gx - 6, gy), (gx + 6, gy), (gx, gy + 14)], fill=px.rgb(160, 224, 248))
    return img


def draw_heroine(d, cx, cy, raise_sword=0):
    """The heroine kneeling before the emperor, feet at (cx, cy)."""
    d.polygon([(cx - 10, cy), (cx + 10, cy), (cx + 6, cy - 30), (cx - 6, cy - 30)], fill=RED)
    d.rectangle([cx - 7, cy - 50, cx + 7, cy - 30], fill=px.rgb(240, 240, 232))
    d.ellipse([cx - 8, cy - 66, cx + 8, cy - 50], fill=px.rgb(248, 208, 176))
    d.pieslice([cx - 9, cy - 68, cx + 9, cy - 52], 180, 360, fill=px.rgb(40, 24, 48))
    d.polygon([(cx - 8, cy - 62), (cx - 22, cy - 52), (cx - 9, cy - 54)], fill=px.rgb(40, 24, 48))
    d.line([(cx + 8, cy - 40), (cx + 36, cy - 70 - raise_sword)], fill=px.rgb(200, 220, 240), width=2)


def opening_frame():
    """320 x 240: a hole over the picture window, an opaque border, a dark text area."""
    img = px.new(320, 240, px.rgb(72, 40, 32))
    d = px.draw(img)
    for k in range(0, 240, 4):
        d.line([(0, k), (319, k)], fill=px.rgb(80 + (k // 4) % 3 * 8, 44, 36))
    d.rectangle([28, 28, 291, 163], fill=px.rgb(200, 160, 72))
    d.rectangle([30, 30, 289, 161], fill=px.rgb(120, 80, 40))
    d.rectangle([24, 170, 295, 231], fill=px.rgb(200, 160, 72))
    d.rectangle([26, 172, 293, 229], fill=DARK)
    d.rectangle([32, 32, 287, 159], fill=px.CLEAR)
    return img


def opening(tree):
    base = "GameData/img/op/"
    night = (px.rgb(24, 24, 72), px.rgb(120, 96, 160))
    tree.png(base + "op01.0.png", scene(256, 128, 1, *night, px.rgb(48, 56, 48), moon=True, buildings=True))
    tree.png(base + "op01.1.png", scene(256, 128, 2, *night, px.rgb(48, 56, 48), moon=True, buildings=True, fog=True))
    tree.png(base + "op01.2.png", scene(256, 128, 3, px.rgb(40, 16, 48), px.rgb(144, 64, 96), px.rgb(40, 32, 40),
                                       buildings=True, fog=True))
    tree.png(base + "op01.3.png", scene(256, 128, 4, px.rgb(24, 8, 32), px.rgb(96, 32, 64), px.rgb(32, 24, 32),
                                       buildings=True, figure="ghosts"))
    tree.png(base + "op02.0.png", scene(512, 128, 5, px.rgb(32, 16, 48), px.rgb(160, 72, 72), px.rgb(40, 40, 40),
                                       buildings=True, figure="ghosts"))
    tree.png(base + "op03.0.png", scene(256, 256, 6, px.rgb(16, 16, 40), px.rgb(72, 56, 112), px.rgb(32, 40, 32),
                                       figure="ghosts", fog=True))
    tree.png(base + "op04.0.png", scene(512, 128, 7, px.rgb(40, 48, 96), px.rgb(200, 160, 120), px.rgb(56, 64, 48)))
    tree.png(base + "op05.0.png", scene(256, 256, 8, px.rgb(8, 8, 24), px.rgb(64, 16, 48), px.rgb(24, 16, 24),
                                       moon=True, figure="beast"))
    # Step 6: the emperor's hall in two cells under the heroine's overlay.
    hall = px.new(512, 128)
    for c, light in enumerate((0.0, 0.25)):
        cell = scene(256, 128, 9, px.mix(px.rgb(96, 64, 40), WHITE, light), px.rgb(160, 112, 64),
                     px.rgb(96, 56, 32), figure="emperor")
        hall.paste(cell, (256 * c, 0))
    tree.png(base + "op06.0.png", hall, cell=(256, 128))
    overlay = px.new(512, 128)
    for c in range(2):
        draw_heroine(px.draw(overlay), 256 * c + 64, 120, raise_sword=6 * c)
    tree.png(base + "op06.1.png", overlay, cell=(256, 128))
    tree.png(base + "frame.png", opening_frame())
    at.write_pair(tree, "GameData/data/op/op06anim.csv", "GameData/data/op/op06.01elem.csv",
                  [at.Anim(0, [at.Frame(0, 0, 30), at.Frame(1, 0, 30)], 0)])
    # Read over the null list, whose slot 0 holds animation 0: an element file only.
    tree.text("GameData/data/op/op06.00elem.csv",
              at.elem_text([at.Anim(0, [at.Frame(0, 0, 20), at.Frame(1, 0, 20)], 0)]))
    # Drawn at x 24, so only its left 296 pixels are on the screen.
    strip = px.new(320, 32)
    fonttext.label(strip, 0, 0, 272, 32, "～ 体験版 終 ～", GOLD, outline=INK, scale=2)
    tree.png("GameData/img/ed/t_ed00.png", strip)


def title_backdrop():
    """The title's night picture (title00.png), also behind the game's icon."""
    return scene(320, 240, 20, px.rgb(24, 16, 56), px.rgb(200, 112, 96), px.rgb(40, 48, 40), moon=True, buildings=True)


def title(tree):
    base, data = "GameData/img/title/", "GameData/data/title/"
    tree.png(base + "title00.png", title_backdrop())
    tree.png(base + "back.png", scene(320, 240, 21, px.rgb(16, 24, 48), px.rgb(64, 80, 120), px.rgb(32, 40, 48), fog=True))
    logo = px.new(248, 80)
    fonttext.label(logo, 0, 0, 248, 60, "霧山奇譚", PAPER, outline=RED, scale=5)
    fonttext.label(logo, 0, 60, 248, 20, "体験版", GOLD, outline=INK, scale=1)
    tree.png(base + "title01.png", logo)

    def pair(name, sheet, cell, numbers, columns=None):
        tree.png(base + name + ".png", sheet, cell=cell)
        at.write_pair(tree, data + name + "anim.csv", data + name + "elem.csv",
                      grid_anims(numbers, columns or len(numbers)))

    pair("title02", menu_sheet(["START", "PASSWORD", "OPTION"], (112, 48), 16), (112, 48), [0, 1, 2])
    tree.png(base + "pass00.png", caption((112, 32), "PASSWORD"))
    box = px.new(160, 64)
    d = px.draw(box)
    d.rectangle([0, 0, 159, 63], fill=DARK, outline=PAPER)
    d.rectangle([2, 2, 157, 61], outline=GOLD)
    tree.png(base + "pass01.png", box)
    digits = px.new(320, 32)
    for dgt in range(10):
        fonttext.label(digits, 32 * dgt, 0, 32, 32, str(dgt), WHITE, outline=INK, scale=2)
    pair("pass02", digits, (32, 32), list(range(10)))
    states = px.new(288, 192)
    for k, (text, color) in enumerate((("ENTER", WHITE), ("OK!", GOLD), ("NG", RED))):
        d = px.draw(states)
        d.rectangle([96 * k + 4, 4, 96 * k + 91, 187], fill=DARK, outline=color)
        fonttext.label(states, 96 * k, 80, 96, 32, text, color, outline=INK, scale=2)
    pair("pass03", states, (96, 192), [0, 1, 2])
    cursor = px.new(64, 64)
    for c, color in enumerate((GOLD, px.rgb(248, 144, 32))):
        d = px.draw(cursor)
        d.polygon([(32 * c + 8, 4), (32 * c + 24, 4), (32 * c + 16, 12)], fill=color)
        d.polygon([(32 * c + 8, 59), (32 * c + 24, 59), (32 * c + 16, 51)], fill=color)
    tree.png(base + "pass04.png", cursor, cell=(32, 64))
    blink = at.Anim(0, [at.Frame(0, 0, 15), at.Frame(1, 0, 15)], 0)
    tree.text(data + "cursoranim.csv", at.list_text([blink]))
    tree.text(data + "pass04elem.csv", at.elem_text([blink]))
    tree.text(data + "cursorelem.csv", at.elem_text([blink]))

    tree.png(base + "option00.png", caption((96, 32), "OPTION"))
    pair("option01", menu_sheet(["KEY CONFIG", "WINDOW SIZE", "EXIT"], (112, 48), 16), (112, 48), [0, 1, 2])
    sizes = px.new(384, 16)
    for k in range(6):
        text = "x%d" % (k % 3 + 1)
        if k < 3:
            fonttext.label(sizes, 64 * k, 0, 64, 16, text, DIM, outline=INK)
        else:
            fonttext.label(sizes, 64 * k, 0, 64, 16, text, GOLD, outline=INK, background=HIGHLIGHT_BG)
    pair("option02", sizes, (64, 16), list(range(6)))
    arrows = px.new(192, 16)
    for c, color in enumerate((WHITE, GOLD)):
        fonttext.label(arrows, 96 * c, 0, 16, 16, "<", color, outline=INK)
        fonttext.label(arrows, 96 * c + 80, 0, 16, 16, ">", color, outline=INK)
    tree.png(base + "option03.png", arrows, cell=(96, 16))

    tree.png(base + "keycon00.png", caption((128, 32), "KEY CONFIG"))
    devices = px.new(176, 48)
    for k, text in enumerate(("PRESS A BUTTON OR A KEY", "JOYPAD", "KEYBOARD")):
        fonttext.label(devices, 0, 16 * k, 176, 16, text, WHITE if k else DIM, outline=INK)
    pair("keycon01", devices, (176, 16), [0, 1, 2], columns=1)
    names = px.new(64, 144)
    for k, name in enumerate(BUTTON_NAMES):
        fonttext.label(names, 0, 16 * k, 64, 16, name, PAPER, outline=INK)
    tree.png(base + "keycon02.png", names)
    marks = px.new(64, 144)
    for k, name in enumerate(BUTTON_NAMES):
        fonttext.label(marks, 0, 16 * k, 64, 16, name, GOLD, outline=INK, background=HIGHLIGHT_BG)
    pair("keycon03", marks, (64, 16), list(range(9)), columns=1)
    pads = PAD_NAMES + PAD_NAMES
    pad_sheet = px.new(64 * 8, 16 * 8)
    pad_sheet.paste(name_sheet(PAD_NAMES, (64, 16), 8), (0, 0))
    pad_sheet.paste(name_sheet(PAD_NAMES, (64, 16), 8, highlighted=True), (0, 64))
    assert len(pads) == 64
    pair("keycon04", pad_sheet, (64, 16), list(range(64)), columns=8)
    tree.png(base + "keycon05.png", name_sheet(KEY_NAMES, (64, 16), 10), cell=(64, 16))
    tree.png(base + "keycon06.png", name_sheet(KEY_NAMES, (64, 16), 10, highlighted=True), cell=(64, 16))
    at.write_pair(tree, data + "keycon05anim.csv", data + "keycon05elem.csv", grid_anims(list(range(100)), 10))


def game_over(tree):
    base = "GameData/img/gameover/"
    tree.png(base + "gameover00.png", scene(320, 240, 30, px.rgb(40, 8, 16), px.rgb(112, 24, 40), px.rgb(24, 8, 16),
                                             moon=True, fog=True))
    tree.png(base + "gameover01.png", caption((112, 32), "GAME OVER", RED))
    choices = px.new(160, 32)
    for k in range(2):
        for i, item in enumerate(("CONTINUE", "TITLE")):
            if i == k:
                fonttext.label(choices, 80 * k, 16 * i, 80, 16, item, GOLD, outline=INK, background=HIGHLIGHT_BG)
            else:
                fonttext.label(choices, 80 * k, 16 * i, 80, 16, item, DIM, outline=INK)
    tree.png(base + "gameover02.png", choices, cell=(80, 32))
    at.write_pair(tree, "GameData/data/gameover/gameover02anim.csv", "GameData/data/gameover/gameover02elem.csv",
                  grid_anims([0, 1], 2))
    tree.png(base + "gameover03.png", caption((80, 16), "PASSWORD", WHITE, scale=1))
    # Read through the title's pass02 tables: digit d in column d.
    digits = px.new(160, 32)
    for dgt in range(10):
        fonttext.label(digits, 16 * dgt, 0, 16, 32, str(dgt), GOLD, outline=INK, scale=2)
    tree.png(base + "gameover04.png", digits, cell=(16, 32))


def sounds(tree):
    s = snd
    effects = {
        "cursor00": s.sweep(0.05, 1200, 1200, s.square, 0.25, decay=2.0),
        "cursor01": s.concat(s.sweep(0.05, 880, 880, s.square, 0.25, decay=0.5), s.sweep(0.12, 1320, 1320, s.square, 0.25)),
        "cursor02": s.concat(*[s.sweep(0.08, f, f, s.triangle, 0.4, decay=0.5) for f in (784, 988, 1175)],
                             s.sweep(0.3, 1568, 1568, s.triangle, 0.4)),
        "cursor03": s.sweep(0.25, 200, 150, s.square, 0.3, decay=1.0),
        "cursor04": s.sweep(0.12, 900, 400, s.square, 0.25),
    }
    for name, samples in effects.items():
        tree.binary("GameData/se/title/%s.wav" % name, s.effect(samples))
    tree.binary("GameData/bgm/00opening.mp3", s.mp3_bytes(s.compose(500, 45.0, 84, 52, s.IN_SCALE, lead=s.triangle,
                                                                      drums=False, ending=True)))
    tree.binary("GameData/bgm/01title.mp3", s.mp3_bytes(s.compose(510, 30.0, 96, 55, s.YO_SCALE, ending=True)))
    tree.binary("GameData/bgm/02option.mp3", s.mp3_bytes(s.compose(520, 16.0, 108, 57, s.YO_SCALE, drums=False)))
    tree.binary("GameData/bgm/03gameover.mp3", s.mp3_bytes(s.compose(530, 12.0, 72, 45, s.IN_SCALE, drums=False)))


def generate(tree):
    opening(tree)
    title(tree)
    game_over(tree)
    sounds(tree)
