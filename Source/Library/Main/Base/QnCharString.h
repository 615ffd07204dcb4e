// The list the narrow and wide string entry points are defined from: one
// line per operation, so that the public prototypes and the definitions in
// QnCharStringEntry.cpp cannot drift apart unnoticed (each definition must
// match its written declaration in Quarn/QnCharString.h).
#pragma once

#include "Quarn/QnCharString.h"

#include <cstdint>

// One line per operation: X(family, name, result, parameters, arguments...),
// with C the character type of the entry point. Every operation has a
// Tx<name>Narrow entry point; the RUNTIME family also has Narrow<name> and
// Wide<name>, the NARROW family Narrow<name> only.

#define QN_CHAR_STRING_ENTRY_POINTS(X, C)                                                                            \
    X(RUNTIME, Atof, double, (const C *text), text)                                                                  \
    X(RUNTIME, Atoi, int, (const C *text), text)                                                                     \
    X(RUNTIME, Itoa, C *, (int value, C *buffer, int radix), value, buffer, radix)                                   \
    X(RUNTIME, ItoaS, C *, (int value, C *buffer, int bufferSize, int radix), value, buffer, bufferSize, radix)      \
    X(RUNTIME, StrCat, void, (C *destination, const C *source), destination, source)                                 \
    X(RUNTIME, StrCatS, void, (C *destination, int size, const C *source), destination, size, source)                \
    X(RUNTIME, StrChr, C *, (const C *text, uint32_t code), text, code)                                              \
    X(RUNTIME, StrCmp, int, (const C *a, const C *b), a, b)                                                          \
    X(RUNTIME, StrCpy, void, (C *destination, const C *source), destination, source)                                 \
    X(RUNTIME, StrCpyS, void, (C *destination, int size, const C *source), destination, size, source)                \
    X(RUNTIME, StrICmp, int, (const C *a, const C *b), a, b)                                                         \
    X(NARROW, StrLen, int, (const C *text), text)                                                                    \
    X(RUNTIME, StrNCmp, int, (const C *a, const C *b, int unitCount), a, b, unitCount)                               \
    X(RUNTIME, StrNCpy, void, (C *destination, const C *source, int unitCount), destination, source, unitCount)      \
    X(RUNTIME, StrNCpyS, void, (C *destination, int size, const C *source, int unitCount), destination, size,        \
      source, unitCount)                                                                                             \
    X(RUNTIME, StrRChr, C *, (const C *text, uint32_t code), text, code)                                             \
    X(RUNTIME, StrStr, C *, (const C *text, const C *pattern), text, pattern)                                        \
    X(RUNTIME, StrUpr, C *, (C *text), text)                                                                         \
    X(TX, StrCharCount, int, (const C *text), text)                                                                  \
    X(TX, StrCharPointer, C *, (const C *text, int charIndex), text, charIndex)                                      \
    X(TX, StrUnitPointer, C *, (const C *text, int unitIndex), text, unitIndex)                                      \
    X(TX, StrCharCodeAt, uint32_t, (const C *text, int charIndex, int *unitCount), text, charIndex, unitCount)       \
    X(TX, StrCharCodeAtUnit, uint32_t, (const C *text, int unitIndex, int *unitCount), text, unitIndex,              \
      unitCount)                                                                                                     \
    X(TX, StrPutChar, int, (C *text, int unitPosition, uint32_t code), text, unitPosition, code)                     \
    X(TX, StrPutCharChars, int, (C *text, int charPosition, uint32_t code), text, charPosition, code)                \
    X(TX, StrNCmpChars, int, (const C *a, const C *b, int charCount), a, b, charCount)                               \
    X(TX, StrPNCmp, int, (const C *a, int unitPosition, const C *b, int unitCount), a, unitPosition, b,              \
      unitCount)                                                                                                     \
    X(TX, StrPNCmpChars, int, (const C *a, int charPosition, const C *b, int charCount), a, charPosition, b,         \
      charCount)                                                                                                     \
    X(TX, StrChrIndex, int, (const C *text, uint32_t code), text, code)                                              \
    X(TX, StrRChrIndex, int, (const C *text, uint32_t code), text, code)                                             \
    X(TX, StrRStr, C *, (const C *text, const C *pattern), text, pattern)                                            \
    X(TX, StrStrChars, int, (const C *text, const C *pattern), text, pattern)                                        \
    X(TX, StrRStrChars, int, (const C *text, const C *pattern), text, pattern)                                       \
    X(TX, StrNCpyChars, C *, (C *destination, const C *source, int charCount), destination, source, charCount)       \
    X(TX, StrNCpyCharsS, C *, (C *destination, int size, const C *source, int charCount), destination, size,         \
      source, charCount)                                                                                             \
    X(TX, StrPCpy, void, (C *destination, const C *source, int unitPosition), destination, source, unitPosition)     \
    X(TX, StrPCpyS, void, (C *destination, int size, const C *source, int unitPosition), destination, size,          \
      source, unitPosition)                                                                                          \
    X(TX, StrPCpyChars, void, (C *destination, const C *source, int charPosition), destination, source,              \
      charPosition)                                                                                                  \
    X(TX, StrPCpyCharsS, void, (C *destination, int size, const C *source, int charPosition), destination, size,     \
      source, charPosition)                                                                                          \
    X(TX, StrPNCpy, void, (C *destination, const C *source, int unitPosition, int unitCount), destination,           \
      source, unitPosition, unitCount)                                                                               \
    X(TX, StrPNCpyS, void, (C *destination, int size, const C *source, int unitPosition, int unitCount),             \
      destination, size, source, unitPosition, unitCount)                                                            \
    X(TX, StrPNCpyChars, C *, (C *destination, const C *source, int charPosition, int charCount), destination,       \
      source, charPosition, charCount)                                                                               \
    X(TX, StrPNCpyCharsS, void, (C *destination, int size, const C *source, int charPosition, int charCount),        \
      destination, size, source, charPosition, charCount)                                                            \
    X(TX, StrRNCpy, void, (C *destination, const C *source, int unitCount), destination, source, unitCount)          \
    X(TX, StrRNCpyS, void, (C *destination, int size, const C *source, int unitCount), destination, size,            \
      source, unitCount)                                                                                             \
    X(TX, StrRNCpyChars, void, (C *destination, const C *source, int charCount), destination, source,                \
      charCount)                                                                                                     \
    X(TX, StrRNCpyCharsS, void, (C *destination, int size, const C *source, int charCount), destination, size,       \
      source, charCount)

// Keeps its arguments when the family has entry points of that side.
#define QN_CHAR_STRING_NARROW_RUNTIME(...) __VA_ARGS__
// The NARROW family keeps its narrow definition. In QnCharStringEntry.cpp the selector name is
// built by pasting the family token onto QN_CHAR_STRING_NARROW_ or QN_CHAR_STRING_WIDE_. Each
// family named in the list therefore needs a macro here for both sides; otherwise the pasted name
// is not a macro and the definition does not compile. For example, StrLen gets NarrowStrLen, which
// returns TxStrLen(GetNarrowTextEncoding(), text) cast to int.
#define QN_CHAR_STRING_NARROW_NARROW(...) __VA_ARGS__
// TX lines get no Narrow<name> entry point. Their only narrow definition is Tx<name>Narrow, which
// QN_CHAR_STRING_DEFINE_TX_NARROW emits for every list line without consulting a selector. For
// example, StrCharCount yields only TxStrCharCountNarrow, and StrStr yields both TxStrStrNarrow
// and NarrowStrStr.
#define QN_CHAR_STRING_NARROW_TX(...)
// RUNTIME is the only family kept on the wide side. The wchar_t pass over the list therefore
// defines exactly the 17 RUNTIME operations. For example, Atoi becomes WideAtoi(const wchar_t
// *text), which returns TxAtoi(GetWideTextEncoding(), text) cast to int.
#define QN_CHAR_STRING_WIDE_RUNTIME(...) __VA_ARGS__
// StrLen, the one NARROW line, has no wide entry point. Its narrow side gets NarrowStrLen and
// TxStrLenNarrow, so the narrow side has 18 Narrow<name> entry points against 17 Wide<name>.
#define QN_CHAR_STRING_WIDE_NARROW(...)
// TX lines expand to nothing in the wide pass, so no entry point with a Wide prefix exists for the
// character-position and unit-position operations. A new family token added to the list also needs
// a line here and in each of the other two groups.
#define QN_CHAR_STRING_WIDE_TX(...)
