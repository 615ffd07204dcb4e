// Formatted scan: the engine's own sscanf, reading values out of a string of
// any text encoding under a format of the same encoding, and its entry points
// bound to the narrow encoding. Results count the values stored; a mismatch
// is never an error, the scan simply ends. Destination strings are written
// without a bound.
#pragma once

#include "QnChar.h"

#include <cstdarg>

namespace Quarn {

// stringIsWide 0: %s and %c store in narrowEncoding, %S and %C in
// wideEncoding; non-zero swaps them. %[ stores in the input's encoding.
// Returns 0 when a work area cannot be allocated.
int TxVsscanfEx(TextEncoding inputEncoding, int stringIsWide, TextEncoding narrowEncoding,
                TextEncoding wideEncoding, const void *input, const void *format, va_list args);
int TxSscanfEx(TextEncoding inputEncoding, int stringIsWide, TextEncoding narrowEncoding,
               TextEncoding wideEncoding, const void *input, const void *format, ...);

// ---- Narrow entry points ----------------------------------------------------
// Input and format in the narrow encoding; %s stores narrow text.

int TxSscanfNarrow(const char *input, const char *format, ...);
int TxVsscanfNarrow(const char *input, const char *format, va_list args);

} // namespace Quarn
