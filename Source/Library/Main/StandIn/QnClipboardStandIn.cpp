// Temporary clipboard for text input until the window layer's clipboard
// exists: it holds nothing and refuses text.

#include <windows.h>

namespace Quarn {

int GetClipboardTextW(wchar_t *) { return -1; }
int SetClipboardTextW(const wchar_t *) { return -1; }

} // namespace Quarn
