// Formatted print engine: TxVsnprintfEx and its fixed-argument forms. Parses
// printf-style specifications from a format in the output encoding, reads
// the arguments with their real C types, and writes integer, character,
// string and floating-point fields character by character in the output
// encoding under one bounded-output rule. Owns no state; work areas live on
// the stack and only oversized ones come from the tracked allocator. Called
// by the narrow and wide entry points (QnCharPrintEntry.cpp), the log
// writers, the heap dumps and the file printf.
//
// The output follows the Windows runtime's printf where programs can see it:
// %s/%c take the function's own encoding and %S/%C the other, "I64" and "ll"
// select 64 bits, exponents have three digits, and infinities and NaNs print
// as "1.#INF" and "1.#QNAN" cut to the precision. Decimal floating-point
// digits are the exact expansion of the double, rounded once at the last
// digit shown; hexadecimal ones come from double arithmetic, which is exact
// in base 16.

#include "Base/QnCharPrint.h"
#include "Base/QnCharString.h"

#include "Base/QnMemory.h"
#include "Base/QnRuntime.h"

#include <climits>
#include <cmath>
#include <cstring>

namespace Quarn {

namespace {

using Byte = uint8_t;

constexpr char HEX_DIGITS[] = "0123456789abcdef0123456789ABCDEF";

// ---- Bounded output -----------------------------------------------------------
// Every character is kept only when it and the terminator still fit; once the
// room left is at most the terminator, formatting stops for good.

struct PrintOutput {
    Byte *buffer;
    int64_t bound;      // bytes: size in units x unit size, kept in 64 bits
    int64_t position;   // bytes written so far
    int terminator;     // bytes of an encoded zero character
    TextEncoding encoding;
    bool singleByteAscii;   // unit size 1: every code below 0x80 is that one byte
    bool stopped;
};

int64_t RoomLeft(const PrintOutput &out)
{
    return out.bound - out.position;
}

void StopWhenFull(PrintOutput &out)
{
    if (RoomLeft(out) <= out.terminator) out.stopped = true;
}

void PutChar(PrintOutput &out, uint32_t code)
{
    if (out.stopped) return;
    const int64_t room = RoomLeft(out) - out.terminator;
    if (out.singleByteAscii && code < 0x80) {
        if (room < 1) {
            out.stopped = true;
            return;
        }
        out.buffer[out.position++] = static_cast<Byte>(code);
    } else {
        const int limit = room > INT_MAX ? INT_MAX : room < 0 ? 0 : static_cast<int>(room);
        const int size = EncodeCharBounded(code, out.encoding, out.buffer + out.position, limit);
        if (size == 0) {
            out.stopped = true;
            return;
        }
        out.position += size;
    }
    StopWhenFull(out);
}

// Of count units, how many fit before the terminator.
int64_t UnitsThatFit(const PrintOutput &out, int64_t count, int unitSize)
{
    const int64_t room = (RoomLeft(out) - out.terminator) / unitSize;
    return count < room ? count : room > 0 ? room : 0;
}

// Takes the kept units written at the position; a cut stops formatting.
void Advance(PrintOutput &out, int64_t kept, int64_t count, int unitSize)
{
    out.position += kept * unitSize;
    if (kept < count) out.stopped = true;
    StopWhenFull(out);
}

void PutRepeated(PrintOutput &out, uint32_t code, int64_t count)
{
    if (count <= 0 || out.stopped) return;
    if (out.singleByteAscii && code < 0x80) {
        const int64_t kept = UnitsThatFit(out, count, 1);
        std::memset(out.buffer + out.position, static_cast<int>(code), static_cast<size_t>(kept));
        Advance(out, kept, count, 1);
        return;
    }
    for (int64_t i = 0; i < count && !out.stopped; ++i) PutChar(out, code);
}

// One-byte characters (digits, signs, the special-value texts).
void PutAscii(PrintOutput &out, const char *text, int64_t count)
{
    if (count <= 0 || out.stopped) return;
    if (out.singleByteAscii) {
        const int64_t kept = UnitsThatFit(out, count, 1);
        std::memcpy(out.buffer + out.position, text, static_cast<size_t>(kept));
        Advance(out, kept, count, 1);
        return;
    }
    for (int64_t i = 0; i < count && !out.stopped; ++i) PutChar(out, static_cast<Byte>(text[i]));
}

// Bytes of the whole characters of text that lie within limit bytes.
int64_t WholeCharBytes(const Byte *text, int64_t limit, TextEncoding encoding)
{
    int64_t kept = 0;
    for (;;) {
        const int length = CharByteLength(text + kept, encoding);
        if (length <= 0 || kept + length > limit) return kept;
        kept += length;
    }
}

// Units copied as they are, so a precision may split a multi-unit character
// (the caller asked for units). Running out of room cuts at a character
// boundary instead: a half character left before the terminator would
// corrupt the text that follows it wherever the output is appended.
void PutUnits(PrintOutput &out, const Byte *units, int64_t count, int unitSize)
{
    if (count <= 0 || out.stopped) return;
    int64_t kept = UnitsThatFit(out, count, unitSize);
    if (kept < count && kept > 0) kept = WholeCharBytes(units, kept * unitSize, out.encoding) / unitSize;
    std::memcpy(out.buffer + out.position, units, static_cast<size_t>(kept * unitSize));
    Advance(out, kept, count, unitSize);
}

// ---- Specifications -------------------------------------------------------------

constexpr int LENGTH_H = 0;
constexpr int LENGTH_L = 1;
constexpr int LENGTH_LL = 2;
constexpr int LENGTH_W = 3;
constexpr int LENGTH_I = 4;
constexpr int LENGTH_I32 = 5;
constexpr int LENGTH_I64 = 6;

struct FieldFlags {
    bool space = false;
    bool alternate = false;   // '#'
    bool plus = false;
    bool minus = false;
    bool zero = false;
    int width = -1;       // -1: none
    int precision = -1;   // negative: none
    int length = -1;
};

struct PrintContext {
    PrintOutput out;
    int stringIsWide;
    TextEncoding narrowEncoding;
    TextEncoding wideEncoding;
    va_list args;
};

// ---- Integer fields -------------------------------------------------------------

void FormatIntegerField(PrintOutput &out, uint64_t magnitude, bool negative, bool isSigned, int base,
                        FieldFlags flags, bool upper)
{
    const int64_t minimumDigits = flags.precision < 0 ? 1 : flags.precision;
    const bool zeroFill = flags.zero && !flags.minus && flags.precision < 0;
    char sign = 0;
    if (isSigned && base == 10) {
        sign = negative ? '-' : flags.plus ? '+' : flags.space ? ' ' : 0;
        flags.alternate = false;
    }

    // Least significant first; a zero value prints only when the precision is
    // 0, every other zero comes from the minimum-digit zeros.
    char digits[64];
    int digitCount = 0;
    const char *table = HEX_DIGITS + (upper ? 16 : 0);
    if (magnitude == 0) {
        if (minimumDigits == 0) digits[digitCount++] = '0';
    } else if (base == 10 && magnitude <= UINT32_MAX) {
        for (uint32_t v = static_cast<uint32_t>(magnitude); v != 0; v /= 10) digits[digitCount++] = char('0' + v % 10);
    } else {
        for (uint64_t v = magnitude; v != 0; v /= static_cast<unsigned>(base)) digits[digitCount++] = table[v % base];
    }
    char reversed[64];
    for (int i = 0; i < digitCount; ++i) reversed[i] = digits[digitCount - 1 - i];

    const int64_t zeros = minimumDigits > digitCount ? minimumDigits - digitCount : 0;
    char prefix[2];
    int prefixLength = 0;
    if (flags.alternate && base == 8) {
        prefix[prefixLength++] = '0';
    } else if (flags.alternate && base == 16) {
        prefix[prefixLength++] = '0';
        prefix[prefixLength++] = upper ? 'X' : 'x';
    }
    const int64_t fill =
        (flags.width < 0 ? 0 : flags.width) - zeros - (sign != 0 ? 1 : 0) - prefixLength - digitCount;

    if (!flags.minus && !zeroFill) PutRepeated(out, ' ', fill);
    if (sign != 0) PutChar(out, static_cast<Byte>(sign));
    PutAscii(out, prefix, prefixLength);
    if (zeroFill) PutRepeated(out, '0', fill);
    PutRepeated(out, '0', zeros);
    PutAscii(out, reversed, digitCount);
    if (flags.minus) PutRepeated(out, ' ', fill);
}

// ---- Character and string fields --------------------------------------------

void FormatCharField(PrintOutput &out, uint32_t code, const FieldFlags &flags)
{
    const int fill = flags.width < 2 ? 0 : flags.width - 1;
    if (flags.minus) {
        PutChar(out, code);
        PutRepeated(out, ' ', fill);
    } else {
        PutRepeated(out, flags.zero ? '0' : ' ', fill);
        PutChar(out, code);
    }
}

void FormatStringField(PrintOutput &out, const Byte *text, int unitSize, const FieldFlags &flags)
{
    int64_t length = TxStrLen(out.encoding, text);
    if (flags.precision >= 0 && length > flags.precision) length = flags.precision;
    const int64_t fill = flags.width < 0 ? 0 : flags.width - length;
    if (flags.minus) {
        PutUnits(out, text, length, unitSize);
        PutRepeated(out, ' ', fill);
    } else {
        PutRepeated(out, flags.zero ? '0' : ' ', fill);
        PutUnits(out, text, length, unitSize);
    }
}

// The encoding of a %c/%s argument (lowerCase) or a %C/%S one.
TextEncoding ArgumentEncoding(const PrintContext &context, bool lowerCase)
{
    const bool wide = lowerCase == (context.stringIsWide != 0);
    return wide ? context.wideEncoding : context.narrowEncoding;
}

void RunCharConversion(PrintContext &context, bool lowerCase, const FieldFlags &flags)
{
    const TextEncoding encoding = ArgumentEncoding(context, lowerCase);
    uint32_t code = 0;
    switch (GetEncodingUnitSize(encoding)) {
    case 1: code = static_cast<Byte>(va_arg(context.args, int)); break;
    case 2: code = static_cast<uint16_t>(va_arg(context.args, int)); break;
    case 4: code = static_cast<uint32_t>(va_arg(context.args, int)); break;
    default: break;
    }
    if (encoding != context.out.encoding) code = TranscodeChar(code, encoding, context.out.encoding);
    FormatCharField(context.out, code, flags);
}

// The converted copy is measured first, so it always holds the whole string
// whatever the two encodings' sizes per character.
void RunStringConversion(PrintContext &context, bool lowerCase, const FieldFlags &flags)
{
    const void *text = va_arg(context.args, const void *);
    if (text == nullptr) return;
    const TextEncoding encoding = ArgumentEncoding(context, lowerCase);
    const TextEncoding outputEncoding = context.out.encoding;
    const int unitSize = GetEncodingUnitSize(outputEncoding);
    if (encoding == outputEncoding) {
        FormatStringField(context.out, static_cast<const Byte *>(text), unitSize, flags);
        return;
    }
    const int size = TranscodeText(text, encoding, nullptr, INT_MAX, outputEncoding);
    if (size < unitSize) return;
    alignas(4) Byte stackArea[512];
    Byte *converted = stackArea;
    if (size > static_cast<int>(sizeof(stackArea))) {
        converted = static_cast<Byte *>(QN_ALLOC(static_cast<size_t>(size)));
        if (converted == nullptr) return;
    }
    TranscodeText(text, encoding, converted, size, outputEncoding);
    FormatStringField(context.out, converted, unitSize, flags);
    if (converted != stackArea) QN_FREE(converted);
}


// ---- Floating-point fields ------------------------------------------------------
// Digit text is built as one-byte characters in a work area, then written in
// the output encoding. Every routine produces its digits once and rounds once
// by adding one unit of the last digit when the rest is strictly above one
// half (an exact half stays down). The unit is added to the digit text, not
// to the value: v + 10^-P rounds to the nearest double, and when the rest is
// close to a whole unit that sum lands past the next digit (3.14159 would
// print 3.141591). A carry out of the first digit becomes a new leading 1
// (9.96 -> 10.0) or one exponent up (9.9996 -> 1.000e+001).
//
// Decimal digits are taken from the value exactly: scaling by ten in double
// arithmetic rounds at every step, which shows in the 16th and 17th digits
// (99.5 came out as 99.499999999999993 at 17 digits, 0.1 as 0.10000000000000000).

// Holds 309 integer digits, a precision below 1,024 and the point, sign and
// exponent around them, or %g's significant digits behind its text (twice
// the precision).
constexpr int FLOAT_STACK_AREA = 2112;
constexpr int FLOAT_AREA_EXTRA = 352;
constexpr int PRECISION_LIMIT = 1024;

// fmod(v, 1.0) of a non-negative finite value, without the library call.
double FractionOf(double v)
{
    if (v >= 4503599627370496.0) return 0.0;   // 2^52: no fraction bits left
    return v - static_cast<double>(static_cast<int64_t>(v));
}

// trunc(fmod(x, base)) of a digit position; x is below base except after a
// rounding slip.
int DigitOf(double x, double base)
{
    if (x >= base) x = std::fmod(x, base);
    return static_cast<int>(x);
}

bool RoundsUp(double remainder, double base)
{
    double next = remainder * base;
    if (next >= base) next = std::fmod(next, base);
    return next > base / 2;
}

// Scales v into [1, base); v = 0 stays 0 with exponent 0.
void Normalise(double v, double base, double &mantissa, int &exponent)
{
    mantissa = v;
    exponent = 0;
    if (v == 0.0) return;
    while (mantissa < 1.0) {
        mantissa *= base;
        --exponent;
    }
    while (mantissa >= base) {
        mantissa /= base;
        ++exponent;
    }
}

int PutExponent(char *out, char letter, int exponent)
{
    const int magnitude = exponent < 0 ? -exponent : exponent;
    out[0] = letter;
    out[1] = exponent < 0 ? '-' : '+';
    out[2] = static_cast<char>('0' + magnitude / 100 % 10);
    out[3] = static_cast<char>('0' + magnitude / 10 % 10);
    out[4] = static_cast<char>('0' + magnitude % 10);
    return 5;
}

// Adds one unit of the last digit to a digit string (table: the digit
// characters of its base); returns whether the carry left the first digit,
// which leaves every digit at zero.
bool IncrementDigits(char *digits, int count, const char *table, int base)
{
    for (int i = count - 1; i >= 0; --i) {
        const int value = static_cast<int>(std::strchr(table, digits[i]) - table);
        if (value + 1 < base) {
            digits[i] = table[value + 1];
            return false;
        }
        digits[i] = table[0];
    }
    return true;
}

constexpr char DECIMAL_DIGITS[] = "0123456789";

// Shifts the count characters at text one place right and puts c before them.
void InsertChar(char *text, int count, char c)
{
    std::memmove(text + 1, text, static_cast<size_t>(count));
    text[0] = c;
}

// The exact decimal digits of a finite, non-negative double m x 2^e. The
// integer part comes from a 64-bit integer, or for 2^64 and above from a big
// integer divided by 10^9 at a time. The fraction is F / 2^k: each digit is
// what 10F carries above the k bits. F stays a 64-bit integer while k <= 60
// (every value from about 1/256 up, so the usual fields never touch the big
// path); otherwise it is a big numerator whose k is padded to whole words, so
// the digit is exactly the carry out of the top word.
class ExactDecimal {
public:
    explicit ExactDecimal(double v)
    {
        uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        const int biased = static_cast<int>((bits >> 52) & 0x7FF);
        mantissa_ = bits & ((uint64_t{1} << 52) - 1);
        exponent_ = -1074;
        if (biased != 0) {
            mantissa_ |= uint64_t{1} << 52;
            exponent_ = biased - 1075;
        }
        if (exponent_ >= 0) return;   // no fraction
        const int k = -exponent_;
        if (k <= 60) {
            fractionBits_ = k;
            small_ = mantissa_ & ((uint64_t{1} << k) - 1);
            return;
        }
        // Below 2^-8 the whole value is fraction.
        words_ = (k + 31) / 32;
        const int shift = words_ * 32 - k;
        const uint64_t low = mantissa_ << shift;   // mantissa_ < 2^53, shift < 32: 85 bits at most
        big_[0] = static_cast<uint32_t>(low);
        big_[1] = static_cast<uint32_t>(low >> 32);
        big_[2] = static_cast<uint32_t>(shift == 0 ? 0 : mantissa_ >> (64 - shift));
        while (lowWord_ < words_ && big_[lowWord_] == 0) ++lowWord_;
    }

    // Writes the digits of the integer part (none when it is 0); returns
    // their count, at most 309.
    int IntegerDigits(char *out) const
    {
        if (exponent_ <= -64) return 0;
        if (exponent_ < 0) return WriteU64(mantissa_ >> -exponent_, out);
        if (exponent_ <= 11) return WriteU64(mantissa_ << exponent_, out);
        // m x 2^e as little-endian words, then 9 digits per division by 10^9.
        uint32_t words[BIG_INTEGER_WORDS] = {};
        const int wordShift = exponent_ / 32, bitShift = exponent_ % 32;
        const uint64_t low = mantissa_ << bitShift;
        words[wordShift] = static_cast<uint32_t>(low);
        words[wordShift + 1] = static_cast<uint32_t>(low >> 32);
        words[wordShift + 2] = static_cast<uint32_t>(bitShift == 0 ? 0 : mantissa_ >> (64 - bitShift));
        int top = wordShift + 2;
        char reversed[BIG_INTEGER_DIGITS];
        int count = 0;
        while (top >= 0) {
            uint64_t rest = 0;
            for (int i = top; i >= 0; --i) {
                const uint64_t part = (rest << 32) | words[i];
                words[i] = static_cast<uint32_t>(part / 1000000000u);
                rest = part % 1000000000u;
            }
            while (top >= 0 && words[top] == 0) --top;
            for (int d = 0; d < 9 && (top >= 0 || rest != 0); ++d) {
                reversed[count++] = static_cast<char>('0' + rest % 10);
                rest /= 10;
            }
        }
        for (int i = 0; i < count; ++i) out[i] = reversed[count - 1 - i];
        return count;
    }

    // The next fraction digit; zeros once the fraction is used up.
    int NextFractionDigit()
    {
        if (fractionBits_ != 0) {
            small_ *= 10;
            const int digit = static_cast<int>(small_ >> fractionBits_);
            small_ &= (uint64_t{1} << fractionBits_) - 1;
            return digit;
        }
        if (lowWord_ >= words_) return 0;
        uint64_t carry = 0;
        for (int i = lowWord_; i < words_; ++i) {
            const uint64_t product = uint64_t{big_[i]} * 10 + carry;
            big_[i] = static_cast<uint32_t>(product);
            carry = product >> 32;
        }
        while (lowWord_ < words_ && big_[lowWord_] == 0) ++lowWord_;
        return static_cast<int>(carry);
    }

    bool FractionIsZero() const { return fractionBits_ != 0 ? small_ == 0 : lowWord_ >= words_; }

    // Whether the fraction not yet written is strictly above one half of
    // the last digit written.
    bool RestAboveHalf() const
    {
        if (fractionBits_ != 0) return small_ > uint64_t{1} << (fractionBits_ - 1);
        if (lowWord_ >= words_) return false;
        const uint32_t top = big_[words_ - 1];
        if ((top & 0x80000000u) == 0) return false;
        return (top & 0x7FFFFFFFu) != 0 || lowWord_ < words_ - 1;
    }

private:
    static constexpr int BIG_FRACTION_WORDS = 34;    // 1,074 fraction bits
    static constexpr int BIG_INTEGER_WORDS = 35;     // m x 2^971 and the shift's spill
    static constexpr int BIG_INTEGER_DIGITS = 324;   // 309 digits, in groups of nine

    static int WriteU64(uint64_t u, char *out)
    {
        char reversed[20];
        int count = 0;
        for (; u != 0; u /= 10) reversed[count++] = static_cast<char>('0' + u % 10);
        for (int i = 0; i < count; ++i) out[i] = reversed[count - 1 - i];
        return count;
    }

    uint64_t mantissa_ = 0;
    int exponent_ = 0;
    int fractionBits_ = 0;   // k of the 64-bit fraction; 0 when the big one is used (or none)
    uint64_t small_ = 0;
    int words_ = 0;          // words of the big fraction
    int lowWord_ = 0;        // first non-zero word; words_ when the fraction is 0
    uint32_t big_[BIG_FRACTION_WORDS] = {};
};

int FormatFixedDigits(double v, bool alternate, int precision, char *out)
{
    if (precision < 0) precision = 6;
    ExactDecimal exact(v);
    int n = exact.IntegerDigits(out);
    if (n == 0) out[n++] = '0';
    for (int i = 0; i < precision; ++i) out[n + i] = static_cast<char>('0' + exact.NextFractionDigit());
    if (exact.RestAboveHalf() && IncrementDigits(out, n + precision, DECIMAL_DIGITS, 10)) {
        InsertChar(out, n + precision, '1');
        ++n;
    }
    if (precision > 0 || alternate) {
        InsertChar(out + n, precision, '.');
        ++n;
    }
    return n + precision;
}

// The first count significant decimal digits of v, rounded once; returns the
// decimal exponent of the first.
int SignificantDigits(double v, int count, char *digits)
{
    if (v == 0.0) {
        std::memset(digits, '0', static_cast<size_t>(count));
        return 0;
    }
    ExactDecimal exact(v);
    char integer[330];
    const int integerCount = exact.IntegerDigits(integer);
    int exponent = integerCount - 1;
    int n = 0;
    bool roundUp = false;
    if (integerCount > count) {
        // The rest starts inside the integer digits.
        std::memcpy(digits, integer, static_cast<size_t>(count));
        bool beyondFirst = !exact.FractionIsZero();
        for (int i = count + 1; i < integerCount && !beyondFirst; ++i) beyondFirst = integer[i] != '0';
        roundUp = integer[count] > '5' || (integer[count] == '5' && beyondFirst);
    } else {
        if (integerCount > 0) {
            std::memcpy(digits, integer, static_cast<size_t>(integerCount));
            n = integerCount;
        } else {
            // Leading zeros of the fraction only set the exponent.
            int first = exact.NextFractionDigit();
            for (exponent = -1; first == 0; --exponent) first = exact.NextFractionDigit();
            digits[n++] = static_cast<char>('0' + first);
        }
        for (; n < count; ++n) digits[n] = static_cast<char>('0' + exact.NextFractionDigit());
        roundUp = exact.RestAboveHalf();
    }
    if (roundUp && IncrementDigits(digits, count, DECIMAL_DIGITS, 10)) {
        digits[0] = '1';
        ++exponent;
    }
    return exponent;
}

int FormatExpDigits(double v, bool alternate, int precision, bool upper, char *out)
{
    if (precision < 0) precision = 6;
    const int exponent = SignificantDigits(v, precision + 1, out);
    int n = 1;
    if (precision > 0 || alternate) {
        InsertChar(out + 1, precision, '.');
        ++n;
    }
    n += precision;
    return n + PutExponent(out + n, upper ? 'E' : 'e', exponent);
}

// Fixed form for an exponent from -4 up to the precision, exponent form
// beyond; without '#' trailing zeros of the fraction are dropped.
int FormatGeneralDigits(double v, bool alternate, int precision, bool upper, char *out)
{
    if (precision < 0) precision = 6;
    if (precision == 0) precision = 1;
    char *digits = out + precision + 8;   // the text is built in front of them
    const int x = SignificantDigits(v, precision, digits);
    int last = -1;   // index of the last non-zero fraction digit
    for (int i = 1; i < precision; ++i)
        if (digits[i] != '0') last = i - 1;

    // The fixed form takes its digits from the value itself, rounded at its
    // own last digit, which is the same place or an earlier one.
    if (x >= 0 && x < precision) {
        const int shown = last - x + 1 > 0 ? last - x + 1 : 0;
        return FormatFixedDigits(v, alternate, alternate ? precision - x - 1 : shown, out);
    }
    if (x >= -4 && x < 0) {
        const int full = precision - x - 1;
        return FormatFixedDigits(v, alternate, alternate || full < last - x + 1 ? full : last - x + 1, out);
    }
    int n = 0;
    const int significant = alternate ? precision : last + 2;
    out[n++] = digits[0];
    if (significant > 1 || alternate) out[n++] = '.';
    for (int i = 1; i < significant; ++i) out[n++] = digits[i];
    return n + PutExponent(out + n, upper ? 'E' : 'e', x);
}

int FormatHexFloatDigits(double v, bool alternate, int precision, bool upper, char *out)
{
    if (precision < 0) precision = 6;
    double mantissa = 0.0;
    int exponent = 0;
    Normalise(v, 2.0, mantissa, exponent);
    const char *table = HEX_DIGITS + (upper ? 16 : 0);
    char *digits = out + 2;
    digits[0] = static_cast<char>('0' + DigitOf(mantissa, 2.0));
    double f = FractionOf(mantissa);
    for (int i = 1; i <= precision; ++i) {
        f *= 16.0;
        const int digit = DigitOf(f, 16.0);
        f -= digit;
        digits[i] = table[digit];
    }
    // A carry into the leading digit makes it 2 with zeros after: one binary
    // exponent up.
    if (RoundsUp(f, 16.0) && (IncrementDigits(digits, precision + 1, table, 16), digits[0] == '2')) {
        digits[0] = '1';
        ++exponent;
    }
    out[0] = '0';
    out[1] = 'x';
    int n = 3;
    if (precision > 0 || alternate) {
        InsertChar(out + 3, precision, '.');
        ++n;
    }
    n += precision;
    out[n++] = upper ? 'P' : 'p';
    out[n++] = exponent < 0 ? '-' : '+';
    char reversed[8];
    int count = 0;
    for (int e = exponent < 0 ? -exponent : exponent; count == 0 || e != 0; e /= 10)
        reversed[count++] = static_cast<char>('0' + e % 10);
    while (count > 0) out[n++] = reversed[--count];
    return n;
}

// The NaN and infinity texts cut to 3 ... 7 characters, the last kept
// character rounded up as a digit would be.
constexpr char NAN_ROWS[][8] = {"1.$", "1.#R", "1.#QO", "1.#QNB", "1.#QNAN"};
constexpr char INFINITY_ROWS[][8] = {"1.$", "1.#J", "1.#IO", "1.#INF"};

bool IsNanClass(int fpClass)
{
    return fpClass == FPCLASS_SNAN || fpClass == FPCLASS_QNAN;
}

int FormatSpecialMantissa(int fpClass, bool alternate, bool zeroPadded, int precision, char *out)
{
    const int count = precision < 0 ? 6 : precision;
    if (count == 0) {
        out[0] = '1';
        if (!alternate) return 1;
        out[1] = '.';
        return 2;
    }
    const bool nan = IsNanClass(fpClass);
    const int maxRow = nan ? 5 : 4;
    const int k = count < maxRow ? count : maxRow;
    const char *row = nan ? NAN_ROWS[k - 1] : INFINITY_ROWS[k - 1];
    int n = 0;
    for (; n < k + 2; ++n) out[n] = row[n];
    if (zeroPadded)
        for (int i = k; i < count; ++i) out[n++] = '0';
    return n;
}

int FormatExpSpecial(int fpClass, bool alternate, int precision, bool upper, char *out)
{
    int n = FormatSpecialMantissa(fpClass, alternate, true, precision, out);
    out[n++] = upper ? 'E' : 'e';
    std::memcpy(out + n, "+000", 4);
    return n + 4;
}

int FormatHexFloatSpecial(int fpClass, bool alternate, int precision, bool upper, char *out)
{
    out[0] = '0';
    out[1] = 'x';
    int n = 2 + FormatSpecialMantissa(fpClass, alternate, true, precision, out + 2);
    out[n++] = upper ? 'P' : 'p';
    out[n++] = '+';
    out[n++] = '0';
    return n;
}

// The digit work area of one field: on the stack for a precision below 1,024,
// else allocated; a failed allocation cuts the precision to 1,024.
struct DigitArea {
    char stackArea[FLOAT_STACK_AREA];
    char *allocated = nullptr;

    char *Acquire(int &precision)
    {
        if (precision < PRECISION_LIMIT) return stackArea;
        allocated = static_cast<char *>(QN_ALLOC(2 * static_cast<size_t>(precision) + FLOAT_AREA_EXTRA));
        if (allocated != nullptr) return allocated;
        precision = PRECISION_LIMIT;
        return stackArea;
    }
    ~DigitArea()
    {
        if (allocated != nullptr) QN_FREE(allocated);
    }
};

void FormatFloatField(PrintOutput &out, double value, uint32_t conversion, const FieldFlags &flags)
{
    const int fpClass = DoubleFpClass(value);
    const bool special = fpClass == FPCLASS_SNAN || fpClass == FPCLASS_QNAN || fpClass == FPCLASS_NINF ||
                         fpClass == FPCLASS_PINF;
    // -0.0 and negative NaNs print without a sign.
    const bool negative = special ? fpClass == FPCLASS_NINF : value < 0.0;
    const double magnitude = special ? 0.0 : std::fabs(value);
    const bool zeroFill = flags.zero && !flags.minus;
    const bool plus = flags.plus && !negative;
    const bool space = flags.space && !negative && !plus;
    const char sign = negative ? '-' : plus ? '+' : space ? ' ' : 0;

    DigitArea area;
    int precision = flags.precision;
    char *digits = area.Acquire(precision);
    const bool alternate = flags.alternate;
    const bool upper = conversion == 'E' || conversion == 'G' || conversion == 'A';
    int count = 0;
    switch (conversion) {
    case 'f':
        count = special ? FormatSpecialMantissa(fpClass, alternate, true, precision, digits)
                        : FormatFixedDigits(magnitude, alternate, precision, digits);
        break;
    case 'e':
    case 'E':
        count = special ? FormatExpSpecial(fpClass, alternate, precision, upper, digits)
                        : FormatExpDigits(magnitude, alternate, precision, upper, digits);
        break;
    case 'g':
    case 'G':
        if (special) {
            const int shown = precision < 0 ? 6 : precision > 0 ? precision - 1 : 0;
            count = FormatSpecialMantissa(fpClass, alternate, false, shown, digits);
        } else {
            count = FormatGeneralDigits(magnitude, alternate, precision, upper, digits);
        }
        break;
    default:   // 'a', 'A'
        count = special ? FormatHexFloatSpecial(fpClass, alternate, precision, upper, digits)
                        : FormatHexFloatDigits(magnitude, alternate, precision, upper, digits);
        break;
    }

    const int64_t fill = static_cast<int64_t>(flags.width < 0 ? 0 : flags.width) - (sign != 0 ? 1 : 0) - count;
    if (!flags.minus && !zeroFill) PutRepeated(out, ' ', fill);
    if (sign != 0) PutChar(out, static_cast<Byte>(sign));
    if (zeroFill) PutRepeated(out, '0', fill);
    PutAscii(out, digits, count);
    if (flags.minus) PutRepeated(out, ' ', fill);
}

// ---- Conversions and the main loop ------------------------------------------

void RunConversion(PrintContext &context, uint32_t letter, FieldFlags flags)
{
    const bool wideInteger = flags.length == LENGTH_LL || flags.length == LENGTH_I64;
    switch (letter) {
    case 'c':
    case 'C': RunCharConversion(context, letter == 'c', flags); return;
    case 's':
    case 'S': RunStringConversion(context, letter == 's', flags); return;
    case 'd':
    case 'i': {
        int64_t value = 0;
        if (flags.length == LENGTH_H)
            value = static_cast<int16_t>(va_arg(context.args, int));
        else if (wideInteger)
            value = va_arg(context.args, long long);
        else
            value = va_arg(context.args, int);
        const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
        FormatIntegerField(context.out, magnitude, value < 0, true, 10, flags, false);
        return;
    }
    case 'o':
    case 'u':
    case 'x':
    case 'X': {
        uint64_t value = 0;
        if (flags.length == LENGTH_H)
            value = static_cast<uint16_t>(va_arg(context.args, int));
        else if (wideInteger)
            value = va_arg(context.args, unsigned long long);
        else
            value = va_arg(context.args, unsigned int);
        const int base = letter == 'o' ? 8 : letter == 'u' ? 10 : 16;
        FormatIntegerField(context.out, value, false, false, base, flags, letter == 'X');
        return;
    }
    case 'p': {
        // Every digit of the pointer's width: 8 on 32-bit builds, 16 on 64-bit.
        const uintptr_t value = reinterpret_cast<uintptr_t>(va_arg(context.args, void *));
        flags.precision = static_cast<int>(2 * sizeof(void *));
        FormatIntegerField(context.out, value, false, false, 16, flags, true);
        return;
    }
    default:   // e, E, f, g, G, a, A; the length modifier does not matter
        FormatFloatField(context.out, va_arg(context.args, double), letter, flags);
        return;
    }
}

bool IsConversionLetter(uint32_t code)
{
    switch (code) {
    case 'c': case 'C': case 's': case 'S': case 'd': case 'i': case 'o': case 'u': case 'x': case 'X':
    case 'p': case 'e': case 'E': case 'f': case 'g': case 'G': case 'a': case 'A': return true;
    default: return false;
    }
}

// Parses one specification from just after its '%' and runs it. Returns
// where the main loop goes on: after the conversion letter, or at an invalid
// code, which is then handled as ordinary text (a '%' there starts anew).
const uint32_t *RunSpecification(PrintContext &context, const uint32_t *code)
{
    FieldFlags flags;
    bool flagsClosed = false;
    bool inPrecision = false;
    bool lengthSeen = false;
    for (;;) {
        const uint32_t c = *code;
        switch (c) {
        case ' ':
        case '#':
        case '+':
        case '-':
            if (flagsClosed) return code;
            (c == ' ' ? flags.space : c == '#' ? flags.alternate : c == '+' ? flags.plus : flags.minus) = true;
            ++code;
            continue;
        case '0':
            if (!flagsClosed && !inPrecision) {
                flags.zero = true;
                ++code;
                continue;
            }
            [[fallthrough]];
        case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
            if (lengthSeen) return code;
            if (inPrecision) {
                flags.precision = ParseFormatNumber(code);
            } else {
                flagsClosed = true;
                flags.width = ParseFormatNumber(code);
            }
            continue;
        case '.':
            if (inPrecision) return code;
            flagsClosed = inPrecision = true;
            flags.precision = 0;
            ++code;
            continue;
        case '*': {
            if (lengthSeen) return code;
            // A negative width means no width at all, not left justification.
            const int value = va_arg(context.args, int);
            if (inPrecision)
                flags.precision = value;
            else
                flags.width = value < 0 ? -1 : value;
            ++code;
            continue;
        }
        case 'h':
        case 'l':
        case 'w':
        case 'I':
            flagsClosed = inPrecision = lengthSeen = true;
            if (c == 'h') {
                flags.length = LENGTH_H;
            } else if (c == 'w') {
                flags.length = LENGTH_W;
            } else if (c == 'l') {
                flags.length = code[1] == 'l' ? LENGTH_LL : LENGTH_L;
                code += flags.length == LENGTH_LL ? 1 : 0;
            } else if (code[1] == '3' && code[2] == '2') {
                flags.length = LENGTH_I32;
                code += 2;
            } else if (code[1] == '6' && code[2] == '4') {
                flags.length = LENGTH_I64;
                code += 2;
            } else {
                flags.length = LENGTH_I;
            }
            ++code;
            continue;
        case 'n':
        case 'Z': return code + 1;
        default:
            if (!IsConversionLetter(c)) return code;
            RunConversion(context, c, flags);
            return code + 1;
        }
    }
}

constexpr int FORMAT_STACK_AREA = 4096;
constexpr int FORMAT_AREA_EXTRA = 64;

// DecodeTextToCodes with the plain ASCII run at the start taken byte by byte:
// in every one-byte encoding a byte below 0x80 is a character of its own.
int DecodeFormat(const void *format, TextEncoding encoding, uint32_t *codes, int codesSize)
{
    int stored = 0;
    if (GetEncodingUnitSize(encoding) == 1) {
        const Byte *p = static_cast<const Byte *>(format);
        while (p[stored] != 0 && p[stored] < 0x80 && codesSize - 4 * stored >= 8) {
            codes[stored] = p[stored];
            ++stored;
        }
    }
    return 4 * stored + DecodeTextToCodes(static_cast<const Byte *>(format) + stored, encoding, codes + stored,
                                          codesSize - 4 * stored);
}

} // namespace

// At most 1,024 digits; the value wraps in 32 bits.
int ParseFormatNumber(const uint32_t *&code)
{
    uint32_t value = 0;
    for (int digits = 0; digits < 1024 && *code >= '0' && *code <= '9'; ++digits, ++code)
        value = value * 10 + (*code - '0');
    return static_cast<int>(value);
}

int TxVsnprintfEx(TextEncoding outputEncoding, int stringIsWide, TextEncoding narrowEncoding,
                  TextEncoding wideEncoding, void *buffer, int size, const void *format, va_list args)
{
    // A null format prints as an empty one: four zero bytes end it in any encoding.
    static const uint32_t emptyFormat = 0;
    if (format == nullptr) format = &emptyFormat;

    uint32_t stackCodes[FORMAT_STACK_AREA / 4];
    uint32_t *codes = stackCodes;
    const int decoded = DecodeFormat(format, outputEncoding, stackCodes, FORMAT_STACK_AREA - FORMAT_AREA_EXTRA);
    if (decoded >= FORMAT_STACK_AREA - FORMAT_AREA_EXTRA) {
        // The stack area may have cut the format: measure it and decode anew.
        const size_t full = static_cast<size_t>(DecodeTextToCodesUnbounded(format, outputEncoding, nullptr));
        if (full + FORMAT_AREA_EXTRA > FORMAT_STACK_AREA) {
            codes = static_cast<uint32_t *>(QN_ALLOC(full + FORMAT_AREA_EXTRA));
            if (codes == nullptr) return -1;
            DecodeTextToCodesUnbounded(format, outputEncoding, codes);
        }
    }

    PrintContext context;
    PrintOutput &out = context.out;
    const int unitSize = GetEncodingUnitSize(outputEncoding);
    out.buffer = static_cast<Byte *>(buffer);
    // 64 bits: the unbounded forms pass 2,147,483,647 units of up to 4 bytes.
    out.bound = buffer == nullptr || unitSize <= 0 || size <= 0 ? 0 : static_cast<int64_t>(size) * unitSize;
    out.position = 0;
    out.encoding = outputEncoding;
    out.singleByteAscii = unitSize == 1;
    out.stopped = false;
    out.terminator = out.bound == 0 ? 0
                                    : EncodeCharBounded(0, outputEncoding, buffer,
                                                        out.bound > INT_MAX ? INT_MAX : static_cast<int>(out.bound));
    if (out.terminator == 0) {
        if (codes != stackCodes) QN_FREE(codes);
        return 0;
    }
    StopWhenFull(out);

    context.stringIsWide = stringIsWide;
    context.narrowEncoding = narrowEncoding;
    context.wideEncoding = wideEncoding;
    va_copy(context.args, args);
    for (const uint32_t *code = codes; *code != 0 && !out.stopped;) {
        if (*code != '%') {
            PutChar(out, *code++);
        } else if (code[1] == '%') {
            PutChar(out, '%');
            code += 2;
        } else {
            code = RunSpecification(context, code + 1);
        }
    }
    va_end(context.args);

    EncodeChar(0, outputEncoding, out.buffer + out.position);
    if (codes != stackCodes) QN_FREE(codes);
    return static_cast<int>(out.position / unitSize);
}

int TxSnprintfEx(TextEncoding outputEncoding, int stringIsWide, TextEncoding narrowEncoding,
                 TextEncoding wideEncoding, void *buffer, int size, const void *format, ...)
{
    va_list args;
    va_start(args, format);
    const int result =
        TxVsnprintfEx(outputEncoding, stringIsWide, narrowEncoding, wideEncoding, buffer, size, format, args);
    va_end(args);
    return result;
}

int TxVsprintfEx(TextEncoding outputEncoding, int stringIsWide, TextEncoding narrowEncoding,
                 TextEncoding wideEncoding, void *buffer, const void *format, va_list args)
{
    return TxVsnprintfEx(outputEncoding, stringIsWide, narrowEncoding, wideEncoding, buffer, INT_MAX, format, args);
}

int TxSprintfEx(TextEncoding outputEncoding, int stringIsWide, TextEncoding narrowEncoding,
                TextEncoding wideEncoding, void *buffer, const void *format, ...)
{
    va_list args;
    va_start(args, format);
    const int result = TxVsprintfEx(outputEncoding, stringIsWide, narrowEncoding, wideEncoding, buffer, format, args);
    va_end(args);
    return result;
}

} // namespace Quarn
