"""Stage 1: background, tile sheets, tile animations, palettes, the map and
the stage's music.

The map is 200 columns by 16 rows of 32-pixel cells, each drawn and collided
as four 16-pixel quarters. The ground is described column by column (its
surface height and what kind of column it is) and turned into the chip
layer; the event layer holds the section gates, the camera limits and the
fall zones under pits.

Sections: columns 0-83 (start x 160), 84-179 (restart x 2848), 180-199
(restart x 5920, boss at x 6368). Every start point stands on a floor whose
top is y 256.
"""

import math

import pictures as px
import sounds as snd

COLS, ROWS = 200, 16
FLOOR = 256
MAP_BOTTOM = ROWS * 32

# Chip tiles: number -> (attribute, sheet cells of the frames with durations)
CHIP_EMPTY, GRASS, DIRT, PLANK, SPIKES, RISE_LO, RISE_HI, FALL_HI, FALL_LO, STONE = range(10)
CHIP_TILES = [
    (0, [(0, 0, 1)]),
    (1, [(1, 0, 1)]),
    (1, [(2, 0, 1)]),
    (2, [(3, 0, 1)]),
    (21, [(4, 0, 20), (4, 1, 20)]),
    (3, [(5, 0, 1)]),
    (5, [(6, 0, 1)]),
    (11, [(7, 0, 1)]),
    (9, [(0, 1, 1)]),
    (1, [(1, 1, 1)]),
]

# Wall (background decoration) tiles; the header value is not used by the game.
WALL_EMPTY, FENCE, FENCE_POST, LANTERN_BASE, LANTERN_TOP, PILLAR, BEAM = range(7)
WALL_TILES = [
    (0.0, [(0, 0, 1)]),
    (0.0, [(1, 0, 1)]),
    (0.0, [(2, 0, 1)]),
    (0.0, [(3, 0, 1)]),
    (0.0, [(4, 0, 8), (4, 1, 8), (5, 1, 8)]),
    (0.0, [(5, 0, 1)]),
    (0.0, [(6, 0, 1)]),
]

# Foreground tiles: the value is the medium (1.0 air, 0.5 water).
FG_EMPTY, WATER_TOP, WATER, GRASS_TUFT = range(4)
FG_TILES = [
    (1.0, [(0, 0, 1)]),
    (0.5, [(1, 0, 10), (2, 0, 10)]),
    (0.5, [(3, 0, 1)]),
    (1.0, [(4, 0, 1)]),
]

# Enemy kinds. The palette names every kind 1-21: items 2-4 for the drops,
# and 12, 17 and 21, which only come from spawn requests, beside the placed.
ITEM_LIFE, ITEM_STOCK, ITEM_SMALL, ITEM_LARGE = 1, 2, 3, 4
LANTERN, UMBRELLA, GIANT, GHOUL, SPITTER, WISP, WISP_DROPPER = 5, 6, 7, 8, 9, 10, 11
SPARROW, GOBLIN, CENTIPEDE, LONG_LEGS, BLOCK, SNOW_WOMAN, SNOW_MAN = 13, 14, 15, 16, 18, 19, 20
ENEMY_KINDS = list(range(1, 22))

# Event kinds (value = level * 16 + kind).
FALL_ZONE = 1

START_POINTS = [(160, 255), (2848, 255), (5920, 255)]
BOSS_POINT = (6368, 255)


def ground_plan():
    """Per column: (surface y before the column, kind), kind one of
    "flat", "rise" (up 16 across the column), "fall" (down 16), "pit",
    "spikes", "pool"; a "flat" column may also change height abruptly by up
    to 32 pixels against its neighbour."""
    plan = []

    def flat(n, y):
        plan.extend([(y, "flat")] * n)

    def one(y, kind):
        plan.append((y, kind))

    # Section 1.
    flat(12, 256); one(256, "rise"); flat(3, 240); one(240, "rise"); flat(4, 224)
    one(224, "fall"); one(240, "fall"); flat(4, 256); one(256, "pit"); flat(6, 256)
    one(256, "spikes"); flat(6, 256); flat(5, 224); flat(1, 256)
    plan.extend([(256, "pool")] * 3); flat(8, 256); one(256, "pit"); flat(6, 256)
    one(256, "rise"); flat(4, 240); one(240, "fall"); flat(13, 256)
    assert len(plan) == 84, len(plan)
    # Section 2.
    flat(12, 256); one(256, "pit"); flat(8, 256); one(256, "rise"); one(240, "rise"); flat(6, 224)
    flat(6, 256); one(256, "spikes"); flat(7, 256); plan.extend([(256, "pool")] * 3); flat(6, 256)
    one(256, "pit"); flat(6, 256); flat(7, 224); one(224, "fall"); one(240, "fall"); flat(6, 256)
    one(256, "pit"); flat(5, 256); one(256, "rise"); flat(3, 240); one(240, "fall"); flat(11, 256)
    assert len(plan) == 180, len(plan)
    # Section 3 and the boss's ground.
    flat(20, 256)
    assert len(plan) == COLS
    return plan


PLATFORMS = [(30, 33, 192), (116, 119, 192), (150, 152, 160)]   # columns [a, b) at top y


def build_chip_quarters(plan):
    """A 32 x 400 grid of chip tile numbers (16-pixel quarters)."""
    q = [[CHIP_EMPTY] * (COLS * 2) for _ in range(ROWS * 2)]

    def column_fill(qc, top, tile_top=GRASS):
        for qr in range(top // 16, ROWS * 2):
            q[qr][qc] = tile_top if qr * 16 == top else DIRT

    for c, (y, kind) in enumerate(plan):
        l, r = 2 * c, 2 * c + 1
        if kind == "flat":
            column_fill(l, y)
            column_fill(r, y)
        elif kind == "rise":
            t = y - 16
            q[t // 16][l], q[t // 16][r] = RISE_LO, RISE_HI
            for qc in (l, r):
                column_fill(qc, y, DIRT)
        elif kind == "fall":
            t = y
            q[t // 16][l], q[t // 16][r] = FALL_HI, FALL_LO
            for qc in (l, r):
                column_fill(qc, y + 16, DIRT)
        elif kind == "spikes":
            for qc in (l, r):
                column_fill(qc, y + 16, SPIKES)
        elif kind == "pool":
            for qc in (l, r):
                column_fill(qc, y + 32, STONE)
        # A pit stays empty down to the bottom of the map.
    for a, b, top in PLATFORMS:
        for c in range(a, b):
            q[top // 16][2 * c] = q[top // 16][2 * c + 1] = PLANK
    return q


def to_cells(quarters, empty=0):
    """Folds a quarter grid into cell values and a palette of quarter tuples."""
    palette = [(empty, empty, empty, empty)]
    index = {palette[0]: 0}
    cells = [[0] * COLS for _ in range(ROWS)]
    for r in range(ROWS):
        for c in range(COLS):
            key = (quarters[2 * r][2 * c], quarters[2 * r][2 * c + 1],
                   quarters[2 * r + 1][2 * c], quarters[2 * r + 1][2 * c + 1])
            if key not in index:
                index[key] = len(palette)
                palette.append(key)
            cells[r][c] = index[key]
    if len(palette) > 256:
        raise ValueError("more than 256 palette entries")
    return cells, palette


def build_foreground(plan):
    q = [[FG_EMPTY] * (COLS * 2) for _ in range(ROWS * 2)]
    for c, (y, kind) in enumerate(plan):
        if kind == "pool":
            for qc in (2 * c, 2 * c + 1):
                q[y // 16][qc] = WATER_TOP
                q[y // 16 + 1][qc] = WATER
        elif kind == "flat" and c % 7 == 3 and y > 16:
            q[y // 16 - 1][2 * c + (c % 2)] = GRASS_TUFT
    return q


def build_wall(plan):
    q = [[WALL_EMPTY] * (COLS * 2) for _ in range(ROWS * 2)]
    for c, (y, kind) in enumerate(plan):
        if kind != "flat" or y < 64:
            continue
        if 2 <= c % 16 <= 6:
            for qc in (2 * c, 2 * c + 1):
                q[y // 16 - 1][qc] = FENCE_POST if qc % 4 == 0 else FENCE
        elif c % 16 == 10:
            q[y // 16 - 1][2 * c] = LANTERN_BASE
            q[y // 16 - 2][2 * c] = LANTERN_TOP
        elif c % 32 == 13:
            for k in range(1, 5):
                q[y // 16 - k][2 * c] = PILLAR
                q[y // 16 - k][2 * c + 1] = PILLAR if k < 4 else BEAM
    return q


def build_events(plan):
    ev = [[0] * COLS for _ in range(ROWS)]
    for c, (y, kind) in enumerate(plan):
        if kind == "pit":
            first = y // 32 + 1 if c < 85 else 10
            for r in range(first, ROWS):
                ev[r][c] = FALL_ZONE
    for c in range(85, COLS):
        ev[9][c] = 8                  # camera floor once past the first gate
    for r in range(ROWS):
        ev[r][83] = 10                # no way back into section 1
        if r != 9:                    # row 9 keeps the camera floor
            ev[r][179] = 1 * 16 + 10  # no way back into section 2
            ev[r][189] = 2 * 16 + 10  # the boss arena's left wall
    for r in range(8):
        ev[r][84] = 7                 # gate of section 1
        ev[r][180] = 1 * 16 + 7       # gate of section 2
        ev[r][195] = 2 * 16 + 7       # gate of the boss arena
    return ev


# Enemy placements: (column, kind); they stand on the ground of their column,
# or the first flat column after it, raised by LIFT pixels. None stands in
# the start view (columns 0-9) or the boss's section (180-199).
PLACEMENTS = [
    (18, UMBRELLA), (22, WISP), (25, GHOUL), (31, ITEM_STOCK), (34, SPITTER), (38, LANTERN), (41, CENTIPEDE),
    (44, GHOUL), (53, SPARROW), (57, UMBRELLA), (60, SPITTER), (63, GHOUL), (66, SNOW_MAN), (69, LANTERN),
    (72, WISP_DROPPER), (76, SPARROW),
    (90, GOBLIN), (95, LONG_LEGS), (100, GHOUL), (103, UMBRELLA), (109, LANTERN), (112, GIANT), (117, ITEM_LIFE),
    (120, SNOW_WOMAN), (123, GHOUL), (132, SPARROW), (135, CENTIPEDE), (139, UMBRELLA), (143, WISP_DROPPER),
    (146, GHOUL), (154, GOBLIN), (156, LANTERN), (160, LONG_LEGS), (163, SPARROW), (166, SNOW_WOMAN),
    (168, GHOUL), (171, SNOW_MAN), (174, UMBRELLA),
]
LIFT = {SPARROW: 48, LANTERN: 48, ITEM_LIFE: 32, ITEM_STOCK: 32, WISP: 40, WISP_DROPPER: 80, GOBLIN: 96}
# Floating blocks, in the middle column of a pool: the feet lie in the
# water's top quarter, one pixel row above its lower edge.
BLOCK_COLUMNS = [48, 128]
MAX_PLACEMENTS = 128


def place(layer, entry, c, feet, kind):
    row, rest = divmod(feet, 32)
    half = 1 if rest >= 16 else 0
    if layer[row][c]:
        raise ValueError("two enemies placed in cell (%d, %d)" % (row, c))
    layer[row][c] = entry[(kind, half)]


def build_enemies(plan):
    """Enemy layer and palette: for each kind an entry for the upper half of a
    cell and one for the lower half, so an enemy stands on any 16-pixel floor."""
    palette = [(0, 0)]
    entry = {}
    for kind in ENEMY_KINDS:
        entry[(kind, 0)] = len(palette)
        palette.append((kind, 0))
        entry[(kind, 1)] = len(palette)
        palette.append((0, kind))
    layer = [[0] * COLS for _ in range(ROWS)]
    for c, kind in PLACEMENTS:
        while plan[c][1] != "flat":
            c += 1
        place(layer, entry, c, plan[c][0] - 1 - LIFT.get(kind, 0), kind)
    for c in BLOCK_COLUMNS:
        y, kind = plan[c]
        if kind != "pool":
            raise ValueError("column %d holds no pool for a floating block" % c)
        place(layer, entry, c, y + 15, BLOCK)
    return layer, palette


# Pictures ------------------------------------------------------------------

def background():
    img = px.new(320, 240)
    px.vertical_gradient(img, (0, 0, 320, 150), px.rgb(40, 32, 88), px.rgb(232, 136, 96))
    px.vertical_gradient(img, (0, 150, 320, 240), px.rgb(64, 56, 96), px.rgb(40, 40, 64))
    d = px.draw(img)
    d.ellipse([240, 24, 272, 56], fill=px.rgb(248, 240, 200))
    rng = px.Rng(101)
    for i in range(40):
        x, y = rng.below(320), rng.below(90)
        d.point((x, y), fill=px.rgb(248, 248, 224))
    for layer, color, base, amp in ((0, px.rgb(88, 72, 128), 150, 50), (1, px.rgb(56, 48, 88), 175, 40)):
        points = [(0, 240)]
        for x in range(0, 321, 8):
            y = base - amp * abs(math.sin(x / (60.0 + 25 * layer) + layer)) - 8 * math.sin(x / 13.0)
            points.append((x, int(y)))
        points.append((320, 240))
        d.polygon(points, fill=color)
    # Distant pagoda.
    d.rectangle([60, 100, 72, 150], fill=px.rgb(40, 32, 64))
    for k in range(4):
        d.polygon([(50 + 2 * k, 104 + 12 * k), (82 - 2 * k, 104 + 12 * k), (66, 96 + 12 * k)], fill=px.rgb(40, 32, 64))
    return img


def tile_sheet(width_tiles, height_tiles, painter):
    img = px.new(16 * width_tiles, 16 * height_tiles)
    painter(img, px.draw(img))
    return img


def paint_chips(img, d):
    grass, grass_dark = px.rgb(88, 184, 72), px.rgb(48, 120, 48)
    dirt, dirt_dark = px.rgb(136, 96, 56), px.rgb(96, 64, 40)
    rng = px.Rng(7)

    def dirt_tile(x0, y0):
        d.rectangle([x0, y0, x0 + 15, y0 + 15], fill=dirt)
        for _ in range(6):
            d.point((x0 + rng.below(16), y0 + rng.below(16)), fill=dirt_dark)

    # 1 grass top, 2 dirt.
    dirt_tile(16, 0)
    d.rectangle([16, 0, 31, 4], fill=grass)
    d.line([(16, 5), (31, 5)], fill=grass_dark)
    dirt_tile(32, 0)
    # 3 plank.
    d.rectangle([48, 0, 63, 5], fill=px.rgb(176, 120, 64), outline=px.rgb(96, 56, 32))
    # 4 spikes, two frames.
    for fy in (0, 16):
        d.rectangle([64, fy + 12, 79, fy + 15], fill=px.rgb(96, 96, 112))
        for k in range(4):
            h = 10 if fy == 0 else 8
            d.polygon([(64 + 4 * k, fy + 12), (67 + 4 * k, fy + 12), (65 + 4 * k, fy + 12 - h)], fill=px.rgb(208, 208, 224))
    # 5, 6 rising slope halves; 7, 8 falling halves (surface lines as in the collision).
    for x0, y0, left, right in ((80, 0, 15, 8), (96, 0, 7, 0), (112, 0, 1, 8), (0, 16, 8, 15)):
        dirt_tile(x0, y0)
        for x in range(16):
            top = left + (right - left) * x // 15
            if top > 0:
                d.line([(x0 + x, y0), (x0 + x, y0 + top - 1)], fill=px.CLEAR)
            d.line([(x0 + x, y0 + top), (x0 + x, y0 + min(15, top + 3))], fill=grass)
    # 9 stone.
    d.rectangle([16, 16, 31, 31], fill=px.rgb(128, 128, 144), outline=px.rgb(80, 80, 96))


def paint_walls(img, d):
    wood, dark = px.rgb(112, 72, 48), px.rgb(72, 40, 32)
    d.rectangle([16, 6, 31, 8], fill=wood)
    d.rectangle([16, 11, 31, 13], fill=wood)
    d.rectangle([32, 6, 47, 8], fill=wood)
    d.rectangle([32, 11, 47, 13], fill=wood)
    d.rectangle([37, 2, 42, 15], fill=dark)
    d.rectangle([52, 4, 59, 15], fill=px.rgb(144, 144, 152))          # lantern base
    for fx, fy, flame in ((64, 0, 248), (64, 16, 216), (80, 16, 184)):  # lantern top, three flame frames
        d.rectangle([fx + 2, fy + 2, fx + 13, fy + 15], fill=px.rgb(144, 144, 152))
        d.rectangle([fx + 5, fy + 6, fx + 10, fy + 12], fill=px.rgb(flame, flame // 2 + 64, 40))
    d.rectangle([84, 0, 91, 15], fill=px.rgb(200, 48, 40))             # pillar
    d.rectangle([96, 4, 111, 11], fill=px.rgb(200, 48, 40))            # beam


def paint_foreground(img, d):
    water, light = px.rgb(64, 128, 232), px.rgb(160, 208, 248)
    for x0, phase in ((16, 0), (32, 4)):
        d.rectangle([x0, 2, x0 + 15, 15], fill=water)
        for x in range(16):
            if (x + phase) % 8 < 3:
                d.point((x0 + x, 2), fill=light)
    d.rectangle([48, 0, 63, 15], fill=water)
    for x in range(64, 80, 3):
        d.line([(x, 15), (x + 1, 9)], fill=px.rgb(72, 160, 64))


def tile_anim_text(tiles, real):
    out = []
    for value, frames in tiles:
        out.append(("%.1f\n" % value) if real else ("%d\n" % value))
        for c, r, dur in frames:
            out.append("%d,%d,%d\n" % (c, r, dur))
        out.append("-1,0,0\ne\n")
    return "".join(out)


def palette_text(entries):
    return "".join(",".join(str(v) for v in e) + "\n" for e in entries)


def map_text(layers):
    out = []
    for layer in layers:
        for row in layer:
            out.append(",".join(str(v) for v in row) + "\n")
        out.append("e\n")
    return "".join(out)


def music():
    stage = snd.compose(401, 24.0, 132, 50, snd.IN_SCALE)
    boss = snd.compose(409, 16.0, 160, 45, snd.IN_SCALE, lead=snd.square, drums=True)
    clear = snd.compose(417, 3.2, 150, 60, snd.YO_SCALE, drums=False, ending=True)
    return snd.mp3_bytes(stage), snd.mp3_bytes(boss), snd.mp3_bytes(clear)


def generate(tree):
    plan = ground_plan()
    chips, chip_palette = to_cells(build_chip_quarters(plan))
    walls, wall_palette = to_cells(build_wall(plan))
    fg, fg_palette = to_cells(build_foreground(plan))
    enemies, enemy_palette = build_enemies(plan)
    events = build_events(plan)

    tree.png("GameData/img/stage01/st01bg.png", background())
    tree.png("GameData/img/stage01/st01grand_000.png", tile_sheet(8, 2, paint_chips), cell=(16, 16))
    tree.png("GameData/img/stage01/st01grand_001.png", tile_sheet(8, 2, paint_walls), cell=(16, 16))
    tree.png("GameData/img/stage01/00.png", tile_sheet(8, 1, paint_foreground), cell=(16, 16))
    base = "GameData/data/stage01/"
    tree.text(base + "bganim.csv", tile_anim_text(CHIP_TILES, False))
    tree.text(base + "wallanim.csv", tile_anim_text(WALL_TILES, True))
    tree.text(base + "fganim.csv", tile_anim_text(FG_TILES, True))
    tree.text(base + "stage01chippal.csv", palette_text(chip_palette))
    tree.text(base + "stage01wallpal.csv", palette_text(wall_palette))
    tree.text(base + "stage01fgpal.csv", palette_text(fg_palette))
    tree.text(base + "stage01enemypal.csv", palette_text(enemy_palette))
    tree.text(base + "stage01map.csv", map_text([walls, chips, fg, enemies, events]))
    stage, boss, clear = music()
    tree.binary("GameData/bgm/04stage01.mp3", stage)
    tree.binary("GameData/bgm/09boss.mp3", boss)
    tree.binary("GameData/bgm/10stageclear.mp3", clear)
