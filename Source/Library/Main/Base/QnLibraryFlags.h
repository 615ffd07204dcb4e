// The library flags record, the last-error store, the fatal-error formatters
// and the UTF-16 code-point reader. Internal to the engine.
#pragma once

#include "Quarn/QnLibraryFlags.h"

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
    // Run by FatalErrorExit before the program ends (a test turns the stop
    // into an exception); null for none.
    void (*fatalStopHook)(const wchar_t *message);
};
extern LibraryFlagsRecord LibraryFlags;

// A null text empties the message; a longer one is cut to the message's size.
int StoreLastError(int code, const wchar_t *text);

[[noreturn]] void FatalErrorFormatWide(const wchar_t *format, ...);
// The engine's printf with UTF-16 output and %s taking wide text.
[[noreturn]] void FatalErrorFormatUtf16(const wchar_t *format, ...);

// The code point at p in UTF-16LE (1200) or big-endian (any other encoding)
// and its size in bytes (2 or 4) in *size.
uint32_t DecodeUtf16CharCode(const void *p, int encoding, int *size);

} // namespace Quarn
