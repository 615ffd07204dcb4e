// Formatted print: the conversion parser and integer, character, string
// and floating-point fields as tables of cases, the bounded output and its
// cuts, arguments of the other encoding, oversized work areas, and the
// narrow and wide entry points.

#include "Base/QnCharPrint.h"
#include "Base/QnMemory.h"
#include "Base/QnRuntime.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

using namespace Quarn;

namespace {

// Shift-JIS output with %s narrow (Shift-JIS) and %S wide (UTF-16LE).
std::string Sjis(const char *format, ...)
{
    // Prefilled with 0x7F rather than zeros, so the length check below finds the terminator the
    // call wrote and not one left in the buffer beforehand.
    char buffer[4096];
    std::memset(buffer, 0x7F, sizeof(buffer));
    va_list args;
    va_start(args, format);
    // The 0 selects the narrow reading of string conversions: %s and %c take narrow text in the
    // third encoding, while %S and %C take wide text in the fourth. The tests below pass 1 for the
    // wide reading, which swaps them.
    const int written =
        TxVsnprintfEx(ENCODING_SHIFTJIS, 0, ENCODING_SHIFTJIS, ENCODING_UTF16LE, buffer, sizeof(buffer), format, args);
    va_end(args);
    // The returned count excludes the terminator, so it must equal strlen of the output; this
    // checks every table row.
    EXPECT_EQ(static_cast<size_t>(written), std::strlen(buffer)) << format;
    return buffer;
}

// One table case: a format, the single argument passed to it, and the exact text expected.
template <class Value>
struct Row {
    const char *format;
    Value value;
    const char *expected;
};

// Checks that '+' beats ' ', that both are ignored on unsigned and hex conversions, and that '#'
// adds its prefix even to zero. It also checks that h cuts to 16 bits before the sign is read, so
// 65535 prints -1.
TEST(PrintIntegers, FieldsFlagsAndParser)
{
    // Each invalid row still passes 9. It is printed only where a later %d takes it, which shows
    // the bad conversion consumed no slot.
    const Row<int> rows[] = {
        {"%5d]", -42, "  -42]"},   {"%-5d]", -42, "-42  ]"}, {"%05d", -42, "-0042"},   {"%+d", 5, "+5"},
        {"% d", 5, " 5"},          {"%+ d", 5, "+5"},        {"%+u", 5, "5"},          {"% x", 5, "5"},
        {"%.0d", 0, "0"},          {"%.3d", 7, "007"},       {"%.5d", -42, "-00042"},  {"%#o", 8, "010"},
        {"%#x", 255, "0xff"},      {"%#X", 255, "0XFF"},     {"%#x", 0, "0x0"},        {"%#o", 0, "00"},
        {"%#u", 5, "5"},           {"%#d", 5, "5"},          {"%hd", 65535, "-1"},     {"%hu", 65537, "1"},
        {"%x", -1, "ffffffff"},    {"%X", 0xABC, "ABC"},     {"%o", 0, "0"},           {"%u", -1, "4294967295"},
        {"%ld", -7, "-7"},         {"%I32d", -7, "-7"},      {"%wd", 3, "3"},          {"%Id", 3, "3"},
        // '0' is dropped with '-' or a precision.
        {"%-05d]", 3, "3    ]"},   {"%05.3d]", 7, "  007]"}, {"%08x", 255, "000000ff"},
        {"%#08x", 255, "0x0000ff"}, {"%+05d", 5, "+0005"},
        // No argument taken, nothing or the invalid code itself written.
        {"%y|%d", 9, "y|9"},       {"%n%d", 9, "9"},         {"%Z%d", 9, "9"},         {"%5%d", 9, "9"},
        {"%%d", 9, "%d"},          {"%ly%d", 9, "y9"},       {"%l5d", 9, "5d"},        {"%-+-d", 9, "+9"},
        {"%5-d", 9, "-d"},         {"%.3.d", 9, ".d"},       {"%Lf", 9, "Lf"},         {"100%", 9, "100"},
    };
    // Streaming row.format names the failing case in the gtest message.
    for (const auto &row : rows) EXPECT_EQ(Sjis(row.format, row.value), row.expected) << row.format;
}

// A 64-bit conversion must consume a full 64-bit slot, and a double its own slot. Otherwise each
// field after it would read from the wrong place, which the trailing %d and %s fields detect.
TEST(PrintIntegers, SixtyFourBitArgumentsKeepTheirSlots)
{
    EXPECT_EQ(Sjis("%I64d|%d", INT64_MIN, 5), "-9223372036854775808|5");
    EXPECT_EQ(Sjis("%lld|%d", 1LL << 40, 6), "1099511627776|6");
    EXPECT_EQ(Sjis("%llu", ULLONG_MAX), "18446744073709551615");
    EXPECT_EQ(Sjis("%I64X|%s", 0x123456789ABCDEF0ULL, "x"), "123456789ABCDEF0|x");
    EXPECT_EQ(Sjis("%I64o", 01777777777777777777777ULL), "1777777777777777777777");
    EXPECT_EQ(Sjis("%ld|%d|%s", 7L, 8, "y"), "7|8|y");
    EXPECT_EQ(Sjis("%d|%f|%d", 1, 2.5, 3), "1|2.500000|3");
}

// A negative star width is dropped entirely rather than turned into left justification. A negative
// star precision acts as if none were given.
TEST(PrintIntegers, StarArguments)
{
    EXPECT_EQ(Sjis("%*d", 4, 7), "   7");
    EXPECT_EQ(Sjis("%*d]", -4, 7), "7]");   // no width, and no left justification
    EXPECT_EQ(Sjis("%.*d", 3, 7), "007");
    EXPECT_EQ(Sjis("%.*d", -1, 7), "7");
    EXPECT_EQ(Sjis("%*.*d]", 5, 2, 7), "   07]");
    EXPECT_EQ(Sjis("%-*d]", 3, 7), "7  ]");
}

// %p prints uppercase hex zero-padded to two digits per pointer byte, and '#' adds an uppercase
// "0X".
TEST(PrintIntegers, PointerPrintsEveryDigitOfItsWidth)
{
    // The value fits in 32 bits, so the same pointer works on both widths; only the padding
    // differs.
    void *pointer = reinterpret_cast<void *>(static_cast<uintptr_t>(0x1234ABCD));
    const std::string expected = sizeof(void *) == 4 ? "1234ABCD" : "000000001234ABCD";
    EXPECT_EQ(Sjis("%p", pointer), expected);
    EXPECT_EQ(Sjis("%p", static_cast<void *>(nullptr)), std::string(2 * sizeof(void *), '0'));
    EXPECT_EQ(Sjis("%#p", pointer), "0X" + expected);
}

TEST(PrintStrings, CharAndStringFields)
{
    // '0' pads character and string fields with zeros too, unlike integer fields under '-'.
    EXPECT_EQ(Sjis("%c|%3c]|%-3c]|%03c", 'A', 'B', 'C', 'D'), "A|  B]|C  ]|00D");
    // A null string writes nothing at all; even the width is not applied.
    EXPECT_EQ(Sjis("%5s]", static_cast<const char *>(nullptr)), "]");
    EXPECT_EQ(Sjis("%-5S]%d", static_cast<const wchar_t *>(nullptr), 4), "]4");
    EXPECT_EQ(Sjis("%5s]|%-5s]|%05s", "ab", "ab", "ab"), "   ab]|ab   ]|000ab");
    EXPECT_EQ(Sjis("%.1s|%.0s|%.9s", "abc", "abc", "abc"), "a||abc");
    // Width is filled after the precision cuts the string, so one kept byte gets four spaces.
    EXPECT_EQ(Sjis("%5.1s]", "abc"), "    a]");
    // The lead byte of a double-byte character, as the precision asks.
    EXPECT_EQ(Sjis("%.1s", "\x93\xFA"), "\x93");
}

// On the narrow side the output encoding and the narrow argument encoding are the same here. Only
// %S and %C arguments are converted.
TEST(PrintStrings, ArgumentsOfTheOtherEncoding)
{
    // Narrow side: %S and %C convert UTF-16 to Shift-JIS.
    EXPECT_EQ(Sjis("%S|%C|%s", L"\u65E5\u672C", static_cast<wint_t>(L'\u65E5'), "\x96\x7B"),
              "\x93\xFA\x96\x7B|\x93\xFA|\x96\x7B");
    // Width counts output bytes, so a two-byte Shift-JIS character under %4S gets two spaces.
    EXPECT_EQ(Sjis("%4S]", L"\u65E5"), "  \x93\xFA]");

    // Wide side: %s takes UTF-16 unchanged, %S converts Shift-JIS.
    wchar_t wide[64];
    // The count is in UTF-16 units: 2 for the %s text, 1 each for the converted %S, %C and %c
    // characters, and 3 separators, giving 8.
    EXPECT_EQ(TxSnprintfEx(ENCODING_UTF16LE, 1, ENCODING_SHIFTJIS, ENCODING_UTF16LE, wide, 64, L"%s|%S|%C|%c",
                           L"\u65E5a", "\x96\x7B", '\x41', static_cast<wint_t>(L'\u672C')),
              8);
    EXPECT_STREQ(wide, L"\u65E5a|\u672C|A|\u672C");

    // UTF-8 output from Shift-JIS text.
    char utf8[64];
    // The bracket, three UTF-8 bytes for the converted character and the closing bracket give 5.
    EXPECT_EQ(TxSnprintfEx(ENCODING_UTF8, 0, ENCODING_SHIFTJIS, ENCODING_UTF16LE, utf8, 64, "[%s]", "\x93\xFA"), 5);
    EXPECT_STREQ(utf8, "[\xE6\x97\xA5]");
}

TEST(PrintFloats, FiniteValues)
{
    // Exponents always have three digits, and %a keeps six hex digits with a decimal exponent. %g
    // drops trailing zeros unless '#' is given. An exact half rounds down, so %.0f gives 2 for 2.5
    // and 3 for 3.5. In %010.3e of -2.0 the text is already 11 characters, so no zeros are added.
    const Row<double> rows[] = {
        {"%f", 1.0, "1.000000"},          {"%e", 1000.0, "1.000000e+003"}, {"%E", 0.00125, "1.250000E-003"},
        {"%g", 0.5, "0.5"},               {"%g", 0.0625, "0.0625"},        {"%g", 100000.0, "100000"},
        {"%g", 1000000.0, "1e+006"},      {"%g", 123456789.0, "1.23457e+008"}, {"%G", 1e-10, "1E-010"},
        {"%g", 0.0, "0"},                 {"%#g", 1.0, "1.00000"},         {"%.3g", 2.5, "2.5"},
        {"%a", 1.0, "0x1.000000p+0"},     {"%A", 1.0, "0x1.000000P+0"},    {"%a", 0.5, "0x1.000000p-1"},
        {"%a", 0.0, "0x0.000000p+0"},     {"%.1a", 1.96875, "0x1.fp+0"},   {"%.0a", 1.5, "0x1p+0"},
        {"%.0a", 1.75, "0x1p+1"},         {"%f", -0.0, "0.000000"},        {"%08.2f", -1.5, "-0001.50"},
        {"%+.1e", 0.0, "+0.0e+000"},      {"%e", 0.0, "0.000000e+000"},    {"%.0f", 2.0, "2"},
        {"%#.0f", 2.0, "2."},             {"%.1f", 9.96, "10.0"},          {"%.3e", 9.9996, "1.000e+001"},
        {"%.0f", 2.5, "2"},               {"%.0f", 3.5, "3"},              {"%.0f", 2.51, "3"},
        {"%5.1f]", 3.14159, "  3.1]"},    {"%-8.3f]", 3.14159, "3.142   ]"}, {"% f", 1.0, " 1.000000"},
        {"%+f", -1.0, "-1.000000"},       {"%+ f", 1.0, "+1.000000"},      {"%010.3e", -2.0, "-2.000e+000"},
        {"%-012.2e]", 2.0, "2.00e+000   ]"}, {"%f", 1234567.125, "1234567.125000"},
        {"%e", 1e300, "1.000000e+300"},   {"%e", 1e-300, "1.000000e-300"},
        // The rest below the last digit is just under a whole unit here.
        {"%f", 3.14159, "3.141590"},      {"%e", 3.14159, "3.141590e+000"}, {"%g", 3.14159, "3.14159"},
        {"%.5g", 3.141596, "3.1416"},     {"%g", 99999.96, "100000"},      {"%g", 999999.5, "999999"},
        {"%.1a", 1.95, "0x1.fp+0"},       {"%.1a", 1.999, "0x1.0p+1"},     {"%#.0e", 9.6, "1.e+001"},
    };
    // Same row loop as the integer table.
    for (const auto &row : rows) EXPECT_EQ(Sjis(row.format, row.value), row.expected) << row.format;
}

// ---- Exact digits -------------------------------------------------------------
// The reference is the value's exact decimal expansion, worked out here with
// decimal strings: m x 2^e is m doubled e times, or m x 5^-e with the point
// moved -e places. Rounded to P significant digits (a rest of exactly one half
// stays down, as the engine rounds), it is what %.Pg must show, trailing
// zeros aside.

struct Decimal {
    std::string digits;   // no leading zeros; "0" for zero
    int point;            // digits before the decimal point (may be <= 0)
};

// Multiplies a decimal digit string in place, from the last digit up, prepending what carry
// remains. For example, "25" times 5 gives digit 5 with carry 2, then 2*5+2=12 gives digit 2 with
// carry 1, and the prepended 1 makes "125".
void MultiplySmall(std::string &number, int factor)
{
    int carry = 0;
    for (size_t i = number.size(); i-- > 0;) {
        const int product = (number[i] - '0') * factor + carry;
        number[i] = static_cast<char>('0' + product % 10);
        carry = product / 10;
    }
    while (carry != 0) {
        number.insert(number.begin(), static_cast<char>('0' + carry % 10));
        carry /= 10;
    }
}

// Splits the double into an integer mantissa and a power of two, then expands it exactly. The sign
// bit is masked away, so only magnitudes are produced. For 0.5, the exponent field 1022 gives
// mantissa 2^52 and exponent -53. Then 2^52*5^53 is 5 followed by 52 zeros, and the point moves 53
// places, leaving digits "5" with point 0.
Decimal ExactExpansion(double v)
{
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    uint64_t mantissa = bits & ((uint64_t{1} << 52) - 1);
    // A zero exponent field means a subnormal: no implicit leading bit and the fixed exponent
    // -1074.
    int exponent = -1074;
    if (((bits >> 52) & 0x7FF) != 0) {
        mantissa |= uint64_t{1} << 52;
        // 1075 is the bias 1023 plus the 52 fraction bits, because the mantissa is read as an
        // integer.
        exponent = static_cast<int>((bits >> 52) & 0x7FF) - 1075;
    }
    std::string number = std::to_string(mantissa);
    for (int i = 0; i < exponent; ++i) MultiplySmall(number, 2);
    for (int i = 0; i < -exponent; ++i) MultiplySmall(number, 5);
    // With a negative exponent, m*2^e equals m*5^-e divided by 10^-e, so the point sits -e digits
    // from the right.
    int point = static_cast<int>(number.size()) - (exponent < 0 ? -exponent : 0);
    const size_t first = number.find_first_not_of('0');
    // Only zero leaves no nonzero digit; it is returned as "0" with one digit before the point.
    if (first == std::string::npos) return {"0", 1};
    point -= static_cast<int>(first);
    number.erase(0, first);
    // Trailing zeros are dropped so the digit count is the count of significant digits. The point
    // is measured from the left, so it does not change.
    number.erase(number.find_last_not_of('0') + 1);
    return {number, point};
}

// P significant digits of the reference and the decimal exponent of the first.
std::pair<std::string, int> RoundedReference(double v, int precision)
{
    const Decimal exact = ExactExpansion(v);
    std::string head = exact.digits.substr(0, static_cast<size_t>(precision));
    head.resize(static_cast<size_t>(precision), '0');
    const std::string rest = exact.digits.size() > static_cast<size_t>(precision) ? exact.digits.substr(precision) : "";
    // The point counts digits before the decimal point, so the first digit's power of ten is one
    // less; 99.5 has point 2 and exponent 1.
    int exponent = exact.point - 1;
    const bool up = !rest.empty() && (rest[0] > '5' || (rest[0] == '5' && rest.find_first_not_of('0', 1) != std::string::npos));
    if (up) {
        int i = precision - 1;
        for (; i >= 0 && head[static_cast<size_t>(i)] == '9'; --i) head[static_cast<size_t>(i)] = '0';
        if (i >= 0) {
            ++head[static_cast<size_t>(i)];
        } else {
            // All digits were nines, so the result is 1 followed by zeros, one decade higher.
            head = "1" + head.substr(0, static_cast<size_t>(precision) - 1);
            ++exponent;
        }
    }
    return {head, exponent};
}

// The significant digits %g printed (padded with zeros to P) and their
// exponent, read back from the text.
std::pair<std::string, int> ReadGeneral(const std::string &text, int precision)
{
    const size_t e = text.find('e');
    std::string mantissa = text.substr(0, e);
    int exponent = 0;
    std::string digits;
    if (e != std::string::npos) {
        // The exponent text keeps its sign and leading zeros, such as "+022", which stoi accepts.
        exponent = std::stoi(text.substr(e + 1));
        for (char c : mantissa)
            if (c != '.') digits += c;
    } else {
        const size_t dot = mantissa.find('.');
        const std::string integer = mantissa.substr(0, dot);
        const std::string fraction = dot == std::string::npos ? "" : mantissa.substr(dot + 1);
        if (integer != "0") {
            exponent = static_cast<int>(integer.size()) - 1;
            digits = integer + fraction;
        } else {
            const size_t nonZero = fraction.find_first_not_of('0');
            exponent = -static_cast<int>(nonZero) - 1;
            digits = fraction.substr(nonZero);
        }
    }
    // Padding to P matches the padding in RoundedReference, so stripped trailing zeros don't count
    // as a difference.
    digits.resize(static_cast<size_t>(precision), '0');
    return {digits, exponent};
}

TEST(PrintFloats, SixteenAndSeventeenDigitsAreTheExactExpansionRounded)
{
    // The values include a subnormal, the largest finite double, the smallest normal, and literals
    // such as 9007199254740993.0 that are stored as a neighbouring double. The reference expands
    // the stored value, not the literal.
    const double values[] = {99.5, 0.1, 123456789012.345, 1e-5, 1e300, 5e-324, 1e23, 2.675, 1.0 / 3.0,
                             0.3, 4.35, 1.7976931348623157e308, 2.2250738585072014e-308, 0.00012345678901234567,
                             9007199254740993.0, 18446744073709551616.0, 6.02214076e23};
    for (const double v : values)
        for (const int precision : {15, 16, 17}) {
            char format[8];
            // Builds formats such as "%.17g" for the loop.
            std::snprintf(format, sizeof format, "%%.%dg", precision);
            const std::string printed = Sjis(format, v);
            EXPECT_EQ(ReadGeneral(printed, precision), RoundedReference(v, precision)) << format << " of " << printed;
        }

    // The 1e23 rows show the stored double just below 1e23, and %.0f and %.20f print digits past
    // the seventeenth exactly.
    const Row<double> rows[] = {
        {"%.17g", 99.5, "99.5"},
        {"%.16g", 99.5, "99.5"},
        {"%.17g", 123456789012.345, "123456789012.345"},
        {"%.17g", 0.1, "0.10000000000000001"},
        {"%.16g", 0.1, "0.1"},
        {"%.17g", 1e-5, "1.0000000000000001e-005"},
        {"%.17g", 1e300, "1.0000000000000001e+300"},
        {"%.16g", 1e300, "1e+300"},
        {"%.17g", 1e23, "9.9999999999999992e+022"},
        {"%#.17g", 99.5, "99.500000000000000"},
        {"%.20f", 0.1, "0.10000000000000000555"},
        {"%.3f", 2.675, "2.675"},
        {"%.0f", 1e23, "99999999999999991611392"},
        {"%.17e", 1e300, "1.00000000000000005e+300"},
        {"%.25e", 1e-5, "1.0000000000000000818030539e-005"},
        {"%.3e", 5e-324, "4.941e-324"},
    };
    for (const auto &row : rows) EXPECT_EQ(Sjis(row.format, row.value), row.expected) << row.format;
}

// NaN of either sign, and the signalling NaN, print as "1.#QNAN" with no minus sign, though '+'
// still adds one. The text is padded with zeros to the precision.
TEST(PrintFloats, SpecialValues)
{
    const double infinity = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double signalling = std::numeric_limits<double>::signaling_NaN();
    // A shorter precision rounds the special text as if its characters were digits, by character
    // code. For NaN, "%.2f" keeps "1.#Q"; the next character 'N' is above '5', so Q becomes R. For
    // "%.0f" the next character is '#', which is below '5', so just "1" remains.
    const Row<double> rows[] = {
        {"%f", infinity, "1.#INF00"},      {"%e", infinity, "1.#INF00e+000"}, {"%E", infinity, "1.#INF00E+000"},
        {"%f", -infinity, "-1.#INF00"},    {"%g", infinity, "1.#INF"},        {"%a", infinity, "0x1.#INF00p+0"},
        {"%A", -infinity, "-0x1.#INF00P+0"}, {"%f", nan, "1.#QNAN0"},         {"%f", -nan, "1.#QNAN0"},
        {"%g", nan, "1.#QNAN"},            {"%f", signalling, "1.#QNAN0"},    {"%+f", nan, "+1.#QNAN0"},
        {"%.0f", infinity, "1"},           {"%#.0f", nan, "1."},              {"%.1f", nan, "1.$"},
        {"%.1f", infinity, "1.$"},         {"%.2f", nan, "1.#R"},             {"%.2f", infinity, "1.#J"},
        {"%.3f", nan, "1.#QO"},            {"%.3f", infinity, "1.#IO"},       {"%.4f", nan, "1.#QNB"},
        {"%.4f", infinity, "1.#INF"},      {"%.5f", nan, "1.#QNAN"},          {"%.5f", infinity, "1.#INF0"},
        {"%.3g", nan, "1.#R"},             {"%.1g", infinity, "1"},           {"%.3e", infinity, "1.#IOe+000"},
        {"%10.2f]", infinity, "      1.#J]"}, {"%-9.2f]", -infinity, "-1.#J    ]"}, {"%08.2f", infinity, "00001.#J"},
    };
    for (const auto &row : rows) EXPECT_EQ(Sjis(row.format, row.value), row.expected) << row.format;
}

TEST(PrintOutputBound, TruncationKeepsWholeCharactersAndTheTerminator)
{
    char buffer[16];
    std::memset(buffer, '#', sizeof(buffer));
    // A bound of one unit leaves room only for the terminator; the byte after it is untouched.
    EXPECT_EQ(TxSnprintfEx(ENCODING_SHIFTJIS, 0, ENCODING_SHIFTJIS, ENCODING_UTF16LE, buffer, 1, "abc"), 0);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(buffer[1], '#');

    std::memset(buffer, '#', sizeof(buffer));
    // A bound of zero writes nothing, not even a terminator.
    EXPECT_EQ(TxSnprintfEx(ENCODING_SHIFTJIS, 0, ENCODING_SHIFTJIS, ENCODING_UTF16LE, buffer, 0, "abc"), 0);
    EXPECT_EQ(buffer[0], '#');

    // Cut inside fields; the byte after the bound is never touched.
    auto cutTo = [&](int size, const char *format, auto... args) {
        std::memset(buffer, '#', sizeof(buffer));
        const int written =
            TxSnprintfEx(ENCODING_SHIFTJIS, 0, ENCODING_SHIFTJIS, ENCODING_UTF16LE, buffer, size, format, args...);
        // The '#' at index size shows the function wrote nothing past its bound.
        EXPECT_EQ(buffer[size], '#') << format;
        // The return value is what was actually written after the cut, not the full untruncated
        // length.
        EXPECT_EQ(static_cast<size_t>(written), std::strlen(buffer)) << format;
        return std::string(buffer);
    };
    EXPECT_EQ(cutTo(3, "abc"), "ab");
    EXPECT_EQ(cutTo(4, "%d", 12345), "123");
    EXPECT_EQ(cutTo(4, "%8d", 1), "   ");
    EXPECT_EQ(cutTo(4, "%s", "xyzw"), "xyz");
    EXPECT_EQ(cutTo(5, "%e", 1.25), "1.25");
    EXPECT_EQ(cutTo(7, "%-6s|", "xyz"), "xyz   ");
    // A bound of 4 leaves 3 bytes of room. The second two-byte character would need bytes 2 and 3
    // plus the terminator, so it is dropped whole.
    EXPECT_EQ(cutTo(4, "\x93\xFA\x96\x7B"), "\x93\xFA");   // a double-byte character is not split
    EXPECT_EQ(cutTo(4, "%s", "a\x93\xFA\x96\x7B"), "a\x93\xFA");
    EXPECT_EQ(cutTo(3, "%S", L"\u65E5\u672C"), "\x93\xFA");

    // UTF-16: bound and result in units; a surrogate pair is not split.
    wchar_t wide[8];
    // Fills with 0x23 bytes, so every unit reads as '#' in the wide buffer.
    std::memset(wide, 0x23, sizeof(wide));
    EXPECT_EQ(TxSnprintfEx(ENCODING_UTF16LE, 1, ENCODING_SHIFTJIS, ENCODING_UTF16LE, wide, 3, L"abc"), 2);
    EXPECT_STREQ(wide, L"ab");
    // Three units leave room for two, but 'a' plus a surrogate pair needs three, so the pair is
    // dropped and 1 is returned.
    EXPECT_EQ(TxSnprintfEx(ENCODING_UTF16LE, 1, ENCODING_SHIFTJIS, ENCODING_UTF16LE, wide, 3, L"a%s",
                           L"\U0001F600"),
              1);
    EXPECT_STREQ(wide, L"a");

    // UTF-8: a three-byte character is not split.
    char utf8[8];
    // Five bytes leave four of room; 'a' and the first three-byte character fill them exactly, so
    // the second character is dropped.
    EXPECT_EQ(TxSnprintfEx(ENCODING_UTF8, 1, ENCODING_SHIFTJIS, ENCODING_UTF16LE, utf8, 5, "a%s", L"\u65E5\u672C"),
              4);
    EXPECT_STREQ(utf8, "a\xE6\x97\xA5");

    // An undefined output encoding writes nothing.
    EXPECT_EQ(TxSnprintfEx(12345, 0, ENCODING_SHIFTJIS, ENCODING_UTF16LE, buffer, 16, "abc"), 0);
}

TEST(PrintOutputBound, UnboundedFormsDoNotOverflowTheBound)
{
    // 2,147,483,647 units of four bytes exceed 32 bits.
    char32_t utf32[8];
    // The UTF-32 count is in 4-byte units: "42", '|' and 'x' give 4.
    EXPECT_EQ(TxSprintfEx(ENCODING_UTF32LE, 1, ENCODING_SHIFTJIS, ENCODING_UTF16LE, utf32, U"%d|%s", 42, L"x"), 4);
    EXPECT_EQ(std::u32string(utf32), U"42|x");
    wchar_t wide[16];
    // Zero padding applies to floats even with a precision. The exactly representable 2.25 rounds
    // down to 2.2.
    EXPECT_EQ(TxSprintfEx(ENCODING_UTF16LE, 1, ENCODING_SHIFTJIS, ENCODING_UTF16LE, wide, L"%05.1f", 2.25), 5);
    EXPECT_STREQ(wide, L"002.2");
}

// The earlier check setting is saved here and restored at the end, so later tests run under it.
TEST(PrintWorkAreas, OversizedArgumentsFormatsAndPrecisions)
{
    // Every allocator call checks both heaps' guards meanwhile, so an overrun of
    // any work area stops the test at the call that made it.
    const int previousCheck = SetHeapCheckEveryCall(1);

    // 1,000 Japanese characters grow from 2,000 bytes of UTF-16 to 3,000 of UTF-8.
    std::wstring japanese(1000, L'\u3042');
    std::string utf8(3100, '#');
    // 1,000 characters of three UTF-8 bytes each return 3000. The terminator lands at index 3000,
    // and index 3001 keeps its '#'.
    EXPECT_EQ(TxSnprintfEx(ENCODING_UTF8, 0, ENCODING_SHIFTJIS, ENCODING_UTF16LE, utf8.data(), 3100, "%S",
                           japanese.c_str()),
              3000);
    EXPECT_EQ(utf8.substr(0, 3), "\xE3\x81\x82");
    EXPECT_EQ(utf8.substr(2997, 4), std::string("\xE3\x81\x82\0", 4));
    EXPECT_EQ(utf8[3001], '#');
    // A bound of 100 leaves 99 bytes, which hold exactly 33 whole characters, so 99 is returned.
    EXPECT_EQ(TxSnprintfEx(ENCODING_UTF8, 0, ENCODING_SHIFTJIS, ENCODING_UTF16LE, utf8.data(), 100, "%S",
                           japanese.c_str()),
              99);

    // 309 integer digits and a long precision still fit the digit area.
    std::string big(4096, '#');
    // 1e308 has 309 integer digits; with the point and 1023 decimals the output is 1333 bytes
    // long.
    const int wide = TxSnprintfEx(ENCODING_SHIFTJIS, 0, ENCODING_SHIFTJIS, ENCODING_UTF16LE, big.data(), 4096,
                                  "%.1023f", 1e308);
    EXPECT_EQ(wide, 309 + 1 + 1023);
    EXPECT_EQ(big[0], '1');
    // Index wide is the terminator, so index wide+1 must keep its '#'.
    EXPECT_EQ(big[wide + 1], '#');
    EXPECT_EQ(Sjis("%f", 1e300).size(), 301u + 7u);
    EXPECT_EQ(Sjis("%.2000f", 1.0), "1." + std::string(2000, '0'));
    EXPECT_EQ(Sjis("%.1500e", 1.0).size(), 1u + 1u + 1500u + 5u);
    EXPECT_EQ(Sjis("%.1100f", 1e308).size(), 309u + 1u + 1100u);
    EXPECT_EQ(Sjis("%#.1000g", 1.0 / 3).size(), 2u + 1000u);
    EXPECT_EQ(Sjis("%#.1500g", 1.0 / 3).size(), 2u + 1500u);
    // With 1000 significant digits, 301 go before the point of 1e300 and 699 after it.
    EXPECT_EQ(Sjis("%#.1000g", 1e300).size(), 301u + 1u + 699u);
    // For 1e-300, %g switches to exponent form: "1.", 999 more digits and "e-300".
    EXPECT_EQ(Sjis("%#.1000g", 1e-300).size(), 1u + 1u + 999u + 5u);

    // A format longer than the stack area.
    const std::string format = std::string(5000, 'a') + "%d";
    std::string out(6000, '#');
    EXPECT_EQ(TxSnprintfEx(ENCODING_SHIFTJIS, 0, ENCODING_SHIFTJIS, ENCODING_UTF16LE, out.data(), 6000,
                           format.c_str(), 77),
              5002);
    // 5000 literal bytes and "77" give 5002; the slice checks the last two 'a's, the number and
    // the terminator.
    EXPECT_EQ(out.substr(4998, 5), std::string("aa77\0", 5));
    // After every call has returned, the allocation count is expected to be zero. The heap guards
    // are checked once more before the previous setting is restored.
    EXPECT_EQ(GetAllocationCount(), 0);
    CheckAllHeaps();
    SetHeapCheckEveryCall(previousCheck);
}

// Passes its variadic arguments as a va_list, to exercise NarrowVsnprintf through a real va_list.
int NarrowForward(char *buffer, int size, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    const int result = NarrowVsnprintf(buffer, size, format, args);
    va_end(args);
    return result;
}

// Same as NarrowForward, for the unbounded wide va_list entry point WideVsprintf.
int WideForward(wchar_t *buffer, const wchar_t *format, ...)
{
    va_list args;
    va_start(args, format);
    const int result = WideVsprintf(buffer, format, args);
    va_end(args);
    return result;
}

TEST(PrintEntryPoints, NarrowAndWideSidesSwapStringConversions)
{
    // The Narrow* entry points read narrow text in this encoding, so the Shift-JIS bytes below are
    // taken as Shift-JIS.
    SetNarrowTextEncoding(ENCODING_SHIFTJIS);
    char narrow[64];
    // On the narrow side %S converts the wide argument to Shift-JIS: 2 bytes from %s, 2 from %S, 2
    // separators and one digit give 7.
    EXPECT_EQ(NarrowSnprintf(narrow, 64, "%s|%S|%d", "\x93\xFA", L"\u672C", 5), 7);
    EXPECT_STREQ(narrow, "\x93\xFA|\x96\x7B|5");
    EXPECT_EQ(NarrowSprintf(narrow, "%c%C", 'a', static_cast<wint_t>(L'b')), 2);
    EXPECT_STREQ(narrow, "ab");
    // Bound 3 keeps two characters and the terminator; the count returned is 2.
    EXPECT_EQ(TxSnprintfNarrow(narrow, 3, "%s", "xyz"), 2);
    EXPECT_STREQ(narrow, "xy");
    EXPECT_EQ(TxSprintfNarrow(narrow, "%I64d", -5LL), 2);
    EXPECT_STREQ(narrow, "-5");
    // 1.005 is stored just below 1.005, so two decimals give "1.00".
    EXPECT_EQ(NarrowForward(narrow, 64, "%.2f|%S", 1.005, L"w"), 6);
    EXPECT_STREQ(narrow, "1.00|w");

    wchar_t wide[64];
    // On the wide side %S converts Shift-JIS text and %s passes wide text through. Six UTF-16
    // units come back.
    EXPECT_EQ(WideSnprintf(wide, 64, L"%s|%S|%x", L"\u65E5", "\x96\x7B", 255), 6);
    EXPECT_STREQ(wide, L"\u65E5|\u672C|ff");
    // On the wide side %c takes a wide character and %C a narrow one.
    EXPECT_EQ(WideSprintf(wide, L"%c%C", static_cast<wint_t>(L'\u65E5'), 'b'), 2);
    EXPECT_STREQ(wide, L"\u65E5b");
    // The unbounded wide form also skips the width for a null string, leaving only the bracket.
    EXPECT_EQ(WideForward(wide, L"%5s]", static_cast<const wchar_t *>(nullptr)), 1);
    EXPECT_STREQ(wide, L"]");
}

} // namespace
