// Test helper: the engine's millisecond clock, taken over for a scope so that
// a test decides when time passes. Everything that reads the system's
// millisecond timer through the late-bound table (the millisecond count, the
// log's stamps, the main-thread service budget) reads QnTest::FakeNow instead.
#pragma once

#include "Base/QnLateBoundApi.h"

#include <windows.h>

namespace QnTest {

inline volatile DWORD FakeNow = 0;
inline DWORD WINAPI FakeClock() { return FakeNow; }

class FakeClockScope {
public:
    explicit FakeClockScope(DWORD start = 1000)
    {
        Quarn::LoadLateBoundApis();
        real_ = Quarn::LateBoundApi.timeGetTime;
        FakeNow = start;
        Quarn::LateBoundApi.timeGetTime = &FakeClock;
    }
    ~FakeClockScope() { Quarn::LateBoundApi.timeGetTime = real_; }
    FakeClockScope(const FakeClockScope &) = delete;
    FakeClockScope &operator=(const FakeClockScope &) = delete;

private:
    decltype(Quarn::LateBoundApi.timeGetTime) real_;
};

} // namespace QnTest
