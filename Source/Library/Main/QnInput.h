// The input area's engine-only functions: what library start-up, end, the
// pump and the waits call. Provided by StandIn/QnInputStandIn.cpp until the
// area is built.
#pragma once

#include <cstdint>

namespace Quarn {

int InitializeInput();   // -1 on failure
int TerminateInput();
int RefreshKeyboardMouseGuarded(int pumpFirst);
int UpdateJoypadVibration();
// Non-zero code of the first input held among the kinds in flags (1 keyboard,
// 2 joypads, 4 mouse buttons), else 0.
int CheckAnyInput(int flags);

} // namespace Quarn
