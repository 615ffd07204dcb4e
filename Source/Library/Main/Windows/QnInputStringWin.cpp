// The IME side of text input: start-up and end of the text-input state,
// switching the IME on while the program wants it or a key-input field
// exists, cancelling a composition when the character buffer is cleared, and
// the per-frame service that ends by editing the active field. Called by
// library start-up and end, the window procedure, activation and the pump.

#include "../QnInputString.h"

#include "../QnLateBoundApi.h"
#include "../QnLog.h"
#include "../QnWindow.h"

#include <imm.h>

namespace Quarn {

int InitializeTextInput()
{
    WriteLogTextUtf16(L"文字コードバッファの初期化を行います... ");
    TextInputState.run = TextInputRunRecord{};
    WriteLogTextUtf16(L"完了しました\n");
    return 0;
}

int TerminateTextInput() { return 0; }

int UpdateImeEnable(int force)
{
    TextInputStateRecord &s = TextInputState;
    const int enabled = s.settings.useIme || s.run.fieldExists ? 1 : 0;
    if (enabled == s.settings.imeEnabled && !force) return 0;
    if (LateBoundApi.WINNLSEnableIME != nullptr) LateBoundApi.WINNLSEnableIME(WindowState.mainWindow, enabled);
    s.settings.imeEnabled = enabled;
    return 0;
}

int SetUseIme(int flag)
{
    TextInputState.settings.useIme = flag;
    return UpdateImeEnable(0);
}

int GetImeUseSetting() { return TextInputState.settings.useIme; }

int CancelImeComposition()
{
    const HWND window = WindowState.mainWindow;
    if (window == nullptr || !TextInputState.settings.imeEnabled || !TextInputState.run.imeOpen) return 0;
    if (LateBoundApi.ImmGetContext == nullptr) return 0;
    const HIMC context = LateBoundApi.ImmGetContext(window);
    if (context == nullptr) return 0;
    LateBoundApi.ImmNotifyIME(context, NI_COMPOSITIONSTR, CPS_CANCEL, 0);
    LateBoundApi.ImmReleaseContext(window, context);
    return 0;
}

int ServiceImeAndTextInput()
{
    const int active = TextInputState.run.activeHandle;
    if (active == -1) return 0;
    const KEYINPUTFIELD *field = LookupTextInput(active);
    if (field == nullptr) return -1;
    if (field->ended) return 0;
    return ProcessActiveTextInput();
}

} // namespace Quarn
