"""Writers of the animation list ("...anim.csv") and element ("...elem.csv")
files that the game's animation loader reads.

A list always has 100 lines with unique numbers: the game loads a null pair
first and its own pair over it, so an unused slot n carries the number
10000 + n rather than repeating 0. Each animation is a list of frames; a frame
is (column, row, duration) with an optional list of collision boxes that are
written before it. Blocks end with the frame -1,0,0 and the line "e", and both
files end with a line feed.
"""

SLOTS = 100
MAX_FRAMES = 29
MAX_BOXES = 10


class Frame:
    def __init__(self, column, row, duration, boxes=()):
        self.column = column
        self.row = row
        self.duration = duration
        self.boxes = list(boxes)


class Anim:
    def __init__(self, number, frames, loop=0):
        self.number = number
        self.frames = list(frames)
        self.loop = loop

    def total(self):
        return sum(f.duration for f in self.frames)


def stop_on_last(anim):
    anim.loop = len(anim.frames) - 1
    return anim


def list_text(slots):
    """slots: a list of up to 100 Anim (or None for an unused slot), by slot."""
    lines = []
    for n in range(SLOTS):
        a = slots[n] if n < len(slots) else None
        if a is None:
            lines.append("%d,0\n" % (10000 + n))
        else:
            lines.append("%d,%d\n" % (a.number, a.loop))
    return "".join(lines)


def elem_text(anims):
    out = []
    for a in anims:
        if a is None:
            continue
        if not 1 <= len(a.frames) <= MAX_FRAMES:
            raise ValueError("animation %d has %d frames" % (a.number, len(a.frames)))
        out.append("%d\n" % a.number)
        for f in a.frames:
            if f.duration < 1:
                raise ValueError("animation %d has a frame shorter than a tick" % a.number)
            if len(f.boxes) > MAX_BOXES:
                raise ValueError("animation %d has too many boxes" % a.number)
            for x1, y1, x2, y2 in f.boxes:
                out.append("clsn,%d,%d,%d,%d\n" % (x1, y1, x2, y2))
            out.append("%d,%d,%d\n" % (f.column, f.row, f.duration))
        out.append("-1,0,0\ne\n")
    return "".join(out)


def write_pair(tree, anim_path, elem_path, slots):
    """Writes a list file and its element file; `slots` as for list_text."""
    tree.text(anim_path, list_text(slots))
    tree.text(elem_path, elem_text(slots))


def row_sheet_anims(numbers, frame_counts, durations, loops, boxes=None):
    """Animations laid out one per sheet row, frames left to right."""
    anims = []
    for row, number in enumerate(numbers):
        frames = []
        for c in range(frame_counts[number]):
            b = boxes(number, c) if boxes else ()
            frames.append(Frame(c, row, durations[number][c], b))
        a = Anim(number, frames, loops.get(number, 0))
        anims.append(a)
    return anims
