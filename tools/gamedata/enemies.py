"""The enemies, the items' table, the floating block and the stage boss:
sprite sheets, animation tables and sounds.

Every sheet has one row per animation, frames left to right, in the order
of its kind's list in enemyfiles.py, so the list's slots follow the rows
(the wisp selects its animation 1 by slot). Each cell is drawn on its own
with the feet point at the kind's origin and the figure facing right; the
hurt frames (5000) and the two severed halves (5300, 5301) are cut from the
kind's first idle frame. Body animations carry the kind's body box on every
frame, attacks carry their boxes on the frames that hurt.

A kind whose drawings, timings or sounds lack a number or a file the game
asks for stops the run with MissingPiece, naming the kind and what is
missing.
"""

import math

import animtables as at
import enemyfiles as ef
import pictures as px
import sounds as snd


class MissingPiece(Exception):
    pass


INK = px.rgb(24, 16, 24)
WHITE = px.rgb(248, 248, 240)
RED = px.rgb(216, 40, 32)
FIRE = [px.rgb(255, 248, 192), px.rgb(255, 192, 64), px.rgb(240, 104, 32), px.rgb(184, 40, 24)]
ICE = [px.rgb(240, 248, 255), px.rgb(176, 224, 248), px.rgb(104, 168, 232)]
SNOW = px.rgb(232, 240, 248)
SNOW_SHADE = px.rgb(168, 184, 216)


def wave(i, n, amount):
    """An integer offset that swings once over the n frames of a loop."""
    return int(round(math.sin(2 * math.pi * i / max(1, n)) * amount))


def eye(d, x, y, r=2, white=WHITE, pupil=INK):
    d.ellipse([x - r, y - r, x + r, y + r], fill=white, outline=pupil)
    d.point((x + (1 if r > 1 else 0), y), fill=pupil)


def flame(d, cx, base, height, width, colors):
    """A flame standing on (cx, base), layered from the outer colour in."""
    for k, color in enumerate(colors):
        h, w = height * (1 - 0.25 * k), width * (1 - 0.25 * k)
        d.polygon([(cx - w, base - h * 0.35), (cx, base - h), (cx + w, base - h * 0.35), (cx + w * 0.7, base),
                   (cx - w * 0.7, base)], fill=color)


def shot(d, fx, fy, i, number, colors):
    """A round shot in flight (first animation) or bursting (second), around
    the point (fx, fy); colours light to dark."""
    if number == "flying":
        d.ellipse([fx - 4, fy - 4, fx + 4, fy + 4], fill=colors[1], outline=colors[2])
        d.point((fx - 1 + i, fy - 2), fill=WHITE)
    else:
        burst(d, fx, fy, i, 0, colors)


def burst(d, cx, cy, i, n, colors):
    r = 3 + 4 * (i + 1)
    d.ellipse([cx - r, cy - r, cx + r, cy + r], outline=colors[min(i, len(colors) - 1)], width=2)
    for k in range(6):
        a = math.radians(60 * k + 20 * i)
        d.point((cx + (r + 2) * math.cos(a), cy + (r + 2) * math.sin(a)), fill=colors[0])


# Kinds ----------------------------------------------------------------------
# Each painter draws frame i of n of an animation with the feet at (fx, fy).

def paint_lantern(d, fx, fy, number, i, n):
    if number in (200, 201):
        if number == 200:
            flame(d, fx, fy + 2, 10, 5 + (i % 2), FIRE[1:])
        else:
            burst(d, fx, fy - 4, i, n, FIRE)
        return
    bob = wave(i, n, 2) if number == 0 else 0
    squash = {5: [0, 4, 0][i % 3]}.get(number, 0)
    top, bottom = fy - 30 + bob, fy - 4 + bob
    paper = px.rgb(248, 216, 136) if number != 10 else px.mix(px.rgb(248, 216, 136), px.rgb(248, 120, 64), i / max(1, n - 1))
    d.rectangle([fx - 6, top - 3, fx + 6, top], fill=px.rgb(56, 40, 40))
    d.rectangle([fx - 6, bottom, fx + 6, bottom + 3], fill=px.rgb(56, 40, 40))
    d.ellipse([fx - 11 + squash, top, fx + 11 - squash, bottom], fill=paper, outline=px.rgb(160, 96, 48))
    for y in range(top + 5, bottom - 2, 5):
        d.line([(fx - 9 + squash, y), (fx + 9 - squash, y)], fill=px.rgb(200, 144, 72))
    eye(d, fx + 4 - squash, top + 9, 3)
    mouth = 2 + (2 * i if number == 10 else 0)
    d.ellipse([fx - 1, top + 15, fx + 9 - squash, top + 15 + mouth], fill=RED, outline=INK)
    if number == 10 and i == n - 1:
        flame(d, fx + 14, top + 20, 8, 4, FIRE[1:3])


def paint_umbrella(d, fx, fy, number, i, n):
    if number in (200, 201):
        shot(d, fx, fy, i, "flying" if number == 200 else "burst",
             [px.rgb(160, 208, 248), px.rgb(96, 160, 240), px.rgb(40, 64, 160)])
        return
    lift = {41: 3, 42: 1}.get(number, 0)
    crouch = {40: 3 + 2 * i}.get(number, 0)
    hop = wave(i, n, 1) if number == 0 else 0
    top = fy - 34 + crouch + hop - lift
    rim = fy - 14 + crouch - lift
    canopy = px.rgb(136, 56, 160)
    d.line([(fx, rim), (fx, fy - lift)], fill=px.rgb(200, 168, 112), width=3)
    d.rectangle([fx - 4, fy - 2 - lift, fx + 4, fy - lift], fill=px.rgb(200, 168, 112))
    width = 18 - (4 * (i % 2) if number == 5 else 0)
    d.polygon([(fx - width, rim), (fx, top), (fx + width, rim)], fill=canopy, outline=INK)
    for k in (-1, 1):
        d.line([(fx, top), (fx + k * width // 2, rim)], fill=px.rgb(88, 32, 112))
    eye(d, fx + 4, rim - 8, 3)
    if number == 10:
        tongue = 4 + 3 * i
        d.line([(fx + 6, rim - 2), (fx + 6 + tongue, rim + 2)], fill=RED, width=3)


def paint_giant(d, fx, fy, number, i, n):
    crouch = {40: 4 + 3 * i, 47: 8 - 3 * i}.get(number, 0)
    breathe = wave(i, n, 1) if number == 0 else 0
    lift = 4 if number == 41 else 0
    skin, cloth = px.rgb(120, 96, 176), px.rgb(72, 48, 40)
    foot_y = fy - lift
    d.rectangle([fx - 6, foot_y - 22 + crouch // 2, fx + 6, foot_y - 3], fill=skin, outline=INK)
    d.rectangle([fx - 10, foot_y - 4, fx + 12, foot_y], fill=skin, outline=INK)
    body_top = foot_y - 62 + crouch + breathe
    d.ellipse([fx - 22, body_top, fx + 22, foot_y - 18 + crouch // 2], fill=cloth, outline=INK)
    d.rectangle([fx - 22, foot_y - 34 + crouch, fx + 22, foot_y - 28 + crouch], fill=px.rgb(168, 56, 40))
    head = body_top - 4
    d.ellipse([fx - 13, head - 14, fx + 13, head + 10], fill=skin, outline=INK)
    eye(d, fx + 3, head - 2, 6 - (2 if number == 5 and i == 1 else 0))
    arm = -30 if number in (40, 41) else 20 + breathe * 10
    a = math.radians(arm)
    d.line([(fx + 16, body_top + 14), (fx + 16 + 20 * math.cos(a), body_top + 14 + 20 * math.sin(a))], fill=skin, width=6)


def paint_ghoul(color):
    def paint(d, fx, fy, number, i, n):
        if number == 31 and color == "bite":
            if i in (1, 2):
                gap = 10 - 6 * (i - 1)
                for s in (-1, 1):
                    y = fy - 18 + s * gap
                    d.polygon([(fx + 8, y), (fx + 30, y), (fx + 8, y - s * 6)], fill=WHITE, outline=INK)
            else:
                d.arc([fx + 4, fy - 30, fx + 28, fy - 6], -60, 60, fill=WHITE)
            return
        if number in (31, 32):
            shot(d, fx, fy, i, "flying" if number == 31 else "burst",
                 [px.rgb(200, 240, 120), px.rgb(160, 216, 64), px.rgb(64, 112, 24)])
            return
        skin = px.rgb(152, 176, 120) if color == "bite" else px.rgb(160, 128, 176)
        step = wave(i, n, 4) if number == 20 else 0
        lean = 3 if number in (20, 30) else 0
        for s in (-1, 1):
            d.line([(fx + s * 3, fy - 12), (fx + s * 3 + s * step, fy)], fill=skin, width=3)
        d.ellipse([fx - 12 + lean, fy - 26, fx + 12 + lean, fy - 8], fill=skin, outline=INK)
        d.line([(fx + lean, fy - 24), (fx + lean + 2, fy - 32)], fill=skin, width=5)
        hx, hy = fx + 3 + lean, fy - 36
        d.ellipse([hx - 7, hy - 7, hx + 7, hy + 7], fill=skin, outline=INK)
        eye(d, hx + 3, hy - 1, 2, white=px.rgb(248, 232, 96))
        mouth = 1 + (i * 2 if number == 30 else 0)
        d.rectangle([hx + 1, hy + 3, hx + 7, hy + 3 + mouth], fill=RED, outline=INK)
        d.line([(hx - 2, hy + 6), (hx - 10, fy - 14 - step)], fill=skin, width=2)
    return paint


def paint_wisp(d, fx, fy, number, i, n):
    flick = (i % 2) * 2
    if number in (0, 1):
        big = 4 if number == 1 else 0
        flame(d, fx, fy - 2, 20 + big + flick, 9 + big // 2,
              [px.rgb(64, 96, 232), px.rgb(120, 168, 248), px.rgb(216, 232, 255)])
        eye(d, fx + 3, fy - 9, 1, white=WHITE, pupil=px.rgb(24, 32, 96))
        return
    squash = {40: 2 + 2 * i, 47: 4 - 2 * i}.get(number, 0)
    flame(d, fx, fy - 1, 16 - squash + flick, 7 + squash // 2, FIRE[1:])
    eye(d, fx + 2, fy - 6, 1, white=FIRE[0], pupil=FIRE[3])


def paint_sparrow(d, fx, fy, number, i, n):
    body, wing = px.rgb(120, 88, 64), px.rgb(80, 56, 48)
    stretch = 4 if number == 20 else 0
    cy = fy - 9
    d.ellipse([fx - 9 - stretch, cy - 6, fx + 7, cy + 6], fill=body, outline=INK)
    d.ellipse([fx + 2, cy - 9, fx + 12, cy + 1], fill=body, outline=INK)
    eye(d, fx + 8, cy - 5, 1, white=px.rgb(248, 200, 64))
    d.polygon([(fx + 12, cy - 5), (fx + 16, cy - 3), (fx + 12, cy - 2)], fill=px.rgb(232, 176, 56))
    up = (i % 2 == 0) and number == 0
    tip = cy - 14 if up else cy + 8
    if number == 20:
        tip = cy - 3
    d.polygon([(fx - 4, cy - 2), (fx + 3, cy - 2), (fx - 10 - stretch, tip)], fill=wing, outline=INK)
    d.polygon([(fx - 9 - stretch, cy), (fx - 16 - stretch, cy - 3), (fx - 15 - stretch, cy + 4)], fill=wing)


def paint_goblin(d, fx, fy, number, i, n):
    flap = wave(i, n, 6) if number in (0, 42) else (8 if number == 41 else 0)
    tuck = {40: 2 * i, 47: 4 - 2 * i}.get(number, 0)
    robe, face, wing = px.rgb(232, 232, 216), px.rgb(216, 48, 40), px.rgb(48, 40, 56)
    for s in (-1, 1):
        d.polygon([(fx - 2, fy - 26), (fx - 22, fy - 36 - s * flap), (fx - 14, fy - 16)], fill=wing, outline=INK)
    d.polygon([(fx - 9, fy - 26 + tuck), (fx + 9, fy - 26 + tuck), (fx + 12, fy), (fx - 12, fy)], fill=robe, outline=INK)
    hy = fy - 34 + tuck
    d.ellipse([fx - 8, hy - 8, fx + 8, hy + 8], fill=face, outline=INK)
    d.polygon([(fx + 6, hy - 2), (fx + 18 + (2 if number == 41 else 0), hy + 1), (fx + 6, hy + 3)], fill=face, outline=INK)
    eye(d, fx + 3, hy - 3, 1)
    d.rectangle([fx - 4, hy - 12, fx + 4, hy - 8], fill=INK)


def paint_centipede(d, fx, fy, number, i, n):
    if number == 100:
        for k in range(3):
            r = 2 + 2 * i + k
            cx = fx - 10 + 10 * k
            d.ellipse([cx - r, fy - r // 2 - 2, cx + r, fy + 1], outline=px.rgb(176, 152, 120))
        return
    rise = {0: 0, 40: 6 * (i + 1), 41: 20, 42: 16, 47: 12 - 6 * i}.get(number, 0)
    body, legs = px.rgb(168, 40, 32), px.rgb(232, 184, 64)
    segments = 7
    for k in range(segments):
        t = k / (segments - 1)
        x = fx - 16 + 30 * t
        y = fy - 4 - rise * t * t - (3 * ((k + i) % 2) if number in (0, 41, 42) else 0)
        d.line([(x - 3, y + 2), (x - 5, y + 6)], fill=legs)
        d.line([(x + 3, y + 2), (x + 5, y + 6)], fill=legs)
        d.ellipse([x - 4, y - 4, x + 4, y + 4], fill=body, outline=INK)
    hx, hy = fx + 16, fy - 4 - rise
    eye(d, hx, hy - 1, 1, white=px.rgb(248, 232, 96))
    d.line([(hx + 2, hy - 3), (hx + 8, hy - 8)], fill=legs)


def paint_longlegs(d, fx, fy, number, i, n):
    leg, body = px.rgb(136, 104, 72), px.rgb(96, 72, 56)
    hip_y = fy - 52
    for s, phase in ((-1, 0.0), (1, 0.5)):
        swing = math.sin(2 * math.pi * (i / max(1, n) + phase)) * 10 if number == 0 else s * 3
        knee = (fx + swing * 0.5 + 6, fy - 28)
        d.line([(fx, hip_y), knee], fill=leg, width=3)
        d.line([knee, (fx + swing, fy)], fill=leg, width=3)
    turn = 4 * (i % 2) if number == 5 else 0
    d.ellipse([fx - 14 + turn, hip_y - 22, fx + 14 - turn, hip_y + 4], fill=body, outline=INK)
    d.ellipse([fx - 6, hip_y - 34, fx + 10, hip_y - 18], fill=px.rgb(216, 176, 136), outline=INK)
    eye(d, fx + 5 - turn, hip_y - 27, 2)
    d.line([(fx - 4, hip_y - 30), (fx - 14, hip_y - 24)], fill=INK, width=2)


def paint_longarms(d, fx, fy, number, i, n):
    skin, cloth = px.rgb(216, 176, 136), px.rgb(72, 96, 72)
    reach = 10 if number == 20 else 0
    sway = wave(i, n, 3)
    cy = fy - 14
    d.ellipse([fx - 9, cy - 10, fx + 9, cy + 12], fill=cloth, outline=INK)
    d.ellipse([fx - 7, cy - 24, fx + 7, cy - 10], fill=skin, outline=INK)
    eye(d, fx + 3, cy - 18, 2)
    for s in (-1, 1):
        elbow = (fx + s * 16, cy - 6 + sway * s)
        hand = (fx + s * 10 + 18 + reach, cy + 10 + sway)
        d.line([(fx + s * 5, cy - 6), elbow], fill=skin, width=2)
        d.line([elbow, hand], fill=skin, width=2)
        d.ellipse([hand[0] - 2, hand[1] - 2, hand[0] + 2, hand[1] + 2], fill=skin)


def paint_snow_woman(d, fx, fy, number, i, n):
    if number in (200, 202):
        falling = number == 202
        pts = [(fx - 6, fy), (fx, fy - 3), (fx + 6, fy), (fx, fy + 3)] if not falling else \
              [(fx, fy - 6), (fx + 3, fy), (fx, fy + 6), (fx - 3, fy)]
        d.polygon(pts, fill=ICE[1 + i % 2], outline=ICE[2])
        return
    if number == 201:
        r = 3 - i
        d.line([(fx - r, fy), (fx + r, fy)], fill=ICE[0])
        d.line([(fx, fy - r), (fx, fy + r)], fill=ICE[0])
        return
    kimono, hair = px.rgb(232, 240, 248), px.rgb(32, 32, 56)
    sway = wave(i, n, 1)
    d.polygon([(fx - 6, fy - 34), (fx + 6, fy - 34), (fx + 12, fy), (fx - 12, fy)], fill=kimono, outline=px.rgb(120, 144, 192))
    d.rectangle([fx - 7, fy - 24, fx + 7, fy - 20], fill=px.rgb(120, 160, 216))
    d.polygon([(fx - 5, fy - 44), (fx - 12 + sway, fy - 14), (fx - 2, fy - 30)], fill=hair)
    d.ellipse([fx - 6, fy - 46, fx + 6, fy - 34], fill=px.rgb(248, 240, 240), outline=INK)
    d.pieslice([fx - 7, fy - 48, fx + 7, fy - 36], 180, 360, fill=hair)
    eye(d, fx + 3, fy - 40, 1, white=ICE[1])
    if number == 10:
        a = math.radians(-150 + 60 * i)
        d.line([(fx + 2, fy - 30), (fx + 2 + 14 * math.cos(a), fy - 30 + 14 * math.sin(a))], fill=kimono, width=3)
        if i >= 1:
            d.ellipse([fx + 14, fy - 36, fx + 20, fy - 30], fill=ICE[1])


def paint_snow_man(d, fx, fy, number, i, n):
    if number == 200:
        for k in range(3):
            d.point((fx - 3 + 3 * k, fy - 2 * i - k), fill=SNOW)
            d.point((fx - 2 + 3 * k, fy - 2 * i - k + 1), fill=SNOW_SHADE)
        return
    if number == 210:
        if i in (1, 2):
            d.arc([fx - 24, fy - 48, fx + 20, fy - 4], -80 + 40 * i, 40 + 40 * i, fill=SNOW, width=4)
        return
    fur, face = px.rgb(224, 232, 240), px.rgb(96, 128, 176)
    turn = 4 * (i % 2) if number == 5 else 0
    breathe = wave(i, n, 1) if number == 0 else 0
    d.ellipse([fx - 20 + turn, fy - 50 + breathe, fx + 20 - turn, fy - 2], fill=fur, outline=SNOW_SHADE)
    for s in (-1, 1):
        d.rectangle([fx + s * 10 - 5, fy - 8, fx + s * 10 + 5, fy], fill=fur, outline=SNOW_SHADE)
    d.ellipse([fx - 9, fy - 66 + breathe, fx + 13, fy - 44 + breathe], fill=fur, outline=SNOW_SHADE)
    d.ellipse([fx - 2, fy - 60 + breathe, fx + 12, fy - 48 + breathe], fill=face)
    eye(d, fx + 7, fy - 56 + breathe, 1)
    if number == 10:
        a = math.radians(-120 + 40 * i)
    else:
        a = math.radians(60 + breathe * 10)
    sx, sy = fx + 12, fy - 38
    d.line([(sx, sy), (sx + 22 * math.cos(a), sy + 22 * math.sin(a))], fill=fur, width=7)


def paint_snowball(d, fx, fy, number, i, n):
    if number == 200:
        r = 4 - i
        d.ellipse([fx - r, fy - r - 4, fx + r, fy + r - 4], fill=SNOW, outline=SNOW_SHADE)
        return
    cx, cy, r = fx, fy - 11, 11
    d.ellipse([cx - r, cy - r, cx + r, cy + r], fill=SNOW, outline=SNOW_SHADE)
    turn = (i * math.pi / 2) if number == 20 else 0
    for k in range(3):
        a = turn + k * 2 * math.pi / 3
        d.ellipse([cx + 6 * math.cos(a) - 2, cy + 6 * math.sin(a) - 2, cx + 6 * math.cos(a) + 2, cy + 6 * math.sin(a) + 2],
                  fill=SNOW_SHADE)


def paint_block(img):
    """The floating raft: three logs lashed together, feet at row 23."""
    d = px.draw(img)
    for k, y in enumerate((9, 14, 19)):
        d.rounded_rectangle([1, y - 1, 30, y + 3], radius=2, fill=px.rgb(168 - 16 * k, 112, 64), outline=px.rgb(88, 56, 32))
    for x in (6, 25):
        d.line([(x, 8), (x, 23)], fill=px.rgb(216, 200, 144), width=2)


# Timings: number -> (durations, loop frame or "last"); boxes: the body box
# and per attack the box of each hurting frame.
DESIGNS = {
    5: dict(paint=paint_lantern, box=(-10, -28, 10, -2),
            timing={0: ([8] * 4, 0), 5: ([4] * 3, "last"), 10: ([10] * 4, "last"), 200: ([4, 4], 0),
                    201: ([3] * 3, "last")},
            hits={200: [(-5, -9, 5, 1)] * 2}),
    6: dict(paint=paint_umbrella, box=(-10, -28, 10, 0),
            timing={0: ([15, 15], 0), 5: ([4] * 3, "last"), 10: ([5] * 4, "last"), 40: ([4, 4], "last"),
                    41: ([4, 4], 0), 42: ([4, 4], 0), 200: ([6, 6], 0), 201: ([3] * 3, "last")},
            hits={200: [(-4, -4, 4, 4)] * 2}),
    7: dict(paint=paint_giant, box=(-18, -64, 18, 0),
            timing={0: ([20, 20], 0), 5: ([4] * 3, "last"), 40: ([5, 5], "last"), 41: ([6, 6], 0), 47: ([5] * 3, "last")}),
    8: dict(paint=paint_ghoul("bite"), box=(-10, -40, 10, 0),
            timing={0: ([15, 15], 0), 20: ([6] * 4, 0), 30: ([5] * 4, "last"), 31: ([3, 4, 4, 3], "last")},
            hits={31: [None, (8, -30, 30, -6), (8, -30, 30, -6), None]}),
    9: dict(paint=paint_ghoul("spit"), box=(-10, -40, 10, 0),
            timing={0: ([15, 15], 0), 20: ([6] * 4, 0), 30: ([5] * 4, "last"), 31: ([5, 5], 0), 32: ([3] * 3, "last")},
            hits={31: [(-4, -4, 4, 4)] * 2}),
    10: dict(paint=paint_wisp, box=(-8, -18, 8, 0),
             timing={0: ([6] * 3, 0), 1: ([6] * 3, 0), 10: ([6, 6], 0), 40: ([4, 4], "last"), 47: ([4, 4], "last")}),
    13: dict(paint=paint_sparrow, box=(-9, -16, 9, 0), timing={0: ([6, 6], 0), 20: ([3, 3], 0)}),
    14: dict(paint=paint_goblin, box=(-10, -40, 10, 0),
             timing={0: ([8, 8], 0), 40: ([5] * 3, "last"), 41: ([4, 4], 0), 42: ([4, 4], 0), 47: ([5] * 3, "last")}),
    15: dict(paint=paint_centipede, box=(-14, -24, 14, 0),
             timing={0: ([10, 10], 0), 40: ([4] * 3, "last"), 41: ([4, 4], 0), 42: ([4, 4], 0), 47: ([4, 4], "last"),
                     100: ([3] * 4, "last")}),
    16: dict(paint=paint_longlegs, box=(-14, -88, 14, 0), timing={0: ([6] * 6, 0), 5: ([4] * 3, "last")}),
    17: dict(paint=paint_longarms, box=(-10, -36, 10, 0), timing={0: ([8, 8], 0), 20: ([4, 4], 0)}),
    19: dict(paint=paint_snow_woman, box=(-10, -46, 10, 0),
             timing={0: ([20, 20], 0), 10: ([6] * 4, "last"), 200: ([4, 4], 0), 201: ([3] * 3, "last"), 202: ([4, 4], 0)},
             hits={200: [(-6, -3, 6, 3)] * 2, 202: [(-3, -6, 3, 6)] * 2}),
    20: dict(paint=paint_snow_man, box=(-16, -60, 16, 0),
             timing={0: ([15, 15], 0), 5: ([4] * 3, "last"), 10: ([6] * 6, "last"), 200: ([3] * 3, "last"),
                     210: ([6] * 4, "last")},
             hits={210: [None, (-16, -48, 20, -4), (-16, -48, 20, -4), None]}),
    21: dict(paint=paint_snowball, box=(-11, -22, 11, 0),
             timing={0: ([4], 0), 20: ([4] * 4, 0), 200: ([4] * 3, "last")}),
}

HURT_TIMING = ([4, 4], 0)
HALF_TIMING = ([20], 0)


def loop_frame(durations, loop):
    return len(durations) - 1 if loop == "last" else loop


def halves(cell, origin):
    """The upper and lower half of a figure, cut across the middle of its
    drawn part."""
    box = cell.getbbox() or (0, 0, cell.size[0], cell.size[1])
    cut = (box[1] + box[3]) // 2
    upper, lower = cell.copy(), cell.copy()
    upper.paste(px.CLEAR, (0, cut, cell.size[0], cell.size[1]))
    lower.paste(px.CLEAR, (0, 0, cell.size[0], cut))
    return upper, lower


def tinted(cell, color, amount):
    """A copy of the cell with every drawn pixel moved towards a colour."""
    out = cell.copy()
    pixels = out.load()
    for y in range(out.size[1]):
        for x in range(out.size[0]):
            r, g, b, a = pixels[x, y]
            if a:
                pixels[x, y] = px.mix((r, g, b), color, amount)
    return out


def shifted(cell, dx):
    out = px.new(*cell.size)
    out.paste(cell, (dx, 0), cell)
    return out


class SheetBuilder:
    """Lays animations out one per row and keeps their frames and boxes."""

    def __init__(self, cell, origin, numbers, columns):
        self.cell, self.origin = cell, origin
        self.row_of = {n: r for r, n in enumerate(numbers)}
        self.image = px.new(cell[0] * columns, cell[1] * len(numbers))
        self.anims = {}

    def add(self, number, cells, durations, loop, boxes):
        row = self.row_of[number]
        frames = []
        for c, (cell, dur, b) in enumerate(zip(cells, durations, boxes)):
            self.image.paste(cell, (c * self.cell[0], row * self.cell[1]))
            frames.append(at.Frame(c, row, dur, [b] if b else []))
        self.anims[number] = at.Anim(number, frames, loop_frame(durations, loop))

    def slots(self, numbers):
        return [self.anims[n] for n in numbers]


def draw_cells(cell, origin, paint, number, count):
    cells = []
    for i in range(count):
        img = px.new(*cell)
        paint(px.draw(img), origin[0], origin[1], number, i, count)
        cells.append(img)
    return cells


def add_derived(builder, base, numbers, hurt, upper, lower, body_box):
    """The hurt frames and the two halves, cut from one base cell."""
    a, b = halves(base, builder.origin)
    if hurt in numbers:
        durations, loop = HURT_TIMING
        builder.add(hurt, [shifted(base, -3), tinted(base, (248, 248, 248), 0.6)], durations, loop, [body_box] * 2)
    for number, piece in ((upper, a), (lower, b)):
        if number in numbers:
            durations, loop = HALF_TIMING
            builder.add(number, [piece], durations, loop, [None])


def check_complete(label, required, drawn, sounds_wanted, sounds_made):
    missing = [n for n in required if n not in drawn]
    if missing:
        raise MissingPiece("%s: no animation %s" % (label, ", ".join(str(n) for n in missing)))
    absent = [s for s in sounds_wanted if s not in sounds_made]
    if absent:
        raise MissingPiece("%s: no sound %s" % (label, ", ".join(absent)))


def kind_sheet(kind, design):
    """The sheet and the animation slots of one kind."""
    derived = [n for n in (5000, 5300, 5301) if n in kind.required]
    check_complete("enemy %03d%s" % (kind.number, kind.name), kind.required,
                   list(design["timing"]) + derived, [], [])
    numbers = kind.required
    columns = max(len(t[0]) for t in design["timing"].values())
    builder = SheetBuilder(kind.cell, kind.origin, numbers, max(columns, len(HURT_TIMING[0])))
    hits = design.get("hits", {})
    for number, (durations, loop) in design["timing"].items():
        if number not in builder.row_of:
            raise MissingPiece("enemy %03d%s: animation %d is not in its list" % (kind.number, kind.name, number))
        cells = draw_cells(kind.cell, kind.origin, design["paint"], number, len(durations))
        if number in kind.body:
            boxes = [design["box"]] * len(durations)
        else:
            boxes = hits.get(number, [None] * len(durations))
        builder.add(number, cells, durations, loop, boxes)
    base = draw_cells(kind.cell, kind.origin, design["paint"], 0, 1)[0]
    add_derived(builder, base, numbers, 5000, 5300, 5301, design["box"])
    return px.settle(builder.image), builder.slots(numbers)


def item_anims():
    """Items 1-4 on the item sheet's columns 2-5, each with its pick-up box."""
    return [at.Anim(k, [at.Frame(k + 1, 0, 60, [(-7, -14, 7, 0)])], 0) for k in ef.ITEMS]


# The boss -------------------------------------------------------------------

FUR, BELLY, BLADE = px.rgb(176, 120, 64), px.rgb(240, 216, 176), px.rgb(208, 224, 240)


def paint_weasel(d, fx, fy, number, i, n):
    if number in ef.BOSS_MINIONS:
        spin = i * 45 + (20 if number == 1010 else 0)
        cx, cy = fx, fy - 24
        r = 12 if number != 1020 else 12 - 3 * i
        for k in range(3):
            a = math.radians(spin + 120 * k)
            d.arc([cx - r, cy - r, cx + r, cy + r], spin + 120 * k, spin + 120 * k + 70, fill=BLADE, width=3)
            d.line([(cx, cy), (cx + (r - 3) * math.cos(a), cy + (r - 3) * math.sin(a))], fill=FUR, width=2)
        d.ellipse([cx - 3, cy - 3, cx + 3, cy + 3], fill=FUR, outline=INK)
        return
    run = number == 220 and i >= 2
    crouch = {191: [8, 4, 0][min(i, 2)], 221: 6 - 2 * i, 200: 2 * (i % 3), 210: 2 * (i % 3)}.get(number, 0)
    lift = 4 if number == 190 else 0
    lean = 8 if run or number == 221 else 0
    stride = wave(i - 2, 4, 8) if run else 0
    foot = fy - lift
    for s in (-1, 1):
        d.line([(fx + 6 * s, foot - 18 + crouch), (fx + 6 * s + s * stride, foot)], fill=FUR, width=5)
        d.ellipse([fx + 6 * s + s * stride - 4, foot - 3, fx + 6 * s + s * stride + 4, foot], fill=FUR, outline=INK)
    tail = [(fx - 12, foot - 24 + crouch), (fx - 34, foot - 40 - wave(i, n, 3)), (fx - 40, foot - 20)]
    d.line(tail, fill=FUR, width=6)
    top = foot - 58 + crouch
    d.ellipse([fx - 14 + lean, top, fx + 14 + lean, foot - 14 + crouch], fill=FUR, outline=INK)
    d.ellipse([fx - 6 + lean, top + 10, fx + 10 + lean, foot - 18 + crouch], fill=BELLY)
    hx, hy = fx + 8 + lean + (-12 if number == 222 and i == 1 else 0), top - 4
    d.ellipse([hx - 11, hy - 9, hx + 11, hy + 9], fill=FUR, outline=INK)
    d.polygon([(hx - 8, hy - 6), (hx - 5, hy - 15), (hx - 1, hy - 7)], fill=FUR, outline=INK)
    d.ellipse([hx + 4, hy - 1, hx + 16, hy + 7], fill=BELLY, outline=INK)
    eye(d, hx + 4, hy - 3, 2, white=px.rgb(248, 232, 96))
    if number in (200, 210):
        a = math.radians(-100 + 30 * i if number == 200 else 80 - 30 * i)
    elif number in (201, 211):
        a = math.radians(40)
    elif number == 190:
        a = math.radians(-60)
    else:
        a = math.radians(20 + wave(i, n, 10))
    sx, sy = fx + 10 + lean, top + 14
    hand = (sx + 14 * math.cos(a), sy + 14 * math.sin(a))
    d.line([(sx, sy), hand], fill=FUR, width=4)
    d.arc([hand[0] - 12, hand[1] - 12, hand[0] + 12, hand[1] + 12], math.degrees(a) - 60, math.degrees(a) + 60,
          fill=BLADE, width=3)


BOSS_TIMING = {
    0: ([12, 12], 0), 190: ([4, 4], 0), 191: ([5] * 3, "last"), 200: ([6] * 6, "last"), 201: ([8, 8], "last"),
    210: ([6] * 6, "last"), 211: ([8, 8], "last"), 220: ([6, 6, 3, 3, 3, 3], 2), 221: ([4] * 3, "last"),
    222: ([6] * 3, "last"), 1000: ([2] * 4, 0), 1010: ([2] * 4, 0), 1020: ([4] * 3, "last"),
}
BOSS_BOX = (-18, -62, 18, 0)
MINION_BOX = (-12, -36, 12, -12)


def boss_sheet():
    numbers = ef.BOSS_BODY + ef.BOSS_MINIONS + ef.BOSS_SHOWN
    check_complete("boss 000itachi", numbers, list(BOSS_TIMING) + [5000, 5010] + ef.BOSS_SHOWN, [], [])
    builder = SheetBuilder(ef.BOSS_CELL, ef.BOSS_ORIGIN, numbers, 6)
    for number, (durations, loop) in BOSS_TIMING.items():
        cells = draw_cells(ef.BOSS_CELL, ef.BOSS_ORIGIN, paint_weasel, number, len(durations))
        box = MINION_BOX if number in ef.BOSS_MINIONS else BOSS_BOX
        builder.add(number, cells, durations, loop, [box] * len(durations))
    base = draw_cells(ef.BOSS_CELL, ef.BOSS_ORIGIN, paint_weasel, 0, 1)[0]
    add_derived(builder, base, numbers, 5000, 5300, 5301, BOSS_BOX)
    # With minions still out the defeat is shown darker, halves included.
    add_derived(builder, tinted(base, (40, 24, 56), 0.45), numbers, 5010, 5310, 5311, BOSS_BOX)
    return px.settle(builder.image), builder.slots(numbers)


# Sounds ---------------------------------------------------------------------

def enemy_sounds():
    s = snd
    return {
        "005fire.wav": s.effect(s.mix(s.noise_burst(0.35, 51, 0.45, decay=3.0, smooth=0.5), s.sweep(0.3, 220, 110, s.triangle, 0.3))),
        "006karakasa.wav": s.effect(s.concat(s.sweep(0.06, 600, 900, s.square, 0.25), s.sweep(0.1, 900, 500, s.triangle, 0.3))),
        "007datara.wav": s.effect(s.mix(s.noise_burst(0.5, 52, 0.7, decay=3.5, smooth=0.92), s.sweep(0.4, 70, 40, s.triangle, 0.5))),
        "008gaki.wav": s.effect(s.mix(s.noise_burst(0.12, 53, 0.4, decay=5.0, smooth=0.3), s.sweep(0.12, 300, 180, s.square, 0.25))),
        "013yosuzume.wav": s.effect(s.concat(*[s.sweep(0.05, f, f * 1.3, s.triangle, 0.3, decay=1.0) for f in (2200, 2600, 2400)])),
        "014tengu.wav": s.effect(s.mix(s.noise_burst(0.4, 54, 0.4, decay=1.5, smooth=0.6), s.sweep(0.4, 500, 1200, s.triangle, 0.2))),
        "015mukade.wav": s.effect(s.concat(*[s.noise_burst(0.03, 55 + k, 0.35, decay=6.0, smooth=0.2) for k in range(6)])),
        "016ashinaga.wav": s.effect(s.mix(s.noise_burst(0.1, 61, 0.5, decay=6.0, smooth=0.85), s.sweep(0.1, 120, 80, s.triangle, 0.3))),
        "017tenaga.wav": s.effect(s.sweep(0.45, 300, 900, s.square, 0.2, decay=1.0)),
        "020yukiotoko.wav": s.effect(s.mix(s.noise_burst(0.3, 62, 0.5, decay=2.0, smooth=0.4), s.sweep(0.3, 160, 90, s.square, 0.3))),
        "021yukidama.wav": s.effect(s.noise_burst(0.2, 63, 0.4, decay=1.5, smooth=0.88)),
        "021yukidama2.wav": s.effect(s.mix(s.noise_burst(0.35, 64, 0.6, decay=4.0, smooth=0.5), s.sweep(0.2, 400, 200, s.triangle, 0.2))),
        "019yukionna.mp3": s.mp3_bytes(s.concat(*[s.sweep(0.15, f, f * 1.02, s.triangle, 0.3, rate=s.MUSIC_RATE, decay=1.5)
                                                  for f in (1319, 1568, 1976, 2637)])),
    }


def boss_sounds():
    s, r = snd, snd.MUSIC_RATE
    return {
        "000.00itachi.mp3": s.mp3_bytes(s.mix(s.noise_burst(0.5, 71, 0.35, rate=r, decay=0.5, smooth=0.1),
                                              s.sweep(0.5, 1800, 2400, s.triangle, 0.15, rate=r, decay=0.5))),
        "000.01itachi.wav": s.effect(s.mix(s.noise_burst(0.4, 72, 0.7, decay=4.0, smooth=0.9), s.sweep(0.3, 90, 50, s.triangle, 0.4))),
        "000.02itachi.mp3": s.mp3_bytes(s.concat(s.sweep(0.2, 400, 1200, s.square, 0.25, rate=r, decay=0.3),
                                                 s.sweep(0.3, 1200, 1100, s.square, 0.25, rate=r, decay=2.0))),
        "000.03itachi.mp3": s.mp3_bytes(s.mix(s.noise_burst(0.25, 73, 0.5, rate=r, decay=5.0, smooth=0.3),
                                              s.sweep(0.2, 2400, 1600, s.triangle, 0.2, rate=r))),
        "000.04itachi.wav": s.effect(s.noise_burst(0.6, 74, 0.5, decay=1.0, smooth=0.2)),
        "000.05itachi.wav": s.effect(s.concat(s.sweep(0.08, 700, 700, s.square, 0.25, decay=0.5), s.sweep(0.2, 500, 350, s.square, 0.25))),
    }


def generate(tree):
    sounds = enemy_sounds()
    for kind in ef.KINDS:
        check_complete("enemy %03d%s" % (kind.number, kind.name), [], [], kind.sounds, sounds)
        design = DESIGNS.get(kind.number)
        if design is None:
            raise MissingPiece("enemy %03d%s: nothing is drawn for it" % (kind.number, kind.name))
        sheet, slots = kind_sheet(kind, design)
        tree.png(kind.sheet, sheet, cell=kind.cell)
        at.write_pair(tree, kind.pair[0], kind.pair[1], slots)
    block = px.new(*ef.BLOCK_CELL)
    paint_block(block)
    tree.png(ef.BLOCK_SHEET, px.settle(block), cell=ef.BLOCK_CELL)
    at.write_pair(tree, ef.ITEM_PAIR[0], ef.ITEM_PAIR[1], item_anims())
    for name in sorted(sounds):
        tree.binary(ef.SE + name, sounds[name])

    bsounds = boss_sounds()
    check_complete("boss 000itachi", [], [], ef.BOSS_SOUNDS, bsounds)
    sheet, slots = boss_sheet()
    tree.png(ef.BOSS_SHEET, sheet, cell=ef.BOSS_CELL)
    at.write_pair(tree, ef.BOSS_PAIR[0], ef.BOSS_PAIR[1], slots)
    for name in ef.BOSS_SOUNDS:
        tree.binary(ef.BOSS_SE + name, bsounds[name])
