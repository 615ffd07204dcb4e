// Encoding-aware string functions: every string operation of the engine,
// once, for text of any encoding. The unit functions treat a string as a run
// of code units (1, 2 or 4 bytes) and never look at characters; the
// character functions step through it with the per-character layer of
// QnCharEncoding.cpp. Nothing here keeps state; only TxAtoi and TxAtof
// allocate, and only for text too long for their stack work area. Called
// everywhere text is handled, directly or through the narrow and wide entry
// points of QnCharStringEntry.cpp.

#include "Base/QnCharString.h"
#include "Base/QnMemory.h"
#include "Base/QnRuntime.h"

#include <climits>
#include <cmath>
#include <cstddef>
#include <type_traits>

namespace Quarn {

namespace {

using Byte = uint8_t;

// The code units of one encoding. Units are compared by their value in the
// encoding's own byte order, so big-endian text orders like little-endian.
struct Units {
    int size;
    bool bigEndian;

    explicit Units(TextEncoding encoding)
        : size(GetEncodingUnitSize(encoding)),
          bigEndian(encoding == ENCODING_UTF16BE || encoding == ENCODING_UTF32BE)
    {
    }
    bool Defined() const { return size > 0; }

    const Byte *Address(const void *text, int index) const
    {
        return static_cast<const Byte *>(text) + static_cast<ptrdiff_t>(index) * size;
    }
    Byte *Address(void *text, int index) const
    {
        return static_cast<Byte *>(text) + static_cast<ptrdiff_t>(index) * size;
    }
    uint32_t At(const void *text, int index) const
    {
        const Byte *p = Address(text, index);
        uint32_t value = 0;
        for (int i = 0; i < size; ++i) value |= uint32_t{p[bigEndian ? size - 1 - i : i]} << (8 * i);
        return value;
    }
    // Units before the terminator, looking at no more than limit units.
    int Length(const void *text, int limit = INT_MAX) const
    {
        int count = 0;
        while (count < limit && At(text, count) != 0) ++count;
        return count;
    }
    int Bytes(int count) const { return count * size; }
    void Copy(void *destination, const void *source, int count) const
    {
        MemMove(destination, source, static_cast<size_t>(count) * size);
    }
    void Zero(void *destination, int count) const { MemFill(destination, 0, static_cast<size_t>(count) * size); }
};

// Calls visit(pointer, charIndex, code, bytes) for each character before the
// terminator, until visit returns false. A character that cannot be decoded,
// or decodes to 0, ends the walk like the terminator.
template <class Text, class Visit>
void ForEachChar(TextEncoding encoding, Text *text, Visit &&visit)
{
    using BytePointer = std::conditional_t<std::is_const_v<Text>, const Byte *, Byte *>;
    BytePointer p = static_cast<BytePointer>(text);
    for (int index = 0;; ++index) {
        int bytes = 0;
        const uint32_t code = ReadCharCode(p, encoding, &bytes);
        if (code == 0 || bytes <= 0 || !visit(p, index, code, bytes)) return;
        p += bytes;
    }
}

uint32_t FoldToUpper(uint32_t code)
{
    return code >= 'a' && code <= 'z' ? code - 32 : code;
}

// -1/0/1 at the first differing unit, over at most count units; secondAt
// gives the second string's unit value at an index.
template <class SecondAt>
int CompareUnits(const Units &units, const void *a, SecondAt &&secondAt, int count)
{
    for (int i = 0; i < count; ++i) {
        const uint32_t x = units.At(a, i);
        const uint32_t y = secondAt(i);
        if (x != y) return x < y ? -1 : 1;
        if (x == 0) return 0;
    }
    return 0;
}

int CompareStrings(const Units &units, const void *a, const void *b, int count)
{
    return CompareUnits(units, a, [&](int i) { return units.At(b, i); }, count);
}

struct Found {
    const Byte *pointer = nullptr;
    int index = -1;
};

Found FindCode(TextEncoding encoding, const void *text, uint32_t code, bool last)
{
    Found found;
    ForEachChar(encoding, text, [&](const Byte *p, int index, uint32_t read, int) {
        if (read != code) return true;
        found = {p, index};
        return last;
    });
    return found;
}

bool MatchesAt(const Units &units, const void *text, int at, const void *pattern)
{
    for (int i = 0;; ++i) {
        const uint32_t wanted = units.At(pattern, i);
        if (wanted == 0) return true;
        // The text's terminator differs from any pattern unit, so the scan
        // never runs past it.
        if (units.At(text, at + i) != wanted) return false;
    }
}

// Unit position of the first or last match; -1 when none. An empty text
// matches nothing, not even an empty pattern.
int FindPatternUnit(const Units &units, const void *text, const void *pattern, bool last)
{
    const int length = units.Length(text);
    for (int i = 0; i < length; ++i) {
        const int at = last ? length - 1 - i : i;
        if (MatchesAt(units, text, at, pattern)) return at;
    }
    return -1;
}

int FindPatternChar(TextEncoding encoding, const Units &units, const void *text, const void *pattern, bool last)
{
    const Byte *start = static_cast<const Byte *>(text);
    int found = -1;
    ForEachChar(encoding, text, [&](const Byte *p, int index, uint32_t, int) {
        if (!MatchesAt(units, text, static_cast<int>((p - start) / units.size), pattern)) return true;
        found = index;
        return last;
    });
    return found;
}

// Copies whole characters, at most count of them, each only while it and the
// terminator fit in size bytes, then the terminator. Nothing when size is
// below one unit.
void *CopyChars(TextEncoding encoding, const Units &units, void *destination, int size, const void *source,
                int count)
{
    if (size < units.size) return destination;
    Byte *out = static_cast<Byte *>(destination);
    int written = 0;
    ForEachChar(encoding, source, [&](const Byte *p, int index, uint32_t, int bytes) {
        if (index >= count || size - written < bytes + units.size) return false;
        MemMove(out + written, p, static_cast<size_t>(bytes));
        written += bytes;
        return true;
    });
    units.Zero(out + written, 1);
    return destination;
}

// Copies units while a unit and the terminator still fit in size bytes, then
// the terminator. Nothing when size is below one unit.
void CopyUnits(const Units &units, void *destination, int size, const void *source)
{
    if (size < units.size) return;
    const int length = units.Length(source, size / units.size - 1);
    units.Copy(destination, source, length);
    units.Zero(units.Address(destination, length), 1);
}

// At most count units; a source ending first is padded with zero units up to
// count, and a longer one leaves the destination unterminated.
void CopyUnitsPadded(const Units &units, void *destination, const void *source, int count)
{
    if (count <= 0) return;
    const int length = units.Length(source, count);
    units.Copy(destination, source, length);
    units.Zero(units.Address(destination, length), count - length);
}

void CopyLastUnits(const Units &units, void *destination, const void *source, int count)
{
    if (count < 0) count = 0;
    const int length = units.Length(source);
    if (length >= count) {
        units.Copy(destination, units.Address(source, length - count), count);
    } else {
        units.Copy(destination, source, length + 1);
    }
}

void CopyLastChars(TextEncoding encoding, const Units &units, void *destination, int size, const void *source,
                   int count)
{
    // A negative count keeps none of the characters rather than reaching
    // past the end.
    if (count < 0) count = 0;
    const int length = CountChars(source, encoding);
    if (length < count) {
        CopyUnits(units, destination, size, source);
    } else {
        CopyChars(encoding, units, destination, size, GetCharPointer(source, encoding, length - count), count);
    }
}

// ---- Numbers --------------------------------------------------------------

constexpr int STACK_WORK_AREA_BYTES = 4096;
constexpr int WORK_AREA_MARGIN = 64;
constexpr int ATOI_DIGITS = 256;
constexpr int ATOF_DIGITS = 255;
constexpr int ITOA_DIGITS = 512;
// Far beyond the double range, so that capping a longer exponent changes no
// result; the power loop stops earlier anyway once it saturates.
constexpr uint64_t ATOF_EXPONENT_CAP = 100000;

bool IsDigit(uint32_t code)
{
    return code >= '0' && code <= '9';
}

// Runs parse over the text decoded to 32-bit codes. Short text is decoded
// on the stack; longer text into a tracked block, and failure to get one
// returns failure.
template <class Result, class Parse>
Result ParseCodes(TextEncoding encoding, const void *text, Result failure, Parse &&parse)
{
    const int bytes = DecodeTextToCodes(text, encoding, nullptr, INT_MAX);
    uint32_t stackArea[STACK_WORK_AREA_BYTES / sizeof(uint32_t)];
    uint32_t *codes = stackArea;
    if (static_cast<int64_t>(bytes) + WORK_AREA_MARGIN > STACK_WORK_AREA_BYTES) {
        codes = static_cast<uint32_t *>(QN_ALLOC(static_cast<size_t>(bytes)));
        if (codes == nullptr) return failure;
    }
    DecodeTextToCodesUnbounded(text, encoding, codes);
    const Result result = parse(codes);
    if (codes != stackArea) QN_FREE(codes);
    return result;
}

// Skips to the first digit or '-', then reads the digits that follow.
// Digits past the store's capacity are ignored; the value wraps like 32-bit
// arithmetic.
int ParseInteger(const uint32_t *codes)
{
    int i = 0;
    while (codes[i] != 0 && codes[i] != '-' && !IsDigit(codes[i])) ++i;
    const bool negative = codes[i] == '-';
    if (negative) ++i;
    uint8_t digits[ATOI_DIGITS];
    int count = 0;
    for (; IsDigit(codes[i]) && count < ATOI_DIGITS; ++i) digits[count++] = static_cast<uint8_t>(codes[i] - '0');
    uint32_t value = 0;
    uint32_t scale = 1;
    for (int k = count - 1; k >= 0; --k) {
        value += digits[k] * scale;
        scale *= 10;
    }
    return static_cast<int>(negative ? 0u - value : value);
}

struct DigitRun {
    uint8_t digits[ATOF_DIGITS];
    int count = 0;

    bool Add(uint32_t code)
    {
        if (count == ATOF_DIGITS) return false;
        digits[count++] = static_cast<uint8_t>(code - '0');
        return true;
    }
};

// Strict syntax: [-]digits[.digits][(e|E)[+|-]digits] with either part of the
// mantissa optional; anything else, even surrounding spaces, gives 0.0.
double ParseDouble(const uint32_t *codes)
{
    DigitRun integer;
    DigitRun fraction;
    DigitRun exponent;
    DigitRun *part = &integer;
    bool exponentNegative = false;
    bool exponentSigned = false;
    const bool negative = codes[0] == '-';
    for (int i = negative ? 1 : 0; codes[i] != 0; ++i) {
        const uint32_t code = codes[i];
        if (IsDigit(code)) {
            if (!part->Add(code)) return 0.0;
        } else if (code == '.' && part == &integer) {
            part = &fraction;
        } else if ((code == 'e' || code == 'E') && part != &exponent) {
            part = &exponent;
        } else if ((code == '+' || code == '-') && part == &exponent && !exponentSigned && exponent.count == 0) {
            exponentSigned = true;
            exponentNegative = code == '-';
        } else {
            return 0.0;
        }
    }
    if (integer.count == 0 && fraction.count == 0) return 0.0;

    double integerValue = 0.0;
    double scale = 1.0;
    for (int k = integer.count - 1; k >= 0; --k) {
        integerValue += integer.digits[k] * scale;
        scale *= 10.0;
    }
    double fractionValue = 0.0;
    scale = 1.0;
    for (int k = 0; k < fraction.count; ++k) {
        scale /= 10.0;
        fractionValue += fraction.digits[k] * scale;
    }
    const double mantissa = integerValue + fractionValue;
    // Zero times an overflowed power would be NaN.
    if (mantissa == 0.0) return negative ? -0.0 : 0.0;

    uint64_t power10 = 0;
    for (int k = 0; k < exponent.count; ++k) {
        power10 = power10 * 10 + exponent.digits[k];
        if (power10 > ATOF_EXPONENT_CAP) power10 = ATOF_EXPONENT_CAP;
    }
    double power = 1.0;
    for (uint64_t k = 0; k < power10 && power != 0.0 && !std::isinf(power); ++k)
        power = exponentNegative ? power / 10.0 : power * 10.0;
    const double value = mantissa * power;
    return negative ? -value : value;
}

// The characters of value in radix, sign first; returns their count. A radix
// below 2 has no digits, so the text is empty.
int IntegerCodes(int value, int radix, uint32_t *codes)
{
    if (radix < 2) return 0;
    int count = 0;
    uint32_t magnitude = static_cast<uint32_t>(value);
    if (value < 0) {
        codes[count++] = '-';
        magnitude = 0u - magnitude;
    }
    if (magnitude == 0) {
        codes[count++] = '0';
        return count;
    }
    uint32_t digits[ITOA_DIGITS];
    int digitCount = 0;
    for (; magnitude != 0; magnitude /= static_cast<uint32_t>(radix))
        digits[digitCount++] = magnitude % static_cast<uint32_t>(radix);
    while (digitCount > 0) {
        const uint32_t digit = digits[--digitCount];
        codes[count++] = digit < 10 ? '0' + digit : 'a' + (digit - 10);
    }
    return count;
}

} // namespace

// ---- Lengths, access and conversions ----------------------------------------

int TxStrLen(TextEncoding encoding, const void *text)
{
    const Units units(encoding);
    return units.Defined() ? units.Length(text) : 0;
}

int TxStrCharCount(TextEncoding encoding, const void *text)
{
    return Units(encoding).Defined() ? CountChars(text, encoding) : 0;
}

void *TxStrCharPointer(TextEncoding encoding, const void *text, int charIndex)
{
    return Units(encoding).Defined() ? GetCharPointer(text, encoding, charIndex) : nullptr;
}

void *TxStrUnitPointer(TextEncoding encoding, const void *text, int unitIndex)
{
    const Units units(encoding);
    if (!units.Defined() || unitIndex < 0 || units.Length(text, unitIndex) < unitIndex) return nullptr;
    return const_cast<Byte *>(units.Address(text, unitIndex));
}

namespace {

uint32_t CharCodeAt(const Units &units, TextEncoding encoding, const void *p, int *unitCount)
{
    int bytes = 0;
    const uint32_t code = p == nullptr ? 0 : ReadCharCode(p, encoding, &bytes);
    if (unitCount != nullptr) *unitCount = bytes / units.size;
    return code;
}

int PutChar(const Units &units, TextEncoding encoding, void *p, uint32_t code)
{
    return p == nullptr ? -1 : EncodeChar(code, encoding, p) / units.size;
}

} // namespace

// The pointer functions give null for an undefined encoding, so these need
// no check of their own.
uint32_t TxStrCharCodeAt(TextEncoding encoding, const void *text, int charIndex, int *unitCount)
{
    return CharCodeAt(Units(encoding), encoding, TxStrCharPointer(encoding, text, charIndex), unitCount);
}

uint32_t TxStrCharCodeAtUnit(TextEncoding encoding, const void *text, int unitIndex, int *unitCount)
{
    return CharCodeAt(Units(encoding), encoding, TxStrUnitPointer(encoding, text, unitIndex), unitCount);
}

int TxStrPutChar(TextEncoding encoding, void *text, int unitPosition, uint32_t code)
{
    return PutChar(Units(encoding), encoding, TxStrUnitPointer(encoding, text, unitPosition), code);
}

int TxStrPutCharChars(TextEncoding encoding, void *text, int charPosition, uint32_t code)
{
    return PutChar(Units(encoding), encoding, TxStrCharPointer(encoding, text, charPosition), code);
}

void *TxStrUpr(TextEncoding encoding, void *text)
{
    // 'A'-'Z' take as many units as 'a'-'z' in every encoding, so the rest
    // of the string stays where it is.
    ForEachChar(encoding, text, [&](Byte *p, int, uint32_t code, int) {
        if (FoldToUpper(code) != code) EncodeChar(FoldToUpper(code), encoding, p);
        return true;
    });
    return text;
}

int TxAtoi(TextEncoding encoding, const void *text)
{
    if (text == nullptr || !Units(encoding).Defined()) return 0;
    return ParseCodes(encoding, text, -1, ParseInteger);
}

double TxAtof(TextEncoding encoding, const void *text)
{
    if (text == nullptr || !Units(encoding).Defined()) return 0.0;
    return ParseCodes(encoding, text, -1.0, ParseDouble);
}

void *TxItoa(TextEncoding encoding, int value, void *buffer, int radix)
{
    if (!Units(encoding).Defined()) return buffer;
    uint32_t codes[ITOA_DIGITS + 1];
    const int count = IntegerCodes(value, radix, codes);
    Byte *out = static_cast<Byte *>(buffer);
    for (int i = 0; i < count; ++i) out += EncodeChar(codes[i], encoding, out);
    EncodeChar(0, encoding, out);
    return buffer;
}

void *TxItoaS(TextEncoding encoding, int value, void *buffer, int bufferSize, int radix)
{
    const int terminator = EncodeCharBounded(0, encoding, nullptr, bufferSize);
    if (terminator == 0) return nullptr;
    uint32_t codes[ITOA_DIGITS + 1];
    const int count = IntegerCodes(value, radix, codes);
    Byte *out = static_cast<Byte *>(buffer);
    int written = 0;
    // Leading characters only: the text is cut, never a character.
    for (int i = 0; i < count && bufferSize - written > terminator; ++i) {
        const int size = EncodeCharBounded(codes[i], encoding, out + written, bufferSize - written - terminator);
        if (size == 0) break;
        written += size;
    }
    EncodeChar(0, encoding, out + written);
    return buffer;
}

// ---- Comparisons and searches ---------------------------------------------

int TxStrCmp(TextEncoding encoding, const void *a, const void *b)
{
    const Units units(encoding);
    return units.Defined() ? CompareStrings(units, a, b, INT_MAX) : 0;
}

int TxStrCmpAscii(TextEncoding encoding, const void *a, const char *b)
{
    const Units units(encoding);
    if (!units.Defined()) return 0;
    return CompareUnits(units, a, [b](int i) { return uint32_t{static_cast<unsigned char>(b[i])}; }, INT_MAX);
}

int TxStrNCmp(TextEncoding encoding, const void *a, const void *b, int unitCount)
{
    const Units units(encoding);
    return units.Defined() ? CompareStrings(units, a, b, unitCount) : 0;
}

int TxStrICmp(TextEncoding encoding, const void *a, const void *b)
{
    if (!Units(encoding).Defined()) return 0;
    const Byte *p = static_cast<const Byte *>(a);
    const Byte *q = static_cast<const Byte *>(b);
    for (;;) {
        int lengthA = 0;
        int lengthB = 0;
        const uint32_t codeA = FoldToUpper(ReadCharCode(p, encoding, &lengthA));
        const uint32_t codeB = FoldToUpper(ReadCharCode(q, encoding, &lengthB));
        // Zero also stands for an undecodable character, whose length of 0
        // would never advance.
        if (codeA == codeB && codeA == 0) return 0;
        // Byte lengths rank before codes, also between equal codes.
        if (lengthA != lengthB) return lengthA < lengthB ? -1 : 1;
        if (codeA != codeB) return codeA < codeB ? -1 : 1;
        p += lengthA;
        q += lengthB;
    }
}

int TxStrNCmpChars(TextEncoding encoding, const void *a, const void *b, int charCount)
{
    if (!Units(encoding).Defined()) return 0;
    const Byte *p = static_cast<const Byte *>(a);
    const Byte *q = static_cast<const Byte *>(b);
    for (int matched = 0; matched < charCount; ++matched) {
        int lengthA = 0;
        int lengthB = 0;
        const uint32_t codeA = ReadCharCode(p, encoding, &lengthA);
        const uint32_t codeB = ReadCharCode(q, encoding, &lengthB);
        if (codeA == 0 && codeB == 0) return 0;
        if (codeA == 0 || codeB == 0 || lengthA != lengthB || codeA != codeB) return codeA < codeB ? -1 : 1;
        p += lengthA;
        q += lengthB;
    }
    return 0;
}

int TxStrPNCmp(TextEncoding encoding, const void *a, int unitPosition, const void *b, int unitCount)
{
    if (!Units(encoding).Defined()) return 0;
    const void *start = TxStrUnitPointer(encoding, a, unitPosition);
    return start == nullptr ? -1 : TxStrNCmp(encoding, start, b, unitCount);
}

int TxStrPNCmpChars(TextEncoding encoding, const void *a, int charPosition, const void *b, int charCount)
{
    if (!Units(encoding).Defined()) return 0;
    const void *start = GetCharPointer(a, encoding, charPosition);
    return start == nullptr ? -1 : TxStrNCmpChars(encoding, start, b, charCount);
}

void *TxStrChr(TextEncoding encoding, const void *text, uint32_t code)
{
    return const_cast<Byte *>(FindCode(encoding, text, code, false).pointer);
}

void *TxStrRChr(TextEncoding encoding, const void *text, uint32_t code)
{
    return const_cast<Byte *>(FindCode(encoding, text, code, true).pointer);
}

int TxStrChrIndex(TextEncoding encoding, const void *text, uint32_t code)
{
    return FindCode(encoding, text, code, false).index;
}

int TxStrRChrIndex(TextEncoding encoding, const void *text, uint32_t code)
{
    return FindCode(encoding, text, code, true).index;
}

namespace {

void *FindPatternPointer(TextEncoding encoding, const void *text, const void *pattern, bool last)
{
    const Units units(encoding);
    if (!units.Defined()) return nullptr;
    const int at = FindPatternUnit(units, text, pattern, last);
    return at < 0 ? nullptr : const_cast<Byte *>(units.Address(text, at));
}

int FindPatternIndex(TextEncoding encoding, const void *text, const void *pattern, bool last)
{
    const Units units(encoding);
    return units.Defined() ? FindPatternChar(encoding, units, text, pattern, last) : -1;
}

} // namespace

void *TxStrStr(TextEncoding encoding, const void *text, const void *pattern)
{
    return FindPatternPointer(encoding, text, pattern, false);
}

void *TxStrRStr(TextEncoding encoding, const void *text, const void *pattern)
{
    return FindPatternPointer(encoding, text, pattern, true);
}

int TxStrStrChars(TextEncoding encoding, const void *text, const void *pattern)
{
    return FindPatternIndex(encoding, text, pattern, false);
}

int TxStrRStrChars(TextEncoding encoding, const void *text, const void *pattern)
{
    return FindPatternIndex(encoding, text, pattern, true);
}

// ---- Copies and appends ---------------------------------------------------

void TxStrCpy(TextEncoding encoding, void *destination, const void *source)
{
    const Units units(encoding);
    if (units.Defined()) CopyUnits(units, destination, INT_MAX, source);
}

void TxStrCpyS(TextEncoding encoding, void *destination, int size, const void *source)
{
    const Units units(encoding);
    if (units.Defined()) CopyUnits(units, destination, size, source);
}

void TxStrCat(TextEncoding encoding, void *destination, const void *source)
{
    const Units units(encoding);
    if (units.Defined()) CopyUnits(units, units.Address(destination, units.Length(destination)), INT_MAX, source);
}

void TxStrCatS(TextEncoding encoding, void *destination, int size, const void *source)
{
    const Units units(encoding);
    if (!units.Defined()) return;
    // Bounded by the size so that an unterminated destination is left alone.
    const int used = units.Bytes(units.Length(destination, size / units.size));
    if (used >= size - units.size) return;
    CopyUnits(units, static_cast<Byte *>(destination) + used, size - used, source);
}

void TxStrNCpy(TextEncoding encoding, void *destination, const void *source, int unitCount)
{
    const Units units(encoding);
    if (units.Defined()) CopyUnitsPadded(units, destination, source, unitCount);
}

void TxStrNCpyS(TextEncoding encoding, void *destination, int size, const void *source, int unitCount)
{
    const Units units(encoding);
    if (!units.Defined() || size < units.size) return;
    CopyUnitsPadded(units, destination, source, unitCount < size / units.size ? unitCount : size / units.size);
}

void *TxStrNCpyChars(TextEncoding encoding, void *destination, const void *source, int charCount)
{
    const Units units(encoding);
    return units.Defined() ? CopyChars(encoding, units, destination, INT_MAX, source, charCount) : destination;
}

void *TxStrNCpyCharsS(TextEncoding encoding, void *destination, int size, const void *source, int charCount)
{
    const Units units(encoding);
    return units.Defined() ? CopyChars(encoding, units, destination, size, source, charCount) : destination;
}

namespace {

// Source from a unit position, or null when it lies beyond the terminator
// (or, for belowLength, at it).
const void *SourceFromUnit(const Units &units, const void *source, int unitPosition, bool belowLength)
{
    if (unitPosition < 0 || units.Length(source, unitPosition) < unitPosition) return nullptr;
    if (belowLength && units.At(source, unitPosition) == 0) return nullptr;
    return units.Address(source, unitPosition);
}

// Character copies from a position past the end give the empty string, when
// the terminator fits.
void *CopyCharsFrom(TextEncoding encoding, void *destination, int size, const void *source, int charPosition,
                    int charCount, bool whole)
{
    const Units units(encoding);
    if (!units.Defined()) return destination;
    const void *start = GetCharPointer(source, encoding, charPosition);
    if (start == nullptr) {
        if (size >= units.size) units.Zero(destination, 1);
    } else if (whole) {
        CopyUnits(units, destination, size, start);
    } else {
        CopyChars(encoding, units, destination, size, start, charCount);
    }
    return destination;
}

} // namespace

void TxStrPCpy(TextEncoding encoding, void *destination, const void *source, int unitPosition)
{
    TxStrPCpyS(encoding, destination, INT_MAX, source, unitPosition);
}

void TxStrPCpyS(TextEncoding encoding, void *destination, int size, const void *source, int unitPosition)
{
    const Units units(encoding);
    if (!units.Defined()) return;
    if (const void *start = SourceFromUnit(units, source, unitPosition, false))
        CopyUnits(units, destination, size, start);
}

void TxStrPCpyChars(TextEncoding encoding, void *destination, const void *source, int charPosition)
{
    CopyCharsFrom(encoding, destination, INT_MAX, source, charPosition, 0, true);
}

void TxStrPCpyCharsS(TextEncoding encoding, void *destination, int size, const void *source, int charPosition)
{
    CopyCharsFrom(encoding, destination, size, source, charPosition, 0, true);
}

void TxStrPNCpy(TextEncoding encoding, void *destination, const void *source, int unitPosition, int unitCount)
{
    TxStrPNCpyS(encoding, destination, INT_MAX, source, unitPosition, unitCount);
}

void TxStrPNCpyS(TextEncoding encoding, void *destination, int size, const void *source, int unitPosition,
                 int unitCount)
{
    const Units units(encoding);
    if (!units.Defined()) return;
    if (const void *start = SourceFromUnit(units, source, unitPosition, true))
        TxStrNCpyS(encoding, destination, size, start, unitCount);
}

void *TxStrPNCpyChars(TextEncoding encoding, void *destination, const void *source, int charPosition,
                      int charCount)
{
    return CopyCharsFrom(encoding, destination, INT_MAX, source, charPosition, charCount, false);
}

void TxStrPNCpyCharsS(TextEncoding encoding, void *destination, int size, const void *source, int charPosition,
                      int charCount)
{
    CopyCharsFrom(encoding, destination, size, source, charPosition, charCount, false);
}

void TxStrRNCpy(TextEncoding encoding, void *destination, const void *source, int unitCount)
{
    const Units units(encoding);
    if (units.Defined()) CopyLastUnits(units, destination, source, unitCount);
}

void TxStrRNCpyS(TextEncoding encoding, void *destination, int size, const void *source, int unitCount)
{
    const Units units(encoding);
    if (!units.Defined()) return;
    if (static_cast<int64_t>(unitCount) * units.size > size) unitCount = size / units.size;
    CopyLastUnits(units, destination, source, unitCount);
}

void TxStrRNCpyChars(TextEncoding encoding, void *destination, const void *source, int charCount)
{
    const Units units(encoding);
    if (units.Defined()) CopyLastChars(encoding, units, destination, INT_MAX, source, charCount);
}

void TxStrRNCpyCharsS(TextEncoding encoding, void *destination, int size, const void *source, int charCount)
{
    const Units units(encoding);
    if (units.Defined()) CopyLastChars(encoding, units, destination, size, source, charCount);
}

} // namespace Quarn
