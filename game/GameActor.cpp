// Actor's construction, animation cursor and motion helpers (see
// GameActor.h). Drawing (GameActorDraw.cpp) and the button views
// (GameActorButtons.cpp) live apart, so that this part depends on nothing
// but the animation table.

#include "GameActor.h"

#include <cstdlib>
#include <new>
#include <vector>

namespace {

// Freed actors' blocks, one list per object size (a handful of classes).
struct KeptActorBlocks {
    std::size_t size;
    std::vector<void *> blocks;
};

std::vector<KeptActorBlocks> &ActorStorage()
{
    static std::vector<KeptActorBlocks> kept;
    return kept;
}

} // namespace

void *Actor::operator new(std::size_t size)
{
    for (KeptActorBlocks &k : ActorStorage()) {
        if (k.size != size || k.blocks.empty()) continue;
        void *storage = k.blocks.back();
        k.blocks.pop_back();
        return storage;
    }
    void *storage = std::malloc(size);
    if (storage == nullptr) throw std::bad_alloc();
    return storage;
}

void Actor::operator delete(void *storage, std::size_t size) noexcept
{
    if (storage == nullptr) return;
    std::vector<KeptActorBlocks> &kept = ActorStorage();
    try {
        for (KeptActorBlocks &k : kept) {
            if (k.size != size) continue;
            k.blocks.push_back(storage);
            return;
        }
        kept.push_back({size, {storage}});
    } catch (...) {
        std::free(storage);   // no room to note it: it goes back to the C runtime
    }
}

Actor::Actor()
    : x(0.0f), y(0.0f), facing(1), vx(0.0f), vy(0.0f), ax(0.0f), ay(0.0f), gravityScale(1.0f), timer(0), sheet(0),
      offsetX(0), offsetY(0), cellWidth(0), cellHeight(0), animations(), animSlot(0), frameIndex(0), frameTimer(0),
      animTime(0), tinted(false), invertTint(), addTint(), finished(false)
{
    // The table starts zero-filled, as the game scene's storage does: slots
    // a short list leaves alone then carry number 0 and no frames.
}

void Actor::AdvanceAnimation()
{
    const Animation &animation = animations[animSlot];
    const bool valid = frameIndex >= 0 && frameIndex < ANIMATION_FRAME_COUNT;
    ++frameTimer;
    if (!valid || frameTimer >= animation.frames[frameIndex].duration) {
        frameIndex = NextAnimationFrame(animation, frameIndex);
        frameTimer = 0;
    }
    ++animTime;
}

int32_t Actor::LastAnimationSlot(int32_t number) const
{
    int32_t found = -1;
    for (int32_t slot = 0; slot < ANIMATION_SLOT_COUNT; ++slot)
        if (animations[slot].number == number) found = slot;
    return found;
}

void Actor::SetAnimation(int32_t number)
{
    const int32_t slot = LastAnimationSlot(number);
    if (slot < 0) return;
    animSlot = slot;
    frameIndex = 0;
    frameTimer = 0;
    animTime = 0;
}

void Actor::SelectAnimationSlot(int32_t number)
{
    const int32_t slot = LastAnimationSlot(number);
    if (slot >= 0) animSlot = slot;
}

int32_t Actor::FindAnimationSlot(int32_t number) const
{
    for (int32_t slot = 0; slot < ANIMATION_SLOT_COUNT; ++slot)
        if (animations[slot].number == number) return slot;
    return 0;
}

int32_t Actor::CurrentAnimationNumber() const
{
    return animations[animSlot].number;
}

void Actor::SetAnimationFrame(int32_t n)
{
    // The durations come from the first slot with the current number, which
    // differs from animSlot only when two slots share a number.
    const Animation &animation = animations[FindAnimationSlot(CurrentAnimationNumber())];
    uint32_t sum = 0;
    for (int32_t i = 0; i < n && i < ANIMATION_FRAME_COUNT; ++i) sum += static_cast<uint32_t>(animation.frames[i].duration);
    frameIndex = n;
    frameTimer = 0;
    animTime = static_cast<int32_t>(sum);
}

Animation Actor::CurrentAnimation() const
{
    return animations[animSlot];
}

bool Actor::Step()
{
    AdvanceAnimation();
    ++timer;
    return finished;
}

void Actor::SetTint(int r1, int g1, int b1, int r2, int g2, int b2)
{
    tinted = true;
    invertTint[0] = r1;
    invertTint[1] = g1;
    invertTint[2] = b1;
    addTint[0] = r2;
    addTint[1] = g2;
    addTint[2] = b2;
}

void Actor::Integrate()
{
    x += vx;
    y += vy;
    vx += ax;
    vy += ay * gravityScale;
}

void Actor::MoveForward(int d)
{
    x += static_cast<float>(facing) * static_cast<float>(d);
}

void Actor::MoveDown(int d)
{
    y += static_cast<float>(d);
}

void Actor::SetVelocityXForward(float v)
{
    vx = static_cast<float>(facing) * v;
}

void Actor::AccelerateForward(float a)
{
    vx += static_cast<float>(facing) * a;
}

void Actor::SetAccelerationXForward(float a)
{
    ax = static_cast<float>(facing) * a;
}
