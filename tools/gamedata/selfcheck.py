"""Reads a generated tree back and lists every way it differs from what the
game expects: picture sizes, modes and colours, the cells the animation
tables use, the animation numbers the game relies on, sound and music
headers, the stage map's shape and the floor under every start point.

Called by generate.py after writing; also importable by the tests of the
generator, which feed it damaged trees. The readers follow the game's own
rules for its text files (fields end at ',' or LF, 'e' ends a block).
"""

import os
import struct

from PIL import Image

import enemyfiles as ef
import pictures as px

# Pictures: path, whole size (or None), cell size (or None), animation pairs
# drawn from it as (list file, element file, numbers that must exist).
PLAYER_BODY = [0, 20, 40, 41, 44, 47, 100, 101, 110, 111, 112, 180, 200, 210, 220,
               300, 301, 302, 400, 600, 601, 700, 701, 5000, 5030]
SHEETS = [
    ("GameData/img/player/akane.png", None, (64, 64),
     [("GameData/data/player/playeranim.csv", "GameData/data/player/animelem.csv", PLAYER_BODY)]),
    ("GameData/img/player/effect.png", None, (48, 48),
     [("GameData/data/player/effectanim.csv", "GameData/data/player/effectelem.csv", "slots 0-7")]),
    ("GameData/img/player/slash.png", None, (96, 96),
     [("GameData/data/player/slashanim.csv", "GameData/data/player/slashelem.csv",
       [180, 200, 210, 220, 300, 400, 600, 700])]),
    ("GameData/img/stage01/st01bg.png", (320, 240), None, []),
    ("GameData/img/stage01/st01grand_000.png", None, (16, 16), []),
    ("GameData/img/stage01/st01grand_001.png", None, (16, 16), []),
    ("GameData/img/stage01/00.png", None, (16, 16), []),
    ("GameData/img/item/item.png", None, (16, 16), []),
    ("GameData/img/system/life_000.png", (58, 10), None, []),
    ("GameData/img/system/life_001.png", (56, 8), None, []),
    ("GameData/img/system/life_002.png", (56, 8), None, []),
    ("GameData/img/system/number.png", (88, 8), None, []),
    ("GameData/img/system/bosslife_000.png", (130, 10), None, []),
    ("GameData/img/system/bosslife_001.png", (128, 8), None, []),
    ("GameData/img/system/bosslife_002.png", (128, 8), None, []),
    ("GameData/img/system/boss.png", (32, 10), None, []),
    ("GameData/img/system/ctrl_000.png", (24, 32), None, []),
    ("GameData/img/system/ctrl_001.png", (24, 32), None, []),
    ("GameData/img/system/ctrl_002.png", (24, 32), None, []),
    ("GameData/img/system/ctrl_003.png", (24, 32), None, []),
    ("GameData/img/system/ctrl_004.png", (24, 32), None, []),
    ("GameData/img/system/ctrl05.png", None, (48, 16),
     [("GameData/data/common/ctrl05anim.csv", "GameData/data/common/ctrl05elem.csv", [0])]),
    ("GameData/img/system/ctrl06.png", (48, 16), None, []),
    ("GameData/img/system/warning.png", (160, 24), None, []),
    ("GameData/img/system/effect.png", None, (48, 48),
     [("GameData/data/common/effectanim.csv", "GameData/data/common/effectelem.csv", "slots 0-1")]),
]
# Sheets the HUD addresses by cell without a table.
MIN_CELLS = {"GameData/img/item/item.png": (6, 1)}

NULL_PAIR = ("GameData/data/nullanim.csv", "GameData/data/nullelem.csv")

WAVS = ["GameData/se/player/%s.wav" % n for n in
        ("walljump", "dash", "walk", "wallfall", "waterin", "damage", "dead", "slash", "win")] + \
       ["GameData/se/common/%s.wav" % n for n in ("cure", "hit", "bomb", "start00", "start01", "bossdead", "bomb2", "bomb3")]
MP3S = ["GameData/se/common/1up.mp3", "GameData/se/common/pause.mp3", "GameData/bgm/04stage01.mp3",
        "GameData/bgm/09boss.mp3", "GameData/bgm/10stageclear.mp3"]
SHORT_MP3S = {"GameData/bgm/10stageclear.mp3": 5.0}

STAGE1 = "GameData/data/stage01/"
STAGE1_FLOOR_POINTS = [(160, 255), (2848, 255), (5920, 255), (6368, 255)]

OTHER_FILES = ["font/PixelMplus10-Regular.ttf", "option.ini"]



def read_bytes(full_path):
    with open(full_path, "rb") as f:
        return f.read()


def fields(data):
    """The game's field reader: lines of fields, each field ended by ',' or LF.
    Characters after the last separator form no field."""
    lines, line, field = [], [], []
    for byte in data:
        if byte == 0xFF:
            break
        ch = chr(byte)
        if ch in ",\n":
            line.append("".join(field))
            field = []
            if ch == "\n":
                lines.append(line)
                line = []
        else:
            field.append(ch)
    if line:
        lines.append(line)
    return lines


def number(text):
    text = text.lstrip(" ")
    digits = ""
    for i, ch in enumerate(text):
        if ch.isdigit() or (i == 0 and ch in "+-"):
            digits += ch
        else:
            break
    try:
        return int(digits)
    except ValueError:
        return 0


class Animation:
    def __init__(self, num, loop):
        self.number = num
        self.loop = loop
        self.frames = []       # (column, row, duration, boxes)
        self.total = None       # set by the block's end line
        self.terminated = False


def read_table(root, anim_rel, elem_rel, problems):
    """Reads a pair; returns {number: Animation} and the slot list, or None."""
    try:
        anim_data = read_bytes(os.path.join(root, anim_rel))
        elem_data = read_bytes(os.path.join(root, elem_rel))
    except OSError as error:
        problems.append("missing table: %s" % error)
        return None, None
    for rel, data in ((anim_rel, anim_data), (elem_rel, elem_data)):
        if not data.endswith(b"\n"):
            problems.append("%s does not end with a line feed" % rel)
    lines = fields(anim_data)
    if len(lines) != 100:
        problems.append("%s has %d lines, not 100" % (anim_rel, len(lines)))
    slots = [Animation(number(l[0]), number(l[1]) if len(l) > 1 else 0) for l in lines[:100]]
    numbers = [s.number for s in slots]
    if len(set(numbers)) != len(numbers):
        problems.append("%s repeats animation numbers" % anim_rel)
    by_number = {s.number: s for s in slots}

    current, boxes = None, []
    for line in fields(elem_data):
        if not line:
            continue
        first = line[0]
        if first.startswith("e"):
            if current is not None:
                current.total = sum(f[2] for f in current.frames)
            current, boxes = None, []
            continue
        if current is None:
            n = number(first)
            if n not in by_number:
                problems.append("%s: block %d names no animation of its list" % (elem_rel, n))
                continue
            current = by_number[n]
            current.frames, current.terminated = [], False
            continue
        if first.startswith("clsn"):
            if len(line) != 5:
                problems.append("%s: animation %d has a malformed box line" % (elem_rel, current.number))
            boxes.append(tuple(number(v) for v in line[1:5]))
            if len(boxes) > 10:
                problems.append("%s: animation %d has more than 10 boxes on a frame" % (elem_rel, current.number))
            continue
        if len(line) != 3:
            problems.append("%s: animation %d has a malformed frame line" % (elem_rel, current.number))
            continue
        col, row, dur = (number(v) for v in line)
        if current.terminated:
            problems.append("%s: animation %d has frames after its end frame" % (elem_rel, current.number))
        if col == -1:
            current.terminated = True
            if boxes:
                problems.append("%s: animation %d has boxes before its end frame" % (elem_rel, current.number))
        else:
            if dur < 1:
                problems.append("%s: animation %d has a frame of duration %d" % (elem_rel, current.number, dur))
            current.frames.append((col, row, dur, boxes))
            if len(current.frames) > 29:
                problems.append("%s: animation %d has more than 29 frames" % (elem_rel, current.number))
        boxes = []
    if current is not None:
        problems.append("%s: the last block has no end line" % elem_rel)
    return by_number, slots


def check_required(rel, by_number, slots, required, problems):
    if required == "slots 0-7" or required == "slots 0-1":
        last = int(required[-1])
        wanted = [slots[i].number for i in range(last + 1)] if slots else []
    else:
        wanted = required
    for n in wanted:
        a = by_number.get(n)
        if a is None or a.number >= 10000:
            problems.append("%s lacks animation %d" % (rel, n))
        elif not a.terminated or a.total is None:
            problems.append("%s: animation %d is not terminated" % (rel, n))
        elif a.total <= 0 or not a.frames:
            problems.append("%s: animation %d totals 0" % (rel, n))
        elif not 0 <= a.loop < len(a.frames):
            problems.append("%s: animation %d loops to frame %d of %d" % (rel, n, a.loop, len(a.frames)))


def check_picture(root, rel, size, cell, problems):
    path = os.path.join(root, rel)
    try:
        with Image.open(path) as opened:
            opened.load()
            img = opened.copy()
    except Exception as error:  # PIL reports damaged files with several exception types
        problems.append("%s cannot be read: %s" % (rel, error))
        return None
    if img.mode != "RGBA":
        problems.append("%s is %s, not RGBA" % (rel, img.mode))
        return img
    if size is not None and img.size != size:
        problems.append("%s is %dx%d, not %dx%d" % (rel, img.size[0], img.size[1], size[0], size[1]))
    if cell is not None and (img.size[0] % cell[0] or img.size[1] % cell[1]):
        problems.append("%s is not a whole number of %dx%d cells" % (rel, cell[0], cell[1]))
    # A settled picture has at most the 65,536 colours of 565 and the hole.
    colors = img.getcolors(maxcolors=70000)
    if colors is None:
        problems.append("%s has more colours than a 16-bit screen shows" % rel)
        colors = []
    for count, color in colors:
        if color[3] == 0:
            continue
        if color[3] != 255:
            problems.append("%s has partly transparent pixels" % rel)
            break
        if not px.is_exact(color):
            problems.append("%s has a colour that is not 565-exact or is pure black: %r" % (rel, color))
            break
    return img


def check_cells(rel, img, cell, tables, problems):
    cols, rows = img.size[0] // cell[0], img.size[1] // cell[1]
    for table_rel, by_number in tables:
        for a in by_number.values():
            if a.number >= 10000:
                continue
            for col, row, _dur, _boxes in a.frames:
                if not (0 <= col < cols and 0 <= row < rows):
                    problems.append("%s: animation %d of %s uses cell (%d,%d) outside the sheet" %
                                    (rel, a.number, table_rel, col, row))


def check_wav(root, rel, problems):
    try:
        data = read_bytes(os.path.join(root, rel))
    except OSError:
        problems.append("missing sound %s" % rel)
        return
    ok = len(data) >= 44 and data[:4] == b"RIFF" and data[8:16] == b"WAVEfmt "
    if ok:
        fmt, channels, rate, _bps, _align, bits = struct.unpack_from("<HHIIHH", data, 20)
        size = struct.unpack_from("<I", data, 40)[0]
        ok = (fmt, channels, rate, bits) == (1, 1, 22050, 16) and data[36:40] == b"data" and 0 < size <= len(data) - 44
    if not ok:
        problems.append("%s is not 16-bit mono 22,050 Hz PCM" % rel)


def mp3_frames(data):
    """(frame count, seconds) of an MPEG-1 Layer III 44.1 kHz stream, or None."""
    rates = [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320]
    at, frames = 0, 0
    while at + 4 <= len(data):
        h = struct.unpack_from(">I", data, at)[0]
        if h >> 21 != 0x7FF or (h >> 19) & 3 != 3 or (h >> 17) & 3 != 1 or (h >> 10) & 3 != 0:
            return None
        index = (h >> 12) & 15
        if index == 0 or index == 15:
            return None
        at += 144 * rates[index] * 1000 // 44100 + ((h >> 9) & 1)
        frames += 1
    return (frames, frames * 1152 / 44100.0) if frames else None


def check_mp3(root, rel, problems, longest=None):
    try:
        data = read_bytes(os.path.join(root, rel))
    except OSError:
        problems.append("missing music %s" % rel)
        return None
    info = mp3_frames(data)
    if info is None:
        problems.append("%s is not an MPEG-1 Layer III 44.1 kHz stream" % rel)
        return None
    if longest is not None and info[1] > longest:
        problems.append("%s lasts %.1f s, more than %.1f s" % (rel, info[1], longest))
    return info


def read_map(data):
    """The map reader's rules: five blocks ended by 'e', rows by LF."""
    layers = [[[0] * 200 for _ in range(16)] for _ in range(5)]
    shape = [[] for _ in range(5)]
    block, row = 0, 0
    for line in fields(data):
        if line and line[0].startswith("e"):
            block, row = block + 1, 0
            continue
        if block >= 5:
            continue
        shape[block].append(len(line))
        for c, v in enumerate(line[:200]):
            if row < 16:
                layers[block][row][c] = number(v)
        row += 1
    return layers, shape, block


def read_palette(data):
    return [[number(v) for v in line] for line in fields(data)]


def read_tile_values(data):
    values, expect_value = [], True
    for line in fields(data):
        if line and line[0].startswith("e"):
            expect_value = True
            continue
        if expect_value:
            values.append(line[0])
            expect_value = False
    return values


def check_stage1(root, problems):
    try:
        data = {name: read_bytes(os.path.join(root, STAGE1 + name)) for name in
                ("stage01map.csv", "stage01chippal.csv", "bganim.csv", "stage01enemypal.csv",
                              "stage01fgpal.csv", "fganim.csv")}
    except OSError as error:
        problems.append("stage 1: %s" % error)
        return
    layers, shape, blocks = read_map(data["stage01map.csv"])
    if blocks != 5 or any(len(s) != 16 or any(n != 200 for n in s) for s in shape):
        problems.append("stage01map.csv is not 5 blocks of 16 rows of 200 values")
        return
    palette = read_palette(data["stage01chippal.csv"])
    attributes = [number(v) for v in read_tile_values(data["bganim.csv"])]

    def attribute(x, y):
        v = layers[1][y // 32][x // 32]
        quarter = (1 if x % 32 >= 16 else 0) + (2 if y % 32 >= 16 else 0)
        if v >= len(palette) or quarter >= len(palette[v]):
            return 0
        tile = palette[v][quarter]
        return attributes[tile] if tile < len(attributes) else 0

    for x, y in STAGE1_FLOOR_POINTS:
        if attribute(x, y) != 0 or attribute(x, y + 1) % 20 not in (1, 2):
            problems.append("stage 1: no floor under the start point (%d, %d)" % (x, y))
    enemy_palette = read_palette(data["stage01enemypal.csv"])
    kinds = {k for entry in enemy_palette for k in entry[:2] if k}
    for k in (2, 3, 4):
        if k not in kinds:
            problems.append("stage 1: the enemy palette lacks item kind %d" % k)
    placed = sum(1 for row in layers[3] for v in row if v)
    if placed > 128:
        problems.append("stage 1 places %d enemies, more than 128" % placed)
    for row in layers[3]:
        for v in row:
            if v and (v >= len(enemy_palette) or not any(enemy_palette[v][:2])):
                problems.append("stage 1 places enemy palette entry %d, which names no kind" % v)
                return
    check_stage1_enemies(layers, enemy_palette, read_palette(data["stage01fgpal.csv"]),
                         read_tile_values(data["fganim.csv"]), problems)


def as_medium(text):
    try:
        return float(text)
    except (TypeError, ValueError):
        return None


def placed_kind(entry):
    """The kind a palette entry creates: its first half, else its second."""
    return (entry[0] if len(entry) > 0 else 0) or (entry[1] if len(entry) > 1 else 0)


def check_stage1_enemies(layers, enemy_palette, fg_palette, fg_values, problems):
    kinds = {k for entry in enemy_palette for k in entry[:2] if k}
    for k in range(1, 22):
        if k not in kinds:
            problems.append("stage 1: the enemy palette lacks kind %d" % k)
    halves = {(k, h) for entry in enemy_palette for h, k in enumerate(entry[:2]) if k}
    for k in (12, 17, 21):
        for h in (0, 1):
            if (k, h) not in halves:
                problems.append("stage 1: the enemy palette has no %s-half entry for spawned kind %d" %
                                (("upper", "lower")[h], k))

    def medium(x, y):
        v = layers[2][y // 32][x // 32]
        quarter = (1 if x % 32 >= 16 else 0) + (2 if y % 32 >= 16 else 0)
        if v >= len(fg_palette) or quarter >= len(fg_palette[v]):
            return None
        tile = fg_palette[v][quarter]
        return fg_values[tile] if 0 <= tile < len(fg_values) else None

    for r, row in enumerate(layers[3]):
        for c, v in enumerate(row):
            if not v or v >= len(enemy_palette):
                continue
            if c < 10 or c >= 180:
                problems.append("stage 1 places an enemy in column %d, inside the start view or the boss's section" % c)
            entry = enemy_palette[v]
            if placed_kind(entry) == 18:
                feet = r * 32 + (16 if not (entry[:1] and entry[0]) else 0) + 15
                x = c * 32 + 16
                if (as_medium(medium(x, feet)), as_medium(medium(x, feet - 16))) != (0.5, 1.0):
                    problems.append("stage 1: the floating block in cell (%d, %d) has no water surface at its feet" %
                                    (r, c))


def check(root):
    problems = []
    null_numbers, _ = read_table(root, NULL_PAIR[0], NULL_PAIR[1], problems)
    if null_numbers is not None:
        a = null_numbers.get(0)
        if a is None or [f[:2] for f in a.frames] != [(0, 0)]:
            problems.append("the null pair's animation 0 is not one frame of cell (0,0)")
    for rel, size, cell, pairs in SHEETS + FRONTEND_SHEETS:
        img = check_picture(root, rel, size, cell, problems)
        tables = []
        for anim_rel, elem_rel, required in pairs:
            by_number, slots = read_table(root, anim_rel, elem_rel, problems)
            if by_number is None:
                continue
            check_required(anim_rel, by_number, slots, required, problems)
            tables.append((anim_rel, by_number))
        if img is not None and cell is not None:
            check_cells(rel, img, cell, tables, problems)
            if rel in MIN_CELLS:
                need = MIN_CELLS[rel]
                if img.size[0] // cell[0] < need[0] or img.size[1] // cell[1] < need[1]:
                    problems.append("%s has fewer than %dx%d cells" % (rel, need[0], need[1]))
    for rel in WAVS:
        check_wav(root, rel, problems)
    for rel in MP3S:
        check_mp3(root, rel, problems, SHORT_MP3S.get(rel))
    for rel in OTHER_FILES:
        if not os.path.isfile(os.path.join(root, rel)):
            problems.append("missing %s" % rel)
    check_stage1(root, problems)
    check_enemies(root, problems)
    check_frontend(root, problems)
    return problems


# Enemies, items and the boss ----------------------------------------------

def solid(box):
    return len(box) == 4 and box[0] < box[2] and box[1] < box[3]


def check_animation_set(rel, by_number, slots, required, body, attacks, minimum, problems):
    """Required numbers, their totals, and the boxes of body and attack frames."""
    check_required(rel, by_number, slots, required, problems)
    for n in required:
        a = by_number.get(n)
        if a is None or a.total is None:
            continue
        if a.total < minimum.get(n, 1):
            problems.append("%s: animation %d lasts %d ticks, less than %d" % (rel, n, a.total, minimum[n]))
        if n in body and not all(any(solid(b) for b in f[3]) for f in a.frames):
            problems.append("%s: a frame of body animation %d has no box" % (rel, n))
        if n in attacks and not any(solid(b) for f in a.frames for b in f[3]):
            problems.append("%s: attack animation %d never hits" % (rel, n))


def check_sheet_and_table(root, sheet, size, cell, pair, required, body, attacks, minimum, problems):
    img = check_picture(root, sheet, size, cell, problems)
    by_number, slots = read_table(root, pair[0], pair[1], problems)
    if by_number is None:
        return None
    check_animation_set(pair[0], by_number, slots, required, body, attacks, minimum, problems)
    if img is not None:
        check_cells(sheet, img, cell, [(pair[0], by_number)], problems)
    return by_number


def check_enemies(root, problems):
    for k in ef.KINDS:
        check_sheet_and_table(root, k.sheet, None, k.cell, k.pair, k.required, k.body, k.attacks, k.minimum, problems)
    check_picture(root, ef.BLOCK_SHEET, ef.BLOCK_CELL, ef.BLOCK_CELL, problems)
    items = check_sheet_and_table(root, ef.ITEM_SHEET, None, ef.ITEM_CELL, ef.ITEM_PAIR, ef.ITEMS, ef.ITEMS, [], {},
                                  problems)
    for k in ef.ITEMS if items else []:
        a = items.get(k)
        if a is not None and any(f[:2] != (k + 1, 0) for f in a.frames):
            problems.append("%s: item %d is not drawn from column %d of the item sheet" % (ef.ITEM_PAIR[0], k, k + 1))
    boss = check_sheet_and_table(root, ef.BOSS_SHEET, None, ef.BOSS_CELL, ef.BOSS_PAIR,
                                 ef.BOSS_BODY + ef.BOSS_MINIONS + ef.BOSS_SHOWN, ef.BOSS_BODY + ef.BOSS_MINIONS,
                                 [], ef.BOSS_MINIMUM, problems)
    for n in ef.BOSS_LOOPING if boss else []:
        a = boss.get(n)
        if a is not None and a.frames and not a.loop < len(a.frames) - 1:
            problems.append("%s: animation %d stops on its last frame instead of looping" % (ef.BOSS_PAIR[0], n))
    for rel in ef.sound_files():
        if rel.endswith(".mp3"):
            check_mp3(root, rel, problems)
        else:
            check_wav(root, rel, problems)


# The front-end scenes ------------------------------------------------------

TITLE_IMG, TITLE_DATA = "GameData/img/title/", "GameData/data/title/"


def _title_pair(name, numbers, list_name=None, elem_name=None):
    return (TITLE_DATA + (list_name or name + "anim.csv"), TITLE_DATA + (elem_name or name + "elem.csv"), numbers)


FRONTEND_SHEETS = [
    ("GameData/img/op/frame.png", (320, 240), None, []),
    ("GameData/img/op/op01.0.png", (256, 128), None, []),
    ("GameData/img/op/op01.1.png", (256, 128), None, []),
    ("GameData/img/op/op01.2.png", (256, 128), None, []),
    ("GameData/img/op/op01.3.png", (256, 128), None, []),
    ("GameData/img/op/op02.0.png", (512, 128), None, []),
    ("GameData/img/op/op03.0.png", (256, 256), None, []),
    ("GameData/img/op/op04.0.png", (512, 128), None, []),
    ("GameData/img/op/op05.0.png", (256, 256), None, []),
    ("GameData/img/op/op06.0.png", None, (256, 128), [("GameData/data/nullanim.csv", "GameData/data/op/op06.00elem.csv", [0])]),
    ("GameData/img/op/op06.1.png", None, (256, 128), [("GameData/data/op/op06anim.csv", "GameData/data/op/op06.01elem.csv", [0])]),
    ("GameData/img/ed/t_ed00.png", (320, 32), None, []),
    (TITLE_IMG + "title00.png", (320, 240), None, []),
    (TITLE_IMG + "back.png", (320, 240), None, []),
    (TITLE_IMG + "title01.png", (248, 80), None, []),
    (TITLE_IMG + "title02.png", None, (112, 48), [_title_pair("title02", [0, 1, 2])]),
    (TITLE_IMG + "pass00.png", (112, 32), None, []),
    (TITLE_IMG + "pass01.png", (160, 64), None, []),
    (TITLE_IMG + "pass02.png", None, (32, 32), [_title_pair("pass02", list(range(10)))]),
    (TITLE_IMG + "pass03.png", None, (96, 192), [_title_pair("pass03", [0, 1, 2])]),
    (TITLE_IMG + "pass04.png", None, (32, 64), [_title_pair("pass04", [0], "cursoranim.csv", "pass04elem.csv")]),
    (TITLE_IMG + "option00.png", (96, 32), None, []),
    (TITLE_IMG + "option01.png", None, (112, 48), [_title_pair("option01", [0, 1, 2])]),
    (TITLE_IMG + "option02.png", None, (64, 16), [_title_pair("option02", list(range(6)))]),
    (TITLE_IMG + "option03.png", None, (96, 16), [_title_pair("option03", [0], "cursoranim.csv", "cursorelem.csv")]),
    (TITLE_IMG + "keycon00.png", (128, 32), None, []),
    (TITLE_IMG + "keycon01.png", None, (176, 16), [_title_pair("keycon01", [0, 1, 2])]),
    (TITLE_IMG + "keycon02.png", (64, 144), None, []),
    (TITLE_IMG + "keycon03.png", None, (64, 16), [_title_pair("keycon03", list(range(9)))]),
    (TITLE_IMG + "keycon04.png", None, (64, 16), [_title_pair("keycon04", list(range(64)))]),
    (TITLE_IMG + "keycon05.png", None, (64, 16), [_title_pair("keycon05", list(range(100)))]),
    (TITLE_IMG + "keycon06.png", None, (64, 16), [_title_pair("keycon05", list(range(100)))]),
    ("GameData/img/gameover/gameover00.png", (320, 240), None, []),
    ("GameData/img/gameover/gameover01.png", (112, 32), None, []),
    ("GameData/img/gameover/gameover02.png", None, (80, 32),
     [("GameData/data/gameover/gameover02anim.csv", "GameData/data/gameover/gameover02elem.csv", [0, 1])]),
    ("GameData/img/gameover/gameover03.png", (80, 16), None, []),
    ("GameData/img/gameover/gameover04.png", None, (16, 32), [_title_pair("pass02", list(range(10)))]),
]
FRONTEND_WAVS = ["GameData/se/title/cursor0%d.wav" % i for i in range(5)]
FRONTEND_MP3S = ["GameData/bgm/00opening.mp3", "GameData/bgm/01title.mp3", "GameData/bgm/02option.mp3",
                 "GameData/bgm/03gameover.mp3"]


def check_frontend(root, problems):
    # The key-name tables hold exactly their numbers, nothing more.
    for name, count in (("keycon05", 100), ("keycon04", 64)):
        by_number, _slots = read_table(root, TITLE_DATA + name + "anim.csv", TITLE_DATA + name + "elem.csv", [])
        if by_number is not None:
            numbers = sorted(n for n in by_number if n < 10000)
            if numbers != list(range(count)):
                problems.append("%sanim.csv holds %s, not exactly 0-%d" % (name, numbers[:5], count - 1))
    # The game-over digits are read through the password digits' table, so
    # digit d must sit in column d, row 0.
    by_number, _slots = read_table(root, TITLE_DATA + "pass02anim.csv", TITLE_DATA + "pass02elem.csv", [])
    if by_number is not None:
        for d in range(10):
            a = by_number.get(d)
            if a is None or not a.frames or a.frames[0][:2] != (d, 0):
                problems.append("pass02: digit %d is not at cell (%d,0)" % (d, d))
    # The opening's frame is a hole exactly over its picture window.
    try:
        with Image.open(os.path.join(root, "GameData/img/op/frame.png")) as img:
            frame = img.convert("RGBA")
    except Exception as error:
        problems.append("frame.png cannot be read: %s" % error)
        return
    alpha = frame.getchannel("A")
    inside = alpha.crop((32, 32, 288, 160))
    if inside.getextrema() != (0, 0):
        problems.append("frame.png is not transparent over its window (32,32)-(288,160)")
    hole = Image.new("L", frame.size, 255)
    hole.paste(0, (32, 32, 288, 160))
    outside = [a for a, h in zip(alpha.getdata(), hole.getdata()) if h]
    if min(outside) != 255:
        problems.append("frame.png is transparent outside its window")
    for rel in FRONTEND_WAVS:
        check_wav(root, rel, problems)
    for rel in FRONTEND_MP3S:
        check_mp3(root, rel, problems)
