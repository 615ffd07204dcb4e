// The engine's clocks, the system report, the version query and the fatal
// exit. The millisecond counter is the common time base of the pump, the log,
// the heaps and frame pacing.
#pragma once

#include <cstdint>

#include <windows.h>

namespace Quarn {

// What the system report and the program's queries know about the machine.
// Texts are UTF-16 (the CPU name in the wide encoding); the DirectX and video
// fields are filled by the graphics side.
struct PcInformation {
    wchar_t osText[256];
    wchar_t directXText[256];
    wchar_t cpuName[256];
    int32_t cpuMhz;
    uint64_t freePhysicalMemory;    // bytes
    uint64_t totalPhysicalMemory;   // bytes
    wchar_t videoText[256];
    wchar_t videoDriverText[256];
    uint32_t freeVideoMemory;       // bytes
    uint32_t totalVideoMemory;      // bytes
};

struct DATETIMERECORD {
    int32_t Year, Mon, Day, Hour, Min, Sec;   // local time
};

int32_t GetMillisecondCount();   // 31-bit wrapping milliseconds; -1 when unavailable
int64_t GetMicrosecondCount();   // -1 when unavailable
int GetLocalDateTime(DATETIMERECORD *out);

int GetPcInformation(wchar_t *osText, wchar_t *directXText, wchar_t *cpuName, int *cpuMhz, double *freeMemoryMb,
                     double *totalMemoryMb, wchar_t *videoText, wchar_t *videoDriverText, double *freeVideoMemoryMb,
                     double *totalVideoMemoryMb);
int GetPcInformationNarrow(char *osText, char *directXText, char *cpuName, int *cpuMhz, double *freeMemoryMb,
                           double *totalMemoryMb, char *videoText, char *videoDriverText, double *freeVideoMemoryMb,
                           double *totalVideoMemoryMb);
const PcInformation *GetPcInformationBlock();
int GetVersionInfo(int *libraryVersion, int *directXVersion, int *osVersionCode);
int LogSystemInformation();

// The three calls a program makes: start once, pump once per frame while it
// returns 0, end once. Each holds the API lock around its unlocked twin.
int InitLibraryLocked();
int EndLibraryLocked();
int PumpWindowMessagesLocked();   // -1 once an end was requested

// Ends the program at once after logging the message; never returns unless a
// fatal-stop hook throws out of it.
[[noreturn]] void FatalErrorExit(const wchar_t *message);

} // namespace Quarn
