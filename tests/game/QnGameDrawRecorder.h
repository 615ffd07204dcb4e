// Recording versions of the engine's three draw calls that sprites make
// (PutGraphRect, SelectBlendMode, SetBrightColor), for programs that link
// the game's drawing sources without the engine, so the exact call sequence
// shows. Include it in one source of such a program.
#pragma once

#include "Quarn.h"

#include <sstream>
#include <string>
#include <vector>

namespace QnGameTest {

struct DrawRecorderRecord {
    std::vector<std::string> calls;
};

inline DrawRecorderRecord DrawRecorder;

// "Name a,b,c": the call's name and its arguments.
template <typename... Values>
int RecordDraw(const char *name, Values... values)
{
    std::ostringstream text;
    text << name;
    const char *separator = " ";
    ((text << separator << values, separator = ","), ...);
    DrawRecorder.calls.push_back(text.str());
    return 0;
}

} // namespace QnGameTest

namespace Quarn {

int PutGraphRect(int x, int y, int srcX, int srcY, int width, int height, int graph, int transFlag, int turnFlag)
{
    return QnGameTest::RecordDraw("PutGraphRect", x, y, srcX, srcY, width, height, graph, transFlag, turnFlag);
}

int SelectBlendMode(int mode, int param)
{
    return QnGameTest::RecordDraw("SelectBlendMode", mode, param);
}

int SetBrightColor(int red, int green, int blue)
{
    return QnGameTest::RecordDraw("SetBrightColor", red, green, blue);
}

} // namespace Quarn
