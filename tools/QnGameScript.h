// Input scripts of the whole game and the log a run of one keeps: what the
// script recorder (QnGameScriptBot.cpp) writes and the end-to-end test
// (tests/game/QnGameEndToEndTest.cpp) and the game-play benchmark
// (bench/QnBenchGamePlay.cpp) replay, and the seams they drive the game by.
// A script holds one line per change of the held buttons, "<frame>
// <buttons>", frames counted in main loop iterations from the start (the
// first RunGameFrame is frame 0), the buttons by name joined with '+'
// ("right+jump", "esc", "-" for none). The buttons go in through the keys
// the assignment gives them, so a replay reads the settings file the
// recording read. The log has a line for every frame that changed the
// scene, the stage, the restart point, the game scene's phase, the lives or
// the items.
#pragma once

#include "GameInput.h"
#include "GameRunState.h"
#include "GameSeams.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace QnGameScript {

// Bit b (1-9) is button b; bit 0 is the Esc key.
constexpr uint32_t ESCAPE_BIT = 1u;
constexpr uint32_t Bit(int button) { return 1u << button; }

inline const char *const BUTTON_NAMES[10] = {"esc",    "left", "up",   "right", "down",
                                             "attack", "jump", "dash", "pause", "item"};

struct ScriptLine {
    int frame;
    uint32_t buttons;
};

inline std::string FormatButtons(uint32_t buttons)
{
    std::string text;
    for (int b = 0; b < 10; ++b) {
        if ((buttons & (1u << b)) == 0) continue;
        if (!text.empty()) text += '+';
        text += BUTTON_NAMES[b];
    }
    return text.empty() ? "-" : text;
}

inline std::string FormatScript(const std::vector<ScriptLine> &lines)
{
    std::string text;
    for (const ScriptLine &line : lines) text += std::to_string(line.frame) + " " + FormatButtons(line.buttons) + "\n";
    return text;
}

// The script's lines; false with the line number in *badLine for a line
// that is not "<frame> <buttons>", a frame that does not rise, or a name
// that is no button. Empty lines and lines from '#' on are skipped.
inline bool ParseScript(const std::string &text, std::vector<ScriptLine> *lines, int *badLine)
{
    lines->clear();
    size_t start = 0;
    for (int number = 1; start < text.size(); ++number) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        line = line.substr(0, line.find('#'));
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (line.empty()) continue;
        *badLine = number;
        const size_t space = line.find(' ');
        if (space == 0 || space == std::string::npos || space > 9) return false;
        int frame = 0;
        for (size_t i = 0; i < space; ++i) {
            if (line[i] < '0' || line[i] > '9') return false;
            frame = frame * 10 + (line[i] - '0');
        }
        if (!lines->empty() && frame <= lines->back().frame) return false;
        const std::string names = line.substr(space + 1);
        uint32_t buttons = 0;
        if (names != "-") {
            size_t from = 0;
            for (;;) {
                const size_t plus = names.find('+', from);
                const std::string name = names.substr(from, plus == std::string::npos ? std::string::npos : plus - from);
                int found = -1;
                for (int b = 0; b < 10; ++b)
                    if (name == BUTTON_NAMES[b]) found = b;
                if (found < 0) return false;
                buttons |= 1u << found;
                if (plus == std::string::npos) break;
                from = plus + 1;
            }
        }
        lines->push_back({frame, buttons});
    }
    return true;
}

// The keys of the held buttons, through the assignment of the moment.
inline void PressButtons(uint32_t buttons, uint8_t keys[256])
{
    for (int i = 0; i < 256; ++i) keys[i] = 0;
    if (buttons & ESCAPE_BIT) keys[KEY_CODE_ESCAPE] = 1;
    for (int b = BUTTON_LEFT; b <= BUTTON_ITEM; ++b) {
        const int code = GameInput.assignment.keyCodes[b];
        if ((buttons & Bit(b)) != 0 && code > 0 && code < 256) keys[code] = 1;
    }
}

// The buttons held in the coming frame, which a driver sets frame by frame
// and the key seam reads (ReadHeldKeys).
inline uint32_t HeldButtons;

inline int ReadHeldKeys(uint8_t keys[256])
{
    PressButtons(HeldButtons, keys);
    return 0;
}
inline int ReadNoPad(int) { return 0; }
// A second later at every reading: no frame waits.
inline int64_t ReadRacingClock()
{
    static int64_t now = 0;
    return now += 1000000;
}
inline void SkipSleep(int) {}

// The key seam on the held buttons and no pad; unpaced: frames that never
// wait either. The other seams are left as they are.
inline void DriveByHeldButtons(bool unpaced)
{
    GameSeams.readKeyState = ReadHeldKeys;
    GameSeams.readPadBits = ReadNoPad;
    if (!unpaced) return;
    GameSeams.readMicroseconds = ReadRacingClock;
    GameSeams.sleepMilliseconds = SkipSleep;
}

// The run state's fields the log follows, as one line with its frame.
inline std::string LogLine(int frame)
{
    char text[96];
    std::snprintf(text, sizeof text, "%d scene %d stage %d progress %d phase %d lives %d items %d", frame,
                  RunState.scene, RunState.stage, RunState.progress, RunState.phase, RunState.lives, RunState.items);
    return text;
}

// Appends a line to the log when the frame changed a followed field.
class SceneLog {
public:
    void Observe(int frame)
    {
        const std::string now = LogLine(frame);
        const std::string fields = now.substr(now.find(' '));
        if (fields == last_) return;
        last_ = fields;
        lines.push_back(now);
    }
    std::string Text() const
    {
        std::string text;
        for (const std::string &line : lines) text += line + "\n";
        return text;
    }

    std::vector<std::string> lines;

private:
    std::string last_;
};

// The lines of a log's text.
inline std::vector<std::string> LogLines(const std::string &text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

// Where two logs first differ (one may end first): the index of that line,
// -1 when they are the same; *frame, the lower frame of the two lines there.
inline int FirstDifference(const std::vector<std::string> &got, const std::vector<std::string> &expected, int *frame)
{
    for (size_t i = 0; i < got.size() || i < expected.size(); ++i) {
        if (i < got.size() && i < expected.size() && got[i] == expected[i]) continue;
        *frame = std::min(i < got.size() ? std::atoi(got[i].c_str()) : INT32_MAX,
                          i < expected.size() ? std::atoi(expected[i].c_str()) : INT32_MAX);
        return static_cast<int>(i);
    }
    return -1;
}

} // namespace QnGameScript
