// Temporary current-folder query until the file-access table exists: asks the
// system directly, as the disk back end will.

#include "QnFileAccessStandIn.h"

#include <windows.h>

namespace Quarn {

int FileAccessGetCurrentDir(wchar_t *buffer, int bufferSize)
{
    const int units = bufferSize / static_cast<int>(sizeof(wchar_t));
    if (buffer == nullptr || units <= 0) return 0;
    const DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(units), buffer);
    if (length == 0 || length >= static_cast<DWORD>(units)) {
        buffer[0] = L'\0';
        return 0;
    }
    return static_cast<int>(length);
}

} // namespace Quarn
