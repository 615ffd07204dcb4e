// The replaceable fatal-stop hook. FatalErrorExit runs it before it ends the
// program, so a test can turn a fatal error into an exception and check it.

#include "Base/QnLibraryFlags.h"
#include "System/QnSystem.h"

namespace Quarn {

FatalStopHook SetFatalStopHook(FatalStopHook hook)
{
    FatalStopHook previous = LibraryFlags.fatalStopHook;
    LibraryFlags.fatalStopHook = hook;
    return previous;
}

void RunFatalStopHook(const wchar_t *message)
{
    if (LibraryFlags.fatalStopHook != nullptr) LibraryFlags.fatalStopHook(message);
}

} // namespace Quarn
