// Temporary input services until the input front end exists: no key, joypad
// or mouse button is ever held, and starting, ending and the per-frame
// refreshes succeed without a device.

#include "QnInput.h"
#include "QnLibraryFlags.h"
#include "QnSystemServices.h"

namespace Quarn {

int CheckAnyInput(int)
{
    return 0;
}

int InitializeInput() { return 0; }
int TerminateInput() { return 0; }
int RefreshKeyboardMouseGuarded(int) { return 0; }
int UpdateJoypadVibration() { return 0; }

} // namespace Quarn

namespace Quarn {

int UpdateTouchInput(const TOUCHINPUTDATA *) { return 0; }
int SetSysKeyFlagA() { return 0; }
int ClearSysKeyFlagA() { return 0; }
int SetSysKeyFlagB() { return 0; }
int ClearSysKeyFlagB() { return 0; }
int UsesDirectInputMouse() { return 0; }
int GetDirectInputWheel(int) { return 0; }
float GetDirectInputWheelF(int) { return 0.0f; }
int ReacquireInputDevices() { return 0; }
int RefreshVibrationOutput() { return 0; }

} // namespace Quarn
