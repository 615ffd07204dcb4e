// Recording versions of the engine's three draw calls that sprites make
// (PutGraphRect, SelectBlendMode, SetBrightColor), for programs that link
// the game's drawing sources without the engine, so the exact call sequence
// shows in the call log. Include it in one source of such a program.
#pragma once

#include "QnGameCallRecorder.h"
#include "Quarn.h"

namespace Quarn {

int PutGraphRect(int x, int y, int srcX, int srcY, int width, int height, int graph, int transFlag, int turnFlag)
{
    return QnGameTest::RecordCall("PutGraphRect", x, y, srcX, srcY, width, height, graph, transFlag, turnFlag);
}

int SelectBlendMode(int mode, int param)
{
    return QnGameTest::RecordCall("SelectBlendMode", mode, param);
}

int SetBrightColor(int red, int green, int blue)
{
    return QnGameTest::RecordCall("SetBrightColor", red, green, blue);
}

} // namespace Quarn
