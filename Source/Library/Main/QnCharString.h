// Strings of any encoding: lengths, indexed access, comparisons, searches,
// copies, appends, upper-casing and number conversions, each taking the
// encoding of its text first; and the entry points that bind them to the
// process's narrow or wide encoding. Positions and counts are in code units
// for the plain names and in characters for the names ending in Chars; the
// sizes of the S forms are in bytes and include the terminator.
#pragma once

#include "QnChar.h"

#include <cstdint>

namespace Quarn {

// ---- Lengths, access and conversions ----------------------------------------

int TxStrLen(TextEncoding encoding, const void *text);
// Counts characters rather than code units. Each character takes at least one unit, so for a
// multi-unit encoding the result can be smaller than TxStrLen of the same text, and for a
// one-unit-per-character encoding the two agree.
int TxStrCharCount(TextEncoding encoding, const void *text);
// The terminator's address at index == character count; null beyond it.
void *TxStrCharPointer(TextEncoding encoding, const void *text, int charIndex);
// Code-unit counterpart of TxStrCharPointer: unitIndex counts code units, so the result can point
// inside a multi-unit character. The result is void* and must be cast to the unit type of the
// encoding.
void *TxStrUnitPointer(TextEncoding encoding, const void *text, int unitIndex);
// Decodes the character at charIndex (counted in characters) into a code value; unitCount is a
// pointer through which the number of code units of that character is passed back.
uint32_t TxStrCharCodeAt(TextEncoding encoding, const void *text, int charIndex, int *unitCount);
// Same decoding as TxStrCharCodeAt, but the position is a code-unit index, following the header's
// rule for names without Chars.
uint32_t TxStrCharCodeAtUnit(TextEncoding encoding, const void *text, int unitIndex, int *unitCount);
// Overwrite in place without moving the rest; return the units written or -1.
int TxStrPutChar(TextEncoding encoding, void *text, int unitPosition, uint32_t code);
// Character-position form of TxStrPutChar. Because the following text is not moved, writing a code
// that needs a different number of units than the character it replaces changes how the text after
// it decodes.
int TxStrPutCharChars(TextEncoding encoding, void *text, int charPosition, uint32_t code);
// Works on the buffer it is given, which is why text is not const here; the result comes back as
// void*, to be cast to the encoding's unit type.
void *TxStrUpr(TextEncoding encoding, void *text);
int TxAtoi(TextEncoding encoding, const void *text);
double TxAtof(TextEncoding encoding, const void *text);
// radix selects the base of the digits written. No size is passed, so buffer must already hold the
// longest result for that radix plus the terminator.
void *TxItoa(TextEncoding encoding, int value, void *buffer, int radix);
// bufferSize is in bytes and includes the terminator, as for every S form, so a buffer of 12
// two-byte units is passed as 24.
void *TxItoaS(TextEncoding encoding, int value, void *buffer, int bufferSize, int radix);

// ---- Comparisons (exactly -1, 0 or 1) and searches ---------------------------

int TxStrCmp(TextEncoding encoding, const void *a, const void *b);
// b is a char string whatever the encoding of a, so a narrow literal can be compared with text of
// any encoding without converting it first.
int TxStrCmpAscii(TextEncoding encoding, const void *a, const char *b);
// unitCount bounds the comparison in code units, so a bound that falls inside a multi-unit
// character stops partway through it; TxStrNCmpChars is the character-counted form.
int TxStrNCmp(TextEncoding encoding, const void *a, const void *b, int unitCount);
// Case-insensitive counterpart of TxStrCmp, returning the same -1, 0 or 1.
int TxStrICmp(TextEncoding encoding, const void *a, const void *b);
int TxStrNCmpChars(TextEncoding encoding, const void *a, const void *b, int charCount);
// a is read from unitPosition code units in, and at most unitCount units are compared with b;
// TxStrPNCmpChars takes both numbers in characters instead.
int TxStrPNCmp(TextEncoding encoding, const void *a, int unitPosition, const void *b, int unitCount);
int TxStrPNCmpChars(TextEncoding encoding, const void *a, int charPosition, const void *b, int charCount);
// code is a full 32-bit value rather than one unit, so it can name a character that the encoding
// stores as several units. The match comes back as a void* into text.
void *TxStrChr(TextEncoding encoding, const void *text, uint32_t code);
void *TxStrRChr(TextEncoding encoding, const void *text, uint32_t code);
// Index form of TxStrChr: returns an int position instead of a pointer.
int TxStrChrIndex(TextEncoding encoding, const void *text, uint32_t code);
int TxStrRChrIndex(TextEncoding encoding, const void *text, uint32_t code);
// Returns a void* into text; TxStrStrChars returns an int position instead.
void *TxStrStr(TextEncoding encoding, const void *text, const void *pattern);
void *TxStrRStr(TextEncoding encoding, const void *text, const void *pattern);
// Returns an int position counted in characters, by the header's naming rule, rather than a
// pointer.
int TxStrStrChars(TextEncoding encoding, const void *text, const void *pattern);
int TxStrRStrChars(TextEncoding encoding, const void *text, const void *pattern);

// ---- Copies and appends ---------------------------------------------------

void TxStrCpy(TextEncoding encoding, void *destination, const void *source);
// size is the destination's capacity in bytes, terminator included; for a four-byte encoding a
// 16-unit buffer is passed as 64.
void TxStrCpyS(TextEncoding encoding, void *destination, int size, const void *source);
void TxStrCat(TextEncoding encoding, void *destination, const void *source);
// Same size rule as TxStrCpyS, but size covers the whole destination, including the text already
// in it.
void TxStrCatS(TextEncoding encoding, void *destination, int size, const void *source);
// unitCount limits how many code units are taken from source; the Chars form counts whole
// characters.
void TxStrNCpy(TextEncoding encoding, void *destination, const void *source, int unitCount);
void TxStrNCpyS(TextEncoding encoding, void *destination, int size, const void *source, int unitCount);
// Character-counted form of TxStrNCpy; unlike TxStrNCpy it returns a void* instead of nothing.
void *TxStrNCpyChars(TextEncoding encoding, void *destination, const void *source, int charCount);
void *TxStrNCpyCharsS(TextEncoding encoding, void *destination, int size, const void *source, int charCount);
// unitPosition is an offset in code units into one of the strings; the Chars form takes the same
// offset in characters.
void TxStrPCpy(TextEncoding encoding, void *destination, const void *source, int unitPosition);
void TxStrPCpyS(TextEncoding encoding, void *destination, int size, const void *source, int unitPosition);
void TxStrPCpyChars(TextEncoding encoding, void *destination, const void *source, int charPosition);
void TxStrPCpyCharsS(TextEncoding encoding, void *destination, int size, const void *source, int charPosition);
// Combines a starting position and a count, both in code units.
void TxStrPNCpy(TextEncoding encoding, void *destination, const void *source, int unitPosition, int unitCount);
void TxStrPNCpyS(TextEncoding encoding, void *destination, int size, const void *source, int unitPosition,
                 int unitCount);
// Character-counted form of TxStrPNCpy that returns a void*, while its S form below returns
// nothing.
void *TxStrPNCpyChars(TextEncoding encoding, void *destination, const void *source, int charPosition,
                      int charCount);
void TxStrPNCpyCharsS(TextEncoding encoding, void *destination, int size, const void *source, int charPosition,
                      int charCount);
// Unit-counted form; TxStrRNCpyChars takes the same count in characters.
void TxStrRNCpy(TextEncoding encoding, void *destination, const void *source, int unitCount);
void TxStrRNCpyS(TextEncoding encoding, void *destination, int size, const void *source, int unitCount);
void TxStrRNCpyChars(TextEncoding encoding, void *destination, const void *source, int charCount);
void TxStrRNCpyCharsS(TextEncoding encoding, void *destination, int size, const void *source, int charCount);

// ---- Narrow and wide entry points -------------------------------------------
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
// The NARROW family gets Narrow<name> just as RUNTIME does, so StrLen is declared as NarrowStrLen.
#define QN_CHAR_STRING_NARROW_NARROW(...) __VA_ARGS__
// The TX family gets no Narrow<name>; its narrow side is reached only through Tx<name>Narrow.
#define QN_CHAR_STRING_NARROW_TX(...)
// Only the RUNTIME family keeps its Wide<name> declaration.
#define QN_CHAR_STRING_WIDE_RUNTIME(...) __VA_ARGS__
// NARROW drops its wide declaration, so the table yields no WideStrLen.
#define QN_CHAR_STRING_WIDE_NARROW(...)
#define QN_CHAR_STRING_WIDE_TX(...)

// Applies to every row whatever its family: X(TX, StrRStr, C *, (const C *text, const C *pattern),
// ...) with C as char becomes char *TxStrRStrNarrow (const char *text, const char *pattern);. The
// trailing argument list is ignored by all three declaring macros.
#define QN_CHAR_STRING_DECLARE_TX_NARROW(family, name, result, parameters, ...) result Tx##name##Narrow parameters;
// Pastes the family into the selector name: X(TX, StrPCpy, ...) becomes
// QN_CHAR_STRING_NARROW_TX(void NarrowStrPCpy (...);), which expands to nothing, while X(RUNTIME,
// StrCat, ...) keeps void NarrowStrCat (char *destination, const char *source);.
#define QN_CHAR_STRING_DECLARE_NARROW(family, name, result, parameters, ...) \
    QN_CHAR_STRING_NARROW_##family(result Narrow##name parameters;)
// With C as wchar_t, X(RUNTIME, StrChr, ...) becomes wchar_t *WideStrChr (const wchar_t *text,
// uint32_t code);, while any TX or NARROW row expands to nothing.
#define QN_CHAR_STRING_DECLARE_WIDE(family, name, result, parameters, ...) \
    QN_CHAR_STRING_WIDE_##family(result Wide##name parameters;)
// The table is expanded three times: twice with char and once with wchar_t. The entry points
// therefore take typed pointers, whereas the Tx functions above take void pointers plus an
// explicit encoding. The helper macros are undefined right after, so they cannot collide with
// later code.
QN_CHAR_STRING_ENTRY_POINTS(QN_CHAR_STRING_DECLARE_TX_NARROW, char)
QN_CHAR_STRING_ENTRY_POINTS(QN_CHAR_STRING_DECLARE_NARROW, char)
QN_CHAR_STRING_ENTRY_POINTS(QN_CHAR_STRING_DECLARE_WIDE, wchar_t)
#undef QN_CHAR_STRING_DECLARE_TX_NARROW
#undef QN_CHAR_STRING_DECLARE_NARROW
#undef QN_CHAR_STRING_DECLARE_WIDE

} // namespace Quarn
