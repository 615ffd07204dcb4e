// The text-input area's engine-only functions: what library start-up, end
// and the pump call. Provided by StandIn/QnTextInputStandIn.cpp until the
// area is built.
#pragma once

#include <cstdint>

namespace Quarn {

int InitializeTextInput();
int TerminateTextInput();
int ServiceImeAndTextInput();
int DeleteAllTextInputs();

} // namespace Quarn
