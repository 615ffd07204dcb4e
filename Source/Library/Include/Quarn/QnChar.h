// Text encodings: the encoding ids every string function of the engine takes,
// how one character is measured, read and written in each of them, the
// code-page tables, and the per-character and whole-string conversions.
// Sizes are in bytes; every string ends with one zero unit of its encoding.
#pragma once

#include <cstdint>

namespace Quarn {

using TextEncoding = int32_t;

constexpr TextEncoding ENCODING_SHIFTJIS = 932;
constexpr TextEncoding ENCODING_GB2312 = 936;
constexpr TextEncoding ENCODING_UHC = 949;
constexpr TextEncoding ENCODING_BIG5 = 950;
constexpr TextEncoding ENCODING_WINDOWS_1252 = 1252;
constexpr TextEncoding ENCODING_SINGLE_BYTE_TABLE = 32764;
constexpr TextEncoding ENCODING_ASCII = 32765;
constexpr TextEncoding ENCODING_UTF16LE = 1200;
constexpr TextEncoding ENCODING_UTF16BE = 1201;
constexpr TextEncoding ENCODING_UTF32LE = 32766;
constexpr TextEncoding ENCODING_UTF32BE = 32767;
constexpr TextEncoding ENCODING_UTF8 = 65001;

// ---- Code-page tables -----------------------------------------------------

// Builds the code-page tables once; later calls return at once. Returns 0.
int BuildCodePageTables();

// ---- One character --------------------------------------------------------

// 1, 2 or 4; -1 for an undefined encoding.
int GetEncodingUnitSize(TextEncoding encoding);

// Bytes taken by the character at the pointer (the unit size at a
// terminator); -1 for an undefined encoding or an invalid UTF-8 first byte.
// A character cut short by the terminator counts only the bytes before it.
int CharByteLength(const void *text, TextEncoding encoding);

// The character code at the pointer (code-page code for the table encodings,
// code point for the Unicode ones) and its length in *byteCount (may be null).
// At a terminator: 0 with the unit size. Undefined encoding, invalid UTF-8
// first byte or a character cut short by the terminator: 0 with length 0.
uint32_t ReadCharCode(const void *text, TextEncoding encoding, int *byteCount);

// Bytes the character takes, written when output is not null; 0 when it does
// not fit in outputSize or cannot be encoded. Code 0 writes a terminator.
int EncodeCharBounded(uint32_t code, TextEncoding encoding, void *output, int outputSize);
int EncodeChar(uint32_t code, TextEncoding encoding, void *output);

// The code of the same character in the destination encoding; 0 when none.
uint32_t TranscodeChar(uint32_t code, TextEncoding sourceEncoding, TextEncoding destinationEncoding);

// ---- Whole strings --------------------------------------------------------

// Converts a terminated string. Returns the bytes written including the
// terminator, 0 when not even the terminator fits, -1 when both encodings are
// the same undefined encoding. A null destination only measures.
int TranscodeText(const void *source, TextEncoding sourceEncoding, void *destination, int destinationSize,
                  TextEncoding destinationEncoding);

int CountChars(const void *text, TextEncoding encoding);
// The character at index; the terminator at index == CountChars; null beyond.
void *GetCharPointer(const void *text, TextEncoding encoding, int index);
// The code of the character at index; 0 at or beyond the end.
uint32_t GetCharCodeAt(const void *text, TextEncoding encoding, int index);

// Character codes as 32-bit values ending with a zero code. Returns the bytes
// written including it; 0 when codesSize is below 4.
int DecodeTextToCodes(const void *text, TextEncoding encoding, uint32_t *codes, int codesSize);
int DecodeTextToCodesUnbounded(const void *text, TextEncoding encoding, uint32_t *codes);

// Writes codes already in the destination encoding's code space as text.
int EncodeCodesToText(const uint32_t *codes, void *output, int outputSize, TextEncoding encoding);

// Converts each code as TranscodeChar does, dropping those that convert to 0.
int TranscodeCodeArray(const uint32_t *codes, TextEncoding sourceEncoding, uint32_t *output, int outputSize,
                       TextEncoding destinationEncoding);

// Index of the first code that is not tab, line feed, carriage return or space.
int SkipWhitespaceCodes(const uint32_t *codes);

} // namespace Quarn
