// Narrow and wide print entry points: the print engine bound to the process's
// narrow encoding or to its wide encoding. Narrow forms write the narrow
// encoding and take %s as narrow text; wide forms write the wide encoding and
// take %s as wide text; both pass the two argument encodings so that %S and
// %C convert from the other side. Reading the encodings chooses the default
// ones first when nothing has chosen them yet. No state of its own; called by
// the engine and by programs wherever they would call sprintf.

#include "QnCharPrint.h"

#include "QnRuntime.h"

#include <climits>

namespace Quarn {

namespace {

int NarrowPrint(char *buffer, int size, const char *format, va_list args)
{
    const TextEncoding narrow = GetNarrowTextEncoding();
    return TxVsnprintfEx(narrow, 0, narrow, GetWideTextEncoding(), buffer, size, format, args);
}

int WidePrint(wchar_t *buffer, int size, const wchar_t *format, va_list args)
{
    const TextEncoding wide = GetWideTextEncoding();
    return TxVsnprintfEx(wide, 1, GetNarrowTextEncoding(), wide, buffer, size, format, args);
}

} // namespace

int NarrowVsnprintf(char *buffer, int size, const char *format, va_list args)
{
    return NarrowPrint(buffer, size, format, args);
}

int NarrowVsprintf(char *buffer, const char *format, va_list args)
{
    return NarrowPrint(buffer, INT_MAX, format, args);
}

int NarrowSnprintf(char *buffer, int size, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    const int result = NarrowPrint(buffer, size, format, args);
    va_end(args);
    return result;
}

int NarrowSprintf(char *buffer, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    const int result = NarrowPrint(buffer, INT_MAX, format, args);
    va_end(args);
    return result;
}

int WideVsnprintf(wchar_t *buffer, int size, const wchar_t *format, va_list args)
{
    return WidePrint(buffer, size, format, args);
}

int WideVsprintf(wchar_t *buffer, const wchar_t *format, va_list args)
{
    return WidePrint(buffer, INT_MAX, format, args);
}

int WideSnprintf(wchar_t *buffer, int size, const wchar_t *format, ...)
{
    va_list args;
    va_start(args, format);
    const int result = WidePrint(buffer, size, format, args);
    va_end(args);
    return result;
}

int WideSprintf(wchar_t *buffer, const wchar_t *format, ...)
{
    va_list args;
    va_start(args, format);
    const int result = WidePrint(buffer, INT_MAX, format, args);
    va_end(args);
    return result;
}

// The second family names the narrow side only; it behaves as the Narrow forms.
int TxVsnprintfNarrow(char *buffer, int size, const char *format, va_list args)
{
    return NarrowPrint(buffer, size, format, args);
}

int TxVsprintfNarrow(char *buffer, const char *format, va_list args)
{
    return NarrowPrint(buffer, INT_MAX, format, args);
}

int TxSnprintfNarrow(char *buffer, int size, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    const int result = NarrowPrint(buffer, size, format, args);
    va_end(args);
    return result;
}

int TxSprintfNarrow(char *buffer, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    const int result = NarrowPrint(buffer, INT_MAX, format, args);
    va_end(args);
    return result;
}

} // namespace Quarn
