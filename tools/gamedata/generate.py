"""Generates the game's data tree: the font, "option.ini", everything under
"GameData/" (pictures, animation tables, stage files, enemies, items and
the boss, sounds and music) and, under "expected/", the screens the game's
capture tests compare with.

Run at build time by CMake with Debian's /usr/bin/python3:

    generate.py <output folder>

The output is the same byte for byte on every run. After writing, the
self-check (selfcheck.py) reads the files back and fails the run when one
does not fit what the game expects of it. The game's icon is not part of
the tree: gameicon.py draws it on its own for the executable.
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

REQUIRED_MODULES = [("PIL", "python3-pil"), ("fontTools", "python3-fonttools")]


def require_packages():
    missing = []
    for module, package in REQUIRED_MODULES:
        try:
            __import__(module)
        except ImportError:
            missing.append(package)
    import shutil
    if shutil.which("lame") is None:
        missing.append("lame")
    if missing:
        sys.stderr.write("gamedata: missing Debian package(s): %s (run scripts/install-packages.sh)\n" % ", ".join(missing))
        sys.exit(1)


class Tree:
    """The output folder; paths are relative to it with "/" separators."""

    def __init__(self, root):
        self.root = root
        self.written = []

    def _path(self, rel):
        full = os.path.join(self.root, *rel.split("/"))
        os.makedirs(os.path.dirname(full), exist_ok=True)
        self.written.append(rel)
        return full

    def binary(self, rel, data):
        with open(self._path(rel), "wb") as f:
            f.write(data)

    def text(self, rel, text):
        self.binary(rel, text.encode("ascii"))

    def binary_png(self, rel, image):
        """A picture written as it is, without settling its colours."""
        image.save(self._path(rel), format="PNG", optimize=False)

    def png(self, rel, image, cell=None):
        import pictures
        pictures.settle(image).save(self._path(rel), format="PNG", optimize=False)


def main(argv):
    if len(argv) != 2:
        sys.stderr.write("usage: generate.py <output folder>\n")
        return 2
    require_packages()
    import common
    import enemies
    import expected
    import fonttext
    import frontend
    import pcffont
    import player
    import selfcheck
    import stage01
    import stageview

    root = argv[1]
    tree = Tree(root)
    try:
        common.generate(tree)
        player.generate(tree)
        stage01.generate(tree)
        enemies.generate(tree)
        frontend.generate(tree)
        expected.generate(tree, root)
        stageview.generate(tree, root)
    except (pcffont.FontSourceError, fonttext.NameTooLong, expected.MissingGlyph, enemies.MissingPiece) as error:
        sys.stderr.write("gamedata: %s\n" % error)
        return 1
    problems = selfcheck.check(root)
    if problems:
        for p in problems:
            sys.stderr.write("gamedata self-check: %s\n" % p)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
