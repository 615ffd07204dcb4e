// Test helper: a scope that ends the program with a failure, naming what
// it guards, when it is not left within its time, so that a case stuck in a
// system component (a filter graph that never completes) fails at once
// instead of holding the whole run until the test driver's limit. A scope
// that makes steady progress through many cases feeds the guard at each,
// so that its time bounds one case, not the whole run, and may say what it
// is doing, which the failure then names.
#pragma once

#include <windows.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <utility>

namespace QnTest {

class HangGuard {
public:
    HangGuard(std::string what, DWORD ms)
        : what_(std::move(what)), ms_(ms), done_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          fed_(CreateEventW(nullptr, FALSE, FALSE, nullptr))
    {
        thread_ = CreateThread(nullptr, 0, &Watch, this, 0, nullptr);
    }
    ~HangGuard()
    {
        SetEvent(done_);
        WaitForSingleObject(thread_, INFINITE);
        CloseHandle(thread_);
        CloseHandle(done_);
        CloseHandle(fed_);
    }
    // The guarded scope has moved on: its time starts again.
    void Feed() { SetEvent(fed_); }
    // The guarded scope has moved on to `now`, which a failure names.
    void Feed(std::string now)
    {
        {
            const std::lock_guard<std::mutex> lock(nowLock_);
            now_ = std::move(now);
        }
        SetEvent(fed_);
    }
    HangGuard(const HangGuard &) = delete;
    HangGuard &operator=(const HangGuard &) = delete;

private:
    static DWORD WINAPI Watch(void *self)
    {
        const HangGuard *guard = static_cast<const HangGuard *>(self);
        const HANDLE events[2] = {guard->done_, guard->fed_};
        DWORD woken;
        while ((woken = WaitForMultipleObjects(2, events, FALSE, guard->ms_)) == WAIT_OBJECT_0 + 1) {
        }
        if (woken == WAIT_TIMEOUT) {
            std::string what = guard->what_;
            {
                const std::lock_guard<std::mutex> lock(guard->nowLock_);
                if (!guard->now_.empty()) what += " (" + guard->now_ + ")";
            }
            std::printf("hung: %s did not end within %lu ms; ending the program\n", what.c_str(),
                        static_cast<unsigned long>(guard->ms_));
            std::fflush(stdout);
            TerminateProcess(GetCurrentProcess(), 3);
        }
        return 0;
    }

    std::string what_;
    mutable std::mutex nowLock_;
    std::string now_;
    DWORD ms_;
    HANDLE done_;
    HANDLE fed_;
    HANDLE thread_ = nullptr;
};

} // namespace QnTest
