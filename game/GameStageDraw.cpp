// Drawing the stage through its camera (see GameStage.h): the background
// picture unscrolled, and each tile layer as the 16 x 16 quarter tiles of
// its visible cells, every quarter showing the current frame of its tile's
// animation; and the step that advances those animations once per frame.
// The game scene draws background, wall layer, chip layer, its characters,
// then the foreground layer, which is half transparent over them.
//
// Every cell value, palette tile number and cursor frame is checked against
// its table before it is used: the tables are the stage's public fields and
// the values come from files, so a bad one draws nothing instead of reading
// past a table.

#include "GameStage.h"

#include "Quarn.h"

namespace {

constexpr int FOREGROUND_ALPHA = 128;

bool IsTile(int32_t value)
{
    return value >= 0 && value < STAGE_TILE_COUNT;
}

// One tile table's animation step, tiles 0-255 in order. A frame lasts its
// duration + 2 steps (the timer runs 0 .. duration + 1); after the last
// frame of the list comes frame 0, and after frame 29 too when no end marker
// closes the list within the table.
void StepTiles(TileCursor (&cursors)[STAGE_TILE_COUNT], const Animation (&animations)[STAGE_TILE_COUNT])
{
    for (int tile = 0; tile < STAGE_TILE_COUNT; ++tile) {
        TileCursor &cursor = cursors[tile];
        if (cursor.frameIndex < 0 || cursor.frameIndex >= ANIMATION_FRAME_COUNT) cursor.frameIndex = 0;
        const AnimFrame *frames = animations[tile].frames;
        if (cursor.timer > frames[cursor.frameIndex].duration) {
            const int32_t next = cursor.frameIndex + 1;
            cursor.frameIndex = next < ANIMATION_FRAME_COUNT && frames[next].column != FRAME_LIST_END ? next : 0;
            cursor.timer = 0;
        } else if (cursor.timer < INT32_MAX) {
            ++cursor.timer;   // a damaged duration near INT32_MAX holds its frame, never overflows
        }
    }
}

} // namespace

void Stage::DrawBackground() const
{
    Quarn::PutGraph(0, 0, background, 1);
}

void Stage::DrawWallLayer() const
{
    DrawLayer(wallLayer, wallPalette, wallAnimations, wallCursors, wallSheet, false);
}

void Stage::DrawChipLayer() const
{
    DrawLayer(chipLayer, chipPalette, chipAnimations, chipCursors, chipSheet, false);
}

void Stage::DrawForegroundLayer() const
{
    DrawLayer(foregroundLayer, foregroundPalette, foregroundAnimations, foregroundCursors, foregroundSheet, true);
}

void Stage::DrawLayer(const int32_t (&layer)[MAP_ROWS][MAP_COLUMNS],
                      const int32_t (&palette)[STAGE_TILE_COUNT][PALETTE_QUARTERS],
                      const Animation (&animations)[STAGE_TILE_COUNT], const TileCursor (&cursors)[STAGE_TILE_COUNT],
                      int32_t sheet, bool halfTransparent) const
{
    // Division and remainder truncate toward zero: a camera held left of or
    // above the map draws from cell 0 shifted by the negative remainder.
    const int32_t shiftX = cameraX % MAP_CELL;
    const int32_t shiftY = cameraY % MAP_CELL;
    ForEachCellAround(cameraY / MAP_CELL, cameraX / MAP_CELL, [&](int32_t i, int32_t j, int32_t r, int32_t c) {
        const int32_t value = layer[r][c];
        if (value == 0 || !IsTile(value)) return;
        for (int k = 0; k < PALETTE_QUARTERS; ++k) {
            const int32_t tile = palette[value][k];
            if (!IsTile(tile)) continue;
            const int32_t f = cursors[tile].frameIndex;
            if (f < 0 || f >= ANIMATION_FRAME_COUNT) continue;
            const AnimFrame &frame = animations[tile].frames[f];
            const int x = MAP_CELL * j - shiftX + (k % 2) * MAP_QUARTER;
            const int y = MAP_CELL * i - shiftY + (k / 2) * MAP_QUARTER;
            if (halfTransparent) Quarn::SelectBlendMode(Quarn::BLEND_ALPHA, FOREGROUND_ALPHA);
            Quarn::PutGraphRect(x, y, SheetEdge(frame.column, MAP_QUARTER), SheetEdge(frame.row, MAP_QUARTER),
                                MAP_QUARTER, MAP_QUARTER, sheet, 1, 0);
            if (halfTransparent) Quarn::SelectBlendMode(Quarn::BLEND_NONE, 255);
        }
    });
}

void Stage::StepTileAnimations()
{
    StepTiles(chipCursors, chipAnimations);
    StepTiles(wallCursors, wallAnimations);
    StepTiles(foregroundCursors, foregroundAnimations);
}
