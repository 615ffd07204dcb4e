// Neutral font system until fonts exist: set-up and end succeed without a
// "Font" type, there is never a default font to keep across a mode change, and
// the default-font settings are accepted and forgotten.

#include "QnFont.h"

namespace Quarn {

int SetupFontSystem() { return 0; }
int ShutdownFontSystem() { return 0; }
int QueryDefaultFontHandle() { return -1; }
int IsFontHandleValid(int) { return 0; }
int GetFontHandleInfoW(wchar_t *, int *, int *, int, int *, int *, int *, int *) { return -1; }
int QueryFontCharSpacing(int) { return -1; }
int ConfigureDefaultFontW(const wchar_t *, int, int, int, int, int, int) { return 0; }
int SetDefaultFontCharSpacing(int) { return 0; }

} // namespace Quarn
