// The base of every object the game draws from a sprite sheet: the player,
// enemies, items, the boss and its minions, the game scene's signs and the
// front-end scenes' pictures derive from Actor. It holds a position with
// velocity and acceleration, a facing, a state timer, the sheet and its cell
// size, its own copy of a 100-animation table, the animation cursor, a
// two-pass tint and a finished flag; it steps its animation one tick at a
// time and draws the current frame's cell relative to a camera, mirrored
// when it faces left. No operation is virtual: each derived class has its
// own update and callers call the right one.
//
// With its table an actor is about half a megabyte: create it on the heap.
// Its storage is kept when it is deleted and handed to the next actor of the
// same size: a stage builds a hundred enemies (about 1 MB each) at every
// attempt, and fresh pages from the system cost far more than the objects'
// own construction.
#pragma once

#include "GameAnimation.h"

#include <cstddef>
#include <cstdint>

// One cell of a sheet: frame n of the animation at the position truncated
// toward zero, plus the cell origin, minus the camera; a turned cell is
// mirrored inside the same rectangle. A frame index outside the table draws
// nothing. Every sprite of the game draws through here.
void PutAnimationCell(const Animation &animation, int32_t frameIndex, float x, float y, int32_t originX,
                      int32_t originY, int32_t cellWidth, int32_t cellHeight, int32_t graph, bool turn, int32_t cameraX,
                      int32_t cameraY);

class Actor {
public:
    Actor();

    // Storage kept by size for reuse (see the top of this header). Actors
    // are deleted through their own type, so the size is the one allocated.
    static void *operator new(std::size_t size);
    static void operator delete(void *storage, std::size_t size) noexcept;

    // ---- Animation cursor ----
    void AdvanceAnimation();
    // Restarts the last slot holding the number; an unknown number changes nothing.
    void SetAnimation(int32_t number);
    // Moves to the last slot holding the number without restarting the cursor.
    void SelectAnimationSlot(int32_t number);
    // The first slot holding the number, or 0.
    int32_t FindAnimationSlot(int32_t number) const;
    int32_t CurrentAnimationNumber() const;
    // Jumps to frame n with animTime the durations of frames 0 to n-1.
    void SetAnimationFrame(int32_t n);
    int32_t CurrentFrame() const { return frameIndex; }
    Animation CurrentAnimation() const;
    // One tick of animation and state time; returns `finished`.
    bool Step();

    // ---- Drawing ----
    void Draw(int cameraX, int cameraY);
    // The current cell alone, in the current blend mode.
    void DrawCell(int cameraX, int cameraY);
    // Runs a drawing pass once, or with `tinted` twice: towards the
    // inverted source with the first colour, then added with the second;
    // then resets the blend. Bodies of every kind draw through here.
    void DrawTintPasses(void (*pass)(Actor &, int, int), int cameraX, int cameraY);
    void SetTint(int r1, int g1, int b1, int r2, int g2, int b2);

    // ---- Motion ----
    void Integrate();
    void TurnAround() { facing = -facing; }
    void MoveForward(int d);
    void MoveDown(int d);
    void SetVelocityXForward(float v);
    void AccelerateForward(float a);
    void SetVelocityY(float v) { vy = v; }
    void AddVelocityY(float v) { vy += v; }
    void SetAccelerationXForward(float a);
    void SetAccelerationY(float a) { ay = a; }
    float X() const { return x; }
    float Y() const { return y; }
    float VelocityX() const { return vx; }
    float VelocityY() const { return vy; }
    int32_t Facing() const { return facing; }
    int32_t Timer() const { return timer; }

    // ---- Buttons seen from the actor ----
    int32_t ForwardButton() const;
    int32_t BackButton() const;
    // The attack button went down in this frame or one of the n-1 before (n at most 6).
    bool AttackPressedWithin(int n) const;

    float x{};
    float y{};             // down is positive; an object's y is at its feet
    int32_t facing{};      // 1 right (the sheet's own orientation), -1 left
    float vx{};
    float vy{};
    float ax{};
    float ay{};            // gravity
    float gravityScale{};  // factor of ay in Integrate
    int32_t timer{};       // frames in the current state
    int32_t sheet{};       // graph handle of the sprite sheet
    int32_t offsetX{};     // the cell's top-left corner relative to (x, y)
    int32_t offsetY{};
    int32_t cellWidth{};
    int32_t cellHeight{};
    Animation animations[ANIMATION_SLOT_COUNT]{};
    int32_t animSlot{};
    int32_t frameIndex{};
    int32_t frameTimer{};  // ticks in the current frame
    int32_t animTime{};    // ticks since the animation started
    bool tinted{};
    int32_t invertTint[3]{};   // first pass: towards the inverted source
    int32_t addTint[3]{};      // second pass: added
    bool finished{};

private:
    int32_t LastAnimationSlot(int32_t number) const;   // -1 when no slot holds it
};
