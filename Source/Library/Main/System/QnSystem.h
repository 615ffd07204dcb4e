// The system area's engine-only half: the clock and date conversions the
// platform code shares, the processor query, the unlocked twins of the
// three program calls (run under the API lock by their public forms) and the
// replaceable fatal stop. Internal to the engine.
#pragma once

#include "Quarn/QnSystem.h"

#include <cstdint>

#include <windows.h>

namespace Quarn {

// Exact counter x 1,000,000 / frequency; -1 for a zero frequency.
int64_t CounterToMicroseconds(uint64_t counter, uint64_t frequency);
int FileTimeToDateTimeRecord(const FILETIME *fileTime, DATETIMERECORD *out);   // 0, or -1 (zeroed) when unconvertible
// CPUID leaf into eax, ebx, ecx, edx; 0 when the processor has no CPUID or
// not that leaf.
int ReadCpuid(uint32_t leaf, uint32_t registers[4]);
// The unlocked twins; the caller holds the API lock.
int InitLibrary();          // 0, also when already started; -1 on failure
int EndLibrary();           // always 0
int PumpWindowMessages();   // -1 once an end was requested, else 0
[[noreturn]] void FatalErrorExitUtf16(const wchar_t *message);

// Ends the program at once for damage found in a heap: the caller has logged
// the message and its dump line already. Nothing else runs (no library end,
// no leak report): both would walk the damaged heap. Only the fatal-stop hook
// sees the message first.
[[noreturn]] void FatalStopNow(const wchar_t *message);

// The fatal stop is replaceable so that tests can observe fatal errors: a hook
// receives the message and may throw; if it returns, the program still ends.
using FatalStopHook = void (*)(const wchar_t *message);
FatalStopHook SetFatalStopHook(FatalStopHook hook);
void RunFatalStopHook(const wchar_t *message);

} // namespace Quarn
