// Temporary library end until the start-up and end sequences exist: there is
// nothing to tear down yet.

#include "QnSystem.h"

namespace Quarn {

int EndLibrary()
{
    return 0;
}

} // namespace Quarn
