// Library-wide flags and the last error. LibraryFlags holds what library
// start-up is told to skip, whether the library is up or an end was asked
// for, whether loaders queue their work on the asynchronous-load workers, and
// the last error code with its message. Start-up, the window procedure, the
// log writers that carry an error code and every loader read or write it.
// Beside it live the fatal-error formatters, the UTF-16 code-point reader and
// the two waits for programs that block.
#pragma once

#include <cstdint>

namespace Quarn {

constexpr int LAST_ERROR_MESSAGE_BYTES = 8192;

// Plain words without a lock: written on the main thread, read anywhere.
struct LibraryFlagsRecord {
    int32_t initialised;
    int32_t initialising;
    int32_t notWindow;
    int32_t notDraw;
    int32_t notSound;
    int32_t notInput;
    int32_t quitRequested;
    int32_t useAsyncLoad;
    int32_t lastErrorCode;
    wchar_t lastErrorMessage[LAST_ERROR_MESSAGE_BYTES / sizeof(wchar_t)];   // wide encoding
};
extern LibraryFlagsRecord LibraryFlags;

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

// A null text empties the message; a longer one is cut to the message's size.
int StoreLastError(int code, const wchar_t *text);
int ReadLastErrorCode();
// The message in the narrow encoding, cut to bufferBytes.
int ReadLastErrorText(char *buffer, int bufferBytes);

[[noreturn]] void FatalErrorFormatWide(const wchar_t *format, ...);
// The engine's printf with UTF-16 output and %s taking wide text.
[[noreturn]] void FatalErrorFormatUtf16(const wchar_t *format, ...);

// The code point at p in UTF-16LE (1200) or big-endian (any other encoding)
// and its size in bytes (2 or 4) in *size.
uint32_t DecodeUtf16CharCode(const void *p, int encoding, int *size);

// Waits until nothing is held, then for a key, joypad or mouse button; returns
// its code, or 0 when an end is requested.
int WaitAnyKey();
// Sleeps in 1 ms steps while pumping messages, then spins for the last 4 ms
// so that it never returns early.
int WaitMilliseconds(int milliseconds);

// ---- Services of other areas the waits call --------------------------------

// Pumps the window's messages under the API lock; 0 while running, -1 after an
// end was requested.
int PumpWindowMessagesLocked();
// Non-zero code of the first input held among the kinds in flags (1 keyboard,
// 2 joypads, 4 mouse buttons), else 0.
int CheckAnyInput(int flags);

} // namespace Quarn
