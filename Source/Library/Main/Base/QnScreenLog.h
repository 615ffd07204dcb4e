// The on-screen log's state record and its engine-only functions: what
// library start-up and end call, and what the flip asks before drawing the
// log over the picture. The printers a program calls are in Quarn/QnLog.h.
#pragma once

#include "Quarn/QnLog.h"

#include <cstdint>

namespace Quarn {

constexpr int SCREEN_LOG_LINES = 80;
constexpr int SCREEN_LOG_LINE_UNITS = 255;   // the terminator included
constexpr int SCREEN_LOG_DEFAULT_FONT_SIZE = 16;
constexpr int SCREEN_LOG_FONT_NONE = -1;     // own font not made yet
constexpr int SCREEN_LOG_FONT_FAILED = -2;   // its creation failed; not retried until asked again

struct ScreenLogStateRecord {
    int32_t setUp;
    wchar_t lines[SCREEN_LOG_LINES][SCREEN_LOG_LINE_UNITS];   // each zero-terminated
    int32_t currentLine;
    int32_t column;               // units used in the current line
    int32_t lineWidth;            // pixels used in the current line
    int32_t ownFontSize;
    int32_t ownFont;              // a handle, or SCREEN_LOG_FONT_NONE / _FAILED
    int32_t ownFontNeedsCreating; // also set by the font system when the handle goes
    int32_t userFont;             // 0 or less: none
    int32_t tabWidth;
    int32_t areaLeft, areaTop, areaRight, areaBottom;
    int32_t inUse;                // read by the flip
};
extern ScreenLogStateRecord ScreenLogState;

int SetupScreenLog();
int EndScreenLog();
// 1 when the main window exists and the drawing back end can draw text.
int IsScreenLogDeviceReady();
int IsScreenLogInUse();   // 1 once text was printed (until cleared)
int RenderScreenLog();    // draws the lines into the current draw target

} // namespace Quarn
