// Temporary archive-aware file system start and end until the archive layer
// has them: there is no archive cache or lock to set up yet, so both only
// track whether the system is up, as the real ones report it.

#include "QnSystemServices.h"

namespace Quarn {

namespace {
int ArchiveSystemUp = 0;
}

int InitializeArchiveSystem()
{
    if (ArchiveSystemUp) return -1;
    ArchiveSystemUp = 1;
    return 0;
}

int TerminateArchiveSystem()
{
    if (!ArchiveSystemUp) return -1;
    ArchiveSystemUp = 0;
    return 0;
}

} // namespace Quarn
