// The typewriter message window: one global window that reveals a text of the
// fixed message table two bytes (one double-byte character) at a time and
// draws it in white. The opening starts one text per story step and lets it
// close by itself; the ending waits for the attack button instead. The owning
// scene starts the window and steps it once per frame after its pictures.
#pragma once

#include <cstdint>

constexpr int MESSAGE_TEXT_SIZE = 256;
constexpr int MESSAGE_TEXT_COUNT = 7;

struct MessageWindowRecord {
    char text[MESSAGE_TEXT_SIZE]{};    // the full text
    char shown[MESSAGE_TEXT_SIZE]{};   // its revealed beginning, zero-terminated
    int32_t shownLength{};
    int32_t stepFrames{};              // frames between two reveal steps
    int32_t holdFrames{};              // frames a complete text stays (not waiting)
    int32_t counter{};                 // reveal rate, then hold time
    int32_t x{}, y{};
    bool waitForAttack{};
    bool active{};                     // scenes close the window by clearing it
    bool complete{};
};

extern MessageWindowRecord MessageWindow;

// Shift-JIS, zero-padded; line breaks are a blank and a line feed, so every
// double-byte character starts at an even offset.
extern const char MessageTexts[MESSAGE_TEXT_COUNT][MESSAGE_TEXT_SIZE];

// Restarts the window on one entry; an entry outside the table leaves it closed.
void StartMessage(int x, int y, int stepFrames, int holdFrames, bool waitForAttack, int entry);
// Once per frame: reveal, draw, count, and close by hold time or attack.
void StepMessageWindow();
