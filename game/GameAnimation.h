// Animation tables and collision boxes. Every animated object carries a table
// of 100 animations, each of up to 30 frames (a sheet cell and a duration)
// with up to 10 collision boxes per frame, loaded from a pair of data files:
// a list ("...anim.csv") that gives each slot its animation number and
// loop-back frame, and an element file ("...elem.csv") with the frames and
// boxes of each numbered animation. BoxesOverlap is the game's one hit test
// between two objects' current frames. Actors, scene pictures, signs and
// every character load their tables here; the game scene tests hits with it.
#pragma once

#include "GameDataFields.h"

#include <climits>
#include <cstdint>

constexpr int ANIMATION_SLOT_COUNT = 100;
constexpr int ANIMATION_FRAME_COUNT = 30;   // at most 29 shown frames and the end marker
constexpr int FRAME_BOX_COUNT = 10;
constexpr int32_t FRAME_LIST_END = -1;      // the column of the end marker

// Relative to the object's position, for the object facing right. A box
// with x1 = x2 or y1 = y2 is empty and never overlaps.
struct ClsnBox {
    int32_t x1{}, y1{}, x2{}, y2{};
};

struct AnimFrame {
    int32_t column{}, row{};   // the sheet cell; column -1 ends the frame list
    int32_t duration{};      // ticks the frame is shown
};

struct Animation {
    int32_t number{};
    int32_t loopFrame{};   // the frame to continue with after the last one
    AnimFrame frames[ANIMATION_FRAME_COUNT]{};
    ClsnBox boxes[ANIMATION_FRAME_COUNT][FRAME_BOX_COUNT]{};
    int32_t totalTime{};   // durations of the frame lines, the end marker's included
};

// Fills a 100-slot table from a list file and an element file, read through
// the engine's "File" handles. Only the boxes are cleared first: whatever
// the files do not give keeps its previous value. A list file that cannot be
// opened leaves the table untouched; an element file that cannot be opened
// leaves it as the list made it.
void LoadAnimation(Animation table[ANIMATION_SLOT_COUNT], const char *animPath, const char *elemPath);
// The same over two byte sources (the tests feed memory).
void LoadAnimationFrom(Animation table[ANIMATION_SLOT_COUNT], DataByteSource list, DataByteSource elements);

// The frame after `frameIndex` of an animation, as every animation cursor of
// the game steps: the next index, or the loop-back frame when the next entry
// is the end marker. The table has no 31st entry, so frame 29 is always
// followed by an end marker, and a loop frame outside 0-29 reads as 0.
int32_t NextAnimationFrame(const Animation &animation, int32_t frameIndex);
int32_t AnimationLoopFrame(const Animation &animation);

// Whether any non-empty box of frame frameA of A overlaps any of frame
// frameB of B, each box mirrored about its object's x unless that facing is 1.
bool BoxesOverlap(int32_t facingA, float xA, float yA, int32_t frameA, const Animation &animationA,
                  int32_t facingB, float xB, float yB, int32_t frameB, const Animation &animationB);

// Truncation toward zero of a float position, as the game draws and hits:
// values outside the int32 range (and NaN) give INT32_MIN, like the engine's
// own conversion, instead of undefined behaviour.
inline int32_t TruncToInt(float value)
{
    if (!(value >= -2147483648.0f && value < 2147483648.0f)) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// The sheet edge of a cell: cell x size, clamped to the int32 range, so that
// absurd cell numbers from a damaged table land far outside the sheet (and
// draw nothing) instead of overflowing.
inline int32_t SheetEdge(int32_t cell, int32_t size)
{
    const int64_t edge = static_cast<int64_t>(cell) * size;
    if (edge < INT32_MIN) return INT32_MIN;
    if (edge > INT32_MAX) return INT32_MAX;
    return static_cast<int32_t>(edge);
}
