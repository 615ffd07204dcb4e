// Temporary input services until the input front end exists: no key, joypad
// or mouse button is ever held, and starting, ending and the per-frame
// refreshes succeed without a device.

#include "QnLibraryFlags.h"
#include "QnInput.h"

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
