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
// as "1.#INF" and "1.#QNAN" cut to the precision. Floating-point digits come
// from double arithmetic rounded once at the last digit, not from an exact
// decimal conversion, so large values show the same digits the runtime does.

#include "QnCharPrint.h"
#include "QnCharString.h"

#include "QnMemory.h"
#include "QnRuntime.h"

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

// Writes count decimal fraction digits of f; returns the rest below the last.
double PutFractionDigits(double f, int count, char *out)
{
    for (int i = 0; i < count; ++i) {
        f *= 10.0;
        const int digit = DigitOf(f, 10.0);
        out[i] = static_cast<char>('0' + digit);
        f -= digit;
    }
    return f;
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

int FormatFixedDigits(double v, bool alternate, int precision, char *out)
{
    if (precision < 0) precision = 6;
    const double fraction = FractionOf(v);
    double integer = v - fraction;
    int n = 0;
    if (v < 1.0) {
        out[n++] = '0';
    } else if (integer < 9007199254740992.0) {
        // Below 2^53 every step of the double loop is exact, so integer
        // division gives the same digits.
        char reversed[24];
        int count = 0;
        for (uint64_t u = static_cast<uint64_t>(integer); u != 0; u /= 10) reversed[count++] = char('0' + u % 10);
        while (count > 0) out[n++] = reversed[--count];
    } else {
        do {
            const double digit = std::trunc(std::fmod(integer, 10.0));
            out[n++] = static_cast<char>('0' + static_cast<int>(digit));
            integer = (integer - digit) / 10.0;
        } while (integer >= 1.0);
        for (int i = 0, j = n - 1; i < j; ++i, --j) {
            const char c = out[i];
            out[i] = out[j];
            out[j] = c;
        }
    }
    const double rest = PutFractionDigits(fraction, precision, out + n);
    if (RoundsUp(rest, 10.0) && IncrementDigits(out, n + precision, DECIMAL_DIGITS, 10)) {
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
    double mantissa = 0.0;
    int exponent = 0;
    Normalise(v, 10.0, mantissa, exponent);
    digits[0] = static_cast<char>('0' + DigitOf(mantissa, 10.0));
    const double rest = PutFractionDigits(FractionOf(mantissa), count - 1, digits + 1);
    if (RoundsUp(rest, 10.0) && IncrementDigits(digits, count, DECIMAL_DIGITS, 10)) {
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

    int n = 0;
    if (x >= -4 && x < precision) {
        int fractionDigits = 0;
        if (x >= 0) {
            fractionDigits = alternate ? precision - x - 1 : (last - x + 1 > 0 ? last - x + 1 : 0);
            for (int i = 0; i <= x; ++i) out[n++] = digits[i];
        } else {
            fractionDigits = alternate || precision - x - 1 < last - x + 1 ? precision - x - 1 : last - x + 1;
            out[n++] = '0';
        }
        if (fractionDigits > 0 || alternate) out[n++] = '.';
        for (int j = 0; j < fractionDigits; ++j) {
            const int index = j + x + 1;   // digit at 10^-(j + 1)
            out[n++] = index < 0 ? '0' : digits[index];
        }
        return n;
    }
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
