// Shared by the print engine and the scan engine. Internal to the engine.
#pragma once

#include "Quarn/QnCharPrint.h"

#include <cstdint>

namespace Quarn {

// The decimal number at code, which moves past its digits; shared with the
// scan engine's field widths.
int ParseFormatNumber(const uint32_t *&code);

} // namespace Quarn
