// Narrow and wide print entry points: the print engine bound to the process's
// narrow encoding or to its wide encoding. Narrow forms write the narrow
// encoding and take %s as narrow text; wide forms write the wide encoding and
// take %s as wide text; both pass the two argument encodings so that %S and
// %C convert from the other side. Reading the encodings chooses the default
// ones first when nothing has chosen them yet. No state of its own; called by
// the engine and by programs wherever they would call sprintf.

#include "Base/QnCharPrint.h"

#include "Base/QnRuntime.h"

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

// The four forms of one family (bounded and unbounded, each taking "..." or a
// va_list), written once: the Narrow family, the Wide family, and the second
// narrow family whose names end in Narrow, which behaves as the Narrow one.
#define QN_PRINT_FAMILY(prefix, suffix, Char, print)                                 \
    int prefix##Vsnprintf##suffix(Char *buffer, int size, const Char *format, va_list args) \
    {                                                                                 \
        return print(buffer, size, format, args);                                     \
    }                                                                                 \
    int prefix##Vsprintf##suffix(Char *buffer, const Char *format, va_list args)      \
    {                                                                                 \
        return print(buffer, INT_MAX, format, args);                                  \
    }                                                                                 \
    int prefix##Snprintf##suffix(Char *buffer, int size, const Char *format, ...)     \
    {                                                                                 \
        va_list args;                                                                 \
        va_start(args, format);                                                       \
        const int result = print(buffer, size, format, args);                         \
        va_end(args);                                                                 \
        return result;                                                                \
    }                                                                                 \
    int prefix##Sprintf##suffix(Char *buffer, const Char *format, ...)                \
    {                                                                                 \
        va_list args;                                                                 \
        va_start(args, format);                                                       \
        const int result = print(buffer, INT_MAX, format, args);                      \
        va_end(args);                                                                 \
        return result;                                                                \
    }

QN_PRINT_FAMILY(Narrow, , char, NarrowPrint)
QN_PRINT_FAMILY(Wide, , wchar_t, WidePrint)
QN_PRINT_FAMILY(Tx, Narrow, char, NarrowPrint)

#undef QN_PRINT_FAMILY

} // namespace Quarn
