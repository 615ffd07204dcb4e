"""Expected screens of stage 1 drawn through its camera, for the stage's
capture test: the background unscrolled, then the wall layer and the chip
layer as the game draws them (each cell of the 13 x 10 window around the
camera as four 16 x 16 quarters showing frame 0 of their tiles, holes
transparent). The views are picked with no foreground cell anywhere in that
window, so the half-transparent foreground adds nothing to them.

Writes "expected/stage-view-<n>.png" and "expected/stage-views.txt" (one
line "x,y" of camera position per view, in the same order), which the test
reads to know where to put the camera.
"""

import os

from PIL import Image

import stage01

# Camera positions off the 32-pixel grid on both axes: one over a pit of
# section 2 with a fence, a lantern and a pillar, one over the section's
# last rise; the window of each holds no foreground cell.
VIEWS = [(131 * 32 + 11, 4 * 32 + 21), (145 * 32 + 27, 2 * 32 + 29)]

CELL, QUARTER = 32, 16
FIRST, LAST_ROW, LAST_COLUMN = -1, 8, 11
SCREEN = (320, 240)
MARGIN = 2 * CELL   # room for the quarters that hang over the screen's edges


def window(camera):
    """(row, column, screen x, screen y) of every map cell the layers draw."""
    cx, cy = camera
    # Truncation toward zero, as the game divides.
    c0, r0 = int(cx / CELL), int(cy / CELL)
    sx, sy = cx - c0 * CELL, cy - r0 * CELL
    for i in range(FIRST, LAST_ROW + 1):
        for j in range(FIRST, LAST_COLUMN + 1):
            r, c = r0 + i, c0 + j
            if 0 <= r < stage01.ROWS and 0 <= c < stage01.COLS:
                yield r, c, CELL * j - sx, CELL * i - sy


def first_frames(tiles):
    return [frames[0][:2] for _, frames in tiles]


def draw_layer(canvas, camera, cells, palette, frames, sheet):
    for r, c, x, y in window(camera):
        value = cells[r][c]
        if value == 0:
            continue
        for k, tile in enumerate(palette[value]):
            column, row = frames[tile]
            quarter = sheet.crop((QUARTER * column, QUARTER * row, QUARTER * (column + 1), QUARTER * (row + 1)))
            canvas.alpha_composite(quarter, (MARGIN + x + QUARTER * (k % 2), MARGIN + y + QUARTER * (k // 2)))


def compose(camera, layers, background, wall_sheet, chip_sheet):
    walls, wall_palette, chips, chip_palette, foreground = layers
    for r, c, _, _ in window(camera):
        if foreground[r][c] != 0:
            raise ValueError("view %r has a foreground cell at row %d, column %d" % (camera, r, c))
    canvas = Image.new("RGBA", (SCREEN[0] + 2 * MARGIN, SCREEN[1] + 2 * MARGIN), (0, 0, 0, 255))
    canvas.alpha_composite(background, (MARGIN, MARGIN))
    draw_layer(canvas, camera, walls, wall_palette, first_frames(stage01.WALL_TILES), wall_sheet)
    draw_layer(canvas, camera, chips, chip_palette, first_frames(stage01.CHIP_TILES), chip_sheet)
    return canvas.crop((MARGIN, MARGIN, MARGIN + SCREEN[0], MARGIN + SCREEN[1])).convert("RGB")


def generate(tree, root):
    plan = stage01.ground_plan()
    walls, wall_palette = stage01.to_cells(stage01.build_wall(plan))
    chips, chip_palette = stage01.to_cells(stage01.build_chip_quarters(plan))
    foreground, _ = stage01.to_cells(stage01.build_foreground(plan))
    layers = (walls, wall_palette, chips, chip_palette, foreground)

    def picture(name):
        return Image.open(os.path.join(root, "GameData", "img", "stage01", name)).convert("RGBA")

    background = picture("st01bg.png")
    wall_sheet = picture("st01grand_001.png")
    chip_sheet = picture("st01grand_000.png")
    lines = []
    for n, camera in enumerate(VIEWS, 1):
        tree.binary_png("expected/stage-view-%d.png" % n, compose(camera, layers, background, wall_sheet, chip_sheet))
        lines.append("%d,%d\n" % camera)
    tree.text("expected/stage-views.txt", "".join(lines))
