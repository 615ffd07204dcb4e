"""The heroine: body sheet, slash sheet, effect sheet, their tables and her
sounds.

Body cells are 64 x 64 with the feet at (32, 47); the sheet has one row per
animation in BODY_ORDER. The slash sheet's 96 x 96 cells put the player's
feet at (32, 79); the effect sheet's 48 x 48 cells put the effect's point at
(24, 39).
"""

import math

import animtables as at
import pictures as px
import sounds as snd

BODY_ORDER = [0, 20, 40, 41, 44, 47, 100, 101, 110, 111, 112, 180, 200, 210, 220,
              300, 301, 302, 400, 600, 601, 700, 701, 5000, 5030]
BODY_BOX = (-8, -32, 8, 0)

# number: (durations of the frames, loop frame or "last")
BODY_TIMING = {
    0: ([12, 12, 12, 12], 0),
    20: ([5] * 8, 0),
    40: ([2, 2], "last"),
    41: ([4, 4], 0),
    44: ([4, 4], 0),
    47: ([3, 3], "last"),
    100: ([2, 4, 4, 4], 1),
    101: ([3, 3, 3], "last"),
    110: ([1, 1, 8], 2),
    111: ([3, 3], "last"),
    112: ([4, 4], 0),
    180: ([6, 6, 6, 30], "last"),
    200: ([2] * 8, "last"),
    210: ([2] * 8, "last"),
    220: ([3] * 8, "last"),
    300: ([5] * 8, 0),
    301: ([1], 0),
    302: ([1], 0),
    400: ([3] * 6, "last"),
    600: ([2] * 5, "last"),
    601: ([3] * 3, "last"),
    700: ([1, 1, 8], 2),
    701: ([3] * 4, "last"),
    5000: ([4, 4], 0),
    5030: ([4, 4], 0),
}

SLASH_ORDER = [180, 200, 210, 220, 300, 400, 600, 700]
# number: (durations, loop, frames that hit)
SLASH_TIMING = {
    180: ([6, 6, 6, 6], 0, (1, 2)),
    200: ([2] * 8, "last", (1, 2, 3, 4)),
    210: ([2] * 8, "last", (1, 2, 3, 4)),
    220: ([3] * 8, "last", (2, 3, 4, 5)),
    300: ([3] * 4, "last", (1, 2)),
    400: ([3] * 6, "last", (0, 1, 2, 3)),
    600: ([2] * 5, 2, (1, 2, 3, 4)),
    700: ([3] * 3, "last", (0, 1)),
}
SLASH_BOXES = {
    180: [(-24, -64, 24, -24)],
    200: [(0, -40, 52, -4)],
    210: [(0, -44, 52, 0)],
    220: [(-8, -64, 56, 0)],
    300: [(0, -40, 48, -8)],
    400: [(0, -36, 60, 0)],
    600: [(-28, -52, 36, 12)],
    700: [(-40, -48, 12, 0)],
}

# Effect table slots: dust front, dust back, wall kick, wall slide, splash,
# death burst, death sparks, healing sparkle.
EFFECT_TIMING = [([3] * 4), ([3] * 4), ([3] * 4), ([3] * 3), ([3] * 5), ([3] * 6), ([4] * 6), ([3] * 6)]

SKIN = px.rgb(248, 208, 176)
HAIR = px.rgb(40, 24, 48)
WHITE = px.rgb(240, 240, 232)
RED = px.rgb(200, 32, 40)
DARK_RED = px.rgb(128, 16, 32)
STEEL = px.rgb(200, 220, 240)
HILT = px.rgb(96, 64, 32)
OUTLINE = px.rgb(24, 16, 24)


def timing(table, number):
    durations, loop = table[number][0], table[number][1]
    return durations, (len(durations) - 1 if loop == "last" else loop)


class Pose:
    def __init__(self, lean=0.0, step=0.0, crouch=0, lift=0, sword=-60, arm=0.0, legs="stand", hurt=False,
                 upper_only=False, lower_only=False):
        self.lean = lean        # body tilt in pixels at the head
        self.step = step        # walk phase 0-1
        self.crouch = crouch    # pixels the hips sink
        self.lift = lift        # pixels above the feet line (air)
        self.sword = sword      # sword angle in degrees (0 = forward, -90 = up)
        self.arm = arm
        self.legs = legs
        self.hurt = hurt
        self.upper_only = upper_only
        self.lower_only = lower_only


def draw_figure(img, ox, oy, pose):
    """Draws the heroine facing right with her feet at (ox + 32, oy + 47)."""
    d = px.draw(img)
    fx, fy = ox + 32, oy + 47 - pose.lift
    hip_y = fy - 14 + pose.crouch
    lean = pose.lean
    if not pose.upper_only:
        # Legs under a red divided skirt.
        if pose.legs == "walk":
            a = math.sin(pose.step * 2 * math.pi) * 6
            feet = [(fx - 3 + a, fy), (fx + 3 - a, fy)]
        elif pose.legs == "air":
            feet = [(fx - 5, fy - 3), (fx + 5, fy - 1)]
        elif pose.legs == "wide":
            feet = [(fx - 8, fy), (fx + 8, fy)]
        else:
            feet = [(fx - 4, fy), (fx + 4, fy)]
        for x, y in feet:
            d.polygon([(fx - 5, hip_y), (fx + 5, hip_y), (x + 3, y - 3), (x - 3, y - 3)], fill=RED, outline=DARK_RED)
            d.rectangle([x - 3, y - 2, x + 3, y], fill=WHITE, outline=OUTLINE)
    if pose.lower_only:
        return
    # Torso (white robe) and sash.
    neck = (fx + lean, hip_y - 13)
    d.polygon([(fx - 6, hip_y), (fx + 6, hip_y), (neck[0] + 5, neck[1]), (neck[0] - 5, neck[1])], fill=WHITE, outline=OUTLINE)
    d.rectangle([fx - 6, hip_y - 3, fx + 6, hip_y], fill=RED)
    # Head with a ponytail.
    hx, hy = neck[0], neck[1] - 6
    d.ellipse([hx - 6, hy - 6, hx + 6, hy + 6], fill=SKIN, outline=OUTLINE)
    d.pieslice([hx - 7, hy - 8, hx + 7, hy + 6], 180, 360, fill=HAIR)
    tail = 4 + (2 if pose.legs == "air" else 0)
    d.polygon([(hx - 6, hy - 5), (hx - 12 - tail, hy + 2), (hx - 7, hy + 1)], fill=HAIR)
    d.point((hx + 3, hy), fill=OUTLINE)
    if pose.hurt:
        d.line([(hx + 1, hy - 2), (hx + 4, hy + 1)], fill=OUTLINE)
    # Arm and sword.
    shoulder = (neck[0] + 1, neck[1] + 3)
    rad = math.radians(pose.sword)
    hand = (shoulder[0] + 7 * math.cos(rad + pose.arm), shoulder[1] + 7 * math.sin(rad + pose.arm) + 3)
    d.line([shoulder, hand], fill=SKIN, width=3)
    tip = (hand[0] + 22 * math.cos(rad), hand[1] + 22 * math.sin(rad))
    d.line([hand, tip], fill=STEEL, width=2)
    d.line([(hand[0] - 3 * math.cos(rad), hand[1] - 3 * math.sin(rad)), hand], fill=HILT, width=3)


def body_poses(number, count):
    poses = []
    for i in range(count):
        t = i / max(1, count - 1)
        if number == 0:
            poses.append(Pose(crouch=1 if i % 2 else 0, sword=30))
        elif number in (20, 300):
            poses.append(Pose(legs="walk", step=i / count, lean=2, sword=30 if number == 20 else 20,
                              lower_only=(number == 300)))
        elif number == 301:
            poses.append(Pose(sword=-80, lean=1, upper_only=True))
        elif number == 302:
            poses.append(Pose(sword=20, lean=3, upper_only=True))
        elif number == 40:
            poses.append(Pose(crouch=3 + i * 2, sword=40, legs="wide"))
        elif number == 41:
            poses.append(Pose(legs="air", lift=2, sword=-20 - 10 * i))
        elif number == 44:
            poses.append(Pose(legs="air", lift=1, sword=50 + 10 * i))
        elif number == 47:
            poses.append(Pose(crouch=4 - 2 * i, legs="wide", sword=40))
        elif number == 100:
            poses.append(Pose(lean=6, legs="wide" if i else "stand", crouch=2, sword=150))
        elif number == 101:
            poses.append(Pose(lean=-2, legs="wide", crouch=3 - i, sword=60))
        elif number in (110, 700):
            poses.append(Pose(legs="air", lean=-2 if i < 2 else -3, sword=100 if number == 110 else -100))
        elif number == 111:
            poses.append(Pose(legs="air", crouch=3 - 2 * i, lean=-3, sword=120))
        elif number == 112:
            poses.append(Pose(legs="air", lift=2, lean=3, sword=-30))
        elif number == 180:
            poses.append(Pose(sword=-90 + 30 * (3 - i) if i < 3 else -90, lean=0))
        elif number in (200, 210, 220):
            start, end = {200: (-110, 40), 210: (60, -80), 220: (-150, 60)}[number]
            poses.append(Pose(sword=start + (end - start) * t, lean=2, legs="wide"))
        elif number == 400:
            poses.append(Pose(sword=-40 + 110 * t, lean=6, legs="wide", crouch=2))
        elif number == 600:
            poses.append(Pose(sword=-120 + 300 * t, legs="air", lift=2))
        elif number == 601:
            poses.append(Pose(sword=150 - 60 * t, legs="air"))
        elif number == 701:
            poses.append(Pose(sword=-150 + 90 * t, legs="air", lean=-2))
        elif number == 5000:
            poses.append(Pose(lean=-4, hurt=True, sword=130, crouch=1 + i))
        elif number == 5030:
            poses.append(Pose(lean=-5, hurt=True, legs="air", sword=160, lift=1 - i))
        else:
            poses.append(Pose())
    return poses


def body_sheet_and_anims():
    columns = max(len(BODY_TIMING[n][0]) for n in BODY_ORDER)
    img = px.new(64 * columns, 64 * len(BODY_ORDER))
    anims = []
    for row, number in enumerate(BODY_ORDER):
        durations, loop = timing(BODY_TIMING, number)
        for c, pose in enumerate(body_poses(number, len(durations))):
            draw_figure(img, 64 * c, 64 * row, pose)
        frames = [at.Frame(c, row, dur, [BODY_BOX]) for c, dur in enumerate(durations)]
        anims.append(at.Anim(number, frames, loop))
    return px.settle(img), anims


SLASH_COLORS = [px.rgb(255, 255, 255), px.rgb(200, 232, 255), px.rgb(120, 176, 248)]


def slash_sheet_and_anims():
    columns = max(len(SLASH_TIMING[n][0]) for n in SLASH_ORDER)
    img = px.new(96 * columns, 96 * len(SLASH_ORDER))
    d = px.draw(img)
    anims = []
    arcs = {180: (200, 340, 24), 200: (-100, 40, 40), 210: (60, -60, 40), 220: (-160, 60, 46),
            300: (-80, 30, 36), 400: (-30, 30, 46), 600: (0, 360, 34), 700: (120, 240, 36)}
    for row, number in enumerate(SLASH_ORDER):
        durations, loop, hitting = SLASH_TIMING[number]
        loop = len(durations) - 1 if loop == "last" else loop
        a0, a1, radius = arcs[number]
        frames = []
        for c, dur in enumerate(durations):
            # The point of the player's feet is at (32, 79) of the cell; the
            # arc is centred on her chest.
            cx, cy = 96 * c + 32 + (0 if number in (180, 600) else 4), 96 * row + 79 - 22
            if c in hitting:
                k = hitting.index(c)
                span = (k + 1) / len(hitting)
                end = a0 + (a1 - a0) * span
                lo, hi = min(a0, end), max(a0, end)
                for w, color in enumerate(SLASH_COLORS):
                    r = radius - 3 * w
                    d.arc([cx - r, cy - r, cx + r, cy + r], lo, hi, fill=color, width=3)
                frames.append(at.Frame(c, row, dur, SLASH_BOXES[number]))
            else:
                # Wind-up and fade: a thin trail only.
                r = radius - 6
                mid = (a0 + a1) / 2
                d.arc([cx - r, cy - r, cx + r, cy + r], min(mid, a1), max(mid, a1), fill=SLASH_COLORS[2], width=1)
                frames.append(at.Frame(c, row, dur))
        anims.append(at.Anim(number, frames, loop))
    return px.settle(img), anims


def effect_sheet_and_anims():
    columns = max(len(t) for t in EFFECT_TIMING)
    img = px.new(48 * columns, 48 * len(EFFECT_TIMING))
    d = px.draw(img)
    dust = px.rgb(200, 184, 160)
    water = px.rgb(120, 184, 248)
    fire = [px.rgb(255, 240, 160), px.rgb(255, 160, 48), px.rgb(216, 56, 24)]
    green = px.rgb(96, 248, 120)
    anims = []
    for slot, durations in enumerate(EFFECT_TIMING):
        for c in range(len(durations)):
            x0, y0 = 48 * c, 48 * slot
            cx, cy = x0 + 24, y0 + 39
            k = c + 1
            if slot in (0, 1, 2, 3):
                r = 2 + 2 * k
                dx = {0: -1, 1: 1, 2: 0, 3: 0}[slot] * k
                cy2 = cy - (8 if slot == 2 else 0) - (4 * k if slot == 3 else 0)
                d.ellipse([cx + dx - r, cy2 - r, cx + dx + r, cy2 + r // 2], outline=dust)
            elif slot == 4:
                for s in (-1, 1):
                    d.line([(cx + s * 2 * k, cy), (cx + s * 4 * k, cy - 10 + k * 2)], fill=water, width=2)
                d.line([(cx - 6 * k // 2, cy), (cx + 6 * k // 2, cy)], fill=water)
            elif slot == 5:
                r = 4 * k
                d.ellipse([cx - r, cy - 16 - r, cx + r, cy - 16 + r], outline=fire[c % 3], width=2)
            elif slot == 6:
                for j in range(3):
                    sx = cx - 8 + 8 * j
                    sy = cy - 4 * k - 4 * j
                    d.rectangle([sx - 1, sy - 1, sx + 1, sy + 1], fill=fire[(j + c) % 3])
            else:
                for j in range(4):
                    ang = math.radians(90 * j + 30 * c)
                    sx = cx + 12 * math.cos(ang)
                    sy = cy - 16 - 3 * c + 12 * math.sin(ang)
                    d.line([(sx - 2, sy), (sx + 2, sy)], fill=green)
                    d.line([(sx, sy - 2), (sx, sy + 2)], fill=green)
        anims.append(at.Anim(slot, [at.Frame(c, slot, dur) for c, dur in enumerate(durations)], 0))
    return px.settle(img), anims


def player_sounds():
    s = snd
    return {
        "walljump": s.effect(s.mix(s.noise_burst(0.10, 11, 0.4, smooth=0.7), s.sweep(0.08, 180, 90, s.triangle, 0.5))),
        "dash": s.effect(s.noise_burst(0.25, 12, 0.45, decay=3.0, smooth=0.3)),
        "walk": s.effect(s.noise_burst(0.05, 13, 0.35, decay=6.0, smooth=0.8)),
        "wallfall": s.effect(s.noise_burst(0.30, 14, 0.25, decay=1.0, smooth=0.5)),
        "waterin": s.effect(s.mix(s.noise_burst(0.3, 15, 0.3, smooth=0.6), s.sweep(0.2, 600, 200, s.triangle, 0.3))),
        "damage": s.effect(s.sweep(0.25, 400, 120, s.square, 0.4)),
        "dead": s.effect(s.concat(s.sweep(0.3, 500, 200, s.square, 0.4), s.sweep(0.6, 300, 60, s.triangle, 0.5, decay=2.0))),
        "slash": s.effect(s.mix(s.noise_burst(0.15, 16, 0.4, decay=5.0, smooth=0.1), s.sweep(0.12, 1400, 500, s.triangle, 0.15))),
        "win": s.effect(s.concat(*[s.sweep(0.12, f, f, s.square, 0.3, decay=1.0) for f in (523, 659, 784)],
                                 s.sweep(0.5, 1047, 1047, s.square, 0.3, decay=2.5))),
    }


def generate(tree):
    body, body_anims = body_sheet_and_anims()
    tree.png("GameData/img/player/akane.png", body, cell=(64, 64))
    at.write_pair(tree, "GameData/data/player/playeranim.csv", "GameData/data/player/animelem.csv", body_anims)
    slash, slash_anims = slash_sheet_and_anims()
    tree.png("GameData/img/player/slash.png", slash, cell=(96, 96))
    at.write_pair(tree, "GameData/data/player/slashanim.csv", "GameData/data/player/slashelem.csv", slash_anims)
    effect, effect_anims = effect_sheet_and_anims()
    tree.png("GameData/img/player/effect.png", effect, cell=(48, 48))
    at.write_pair(tree, "GameData/data/player/effectanim.csv", "GameData/data/player/effectelem.csv", effect_anims)
    for name, data in player_sounds().items():
        tree.binary("GameData/se/player/%s.wav" % name, data)
