// The engine's clocks, the system report, the version query and the fatal
// exit. The millisecond counter is the common time base of the pump, the log,
// the heaps and frame pacing.
#pragma once

#include <cstdint>

#include <windows.h>

namespace Quarn {

struct DATETIMERECORD {
    int32_t Year, Mon, Day, Hour, Min, Sec;   // local time
};

int32_t GetMillisecondCount();   // 31-bit wrapping milliseconds; -1 when unavailable
int64_t GetMicrosecondCount();   // -1 when unavailable
// Exact counter x 1,000,000 / frequency; -1 for a zero frequency.
int64_t CounterToMicroseconds(uint64_t counter, uint64_t frequency);
int GetLocalDateTime(DATETIMERECORD *out);
int FileTimeToDateTimeRecord(const FILETIME *fileTime, DATETIMERECORD *out);   // 0, or -1 (zeroed) when unconvertible

// CPUID leaf into eax, ebx, ecx, edx; 0 when the processor has no CPUID or
// not that leaf.
int ReadCpuid(uint32_t leaf, uint32_t registers[4]);

int GetPcInformation(wchar_t *osText, wchar_t *directXText, wchar_t *cpuName, int *cpuMhz, double *freeMemoryMb,
                     double *totalMemoryMb, wchar_t *videoText, wchar_t *videoDriverText, double *freeVideoMemoryMb,
                     double *totalVideoMemoryMb);
int GetPcInformationNarrow(char *osText, char *directXText, char *cpuName, int *cpuMhz, double *freeMemoryMb,
                           double *totalMemoryMb, char *videoText, char *videoDriverText, double *freeVideoMemoryMb,
                           double *totalVideoMemoryMb);
const struct PcInformation *GetPcInformationBlock();
int GetVersionInfo(int *libraryVersion, int *directXVersion, int *osVersionCode);
int LogSystemInformation();

// The three calls a program makes: start once, pump once per frame while it
// returns 0, end once. Each holds the API lock around its unlocked twin.
int InitLibraryLocked();
int EndLibraryLocked();
int PumpWindowMessagesLocked();   // -1 once an end was requested

int InitLibrary();          // 0, also when already started; -1 on failure
int EndLibrary();           // always 0
int PumpWindowMessages();   // -1 once an end was requested, else 0

// Ends the program at once after logging the message; never returns unless a
// fatal-stop hook throws out of it.
[[noreturn]] void FatalErrorExit(const wchar_t *message);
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
