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
// Counts characters, not code units, so for a multi-byte encoding it can be below TxStrLen's
// result: UTF-8 "aéb" is 4 units but 3 characters.
int TxStrCharCount(TextEncoding encoding, const void *text);
// The terminator's address at index == character count; null beyond it.
void *TxStrCharPointer(TextEncoding encoding, const void *text, int charIndex);
// Same lookup as TxStrCharPointer but indexed by code unit; in UTF-8 "aéb" the "b" is at character
// index 2 and at unit index 3, because "é" takes two units.
void *TxStrUnitPointer(TextEncoding encoding, const void *text, int unitIndex);
uint32_t TxStrCharCodeAt(TextEncoding encoding, const void *text, int charIndex, int *unitCount);
// Unit-indexed form of TxStrCharCodeAt; the unit index should fall on the first unit of a
// character, which in UTF-8 "aéb" means 0, 1 or 3, not 2.
uint32_t TxStrCharCodeAtUnit(TextEncoding encoding, const void *text, int unitIndex, int *unitCount);
// Overwrite in place without moving the rest; return the units written or -1.
int TxStrPutChar(TextEncoding encoding, void *text, int unitPosition, uint32_t code);
// Character-position form of TxStrPutChar; because nothing after the position moves, a code
// needing more or fewer units than the character it replaces changes how the following units read.
int TxStrPutCharChars(TextEncoding encoding, void *text, int charPosition, uint32_t code);
// Works on the text in place, which is why it takes a non-const pointer.
void *TxStrUpr(TextEncoding encoding, void *text);
int TxAtoi(TextEncoding encoding, const void *text);
double TxAtof(TextEncoding encoding, const void *text);
// Writes without a bound; in radix 10 the longest int, -2147483648, needs 11 units plus the
// terminator.
void *TxItoa(TextEncoding encoding, int value, void *buffer, int radix);
// bufferSize is in bytes with the terminator, so the radix-10 worst case needs 12 bytes in a
// one-byte encoding and 24 in UTF-16.
void *TxItoaS(TextEncoding encoding, int value, void *buffer, int bufferSize, int radix);

// ---- Comparisons (exactly -1, 0 or 1) and searches ---------------------------

int TxStrCmp(TextEncoding encoding, const void *a, const void *b);
// Compares text of any encoding against a char string, so a caller can test against a literal
// without converting it first.
int TxStrCmpAscii(TextEncoding encoding, const void *a, const char *b);
// The count is in units, so in UTF-8 a count of 1 against "é" compares only its first byte;
// TxStrNCmpChars takes whole characters instead.
int TxStrNCmp(TextEncoding encoding, const void *a, const void *b, int unitCount);
int TxStrICmp(TextEncoding encoding, const void *a, const void *b);
int TxStrNCmpChars(TextEncoding encoding, const void *a, const void *b, int charCount);
// Compares from unitPosition inside a against the start of b, over unitCount units.
int TxStrPNCmp(TextEncoding encoding, const void *a, int unitPosition, const void *b, int unitCount);
// Both the starting position in a and the count are in characters.
int TxStrPNCmpChars(TextEncoding encoding, const void *a, int charPosition, const void *b, int charCount);
void *TxStrChr(TextEncoding encoding, const void *text, uint32_t code);
void *TxStrRChr(TextEncoding encoding, const void *text, uint32_t code);
// Returns a unit index where TxStrChr returns a pointer to the same match.
int TxStrChrIndex(TextEncoding encoding, const void *text, uint32_t code);
int TxStrRChrIndex(TextEncoding encoding, const void *text, uint32_t code);
// Returns a pointer into text; TxStrStrChars reports the same search as a character index.
void *TxStrStr(TextEncoding encoding, const void *text, const void *pattern);
void *TxStrRStr(TextEncoding encoding, const void *text, const void *pattern);
int TxStrStrChars(TextEncoding encoding, const void *text, const void *pattern);
int TxStrRStrChars(TextEncoding encoding, const void *text, const void *pattern);

// ---- Copies and appends ---------------------------------------------------

void TxStrCpy(TextEncoding encoding, void *destination, const void *source);
// size counts bytes including the terminator: a wchar_t buffer of 64 elements is size 128, the
// same as sizeof on that array.
void TxStrCpyS(TextEncoding encoding, void *destination, int size, const void *source);
void TxStrCat(TextEncoding encoding, void *destination, const void *source);
void TxStrCatS(TextEncoding encoding, void *destination, int size, const void *source);
// Counts units, so in a multi-byte encoding the cut can fall inside a character; TxStrNCpyChars
// counts whole characters.
void TxStrNCpy(TextEncoding encoding, void *destination, const void *source, int unitCount);
void TxStrNCpyS(TextEncoding encoding, void *destination, int size, const void *source, int unitCount);
void *TxStrNCpyChars(TextEncoding encoding, void *destination, const void *source, int charCount);
void *TxStrNCpyCharsS(TextEncoding encoding, void *destination, int size, const void *source, int charCount);
// Copies source starting from unitPosition in source.
void TxStrPCpy(TextEncoding encoding, void *destination, const void *source, int unitPosition);
void TxStrPCpyS(TextEncoding encoding, void *destination, int size, const void *source, int unitPosition);
void TxStrPCpyChars(TextEncoding encoding, void *destination, const void *source, int charPosition);
void TxStrPCpyCharsS(TextEncoding encoding, void *destination, int size, const void *source, int charPosition);
// Combines the start position of the P forms with the count of the N forms, both in units.
void TxStrPNCpy(TextEncoding encoding, void *destination, const void *source, int unitPosition, int unitCount);
void TxStrPNCpyS(TextEncoding encoding, void *destination, int size, const void *source, int unitPosition,
                 int unitCount);
// The character-counted copies and this one return a pointer where the unit-counted forms return
// nothing.
void *TxStrPNCpyChars(TextEncoding encoding, void *destination, const void *source, int charPosition,
                      int charCount);
void TxStrPNCpyCharsS(TextEncoding encoding, void *destination, int size, const void *source, int charPosition,
                      int charCount);
// Takes a unit count like TxStrNCpy; the Chars variant below takes a character count.
void TxStrRNCpy(TextEncoding encoding, void *destination, const void *source, int unitCount);
void TxStrRNCpyS(TextEncoding encoding, void *destination, int size, const void *source, int unitCount);
void TxStrRNCpyChars(TextEncoding encoding, void *destination, const void *source, int charCount);
void TxStrRNCpyCharsS(TextEncoding encoding, void *destination, int size, const void *source, int charCount);

// ---- Narrow and wide entry points -------------------------------------------
// Each binds one operation above to the process's narrow (Narrow..., and
// Tx...Narrow) or wide (Wide...) encoding.

double NarrowAtof(const char *text);
// The Narrow forms cover the common string operations only; the character-indexed ones exist only
// as Tx...Narrow.
int NarrowAtoi(const char *text);
char *NarrowItoa(int value, char *buffer, int radix);
// bufferSize is in bytes including the terminator, as for every S form.
char *NarrowItoaS(int value, char *buffer, int bufferSize, int radix);
void NarrowStrCat(char *destination, const char *source);
// size is the whole destination in bytes, not the room left after its current text.
void NarrowStrCatS(char *destination, int size, const char *source);
char *NarrowStrChr(const char *text, uint32_t code);
int NarrowStrCmp(const char *a, const char *b);
void NarrowStrCpy(char *destination, const char *source);
void NarrowStrCpyS(char *destination, int size, const char *source);
int NarrowStrICmp(const char *a, const char *b);
int NarrowStrLen(const char *text);
int NarrowStrNCmp(const char *a, const char *b, int unitCount);
void NarrowStrNCpy(char *destination, const char *source, int unitCount);
void NarrowStrNCpyS(char *destination, int size, const char *source, int unitCount);
char *NarrowStrRChr(const char *text, uint32_t code);
char *NarrowStrStr(const char *text, const char *pattern);
char *NarrowStrUpr(char *text);

// The Wide forms take their S-form sizes in bytes too, so a wchar_t array of n elements is passed
// as 2 * n.
double WideAtof(const wchar_t *text);
int WideAtoi(const wchar_t *text);
wchar_t *WideItoa(int value, wchar_t *buffer, int radix);
wchar_t *WideItoaS(int value, wchar_t *buffer, int bufferSize, int radix);
void WideStrCat(wchar_t *destination, const wchar_t *source);
void WideStrCatS(wchar_t *destination, int size, const wchar_t *source);
wchar_t *WideStrChr(const wchar_t *text, uint32_t code);
int WideStrCmp(const wchar_t *a, const wchar_t *b);
void WideStrCpy(wchar_t *destination, const wchar_t *source);
// A size of 20 holds at most 9 wide characters plus the terminator.
void WideStrCpyS(wchar_t *destination, int size, const wchar_t *source);
int WideStrICmp(const wchar_t *a, const wchar_t *b);
int WideStrNCmp(const wchar_t *a, const wchar_t *b, int unitCount);
void WideStrNCpy(wchar_t *destination, const wchar_t *source, int unitCount);
void WideStrNCpyS(wchar_t *destination, int size, const wchar_t *source, int unitCount);
wchar_t *WideStrRChr(const wchar_t *text, uint32_t code);
wchar_t *WideStrStr(const wchar_t *text, const wchar_t *pattern);
wchar_t *WideStrUpr(wchar_t *text);

// Repeats the Narrow set under Tx names and adds the unit- and character-indexed access,
// comparison and copy forms that the Narrow set lacks.
double TxAtofNarrow(const char *text);
int TxAtoiNarrow(const char *text);
char *TxItoaNarrow(int value, char *buffer, int radix);
char *TxItoaSNarrow(int value, char *buffer, int bufferSize, int radix);
void TxStrCatNarrow(char *destination, const char *source);
void TxStrCatSNarrow(char *destination, int size, const char *source);
char *TxStrChrNarrow(const char *text, uint32_t code);
int TxStrCmpNarrow(const char *a, const char *b);
void TxStrCpyNarrow(char *destination, const char *source);
void TxStrCpySNarrow(char *destination, int size, const char *source);
int TxStrICmpNarrow(const char *a, const char *b);
int TxStrLenNarrow(const char *text);
int TxStrNCmpNarrow(const char *a, const char *b, int unitCount);
void TxStrNCpyNarrow(char *destination, const char *source, int unitCount);
void TxStrNCpySNarrow(char *destination, int size, const char *source, int unitCount);
char *TxStrRChrNarrow(const char *text, uint32_t code);
char *TxStrStrNarrow(const char *text, const char *pattern);
char *TxStrUprNarrow(char *text);
// With a double-byte narrow code page, each two-byte character counts once here but twice in
// TxStrLenNarrow.
int TxStrCharCountNarrow(const char *text);
// Yields the terminator's address at index equal to the character count and null beyond it, as
// TxStrCharPointer does.
char *TxStrCharPointerNarrow(const char *text, int charIndex);
char *TxStrUnitPointerNarrow(const char *text, int unitIndex);
uint32_t TxStrCharCodeAtNarrow(const char *text, int charIndex, int *unitCount);
uint32_t TxStrCharCodeAtUnitNarrow(const char *text, int unitIndex, int *unitCount);
// Overwrites in place like TxStrPutChar, so a two-byte code placed over a one-byte character also
// overwrites the next unit.
int TxStrPutCharNarrow(char *text, int unitPosition, uint32_t code);
int TxStrPutCharCharsNarrow(char *text, int charPosition, uint32_t code);
int TxStrNCmpCharsNarrow(const char *a, const char *b, int charCount);
int TxStrPNCmpNarrow(const char *a, int unitPosition, const char *b, int unitCount);
int TxStrPNCmpCharsNarrow(const char *a, int charPosition, const char *b, int charCount);
// The index counts units, so with a double-byte code page it can exceed the character index of the
// same match.
int TxStrChrIndexNarrow(const char *text, uint32_t code);
int TxStrRChrIndexNarrow(const char *text, uint32_t code);
char *TxStrRStrNarrow(const char *text, const char *pattern);
// Returns a character index rather than the pointer TxStrStrNarrow gives.
int TxStrStrCharsNarrow(const char *text, const char *pattern);
int TxStrRStrCharsNarrow(const char *text, const char *pattern);
char *TxStrNCpyCharsNarrow(char *destination, const char *source, int charCount);
// The size in bytes bounds the copy even when charCount asks for more.
char *TxStrNCpyCharsSNarrow(char *destination, int size, const char *source, int charCount);
void TxStrPCpyNarrow(char *destination, const char *source, int unitPosition);
void TxStrPCpySNarrow(char *destination, int size, const char *source, int unitPosition);
void TxStrPCpyCharsNarrow(char *destination, const char *source, int charPosition);
void TxStrPCpyCharsSNarrow(char *destination, int size, const char *source, int charPosition);
void TxStrPNCpyNarrow(char *destination, const char *source, int unitPosition, int unitCount);
void TxStrPNCpySNarrow(char *destination, int size, const char *source, int unitPosition, int unitCount);
char *TxStrPNCpyCharsNarrow(char *destination, const char *source, int charPosition, int charCount);
// Position and count are both in characters; size is the destination's bytes including the
// terminator.
void TxStrPNCpyCharsSNarrow(char *destination, int size, const char *source, int charPosition, int charCount);
void TxStrRNCpyNarrow(char *destination, const char *source, int unitCount);
void TxStrRNCpySNarrow(char *destination, int size, const char *source, int unitCount);
void TxStrRNCpyCharsNarrow(char *destination, const char *source, int charCount);
// Bounded character-counted form of TxStrRNCpyNarrow; size is in bytes as for every S form.
void TxStrRNCpyCharsSNarrow(char *destination, int size, const char *source, int charCount);

} // namespace Quarn
