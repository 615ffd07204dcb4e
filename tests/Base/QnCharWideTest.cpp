// The one conversion into the wide encoding: short texts on the stack, long
// ones in a tracked block freed at the end of the scope, texts already wide
// used in place, null kept null; and the bounded path forms cut to the buffer.

#include "Base/QnCharWide.h"
#include "Base/QnMemory.h"
#include "Base/QnRuntime.h"

#include <gtest/gtest.h>

#include <string>

using namespace Quarn;

namespace {

// Shift-JIS as the narrow encoding for one test, the previous one after it.
class WideTextConversion : public ::testing::Test {
protected:
    void SetUp() override
    {
        previous_ = GetNarrowTextEncoding();
        SetNarrowTextEncoding(ENCODING_SHIFTJIS);
    }
    void TearDown() override { SetNarrowTextEncoding(previous_); }

private:
    TextEncoding previous_ = 0;
};

TEST_F(WideTextConversion, ConvertsShortAndLongTextsAndFreesWhatItTook)
{
    const int blocksBefore = GetAllocationCount();
    struct Case {
        std::string narrow;
        std::wstring wide;
    } cases[] = {
        {"", L""},
        {"caption", L"caption"},
        {"\x83\x65\x83\x58\x83\x67", L"テスト"},
        {std::string(3000, 'a') + "\x8a\xbf", std::wstring(3000, L'a') + L"漢"},   // beyond the stack area
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.narrow.size());
        const WideText text(c.narrow.c_str());
        ASSERT_FALSE(text.failed());
        ASSERT_NE(text.get(), nullptr);
        EXPECT_EQ(std::wstring(text.get()), c.wide);
        EXPECT_EQ(WideTextLength(text.get()), static_cast<int>(c.wide.size()));
    }
    EXPECT_EQ(GetAllocationCount(), blocksBefore);

    const WideText none(static_cast<const char *>(nullptr));
    EXPECT_EQ(none.get(), nullptr);
    EXPECT_FALSE(none.failed());
    const wchar_t *already = L"wide";
    EXPECT_EQ(WideText(already, ENCODING_UTF16LE).get(), already);
    // UTF-8 characters beyond the BMP become surrogate pairs.
    const WideText utf8("\xF0\x9F\x98\x80!", ENCODING_UTF8);
    EXPECT_EQ(std::wstring(utf8.get()), L"\U0001F600!");
}

TEST_F(WideTextConversion, PathFormsStayWithinTheirBuffers)
{
    wchar_t wide[8];
    for (wchar_t &unit : wide) unit = L'#';
    EXPECT_EQ(PathToWide("data\\stage01.csv", wide, 6 * sizeof(wchar_t)), wide);
    EXPECT_EQ(std::wstring(wide), L"data\\");
    EXPECT_EQ(wide[6], L'#');
    char narrow[8] = "#######";
    EXPECT_EQ(PathToNarrow(L"フォルダ", narrow, 5), narrow);
    EXPECT_EQ(std::string(narrow), "\x83\x74\x83\x48");
    EXPECT_EQ(narrow[5], '#');
    EXPECT_EQ(PathToWide(nullptr, wide, sizeof wide), nullptr);
    EXPECT_EQ(PathToNarrow(nullptr, narrow, sizeof narrow), nullptr);
}

} // namespace
