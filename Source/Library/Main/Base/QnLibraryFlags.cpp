// Library-wide flags, the last error, the fatal-error formatters, the UTF-16
// code-point reader and the blocking waits. Owns LibraryFlags. The setters are
// called by programs before start-up and by start-up itself; the last error is
// written by the log writers that carry an error code; the waits are called by
// programs that block on the main thread.

#include "Base/QnLibraryFlags.h"

#include "Base/QnChar.h"
#include "Base/QnCharPrint.h"
#include "System/QnInput.h"
#include "Base/QnRuntime.h"
#include "System/QnSystem.h"
#include "Base/QnThread.h"

#include <cstdarg>

namespace Quarn {

LibraryFlagsRecord LibraryFlags;

int IsLibraryInitialised() { return LibraryFlags.initialised; }

int SetQuitRequested()
{
    LibraryFlags.quitRequested = 1;
    return 0;
}

int ClearQuitRequested()
{
    LibraryFlags.quitRequested = 0;
    return 0;
}

int IsQuitRequested() { return LibraryFlags.quitRequested; }

int SetSkipWindow(int flag)
{
    LibraryFlags.notWindow = flag;
    // Drawing needs the window; only an explicit 1 forces it off.
    if (flag == 1) LibraryFlags.notDraw = 1;
    return 0;
}

int SetSkipDrawing(int flag)
{
    LibraryFlags.notDraw = flag;
    return 0;
}

int SetSkipSound(int flag)
{
    LibraryFlags.notSound = flag;
    return 0;
}

int SetSkipInput(int flag)
{
    LibraryFlags.notInput = flag;
    return 0;
}

int GetSkipDrawing() { return LibraryFlags.notDraw; }

int SetAsyncLoadEnabled(int flag)
{
    LibraryFlags.useAsyncLoad = flag;
    return 0;
}

int IsAsyncLoadEnabled() { return LibraryFlags.useAsyncLoad != 0 ? 1 : 0; }

// ---- Last error -------------------------------------------------------------

int StoreLastError(int code, const wchar_t *text)
{
    LibraryFlags.lastErrorCode = code;
    if (text == nullptr) {
        LibraryFlags.lastErrorMessage[0] = 0;
        return 0;
    }
    const TextEncoding wide = GetWideTextEncoding();
    TranscodeText(text, wide, LibraryFlags.lastErrorMessage, LAST_ERROR_MESSAGE_BYTES, wide);
    return 0;
}

int ReadLastErrorCode() { return LibraryFlags.lastErrorCode; }

int ReadLastErrorText(char *buffer, int bufferBytes)
{
    if (buffer == nullptr || bufferBytes <= 0) return 0;
    TranscodeText(LibraryFlags.lastErrorMessage, GetWideTextEncoding(), buffer, bufferBytes, GetNarrowTextEncoding());
    return 0;
}

// ---- Fatal errors -----------------------------------------------------------

namespace {

constexpr int FATAL_MESSAGE_UNITS = 1024;

} // namespace

// The message is finished (and the argument list closed) before the exit,
// because a fatal-stop hook may throw out of it.
void FatalErrorFormatWide(const wchar_t *format, ...)
{
    wchar_t message[FATAL_MESSAGE_UNITS];
    va_list args;
    va_start(args, format);
    WideVsnprintf(message, FATAL_MESSAGE_UNITS, format, args);
    va_end(args);
    FatalErrorExit(message);
}

void FatalErrorFormatUtf16(const wchar_t *format, ...)
{
    wchar_t message[FATAL_MESSAGE_UNITS];
    va_list args;
    va_start(args, format);
    TxVsnprintfEx(ENCODING_UTF16LE, 1, GetNarrowTextEncoding(), GetWideTextEncoding(), message, FATAL_MESSAGE_UNITS,
                  format, args);
    va_end(args);
    FatalErrorExitUtf16(message);
}

// ---- UTF-16 code points -----------------------------------------------------

uint32_t DecodeUtf16CharCode(const void *p, int encoding, int *size)
{
    const uint8_t *bytes = static_cast<const uint8_t *>(p);
    const auto unitAt = [&](int index) -> uint32_t {
        const uint32_t first = bytes[index * 2], second = bytes[index * 2 + 1];
        return encoding == ENCODING_UTF16LE ? first | second << 8 : first << 8 | second;
    };
    const uint32_t high = unitAt(0);
    *size = 2;
    if ((high & 0xFC00) != 0xD800) return high;
    // The low half is taken as it comes, except that a terminator ends the
    // text: a lone high surrogate there stands alone rather than swallowing
    // the terminator and running past the string.
    const uint32_t low = unitAt(1);
    if (low == 0) return high;
    *size = 4;
    return ((high & 0x3FF) << 10 | (low & 0x3FF)) + 0x10000;
}

// ---- Waits ------------------------------------------------------------------

int WaitAnyKey()
{
    constexpr int ANY_INPUT = 7;   // keyboard, joypads, mouse buttons
    // A key still held from before does not count: wait for its release first.
    while (PumpWindowMessagesLocked() == 0) {
        if (CheckAnyInput(ANY_INPUT) == 0) break;
        SleepMilliseconds(1);
    }
    if (PumpWindowMessagesLocked() != 0) return 0;
    for (;;) {
        const int code = CheckAnyInput(ANY_INPUT);
        if (code != 0) return code;
        SleepMilliseconds(1);
        if (PumpWindowMessagesLocked() != 0) return 0;
    }
}

int WaitMilliseconds(int milliseconds)
{
    // The last 4 ms are spun because a 1 ms sleep can oversleep by several.
    constexpr int64_t SPIN_MICROSECONDS = 4000;
    const int64_t start = GetMicrosecondCount();
    const int64_t duration = static_cast<int64_t>(milliseconds) * 1000;
    if (start < 0) {
        // No clock to spin on: a spin would never end, so sleep the time out.
        if (milliseconds > 0) SleepMilliseconds(milliseconds);
        return 0;
    }
    if (duration > SPIN_MICROSECONDS) {
        while (PumpWindowMessagesLocked() == 0) {
            if (GetMicrosecondCount() >= start + duration - SPIN_MICROSECONDS) break;
            SleepMilliseconds(1);
        }
    }
    while (GetMicrosecondCount() < start + duration) {
    }
    return 0;
}

} // namespace Quarn
