// Temporary start and end of the "File" handle type until file handles exist:
// no handle type is registered, so both only track whether the layer is up,
// as the real ones report it.

#include "QnSystemServices.h"

namespace Quarn {

namespace {
int FileHandlesUp = 0;
}

int InitializeFileAccess()
{
    if (FileHandlesUp) return -1;
    FileHandlesUp = 1;
    return 0;
}

int TerminateFileAccess()
{
    if (!FileHandlesUp) return -1;
    FileHandlesUp = 0;
    return 0;
}

} // namespace Quarn
