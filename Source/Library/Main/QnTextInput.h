// The text-input area's engine-only functions: what library start-up, end
// and the pump call. Provided by StandIn/QnTextInputStandIn.cpp until the
// area is built.
#pragma once

#include <cstdint>

#include <windows.h>

namespace Quarn {

int InitializeTextInput();
int TerminateTextInput();
int ServiceImeAndTextInput();
int DeleteAllTextInputs();

// ---- What the window procedure and activation need ---------------------------

int PushInputCharW(wchar_t character);   // -1 when the buffer is full
LRESULT HandleImeMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
int GetImeUseSetting();
int NoteImeOpenOnActivation();

} // namespace Quarn
