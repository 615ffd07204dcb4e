// Listing font faces: limits and counts, every name once and none vertical,
// the Japanese-only filter (through the script seam: under Wine with LANG=C
// the system reports English script names), the char-set and face modes,
// the check mode, the narrow members and their face-name buffer, and bad
// arguments. GDI needs no display: the program runs without a window.

#include "QnFontTestSupport.h"
#include "QnLogCapture.h"

#include "Font/QnFont.h"
#include "Base/QnMemory.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <cwchar>
#include <set>
#include <string>
#include <vector>

using namespace Quarn;

namespace {

// Checks the face-listing members, which write names into a caller buffer of fixed 64-unit
// entries, one NUL-terminated name per entry, and return the count; Names and Has read that layout
// back. A null buffer returns only the count, and a maximum of 0 sets no limit. The Japanese-only
// test swaps in a script function and restores the previous one, and the narrow members use the
// same entry layout in bytes.
constexpr int ENTRY = 64;

std::vector<std::wstring> Names(const std::vector<wchar_t> &buffer, int count)
{
    std::vector<std::wstring> names;
    // Entry i starts at i*ENTRY; the size_t cast keeps the multiplication out of int range.
    for (int i = 0; i < count; ++i) names.emplace_back(&buffer[static_cast<size_t>(i) * ENTRY]);
    return names;
}

bool Has(const std::vector<std::wstring> &names, const std::wstring &name)
{
    for (const std::wstring &n : names)
        if (n == name) return true;
    return false;
}

class FontNamesTest : public QnTest::FontSuite {};

TEST_F(FontNamesTest, ListsEveryFaceOnceUpToTheMaximum)
{
    const int all = ListFontNamesW(nullptr, 0, 0);
    ASSERT_GT(all, 3);
    // One extra entry filled with 0xCCCC catches writes past the last name.
    std::vector<wchar_t> buffer(static_cast<size_t>(all + 1) * ENTRY, 0xCCCC);
    EXPECT_EQ(ListFontNamesW(buffer.data(), 0, 0), all);
    const std::vector<std::wstring> names = Names(buffer, all);
    EXPECT_TRUE(Has(names, L"DejaVu Sans Mono"));
    EXPECT_TRUE(Has(names, L"IPAGothic"));
    EXPECT_EQ(std::set<std::wstring>(names.begin(), names.end()).size(), names.size()) << "no name twice";
    // Names starting with '@' are vertical faces and must not be listed.
    for (const std::wstring &n : names) EXPECT_NE(n[0], L'@') << std::string(n.begin(), n.end());
    EXPECT_EQ(buffer[static_cast<size_t>(all) * ENTRY], 0xCCCC) << "nothing past the names";

    std::vector<wchar_t> three(4 * ENTRY, 0xCCCC);
    EXPECT_EQ(ListFontNamesW(three.data(), 3, 0), 3);
    // A maximum of 3 yields the first three names of the unlimited listing, in the same order.
    EXPECT_EQ(Names(three, 3), std::vector<std::wstring>(names.begin(), names.begin() + 3));
    for (int i = 3 * ENTRY; i < 4 * ENTRY; ++i) ASSERT_EQ(three[static_cast<size_t>(i)], 0xCCCC);
    EXPECT_EQ(ListFontNamesW(nullptr, 3, 0), 3);
    // A negative maximum is refused with -1.
    EXPECT_EQ(ListFontNamesW(three.data(), -1, 0), -1);
    EXPECT_EQ(ListFontNamesW(nullptr, 0, 2), 0) << "no Japanese-only mode of that value";
}

// Returns the script name the Japanese-only mode accepts for faces whose full name starts with
// "IPA", and the system-reported script for every other face.
const wchar_t *JapaneseIpa(const ENUMLOGFONTEXW *font)
{
    return std::wcsncmp(font->elfFullName, L"IPA", 3) == 0 ? L"\u65E5\u672C\u8A9E" : font->elfScript;
}

TEST_F(FontNamesTest, JapaneseOnlyTakesTheReportedScript)
{
    const FontScriptFunction previous = SetFontScriptFunction(JapaneseIpa);
    std::vector<wchar_t> buffer(256 * ENTRY);
    const int count = ListFontNamesW(buffer.data(), 256, 1);
    // The previous function is restored before any check, so a failing expectation cannot leave
    // the seam installed for later tests.
    SetFontScriptFunction(previous);
    const std::vector<std::wstring> names = Names(buffer, count);
    EXPECT_TRUE(Has(names, L"IPAGothic"));
    EXPECT_FALSE(Has(names, L"DejaVu Sans Mono"));
    for (const std::wstring &n : names) EXPECT_EQ(n.compare(0, 3, L"IPA"), 0);
}

TEST_F(FontNamesTest, CharSetFaceAndCheckModes)
{
    std::vector<wchar_t> buffer(512 * ENTRY);
    int count = ListFontNamesByCharSetW(buffer.data(), 0, FONT_CHARSET_SHIFTJIS);
    std::vector<std::wstring> names = Names(buffer, count);
    EXPECT_TRUE(Has(names, L"IPAGothic"));
    EXPECT_FALSE(Has(names, L"DejaVu Sans"));
    // Char set -1 lists at least as many faces as the Shift-JIS filter.
    EXPECT_GE(ListFontNamesByCharSetW(nullptr, 0, -1), count);

    count = ListFontFaceNamesW(buffer.data(), 0, L"DejaVu Sans", -1);
    names = Names(buffer, count);
    ASSERT_GT(count, 0);
    EXPECT_TRUE(Has(names, L"DejaVu Sans"));
    // Every listed name must begin with the requested family name.
    for (const std::wstring &n : names) EXPECT_EQ(n.compare(0, 11, L"DejaVu Sans"), 0);
    EXPECT_FALSE(Has(names, L"DejaVu Sans Mono")) << "another family";
    // A null face name is refused with -1.
    EXPECT_EQ(ListFontFaceNamesW(buffer.data(), 0, nullptr, -1), -1);

    EXPECT_EQ(CheckFontNameW(L"DejaVu Sans Mono", 0), 1);
    EXPECT_EQ(CheckFontNameW(L"No Such Face Here", 0), 0);
    // With these arguments the core member gives the same answers as CheckFontNameW.
    EXPECT_EQ(ListFontNamesCoreW(nullptr, 0, 0, 1, 0, L"DejaVu Sans Mono", 1), 1);
    EXPECT_EQ(ListFontNamesCoreW(nullptr, 0, 0, 1, 0, L"No Such Face Here", 1), 0);
    EXPECT_EQ(CheckFontName("DejaVu Sans Mono", 0), 1);
    EXPECT_EQ(ListFontNamesCore(nullptr, 0, 0, 1, 0, "No Such Face Here", 1), 0);
}


TEST_F(FontNamesTest, NarrowMembersGiveTheSameNames)
{
    const int all = ListFontNamesW(nullptr, 0, 0);
    std::vector<wchar_t> wide(static_cast<size_t>(all) * ENTRY);
    std::vector<char> narrow(static_cast<size_t>(all + 1) * ENTRY, 'x');
    ASSERT_EQ(ListFontNamesW(wide.data(), 0, 0), all);
    ASSERT_EQ(ListFontNames(narrow.data(), 0, 0), all);
    for (int i = 0; i < all; ++i) {
        const std::wstring w(&wide[static_cast<size_t>(i) * ENTRY]);
        const std::string n(&narrow[static_cast<size_t>(i) * ENTRY]);
        bool ascii = true;
        for (const wchar_t c : w) ascii &= c < 0x80;
        // Only ASCII names are compared, because converting other names depends on the narrow code
        // page.
        if (ascii) {
            EXPECT_EQ(n, std::string(w.begin(), w.end()));
        }
    }
    // The guard entry past the last name must keep its fill.
    EXPECT_EQ(narrow[static_cast<size_t>(all) * ENTRY], 'x');
    EXPECT_EQ(ListFontNames(nullptr, 2, 0), 2);
    EXPECT_EQ(ListFontNames(narrow.data(), -5, 0), -1);
    std::vector<char> mono(8 * ENTRY);
    ASSERT_GT(ListFontFaceNames(mono.data(), 8, "DejaVu Sans Mono", 0), 0);
    EXPECT_STREQ(mono.data(), "DejaVu Sans Mono");
    EXPECT_GT(ListFontNamesByCharSet(mono.data(), 8, FONT_CHARSET_SHIFTJIS), 0);

    // Face names of 496 units convert on the stack, longer ones allocate.
    const std::string face496(496, 'f'), face497(497, 'f'), face3000(3000, 'f');
    // 496 units fit the 496*2+32 = 1024-byte stack buffer; one more unit causes a single heap
    // allocation.
    EXPECT_EQ(QnTest::AllocationsOfSize(496 * 2 + 32, L"FontNames", [&] { EXPECT_EQ(ListFontFaceNames(nullptr, 0, face496.c_str(), -1), 0); }), 0);
    EXPECT_EQ(QnTest::AllocationsOfSize(497 * 2 + 32, L"FontNames", [&] { EXPECT_EQ(ListFontFaceNames(nullptr, 0, face497.c_str(), -1), 0); }), 1);
    // A 3000-unit face matches nothing, so nothing is listed and the check fails.
    EXPECT_EQ(ListFontFaceNames(mono.data(), 0, face3000.c_str(), -1), 0);
    EXPECT_EQ(CheckFontName(face3000.c_str(), 0), 0);
    EXPECT_EQ(CheckAllHeaps(), 0);
}

} // namespace
