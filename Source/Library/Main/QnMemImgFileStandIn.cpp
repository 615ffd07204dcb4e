// Temporary loading of memory images from files until the image readers
// exist: every file counts as unreadable.

#include "Quarn/QnMemImg.h"

namespace Quarn {

int CreateMemImgFromFile(const wchar_t *, MEMIMG *, uint32_t, int, int) { return -1; }

} // namespace Quarn
