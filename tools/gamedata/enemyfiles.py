"""What the game asks of the enemy, item and boss files: their paths, the
cell each sheet is cut into, the animation numbers each behaviour selects,
the shortest totals its timed steps need, which animations carry a body box
on every frame and which hit with boxes, and the sounds each kind plays.

The generator (enemies.py) refuses to write a kind that lacks a number or a
sound named here; the self-check (selfcheck.py) reads the written files back
against the same lists.
"""

IMG = "GameData/img/enemy/"
DATA = "GameData/data/enemy/"
SE = "GameData/se/enemy/"

DYING = (5000, 5300, 5301)


class Kind:
    """One enemy kind's files.

    cell: (width, height) of a sheet cell; origin: the feet point inside a
    cell; body: animations whose every frame carries a body box; attacks:
    animations that hurt through boxes on some of their frames; shown:
    the other required animations (effects, bursts, severed halves);
    minimum: {number: shortest total}; sounds: file names under se/enemy/."""

    def __init__(self, number, name, cell, origin, body, attacks=(), shown=(), minimum=None, sounds=(),
                 dies_shared=True):
        self.number = number
        self.name = name
        self.cell = cell
        self.origin = origin
        self.body = list(body) + ([5000] if dies_shared else [])
        self.attacks = list(attacks)
        self.shown = list(shown) + ([5300, 5301] if dies_shared else [])
        self.minimum = dict(minimum or {})
        self.sounds = list(sounds)

    @property
    def required(self):
        return self.body + self.attacks + self.shown

    @property
    def sheet(self):
        return "%senemy%03d.png" % (IMG, self.number)

    @property
    def pair(self):
        stem = "%s%03d%s" % (DATA, self.number, self.name)
        return stem + "anim.csv", stem + "elem.csv"


C48, C64, C96 = (48, 48), (64, 64), (80, 96)
O48, O64, O96 = (24, 39), (32, 47), (40, 79)

KINDS = [
    Kind(5, "chochin", C48, O48, [0, 5, 10], [200], [201], {10: 37}, ["005fire.wav"]),
    Kind(6, "karakasa", C48, O48, [0, 5, 10, 40, 41, 42], [200], [201], {10: 17}, ["006karakasa.wav"]),
    Kind(7, "datara", C96, O96, [0, 5, 40, 41, 47], sounds=["007datara.wav"]),
    Kind(8, "gaki", C64, O64, [0, 20, 30], [31], [], {30: 17}, ["008gaki.wav"]),
    Kind(9, "gaki", C64, O64, [0, 20, 30], [31], [32], {30: 17}, ["008gaki.wav"]),
    # Slot 1 holds animation 1: the wisp selects it by slot.
    Kind(10, "onibi", C48, O48, [0, 1, 10, 40, 47], sounds=["005fire.wav"], dies_shared=False),
    Kind(13, "yosuzume", C48, O48, [0, 20], sounds=["013yosuzume.wav"]),
    Kind(14, "tengu", C64, O64, [0, 40, 41, 42, 47], sounds=["014tengu.wav"]),
    Kind(15, "mukade", C48, O48, [0, 40, 41, 42, 47], [], [100], sounds=["015mukade.wav"]),
    Kind(16, "ashinaga", C96, O96, [0, 5], sounds=["016ashinaga.wav"]),
    Kind(17, "tenaga", C64, O64, [0, 20], sounds=["017tenaga.wav"]),
    Kind(19, "yukionna", C64, O64, [0, 10], [200, 202], [201], {10: 8}, ["019yukionna.mp3"]),
    Kind(20, "yukiotoko", C96, O96, [0, 5, 10], [210], [200], {10: 33}, ["020yukiotoko.wav", "008gaki.wav"]),
    Kind(21, "yukidama", C48, O48, [0, 20], [], [200], sounds=["021yukidama.wav", "021yukidama2.wav"],
         dies_shared=False),
]

# Kind 18 draws its one 32 x 32 picture through the null pair's cell (0, 0).
BLOCK_SHEET = IMG + "enemy018.png"
BLOCK_CELL = (32, 32)

# Kinds 1-4 share the game scene's item sheet: kind k is column k + 1.
ITEM_SHEET = "GameData/img/item/item.png"
ITEM_CELL = (16, 16)
ITEM_PAIR = (DATA + "000itemanim.csv", DATA + "000itemelem.csv")
ITEMS = [1, 2, 3, 4]

BOSS_SHEET = "GameData/img/boss/boss00.png"
BOSS_CELL = (96, 96)
BOSS_ORIGIN = (48, 79)
BOSS_PAIR = ("GameData/data/boss/000itachianim.csv", "GameData/data/boss/000itachielem.csv")
BOSS_BODY = [0, 190, 191, 200, 201, 210, 211, 220, 221, 222, 5000, 5010]
BOSS_MINIONS = [1000, 1010, 1020]
BOSS_SHOWN = [5300, 5301, 5310, 5311]
# 220 is the dash: it loops until the view's edge stops it.
BOSS_MINIMUM = {200: 30, 210: 30, 201: 10, 211: 10, 222: 14}
BOSS_LOOPING = [220]
BOSS_SOUNDS = ["000.00itachi.mp3", "000.01itachi.wav", "000.02itachi.mp3", "000.03itachi.mp3",
               "000.04itachi.wav", "000.05itachi.wav"]
BOSS_SE = "GameData/se/boss/"


def sound_files():
    """Every enemy and boss sound path, once each, in a fixed order."""
    out = []
    for k in KINDS:
        for name in k.sounds:
            if SE + name not in out:
                out.append(SE + name)
    return out + [BOSS_SE + name for name in BOSS_SOUNDS]
