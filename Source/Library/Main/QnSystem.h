// The engine's clocks and the fatal exit. The millisecond counter is the
// common time base of the pump, the log, the heaps and frame pacing.
#pragma once

#include <cstdint>

namespace Quarn {

struct DATETIMERECORD {
    int32_t Year, Mon, Day, Hour, Min, Sec;   // local time
};

int32_t GetMillisecondCount();   // 31-bit wrapping milliseconds; -1 when unavailable
int64_t GetMicrosecondCount();   // -1 when unavailable
int GetLocalDateTime(DATETIMERECORD *out);

// Ends the program at once after logging the message; never returns unless a
// fatal-stop hook throws out of it.
[[noreturn]] void FatalErrorExit(const wchar_t *message);
[[noreturn]] void FatalErrorExitUtf16(const wchar_t *message);

// The fatal stop is replaceable so that tests can observe fatal errors: a hook
// receives the message and may throw; if it returns, the program still ends.
using FatalStopHook = void (*)(const wchar_t *message);
FatalStopHook SetFatalStopHook(FatalStopHook hook);
void RunFatalStopHook(const wchar_t *message);

} // namespace Quarn
