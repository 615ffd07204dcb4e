// Formatted scan: integer, floating-point, character, string and scan-set
// conversions as tables of cases run in one-byte, two-byte and four-byte
// encodings, text results stored in the argument's encoding, a scan set
// larger than its capacity, work areas beyond the stack, and the narrow
// entry points.

#include "Quarn/QnCharScan.h"
#include "Base/QnRuntime.h"
#include "QnTestEncoding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace Quarn;

namespace {

// Text of the test (ASCII or UTF-8) in the given encoding, terminated.
std::vector<uint8_t> Encode(const char *text, TextEncoding encoding, TextEncoding from = ENCODING_UTF8)
{
    std::vector<uint8_t> out(4 * std::strlen(text) + 8, 0);
    TranscodeText(text, from, out.data(), static_cast<int>(out.size()), encoding);
    return out;
}

// Text stored in an encoding, back as UTF-8.
std::string Decode(const void *text, TextEncoding encoding)
{
    char out[4096] = {};
    TranscodeText(text, encoding, out, sizeof(out), ENCODING_UTF8);
    return out;
}

// %s and %c narrow (Windows-1252), %S and %C wide (UTF-16LE).
int Scan(TextEncoding encoding, const char *input, const char *format, ...)
{
    const std::vector<uint8_t> in = Encode(input, encoding);
    const std::vector<uint8_t> fmt = Encode(format, encoding);
    va_list args;
    va_start(args, format);
    const int result =
        TxVsscanfEx(encoding, 0, ENCODING_WINDOWS_1252, ENCODING_UTF16LE, in.data(), fmt.data(), args);
    va_end(args);
    return result;
}

const TextEncoding Encodings[] = {ENCODING_WINDOWS_1252, ENCODING_SHIFTJIS, ENCODING_UTF8,
                                  ENCODING_UTF16LE,      ENCODING_UTF16BE,  ENCODING_UTF32LE};

struct IntegerCase {
    const char *format;
    const char *input;
    int count;
    int first;
    int second;
};

constexpr int UNSET = 777;

const IntegerCase IntegerCases[] = {
    {"%d %d", "12 34", 2, 12, 34},
    {"%d %d", "12", 1, 12, UNSET},
    {"%d %d", " \t7\r\n 8", 2, 7, 8},
    {"%d", "+5", 0, UNSET, UNSET},
    {"%d", "-5", 1, -5, UNSET},
    {"%1d", "-5", 0, UNSET, UNSET},         // the sign used up the width
    {"%d", "  ", 0, UNSET, UNSET},
    {"%x", "0x1A", 1, 0, UNSET},            // no prefix skipping
    {"%X", "ff", 1, 255, UNSET},
    {"%o", "17", 1, 15, UNSET},
    {"%u", "-1", 1, -1, UNSET},
    {"%i", "0x1A", 1, 26, UNSET},
    {"%i", "-0x10", 1, -16, UNSET},
    {"%i", "010", 1, 8, UNSET},
    {"%i", "0", 1, 0, UNSET},               // a lone zero is the value 0
    {"%i %d", "0 5", 2, 0, 5},
    {"%i", "19", 1, 19, UNSET},
    {"%2d%d", "12345", 2, 12, 345},
    {"a%d", "b5", 1, 5, UNSET},             // the mismatch uses up the b
    {"a=%d", "b=5", 0, UNSET, UNSET},       // only b is used; %d meets '='
    {"%*d %d", "1 2", 1, 2, UNSET},
    {"%0d", "5", 0, UNSET, UNSET},
    {"100%%", "100%", 0, UNSET, UNSET},
    {"%d%%%d", "3%4", 2, 3, 4},
    {"%z%d", "z5", 2, 5, UNSET},            // an unknown letter counts and takes no argument
    {"%d,%d", "1,", 1, 1, UNSET},
    {"%d", "4294967297", 1, 1, UNSET},      // wraps
};

TEST(CharScanTest, IntegerConversionsInEveryEncoding)
{
    for (const TextEncoding encoding : Encodings) {
        for (const IntegerCase &c : IntegerCases) {
            int first = UNSET;
            int second = UNSET;
            EXPECT_EQ(Scan(encoding, c.input, c.format, &first, &second), c.count)
                << encoding << " " << c.format << " over " << c.input;
            EXPECT_EQ(first, c.first) << encoding << " " << c.format << " over " << c.input;
            EXPECT_EQ(second, c.second) << encoding << " " << c.format << " over " << c.input;
        }
    }
}

TEST(CharScanTest, LengthModifiersChooseTheStoredType)
{
    int16_t small = 0;
    int32_t after = 0;
    EXPECT_EQ(Scan(ENCODING_UTF8, "70000 9", "%hd %d", &small, &after), 2);
    EXPECT_EQ(small, static_cast<int16_t>(70000));
    EXPECT_EQ(after, 9);

    int64_t big = 0;
    EXPECT_EQ(Scan(ENCODING_UTF16LE, "-123456789012", "%I64d", &big), 1);
    EXPECT_EQ(big, -123456789012LL);
    EXPECT_EQ(Scan(ENCODING_UTF8, "ffffffffff", "%I64x", &big), 1);
    EXPECT_EQ(big, 0xFFFFFFFFFFLL);

    // "I" without "64" is the automatic-base letter.
    int value = 0;
    EXPECT_EQ(Scan(ENCODING_UTF8, "0x10", "%I", &value), 1);
    EXPECT_EQ(value, 16);
}

TEST(CharScanTest, FloatingConversions)
{
    struct Case {
        const char *format;
        const char *input;
        int count;
        float value;
    };
    const Case cases[] = {
        {"%f", "1.5e2", 1, 150.0f},
        {"%e", "-2.25", 1, -2.25f},
        {"%g", ".5", 1, 0.5f},
        {"%f", "1e-2", 1, 0.01f},
        {"%f", "1.5E+1", 1, 15.0f},
        {"%3f", "1.25", 1, 1.2f},
        {"%f", "e5", 0, -1.0f},
        {"%f", "-", 0, -1.0f},
        {"%f", "+1", 0, -1.0f},
    };
    for (const TextEncoding encoding : Encodings) {
        for (const Case &c : cases) {
            float value = -1.0f;
            EXPECT_EQ(Scan(encoding, c.input, c.format, &value), c.count) << c.format << " over " << c.input;
            EXPECT_FLOAT_EQ(value, c.value) << c.format << " over " << c.input;
        }
    }

    double precise = 0.0;
    char rest[16] = {};
    EXPECT_EQ(Scan(ENCODING_UTF8, "0.1x", "%lf%s", &precise, rest), 2);
    EXPECT_DOUBLE_EQ(precise, 0.1);
    EXPECT_STREQ(rest, "x");
    // A second '.' or exponent marker stops the number and stays in the input.
    EXPECT_EQ(Scan(ENCODING_UTF8, "1.5.5", "%lf%s", &precise, rest), 2);
    EXPECT_DOUBLE_EQ(precise, 1.5);
    EXPECT_STREQ(rest, ".5");
    // Far beyond the double range the value saturates instead of looping.
    EXPECT_EQ(Scan(ENCODING_UTF8, "1e99999", "%lf", &precise), 1);
    EXPECT_TRUE(std::isinf(precise));
}

TEST(CharScanTest, CharactersAndStrings)
{
    for (const TextEncoding encoding : Encodings) {
        char a[16];
        char b[16];
        std::memset(a, '#', sizeof(a));
        std::memset(b, '#', sizeof(b));
        EXPECT_EQ(Scan(encoding, "a\tb", "%s%c", a, b), 2);
        EXPECT_STREQ(a, "a");
        EXPECT_EQ(b[0], '\t');
        EXPECT_EQ(b[1], '#');   // %c writes no terminator

        std::memset(a, '#', sizeof(a));
        EXPECT_EQ(Scan(encoding, "x", "%c", a), 1);
        EXPECT_EQ(std::string(a, 2), "x#");

        std::memset(a, '#', sizeof(a));
        EXPECT_EQ(Scan(encoding, "ab", "%3c", a), 1);   // the input ran out, still counts
        EXPECT_EQ(std::string(a, 3), "ab#");

        EXPECT_EQ(Scan(encoding, "abcdef", "%3s%s", a, b), 2);
        EXPECT_STREQ(a, "abc");
        EXPECT_STREQ(b, "def");

        int zero = UNSET;
        EXPECT_EQ(Scan(encoding, "0x1A", "%x%s", &zero, b), 2);
        EXPECT_EQ(zero, 0);
        EXPECT_STREQ(b, "x1A");

        EXPECT_EQ(Scan(encoding, "skip keep", "%*s %s", a), 1);
        EXPECT_STREQ(a, "keep");
        EXPECT_EQ(Scan(encoding, "   ", "%s", a), 0);
    }
}

TEST(CharScanTest, TextIsStoredInTheArgumentsEncoding)
{
    const std::vector<uint8_t> input = Encode("日本 語", ENCODING_UTF8);
    const std::vector<uint8_t> format = Encode("%s %S", ENCODING_UTF8);
    char narrow[16] = {};
    wchar_t wide[16] = {};
    EXPECT_EQ(TxSscanfEx(ENCODING_UTF8, 0, ENCODING_SHIFTJIS, ENCODING_UTF16LE, input.data(), format.data(), narrow,
                         wide),
              2);
    EXPECT_STREQ(narrow, "\x93\xFA\x96\x7B");
    EXPECT_STREQ(wide, L"語");

    // The wide flag swaps the two; %C counts units of UTF-16.
    const std::vector<uint8_t> swapped = Encode("%s %2C", ENCODING_UTF8);
    std::memset(narrow, '#', sizeof(narrow));
    EXPECT_EQ(TxSscanfEx(ENCODING_UTF8, 1, ENCODING_SHIFTJIS, ENCODING_UTF16LE, input.data(), swapped.data(), wide,
                         narrow),
              2);
    EXPECT_STREQ(wide, L"日本");
    EXPECT_EQ(std::string(narrow, 3), "\x8C\xEA#");   // 語 is one two-unit character
}

TEST(CharScanTest, ScanSets)
{
    struct Case {
        const char *format;
        const char *input;
        int count;
        const char *stored;
    };
    const Case cases[] = {
        {"%[a-c]", "abcd", 1, "abc"},
        {"%[c-a]", "abcd", 1, "abc"},       // ends in either order
        {"%[^,]", "key,value", 1, "key"},
        {"%[]", "abc", 1, ""},              // empty set, empty string, still counts
        {"%[^]", "a b", 1, "a b"},
        {"%[-a]", "-a-b", 1, "-a-"},        // a leading '-' is a member
        {"%[a-c-e]", "b-ef", 1, "b-e"},     // '-' after a range is a member
        {"%[a-]", "a-b", 1, "a-"},          // '-' before ']' is a member
        {"%2[a-z]", "abc", 1, "ab"},
        {"%[a-z]", "  ab", 1, "ab"},        // white space is skipped first
        {"%[a-z]", "1ab", 1, ""},
        {"%[a", "a", 0, "?"},               // unclosed: the scan ends
        {"%h[a]", "a", 0, "?"},
        {"%[a-z]", "", 0, "?"},
    };
    for (const TextEncoding encoding : Encodings) {
        for (const Case &c : cases) {
            uint8_t stored[64];
            const std::vector<uint8_t> unset = Encode("?", encoding);
            std::memcpy(stored, unset.data(), unset.size());
            EXPECT_EQ(Scan(encoding, c.input, c.format, stored), c.count) << c.format << " over " << c.input;
            EXPECT_EQ(Decode(stored, encoding), c.stored) << encoding << " " << c.format << " over " << c.input;
        }
    }

    // The set stores the input's encoding unconverted, and keeps scanning.
    char rest[16] = {};
    uint16_t key[16] = {};
    const std::vector<uint8_t> input = Encode("日本,x", ENCODING_UTF16LE);
    const std::vector<uint8_t> format = Encode("%[^,],%s", ENCODING_UTF16LE);
    EXPECT_EQ(TxSscanfEx(ENCODING_UTF16LE, 0, ENCODING_WINDOWS_1252, ENCODING_UTF16LE, input.data(), format.data(),
                         key, rest),
              2);
    EXPECT_EQ(Decode(key, ENCODING_UTF16LE), "日本");
    EXPECT_STREQ(rest, "x");
}

// A set of 2,000 codes: those beyond the capacity are dropped, the rest work.
TEST(CharScanTest, ScanSetBeyondItsCapacityStaysBounded)
{
    std::u16string format = u"%[";
    for (char16_t c = 0; c < 2000; ++c) format += static_cast<char16_t>(0x4E00 + c);
    format += u"]%s";
    const std::u16string input = {0x4E05, 0x4E00 + 1500, u'z', 0};
    uint16_t stored[16] = {};
    wchar_t rest[16] = {};
    EXPECT_EQ(TxSscanfEx(ENCODING_UTF16LE, 1, ENCODING_WINDOWS_1252, ENCODING_UTF16LE, input.c_str(), format.c_str(),
                         stored, rest),
              2);
    EXPECT_EQ(stored[0], 0x4E05);
    EXPECT_EQ(stored[1], 0);
    EXPECT_EQ(rest[0], 0x4E00 + 1500);
}

TEST(CharScanTest, LongTextsAndNullArguments)
{
    std::string input(3000, 'a');
    input += " 42";
    std::vector<char> word(4000);
    int value = 0;
    EXPECT_EQ(Scan(ENCODING_UTF16LE, input.c_str(), "%s %d", word.data(), &value), 2);
    EXPECT_EQ(std::strlen(word.data()), 3000u);
    EXPECT_EQ(value, 42);

    EXPECT_EQ(TxSscanfEx(ENCODING_UTF8, 0, ENCODING_UTF8, ENCODING_UTF16LE, nullptr, "%d", &value), 0);
    EXPECT_EQ(TxSscanfEx(ENCODING_UTF8, 0, ENCODING_UTF8, ENCODING_UTF16LE, "5", nullptr), 0);
}

TEST(CharScanTest, NarrowEntryPoints)
{
    const QnTest::NarrowEncodingScope scope(ENCODING_SHIFTJIS);
    int value = 0;
    char word[16] = {};
    wchar_t wide[16] = {};
    EXPECT_EQ(TxSscanfNarrow("12 \x93\xFA\x96\x7B \x8C\xEA", "%d %s %S", &value, word, wide), 3);
    EXPECT_EQ(value, 12);
    EXPECT_STREQ(word, "\x93\xFA\x96\x7B");
    EXPECT_STREQ(wide, L"語");
}

} // namespace
