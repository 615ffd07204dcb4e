// Starting a child program from a test. Wine occasionally refuses a process
// start while the machine is very busy, so a refused start is tried again
// before the test gives up on it.
#pragma once

#include <windows.h>

#include <string>

namespace QnTest {

// Starts `commandLine` (and `application` when given); false when every try
// was refused, with the last error in *error.
inline bool StartProcess(const wchar_t *application, std::wstring commandLine, PROCESS_INFORMATION *process,
                         DWORD *error = nullptr)
{
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (CreateProcessW(application, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                           process))
            return true;
        if (error != nullptr) *error = GetLastError();
        Sleep(1000);
    }
    return false;
}

} // namespace QnTest
