// The window layer's state record, WindowState, and the API lock that
// serialises the library's entry points between threads. The record also
// holds what the system report finds out about the machine (PcInformation
// and the processor fields), which survives every window-system start-up.
#pragma once

#include "QnThread.h"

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

constexpr int API_LOCK_QUEUE_SIZE = 4096;

struct ApiLockWaiter {
    uint32_t threadId;
    HANDLE event;   // manual-reset; belongs to the slot's thread while it waits
};

struct ApiLock {
    int32_t depth;                                // owner's recursion; 0 when free
    int32_t locked;
    uint32_t owner;                               // 0xFFFFFFFF after release
    ApiLockWaiter waiters[API_LOCK_QUEUE_SIZE];   // oldest first
    volatile LONG eventsCreated;
    int32_t waiterCount;
    TrackedLock guard;                            // protects every field above
};

struct WindowStateRecord {
    PcInformation pcInformation;
    int32_t logicalProcessorCount;
    int32_t usePerformanceCounter;
    int64_t performanceFrequency;   // counts per second
    int32_t directXVersion;
    int32_t osVersionCode;
    int32_t mmxUsable;
    int32_t sseUsable;
    int32_t sse2Usable;
    int32_t timeStampCounterAvailable;
    uint64_t timeStampCountsPerSecond;
    ApiLock apiLock;
};
extern WindowStateRecord WindowState;

void EnterApiLock();
void LeaveApiLock();
void DestroyApiLock();

} // namespace Quarn
