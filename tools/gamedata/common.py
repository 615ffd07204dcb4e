"""The files every scene shares: the font, "option.ini", the null animation
pair, the HUD pictures, the game scene's signs, the common explosion sheet
and the common sounds.
"""

import math

import animtables as at
import fonttext
import pictures as px
import sounds as snd

# The settings file the game writes with its defaults, in text mode (CR LF).
OPTION_INI = "0,1,2,3,6,7,11,12,13\r\n208,203,205,200,44,45,42,57,28\r\n2\r\n"

NULL_ANIM = [at.Anim(0, [at.Frame(0, 0, 1)], 0)]

WHITE = px.rgb(248, 248, 248)
GOLD = px.rgb(248, 208, 64)
INK = px.rgb(24, 20, 32)
RED = px.rgb(224, 40, 40)
DARK_RED = px.rgb(120, 16, 24)
GREEN = px.rgb(64, 216, 96)
ORANGE = px.rgb(248, 144, 32)
GREY = px.rgb(96, 96, 112)


def bar(width, height, top, bottom):
    img = px.new(width, height)
    px.vertical_gradient(img, (0, 0, width, height), top, bottom)
    return img


def frame(width, height):
    img = px.new(width, height)
    d = px.draw(img)
    d.rectangle([0, 0, width - 1, height - 1], outline=WHITE)
    d.rectangle([1, 1, width - 2, height - 2], fill=px.rgb(32, 24, 40))
    return img


# A 3 x 5 digit font of our own for the HUD counters.
DIGITS = {
    "0": ["###", "#.#", "#.#", "#.#", "###"], "1": [".#.", "##.", ".#.", ".#.", "###"],
    "2": ["###", "..#", "###", "#..", "###"], "3": ["###", "..#", ".##", "..#", "###"],
    "4": ["#.#", "#.#", "###", "..#", "..#"], "5": ["###", "#..", "###", "..#", "###"],
    "6": ["###", "#..", "###", "#.#", "###"], "7": ["###", "..#", ".#.", ".#.", ".#."],
    "8": ["###", "#.#", "###", "#.#", "###"], "9": ["###", "#.#", "###", "..#", "###"],
    "x": ["...", "#.#", ".#.", "#.#", "..."],
}


def draw_small(image, x, y, ch, color, shadow=INK):
    for r, row in enumerate(DIGITS[ch]):
        for c, v in enumerate(row):
            if v == "#":
                for sx, sy, col in ((1, 1, shadow), (0, 0, color)):
                    image.putpixel((x + c + sx, y + r + sy), col)


def number_sheet():
    img = px.new(88, 8)
    for d in range(10):
        draw_small(img, 8 * d + 2, 1, str(d), WHITE)
    draw_small(img, 82, 1, "x", WHITE)
    return img


def item_sheet():
    """Cells: lives icon, stock icon, then the items of kinds 1-4."""
    img = px.new(96, 16)
    d = px.draw(img)
    # Lives: the heroine's face.
    d.ellipse([2, 3, 13, 14], fill=px.rgb(248, 208, 176), outline=INK)
    d.pieslice([1, 1, 14, 13], 180, 360, fill=px.rgb(40, 24, 48))
    d.point((10, 9), fill=INK)
    # Stock: a gourd of medicine.
    for x0, body in ((16, GREEN), (48, GREEN)):
        d.ellipse([x0 + 4, 2, x0 + 11, 8], fill=body, outline=INK)
        d.ellipse([x0 + 2, 6, x0 + 13, 15], fill=body, outline=INK)
        d.rectangle([x0 + 6, 0, x0 + 9, 2], fill=px.rgb(160, 96, 40))
    # Kind 1, an extra life: the face with a gold ring.
    d.ellipse([33, 1, 46, 14], outline=GOLD)
    d.ellipse([35, 3, 44, 12], fill=px.rgb(248, 208, 176), outline=INK)
    d.pieslice([34, 2, 45, 11], 180, 360, fill=px.rgb(40, 24, 48))
    # Kind 3, a small heal: a rice ball; kind 4, a large heal: a peach.
    d.polygon([(71, 2), (78, 14), (64, 14)], fill=WHITE, outline=INK)
    d.rectangle([67, 10, 75, 14], fill=px.rgb(40, 64, 40))
    d.ellipse([82, 3, 94, 15], fill=px.rgb(248, 160, 176), outline=INK)
    d.polygon([(88, 3), (92, 0), (93, 3)], fill=GREEN)
    return img


def banner_letter(ch):
    img = px.new(24, 32)
    fonttext.draw_text(img, 2, 3, ch, GOLD, scale=2, outline=DARK_RED)
    return img


def text_cell(width, height, text, color, outline=INK):
    img = px.new(width, height)
    fonttext.label(img, 0, 0, width, height, text, color, outline=outline)
    return img


def ctrl05_sheet():
    """The banner's sign, blinking between two cells."""
    img = px.new(96, 16)
    img.paste(text_cell(48, 16, "START", WHITE, outline=DARK_RED), (0, 0))
    img.paste(text_cell(48, 16, "START", GOLD, outline=DARK_RED), (48, 0))
    return img, [at.Anim(0, [at.Frame(0, 0, 8), at.Frame(1, 0, 8)], 0)]


def warning_tape():
    img = px.new(160, 24)
    d = px.draw(img)
    d.rectangle([0, 0, 159, 23], fill=px.rgb(248, 216, 40))
    for x in range(-24, 160, 16):
        d.polygon([(x, 23), (x + 8, 23), (x + 16, 16), (x + 8, 16)], fill=INK)
        d.polygon([(x, 7), (x + 8, 7), (x + 16, 0), (x + 8, 0)], fill=INK)
    d.rectangle([0, 8, 159, 15], fill=px.rgb(248, 216, 40))
    fonttext.draw_text(img, 80 - fonttext.width("WARNING") // 2, 7, "WARNING", RED)
    return img


def explosion_sheet():
    """Common effects: 0 spark, 1 explosion, 2 smoke puff."""
    timings = [[2] * 4, [3] * 8, [4] * 5]
    cols = max(len(t) for t in timings)
    img = px.new(48 * cols, 48 * len(timings))
    d = px.draw(img)
    fire = [px.rgb(255, 248, 200), px.rgb(255, 200, 64), px.rgb(240, 112, 32), px.rgb(176, 40, 24)]
    anims = []
    for slot, durations in enumerate(timings):
        for c in range(len(durations)):
            cx, cy = 48 * c + 24, 48 * slot + 39 - 12
            if slot == 0:
                r = 3 + 3 * c
                for k in range(8):
                    a = math.radians(45 * k + 20 * c)
                    d.line([(cx + r * 0.4 * math.cos(a), cy + r * 0.4 * math.sin(a)),
                            (cx + r * math.cos(a), cy + r * math.sin(a))], fill=fire[c % 2])
            elif slot == 1:
                r = 4 + 3 * c
                d.ellipse([cx - r, cy - r, cx + r, cy + r], fill=fire[min(3, c // 2)])
                if c < 6:
                    ri = max(1, r - 5)
                    d.ellipse([cx - ri, cy - ri, cx + ri, cy + ri], fill=fire[max(0, c // 2 - 1)])
            else:
                r = 4 + 2 * c
                d.ellipse([cx - r, cy - r - 2 * c, cx + r, cy + r - 2 * c], outline=GREY)
        anims.append(at.Anim(slot, [at.Frame(c, slot, dur) for c, dur in enumerate(durations)], 0))
    return px.settle(img), anims


def common_sounds():
    s = snd
    jingle = s.concat(*[s.sweep(0.09, f, f, s.square, 0.25, rate=s.MUSIC_RATE, decay=1.0) for f in (659, 784, 1047, 1319)],
                      s.sweep(0.3, 1568, 1568, s.square, 0.25, rate=s.MUSIC_RATE, decay=2.0))
    pause = s.concat(s.sweep(0.08, 988, 988, s.square, 0.25, rate=s.MUSIC_RATE, decay=0.5),
                     s.sweep(0.15, 1319, 1319, s.square, 0.25, rate=s.MUSIC_RATE, decay=2.0))
    return {
        "1up.mp3": s.mp3_bytes(jingle),
        "cure.wav": s.effect(s.concat(*[s.sweep(0.07, f, f * 1.05, s.triangle, 0.35, decay=0.5) for f in (523, 784, 1047, 1568)])),
        "hit.wav": s.effect(s.mix(s.noise_burst(0.12, 21, 0.5, decay=6.0, smooth=0.2), s.sweep(0.1, 300, 100, s.square, 0.3))),
        "bomb.wav": s.effect(s.noise_burst(0.5, 22, 0.7, decay=4.0, smooth=0.85)),
        "start00.wav": s.effect(s.concat(s.sweep(0.1, 392, 392, s.square, 0.3, decay=0.5), s.sweep(0.25, 784, 784, s.square, 0.3))),
        "start01.wav": s.effect(s.concat(*[s.sweep(0.08, f, f, s.square, 0.3, decay=0.3) for f in (523, 659, 784)],
                                         s.sweep(0.4, 1047, 1047, s.square, 0.3))),
        "pause.mp3": s.mp3_bytes(pause),
        "bossdead.wav": s.effect(s.concat(s.sweep(0.8, 800, 60, s.square, 0.4, decay=1.5), s.noise_burst(0.8, 23, 0.6, smooth=0.9))),
        "bomb2.wav": s.effect(s.noise_burst(0.7, 24, 0.7, decay=3.0, smooth=0.9)),
        "bomb3.wav": s.effect(s.mix(s.noise_burst(1.2, 25, 0.8, decay=2.5, smooth=0.93), s.sweep(1.0, 90, 30, s.triangle, 0.4))),
    }


# Characters whose bitmaps the font test compares with the source font.
FONT_CHECK_TEXT = "\u9727\u9D7A\uFF08Ag"


def font_check_text():
    """The source bitmaps of FONT_CHECK_TEXT, for the font test: per character
    a line "code left ascent advance" and then its rows of '#' and '.'."""
    out = []
    for ch in FONT_CHECK_TEXT:
        g = fonttext.glyphs()[ord(ch)]
        out.append("%04X %d %d %d %d\n" % (ord(ch), g.left, g.ascent, g.advance, len(g.rows)))
        for row in g.rows:
            out.append("".join("#" if v else "." for v in row) + "\n")
    return "".join(out)


def generate(tree):
    tree.binary("font/PixelMplus10-Regular.ttf", fonttext.font_bytes())
    tree.text("fontcheck.txt", font_check_text())
    tree.text("option.ini", OPTION_INI)
    at.write_pair(tree, "GameData/data/nullanim.csv", "GameData/data/nullelem.csv", NULL_ANIM)

    tree.png("GameData/img/item/item.png", px.settle(item_sheet()), cell=(16, 16))
    tree.png("GameData/img/system/life_000.png", frame(58, 10))
    tree.png("GameData/img/system/life_001.png", bar(56, 8, px.rgb(120, 248, 144), px.rgb(24, 152, 72)))
    tree.png("GameData/img/system/life_002.png", bar(56, 8, px.rgb(248, 120, 96), px.rgb(176, 32, 32)))
    tree.png("GameData/img/system/number.png", number_sheet())
    tree.png("GameData/img/system/bosslife_000.png", frame(130, 10))
    tree.png("GameData/img/system/bosslife_001.png", bar(128, 8, px.rgb(248, 184, 80), px.rgb(208, 64, 24)))
    tree.png("GameData/img/system/bosslife_002.png", bar(128, 8, px.rgb(248, 248, 200), px.rgb(200, 176, 120)))
    tree.png("GameData/img/system/boss.png", text_cell(32, 10, "BOSS", RED, outline=INK))
    for i, ch in enumerate("STAGE"):
        tree.png("GameData/img/system/ctrl_00%d.png" % i, banner_letter(ch))
    sheet, anims = ctrl05_sheet()
    tree.png("GameData/img/system/ctrl05.png", sheet, cell=(48, 16))
    at.write_pair(tree, "GameData/data/common/ctrl05anim.csv", "GameData/data/common/ctrl05elem.csv", anims)
    tree.png("GameData/img/system/ctrl06.png", text_cell(48, 16, "PAUSE", WHITE, outline=INK))
    tree.png("GameData/img/system/warning.png", warning_tape())
    sheet, anims = explosion_sheet()
    tree.png("GameData/img/system/effect.png", sheet, cell=(48, 48))
    at.write_pair(tree, "GameData/data/common/effectanim.csv", "GameData/data/common/effectelem.csv", anims)
    for name, data in common_sounds().items():
        tree.binary("GameData/se/common/" + name, data)
