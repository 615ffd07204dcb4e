// The replaceable fatal-stop hook. FatalErrorExit runs it before it ends the
// program, so a test can turn a fatal error into an exception and check it.

#include "QnSystem.h"

namespace Quarn {

namespace {
FatalStopHook CurrentFatalStopHook = nullptr;
}

FatalStopHook SetFatalStopHook(FatalStopHook hook)
{
    FatalStopHook previous = CurrentFatalStopHook;
    CurrentFatalStopHook = hook;
    return previous;
}

void RunFatalStopHook(const wchar_t *message)
{
    if (CurrentFatalStopHook != nullptr) CurrentFatalStopHook(message);
}

} // namespace Quarn
