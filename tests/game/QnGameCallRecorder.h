// The one call log of the recording programs, which link game sources
// against the recording engine (QnGameRecordingEngine.h; no engine at all):
// each recorded call appends one line "Name a,b,c" and a test takes the
// lines to compare them with the exact calls it expects.
#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace QnGameTest {

struct CallLogRecord {
    std::vector<std::string> calls;
};

inline CallLogRecord CallLog;

template <typename... Values>
int RecordCall(const char *name, Values... values)
{
    std::ostringstream text;
    text << name;
    [[maybe_unused]] const char *separator = " ";
    ((text << separator << values, separator = ","), ...);
    CallLog.calls.push_back(text.str());
    return 0;
}

// The calls recorded since the last take.
inline std::vector<std::string> TakeCalls()
{
    std::vector<std::string> calls;
    calls.swap(CallLog.calls);
    return calls;
}

} // namespace QnGameTest
