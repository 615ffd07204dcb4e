// Text encodings: the encoding ids every string function of the engine takes,
// and the per-character and whole-string conversions between them.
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

// Bytes taken by the character at the pointer; -1 for an undefined encoding or
// an invalid UTF-8 first byte.
int CharByteLength(const void *text, TextEncoding encoding);

// Converts a terminated string. Returns the bytes written including the
// terminator, 0 when not even the terminator fits, -1 when both encodings are
// the same undefined encoding. A null destination only measures.
int TranscodeText(const void *source, TextEncoding sourceEncoding, void *destination, int destinationSize,
                  TextEncoding destinationEncoding);

} // namespace Quarn
