// Library-wide flags and the last error. LibraryFlags holds what library
// start-up is told to skip, whether the library is up or an end was asked
// for, whether loaders queue their work on the asynchronous-load workers, and
// the last error code with its message. Start-up, the window procedure, the
// log writers that carry an error code and every loader read or write it.
// Beside it live the two waits for programs that block.
#pragma once

#include <cstdint>

namespace Quarn {

int IsLibraryInitialised();
int SetQuitRequested();
int ClearQuitRequested();
int IsQuitRequested();
int SetSkipWindow(int flag);   // 1 also switches drawing off
int SetSkipDrawing(int flag);
int SetSkipSound(int flag);
int SetSkipInput(int flag);
int GetSkipDrawing();
int SetAsyncLoadEnabled(int flag);
int IsAsyncLoadEnabled();

int ReadLastErrorCode();
// The message in the narrow encoding, cut to bufferBytes.
int ReadLastErrorText(char *buffer, int bufferBytes);

// Waits until nothing is held, then for a key, joypad or mouse button; returns
// its code, or 0 when an end is requested.
int WaitAnyKey();
// Sleeps in 1 ms steps while pumping messages, then spins for the last 4 ms
// so that it never returns early.
int WaitMilliseconds(int milliseconds);

} // namespace Quarn
