// Narrow scan entry points: the scan engine bound to the process's narrow
// encoding, %s storing narrow text and %S wide text. Reading the encodings
// chooses the default ones first when nothing has chosen them yet. No state
// of its own; called wherever the engine or a program would call sscanf.

#include "Quarn/QnCharScan.h"

#include "Base/QnRuntime.h"

namespace Quarn {

int TxVsscanfNarrow(const char *input, const char *format, va_list args)
{
    const TextEncoding narrow = GetNarrowTextEncoding();
    return TxVsscanfEx(narrow, 0, narrow, GetWideTextEncoding(), input, format, args);
}

int TxSscanfNarrow(const char *input, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    const int result = TxVsscanfNarrow(input, format, args);
    va_end(args);
    return result;
}

} // namespace Quarn
