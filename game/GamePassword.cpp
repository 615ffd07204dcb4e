// The stage password table and its two readings: by entered number (the
// title's password entry) and by stage (the game-over screen).

#include "GamePassword.h"

namespace {

const PasswordRow Passwords[] = {
    {471, 1, false}, {926, 1, true}, {793, 2, false}, {258, 2, true}, {384, 3, false},
    {617, 3, true},  {714, 4, false}, {536, 4, true}, {862, 5, false}, {149, 5, true},
};

} // namespace

const PasswordRow *FindPassword(int32_t number)
{
    for (const PasswordRow &row : Passwords)
        if (row.number == number) return &row;
    return nullptr;
}

void StagePasswordDigits(int32_t stage, bool nineLives, int32_t digits[PASSWORD_DIGIT_COUNT])
{
    int32_t number = 0;
    for (const PasswordRow &row : Passwords)
        if (row.stage == stage && row.nineLives == nineLives) number = row.number;
    for (int i = PASSWORD_DIGIT_COUNT - 1; i >= 0; --i) {
        digits[i] = number % 10;
        number /= 10;
    }
}

int32_t PasswordNumber(const int32_t digits[PASSWORD_DIGIT_COUNT])
{
    int32_t number = 0;
    for (int i = 0; i < PASSWORD_DIGIT_COUNT; ++i) number = number * 10 + digits[i];
    return number;
}
