// Windows half of the runtime layer: the OEM code page and the process's
// current folder, in UTF-16.

#include "Base/QnRuntime.h"

namespace Quarn {

UINT PlatformGetOemCodePage()
{
    return GetOEMCP();
}

int PlatformSetCurrentDirectory(const wchar_t *path)
{
    return SetCurrentDirectoryW(path) ? 0 : -1;
}

void PlatformGetCurrentDirectory(wchar_t *buffer, int units)
{
    if (units <= 0) return;
    const DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(units), buffer);
    if (n == 0 || n >= static_cast<DWORD>(units)) buffer[0] = 0;
}

} // namespace Quarn
