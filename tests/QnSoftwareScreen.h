// A started library on the software renderer in a window of the screen's
// size, with sound and input off, for the tests that draw on the real
// screen; and the end that puts the settings of a run back for the next
// program in the same process.
#pragma once

#include "QnGraphicsState.h"
#include "Quarn.h"

namespace QnTest {

// Settings that must be in place before start-up (a default font, say) are
// made by the caller first. True when the library started.
inline bool StartSoftwareScreen(int width, int height, int bits)
{
    Quarn::SetSkipSound(1);
    Quarn::SetSkipInput(1);
    Quarn::ChangeWindowMode(1);
    Quarn::SetWindowExtendRate(1.0, -1.0);
    Quarn::SelectGraphicsApi(0);
    Quarn::RequestScreenMode(width, height, bits, 60);
    return Quarn::InitLibraryLocked() == 0;
}

inline void EndSoftwareScreen()
{
    Quarn::EndLibraryLocked();
    Quarn::SetSkipSound(0);
    Quarn::SetSkipInput(0);
    Quarn::SelectGraphicsApi(3);
    Quarn::GraphicsState.graphWidth = Quarn::GraphicsState.graphHeight = 0;
    Quarn::GraphicsState.mainWidth = Quarn::GraphicsState.mainHeight = 0;
    Quarn::GraphicsState.colorBits = 0;
    Quarn::ClearQuitRequested();
}

} // namespace QnTest
