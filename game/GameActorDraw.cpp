// Drawing an actor's current frame: one cell of its sprite sheet at its
// truncated position relative to the camera, mirrored inside the same
// rectangle when it faces left, in one pass or, tinted, in two (towards the
// inverted source with the first colour, then added with the second).
// Every scene's objects draw through here once per frame. Kept apart from
// the cursor so the call sequence can be checked against recording versions
// of the three engine calls.

#include "GameActor.h"

#include "Quarn.h"

void PutAnimationCell(const Animation &animation, int32_t frameIndex, float x, float y, int32_t originX,
                      int32_t originY, int32_t cellWidth, int32_t cellHeight, int32_t graph, bool turn, int32_t cameraX,
                      int32_t cameraY)
{
    if (frameIndex < 0 || frameIndex >= ANIMATION_FRAME_COUNT) return;
    const AnimFrame &frame = animation.frames[frameIndex];
    const int dx = static_cast<int>(static_cast<uint32_t>(TruncToInt(x)) + static_cast<uint32_t>(originX) -
                                    static_cast<uint32_t>(cameraX));
    const int dy = static_cast<int>(static_cast<uint32_t>(TruncToInt(y)) + static_cast<uint32_t>(originY) -
                                    static_cast<uint32_t>(cameraY));
    Quarn::PutGraphRect(dx, dy, SheetEdge(frame.column, cellWidth), SheetEdge(frame.row, cellHeight), cellWidth,
                        cellHeight, graph, 1, turn ? 1 : 0);
}

void Actor::DrawCell(int cameraX, int cameraY)
{
    if (animSlot < 0 || animSlot >= ANIMATION_SLOT_COUNT) return;
    PutAnimationCell(animations[animSlot], frameIndex, x, y, offsetX, offsetY, cellWidth, cellHeight, sheet,
                     facing == -1, cameraX, cameraY);
}

void Actor::DrawTintPasses(void (*pass)(Actor &, int, int), int cameraX, int cameraY)
{
    if (tinted) {
        Quarn::SelectBlendMode(Quarn::BLEND_INVSRC, 255);
        Quarn::SetBrightColor(invertTint[0], invertTint[1], invertTint[2]);
        pass(*this, cameraX, cameraY);
        Quarn::SelectBlendMode(Quarn::BLEND_ADD, 255);
        Quarn::SetBrightColor(addTint[0], addTint[1], addTint[2]);
    }
    pass(*this, cameraX, cameraY);
    Quarn::SelectBlendMode(Quarn::BLEND_NONE, 255);
    Quarn::SetBrightColor(255, 255, 255);
}

void Actor::Draw(int cameraX, int cameraY)
{
    if (frameIndex < 0 || frameIndex >= ANIMATION_FRAME_COUNT) return;
    DrawTintPasses([](Actor &self, int cx, int cy) { self.DrawCell(cx, cy); }, cameraX, cameraY);
}
