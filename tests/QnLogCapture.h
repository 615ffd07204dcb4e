// Test helpers for code that reports through the log and the fatal stop: a
// scope that collects every log entry, and a scope that turns a fatal stop
// into a C++ exception the test can catch.
#pragma once

#include "QnLog.h"
#include "QnLogStandIn.h"
#include "QnSystem.h"

#include <string>
#include <vector>

namespace QnTest {

class LogCapture {
public:
    LogCapture() { previous_ = Quarn::SetLogCaptureHook(&Collect); Entries().clear(); }
    ~LogCapture() { Quarn::SetLogCaptureHook(previous_); }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    const std::vector<std::wstring> &entries() const { return Entries(); }
    void clear() { Entries().clear(); }
    std::wstring joined() const
    {
        std::wstring all;
        for (const std::wstring &entry : Entries()) all += entry;
        return all;
    }
    int count(const std::wstring &text) const
    {
        int n = 0;
        for (const std::wstring &entry : Entries())
            if (entry.find(text) != std::wstring::npos) ++n;
        return n;
    }
    bool contains(const std::wstring &text) const { return joined().find(text) != std::wstring::npos; }
    // The first entry containing `text`, or empty.
    std::wstring find(const std::wstring &text) const
    {
        for (const std::wstring &entry : Entries())
            if (entry.find(text) != std::wstring::npos) return entry;
        return {};
    }

private:
    static std::vector<std::wstring> &Entries()
    {
        static std::vector<std::wstring> entries;
        return entries;
    }
    static void Collect(const wchar_t *text) { Entries().push_back(text); }
    Quarn::LogCaptureHook previous_;
};

struct FatalStopped {
    std::wstring message;
};

class FatalStopCatcher {
public:
    FatalStopCatcher() { previous_ = Quarn::SetFatalStopHook(&Throw); }
    ~FatalStopCatcher() { Quarn::SetFatalStopHook(previous_); }
    FatalStopCatcher(const FatalStopCatcher &) = delete;
    FatalStopCatcher &operator=(const FatalStopCatcher &) = delete;

private:
    static void Throw(const wchar_t *message) { throw FatalStopped{message}; }
    Quarn::FatalStopHook previous_;
};

} // namespace QnTest
