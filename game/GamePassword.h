// The stage passwords: ten four-digit numbers, one per stage and nine-lives
// mode. The game-over screen shows the password of the stage being played;
// the title's password entry looks an entered number up to start there.
#pragma once

#include <cstdint>

constexpr int PASSWORD_DIGIT_COUNT = 4;

struct PasswordRow {
    int32_t number;    // 1000 x first digit + 100 x second + 10 x third + fourth
    int32_t stage;
    bool nineLives;
};

// The row of an entered number, or null when no password has it.
const PasswordRow *FindPassword(int32_t number);
// The password of a stage (0 for a stage without one), thousands digit first.
void StagePasswordDigits(int32_t stage, bool nineLives, int32_t digits[PASSWORD_DIGIT_COUNT]);
// The number the four digits spell, thousands digit first.
int32_t PasswordNumber(const int32_t digits[PASSWORD_DIGIT_COUNT]);
