// Temporary IME services for the window procedure and activation until the
// IME side of text input exists: no composition is kept, so the system's own
// handling answers every IME message.

#include "QnInputString.h"

namespace Quarn {

LRESULT HandleImeMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(window, message, wParam, lParam);
}
int NoteImeOpenOnActivation() { return 0; }
int FreeImeInputData() { return 0; }

} // namespace Quarn
