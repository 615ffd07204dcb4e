// Temporary input query for WaitAnyKey until the input front end exists: no
// key, joypad or mouse button is ever held.

#include "QnLibraryFlags.h"

namespace Quarn {

int CheckAnyInput(int)
{
    return 0;
}

} // namespace Quarn
