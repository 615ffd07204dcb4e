// Temporary key-input and IME services for library start-up, end, the window
// system's end and the pump until text input exists: there are no fields and
// no IME to serve.

#include "QnTextInput.h"

namespace Quarn {

int InitializeTextInput() { return 0; }
int TerminateTextInput() { return 0; }
int ServiceImeAndTextInput() { return 0; }
int DeleteAllTextInputs() { return 0; }
int PushInputCharW(wchar_t) { return 0; }
LRESULT HandleImeMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(window, message, wParam, lParam);
}
int GetImeUseSetting() { return 0; }
int NoteImeOpenOnActivation() { return 0; }

} // namespace Quarn
