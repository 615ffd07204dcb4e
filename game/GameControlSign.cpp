// Control signs (see GameControlSign.h): each kind's picture, start and
// motion, and the frame update. The letters fly in from the right edge, stop
// in a row and fly out left after 100 frames; the tapes scroll across the
// top and bottom edges drawn three times 160 pixels apart, wrapping by one
// copy's width for their first 120 frames and then running off; the pause
// sign darkens the screen and the top tape pulses it red.

#include "GameControlSign.h"
#include "GamePreload.h"

#include "GameScreen.h"
#include "Quarn.h"

#include <cmath>
#include <cstdio>

namespace {

constexpr int LETTER_KINDS = 5;                // kinds 0-4
constexpr int BANNER_SIGN = 5;
constexpr int PAUSE_SIGN = 6;
constexpr int TOP_TAPE = 7;
constexpr int BOTTOM_TAPE = 8;
constexpr float LETTER_FIRST_STOP = 104.0f;
constexpr float LETTER_SPACING = 24.0f;
constexpr float LETTER_SPEED = -16.0f;
constexpr float LETTER_LEAVING_PULL = -1.5f;
constexpr int LETTER_STAY = 100;               // frames before the letters leave
constexpr int TAPE_WRAP_TIME = 120;            // frames the tapes keep wrapping
constexpr float TAPE_COPY = 160.0f;            // width of one tape copy
constexpr float TAPE_TOP_WRAP = 320.0f;        // the top tape wraps back past here
constexpr float TAPE_BOTTOM_WRAP = -160.0f;    // the bottom one past here
constexpr int PAUSE_SHADE = 125;
constexpr double PULSE_AMPLITUDE = 120.0;      // the red pulse runs 0-240
constexpr double PULSE_HALF_PERIOD = 20.0;     // frames
constexpr double PULSE_PI = 3.141592;          // as the pulse was tuned with

struct SignSetUp {
    const char *picture;   // null: the letters build theirs from the kind
    const char *animPath;  // null: the null table alone
    const char *elemPath;
    float x, y;
    int cellWidth, cellHeight;
    float vx, ax;
};

const SignSetUp SIGN_SET_UPS[CONTROL_SIGN_KINDS] = {
    {nullptr, nullptr, nullptr, 320, 96, 24, 32, LETTER_SPEED, -1},
    {nullptr, nullptr, nullptr, 320, 96, 24, 32, LETTER_SPEED, -1},
    {nullptr, nullptr, nullptr, 320, 96, 24, 32, LETTER_SPEED, -1},
    {nullptr, nullptr, nullptr, 320, 96, 24, 32, LETTER_SPEED, -1},
    {nullptr, nullptr, nullptr, 320, 96, 24, 32, LETTER_SPEED, -1},
    {"GameData/img/system/ctrl05.png", "GameData/data/common/ctrl05anim.csv", "GameData/data/common/ctrl05elem.csv",
     224, 112, 48, 16, 0, 0},
    {"GameData/img/system/ctrl06.png", nullptr, nullptr, 136, 112, 48, 16, 0, 0},
    {"GameData/img/system/warning.png", nullptr, nullptr, -160, 0, 160, 24, 5, 0},
    {"GameData/img/system/warning.png", nullptr, nullptr, 320, 216, 160, 24, -5, 0},
};

bool IsLetter(int32_t kind)
{
    return kind >= 0 && kind < LETTER_KINDS;
}

// The kind's picture: its own, or for a letter the one named by its kind.
const char *SignPicture(int32_t kind, char (&letterPicture)[40])
{
    std::snprintf(letterPicture, sizeof letterPicture, "GameData/img/system/ctrl_00%d.png", static_cast<int>(kind));
    return SIGN_SET_UPS[kind].picture != nullptr ? SIGN_SET_UPS[kind].picture : letterPicture;
}

} // namespace

void PreloadSignFiles()
{
    for (int32_t kind = 0; kind < CONTROL_SIGN_KINDS; ++kind) {
        char letterPicture[40];
        PreloadGraph(SignPicture(kind, letterPicture));
    }
}

ControlSign::ControlSign(int32_t signKind) : kind(signKind), visible(false)
{
    cellWidth = 320;
    cellHeight = 240;
    LoadAnimation(animations, "GameData/data/nullanim.csv", "GameData/data/nullelem.csv");
    if (kind >= 0 && kind < CONTROL_SIGN_KINDS) {
        const SignSetUp &setUp = SIGN_SET_UPS[kind];
        char letterPicture[40];
        sheet = TakeGraph(SignPicture(kind, letterPicture));
        x = setUp.x;
        y = setUp.y;
        cellWidth = setUp.cellWidth;
        cellHeight = setUp.cellHeight;
        vx = setUp.vx;
        ax = setUp.ax;
        if (setUp.animPath != nullptr) LoadAnimation(animations, setUp.animPath, setUp.elemPath);
    }
    SetAnimation(0);
}

void ControlSign::Reset()
{
    timer = 0;
    SetAnimation(0);
    if (kind == TOP_TAPE || kind == BOTTOM_TAPE) {
        x = SIGN_SET_UPS[kind].x;
        y = SIGN_SET_UPS[kind].y;
    }
}

void ControlSign::UpdateAndDraw()
{
    if (!visible) return;
    if (IsLetter(kind)) {
        // The stop comes before the draw: from the frame a letter passes its
        // place until it leaves, it is drawn exactly there.
        const float stop = LETTER_FIRST_STOP + LETTER_SPACING * static_cast<float>(kind);
        if (timer < LETTER_STAY && x < stop) {
            x = stop;
            vx = LETTER_SPEED;
        }
        if (timer >= LETTER_STAY) ax = LETTER_LEAVING_PULL;
    } else if (kind == PAUSE_SIGN) {
        FadeScreen(0, 0, 0, PAUSE_SHADE);
    } else if (kind == TOP_TAPE) {
        if (timer < TAPE_WRAP_TIME && x > TAPE_TOP_WRAP) x -= TAPE_COPY;
        const double pulse = PULSE_AMPLITUDE - std::sin(timer * PULSE_PI / PULSE_HALF_PERIOD) * PULSE_AMPLITUDE;
        FadeScreen(255, 0, 0, static_cast<int>(pulse));
        Draw(static_cast<int>(TAPE_COPY), 0);
        Draw(static_cast<int>(2 * TAPE_COPY), 0);
    } else if (kind == BOTTOM_TAPE) {
        if (timer < TAPE_WRAP_TIME && x < TAPE_BOTTOM_WRAP) x += TAPE_COPY;
        Draw(-static_cast<int>(TAPE_COPY), 0);
        Draw(-static_cast<int>(2 * TAPE_COPY), 0);
    }
    AdvanceAnimation();
    Draw(0, 0);
    x += vx;
    y += vy;
    vx += ax;
    ++timer;
}
