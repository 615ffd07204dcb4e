// Text input without a window: the character ring and its wide and narrow
// readers, key-input handles and their checks, and the editing rules driven
// as tables of typed units with the Shift and Ctrl state given through the
// key-state seam. In the real window: typing and the clipboard keys.

#include "Font/QnFont.h"
#include "System/QnInputString.h"
#include "QnScreenshot.h"
#include "QnLiveWindow.h"
#include "QnLogCapture.h"
#include "QnTestEncoding.h"
#include "System/QnWindow.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
#include <set>
#include <thread>
#include <string>
#include <vector>

using namespace Quarn;

namespace {

std::set<int> &KeysDown()
{
    static std::set<int> keys;
    return keys;
}

int FakeKeyDown(int keyCode) { return KeysDown().count(keyCode) != 0 ? 1 : 0; }

constexpr int SHIFT = 42;
constexpr int CONTROL = 29;

// A fresh text-input state in code page 932, with Shift and Ctrl answered by
// the test.
struct TextInput : testing::Test {
    QnTest::NarrowEncodingScope encoding{ENCODING_SHIFTJIS};
    TextInputKeyQuery savedQuery = nullptr;

    void SetUp() override
    {
        TextInputState.run = TextInputRunRecord{};
        savedQuery = SetTextInputKeyQuery(&FakeKeyDown);
        KeysDown().clear();
    }
    void TearDown() override
    {
        DeleteAllTextInputs();
        SetTextInputKeyQuery(savedQuery);
        TextInputState.run = TextInputRunRecord{};
    }

    static void Push(const std::wstring &units)
    {
        for (wchar_t unit : units) PushInputCharW(unit);
    }
    // Types the units into the active field, Shift and Ctrl held as given.
    static void Type(const std::wstring &units, std::set<int> held = {})
    {
        KeysDown() = held;
        Push(units);
        EXPECT_EQ(ProcessActiveTextInput(), 0);
        KeysDown().clear();
    }
    static std::wstring Text(int handle)
    {
        wchar_t text[4096] = {};
        EXPECT_EQ(GetTextInputStringW(text, handle), 0);
        return text;
    }
    // A field holding `text` with the cursor at `cursor`, made active.
    static int Field(int maximum, const std::wstring &text, int cursor, int multiLine = 1)
    {
        const int handle = CreateTextInput(maximum, 1, 0, 0, 0, multiLine);
        EXPECT_NE(handle, -1);
        EXPECT_EQ(SetTextInputStringW(text.c_str(), handle), 0);
        EXPECT_EQ(SetTextInputCursor(cursor, handle), 0);
        EXPECT_EQ(SetActiveTextInput(handle), 0);
        return handle;
    }
};

// ---- Character buffer -----------------------------------------------------------------

TEST_F(TextInput, RingHoldsAtMost1024UnitsAndWrapsInOrder)
{
    // Twice round the ring: after a full fill and drain the indices have
    // wrapped, and the order must survive it.
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 1024; ++i) ASSERT_EQ(PushInputCharW(static_cast<wchar_t>(0x100 + i)), 0) << i;
        EXPECT_EQ(PushInputCharW(L'x'), -1) << "the 1,025th unit must be dropped";
        EXPECT_EQ(ReadInputCharW(0), 0x100) << "a peek must not remove";
        for (int i = 0; i < 1024; ++i) ASSERT_EQ(ReadInputCharW(1), 0x100 + i) << i;
        EXPECT_EQ(ReadInputCharW(1), 0);
        Push(L"ab");
        EXPECT_EQ(ReadInputCharW(1), L'a');
        EXPECT_EQ(ReadInputCharW(1), L'b');
    }
}

TEST_F(TextInput, WholeCharactersHoldAHighSurrogateUntilItsPairArrives)
{
    wchar_t out[2] = {};
    PushInputCharW(0xD83D);
    EXPECT_EQ(ReadWholeCharW(out, 1), 0);
    EXPECT_EQ(ReadInputCharW(0), 0xD83D) << "the held half must stay in the buffer";
    PushInputCharW(0xDE00);
    EXPECT_EQ(ReadWholeCharW(out, 0), 2);
    EXPECT_EQ(ReadWholeCharW(out, 1), 2);
    EXPECT_EQ(out[0], 0xD83D);
    EXPECT_EQ(out[1], 0xDE00);
    EXPECT_EQ(ReadWholeCharW(out, 1), 0);

    // A high half followed by something else cannot block the buffer.
    Push(std::wstring{wchar_t(0xD83D), L'a'});
    EXPECT_EQ(ReadWholeCharW(out, 1), 1);
    EXPECT_EQ(out[0], 0xD83D);
    EXPECT_EQ(ReadWholeCharW(out, 1), 1);
    EXPECT_EQ(out[0], L'a');
}

TEST_F(TextInput, NarrowReadersHandOutTheBytesOfEachCharacter)
{
    // あ is 82 A0 in code page 932; the emoji has no 932 form and is skipped.
    Push(std::wstring{L'あ', wchar_t(0xD83D), wchar_t(0xDE00), L'z', L'い'});
    EXPECT_EQ(ReadInputChar(0), 0x82);
    EXPECT_EQ(ReadInputChar(1), 0x82);
    EXPECT_EQ(ReadInputChar(1), 0xA0);
    EXPECT_EQ(ReadInputChar(1), 'z');
    char out[16] = {};
    EXPECT_EQ(ReadWholeChar(out, 0), 2);
    EXPECT_EQ(ReadWholeChar(out, 1), 2);
    EXPECT_EQ(std::string(out, 2), "\x82\xA2");
    EXPECT_EQ(ReadWholeChar(out, 1), 0);
    EXPECT_EQ(ReadInputChar(1), 0);

    // Narrow bytes pushed one at a time become units once a character is whole.
    for (char byte : std::string("\x82\xA0" "a")) EXPECT_EQ(PushInputChar(byte), 0);
    EXPECT_EQ(ReadInputCharW(1), L'あ');
    EXPECT_EQ(ReadInputCharW(1), L'a');
    EXPECT_EQ(ReadInputCharW(1), 0);
}

TEST_F(TextInput, WaitsEndWhenThePumpReportsTheEnd)
{
    // Without a window the pump returns at once; with the end requested it
    // reports -1, which the waits turn into their end values.
    const int32_t saved = WindowState.endRequested;
    WindowState.endRequested = 1;
    wchar_t wide[2];
    char narrow[16];
    EXPECT_EQ(WaitInputCharW(1), -65536);
    EXPECT_EQ(WaitWholeCharW(wide, 1), 0);
    EXPECT_EQ(WaitInputChar(1), 0);
    EXPECT_EQ(WaitWholeChar(narrow, 1), 0);
    PushInputCharW(L'q');
    EXPECT_EQ(WaitInputCharW(1), L'q') << "a buffered unit comes before the end";
    WindowState.endRequested = saved;
}

// ---- Handles ------------------------------------------------------------------------

TEST_F(TextInput, HandlesCarrySlotCheckNumberAndTypeAndRefuseAnythingElse)
{
    const int first = CreateTextInput(8, 0, 0, 0, 0, 0);
    const int second = CreateTextInput(8, 0, 0, 0, 0, 0);
    EXPECT_EQ(first, 0 | (0 << 16) | (9 << 26));
    EXPECT_EQ(second, 1 | (1 << 16) | (9 << 26));
    EXPECT_EQ(GetActiveTextInput(), -1) << "a new field is not active";
    ASSERT_EQ(DeleteTextInput(first), 0);

    const int stale = first;
    const int wrongCheck = second ^ (1 << 16);
    const int wrongType = (second & ~(0x1F << 26)) | (8 << 26);
    const int pastTable = 256 | (9 << 26);
    for (int bad : {-1, 0, stale, wrongCheck, wrongType, pastTable}) {
        EXPECT_EQ(GetTextInputState(bad), -1) << bad;
        EXPECT_EQ(SetActiveTextInput(bad == -1 ? 0 : bad), -1) << bad;
        EXPECT_EQ(SetTextInputStringW(L"x", bad), -1) << bad;
        EXPECT_EQ(GetTextInputCursor(bad), -1) << bad;
        EXPECT_EQ(DeleteTextInput(bad), -1) << bad;
    }
    EXPECT_EQ(GetTextInputNumberF(stale), -1.0f);
    EXPECT_EQ(CreateTextInput(0, 0, 0, 0, 0, 0), -1);

    // The freed lowest slot is taken again with the next check number.
    EXPECT_EQ(CreateTextInput(8, 0, 0, 0, 0, 0), 0 | (2 << 16) | (9 << 26));
}

TEST_F(TextInput, CheckNumbersRunTo1022ThenStartAgain)
{
    std::vector<int> checks;
    for (int i = 0; i < 1025; ++i) {
        const int handle = CreateTextInput(4, 0, 0, 0, 0, 0);
        checks.push_back((handle >> 16) & 0x3FF);
        DeleteTextInput(handle);
    }
    for (int i = 0; i < 1023; ++i) ASSERT_EQ(checks[i], i);
    EXPECT_EQ(checks[1023], 0);
    EXPECT_EQ(checks[1024], 1);
}

TEST_F(TextInput, ANewFieldTakesTheLowestFreeSlotUntilTheTableIsFull)
{
    std::vector<int> handles;
    for (int i = 0; i < TEXT_INPUT_MAX; ++i) handles.push_back(CreateTextInput(2, 0, 0, 0, 0, 0));
    for (int i = 0; i < TEXT_INPUT_MAX; ++i) ASSERT_EQ(handles[i] & 0xFFFF, i);
    EXPECT_EQ(CreateTextInput(2, 0, 0, 0, 0, 0), -1);
    DeleteTextInput(handles[7]);
    EXPECT_EQ(CreateTextInput(2, 0, 0, 0, 0, 0) & 0xFFFF, 7);
}

TEST_F(TextInput, TextNumbersAndPositionsRoundTrip)
{
    const int handle = CreateTextInput(12, 0, 0, 0, 0, 0);
    EXPECT_EQ(SetTextInputStringW(L"abcdefghijklmnop", handle), 0);
    EXPECT_EQ(Text(handle), L"abcdefghijkl") << "cut to the maximum length in units";
    EXPECT_EQ(GetTextInputCursor(handle), 12);
    EXPECT_EQ(SetTextInputString("\x82\xA0" "b", handle), 0);
    EXPECT_EQ(Text(handle), L"あb");
    char narrow[32] = {};
    EXPECT_EQ(GetTextInputString(narrow, handle), 0);
    EXPECT_STREQ(narrow, "\x82\xA0" "b");

    EXPECT_EQ(SetTextInputNumber(-42, handle), 0);
    EXPECT_EQ(Text(handle), L"-42");
    EXPECT_EQ(GetTextInputNumber(handle), -42);
    EXPECT_EQ(SetTextInputNumberF(2.5f, handle), 0);
    EXPECT_EQ(Text(handle), L"2.500000");
    EXPECT_EQ(GetTextInputNumber(handle), 2) << "a text with a point is read as a float and truncated";
    EXPECT_EQ(GetTextInputNumberF(handle), 2.5f);

    EXPECT_EQ(SetTextInputCursor(99, handle), 0);
    EXPECT_EQ(GetTextInputCursor(handle), 8);
    EXPECT_EQ(SetTextInputCursor(-5, handle), 0);
    EXPECT_EQ(GetTextInputCursor(handle), 0);
    EXPECT_EQ(SetTextInputDrawStart(99, handle), 0);
    EXPECT_EQ(GetTextInputDrawStart(handle), 8);
    EXPECT_EQ(SetTextInputSelection(-3, 50, handle), 0);
    int start = 0, end = 0;
    EXPECT_EQ(GetTextInputSelection(&start, &end, handle), 0);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 8);
    EXPECT_EQ(SetTextInputString("x", handle), 0);
    EXPECT_EQ(GetTextInputSelection(&start, &end, handle), 0);
    EXPECT_EQ(start, -1) << "setting the text removes the selection";
    EXPECT_EQ(GetTextInputDrawStart(handle), 1) << "draw start is lowered to the new length";
}

// ---- Editing rules ------------------------------------------------------------------

TEST_F(TextInput, AFullFieldMakesRoomOrRefusesByOverflowMode)
{
    struct Case {
        int mode;
        const wchar_t *start;
        int cursor;
        const wchar_t *typed;
        const wchar_t *expected;
        int expectedCursor;
    };
    const Case cases[] = {
        // a, b, あ fill 4 bytes; c at the end drops あ or is refused.
        {0, L"abあ", 3, L"c", L"abc", 3},
        {1, L"abあ", 3, L"c", L"abあ", 3},
        // Mode 1 refuses only at the end: in the middle the last character goes.
        {1, L"abあ", 1, L"c", L"acb", 2},
        {0, L"abcd", 2, L"あ", L"abあ", 3},
        // Trimming removes the text's last character, not the one before the cursor.
        {0, L"abcd", 1, L"x", L"axbc", 2},
        {0, L"", 0, L"abcde", L"abce", 4},
    };
    for (const Case &c : cases) {
        SetTextInputOverflowMode(c.mode);
        const int handle = Field(4, c.start, c.cursor, 0);
        Type(c.typed);
        EXPECT_EQ(Text(handle), c.expected) << c.mode << " " << testing::PrintToString(std::wstring(c.start));
        EXPECT_EQ(GetTextInputCursor(handle), c.expectedCursor) << c.expected;
        DeleteTextInput(handle);
    }
    SetTextInputOverflowMode(0);
}

TEST_F(TextInput, CharacterClassesLimitWhatIsInserted)
{
    struct Case {
        int singleByte, numbers, doubleByte;
        const wchar_t *typed;
        const wchar_t *expected;
    };
    const Case cases[] = {
        // Minus, 1, 2, point, 5, a second point, then Home and a minus at 0.
        {0, 1, 0, L"-12.5.", L"-12.5"},
        {0, 1, 0, L"12-x3", L"123"},
        {0, 1, 0, L"5\x1A-", L"-5"},
        {1, 0, 0, L"aあb", L"ab"},
        {0, 0, 1, L"aあb", L"あ"},
    };
    for (const Case &c : cases) {
        const int handle = CreateTextInput(16, 0, c.singleByte, c.numbers, c.doubleByte, 0);
        SetActiveTextInput(handle);
        Type(c.typed);
        EXPECT_EQ(Text(handle), c.expected) << testing::PrintToString(std::wstring(c.typed));
        DeleteTextInput(handle);
    }
}

TEST_F(TextInput, EnterAndEscEndTheFieldAndLeaveTheRestBuffered)
{
    const int handle = CreateTextInput(8, 1, 0, 0, 0, 0);
    SetActiveTextInput(handle);
    Type(L"ab\rcd");
    EXPECT_EQ(GetTextInputState(handle), 1);
    EXPECT_EQ(GetActiveTextInput(), -1);
    EXPECT_EQ(Text(handle), L"ab");
    EXPECT_EQ(ReadInputCharW(0), L'c') << "typing after Enter stays in the buffer";

    // Activating again clears the buffer and the ended state.
    EXPECT_EQ(SetActiveTextInput(handle), 0);
    EXPECT_EQ(GetTextInputState(handle), 0);
    EXPECT_EQ(ReadInputCharW(0), 0);
    Type(L"\x1B");
    EXPECT_EQ(GetTextInputState(handle), 2);
    EXPECT_EQ(RestartTextInput(handle), 0);
    EXPECT_EQ(GetTextInputState(handle), 2) << "restart leaves the cancelled flag";

    // Without cancel allowed Esc is ignored; a multi-line field takes Enter
    // as a line feed.
    const int plain = CreateTextInput(8, 0, 0, 0, 0, 1);
    SetActiveTextInput(plain);
    Type(L"a\x1B\rb\t");
    EXPECT_EQ(GetTextInputState(plain), 0);
    EXPECT_EQ(Text(plain), L"a\nb");
    EXPECT_EQ(GetActiveTextInput(), plain);
}

TEST_F(TextInput, MovementSelectionAndDeletion)
{
    const std::set<int> shift{SHIFT};
    const std::set<int> control{CONTROL};
    struct Case {
        const wchar_t *text;
        int cursor;
        const wchar_t *typed;
        std::set<int> held;
        int expectedCursor;
        int selectionStart, selectionEnd;
        const wchar_t *expectedText;
    };
    const Case cases[] = {
        {L"abcdef", 1, L"\x1C\x1C", shift, 3, 1, 3, L"abcdef"},
        {L"abcdef", 3, L"\x1D\x1D", shift, 1, 3, 1, L"abcdef"},
        {L"abcdef", 3, L"\x1A", shift, 0, 3, 0, L"abcdef"},
        {L"abcdef", 1, L"\x19", {SHIFT, CONTROL}, 6, 1, 6, L"abcdef"},
        // Up on the first line stays (Shift keeps the selection, none made).
        {L"abcdefg\nhi", 4, L"\x1E", {}, 4, -1, -1, L"abcdefg\nhi"},
        {L"abcdefg\nhi", 4, L"\x1E", shift, 4, -1, -1, L"abcdefg\nhi"},
        // Down from column 5 onto a two-character line: its end.
        {L"abcdefg\nhi\nxyz", 5, L"\x1F", {}, 10, -1, -1, L"abcdefg\nhi\nxyz"},
        {L"abcdefg\nhi\nxyz", 9, L"\x1F", {}, 12, -1, -1, L"abcdefg\nhi\nxyz"},
        {L"abcdefg\nhi\nxyz", 12, L"\x1F", {}, 12, -1, -1, L"abcdefg\nhi\nxyz"},
        {L"abcdefg\nhi\nxyz", 13, L"\x1E", {}, 10, -1, -1, L"abcdefg\nhi\nxyz"},
        {L"abcdefg\nhi\nxyz", 9, L"\x1E", {}, 1, -1, -1, L"abcdefg\nhi\nxyz"},
        // Up just after a line feed: the previous line's start, or one back
        // onto an empty line.
        {L"abc\ndef", 4, L"\x1E", {}, 0, -1, -1, L"abc\ndef"},
        {L"abc\n\nx", 5, L"\x1E", {}, 4, -1, -1, L"abc\n\nx"},
        {L"\nx", 1, L"\x1E", {}, 0, -1, -1, L"\nx"},
        // Home and End within a line, and with Ctrl the whole text.
        {L"ab\ncdef\ng", 5, L"\x1A", {}, 3, -1, -1, L"ab\ncdef\ng"},
        {L"ab\ncdef\ng", 5, L"\x19", {}, 7, -1, -1, L"ab\ncdef\ng"},
        {L"ab\ncdef\ng", 5, L"\x1A", control, 0, -1, -1, L"ab\ncdef\ng"},
        {L"ab\ncdef\ng", 5, L"\x19", control, 9, -1, -1, L"ab\ncdef\ng"},
        // Deleting: a pair goes as one, Delete at the end does nothing.
        {L"a\xD83D\xDE00z", 3, L"\x08", {}, 1, -1, -1, L"az"},
        {L"a\xD83D\xDE00z", 1, L"\x10", {}, 1, -1, -1, L"az"},
        {L"a\xD83D\xDE00z", 1, L"\x1C", {}, 3, -1, -1, L"a\xD83D\xDE00z"},
        {L"abc", 3, L"\x10", {}, 3, -1, -1, L"abc"},
        {L"abc", 0, L"\x08", {}, 0, -1, -1, L"abc"},
        // Page Up and Page Down are inserted like characters; Tab is ignored.
        {L"ab", 1, L"\x17\x15\t", {}, 3, -1, -1, L"a\x17\x15" L"b"},
    };
    for (const Case &c : cases) {
        const int handle = Field(32, c.text, c.cursor);
        Type(c.typed, c.held);
        int start = 0, end = 0;
        GetTextInputSelection(&start, &end, handle);
        const std::string label = testing::PrintToString(std::wstring(c.text)) + " at " +
                                  std::to_string(c.cursor) + " typed " + testing::PrintToString(std::wstring(c.typed));
        EXPECT_EQ(GetTextInputCursor(handle), c.expectedCursor) << label;
        EXPECT_EQ(start, c.selectionStart) << label;
        EXPECT_EQ(end, c.selectionEnd) << label;
        EXPECT_EQ(Text(handle), c.expectedText) << label;
        DeleteTextInput(handle);
    }
}

TEST_F(TextInput, EditsOfASelectionAndMovementsWithoutShiftClearIt)
{
    const int handle = Field(32, L"abcdef", 1);
    Type(L"\x1C\x1C", {SHIFT});
    Type(L"\x1D");
    int start = 0, end = 0;
    GetTextInputSelection(&start, &end, handle);
    EXPECT_EQ(start, -1) << "Left without Shift clears the selection";
    EXPECT_EQ(end, -1);
    EXPECT_EQ(GetTextInputCursor(handle), 2);

    struct Case {
        const wchar_t *typed;
        std::set<int> held;
        const wchar_t *expected;
        int cursor;
    };
    const Case cases[] = {
        {L"X", {}, L"aXdef", 2},
        {L"\x08", {}, L"adef", 1},
        {L"\x10", {}, L"adef", 1},
    };
    for (const Case &c : cases) {
        SetTextInputStringW(L"abcdef", handle);
        SetTextInputSelection(3, 1, handle);
        Type(c.typed, c.held);
        EXPECT_EQ(Text(handle), c.expected) << testing::PrintToString(std::wstring(c.typed));
        EXPECT_EQ(GetTextInputCursor(handle), c.cursor);
        GetTextInputSelection(&start, &end, handle);
        EXPECT_EQ(start, -1);
    }
}

TEST_F(TextInput, BackspaceAndLeftOverALineFeedScrollBackToThatLine)
{
    // Draw start at the second line's start; removing or passing the line
    // feed before it brings the first line back into view.
    for (const wchar_t *typed : {L"\x08", L"\x1D"}) {
        const int handle = Field(32, L"abc\ndef", 4);
        SetTextInputDrawStart(4, handle);
        Type(typed);
        EXPECT_EQ(GetTextInputDrawStart(handle), 0) << testing::PrintToString(std::wstring(typed));
        EXPECT_EQ(GetTextInputCursor(handle), 3);
        DeleteTextInput(handle);
    }
    const int handle = Field(32, L"ab\ncd\nef", 6);
    SetTextInputDrawStart(6, handle);
    Type(L"\x1E");
    EXPECT_EQ(GetTextInputCursor(handle), 3);
    EXPECT_EQ(GetTextInputDrawStart(handle), 3) << "Up lowers draw start to the cursor";
}

TEST_F(TextInput, SurrogatePairsNeverGrowAFieldBeyondItsMaximum)
{
    // The emoji has no form in 932, so it counts as one narrow byte but takes
    // two units: the units must be limited too, or the text buffer overflows.
    QnTest::FatalStopCatcher fatal;
    for (int mode : {0, 1}) {
        SetTextInputOverflowMode(mode);
        const int handle = Field(10, L"", 0);
        std::wstring typed;
        for (int i = 0; i < 600; ++i) typed += std::wstring{wchar_t(0xD83D), wchar_t(0xDE00 + i % 64)};
        for (size_t at = 0; at < typed.size(); at += 200) Type(typed.substr(at, 200));
        const std::wstring text = Text(handle);
        EXPECT_LE(text.size(), 10u) << mode;
        EXPECT_EQ(text.size() % 2, 0u) << "a pair was split";
        EXPECT_NO_THROW(CheckAllHeaps());
        DeleteTextInput(handle);
    }
    // A pair into a field of one byte does not fit at all.
    const int tiny = Field(1, L"", 0);
    Type(L"\xD83D\xDE00");
    EXPECT_EQ(Text(tiny), L"");
    EXPECT_NO_THROW(CheckAllHeaps());
    SetTextInputOverflowMode(0);
}

TEST_F(TextInput, MeasuresCountPairsAsOneCharacter)
{
    const wchar_t text[] = L"a\xD83D\xDE00" L"b";
    struct Case {
        int index, position;
    };
    for (const Case c : {Case{0, 0}, Case{1, 1}, Case{2, 2}, Case{3, 0}, Case{4, -1}})
        EXPECT_EQ(GetSurrogatePosition(text, c.index), c.position) << c.index;
    EXPECT_EQ(CountCharsWide(text), 3);
    EXPECT_EQ(UnitsToCharCount(text, 3), 2);
    EXPECT_EQ(CharCountToUnits(text, 2), 3);
    EXPECT_EQ(CharCountToUnits(text, 9), 4);
    const char narrow[] = "a\x82\xA0" "b";
    EXPECT_EQ(CountCharsNarrow(narrow), 3);
    EXPECT_EQ(CountCharsInBytes(narrow, 3), 2);
    EXPECT_EQ(CharCountToBytes(narrow, 2), 3);
    EXPECT_EQ(NarrowBytesOfText(L"abあ", 3), 4);
}

} // namespace

// ---- The real window ----------------------------------------------------------------

namespace {

using LiveTextInput = QnTest::LiveWindow;

// Presses and releases each key in turn, with Ctrl held around them when asked.
void SendKeys(const std::vector<WORD> &keys, bool control = false)
{
    std::vector<INPUT> inputs;
    auto controlKey = [&](DWORD flags) {
        INPUT input = {};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = VK_CONTROL;
        input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(VK_CONTROL, MAPVK_VK_TO_VSC));
        input.ki.dwFlags = flags;
        inputs.push_back(input);
    };
    if (control) controlKey(0);
    for (WORD key : keys) {
        INPUT input = {};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = key;
        input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(key, MAPVK_VK_TO_VSC));
        inputs.push_back(input);
        input.ki.dwFlags = KEYEVENTF_KEYUP;
        inputs.push_back(input);
    }
    if (control) controlKey(KEYEVENTF_KEYUP);
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

// Pumps until the condition holds; false after 10 s.
template <class Condition> bool PumpUntil(Condition condition)
{
    for (int i = 0; i < 10000; ++i) {
        if (condition()) return true;
        if (PumpWindowMessagesLocked() != 0) return false;
        Sleep(1);
    }
    return false;
}

std::wstring FieldText(int handle)
{
    wchar_t text[256] = {};
    GetTextInputStringW(text, handle);
    return text;
}

} // namespace

TEST_F(LiveTextInput, KeysTypedIntoTheWindowReachTheActiveField)
{
    QnTest::LogCapture log;
    ASSERT_EQ(InitLibraryLocked(), 0);
    EXPECT_TRUE(log.contains(L"文字コードバッファの初期化を行います... 完了しました\n"));
    const int handle = CreateTextInput(16, 1, 0, 0, 0, 0);
    ASSERT_NE(handle, -1);
    ASSERT_EQ(SetActiveTextInput(handle), 0);
    ASSERT_TRUE(PumpUntil([] {
        SetForegroundWindow(GetMainHwnd());
        return GetForegroundWindow() == GetMainHwnd();
    }));

    // Characters, a navigation key from WM_KEYDOWN, then Enter.
    SendKeys({'A', 'B', VK_LEFT, 'C'});
    EXPECT_TRUE(PumpUntil([handle] { return FieldText(handle).size() >= 3; }));
    EXPECT_EQ(FieldText(handle), L"acb");
    EXPECT_EQ(GetTextInputCursor(handle), 2);
    SendKeys({VK_RETURN});
    EXPECT_TRUE(PumpUntil([handle] { return GetTextInputState(handle) != 0; }));
    EXPECT_EQ(GetTextInputState(handle), 1);
    EXPECT_EQ(GetActiveTextInput(), -1);

    // Without an active field the typing waits in the buffer.
    SendKeys({'D'});
    EXPECT_TRUE(PumpUntil([] { return ReadInputCharW(0) != 0; }));
    EXPECT_EQ(ReadInputCharW(1), L'd');

    // Typing the pump's service edits while the window is inactive must not
    // wait for the window to come back: the wait would pump, which the
    // service's re-entry guard turns into nothing, for ever.
    ASSERT_EQ(SetActiveTextInput(handle), 0);
    SetRunWhileInactive(0);
    WindowState.active = 0;
    PushInputCharW(L'z');
    WindowState.pumpReentryGuard = 1;
    EXPECT_EQ(ServiceImeAndTextInput(), 0);
    WindowState.pumpReentryGuard = 0;
    WindowState.active = 1;
    SetRunWhileInactive(1);
    EXPECT_EQ(FieldText(handle), L"aczb");
    EXPECT_EQ(DeleteTextInput(handle), 0);
}

TEST_F(LiveTextInput, ClipboardKeysCopyCutAndPaste)
{
    ASSERT_EQ(InitLibraryLocked(), 0);
    ASSERT_TRUE(PumpUntil([] {
        SetForegroundWindow(GetMainHwnd());
        return GetForegroundWindow() == GetMainHwnd();
    }));
    auto clipboard = [] {
        wchar_t text[64] = {};
        return GetClipboardTextW(text) == 0 ? std::wstring(text) : std::wstring(L"<none>");
    };

    // Ctrl+V in a single-line field leaves out the line ends.
    const int single = CreateTextInput(16, 0, 0, 0, 0, 0);
    ASSERT_EQ(SetActiveTextInput(single), 0);
    ASSERT_EQ(SetClipboardTextW(L"a\r\nb"), 0);
    SendKeys({'V'}, true);
    EXPECT_TRUE(PumpUntil([single] { return FieldText(single).size() >= 2; }));
    EXPECT_EQ(FieldText(single), L"ab");

    // Ctrl+C copies the selection; Ctrl+X copies and removes it.
    SetTextInputStringW(L"hello", single);
    SetTextInputSelection(1, 3, single);
    SendKeys({'C'}, true);
    EXPECT_TRUE(PumpUntil([&] { return clipboard() == L"el"; }));
    EXPECT_EQ(FieldText(single), L"hello");
    SetTextInputSelection(4, 2, single);
    SendKeys({'X'}, true);
    EXPECT_TRUE(PumpUntil([single] { return FieldText(single) == L"heo"; }));
    EXPECT_EQ(clipboard(), L"ll");
    EXPECT_EQ(GetTextInputCursor(single), 2);

    // A multi-line field takes a line end pasted as CR LF as one line feed.
    const int multi = CreateTextInput(16, 0, 0, 0, 0, 1);
    ASSERT_EQ(SetActiveTextInput(multi), 0);
    ASSERT_EQ(SetClipboardTextW(L"a\r\nb\nc"), 0);
    SendKeys({'V'}, true);
    EXPECT_TRUE(PumpUntil([multi] { return FieldText(multi).size() >= 5; }));
    EXPECT_EQ(FieldText(multi), L"a\nb\nc");
}

// ---- Drawing fields and modal prompts in the real window -------------------------------

namespace {

// Presents the back screen and takes a screenshot of the X screen once it
// shows; the window's client origin in *origin.
QnTest::Screenshot PresentAndShoot(POINT *origin)
{
    PresentScreenDirect();
    QnTest::PumpWindowFor(300);
    QnTest::Screenshot shot;
    EXPECT_TRUE(QnTest::TakeScreenshot(&shot));
    *origin = POINT{0, 0};
    ClientToScreen(GetMainHwnd(), origin);
    return shot;
}

} // namespace

TEST_F(LiveTextInput, AFieldShowsItsTextAndACursorColumnAfterIt)
{
    ASSERT_EQ(InitLibraryLocked(), 0);
    ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
    const uint32_t white = PackScreenColor(255, 255, 255);
    const uint32_t black = PackScreenColor(0, 0, 0);
    const int size = QueryDefaultFontSize();
    const int width = MeasureFontTextWidthW(L"abc", -1, FONT_DEFAULT_HANDLE);
    ASSERT_GT(width, 0);

    // The expected text: the same string through the plain text call.
    ClearDrawScreen();
    ASSERT_EQ(DrawFontTextW(20, 20, L"abc", white, FONT_DEFAULT_HANDLE, black), 0);
    POINT origin;
    const QnTest::Screenshot reference = PresentAndShoot(&origin);
    ASSERT_GT(reference.width, 0);

    const int handle = CreateTextInput(16, 1, 0, 0, 0, 0);
    ASSERT_EQ(SetTextInputStringW(L"abc", handle), 0);
    ASSERT_EQ(SetActiveTextInput(handle), 0);
    ClearDrawScreen();
    ASSERT_EQ(DrawTextInputField(20, 20, handle, 1), 0);
    const QnTest::Screenshot shot = PresentAndShoot(&origin);
    ASSERT_GT(shot.width, 0);

    int whiteText = 0;
    EXPECT_EQ(QnTest::CompareScreenshotArea(shot, origin.x + 20, origin.y + 20, width, size,
                                            [&](int x, int y) {
                                                const uint32_t want =
                                                    reference.at(origin.x + 20 + x, origin.y + 20 + y);
                                                whiteText += want == 0xFFFFFF;
                                                return want;
                                            }),
              "");
    EXPECT_GT(whiteText, 10);
    // The cursor: a white column 2 pixels wide and a font size high right
    // after the text, nothing beside it.
    EXPECT_EQ(QnTest::CompareScreenshotArea(shot, origin.x + 20 + width, origin.y + 20, 2, size,
                                            [](int, int) { return 0xFFFFFFu; }),
              "");
    EXPECT_EQ(QnTest::CompareScreenshotArea(shot, origin.x + 22 + width, origin.y + 20, 4, size,
                                            [](int, int) { return 0u; }),
              "");

    // An inactive field has no cursor; a bad or ended handle draws nothing.
    ASSERT_EQ(SetActiveTextInput(-1), 0);
    ClearDrawScreen();
    ASSERT_EQ(DrawTextInputField(20, 20, handle, 1), 0);
    const QnTest::Screenshot inactive = PresentAndShoot(&origin);
    EXPECT_EQ(QnTest::CompareScreenshotArea(inactive, origin.x + 20 + width, origin.y + 20, 2, size,
                                            [](int, int) { return 0u; }),
              "");
    EXPECT_EQ(DrawTextInputField(20, 20, handle + 1, 1), -1);
    EXPECT_EQ(DeleteTextInput(handle), 0);
    EXPECT_EQ(DrawTextInputField(20, 20, handle, 1), -1);
}

TEST_F(TextInput, ColourTableDefaultsFlagsAndTheSeventeenColourSetter)
{
    TextInputRunRecord &r = TextInputState.run;
    for (int i = 0; i < 23; ++i) EXPECT_EQ(ResetTextInputColor(i), 0);
    EXPECT_EQ(ResetTextInputColor(23), -1);
    EXPECT_EQ(SetTextInputColor(23, 1), -1);

    // 7, 12 and 18 carry a set flag that a reset clears.
    struct Flag {
        int index;
        int32_t *flag;
    } flags[] = {{7, &r.compositionEdgeSet}, {12, &r.convertingEdgeSet}, {18, &r.candidateBackSet}};
    for (const Flag &f : flags) {
        EXPECT_EQ(SetTextInputColor(f.index, 0x123456), 0);
        EXPECT_EQ(*f.flag, 1) << f.index;
        EXPECT_EQ(ResetTextInputColor(f.index), 0);
        EXPECT_EQ(*f.flag, 0) << f.index;
    }

    const uint64_t keep = TEXT_INPUT_COLOR_KEEP;
    for (int i = 0; i < 23; ++i) SetTextInputColor(i, 0xAA0000u + static_cast<uint32_t>(i));
    // Each argument i + 1 as 0x100 + i; which entries it reaches.
    EXPECT_EQ(SetTextInputColors(0x100, 0x101, 0x102, 0x103, 0x104, 0x105, 0x106, 0x107, 0x108, 0x109, 0x10A,
                                 0x10B, 0x10C, 0x10D, 0x10E, 0x10F, 0x110),
              0);
    const uint32_t want[23] = {0x100, 0x107, 0x101, 0x10D, 0x10E, 0x10C, 0x10F, 0x110, 0x102, 0x103, 0x104, 0xAA000B,
                               0xAA000C, 0x105, 0x100, 0x107, 0x105, 0x108, 0xAA0012, 0x10A, 0x10B, 0x106, 0x109};
    for (int i = 0; i < 23; ++i) {
        EXPECT_EQ(r.colours[i], want[i]) << i;
        EXPECT_EQ(r.colourIsDefault[i], 0) << i;
    }
    EXPECT_EQ(r.compositionEdgeSet, 1);

    // Everything left as is: untouched, except 20, 5, 3 and 4, which take
    // their defaults; the frame follows the third argument when only it is given.
    EXPECT_EQ(SetTextInputColors(keep, keep, 0x300, keep, keep, keep, keep, keep, keep, keep, keep, keep, keep, keep,
                                 keep, keep, keep),
              0);
    EXPECT_EQ(r.colours[19], 0x300u);
    EXPECT_EQ(r.colours[8], 0x300u);
    EXPECT_EQ(r.colours[0], 0x100u);
    for (int index : {20, 5, 3, 4}) EXPECT_EQ(r.colourIsDefault[index], 1) << index;
    for (int i = 0; i < 23; ++i) ResetTextInputColor(i);
}

namespace {

// Types each text in turn from another thread, a pause before each.
std::thread TypeLater(std::vector<std::vector<WORD>> batches)
{
    return std::thread([batches] {
        for (const std::vector<WORD> &keys : batches) {
            Sleep(700);
            SendKeys(keys);
        }
    });
}

void FocusMainWindow()
{
    ASSERT_TRUE(PumpUntil([] {
        SetForegroundWindow(GetMainHwnd());
        return GetForegroundWindow() == GetMainHwnd();
    }));
}

} // namespace

TEST_F(LiveTextInput, ANumberPromptAsksAgainUntilTheNumberIsInRange)
{
    ASSERT_EQ(InitLibraryLocked(), 0);
    FocusMainWindow();
    ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
    ASSERT_EQ(SetDrawClipRect(10, 20, 300, 200), 0);
    ASSERT_EQ(SetTransparentColorKey(1, 2, 3), 0);

    std::thread typist = TypeLater({{'2', '5', '0', VK_RETURN}, {'5', '0', VK_RETURN}});
    const int value = PromptNumberModal(30, 40, 100, -5, 1);
    typist.join();
    EXPECT_EQ(value, 50);

    // The caller's draw settings and transparent colour are back.
    RECT area;
    GetDrawClipRect(&area);
    EXPECT_EQ(area.left, 10);
    EXPECT_EQ(area.top, 20);
    EXPECT_EQ(area.right, 300);
    EXPECT_EQ(area.bottom, 200);
    EXPECT_EQ(GetTargetScreen(), SCREEN_BACK);
    int red = 0, green = 0, blue = 0;
    GetTransparentColorRGB(&red, &green, &blue);
    EXPECT_EQ(red * 65536 + green * 256 + blue, 0x010203);
    EXPECT_EQ(GetActiveTextInput(), -1);

    // Esc cancels a string prompt; text entered comes back converted.
    std::thread cancel = TypeLater({{VK_ESCAPE}});
    char text[32] = "unchanged";
    EXPECT_EQ(PromptString(0, 0, 16, text, 1), 2);
    cancel.join();
    EXPECT_STREQ(text, "unchanged");
    std::thread enter = TypeLater({{'H', 'I', VK_RETURN}});
    EXPECT_EQ(PromptHalfWidthString(0, 0, 16, text, 1), 1);
    enter.join();
    EXPECT_STREQ(text, "hi");
}

TEST_F(LiveTextInput, APromptEndedByTheLibraryStillRestoresTheDrawSettings)
{
    ASSERT_EQ(InitLibraryLocked(), 0);
    ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
    ASSERT_EQ(SetDrawClipRect(5, 6, 70, 80), 0);
    ASSERT_EQ(SetTransparentColorKey(9, 8, 7), 0);
    std::thread closer([] {
        Sleep(500);
        PostMessageW(GetMainHwnd(), WM_CLOSE, 0, 0);
    });
    wchar_t text[32] = {};
    EXPECT_EQ(PromptStringW(0, 0, 16, text, 1), -1);
    closer.join();
    RECT area;
    GetDrawClipRect(&area);
    EXPECT_EQ(area.left, 5);
    EXPECT_EQ(area.bottom, 80);
    int red = 0, green = 0, blue = 0;
    GetTransparentColorRGB(&red, &green, &blue);
    EXPECT_EQ(red * 65536 + green * 256 + blue, 0x090807);
}

TEST_F(LiveTextInput, ACompositionShowsItsBoxesClauseLinesAndTheCandidateWindow)
{
    ASSERT_EQ(InitLibraryLocked(), 0);
    ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
    ClearDrawScreen();
    const int size = QueryDefaultFontSize();
    const int t = size / 10, s = std::max(1, size / 20);
    ASSERT_GE(t, 1);

    // "ab": a plain clause, then a converting one; candidates under the cursor.
    TextInputStateRecord &state = TextInputState;
    const int wasEnabled = state.settings.imeEnabled;
    EXPECT_EQ(DrawImeComposition(20, 20, 5, 1), -1);
    state.settings.imeEnabled = 1;
    state.run.imeOpen = 1;
    std::wcscpy(state.run.composition, L"ab");
    state.run.compositionCursor = 2;
    state.run.clauses[0] = 0;
    state.run.clauses[1] = 1;
    state.run.clauses[2] = 2;
    state.run.clauseCount = 3;
    state.run.attributes[0] = 0;
    state.run.attributes[1] = 1;
    state.run.attributeCount = 2;
    const wchar_t *candidates[] = {L"one", L"two", L"three"};
    ASSERT_EQ(StoreCandidates(3, 1, candidates), 0);
    EXPECT_EQ(DrawImeComposition(20, 20, 5, 1), 0);
    POINT origin;
    const QnTest::Screenshot shot = PresentAndShoot(&origin);
    ClearComposition();
    FreeCandidateBlock();
    state.run.imeOpen = 0;
    state.settings.imeEnabled = wasEnabled;
    ASSERT_GT(shot.width, 0);

    const int widthA = MeasureFontTextWidthW(L"a", 1, FONT_DEFAULT_HANDLE);
    const int widthAb = MeasureFontTextWidthW(L"ab", 2, FONT_DEFAULT_HANDLE);
    auto at = [&](int x, int y) { return shot.at(origin.x + x, origin.y + y); };
    // Each box in its colour where no glyph covers it.
    int yellow = 0, red = 0;
    for (int y = 20; y < 20 + size; ++y) {
        for (int x = 20; x < 20 + widthA; ++x) yellow += at(x, y) == 0xFFFF00;
        for (int x = 20 + widthA; x < 20 + widthAb; ++x) red += at(x, y) == 0xFF0000;
    }
    EXPECT_GT(yellow, widthA * size / 3);
    EXPECT_GT(red, (widthAb - widthA) * size / 3);
    // Clause lines: 2t thick under the plain clause, 3t under the converting one.
    for (int row = 0; row <= 3 * t; ++row) {
        const int y = 20 + size + row;
        const bool plain = row >= t && row < 2 * t, converting = row >= t && row < 3 * t;
        EXPECT_EQ(at(20 + 2 * s, y), plain ? 0xFFFFFFu : 0u) << "row " << row;
        EXPECT_EQ(at(20 + widthA + 2 * s, y), converting ? 0xFFFFFFu : 0u) << "row " << row;
    }
    // The candidate window's frame starts at the composition cursor, one and a
    // half font sizes below the composition's top.
    const int top = 20 + size + size / 2;
    EXPECT_EQ(at(20 + widthAb, top + 2), 0xFFFF00u);
    EXPECT_EQ(at(20 + widthAb - 1, top + 2), 0u);
    EXPECT_EQ(at(20 + widthAb + 2, top - 1), 0u);
}
