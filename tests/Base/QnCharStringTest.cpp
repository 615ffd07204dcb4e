// String functions of any encoding: comparisons on unsigned units and on
// characters, code and substring searches (pointer forms at every unit,
// index forms at character starts), the copy family's bounds and
// terminators, indexed access, upper-casing, number conversions, and the
// narrow and wide entry points.

#include "Base/QnCharString.h"
#include "Base/QnRuntime.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace Quarn;

namespace {

using Bytes = std::vector<uint8_t>;

// Fill byte for every Destination; Written() treats trailing bytes of this value as never written,
// so a byte of 0xEE written at the very end cannot be told apart from an untouched one.
constexpr uint8_t UNTOUCHED = 0xEE;
// Passed as the encoding in CharStringUndefined, where every function is expected to return its
// neutral value (0, -1 or nullptr) and write nothing.
constexpr TextEncoding UNDEFINED = 5;

// Codes (code-page codes or code points) encoded in the encoding, with the
// terminator.
Bytes T(TextEncoding encoding, const std::u32string &codes)
{
    // Encoded bytes of each code in turn; one code takes as many bytes as EncodeChar reports.
    Bytes out;
    // Scratch space for one encoded character; EncodeChar is given no size, so eight bytes must
    // cover the widest encoding used here.
    uint8_t unit[8];
    for (char32_t code : codes) {
        // The returned size is the number of bytes placed in unit, e.g. 3 for U+3042 in UTF-8 or 4
        // for a surrogate pair in UTF-16.
        const int size = EncodeChar(code, encoding, unit);
        out.insert(out.end(), unit, unit + size);
    }
    // The terminator is code 0 encoded the same way, so its width follows the encoding: one byte
    // for ASCII, two for UTF-16, four for UTF-32.
    out.insert(out.end(), unit, unit + EncodeChar(0, encoding, unit));
    return out;
}

// Bytes exactly as written, without a terminator.
Bytes Raw(const std::string &text)
{
    // Used for expected results that must end without a terminator, such as a bounded copy that
    // fills its count.
    return Bytes(text.begin(), text.end());
}

const char32_t A_932 = 0x82A0;   // hiragana a in Shift-JIS
// Two more two-byte Shift-JIS codes beside A_932; cases use them where characters must differ, and
// each of the three encodes as exactly two bytes.
const char32_t I_932 = 0x82A2;
const char32_t U_932 = 0x82A4;

// A destination pre-filled with UNTOUCHED so that every byte written, and no
// other, is visible.
class Destination {
public:
    // Every byte starts as UNTOUCHED, so any write, including a zero terminator, shows up in
    // Written().
    Destination() { std::memset(bytes, UNTOUCHED, sizeof(bytes)); }
    // Handed to the function under test as its destination; the 64 bytes bound how much any case
    // may write.
    void *Get() { return bytes; }
    Bytes Written() const
    {
        // Scans back from the end over untouched bytes; the prefix left runs through the last byte
        // that was written.
        size_t n = sizeof(bytes);
        while (n > 0 && bytes[n - 1] == UNTOUCHED) --n;
        // An empty result means the function wrote nothing at all.
        return Bytes(bytes, bytes + n);
    }

private:
    uint8_t bytes[64];
};

// ---- Comparisons ----------------------------------------------------------

enum class Compare { Cmp, NCmp, ICmp, NCmpChars, CmpAscii };

// One comparison call; count is read only by NCmp and NCmpChars and is 0 for the other functions.
struct CompareCase {
    const char *name;
    Compare function;
    TextEncoding encoding;
    std::u32string a;
    std::u32string b;
    int count;
    // Comparisons must return exactly -1, 0 or 1, not merely a value of the right sign.
    int expected;
};

TEST(CharStringCompare, ResultsAreMinusOneZeroOrOne)
{
    // Units compare unsigned: 0xE9 against 'z' (0x7A) gives 1, where signed bytes would give -1;
    // the same holds for 0xFF01 in 16-bit and 0x80000000 in 32-bit units. NCmp with count 1 over
    // "ab" and "ac" sees only the equal first unit and gives 0.
    const CompareCase cases[] = {
        {"4-byte units over two", Compare::NCmp, ENCODING_UTF32LE, U"ab", U"ac", 2, -1},
        {"4-byte units over one", Compare::NCmp, ENCODING_UTF32LE, U"ab", U"ac", 1, 0},
        {"count 0", Compare::NCmp, ENCODING_ASCII, U"a", U"b", 0, 0},
        {"bytes unsigned", Compare::Cmp, ENCODING_WINDOWS_1252, U"\xE9", U"z", 0, 1},
        {"16-bit units unsigned", Compare::Cmp, ENCODING_UTF16LE, U"\xFF01", U"a", 0, 1},
        {"32-bit units unsigned", Compare::Cmp, ENCODING_UTF32LE, U"\x80000000", U"a", 0, 1},
        {"big-endian by unit value", Compare::Cmp, ENCODING_UTF16BE, U"A", U"\x0100", 0, -1},
        {"prefix is smaller", Compare::Cmp, ENCODING_UTF8, U"ab", U"abc", 0, -1},
        {"equal", Compare::Cmp, ENCODING_UTF16LE, U"abc", U"abc", 0, 0},
        {"ascii against 16-bit", Compare::CmpAscii, ENCODING_UTF16LE, U"abc", U"abd", 0, -1},
        {"ascii byte unsigned", Compare::CmpAscii, ENCODING_WINDOWS_1252, U"\xE9", U"\xE9", 0, 0},
        {"ascii unit above 255", Compare::CmpAscii, ENCODING_UTF16LE, U"\x0100", U"\xFF", 0, 1},
        {"case folded", Compare::ICmp, ENCODING_UTF16LE, U"abcXYZ", U"ABCxyz", 0, 0},
        {"folded then ordered", Compare::ICmp, ENCODING_UTF8, U"abd", U"ABC", 0, 1},
        {"shorter character first", Compare::ICmp, ENCODING_SHIFTJIS, U"z", std::u32string{A_932}, 0, -1},
        {"longer character first", Compare::ICmp, ENCODING_SHIFTJIS, std::u32string{A_932}, U"\xDF", 0, 1},
        {"terminator against character", Compare::ICmp, ENCODING_UTF8, U"a", U"a\x3042", 0, -1},
        {"accented not folded", Compare::ICmp, ENCODING_WINDOWS_1252, U"\xE9", U"\xC9", 0, 1},
        {"chars equal over count", Compare::NCmpChars, ENCODING_SHIFTJIS, {A_932, I_932}, {A_932, U_932}, 1, 0},
        {"chars differ in count", Compare::NCmpChars, ENCODING_SHIFTJIS, {A_932, I_932}, {A_932, U_932}, 2, -1},
        {"chars both end", Compare::NCmpChars, ENCODING_UTF16LE, U"ab", U"ab", 5, 0},
        {"chars one ends", Compare::NCmpChars, ENCODING_UTF16LE, U"ab", U"a", 5, 1},
        {"chars not folded", Compare::NCmpChars, ENCODING_UTF8, U"a", U"A", 1, 1},
    };
    // Both operands are encoded afresh in the case's encoding, each with its own terminator.
    for (const CompareCase &c : cases) {
        const Bytes a = T(c.encoding, c.a);
        const Bytes b = T(c.encoding, c.b);
        // A value no comparison returns, so a case left unhandled by the switch fails instead of
        // passing by chance.
        int result = 99;
        switch (c.function) {
        case Compare::Cmp: result = TxStrCmp(c.encoding, a.data(), b.data()); break;
        case Compare::NCmp: result = TxStrNCmp(c.encoding, a.data(), b.data(), c.count); break;
        case Compare::ICmp: result = TxStrICmp(c.encoding, a.data(), b.data()); break;
        case Compare::NCmpChars: result = TxStrNCmpChars(c.encoding, a.data(), b.data(), c.count); break;
        case Compare::CmpAscii: {
            // The second operand is built as a one-byte string through ENCODING_ASCII, since
            // TxStrCmpAscii takes it as a char string whatever the first operand's encoding.
            const Bytes ascii = T(ENCODING_ASCII, c.b);
            result = TxStrCmpAscii(c.encoding, a.data(), reinterpret_cast<const char *>(ascii.data()));
            break;
        }
        }
        EXPECT_EQ(result, c.expected) << c.name;
    }
}

// The position is counted in units for TxStrPNCmp and in characters for TxStrPNCmpChars.
TEST(CharStringCompare, PositionedFormsStartInsideTheFirstString)
{
    const Bytes units = T(ENCODING_UTF16LE, U"xxab");
    const Bytes ab = T(ENCODING_UTF16LE, U"ab");
    // Units 2 and 3 of "xxab" are "ab", so two units compare equal.
    EXPECT_EQ(TxStrPNCmp(ENCODING_UTF16LE, units.data(), 2, ab.data(), 2), 0);
    // The position lands on the terminator, which is smaller than 'a'.
    EXPECT_EQ(TxStrPNCmp(ENCODING_UTF16LE, units.data(), 4, ab.data(), 2), -1);   // at the terminator
    // A position beyond the terminator gives -1 even with count 0, so the position check comes
    // before the count.
    EXPECT_EQ(TxStrPNCmp(ENCODING_UTF16LE, units.data(), 5, ab.data(), 0), -1);   // beyond it

    const Bytes chars = T(ENCODING_SHIFTJIS, {A_932, I_932, U_932});
    const Bytes iu = T(ENCODING_SHIFTJIS, {I_932, U_932});
    // Character 1 starts "I U", equal to iu over two characters.
    EXPECT_EQ(TxStrPNCmpChars(ENCODING_SHIFTJIS, chars.data(), 1, iu.data(), 2), 0);
    // Character 2 is U_932, larger than I_932, so the result is 1.
    EXPECT_EQ(TxStrPNCmpChars(ENCODING_SHIFTJIS, chars.data(), 2, iu.data(), 1), 1);
    // Three characters, so position 4 lies beyond the terminator.
    EXPECT_EQ(TxStrPNCmpChars(ENCODING_SHIFTJIS, chars.data(), 4, iu.data(), 1), -1);
}

// ---- Searches -------------------------------------------------------------

TEST(CharStringSearch, CodeSearchesStepByWholeCharacters)
{
    // Three 3-byte characters, then 'x', then one more of them and 'x' again.
    const Bytes text = T(ENCODING_UTF8, U"\x3042\x3044\x3046x\x3042x");
    // Byte offsets: the three characters fill bytes 0 to 8, 'x' is byte 9, the fourth character
    // bytes 10 to 12, the second 'x' byte 13.
    const uint8_t *base = text.data();
    // The pointer form returns a byte address, the index form a character index: byte 9 is
    // character 3.
    EXPECT_EQ(static_cast<uint8_t *>(TxStrChr(ENCODING_UTF8, base, 'x')), base + 9);
    EXPECT_EQ(TxStrChrIndex(ENCODING_UTF8, base, 'x'), 3);
    // The last 'x' is byte 13, character 5.
    EXPECT_EQ(static_cast<uint8_t *>(TxStrRChr(ENCODING_UTF8, base, 'x')), base + 13);
    EXPECT_EQ(TxStrRChrIndex(ENCODING_UTF8, base, 'x'), 5);
    EXPECT_EQ(static_cast<uint8_t *>(TxStrChr(ENCODING_UTF8, base, 0x3044)), base + 3);
    EXPECT_EQ(TxStrChr(ENCODING_UTF8, base, 0x81), nullptr);   // a continuation byte is no character
    EXPECT_EQ(TxStrChr(ENCODING_UTF8, base, 0), nullptr);      // the terminator is never found
    EXPECT_EQ(TxStrRChrIndex(ENCODING_UTF8, base, 'y'), -1);

    // Four UTF-16 units: 'a', the two halves of the surrogate pair, and 'b'.
    const Bytes pair = T(ENCODING_UTF16LE, U"a\x1F600" U"b");
    // The pair is found by its full code point, and 'b' counts as character 2 although it is unit
    // 3.
    EXPECT_EQ(TxStrChrIndex(ENCODING_UTF16LE, pair.data(), 0x1F600), 1);
    EXPECT_EQ(TxStrChrIndex(ENCODING_UTF16LE, pair.data(), 'b'), 2);
}

TEST(CharStringSearch, PointerFormsTryEveryUnitIndexFormsOnlyCharacterStarts)
{
    // 0x8341 (katakana a) has 'A' as its trail byte.
    const Bytes text = T(ENCODING_SHIFTJIS, {0x8341, 'b', 0x8341});
    const Bytes a = T(ENCODING_SHIFTJIS, U"A");
    // The pointer forms match 'A' against the trail bytes at offsets 1 and 4.
    EXPECT_EQ(static_cast<uint8_t *>(TxStrStr(ENCODING_SHIFTJIS, text.data(), a.data())), text.data() + 1);
    EXPECT_EQ(static_cast<uint8_t *>(TxStrRStr(ENCODING_SHIFTJIS, text.data(), a.data())), text.data() + 4);
    // The index forms test only character starts, and no character there is 'A'.
    EXPECT_EQ(TxStrStrChars(ENCODING_SHIFTJIS, text.data(), a.data()), -1);
    EXPECT_EQ(TxStrRStrChars(ENCODING_SHIFTJIS, text.data(), a.data()), -1);

    const Bytes katakana = T(ENCODING_SHIFTJIS, {0x8341});
    EXPECT_EQ(TxStrStrChars(ENCODING_SHIFTJIS, text.data(), katakana.data()), 0);
    // The second katakana is character 2, after 'b'.
    EXPECT_EQ(TxStrRStrChars(ENCODING_SHIFTJIS, text.data(), katakana.data()), 2);

    const Bytes longer = T(ENCODING_SHIFTJIS, {0x8341, 'b', 0x8341, 'b'});
    // The pattern needs one more 'b' after the text ends, so no position matches.
    EXPECT_EQ(TxStrStr(ENCODING_SHIFTJIS, text.data(), longer.data()), nullptr);   // runs into the terminator
}

TEST(CharStringSearch, EmptyStringsAndPatterns)
{
    // A UTF-16 empty string is just the two-byte terminator.
    const Bytes empty = T(ENCODING_UTF16LE, U"");
    const Bytes text = T(ENCODING_UTF16LE, U"a\x1F600" U"b");
    // An empty text matches nothing, not even the empty pattern.
    EXPECT_EQ(TxStrStr(ENCODING_UTF16LE, empty.data(), empty.data()), nullptr);
    EXPECT_EQ(TxStrRStr(ENCODING_UTF16LE, empty.data(), empty.data()), nullptr);
    EXPECT_EQ(TxStrStrChars(ENCODING_UTF16LE, empty.data(), empty.data()), -1);
    EXPECT_EQ(TxStrRStrChars(ENCODING_UTF16LE, empty.data(), empty.data()), -1);
    // Otherwise the empty pattern matches at the first and the last position.
    EXPECT_EQ(static_cast<uint8_t *>(TxStrStr(ENCODING_UTF16LE, text.data(), empty.data())), text.data());
    // The last position is the last unit, 'b' at byte 6, not the terminator at byte 8.
    EXPECT_EQ(static_cast<uint8_t *>(TxStrRStr(ENCODING_UTF16LE, text.data(), empty.data())), text.data() + 6);
    EXPECT_EQ(TxStrStrChars(ENCODING_UTF16LE, text.data(), empty.data()), 0);
    // Likewise the character form gives the last character, 2, not the count 3.
    EXPECT_EQ(TxStrRStrChars(ENCODING_UTF16LE, text.data(), empty.data()), 2);

    const Bytes abab = T(ENCODING_UTF32LE, U"abab");
    const Bytes ab = T(ENCODING_UTF32LE, U"ab");
    // The later "ab" starts at unit 2, which is byte 8 in four-byte units.
    EXPECT_EQ(static_cast<uint8_t *>(TxStrRStr(ENCODING_UTF32LE, abab.data(), ab.data())), abab.data() + 8);
    EXPECT_EQ(TxStrRStrChars(ENCODING_UTF32LE, abab.data(), ab.data()), 2);
}

// ---- Copies and appends ---------------------------------------------------

struct CopyCase {
    // Shown with the result when the case fails.
    const char *name;
    TextEncoding encoding;
    // Runs the function under test on the destination and returns Destination::Written()
    // afterwards.
    Bytes (*run)(TextEncoding encoding, Destination &destination);
    // Compared in full, so a byte written past the expected ones fails the case.
    Bytes expected;   // bytes written; the rest must stay untouched
};

// The string literal's own terminator is dropped; only zeros written out in the literal count,
// e.g. Literal("ab\0") is the three bytes a, b, 0.
template <size_t N>
Bytes Literal(const char (&text)[N])
{
    return Bytes(text, text + N - 1);
}

TEST(CharStringCopy, WritesExactlyTheBoundedUnitsAndTerminators)
{
    // Static so that the captureless lambdas below can use them and still convert to the plain
    // function pointer in CopyCase.
    static const Bytes abcdef = T(ENCODING_ASCII, U"abcdef");
    static const Bytes ab = T(ENCODING_ASCII, U"ab");
    static const Bytes kana = T(ENCODING_SHIFTJIS, {A_932, I_932, U_932});
    static const Bytes utf8 = T(ENCODING_UTF8, U"\x3042\x3044\x3046");
    static const Bytes wide = T(ENCODING_UTF16LE, U"abc");
    using D = Destination;
    // Sizes in the S forms are in bytes: CpyS with size 5 in UTF-16 fits two whole units, 'a' and
    // the terminator; NCpyCharsS with size 4 fits A_932 (2 bytes) and a terminator, while adding
    // I_932 would need 5; RNCpyCharsS with size 3 keeps I_932 from the last two characters and
    // cuts U_932.
    const CopyCase cases[] = {
        {"RNCpy keeps the last units unterminated", ENCODING_ASCII,
         [](TextEncoding e, D &d) { return TxStrRNCpy(e, d.Get(), abcdef.data(), 3), d.Written(); }, Raw("def")},
        {"RNCpy of a short source terminates", ENCODING_ASCII,
         [](TextEncoding e, D &d) { return TxStrRNCpy(e, d.Get(), ab.data(), 3), d.Written(); }, Literal("ab\0")},
        {"RNCpyS cuts the count to the size", ENCODING_ASCII,
         [](TextEncoding e, D &d) { return TxStrRNCpyS(e, d.Get(), 2, abcdef.data(), 3), d.Written(); }, Raw("ef")},
        {"Cpy", ENCODING_UTF16LE, [](TextEncoding e, D &d) { return TxStrCpy(e, d.Get(), wide.data()), d.Written(); },
         wide},
        {"CpyS leaves room for the terminator", ENCODING_ASCII,
         [](TextEncoding e, D &d) { return TxStrCpyS(e, d.Get(), 3, abcdef.data()), d.Written(); }, Literal("ab\0")},
        {"CpyS counts whole units", ENCODING_UTF16LE,
         [](TextEncoding e, D &d) { return TxStrCpyS(e, d.Get(), 5, wide.data()), d.Written(); },
         Literal("a\0\0\0")},
        {"CpyS below one unit", ENCODING_UTF16LE,
         [](TextEncoding e, D &d) { return TxStrCpyS(e, d.Get(), 1, wide.data()), d.Written(); }, Bytes{}},
        {"NCpy pads with zero units", ENCODING_ASCII,
         [](TextEncoding e, D &d) { return TxStrNCpy(e, d.Get(), ab.data(), 4), d.Written(); },
         Literal("ab\0\0")},
        {"NCpy leaves a long source unterminated", ENCODING_ASCII,
         [](TextEncoding e, D &d) { return TxStrNCpy(e, d.Get(), abcdef.data(), 3), d.Written(); }, Raw("abc")},
        {"NCpyS cuts the count to the size", ENCODING_ASCII,
         [](TextEncoding e, D &d) { return TxStrNCpyS(e, d.Get(), 2, abcdef.data(), 4), d.Written(); }, Raw("ab")},
        {"NCpyChars copies whole characters", ENCODING_UTF8,
         [](TextEncoding e, D &d) { return TxStrNCpyChars(e, d.Get(), utf8.data(), 2), d.Written(); },
         T(ENCODING_UTF8, U"\x3042\x3044")},
        {"NCpyCharsS stops before a character that does not fit", ENCODING_SHIFTJIS,
         [](TextEncoding e, D &d) { return TxStrNCpyCharsS(e, d.Get(), 4, kana.data(), 3), d.Written(); },
         T(ENCODING_SHIFTJIS, {A_932})},
        {"NCpyCharsS with room for the terminator only", ENCODING_SHIFTJIS,
         [](TextEncoding e, D &d) { return TxStrNCpyCharsS(e, d.Get(), 2, kana.data(), 3), d.Written(); },
         Literal("\0")},
        {"PCpy from a unit", ENCODING_ASCII,
         [](TextEncoding e, D &d) { return TxStrPCpy(e, d.Get(), abcdef.data(), 4), d.Written(); }, Literal("ef\0")},
        {"PCpy at the terminator", ENCODING_ASCII,
         [](TextEncoding e, D &d) { return TxStrPCpy(e, d.Get(), abcdef.data(), 6), d.Written(); }, Literal("\0")},
        {"PCpy past the end leaves the destination", ENCODING_ASCII,
         [](TextEncoding e, D &d) { return TxStrPCpy(e, d.Get(), abcdef.data(), 7), d.Written(); }, Bytes{}},
        {"PCpyS bounded", ENCODING_ASCII,
         [](TextEncoding e, D &d) { return TxStrPCpyS(e, d.Get(), 2, abcdef.data(), 1), d.Written(); },
         Literal("b\0")},
        {"PCpyChars from a character", ENCODING_SHIFTJIS,
         [](TextEncoding e, D &d) { return TxStrPCpyChars(e, d.Get(), kana.data(), 2), d.Written(); },
         T(ENCODING_SHIFTJIS, {U_932})},
        {"PCpyChars past the end gives the empty string", ENCODING_SHIFTJIS,
         [](TextEncoding e, D &d) { return TxStrPCpyChars(e, d.Get(), kana.data(), 4), d.Written(); },
         Literal("\0")},
        {"PCpyCharsS past the end without room", ENCODING_UTF16LE,
         [](TextEncoding e, D &d) { return TxStrPCpyCharsS(e, d.Get(), 1, wide.data(), 9), d.Written(); }, Bytes{}},
        {"PNCpy from a unit", ENCODING_ASCII,
         [](TextEncoding e, D &d) { return TxStrPNCpy(e, d.Get(), abcdef.data(), 2, 2), d.Written(); }, Raw("cd")},
        {"PNCpy at the terminator writes nothing", ENCODING_ASCII,
         [](TextEncoding e, D &d) { return TxStrPNCpy(e, d.Get(), abcdef.data(), 6, 2), d.Written(); }, Bytes{}},
        {"PNCpyS bounded", ENCODING_ASCII,
         [](TextEncoding e, D &d) { return TxStrPNCpyS(e, d.Get(), 1, abcdef.data(), 2, 3), d.Written(); },
         Raw("c")},
        {"PNCpyChars from a character", ENCODING_SHIFTJIS,
         [](TextEncoding e, D &d) { return TxStrPNCpyChars(e, d.Get(), kana.data(), 1, 1), d.Written(); },
         T(ENCODING_SHIFTJIS, {I_932})},
        {"PNCpyChars past the end gives the empty string", ENCODING_SHIFTJIS,
         [](TextEncoding e, D &d) { return TxStrPNCpyChars(e, d.Get(), kana.data(), 5, 1), d.Written(); },
         Literal("\0")},
        {"PNCpyCharsS bounded", ENCODING_SHIFTJIS,
         [](TextEncoding e, D &d) { return TxStrPNCpyCharsS(e, d.Get(), 3, kana.data(), 1, 2), d.Written(); },
         T(ENCODING_SHIFTJIS, {I_932})},
        {"RNCpyChars keeps the last characters", ENCODING_SHIFTJIS,
         [](TextEncoding e, D &d) { return TxStrRNCpyChars(e, d.Get(), kana.data(), 2), d.Written(); },
         T(ENCODING_SHIFTJIS, {I_932, U_932})},
        {"RNCpyChars of a short source copies it", ENCODING_SHIFTJIS,
         [](TextEncoding e, D &d) { return TxStrRNCpyChars(e, d.Get(), kana.data(), 5), d.Written(); }, kana},
        {"RNCpyChars with a negative count", ENCODING_SHIFTJIS,
         [](TextEncoding e, D &d) { return TxStrRNCpyChars(e, d.Get(), kana.data(), -1), d.Written(); },
         Literal("\0")},
        {"RNCpyCharsS bounded", ENCODING_SHIFTJIS,
         [](TextEncoding e, D &d) { return TxStrRNCpyCharsS(e, d.Get(), 3, kana.data(), 2), d.Written(); },
         T(ENCODING_SHIFTJIS, {I_932})},
        {"RNCpyCharsS of a short source", ENCODING_UTF16LE,
         [](TextEncoding e, D &d) { return TxStrRNCpyCharsS(e, d.Get(), 4, wide.data(), 5), d.Written(); },
         Literal("a\0\0\0")},
    };
    // A fresh destination per case, so no case sees another's bytes.
    for (const CopyCase &c : cases) {
        Destination destination;
        EXPECT_EQ(c.run(c.encoding, destination), c.expected) << c.name;
    }
}

TEST(CharStringCopy, AppendsStopAtTheSize)
{
    char text[8] = "ab";
    // The destination has room for the appended text and its terminator.
    TxStrCat(ENCODING_ASCII, text, "cd");
    EXPECT_STREQ(text, "abcd");

    std::memcpy(text, "ab\0\xEE\xEE\xEE\xEE", 8);
    // Size 4 holds "ab" plus one more unit and the terminator, so only 'c' of "cdef" is appended
    // and the bytes past the terminator stay 0xEE.
    TxStrCatS(ENCODING_ASCII, text, 4, "cdef");
    EXPECT_EQ(std::memcmp(text, "abc\0\xEE", 5), 0);
    // No room left beside the terminator: nothing is written.
    TxStrCatS(ENCODING_ASCII, text, 4, "x");
    EXPECT_EQ(std::memcmp(text, "abc\0\xEE", 5), 0);
    // An unterminated destination within its size is left alone.
    char full[4] = {'w', 'x', 'y', 'z'};
    // No terminator within the 4 bytes, so the append has no end to write after.
    TxStrCatS(ENCODING_ASCII, full, 4, "q");
    EXPECT_EQ(std::memcmp(full, "wxyz", 4), 0);

    const Bytes source = T(ENCODING_UTF16LE, U"cd");
    Bytes wide = T(ENCODING_UTF16LE, U"ab");
    // Pads the 6 bytes of "ab" and terminator to 8, so the test shows the last two bytes being
    // overwritten.
    wide.resize(8, UNTOUCHED);
    // 8 bytes: "ab" takes 4, 'c' 2 and the terminator the last 2, leaving no room for 'd'.
    TxStrCatS(ENCODING_UTF16LE, wide.data(), 8, source.data());
    EXPECT_EQ(wide, T(ENCODING_UTF16LE, U"abc"));
}

// ---- Access ---------------------------------------------------------------

TEST(CharStringAccess, CharacterAndUnitPositions)
{
    // Four units but three characters, since the emoji is a surrogate pair.
    const Bytes text = T(ENCODING_UTF16LE, U"a\x1F600" U"b");
    const uint8_t *base = text.data();
    EXPECT_EQ(TxStrLen(ENCODING_UTF16LE, base), 4);
    EXPECT_EQ(TxStrCharCount(ENCODING_UTF16LE, base), 3);
    // Character 2 is 'b', which starts at unit 3, byte 6.
    EXPECT_EQ(static_cast<uint8_t *>(TxStrCharPointer(ENCODING_UTF16LE, base, 2)), base + 6);
    // Character 3 is the terminator, which can still be addressed; character 4 cannot.
    EXPECT_EQ(static_cast<uint8_t *>(TxStrCharPointer(ENCODING_UTF16LE, base, 3)), base + 8);
    EXPECT_EQ(TxStrCharPointer(ENCODING_UTF16LE, base, 4), nullptr);
    // The same holds in units: unit 4 is the terminator, unit 5 and negative units give nullptr.
    EXPECT_EQ(static_cast<uint8_t *>(TxStrUnitPointer(ENCODING_UTF16LE, base, 4)), base + 8);
    EXPECT_EQ(TxStrUnitPointer(ENCODING_UTF16LE, base, 5), nullptr);
    EXPECT_EQ(TxStrUnitPointer(ENCODING_UTF16LE, base, -1), nullptr);

    // Receives the number of units the character takes; -1 shows it was written.
    int units = -1;
    EXPECT_EQ(TxStrCharCodeAt(ENCODING_UTF16LE, base, 1, &units), 0x1F600u);
    EXPECT_EQ(units, 2);
    // Out of range, both the code and the unit count come back as 0.
    EXPECT_EQ(TxStrCharCodeAt(ENCODING_UTF16LE, base, 5, &units), 0u);
    EXPECT_EQ(units, 0);
    EXPECT_EQ(TxStrCharCodeAtUnit(ENCODING_UTF16LE, base, 3, &units), static_cast<uint32_t>('b'));
    EXPECT_EQ(units, 1);
    EXPECT_EQ(TxStrCharCodeAtUnit(ENCODING_UTF16LE, base, 5, &units), 0u);
    EXPECT_EQ(units, 0);
    // A null count pointer is accepted and only the code is returned.
    EXPECT_EQ(TxStrCharCodeAtUnit(ENCODING_UTF16LE, base, 1, nullptr), 0x1F600u);
}

TEST(CharStringAccess, PutCharOverwritesInPlace)
{
    Bytes text = T(ENCODING_SHIFTJIS, U"abcd");
    // Unit position 1: the two-byte A_932 overwrites 'b' and 'c', and 2 units written is returned.
    EXPECT_EQ(TxStrPutChar(ENCODING_SHIFTJIS, text.data(), 1, A_932), 2);
    EXPECT_EQ(text, T(ENCODING_SHIFTJIS, {'a', A_932, 'd'}));
    // Character position 2 is now 'd', which one unit of 'z' replaces.
    EXPECT_EQ(TxStrPutCharChars(ENCODING_SHIFTJIS, text.data(), 2, 'z'), 1);
    EXPECT_EQ(text, T(ENCODING_SHIFTJIS, {'a', A_932, 'z'}));
    // Unit 5 and character 4 both lie past the terminator; -1 is returned and the text is left as
    // it was.
    EXPECT_EQ(TxStrPutChar(ENCODING_SHIFTJIS, text.data(), 5, 'q'), -1);
    EXPECT_EQ(TxStrPutCharChars(ENCODING_SHIFTJIS, text.data(), 4, 'q'), -1);
    EXPECT_EQ(text, T(ENCODING_SHIFTJIS, {'a', A_932, 'z'}));

    Bytes wide = T(ENCODING_UTF16LE, U"ab");
    EXPECT_EQ(TxStrPutCharChars(ENCODING_UTF16LE, wide.data(), 1, 'c'), 1);
    EXPECT_EQ(wide, T(ENCODING_UTF16LE, U"ac"));
}

// Only 'a' to 'z' change; full-width, accented and non-ASCII letters stay as they are in every
// encoding.
TEST(CharStringAccess, UprTurnsOnlyAsciiLetters)
{
    struct {
        TextEncoding encoding;
        std::u32string text;
        std::u32string expected;
    } const cases[] = {
        {ENCODING_SHIFTJIS, {'a', 0x8281, 'z', A_932}, {'A', 0x8281, 'Z', A_932}},   // full-width a stays
        {ENCODING_WINDOWS_1252, U"\xE9" U"a{", U"\xE9" U"A{"},                      // accented e stays
        {ENCODING_UTF16LE, U"\xFF41q\x1F600" U"b", U"\xFF41Q\x1F600" U"B"},
        {ENCODING_UTF32BE, U"mixed Case", U"MIXED CASE"},
        {ENCODING_UTF8, U"\xE0x", U"\xE0X"},
    };
    for (const auto &c : cases) {
        Bytes text = T(c.encoding, c.text);
        // Upper-casing is in place and returns its argument.
        EXPECT_EQ(TxStrUpr(c.encoding, text.data()), text.data());
        EXPECT_EQ(text, T(c.encoding, c.expected)) << c.encoding;
    }
}

// ---- Numbers --------------------------------------------------------------

TEST(CharStringNumber, AtofAcceptsOnlyItsStrictSyntax)
{
    struct {
        std::u32string text;
        double expected;
    } const cases[] = {
        {U"1.5", 1.5},      {U"-2e3", -2000.0}, {U" 1.5", 0.0},     {U"1.5 ", 0.0},   {U"+1.5", 0.0},
        {U"1.2.3", 0.0},    {U"1e2e3", 0.0},    {U"1e+2", 100.0},   {U"1E-1", 0.1},   {U"-.5", -0.5},
        {U"7.", 7.0},       {U"-", 0.0},        {U"", 0.0},         {U"e5", 0.0},     {U"1e", 1.0},
        {U"1e5-", 0.0},     {U"1e+-5", 0.0},    {U"1.e3.", 0.0},    {U"0e999", 0.0},  {U"1e-999", 0.0},
        {U"12.25e-2", 0.1225},
    };
    for (const auto &c : cases) {
        const Bytes text = T(ENCODING_UTF16LE, c.text);
        EXPECT_DOUBLE_EQ(TxAtof(ENCODING_UTF16LE, text.data()), c.expected)
            << std::string(c.text.begin(), c.text.end());
    }
    // Overflow gives infinity, where underflow ("1e-999") gave 0.0.
    const Bytes huge = T(ENCODING_ASCII, U"1e999");
    EXPECT_TRUE(std::isinf(TxAtof(ENCODING_ASCII, huge.data())));
    // A null text is read as 0.0.
    EXPECT_EQ(TxAtof(ENCODING_ASCII, nullptr), 0.0);

    // 255 digits in a part are read; a 256th makes the text invalid.
    const std::string digits255(255, '1');
    // The integer part of 255 ones is about 1.1e254, so the result exceeds 1e254.
    EXPECT_GT(TxAtof(ENCODING_ASCII, (digits255 + ".5").c_str()), 1e254);
    // 256 digits in the integer part, the fraction or the exponent make the whole text invalid.
    EXPECT_EQ(TxAtof(ENCODING_ASCII, (digits255 + "1").c_str()), 0.0);
    EXPECT_EQ(TxAtof(ENCODING_ASCII, ("0." + digits255 + "1").c_str()), 0.0);
    EXPECT_EQ(TxAtof(ENCODING_ASCII, ("1e-" + std::string(256, '0')).c_str()), 0.0);
    // Longer text than the stack area holds is decoded into a tracked block.
    EXPECT_EQ(TxAtof(ENCODING_ASCII, std::string(3000, '1').c_str()), 0.0);
}

TEST(CharStringNumber, AtoiTakesTheFirstNumberAnywhere)
{
    struct {
        const char *text;
        int expected;
    } const cases[] = {
        {"abc12", 12},      {"+5", 5},        {"x-y", 0},     {"-123", -123},          {"12ab34", 12},
        {"  -7 apples", -7}, {"--5", 0},      {"", 0},        {"2147483648", INT_MIN}, {"4294967297", 1},
    };
    for (const auto &c : cases) EXPECT_EQ(TxAtoi(ENCODING_ASCII, c.text), c.expected) << c.text;

    // The non-digit character ahead of the sign is skipped in UTF-16 as well.
    const Bytes wide = T(ENCODING_UTF16LE, U"\x3042-42");
    EXPECT_EQ(TxAtoi(ENCODING_UTF16LE, wide.data()), -42);
    EXPECT_EQ(TxAtoi(ENCODING_ASCII, nullptr), 0);
    // Digits past the 256 kept are ignored, not stored beyond the array.
    EXPECT_EQ(TxAtoi(ENCODING_ASCII, (std::string(256, '0') + "7").c_str()), 0);
    // Of 255 zeros and a 7, all 256 digits are kept and give 7; with 256 zeros the 7 is the 257th
    // digit and is dropped.
    EXPECT_EQ(TxAtoi(ENCODING_ASCII, (std::string(255, '0') + "7").c_str()), 7);
    // Longer text than the stack area holds is decoded into a tracked block.
    EXPECT_EQ(TxAtoi(ENCODING_ASCII, (std::string(3000, 'x') + "42").c_str()), 42);
}

TEST(CharStringNumber, ItoaWritesTheDigitsInTheEncoding)
{
    struct {
        int value;
        int radix;
        std::u32string expected;
    } const cases[] = {
        {INT_MIN, 10, U"-2147483648"}, {255, 16, U"ff"}, {0, 10, U"0"}, {-5, 2, U"-101"},
        {INT_MAX, 36, U"zik0zj"},      {36, 36, U"10"},  {7, 1, U""},  {-7, 0, U""},
    };
    for (TextEncoding encoding : {ENCODING_ASCII, ENCODING_UTF16BE, ENCODING_UTF32LE}) {
        for (const auto &c : cases) {
            Destination destination;
            // Returns the destination it was given.
            EXPECT_EQ(TxItoa(encoding, c.value, destination.Get(), c.radix), destination.Get());
            EXPECT_EQ(destination.Written(), T(encoding, c.expected)) << encoding << " " << c.value;
        }
    }
}

TEST(CharStringNumber, ItoaSCutsAfterWholeCharacters)
{
    struct {
        TextEncoding encoding;
        int value;
        int size;
        Bytes expected;
    } const cases[] = {
        {ENCODING_ASCII, 12345, 4, Literal("123\0")},
        {ENCODING_ASCII, 12345, 6, Literal("12345\0")},
        {ENCODING_ASCII, -5, 2, Literal("-\0")},
        {ENCODING_ASCII, 0, 1, Literal("\0")},
        {ENCODING_ASCII, 0, 2, Literal("0\0")},
        {ENCODING_UTF16LE, 12, 5, T(ENCODING_UTF16LE, U"1")},
        {ENCODING_UTF32LE, -12, 12, T(ENCODING_UTF32LE, U"-1")},
    };
    for (const auto &c : cases) {
        Destination destination;
        EXPECT_EQ(TxItoaS(c.encoding, c.value, destination.Get(), c.size, 10), destination.Get());
        EXPECT_EQ(destination.Written(), c.expected) << c.encoding << " " << c.value << " " << c.size;
    }
    Destination destination;
    // Size 1 is less than one UTF-16 unit, so not even a terminator fits and nullptr is returned.
    EXPECT_EQ(TxItoaS(ENCODING_UTF16LE, 1, destination.Get(), 1, 10), nullptr);
    EXPECT_EQ(TxItoaS(ENCODING_ASCII, 1, destination.Get(), 0, 10), nullptr);
    // Neither failed call wrote any byte.
    EXPECT_EQ(destination.Written(), Bytes{});
}

// ---- Undefined encoding ---------------------------------------------------

TEST(CharStringUndefined, DoesNothing)
{
    const char text[] = "abc";
    Destination destination;
    EXPECT_EQ(TxStrLen(UNDEFINED, text), 0);
    EXPECT_EQ(TxStrCharCount(UNDEFINED, text), 0);
    EXPECT_EQ(TxStrCmp(UNDEFINED, text, "abd"), 0);
    EXPECT_EQ(TxStrICmp(UNDEFINED, text, "abd"), 0);
    EXPECT_EQ(TxStrChr(UNDEFINED, text, 'a'), nullptr);
    EXPECT_EQ(TxStrStr(UNDEFINED, text, "a"), nullptr);
    EXPECT_EQ(TxStrStrChars(UNDEFINED, text, "a"), -1);
    EXPECT_EQ(TxStrCharPointer(UNDEFINED, text, 0), nullptr);
    EXPECT_EQ(TxStrPutChar(UNDEFINED, destination.Get(), 0, 'a'), -1);
    EXPECT_EQ(TxAtoi(UNDEFINED, "12"), 0);
    EXPECT_EQ(TxAtof(UNDEFINED, "1.5"), 0.0);
    EXPECT_EQ(TxItoaS(UNDEFINED, 1, destination.Get(), 8, 10), nullptr);
    // Calls without a result must still leave the destination untouched, as checked below.
    TxStrCpy(UNDEFINED, destination.Get(), text);
    TxStrPCpyChars(UNDEFINED, destination.Get(), text, 9);
    TxItoa(UNDEFINED, 1, destination.Get(), 10);
    EXPECT_EQ(destination.Written(), Bytes{});
}

// ---- Entry points ---------------------------------------------------------

// The encoding globals live for the process; each test starts from "nothing
// chosen" and leaves it so.
class CharStringEntry : public testing::Test {
protected:
    // Resetting before and after keeps the order of tests from mattering.
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static void Reset()
    {
        // Zero is "nothing chosen" for each of the three settings.
        SetNarrowTextEncoding(0);
        SetCharSetId(0);
        SetWideTextEncoding(0);
    }
};

TEST_F(CharStringEntry, FirstCallChoosesTheDefaultEncodings)
{
    // The Raw getter reads the setting without choosing a default.
    ASSERT_EQ(GetNarrowTextEncodingRaw(), 0);
    EXPECT_EQ(NarrowStrLen("abc"), 3);
    // The first narrow call chooses a narrow encoding and also sets the wide one to UTF-16LE.
    EXPECT_NE(GetNarrowTextEncodingRaw(), 0);
    EXPECT_EQ(GetWideTextEncodingRaw(), ENCODING_UTF16LE);

    // A wide call alone also chooses UTF-16LE.
    Reset();
    EXPECT_EQ(WideStrCmp(L"a", L"b"), -1);
    EXPECT_EQ(GetWideTextEncodingRaw(), ENCODING_UTF16LE);
}

TEST_F(CharStringEntry, NarrowFormsUseTheNarrowEncoding)
{
    SetNarrowTextEncoding(ENCODING_SHIFTJIS);
    const char katakana[] = "\x83\x41" "b";   // trail byte 'A'
    // Three bytes but two characters, since 0x83 0x41 is one Shift-JIS character.
    EXPECT_EQ(NarrowStrLen(katakana), 3);
    EXPECT_EQ(TxStrCharCountNarrow(katakana), 2);
    // The narrow pointer form finds 'A' as a trail byte, while the index form finds it at no
    // character start.
    EXPECT_EQ(NarrowStrStr(katakana, "A"), katakana + 1);
    EXPECT_EQ(TxStrStrCharsNarrow(katakana, "A"), -1);
    EXPECT_EQ(NarrowStrChr(katakana, 'b'), katakana + 2);
    EXPECT_EQ(TxStrChrIndexNarrow(katakana, 'b'), 1);

    char buffer[16];
    EXPECT_EQ(NarrowItoa(-42, buffer, 10), buffer);
    EXPECT_STREQ(buffer, "-42");
    // Size 4 leaves "123" and a terminator.
    EXPECT_EQ(TxItoaSNarrow(12345, buffer, 4, 10), buffer);
    EXPECT_STREQ(buffer, "123");
    EXPECT_EQ(NarrowAtoi("x12"), 12);
    EXPECT_DOUBLE_EQ(TxAtofNarrow("-2e3"), -2000.0);

    NarrowStrCpyS(buffer, 4, "abcdef");
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(NarrowStrUpr(buffer), buffer);
    EXPECT_STREQ(buffer, "ABC");
    EXPECT_EQ(NarrowStrICmp(buffer, "abc"), 0);
    // Two two-byte characters would need 5 bytes with the terminator, so only the first is copied.
    EXPECT_EQ(TxStrNCpyCharsSNarrow(buffer, 4, "\x82\xA0\x82\xA2", 2), buffer);
    EXPECT_STREQ(buffer, "\x82\xA0");
    NarrowStrCpy(buffer, "wxyz");
    // The last two units "ef" overwrite "wx" without a terminator, leaving "efyz".
    TxStrRNCpyNarrow(buffer, "abcdef", 2);
    EXPECT_STREQ(buffer, "efyz");
}

TEST_F(CharStringEntry, WideFormsUseTheWideEncoding)
{
    const wchar_t text[] = L"a\xD83D\xDE00" L"b";
    // The pair's code point is found at its first unit, text + 1.
    EXPECT_EQ(WideStrChr(text, 0x1F600), text + 1);
    EXPECT_EQ(WideStrRChr(text, 'b'), text + 3);
    // The pointer form matches a lone trail surrogate at text + 2.
    EXPECT_EQ(WideStrStr(text, L"\xDE00"), text + 2);
    EXPECT_EQ(WideStrNCmp(L"ab", L"ac", 1), 0);
    EXPECT_EQ(WideStrICmp(L"abc", L"ABD"), -1);

    wchar_t buffer[16];
    WideStrCpy(buffer, L"x");
    WideStrCat(buffer, L"yz");
    EXPECT_STREQ(buffer, L"xyz");
    // Size is in bytes: "xyz" takes 6, '1' 2 and the terminator 2, so only "1" of "123" is
    // appended.
    WideStrCatS(buffer, 10, L"123");
    EXPECT_STREQ(buffer, L"xyz1");
    WideStrNCpy(buffer, L"q", 3);
    EXPECT_EQ(std::memcmp(buffer, L"q\0\0", 6), 0);
    // 4 bytes cut the count to two UTF-16 units, "rs" with no terminator; the zero after them is
    // left over from the NCpy above.
    WideStrNCpyS(buffer, 4, L"rstu", 3);
    EXPECT_EQ(std::memcmp(buffer, L"rs\0", 6), 0);
    // "ff" takes 4 bytes and the terminator 2, filling size 6.
    EXPECT_EQ(WideItoaS(255, buffer, 6, 16), buffer);
    EXPECT_STREQ(buffer, L"ff");
    EXPECT_EQ(WideItoa(-1, buffer, 10), buffer);
    EXPECT_STREQ(buffer, L"-1");
    EXPECT_EQ(WideAtoi(L"a-3"), -3);
    EXPECT_DOUBLE_EQ(WideAtof(L"1.5"), 1.5);
    // "-1" has no letters, so only the returned pointer is checked.
    EXPECT_EQ(WideStrUpr(buffer), buffer);
}

} // namespace
