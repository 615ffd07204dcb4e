// Temporary fatal exit until the library's end sequence exists: the message
// goes to the debugger, the hook runs, and the process ends at once.

#include "../QnSystem.h"

#include <windows.h>

namespace Quarn {

void FatalErrorExit(const wchar_t *message)
{
    RunFatalStopHook(message);
    OutputDebugStringW(message);
    OutputDebugStringW(L"\n");
    ExitProcess(static_cast<UINT>(-1));
}

void FatalErrorExitUtf16(const wchar_t *message)
{
    FatalErrorExit(message);
}

} // namespace Quarn
