// Text encodings: reading and writing single characters, TranscodeChar,
// TranscodeText's copy, direct and generic paths, the whole-string helpers,
// the code-page tables checked code by code against the system converter,
// and first conversions made by many threads at once in fresh processes.

#include "Base/QnChar.h"
#include "Base/QnMemory.h"
#include "Base/QnRuntime.h"
#include "QnTestProcess.h"

#include "QnTestFence.h"
#include "QnTestRandom.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace Quarn;

namespace {

using Bytes = std::vector<uint8_t>;

// A narrow literal with its terminator; embedded zeros are kept.
template <size_t N>
Bytes Raw(const char (&text)[N])
{
    // N counts the literal's closing zero, so Raw("AB") is the three bytes 41 42 00, and
    // Raw("A\x82\0" "BC") is 41 82 00 42 43 00, bytes past the first terminator that a converter
    // must never reach.
    return Bytes(text, text + N);
}

// A UTF-16 literal as UTF-16LE bytes with its terminator.
template <size_t N>
Bytes Le16(const char16_t (&text)[N])
{
    // The range loop also visits the array's closing u'\0', so u"AB" becomes 41 00 42 00 00 00,
    // low byte first.
    Bytes out;
    for (char16_t unit : text) {
        out.push_back(static_cast<uint8_t>(unit));
        out.push_back(static_cast<uint8_t>(unit >> 8));
    }
    return out;
}

// Renders bytes as "41 00 " pairs so a failed EXPECT_EQ shows where two buffers differ; digits
// holds two digits, a space and the closing zero, exactly the four bytes snprintf writes.
std::string Hex(const uint8_t *bytes, size_t count)
{
    std::string out;
    char digits[4];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(digits, sizeof(digits), "%02X ", bytes[i]);
        out += digits;
    }
    return out;
}

// Buffers are prefilled with this byte, so any position still holding it after a call was never
// written.
constexpr uint8_t UNTOUCHED = 0xEE;
// An encoding value the functions do not know: the cases below expect 0 or -1 from it and no
// write, and it passes a code through unchanged only when both sides are it.
constexpr TextEncoding UNDEFINED = 5;

// ---- TranscodeText --------------------------------------------------------

struct TextCase {
    const char *name;
    Bytes source;
    TextEncoding from;
    // Room in the destination, in bytes, the terminator included.
    int size;
    TextEncoding to;
    // The returned byte count, terminator included, or 0 or -1 when nothing is stored; "ABC" into
    // 6 bytes of UTF-16 keeps A and B plus a 2-byte terminator, hence 6.
    int expected;
    Bytes written;   // the destination's first bytes afterwards (UNTOUCHED = not written)
};

// Each character needs its own bytes plus room for the terminator behind it: a double-byte 932
// character with room 2 does not fit (2 + 1 > 2), so the direct loop skips it and stores 'A' and
// the terminator (2); with room 3 it stores 93 FA 00 instead. A surrogate pair needs 4 + 2 = 6, so
// room 5 keeps only the 2-byte terminator.
const TextCase TEXT_CASES[] = {
    {"same encoding copies whole units", Le16(u"ABC"), 1200, 6, 1200, 6, {'A', 0, 'B', 0, 0, 0}},
    {"same encoding without room for the terminator", Le16(u"ABC"), 1200, 1, 1200, 0, {UNTOUCHED, UNTOUCHED}},
    {"same undefined encoding", Raw("AB"), UNDEFINED, 16, UNDEFINED, -1, {UNTOUCHED}},
    {"undefined destination", Raw("AB"), 1252, 16, UNDEFINED, 0, {UNTOUCHED}},
    {"undefined source writes the terminator only", Raw("AB"), UNDEFINED, 16, 1200, 2, {0, 0, UNTOUCHED}},
    {"unrepresentable character becomes a zero unit", Le16(u"A\u20ACB"), 1200, 16, 932, 4, {'A', 0, 'B', 0}},
    {"double-byte character skipped, later ASCII stored", Le16(u"日A"), 1200, 2, 932, 2, {'A', 0, UNTOUCHED}},
    {"double-byte character needs room 3", Le16(u"日A"), 1200, 3, 932, 3, {0x93, 0xFA, 0}},
    {"single 932 byte needs room 2", Le16(u"ABC"), 1200, 3, 932, 3, {'A', 'B', 0}},
    {"generic path stops at the first misfit", Raw("\xD6\xD0" "A"), 936, 3, 65001, 1, {0, UNTOUCHED}},
    {"direct loop stores what fits after a misfit", Le16(u"中A"), 1200, 3, 65001, 2, {'A', 0, UNTOUCHED}},
    {"generic 936 to UTF-16", Raw("\xD6\xD0\xCE\xC4"), 936, 4, 1200, 4, {0x2D, 0x4E, 0, 0, UNTOUCHED}},
    {"generic table to table", Raw("\x93\xFA"), 932, 8, 936, 3, {0xC8, 0xD5, 0}},
    {"932 to raw bytes drops half-width katakana", Raw("\xB1" "A"), 932, 8, 32765, 2, {'A', 0}},
    {"UTF-16 pair needs room 6", Le16(u"\U00010000"), 1200, 5, 1201, 2, {0, 0, UNTOUCHED}},
    {"UTF-16 pair with room 6", Le16(u"\U00010000"), 1200, 6, 1201, 6, {0xD8, 0x00, 0xDC, 0x00, 0, 0}},
    {"UTF-32 needs room 8", Le16(u"AB"), 1200, 11, 32766, 8, {'A', 0, 0, 0, 0, 0, 0, 0, UNTOUCHED}},
    {"UTF-32 byte order swapped", Bytes{'A', 0, 0, 0, 0, 0, 0, 0}, 32766, 8, 32767, 8, {0, 0, 0, 'A', 0, 0, 0, 0}},
    {"UTF-8 two bytes need room 3", Le16(u"éA"), 1200, 3, 65001, 3, {0xC3, 0xA9, 0}},
    {"UTF-8 skips a character that does not fit", Le16(u"日A"), 1200, 3, 65001, 2, {'A', 0, UNTOUCHED}},
    {"invalid UTF-8 first byte ends the text", Raw("A\x80" "B"), 65001, 16, 1200, 4, {'A', 0, 0, 0, UNTOUCHED}},
    {"raw bytes pass through the generic path", Raw("\xE9"), 32765, 8, 1200, 4, {0xE9, 0, 0, 0}},
    // Text that ends inside a character must not be read past its terminator.
    {"lone lead byte (direct)", Raw("A\x82\0" "BC"), 932, 16, 1200, 4, {'A', 0, 0, 0, UNTOUCHED}},
    {"lone lead byte (generic)", Raw("A\x82\0" "BC"), 932, 16, 936, 2, {'A', 0, UNTOUCHED}},
    {"lone high surrogate", Le16(u"A\xD800\0B"), 1200, 16, 65001, 2, {'A', 0, UNTOUCHED}},
    {"UTF-8 cut before the terminator", Raw("A\xE3\x81\0" "B"), 65001, 16, 1200, 4, {'A', 0, 0, 0, UNTOUCHED}},
};

TEST(TranscodeText, EdgeCases)
{
    for (const TextCase &c : TEXT_CASES) {
        SCOPED_TRACE(c.name);
        uint8_t buffer[32];
        std::fill(std::begin(buffer), std::end(buffer), UNTOUCHED);
        EXPECT_EQ(TranscodeText(c.source.data(), c.from, buffer, c.size, c.to), c.expected);
        // Only as many bytes as the case lists are compared; bytes after that prefix are not
        // checked.
        EXPECT_EQ(Hex(buffer, c.written.size()), Hex(c.written.data(), c.written.size()));
        // A null destination measures the same conversion.
        EXPECT_EQ(TranscodeText(c.source.data(), c.from, nullptr, c.size, c.to), c.expected);
    }
}

TEST(TranscodeText, NullDestinationMeasuresWithinTheSize)
{
    const Bytes source = Raw("\x93\xFA\x96\x7B" "A");   // 日本A
    // With room to spare, the two double-byte characters and 'A' each become one UTF-16 unit: 2 +
    // 2 + 2 plus a 2-byte terminator gives 8.
    EXPECT_EQ(TranscodeText(source.data(), 932, nullptr, 0x7FFFFFFF, 1200), 8);
    // After the first two characters (4 bytes), 'A' would need 2 more plus the 2-byte terminator,
    // 8 > 7, so it is dropped and 4 + 2 = 6 comes back.
    EXPECT_EQ(TranscodeText(source.data(), 932, nullptr, 7, 1200), 6);
}

// ---- One character --------------------------------------------------------

struct EncodeCase {
    uint32_t code;
    TextEncoding encoding;
    // Room in bytes; a character that does not fit whole gives 0 and nothing is written.
    int size;
    int expected;
    Bytes bytes;
};

// A code past the encoding's range is refused: 0x110000 in UTF-16, 0x80000000 in UTF-8, which
// takes up to 31 bits in six bytes. 0x10000 in UTF-16LE is the pair D800 DC00 stored low byte
// first, and with room 3 none of it is written. A lone low surrogate is written as one unit. The
// 936 and 1252 cases show only the low 16 or 8 bits being stored.
const EncodeCase ENCODE_CASES[] = {
    {0x10000, 1200, 4, 4, {0x00, 0xD8, 0x00, 0xDC}},
    {0x10000, 1200, 3, 0, {}},
    {0x10FFFF, 1201, 4, 4, {0xDB, 0xFF, 0xDF, 0xFF}},
    {0x110000, 1200, 8, 0, {}},
    {0xDC00, 1200, 2, 2, {0x00, 0xDC}},
    {0x7FFFFFFF, 65001, 6, 6, {0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF}},
    {0x80000000, 65001, 8, 0, {}},
    {0x800, 65001, 2, 0, {}},
    {0x800, 65001, 3, 3, {0xE0, 0xA0, 0x80}},
    {0x200000, 65001, 5, 5, {0xF8, 0x88, 0x80, 0x80, 0x80}},
    {0x93FA, 932, 2, 2, {0x93, 0xFA}},
    {0x93FA, 932, 1, 0, {}},
    {0x123456, 936, 2, 2, {0x34, 0x56}},
    {0x1E9, 1252, 1, 1, {0xE9}},
    {0x12345678, 32767, 4, 4, {0x12, 0x34, 0x56, 0x78}},
    {0, 32766, 4, 4, {0, 0, 0, 0}},
    {'A', UNDEFINED, 8, 0, {}},
};

TEST(EncodeChar, WritesEachEncodingsForm)
{
    for (const EncodeCase &c : ENCODE_CASES) {
        SCOPED_TRACE(testing::Message() << std::hex << c.code << " in " << std::dec << c.encoding);
        // Zeroed so that a refused write leaves the compared prefix, which is empty for refusals,
        // unaffected.
        uint8_t buffer[8] = {};
        EXPECT_EQ(EncodeCharBounded(c.code, c.encoding, buffer, c.size), c.expected);
        EXPECT_EQ(Hex(buffer, c.bytes.size()), Hex(c.bytes.data(), c.bytes.size()));
        // A null buffer must report the same count without writing.
        EXPECT_EQ(EncodeCharBounded(c.code, c.encoding, nullptr, c.size), c.expected);
        if (c.expected != 0) {
            // EncodeChar takes no room limit, so it is checked only where the bounded call stored
            // the character.
            EXPECT_EQ(EncodeChar(c.code, c.encoding, buffer), c.expected);
        }
    }
    // With a null buffer EncodeChar still reports 0 for a code UTF-8 cannot hold.
    EXPECT_EQ(EncodeChar(0x80000000, 65001, nullptr), 0);
}

struct ReadCase {
    const char *name;
    Bytes text;
    TextEncoding encoding;
    uint32_t code;
    // Bytes the character takes; 0 when the text is invalid or ends inside a character, and a
    // terminator counts its full unit (1 or 2).
    int length;       // ReadCharCode's length
    // -1 when the first byte or unit cannot start a character; for text cut by its terminator, the
    // bytes before that terminator (1 for a lone 932 lead byte, 2 for a cut UTF-8 sequence).
    int byteLength;   // CharByteLength
};

// Neither decoder checks what follows: D800 then 0041 gives 0x10000 + (0x41 & 0x3FF) = 0x10041,
// and C3 29 gives (0x03 << 6) | (0x29 & 0x3F) = 0xE9 although 0x29 is no continuation byte.
const ReadCase READ_CASES[] = {
    {"Shift-JIS double byte", Raw("\x93\xFA"), 932, 0x93FA, 2, 2},
    {"Shift-JIS half-width katakana", Raw("\xB1"), 932, 0xB1, 1, 1},
    {"high-bit double byte", Raw("\xB1\xA1"), 949, 0xB1A1, 2, 2},
    {"single byte", Raw("\xE9"), 1252, 0xE9, 1, 1},
    {"terminator", Raw(""), 932, 0, 1, 1},
    {"UTF-16 terminator", Le16(u""), 1200, 0, 2, 2},
    {"surrogate pair", Le16(u"\U0001F600"), 1200, 0x1F600, 4, 4},
    {"pair takes the second unit's low bits only", Le16(u"\xD800\x0041"), 1200, 0x10041, 4, 4},
    {"UTF-16BE", Bytes{0x65, 0xE5, 0, 0}, 1201, 0x65E5, 2, 2},
    {"UTF-32BE", Bytes{0, 1, 0xF6, 0, 0, 0, 0, 0}, 32767, 0x1F600, 4, 4},
    {"UTF-8 three bytes", Raw("\xE6\x97\xA5"), 65001, 0x65E5, 3, 3},
    {"UTF-8 six bytes", Raw("\xFD\xBF\xBF\xBF\xBF\xBF"), 65001, 0x7FFFFFFF, 6, 6},
    {"UTF-8 continuation bits not tested", Raw("\xC3\x29"), 65001, 0xE9, 2, 2},
    {"UTF-8 continuation byte first", Raw("\x80"), 65001, 0, 0, -1},
    {"UTF-8 0xFE", Raw("\xFE"), 65001, 0, 0, -1},
    {"undefined encoding", Raw("A"), UNDEFINED, 0, 0, -1},
    {"lone lead byte", Raw("\x82"), 932, 0, 0, 1},
    {"lone high surrogate", Le16(u"\xD800"), 1200, 0, 0, 2},
    {"cut UTF-8", Raw("\xE3\x81"), 65001, 0, 0, 2},
};

TEST(ReadCharCode, ReadsAndMeasuresEachForm)
{
    for (const ReadCase &c : READ_CASES) {
        SCOPED_TRACE(c.name);
        // Starts at -7 so that a call which leaves the length unset fails the comparison.
        int length = -7;
        EXPECT_EQ(ReadCharCode(c.text.data(), c.encoding, &length), c.code);
        EXPECT_EQ(length, c.length);
        EXPECT_EQ(CharByteLength(c.text.data(), c.encoding), c.byteLength);
    }
    // A null length pointer is accepted.
    EXPECT_EQ(ReadCharCode("A", 932, nullptr), uint32_t{'A'});
}

TEST(GetEncodingUnitSize, EachEncoding)
{
    // Unit sizes follow each form's code unit; 0, 437 and -1 are unknown here and give -1.
    const std::pair<TextEncoding, int> cases[] = {{932, 1},   {936, 1},   {949, 1},   {950, 1},
                                                  {1252, 1},  {32764, 1}, {32765, 1}, {1200, 2},
                                                  {1201, 2},  {32766, 4}, {32767, 4}, {65001, 1},
                                                  {0, -1},    {437, -1},  {-1, -1}};
    for (const auto &[encoding, unit] : cases) EXPECT_EQ(GetEncodingUnitSize(encoding), unit) << encoding;
}

// ---- TranscodeChar --------------------------------------------------------

struct CharCase {
    uint32_t code;
    TextEncoding from;
    TextEncoding to;
    uint32_t expected;
};

// TranscodeChar maps a 932 byte code to 32765 unchanged, while TranscodeText goes through Unicode
// and drops it. 32765 holds only codes up to 0xFF, so 0x100 gives 0; 0x10000 lies outside 932's
// 16-bit table; a code with no character, or one unknown side, gives 0.
const CharCase CHAR_CASES[] = {
    {0xB1, 932, 32765, 0xB1},   // the code-page code, unlike TranscodeText
    {0x41, 32765, 1200, 0x41},
    {0xE9, 32765, 932, 0xE9},
    {0x100, 1200, 32765, 0},
    {0x93FA, 932, 1200, 0x65E5},
    {0x65E5, 65001, 932, 0x93FA},
    {0x93FA, 932, 936, 0xC8D5},
    {0x8540, 932, 936, 0},      // no character at that code
    {0x8540, 932, 1200, 0},
    {0x10000, 932, 1200, 0},
    {0x1F600, 1200, 932, 0},
    {0x1F600, 65001, 32767, 0x1F600},
    {0x20AC, 1200, 1252, 0x80},
    {0x80, 1252, 65001, 0x20AC},
    {0xC0, 32764, 1200, 0x410},
    {0x41, UNDEFINED, 1200, 0},
    {0x41, 1200, UNDEFINED, 0},
    {0x41, UNDEFINED, UNDEFINED, 0x41},
};

TEST(TranscodeChar, Table)
{
    for (const CharCase &c : CHAR_CASES)
        EXPECT_EQ(TranscodeChar(c.code, c.from, c.to), c.expected)
            << std::hex << c.code << " " << std::dec << c.from << " -> " << c.to;
}

// ---- Whole-string helpers -------------------------------------------------

TEST(CharWalk, CountPointerAndCode)
{
    // Bytes 93 FA 41 B1 00: one double-byte and two single-byte characters.
    const Bytes text = Raw("\x93\xFA" "A\xB1");   // 日 A ｱ
    EXPECT_EQ(CountChars(text.data(), 932), 3);
    EXPECT_EQ(GetCharPointer(text.data(), 932, 1), text.data() + 2);
    // Index 3 is the terminator, so its pointer is still returned; past it, or below 0, comes
    // null.
    EXPECT_EQ(GetCharPointer(text.data(), 932, 3), text.data() + 4);
    EXPECT_EQ(GetCharPointer(text.data(), 932, 4), nullptr);
    EXPECT_EQ(GetCharPointer(text.data(), 932, -1), nullptr);
    EXPECT_EQ(GetCharCodeAt(text.data(), 932, 0), 0x93FAu);
    EXPECT_EQ(GetCharCodeAt(text.data(), 932, 2), 0xB1u);
    // Asking for the terminator or beyond yields code 0.
    EXPECT_EQ(GetCharCodeAt(text.data(), 932, 3), 0u);
    EXPECT_EQ(GetCharCodeAt(text.data(), 932, 9), 0u);

    const Bytes cut = Raw("AB\x82");
    // The trailing lone lead byte is not counted, and asking for a pointer past the two whole
    // characters gives null.
    EXPECT_EQ(CountChars(cut.data(), 932), 2);
    EXPECT_EQ(GetCharPointer(cut.data(), 932, 3), nullptr);
    EXPECT_EQ(CountChars(Raw("AB").data(), UNDEFINED), 0);
    // Counting stops at the invalid 0x80, leaving only 'A'.
    EXPECT_EQ(CountChars(Raw("A\x80" "B").data(), 65001), 1);
}

TEST(CharCodes, DecodeBoundsAndNullOutput)
{
    // One BMP character, one surrogate pair, 'A' and a terminator: four codes of 4 bytes each once
    // decoded.
    const Bytes text = Le16(u"日\U0001F600A");
    const struct {
        int size;
        int expected;
        std::vector<uint32_t> codes;
    } cases[] = {
        {3, 0, {0xEEEEEEEE}},
        {7, 4, {0, 0xEEEEEEEE}},
        {8, 8, {0x65E5, 0}},
        {15, 12, {0x65E5, 0x1F600, 0}},
        {64, 16, {0x65E5, 0x1F600, 'A', 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.size);
        std::vector<uint32_t> codes(8, 0xEEEEEEEE);
        EXPECT_EQ(DecodeTextToCodes(text.data(), 1200, codes.data(), c.size), c.expected);
        EXPECT_EQ(std::vector<uint32_t>(codes.begin(), codes.begin() + c.codes.size()), c.codes);
        EXPECT_EQ(DecodeTextToCodes(text.data(), 1200, nullptr, c.size), c.expected);
    }
    // Two characters plus the terminator, at 4 bytes a code, measure 12.
    EXPECT_EQ(DecodeTextToCodesUnbounded(Raw("\x93\xFA" "A").data(), 932, nullptr), 12);
}

TEST(CharCodes, EncodeCodesToTextTakesCodesAsTheyAre)
{
    const uint32_t codes[] = {0x93FA, 'A', 0x10000, 0};
    uint8_t buffer[16];
    std::fill(std::begin(buffer), std::end(buffer), UNTOUCHED);
    // Codes are written as given, not looked up: 0x93FA as 93 FA, 'A' as 41, and 0x10000 as its
    // low 16 bits 00 00, then a 1-byte terminator, 2 + 1 + 2 + 1 = 6.
    EXPECT_EQ(EncodeCodesToText(codes, buffer, sizeof(buffer), 932), 6);
    EXPECT_EQ(Hex(buffer, 6), Hex(Bytes{0x93, 0xFA, 'A', 0x00, 0x00, 0x00}.data(), 6));   // 0x10000 -> 00 00
    // Room 3 takes 93 FA and the terminator; 'A' would need a fourth byte.
    EXPECT_EQ(EncodeCodesToText(codes, buffer, 3, 932), 3);
    EXPECT_EQ(EncodeCodesToText(codes, nullptr, 0, 932), 0);
    // Stops before the first code that cannot be encoded.
    const uint32_t wide[] = {'A', 0x110000, 'B', 0};
    // 'A' takes 2 bytes, 0x110000 cannot be UTF-16, so the terminator follows: 4.
    EXPECT_EQ(EncodeCodesToText(wide, buffer, sizeof(buffer), 1200), 4);
    // In UTF-8, 0x110000 fits in four bytes: 1 + 4 + 1 + 1 = 7.
    EXPECT_EQ(EncodeCodesToText(wide, nullptr, 0x7FFFFFFF, 65001), 7);   // UTF-8 takes 31 bits
}

TEST(CharCodes, TranscodeCodeArrayDropsMissingCharacters)
{
    const uint32_t codes[] = {0x65E5, 0x20AC, 'A', 0};
    uint32_t out[4] = {9, 9, 9, 9};
    // U+20AC has no 932 character and is dropped, leaving 0x93FA, 'A' and 0, 12 bytes of codes.
    EXPECT_EQ(TranscodeCodeArray(codes, 1200, out, sizeof(out), 932), 12);
    EXPECT_EQ(std::vector<uint32_t>(out, out + 3), (std::vector<uint32_t>{0x93FA, 'A', 0}));
    // Room 11 cannot take 'A' and the terminator after the first code (12 bytes), so 8 comes back.
    EXPECT_EQ(TranscodeCodeArray(codes, 1200, out, 11, 932), 8);
    EXPECT_EQ(TranscodeCodeArray(codes, 1200, out, 3, 932), 0);
    // UTF-8 keeps all four codes: 16 bytes.
    EXPECT_EQ(TranscodeCodeArray(codes, 1200, nullptr, 64, 65001), 16);
}

TEST(CharCodes, SkipWhitespaceCodes)
{
    const uint32_t codes[] = {' ', '\t', '\r', '\n', 0x3000, 'A', 0};
    // Counting stops at U+3000, which these codes do not take as white space, so 4.
    EXPECT_EQ(SkipWhitespaceCodes(codes), 4);
    const uint32_t none[] = {0};
    EXPECT_EQ(SkipWhitespaceCodes(none), 0);
}

// ---- Code-page tables against the system converter ------------------------

TEST(CodePageTables, ForwardArraysMatchTheSystemConverter)
{
    BuildCodePageTables();
    const struct {
        UINT codePage;
        int table;
        // Which first bytes this test tries as the lead of a two-byte code; other two-byte codes
        // are expected to have no character.
        bool (*isLead)(unsigned);
    } pages[] = {
        {932, 0, [](unsigned b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }},
        {936, 1, [](unsigned b) { return b >= 0x80; }},
        {949, 2, [](unsigned b) { return b >= 0x80; }},
        {950, 3, [](unsigned b) { return b >= 0x80; }},
        {1252, 4, [](unsigned) { return false; }},
    };
    for (const auto &page : pages) {
        int mismatches = 0;
        for (unsigned code = 1; code < 65536; ++code) {
            // High byte first, as the code's two bytes appear in text.
            char bytes[2] = {static_cast<char>(code >> 8), static_cast<char>(code)};
            WCHAR wide[4] = {};
            // MB_ERR_INVALID_CHARS makes the system converter fail, giving 0 units, for a byte
            // sequence with no character.
            const int units = code < 256 ? MultiByteToWideChar(page.codePage, MB_ERR_INVALID_CHARS, bytes + 1, 1, wide, 4)
                              : page.isLead(code >> 8)
                                  ? MultiByteToWideChar(page.codePage, MB_ERR_INVALID_CHARS, bytes, 2, wide, 4)
                                  : 0;
            // Only a result of exactly one UTF-16 unit counts; a failure or a longer result
            // expects 0 in the table.
            const unsigned expected = units == 1 ? wide[0] : 0;
            const unsigned actual = CodePageTables.pages[page.table].forward[code];
            // Only the first five mismatches per page are printed, to keep the output short.
            if (actual != expected && ++mismatches <= 5)
                std::printf("  %u: code %04X table %04X system %04X\n", page.codePage, code, actual, expected);
        }
        std::printf("code page %u: %d mismatches\n", page.codePage, mismatches);
        EXPECT_EQ(mismatches, 0) << page.codePage;
    }
}

TEST(CodePageTables, ReverseArraysKeepTheHighestCode)
{
    BuildCodePageTables();
    const CodePageTablePair &shiftJis = CodePageTables.pages[0];
    // U+FFE2 comes from 0x81CA, 0xEEF9 and 0xFA54.
    EXPECT_EQ(shiftJis.reverse[0xFFE2], 0xFA54);
    EXPECT_EQ(shiftJis.forward[shiftJis.reverse[0]], 0);
    // The highest code with no character maps forward to 0, so it is what U+0000 maps back to.
    EXPECT_EQ(shiftJis.reverse[0], 0xFFFF);
    // Single-byte tables map back from their 256 byte codes only.
    EXPECT_EQ(CodePageTables.pages[4].reverse[0x20AC], 0x80);
    EXPECT_EQ(CodePageTables.pages[4].reverse[0], 0);   // every byte of 1252 has a character
    EXPECT_EQ(CodePageTables.pages[5].reverse[0x44F], 0xFF);
}

// ---- Round trips against the system converter -----------------------------

std::string SystemNarrow(UINT codePage, const std::u16string &text)
{
    const wchar_t *wide = reinterpret_cast<const wchar_t *>(text.c_str());
    // Length -1 converts through the terminator and the first call only measures, so the string's
    // size includes a closing zero, matching the terminator TranscodeText counts.
    std::string out(WideCharToMultiByte(codePage, 0, wide, -1, nullptr, 0, nullptr, nullptr), '\0');
    WideCharToMultiByte(codePage, 0, wide, -1, out.data(), static_cast<int>(out.size()), nullptr, nullptr);
    return out;
}

template <class Unit>
std::basic_string<Unit> Convert(const void *source, TextEncoding from, TextEncoding to)
{
    // 1024 units give every sample ample room.
    std::basic_string<Unit> out(1024, Unit{});
    const int bytes = TranscodeText(source, from, out.data(), static_cast<int>(out.size() * sizeof(Unit)), to);
    // The byte count includes the terminator, so the result ends with one zero unit, as wide (with
    // its u'\0') and the system strings do.
    out.resize(bytes > 0 ? bytes / sizeof(Unit) : 0);
    return out;
}

TEST(TranscodeText, RoundTripsMatchTheSystemConverter)
{
    const struct {
        UINT codePage;
        std::u16string text;
    } samples[] = {
        {932, u"霧山奇譚_体験版"},
        {932, u"鈴鳴工房 Presents"},
        {932, u"ｷﾘﾔﾏ「①～③」―─仝々〆〇ヶ"},
        {936, u"中文测试，简体"},
        {949, u"한국어 텍스트"},
        {950, u"繁體中文測試"},
    };
    for (const auto &sample : samples) {
        SCOPED_TRACE(sample.codePage);
        const TextEncoding page = static_cast<TextEncoding>(sample.codePage);
        // The terminator is added so that the comparison with Convert's output, which keeps one,
        // can match.
        const std::u16string wide = sample.text + u'\0';
        const std::string narrow = SystemNarrow(sample.codePage, sample.text);
        const std::string utf8 = SystemNarrow(CP_UTF8, sample.text);

        EXPECT_EQ(Convert<char>(wide.c_str(), 1200, page), narrow);
        EXPECT_EQ(Convert<char16_t>(narrow.c_str(), page, 1200), wide);
        EXPECT_EQ(Convert<char>(narrow.c_str(), page, 65001), utf8);
        EXPECT_EQ(Convert<char>(utf8.c_str(), 65001, page), narrow);
        EXPECT_EQ(Convert<char16_t>(utf8.c_str(), 65001, 1200), wide);
        EXPECT_EQ(Convert<char>(wide.c_str(), 1200, 65001), utf8);
    }
}

} // namespace

// ---- The string loops against a per-character model ------------------------
// The loops skip every test while the room left is large and convert ASCII
// runs many bytes at a time; near the end of the room they test each
// character. A model built from the per-character operations must give the
// same bytes and count at every destination size, for sources that end
// right before a page that may not be read.

namespace {

// The direct loops skip a character that does not fit and go on; the
// generic path stops there.
int ModelTranscode(const uint8_t *source, TextEncoding from, uint8_t *out, int size, TextEncoding to, bool skipMisfits)
{
    const int unit = GetEncodingUnitSize(to);
    // Not even the terminator fits: nothing is written and 0 comes back.
    if (size < unit) return 0;
    int written = 0;
    for (;;) {
        int length = 0;
        const uint32_t code = ReadCharCode(source, from, &length);
        // ReadCharCode gives 0 for the terminator and for invalid or cut text alike, and either
        // ends the model's text.
        if (code == 0) break;
        source += length;
        // Sources 932, 1252 and 32764 read code-page codes, which go through the table to Unicode
        // first; the others already read Unicode codes.
        const uint32_t unicode = from == 932 || from == 1252 || from == 32764 ? TranscodeChar(code, from, 1200) : code;
        bool representable = true;
        uint32_t destinationCode = unicode;
        if (to == 932) {
            // The 932 table covers 16-bit codes only; a code in it with no character comes back as
            // 0 and is written as a zero byte, as the unrepresentable case in TEXT_CASES expects.
            representable = unicode <= 0xFFFF;
            destinationCode = TranscodeChar(unicode, 1200, 932);
        } else if (to == 32765) {
            // 32765 holds codes up to 0xFF, so a half-width katakana from 932, which is U+FF71 by
            // then, is left out.
            representable = unicode <= 0xFF;
        }
        const int bytes = representable ? EncodeChar(destinationCode, to, nullptr) : 0;
        // A character must leave room for the terminator unit behind it, e.g. a 932 double byte
        // with 2 bytes left fails 2 < 2 + 1.
        if (bytes == 0 || size - written < bytes + unit) {
            if (skipMisfits) continue;
            break;
        }
        if (out != nullptr) EncodeChar(destinationCode, to, out + written);
        written += bytes;
    }
    // The terminator is always written and counted, once size reached one unit.
    if (out != nullptr) EncodeChar(0, to, out + written);
    return written + unit;
}

// A text of random pieces in the encoding: ASCII runs of every length up to
// 40 between characters of every length the encoding has, including ones the
// other side lacks and UTF-16 units whose low byte alone would look like
// ASCII or a terminator.
Bytes MixedText(TextEncoding encoding, uint64_t seed)
{
    static const uint32_t unicodeChars[] = {0xE9, 0x65E5, 0x20AC, 0x1F600, 0x141, 0x4100, 0xFF71, 0x7F, 0x80, 0x10FFFF,
                                            0x3000, 0x7FFFFFF, 0xA0};
    static const uint32_t shiftJisChars[] = {0x93FA, 0xB1, 0x955C, 0x8140, 0x8740, 0xF040, 0xA0, 0x7F, 0x815F};
    static const uint32_t singleByteChars[] = {0xE9, 0x80, 0x81, 0xFF, 0x9D, 0xA0, 0x7F};
    const uint32_t *chars = unicodeChars;
    size_t count = std::size(unicodeChars);
    if (encoding == 932) {
        chars = shiftJisChars;
        count = std::size(shiftJisChars);
    } else if (encoding == 1252 || encoding == 32764) {
        chars = singleByteChars;
        count = std::size(singleByteChars);
    }
    Bytes text;
    uint8_t encoded[8];
    // Between 3 and 10 pieces.
    const int pieces = 3 + static_cast<int>(QnTest::SplitMix(seed) % 8);
    for (int i = 0; i < pieces; ++i) {
        const uint64_t draw = QnTest::SplitMix(seed);
        // Low bits set the ASCII run's length, 0 to 40.
        const size_t run = draw % 41;
        for (size_t k = 0; k < run; ++k) {
            // Printable ASCII only, 0x20 to 0x7E, stepping by 7 through that range from a
            // draw-chosen start.
            const int n = EncodeChar(0x20 + static_cast<uint32_t>((draw >> 8) + k * 7) % 0x5F, encoding, encoded);
            text.insert(text.end(), encoded, encoded + n);
        }
        // High bits choose which non-ASCII character ends the piece.
        const int n = EncodeChar(chars[(draw >> 32) % count], encoding, encoded);
        text.insert(text.end(), encoded, encoded + n);
    }
    const int n = EncodeChar(0, encoding, encoded);
    text.insert(text.end(), encoded, encoded + n);
    return text;
}

} // namespace

TEST(TranscodeText, StringLoopsMatchThePerCharacterModel)
{
    const TextEncoding direct[] = {932, 1200, 1201, 32766, 32767, 65001};
    struct Pair {
        TextEncoding from, to;
        bool skipMisfits;
    };
    std::vector<Pair> pairs;
    for (TextEncoding from : direct) {
        // Every ordered pair of distinct direct encodings, then each of them into 32765; the last
        // two pairs take the generic path, which stops at a misfit.
        for (TextEncoding to : direct)
            if (from != to) pairs.push_back({from, to, true});
        pairs.push_back({from, 32765, true});
    }
    pairs.push_back({1252, 1200, false});
    pairs.push_back({32764, 1200, false});

    QnTest::FencedBuffer fence(4096);
    // Larger than any room tried plus the 8 checked bytes behind it.
    std::vector<uint8_t> got(8192), want(8192);
    // A fixed seed keeps the samples the same on each run.
    uint64_t seed = 0x7E47;
    for (const Pair &pair : pairs) {
        for (int sample = 0; sample < 4; ++sample) {
            const Bytes text = MixedText(pair.from, QnTest::SplitMix(seed));
            // The text ends at the fence; texts of different lengths start
            // at different alignments.
            uint8_t *source = fence.Last(text.size());
            std::memcpy(source, text.data(), text.size());
            // The full measure bounds the room sizes swept below.
            const int full = ModelTranscode(source, pair.from, nullptr, 0x7FFFFFFF, pair.to, pair.skipMisfits);
            // Every room from 0 to 8 bytes past the full need, to cover each place the loops
            // switch from their fast run to per-character checks.
            for (int size = 0; size <= full + 8; ++size) {
                SCOPED_TRACE(testing::Message() << pair.from << " to " << pair.to << ", sample " << sample << ", size " << size);
                std::fill(got.begin(), got.end(), UNTOUCHED);
                std::fill(want.begin(), want.end(), UNTOUCHED);
                const int expected = ModelTranscode(source, pair.from, want.data(), size, pair.to, pair.skipMisfits);
                ASSERT_EQ(TranscodeText(source, pair.from, got.data(), size, pair.to), expected);
                // Eight bytes past the room are compared too, so a write beyond it shows up as a
                // mismatch.
                ASSERT_EQ(Hex(got.data(), static_cast<size_t>(size) + 8), Hex(want.data(), static_cast<size_t>(size) + 8));
                ASSERT_EQ(TranscodeText(source, pair.from, nullptr, size, pair.to), expected);
            }
        }
    }
}

// ---- First conversions from many threads ------------------------------------------
// In a fresh process 32 threads convert text together before anything else
// has run, so one of them builds the code-page tables while the others need
// them. Every thread's results must equal the ones made afterwards on one
// thread, and building the tables must not have started the allocator.

namespace {

struct Conversion {
    TextEncoding from, to;
    Bytes source;
};

std::vector<Conversion> FirstConversions()
{
    return {
        {ENCODING_SHIFTJIS, ENCODING_UTF16LE, Raw("\x93\xfa\x96\x7b\x8c\xea ABC \x83\x65\x83\x58\x83\x67")},
        {ENCODING_UTF16LE, ENCODING_SHIFTJIS, Le16(u"日本語のテキスト")},
        {ENCODING_UTF8, ENCODING_SHIFTJIS, Raw("\xe6\x97\xa5\xe6\x9c\xac OK")},
        {ENCODING_GB2312, ENCODING_UTF16LE, Raw("\xd6\xd0\xce\xc4")},
        {ENCODING_UTF16LE, ENCODING_BIG5, Le16(u"中文")},
        {ENCODING_WINDOWS_1252, ENCODING_UTF8, Raw("caf\xe9 \x80")},
    };
}

Bytes Convert(const Conversion &c)
{
    // 0xCC fill and 256 bytes of room, far more than any conversion here needs.
    Bytes out(256, 0xCC);
    const int written = TranscodeText(c.source.data(), c.from, out.data(), static_cast<int>(out.size()), c.to);
    out.resize(written > 0 ? static_cast<size_t>(written) : 0);
    return out;
}

int FirstConversionsTogether(const std::wstring &)
{
    const std::vector<Conversion> conversions = FirstConversions();
    std::vector<std::vector<Bytes>> results(32);
    std::vector<TextEncoding> narrow(32), wide(32);
    // The rest of the checks run on this thread only after every worker is done.
    QnTest::RunTogether(32, [&](int index) {
        // The default encodings are chosen by the first text operation too.
        narrow[static_cast<size_t>(index)] = GetNarrowTextEncoding();
        wide[static_cast<size_t>(index)] = GetWideTextEncoding();
        // Each thread starts at a different conversion, so the first use
        // reaches the tables through different paths.
        for (size_t k = 0; k < conversions.size(); ++k) {
            // Rotating by the thread index makes thread 0 start with conversion 0, thread 1 with
            // conversion 1, and so on.
            const size_t i = (k + static_cast<size_t>(index)) % conversions.size();
            results[static_cast<size_t>(index)].resize(conversions.size());
            results[static_cast<size_t>(index)][i] = Convert(conversions[i]);
        }
    });
    // Exit code 3: the conversions started the allocator or made an allocation.
    if (MemoryState.initialised != 0 || GetAllocationCount() != 0) return 3;
    for (int i = 0; i < 32; ++i)
        if (narrow[static_cast<size_t>(i)] != GetNarrowTextEncoding() || wide[static_cast<size_t>(i)] != ENCODING_UTF16LE)
            return 6;
    for (size_t i = 0; i < conversions.size(); ++i) {
        const Bytes expected = Convert(conversions[i]);
        for (const std::vector<Bytes> &thread : results)
            if (thread[i] != expected) return 4;
    }
    // And the tables really were there: 日本 in Shift-JIS.
    const Bytes japanese = Convert(conversions[0]);
    // 日本 in UTF-16LE is E5 65 2C 67; 0 when the first conversion starts with those bytes,
    // otherwise exit code 5, so each failing check has its own code.
    return japanese.size() >= 6 && japanese[0] == 0xE5 && japanese[1] == 0x65 && japanese[2] == 0x2C &&
                   japanese[3] == 0x67
               ? 0
               : 5;
}

// Registered under the name the test below passes to RunFreshChildren.
QnTest::FreshChild firstConversionsChild(L"first-conversions", FirstConversionsTogether);

} // namespace

TEST(CodePageTables, FirstConversionsFromManyThreadsInFreshProcesses)
{
    // Fifty fresh processes each run FirstConversionsTogether; the tally counts those that hung
    // past the bound or returned nonzero.
    const QnTest::ChildTally tally = QnTest::Tally(QnTest::RunFreshChildren(L"first-conversions", L"", 50, 5, QnTest::HANG_BOUND_MS));
    EXPECT_EQ(tally.hung, 0) << "of 50 processes";
    EXPECT_EQ(tally.failed, 0) << "of 50 processes";
}
