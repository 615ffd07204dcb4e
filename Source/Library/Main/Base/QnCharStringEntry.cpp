// Narrow and wide string entry points: the string operations bound to the
// process's narrow encoding (char strings) or wide encoding (wchar_t strings),
// for engine and program code that does not name an encoding. Each entry
// point reads the encoding on every call, so the first one made, even before
// library start-up, chooses the default encodings. No state of its own; the
// list of entry points lives in QnCharString.h. The definitions are
// qualified, so an entry point whose list line differs from its written
// declaration in Quarn/QnCharString.h fails to compile.

#include "Base/QnCharString.h"
#include "Base/QnRuntime.h"

#define QN_CHAR_STRING_DEFINE(entryName, encoding, name, result, parameters, ...)     \
    result(::Quarn::entryName) parameters                                             \
    {                                                                                 \
        return static_cast<result>(Tx##name(encoding, __VA_ARGS__));                  \
    }

#define QN_CHAR_STRING_DEFINE_TX_NARROW(family, name, result, parameters, ...) \
    QN_CHAR_STRING_DEFINE(Tx##name##Narrow, GetNarrowTextEncoding(), name, result, parameters, __VA_ARGS__)
#define QN_CHAR_STRING_DEFINE_NARROW(family, name, result, parameters, ...) \
    QN_CHAR_STRING_NARROW_##family(                                         \
        QN_CHAR_STRING_DEFINE(Narrow##name, GetNarrowTextEncoding(), name, result, parameters, __VA_ARGS__))
#define QN_CHAR_STRING_DEFINE_WIDE(family, name, result, parameters, ...) \
    QN_CHAR_STRING_WIDE_##family(                                         \
        QN_CHAR_STRING_DEFINE(Wide##name, GetWideTextEncoding(), name, result, parameters, __VA_ARGS__))

QN_CHAR_STRING_ENTRY_POINTS(QN_CHAR_STRING_DEFINE_TX_NARROW, char)
QN_CHAR_STRING_ENTRY_POINTS(QN_CHAR_STRING_DEFINE_NARROW, char)
QN_CHAR_STRING_ENTRY_POINTS(QN_CHAR_STRING_DEFINE_WIDE, wchar_t)
