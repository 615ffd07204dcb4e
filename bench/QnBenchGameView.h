// The stage view the game-stage workload draws, shared with the test that
// compares that view on both renderers: the camera position (multiples of
// 32, x up to 6080, y up to 256 on a 320 x 240 screen) whose window of
// drawn cells holds the most non-zero wall, chip and foreground cells; ties
// go to the lowest x, then the lowest y.
#pragma once

#include "GameStage.h"

namespace QnBench {

inline void BusiestStageView(const Stage &s, int screenWidth, int screenHeight, int *cameraX, int *cameraY)
{
    int best = -1;
    for (int c0 = 0; c0 * MAP_CELL <= MAP_COLUMNS * MAP_CELL - screenWidth; ++c0)
        for (int r0 = 0; r0 * MAP_CELL <= MAP_ROWS * MAP_CELL - screenHeight - MAP_QUARTER; ++r0) {
            int count = 0;
            Stage::ForEachCellAround(r0, c0, [&](int32_t, int32_t, int32_t r, int32_t c) {
                count += (s.wallLayer[r][c] != 0) + (s.chipLayer[r][c] != 0) + (s.foregroundLayer[r][c] != 0);
            });
            if (count > best) {
                best = count;
                *cameraX = c0 * MAP_CELL;
                *cameraY = r0 * MAP_CELL;
            }
        }
}

} // namespace QnBench
