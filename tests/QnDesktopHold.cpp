// Keeps the Wine desktop in use for a whole test session; started by
// scripts/wine-session.sh before the session's command and ended with the
// session's server.
//
// Wine ends its desktop process about a second after the last other program
// on the desktop has gone. The next program that needs the desktop then
// starts a new desktop process, which inherits that program's error output.
// Under CTest that output is the runner's pipe: the runner waits for the pipe
// to close, so it keeps waiting for a test program that has long ended while
// other programs keep the desktop busy, up to the test's timeout. As long as
// this program holds the desktop, the one wineboot started (its output on
// /dev/null) stays. The file named by the argument is written once the
// desktop is held, so the session can wait for that instead of guessing.

#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int)
{
    // Asking for the desktop window makes this thread one of the desktop's
    // users (and starts the desktop process, should it be gone already).
    if (GetDesktopWindow() == nullptr) return 1;
    if (commandLine != nullptr && commandLine[0] != '\0') {
        const HANDLE marker = CreateFileA(commandLine, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (marker == INVALID_HANDLE_VALUE) return 1;
        CloseHandle(marker);
    }
    // The thread answers what the system sends it: a holder that never
    // pumped would keep other programs waiting on it, up to their end.
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    return 0;
}
