// The settings file "option.ini": the pad bit and key code of each of the
// nine buttons and the window magnification. Read once before the engine
// starts, written back when the program ends; the options screen changes the
// values in between.
#pragma once

#include <cstdint>

struct GameOptionsRecord {
    int32_t magnification{};   // 1-3 after loading; 1 before
};

extern GameOptionsRecord GameOptions;

// Fills the button assignment and the magnification; defaults (and a message
// box) when the file cannot be opened.
void LoadOptions();
// false when the file cannot be opened for writing.
bool SaveOptions();
