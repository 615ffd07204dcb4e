"""Tests of the game data generator (tools/gamedata), run by CTest with
Debian's /usr/bin/python3.

One generated tree is shared by the tests that read it; the self-check is fed
damaged copies of it and must name every fault without crashing.

    test_gamedata.py [--long]     --long: many more truncation and mutation rounds
"""

import os
import random
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TOOL = os.path.join(HERE, "..", "..", "tools", "gamedata")
sys.path.insert(0, TOOL)

import pcffont  # noqa: E402
import selfcheck  # noqa: E402
from selfcheck import read_bytes  # noqa: E402

LONG = "--long" in sys.argv
if LONG:
    sys.argv.remove("--long")

TREE = None


def setUpModule():
    global TREE
    TREE = tempfile.mkdtemp(prefix="gamedata-a-")
    subprocess.run([sys.executable, os.path.join(TOOL, "generate.py"), TREE], check=True)


def tearDownModule():
    shutil.rmtree(TREE, ignore_errors=True)


def path(rel):
    return os.path.join(TREE, *rel.split("/"))


def table(anim, elem):
    problems = []
    by_number, slots = selfcheck.read_table(TREE, anim, elem, problems)
    return by_number, slots, problems


class Generation(unittest.TestCase):
    def test_two_clean_generations_are_identical_file_for_file(self):
        other = tempfile.mkdtemp(prefix="gamedata-b-")
        try:
            subprocess.run([sys.executable, os.path.join(TOOL, "generate.py"), other], check=True)

            def listing(root):
                out = {}
                for folder, _dirs, files in os.walk(root):
                    for f in files:
                        full = os.path.join(folder, f)
                        out[os.path.relpath(full, root)] = read_bytes(full)
                return out
            a, b = listing(TREE), listing(other)
            self.assertEqual(sorted(a), sorted(b))
            for rel in a:
                self.assertEqual(a[rel], b[rel], rel)
        finally:
            shutil.rmtree(other, ignore_errors=True)

    def test_the_generated_tree_passes_its_self_check(self):
        self.assertEqual(selfcheck.check(TREE), [])

    def test_option_ini_holds_the_defaults_with_crlf(self):
        self.assertEqual(read_bytes(path("option.ini")),
                         b"0,1,2,3,6,7,11,12,13\r\n208,203,205,200,44,45,42,57,28\r\n2\r\n")

    def test_a_missing_package_stops_the_run_and_names_it(self):
        import generate
        saved = generate.REQUIRED_MODULES
        generate.REQUIRED_MODULES = saved + [("no_such_module_for_the_test", "python3-no-such-package")]
        captured, stderr = _Capture(), sys.stderr
        try:
            sys.stderr = captured
            with self.assertRaises(SystemExit):
                generate.require_packages()
        finally:
            sys.stderr = stderr
            generate.REQUIRED_MODULES = saved
        self.assertIn("python3-no-such-package", captured.text)

    def test_a_missing_source_font_is_named(self):
        empty = tempfile.mkdtemp(prefix="nofont-")
        try:
            with self.assertRaises(pcffont.FontSourceError) as caught:
                pcffont.build_font(empty)
            self.assertIn(pcffont.JIS_FONT, str(caught.exception))
        finally:
            shutil.rmtree(empty)


class _Capture:
    def __init__(self):
        self.text = ""

    def write(self, s):
        self.text += s


class Tables(unittest.TestCase):
    def test_every_list_has_100_unique_numbers_and_ends_with_lf(self):
        for folder, _dirs, files in os.walk(path("GameData/data")):
            for f in files:
                if not f.endswith("anim.csv") or f in ("bganim.csv", "wallanim.csv", "fganim.csv"):
                    continue
                data = read_bytes(os.path.join(folder, f))
                self.assertTrue(data.endswith(b"\n"), f)
                numbers = [selfcheck.number(line[0]) for line in selfcheck.fields(data)]
                self.assertEqual(len(numbers), 100, f)
                self.assertEqual(len(set(numbers)), 100, f)
                for slot, n in enumerate(numbers):
                    if n >= 10000:
                        self.assertEqual(n, 10000 + slot, f)

    def test_null_pair(self):
        by_number, _slots, problems = table("GameData/data/nullanim.csv", "GameData/data/nullelem.csv")
        self.assertEqual(problems, [])
        self.assertEqual([f[:2] for f in by_number[0].frames], [(0, 0)])

    def test_player_body_animations_follow_the_states(self):
        body, _slots, problems = table("GameData/data/player/playeranim.csv", "GameData/data/player/animelem.csv")
        self.assertEqual(problems, [])
        durations = {n: [f[2] for f in a.frames] for n, a in body.items()}
        # States swap these pairs keeping the frame, so they must match frame for frame.
        for a, b in ((20, 300), (110, 700)):
            self.assertEqual(durations[a], durations[b], (a, b))
            self.assertEqual(body[a].loop, body[b].loop, (a, b))
        self.assertGreaterEqual(len(durations[110]), 3)
        for n in (200, 210):
            self.assertGreaterEqual(len(durations[n]), 8, n)
        for n in (301, 302):
            self.assertEqual(len(durations[n]), 1, n)
        for n in (40, 47, 101, 111, 180, 200, 210, 220, 400, 600, 601, 701):
            self.assertEqual(body[n].loop, len(body[n].frames) - 1, "animation %d must stop on its last frame" % n)
        for n, a in body.items():
            if n < 10000:
                for frame in a.frames:
                    self.assertEqual(frame[3], [(-8, -32, 8, 0)], n)

    def test_slashes_hit_with_boxes_and_effects_fill_slots_0_to_7(self):
        slash, _s, problems = table("GameData/data/player/slashanim.csv", "GameData/data/player/slashelem.csv")
        self.assertEqual(problems, [])
        for n in (180, 200, 210, 220, 300, 400, 600, 700):
            self.assertTrue(any(f[3] for f in slash[n].frames), "slash %d never hits" % n)
        _e, slots, problems = table("GameData/data/player/effectanim.csv", "GameData/data/player/effectelem.csv")
        self.assertEqual(problems, [])
        for i in range(8):
            self.assertLess(slots[i].number, 10000)
            self.assertGreater(slots[i].total, 0)


class Stage1(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        base = path("GameData/data/stage01/")
        cls.layers, _shape, _blocks = selfcheck.read_map(read_bytes(base + "stage01map.csv"))
        cls.chip_palette = selfcheck.read_palette(read_bytes(base + "stage01chippal.csv"))
        cls.fg_palette = selfcheck.read_palette(read_bytes(base + "stage01fgpal.csv"))
        cls.enemy_palette = selfcheck.read_palette(read_bytes(base + "stage01enemypal.csv"))
        cls.chip_values = [selfcheck.number(v) for v in selfcheck.read_tile_values(read_bytes(base + "bganim.csv"))]
        cls.fg_values = [float(v) for v in selfcheck.read_tile_values(read_bytes(base + "fganim.csv"))]

    def attribute(self, x, y):
        v = self.layers[1][y // 32][x // 32]
        q = (1 if x % 32 >= 16 else 0) + (2 if y % 32 >= 16 else 0)
        return self.chip_values[self.chip_palette[v][q]]

    def surface(self, x):
        """First y from the top whose quarter is ground (solid or slope, not a
        floating platform); None over a pit."""
        for y in range(0, 512, 16):
            if self.attribute(x, y) % 20 not in (0, 2):
                return y
        return None

    def test_event_cells(self):
        ev = self.layers[4]
        self.assertTrue(all(ev[r][83] == 10 for r in range(16)))
        self.assertTrue(all(ev[r][84] == 7 for r in range(8)))
        # The barriers of columns 179 and 189 leave row 9 to the camera floor.
        self.assertTrue(all(ev[r][179] == 26 for r in range(16) if r != 9))
        self.assertTrue(all(ev[r][180] == 23 for r in range(8)))
        self.assertTrue(all(ev[r][189] == 42 for r in range(16) if r != 9))
        self.assertTrue(all(ev[r][195] == 39 for r in range(8)))
        self.assertTrue(all(ev[9][c] == 8 for c in range(85, 200)))

    def test_floors_steps_and_pits(self):
        for x in (160, 2848, 5920, 6368):
            self.assertEqual(self.surface(x), 256, x)
            self.assertEqual(self.attribute(x, 256) % 20, 1, x)
        previous, pit_run = self.surface(8), 0
        for x in range(24, 6400, 16):
            s = self.surface(x)
            if s is None:
                pit_run += 16
                self.assertLessEqual(pit_run, 32, "pit wider than 32 pixels at x %d" % x)
                # Something below the pit must be a fall zone.
                kinds = [self.layers[4][r][x // 32] % 16 for r in range(9, 16)]
                self.assertIn(1, kinds, x)
                continue
            pit_run = 0
            self.assertLessEqual(abs(s - previous), 32, "step of more than 32 pixels at x %d" % x)
            previous = s

    def test_tile_kinds_water_and_enemies(self):
        values = set(self.chip_values)
        self.assertTrue({0, 1, 2, 21} <= values)
        self.assertTrue({3, 5} <= values and {9, 11} <= values, "two slope pairs")
        water = [i for i, v in enumerate(self.fg_values) if v == 0.5]
        self.assertTrue(water)
        used = {t for row in self.layers[2] for v in row if v for t in self.fg_palette[v]}
        self.assertTrue(used & set(water))
        kinds = {k for e in self.enemy_palette for k in e if k}
        self.assertTrue({2, 3, 4} <= kinds)
        placed = [v for row in self.layers[3] for v in row if v]
        self.assertLessEqual(len(placed), 128)
        self.assertTrue(placed)


class Font(unittest.TestCase):
    def test_font_tables(self):
        from fontTools.ttLib import TTFont
        font = TTFont(path("font/PixelMplus10-Regular.ttf"))
        self.assertEqual(font["head"].unitsPerEm, 1000)
        self.assertEqual((font["hhea"].ascent, font["hhea"].descent), (900, -200))
        self.assertEqual((font["OS/2"].usWinAscent, font["OS/2"].usWinDescent), (900, 200))
        self.assertEqual(font["OS/2"].ulCodePageRange1 & ((1 << 0) | (1 << 17)), (1 << 0) | (1 << 17))
        self.assertEqual(font["name"].getDebugName(1), "PixelMplus10")
        self.assertEqual(font["name"].getDebugName(6), "PixelMplus10-Regular")
        # PUSHW 511, SCANCTRL, PUSHB 4, SCANTYPE.
        self.assertEqual(font["prep"].program.getBytecode(), bytes.fromhex("b801ff85b0048d"))
        self.assertIn("gasp", font)
        cmap = font.getBestCmap()
        # JIS 0x2141 is U+301C under EUC-JP and U+FF5E under cp932: both map to one glyph.
        self.assertEqual(cmap[0x301C], cmap[0xFF5E])
        self.assertEqual(cmap[0x2212], cmap[0xFF0D])
        # A pixel is a square of 100 units on the grid.
        glyf = font["glyf"]
        g = glyf[cmap[ord("A")]]
        coords = g.getCoordinates(glyf)[0]
        self.assertTrue(all(x % 100 == 0 and y % 100 == 0 for x, y in coords))


class Icon(unittest.TestCase):
    """The game's icon, drawn apart from the data tree by gameicon.py."""

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="gameicon-")

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def draw(self, name):
        target = os.path.join(self.folder, name)
        subprocess.run([sys.executable, os.path.join(TOOL, "gameicon.py"), target], check=True)
        return target

    def test_the_same_bytes_every_run_and_an_unchanged_file_is_left_alone(self):
        a, b = self.draw("a.ico"), self.draw("b.ico")
        self.assertEqual(read_bytes(a), read_bytes(b))
        os.utime(a, (1000000000, 1000000000))
        self.draw("a.ico")
        self.assertEqual(os.stat(a).st_mtime, 1000000000, "an unchanged icon was written again")
        with open(a, "r+b") as f:
            f.seek(200)
            f.write(b"\x01\x02")
        self.draw("a.ico")
        self.assertEqual(read_bytes(a), read_bytes(b), "a changed file was not replaced")

    def test_each_size_is_cut_from_the_title_picture_and_the_heroines_standing_frame(self):
        import struct
        from PIL import Image
        import frontend
        import gameicon
        target = self.draw("game.ico")
        data = read_bytes(target)
        reserved, kind, count = struct.unpack_from("<HHH", data, 0)
        self.assertEqual((reserved, kind, count), (0, 1, len(gameicon.SIZES)))
        backdrop = Image.open(path("GameData/img/title/title00.png")).convert("RGBA")
        standing = Image.open(path("GameData/img/player/akane.png")).convert("RGBA").crop((0, 0, 64, 64))
        moon_x, moon_y = frontend.moon_centre(backdrop.width)
        head_x, head_y = gameicon.HEAD_CENTRE
        decoded = Image.open(target)
        self.assertEqual(sorted(decoded.ico.sizes()), [(16, 16), (32, 32), (48, 48)])
        for i, (size, top) in enumerate(gameicon.SIZES):
            width, height, _colours, _reserved, planes, bits, length, offset = struct.unpack_from(
                "<BBBBHHII", data, 6 + 16 * i)
            self.assertEqual((width, height, planes, bits), (size, size, 1, 32))
            self.assertEqual(length, 40 + size * size * 4 + size * ((size + 31) // 32 * 4))
            header = struct.unpack_from("<IiiHHI", data, offset)
            self.assertEqual(header, (40, size, 2 * size, 1, 32, 0))
            mask = data[offset + 40 + size * size * 4:offset + length]
            self.assertEqual(mask, bytes(len(mask)), "the icon has holes")
            # Read back by PIL's own reader, which turns the rows upright.
            image = decoded.ico.getimage((size, size)).convert("RGBA")
            left = head_x - size // 2
            x, y = moon_x - (head_x - left), moon_y - (head_y - top)
            expected = backdrop.crop((x, y, x + size, y + size))
            expected.alpha_composite(standing.crop((left, top, left + size, top + size)))
            self.assertEqual(list(image.getdata()), list(expected.getdata()), size)


class DamagedTrees(unittest.TestCase):
    """The self-check names each kind of fault, and survives truncated and
    mutated files without raising."""

    def damaged(self, mutate, check=selfcheck.check):
        copy = tempfile.mkdtemp(prefix="gamedata-bad-")
        try:
            shutil.copytree(TREE, copy, dirs_exist_ok=True)
            mutate(copy)
            return check(copy)
        finally:
            shutil.rmtree(copy, ignore_errors=True)

    def rewrite(self, root, rel, change):
        full = os.path.join(root, *rel.split("/"))
        data = read_bytes(full)
        with open(full, "wb") as f:
            f.write(change(data))

    def test_each_fault_is_reported(self):

        def resize(root):
            p = os.path.join(root, "GameData/img/system/life_000.png")
            _edit_picture(p, lambda i: i.resize((57, 10)))

        def to_rgb(root):
            p = os.path.join(root, "GameData/img/system/number.png")
            _edit_picture(p, lambda i: i.convert("RGB"))

        def shrink_sheet(root):
            p = os.path.join(root, "GameData/img/player/akane.png")
            _edit_picture(p, lambda i: i.crop((0, 0, 512, 64 * 20)))

        cases = [
            ("wrong size", resize, "not 58x10"),
            ("wrong mode", to_rgb, "not RGBA"),
            ("missing cell", shrink_sheet, "outside the sheet"),
            ("missing number", lambda r: self.rewrite(r, "GameData/data/player/slashanim.csv",
                                                      lambda d: d.replace(b"400,", b"401,", 1)), "lacks animation 400"),
            ("unterminated", lambda r: self.rewrite(r, "GameData/data/common/ctrl05elem.csv",
                                                    lambda d: d.replace(b"-1,0,0\n", b"")), "not terminated"),
            ("zero total", lambda r: self.rewrite(r, "GameData/data/nullelem.csv",
                                                  lambda d: d.replace(b"0,0,1\n", b"0,0,0\n")), "duration 0"),
            ("no final line feed", lambda r: self.rewrite(r, "GameData/data/nullanim.csv", lambda d: d[:-1]),
             "line feed"),
            ("bad wav", lambda r: self.rewrite(r, "GameData/se/player/dash.wav",
                                               lambda d: d[:24] + b"\x11\x2b" + d[26:]), "22,050"),
            ("bad mp3", lambda r: self.rewrite(r, "GameData/bgm/09boss.mp3",
                                               lambda d: d[:2] + bytes([d[2] | 0x0C]) + d[3:]), "MPEG-1"),
            ("map short of a row", lambda r: self.rewrite(r, "GameData/data/stage01/stage01map.csv", _drop_row),
             "5 blocks"),
            ("no floor at a start", lambda r: self.rewrite(r, "GameData/data/stage01/stage01map.csv", _dig_start),
             "no floor under the start point (160, 255)"),
        ]
        for name, mutate, expected in cases:
            with self.subTest(name):
                problems = self.damaged(mutate)
                self.assertTrue(any(expected in p for p in problems), "%s: %r" % (name, problems))

    def test_truncated_and_mutated_files_never_crash_the_check(self):
        rng = random.Random(69)
        files = []
        for folder, _dirs, names in os.walk(os.path.join(TREE, "GameData")):
            for n in names:
                if n.endswith((".csv", ".wav", ".mp3", ".png")):
                    files.append(os.path.relpath(os.path.join(folder, n), TREE).replace(os.sep, "/"))
        files.sort()
        rounds = 400 if LONG else 12
        for _ in range(rounds):
            rel = rng.choice(files)
            mode = rng.randrange(3)

            def change(data, mode=mode):
                if not data:
                    return data
                if mode == 0:
                    return data[:rng.randrange(len(data))]
                out = bytearray(data)
                for _k in range(1 + rng.randrange(8)):
                    out[rng.randrange(len(out))] = rng.randrange(256)
                return bytes(out)
            with self.subTest(rel=rel, mode=mode):
                problems = self.damaged(lambda root: self.rewrite(root, rel, change))
                self.assertIsInstance(problems, list)


def _edit_picture(full_path, change):
    from PIL import Image
    with Image.open(full_path) as img:
        edited = change(img)
    edited.save(full_path)


def _drop_row(data):
    lines = data.split(b"\n")
    del lines[5]          # a row of the wall layer
    return b"\n".join(lines)


def _dig_start(data):
    """Clears the chip layer cells under x 160 (column 5) from row 8 down."""
    lines = data.split(b"\n")
    for r in range(8, 16):
        index = 17 + r     # wall block: 16 rows and its end line come first
        values = lines[index].split(b",")
        values[5] = b"0"
        lines[index] = b",".join(values)
    return b"\n".join(lines)



def _replace(rel, old, new, count=1):
    """A damage: the first `count` occurrences of `old` in a file replaced."""
    return lambda root: self_rewrite(root, rel, lambda d: d.replace(old, new, count))


def _only(part):
    """One part of the self-check, for cases that damage only what it reads."""
    def check(root):
        problems = []
        part(root, problems)
        return problems
    return check


class Enemies(unittest.TestCase):
    def test_kind_tables_reach_their_timed_steps_and_hit_with_boxes(self):
        import enemyfiles as ef
        # The wisp picks its release animation by slot, not by number.
        wisp = next(k for k in ef.KINDS if k.number == 10)
        _by, slots, problems = table(*wisp.pair)
        self.assertEqual(problems, [])
        self.assertEqual(slots[1].number, 1)
        # The biter's jaws reach 24-32 pixels ahead, where it starts biting.
        biter = next(k for k in ef.KINDS if k.number == 8)
        by_number, _s, _p = table(*biter.pair)
        reach = max(b[2] for f in by_number[31].frames for b in f[3])
        self.assertTrue(24 <= reach <= 32, reach)
        # The severed halves together are the first idle frame, cut once.
        from PIL import Image
        with Image.open(path(biter.sheet)) as sheet:
            img = sheet.convert("RGBA")
        w, h = biter.cell

        def cell(n):
            col, row = by_number[n].frames[0][:2]
            return img.crop((col * w, row * h, col * w + w, row * h + h))
        upper, lower, idle = cell(5300), cell(5301), cell(0)
        self.assertIsNotNone(upper.getbbox())
        self.assertIsNotNone(lower.getbbox())
        self.assertLessEqual(upper.getbbox()[3], lower.getbbox()[1])
        joined = upper.copy()
        joined.paste(lower, (0, 0), lower)
        self.assertEqual(list(joined.getdata()), list(idle.getdata()))

    def test_items_and_boss(self):
        import enemyfiles as ef
        items, _s, problems = table(*ef.ITEM_PAIR)
        self.assertEqual(problems, [])
        self.assertEqual([items[k].frames[0][:2] for k in ef.ITEMS], [(2, 0), (3, 0), (4, 0), (5, 0)])
        boss, _s, problems = table(*ef.BOSS_PAIR)
        self.assertEqual(problems, [])
        for n, least in ef.BOSS_MINIMUM.items():
            self.assertGreaterEqual(boss[n].total, least, n)
        self.assertLess(boss[220].loop, len(boss[220].frames) - 1)

    def test_a_missing_number_or_sound_stops_the_run_and_is_named(self):
        import enemies
        import enemyfiles as ef
        giant = next(k for k in ef.KINDS if k.number == 7)
        design = dict(enemies.DESIGNS[7])
        design["timing"] = {n: t for n, t in design["timing"].items() if n != 47}
        with self.assertRaises(enemies.MissingPiece) as caught:
            enemies.kind_sheet(giant, design)
        self.assertIn("007datara", str(caught.exception))
        self.assertIn("47", str(caught.exception))

        saved = enemies.enemy_sounds
        enemies.enemy_sounds = lambda: {k: v for k, v in saved().items() if k != "021yukidama2.wav"}
        folder = tempfile.mkdtemp(prefix="gamedata-nosound-")
        try:
            import generate
            with self.assertRaises(enemies.MissingPiece) as caught:
                enemies.generate(generate.Tree(folder))
            self.assertIn("021yukidama2.wav", str(caught.exception))
        finally:
            enemies.enemy_sounds = saved
            shutil.rmtree(folder, ignore_errors=True)

    def test_stage_1_places_every_kind_outside_the_start_view_and_the_arena(self):
        import stage01
        plan = stage01.ground_plan()
        layer, palette = stage01.build_enemies(plan)
        placed = [(r, c, palette[v]) for r, row in enumerate(layer) for c, v in enumerate(row) if v]
        kinds = {e[0] or e[1] for _r, _c, e in placed}
        self.assertTrue({5, 6, 7, 8, 9, 10, 11, 13, 14, 15, 16, 18, 19, 20} <= kinds, kinds)
        self.assertLessEqual(len(placed), 128)
        self.assertTrue(all(10 <= c < 180 for _r, c, _e in placed))

    def test_enemy_faults_are_reported(self):
        elem5 = "GameData/data/enemy/005chochinelem.csv"

        def shorten_fire(d):
            # Animation 10 of the lantern is its fire breath: 4 frames of 10.
            return d.replace(b"\n10\n", b"\n10\nclsn,-10,-28,10,-2\n0,2,1\n-1,0,0\ne\n11\n", 1)

        def unbox_first_frame(d):
            return d.replace(b"clsn,-10,-40,10,0\n0,0,", b"0,0,", 1)

        cases = [
            ("enemy number missing", _replace("GameData/data/enemy/014tenguanim.csv", b"\n42,", b"\n10042,"),
             "lacks animation 42"),
            ("fire breath too short", lambda r: self_rewrite(r, elem5, shorten_fire), "less than 37"),
            ("body frame without box", lambda r: self_rewrite(r, "GameData/data/enemy/008gakielem.csv", unbox_first_frame),
             "body animation 0 has no box"),
            ("bite without box", _replace("GameData/data/enemy/008gakielem.csv", b"clsn,8,-30,30,-6\n", b"", -1),
             "attack animation 31 never hits"),
            ("item from the wrong column", _replace("GameData/data/enemy/000itemelem.csv", b"\n4,0,60", b"\n1,0,60"),
             "item 3 is not drawn from column 4"),
            ("dash that stops", _replace("GameData/data/boss/000itachianim.csv", b"\n220,2\n", b"\n220,5\n"),
             "animation 220 stops"),
            ("boss summon too short", _replace("GameData/data/boss/000itachielem.csv", b"\n200\n",
                                               b"\n200\n0,3,1\n-1,0,0\ne\n10200\n"),
             "animation 200 lasts 1 ticks"),
            ("sheet not whole cells", lambda r: _edit_picture(os.path.join(r, "GameData/img/enemy/enemy016.png"),
                                                              lambda i: i.crop((0, 0, i.size[0], i.size[1] - 8))),
             "enemy016.png is not a whole number of 80x96 cells"),
            ("missing enemy sound", lambda r: os.remove(os.path.join(r, "GameData/se/enemy/015mukade.wav")),
             "015mukade.wav"),
            ("boss sound not mp3", lambda r: self_rewrite(r, "GameData/se/boss/000.02itachi.mp3", lambda d: b"RIFF" + d[4:]),
             "000.02itachi.mp3 is not"),
        ]
        for name, mutate, expected in cases:
            with self.subTest(name):
                problems = DamagedTrees.damaged(self, mutate, _only(selfcheck.check_enemies))
                self.assertTrue(any(expected in p for p in problems), "%s: %r" % (name, problems))

    def test_stage_1_enemy_faults_are_reported(self):
        base = "GameData/data/stage01/"

        def map_edit(change):
            def mutate(root):
                full = os.path.join(root, *(base + "stage01map.csv").split("/"))
                lines = read_bytes(full).split(b"\n")
                # Block 4 (enemies) starts after three blocks of 16 rows and an end line each.
                rows = [lines[51 + r].split(b",") for r in range(16)]
                change(rows)
                for r in range(16):
                    lines[51 + r] = b",".join(rows[r])
                with open(full, "wb") as f:
                    f.write(b"\n".join(lines))
            return mutate

        def find(rows, entry):
            return next((r, c) for r in range(16) for c in range(200) if rows[r][c] == entry)

        palette = selfcheck.read_palette(read_bytes(path(base + "stage01enemypal.csv")))
        block = str(palette.index([18, 0]) if [18, 0] in palette else palette.index([0, 18])).encode()
        lower_block = str(palette.index([0, 18])).encode()
        ghoul = str(palette.index([8, 0]) if [8, 0] in palette else palette.index([0, 8])).encode()

        def block_on_ground(rows):
            r, c = find(rows, block)
            rows[r][c] = b"0"
            rows[r][c - 8] = block

        def block_lower_half(rows):
            r, c = find(rows, block)
            rows[r][c] = lower_block

        def in_start_view(rows):
            rows[7][4] = ghoul

        def drop_spawned(root):
            full = os.path.join(root, *(base + "stage01enemypal.csv").split("/"))
            data = read_bytes(full).replace(b"\n17,0\n", b"\n9,0\n").replace(b"\n0,21\n", b"\n0,9\n")
            with open(full, "wb") as f:
                f.write(data)

        cases = [
            ("block on dry ground", map_edit(block_on_ground), "no water surface at its feet"),
            ("block below the surface", map_edit(block_lower_half), "no water surface at its feet"),
            ("enemy in the start view", map_edit(in_start_view), "column 4"),
            ("spawned kinds without entries", drop_spawned, "kind 17"),
            ("spawned kind lacks a half", drop_spawned, "lower-half entry for spawned kind 21"),
        ]
        for name, mutate, expected in cases:
            with self.subTest(name):
                problems = DamagedTrees.damaged(self, mutate, _only(selfcheck.check_stage1))
                self.assertTrue(any(expected in p for p in problems), "%s: %r" % (name, problems))


class FrontEnd(unittest.TestCase):
    def test_key_and_pad_names_fill_their_tables(self):
        for name, count in (("keycon05", 100), ("keycon04", 64)):
            by_number, _slots, problems = table("GameData/data/title/%sanim.csv" % name,
                                                "GameData/data/title/%selem.csv" % name)
            self.assertEqual(problems, [])
            self.assertEqual(sorted(n for n in by_number if n < 10000), list(range(count)))
        # The game-over digits use the password digits' table: digit d at column d.
        by_number, _slots, _p = table("GameData/data/title/pass02anim.csv", "GameData/data/title/pass02elem.csv")
        self.assertEqual([by_number[d].frames[0][:2] for d in range(10)], [(d, 0) for d in range(10)])

    def test_a_name_that_does_not_fit_stops_the_run_and_is_named(self):
        import fonttext
        import frontend
        with self.assertRaises(fonttext.NameTooLong) as caught:
            frontend.name_sheet(["Scroll Lock", "A much too long key name"], (64, 16), 2)
        self.assertIn("A much too long key name", str(caught.exception))
        # Every real name fits.
        frontend.name_sheet(frontend.KEY_NAMES, (64, 16), 10)
        frontend.name_sheet(frontend.PAD_NAMES, (64, 16), 8)

    def test_front_end_faults_are_reported(self):
        from PIL import Image

        def fill_window(root):
            _edit_picture(os.path.join(root, "GameData/img/op/frame.png"),
                          lambda i: _paste(i, Image.new("RGBA", (4, 4), (248, 248, 248, 255)), (100, 100)))

        def punch_border(root):
            _edit_picture(os.path.join(root, "GameData/img/op/frame.png"),
                          lambda i: _paste(i, Image.new("RGBA", (4, 4), (0, 0, 0, 0)), (2, 200)))

        cases = [
            ("window not transparent", fill_window, "not transparent over its window"),
            ("hole outside the window", punch_border, "transparent outside its window"),
            ("key table short of a name", lambda r: self_rewrite(r, "GameData/data/title/keycon05anim.csv",
                                                                 lambda d: d.replace(b"\n99,", b"\n10099,")),
             "keycon05"),
            ("digit moved", lambda r: self_rewrite(r, "GameData/data/title/pass02elem.csv",
                                                   lambda d: d.replace(b"\n7,0,1\n", b"\n7,1,1\n")), "digit 7"),
            ("missing title sound", lambda r: os.remove(os.path.join(r, "GameData/se/title/cursor03.wav")),
             "cursor03.wav"),
        ]
        for name, mutate, expected in cases:
            with self.subTest(name):
                problems = DamagedTrees.damaged(self, mutate)
                self.assertTrue(any(expected in p for p in problems), "%s: %r" % (name, problems))


def _paste(img, patch, at):
    out = img.copy()
    out.paste(patch, at)
    return out


def self_rewrite(root, rel, change):
    full = os.path.join(root, *rel.split("/"))
    data = read_bytes(full)
    with open(full, "wb") as f:
        f.write(change(data))

if __name__ == "__main__":
    unittest.main()
