// The frame step every animation cursor shares and the box hit test between
// two objects (see GameAnimation.h). Actors step their cursors with the one;
// the game scene tests every hit with the other.

#include "GameAnimation.h"

namespace {

bool IsEmpty(const ClsnBox &box)
{
    return box.x1 == box.x2 || box.y1 == box.y2;
}

struct Span {
    int32_t left, right;
};

// The box's horizontal edges in the world: single-precision sums truncated
// toward zero, mirrored about x for any facing other than 1.
Span HorizontalSpan(const ClsnBox &box, int32_t facing, float x)
{
    if (facing == 1) return Span{TruncToInt(static_cast<float>(box.x1) + x), TruncToInt(static_cast<float>(box.x2) + x)};
    return Span{TruncToInt(x - static_cast<float>(box.x2)), TruncToInt(x - static_cast<float>(box.x1))};
}

bool IsFrameIndex(int32_t frame)
{
    return frame >= 0 && frame < ANIMATION_FRAME_COUNT;
}

} // namespace

int32_t AnimationLoopFrame(const Animation &animation)
{
    return IsFrameIndex(animation.loopFrame) ? animation.loopFrame : 0;
}

int32_t NextAnimationFrame(const Animation &animation, int32_t frameIndex)
{
    const int32_t next = frameIndex + 1;
    if (!IsFrameIndex(frameIndex) || next >= ANIMATION_FRAME_COUNT || animation.frames[next].column == FRAME_LIST_END)
        return AnimationLoopFrame(animation);
    return next;
}

bool BoxesOverlap(int32_t facingA, float xA, float yA, int32_t frameA, const Animation &animationA,
                  int32_t facingB, float xB, float yB, int32_t frameB, const Animation &animationB)
{
    if (!IsFrameIndex(frameA) || !IsFrameIndex(frameB)) return false;
    for (const ClsnBox &a : animationA.boxes[frameA]) {
        if (IsEmpty(a)) continue;
        const Span spanA = HorizontalSpan(a, facingA, xA);
        for (const ClsnBox &b : animationB.boxes[frameB]) {
            if (IsEmpty(b)) continue;
            const Span spanB = HorizontalSpan(b, facingB, xB);
            if (spanA.left < spanB.right && spanA.right > spanB.left &&
                static_cast<float>(b.y2) + yB > static_cast<float>(a.y1) + yA &&
                static_cast<float>(a.y2) + yA > static_cast<float>(b.y1) + yB)
                return true;
        }
    }
    return false;
}
