// Drawing an actor's current frame: one cell of its sprite sheet at its
// truncated position relative to the camera, mirrored inside the same
// rectangle when it faces left, in one pass or, tinted, in two (towards the
// inverted source with the first colour, then added with the second).
// Every scene's objects draw through here once per frame. Kept apart from
// the cursor so the call sequence can be checked against recording versions
// of the three engine calls.

#include "GameActor.h"

#include "Quarn.h"

void Actor::Draw(int cameraX, int cameraY)
{
    if (frameIndex < 0 || frameIndex >= ANIMATION_FRAME_COUNT) return;
    const AnimFrame &frame = animations[animSlot].frames[frameIndex];
    const int dx = static_cast<int>(static_cast<uint32_t>(TruncToInt(x)) + static_cast<uint32_t>(offsetX) -
                                    static_cast<uint32_t>(cameraX));
    const int dy = static_cast<int>(static_cast<uint32_t>(TruncToInt(y)) + static_cast<uint32_t>(offsetY) -
                                    static_cast<uint32_t>(cameraY));
    const int sx = SheetEdge(frame.column, cellWidth);
    const int sy = SheetEdge(frame.row, cellHeight);
    const int turn = facing == -1 ? 1 : 0;
    if (tinted) {
        Quarn::SelectBlendMode(Quarn::BLEND_INVSRC, 255);
        Quarn::SetBrightColor(invertTint[0], invertTint[1], invertTint[2]);
        Quarn::PutGraphRect(dx, dy, sx, sy, cellWidth, cellHeight, sheet, 1, turn);
        Quarn::SelectBlendMode(Quarn::BLEND_ADD, 255);
        Quarn::SetBrightColor(addTint[0], addTint[1], addTint[2]);
    }
    Quarn::PutGraphRect(dx, dy, sx, sy, cellWidth, cellHeight, sheet, 1, turn);
    Quarn::SelectBlendMode(Quarn::BLEND_NONE, 255);
    Quarn::SetBrightColor(255, 255, 255);
}
