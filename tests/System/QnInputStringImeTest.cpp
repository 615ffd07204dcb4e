// The IME side of text input. No Japanese IME exists here, so composition
// and candidates are injected into the state and read back through the
// program's view of them: mode names, the composition limit and cut, the
// narrow input-data block, the candidate block the text-services sink
// writes, and the sink's COM rules. Under the virtual display: the
// reconversion request, the closed IME's mode query and the IME messages
// the window procedure forwards.

#include "System/QnInputString.h"
#include "Base/QnLateBoundApi.h"
#include "QnLiveWindow.h"
#include "QnLogCapture.h"
#include "System/QnWindow.h"
#include "QnTestEncoding.h"
#include "Windows/System/QnInputStringWin.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <oleauto.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Quarn;

namespace {

struct Ime : testing::Test {
    QnTest::NarrowEncodingScope encoding{ENCODING_SHIFTJIS};
    TextInputSettingsRecord savedSettings = {};

    void SetUp() override
    {
        savedSettings = TextInputState.settings;
        TextInputState.run = TextInputRunRecord{};
    }
    void TearDown() override
    {
        DeleteAllTextInputs();
        TextInputState.run = TextInputRunRecord{};
        TextInputState.settings = savedSettings;
    }
    // An open IME holding a composition, as the messages would leave it.
    static void Compose(const wchar_t *text, std::vector<int> clauses, std::vector<uint8_t> attributes, int cursor)
    {
        TextInputState.settings.imeEnabled = 1;
        TextInputRunRecord &r = TextInputState.run;
        r.imeOpen = 1;
        std::wcscpy(r.composition, text);
        r.clauseCount = static_cast<int>(clauses.size());
        for (size_t i = 0; i < clauses.size(); ++i) r.clauses[i] = clauses[i];
        r.attributeCount = static_cast<int>(attributes.size());
        for (size_t i = 0; i < attributes.size(); ++i) r.attributes[i] = attributes[i];
        r.compositionCursor = cursor;
    }
};

TEST_F(Ime, ConversionModesNameTheInputMode)
{
    struct Case {
        DWORD mode;
        const wchar_t *name;
    };
    for (const Case c : {Case{0x0B, L"全角カタカナ"}, Case{0x03, L"半角カタカナ"}, Case{0x09, L"全角ひらがな"},
                         Case{0x08, L"全角英数"}, Case{0x00, L"半角英数"}, Case{0x1B, L"全角カタカナ"}})
        EXPECT_STREQ(ImeInputModeName(c.mode), c.name) << c.mode;
}

TEST_F(Ime, CompositionIsLimitedAndCutOnWholeCharacters)
{
    // 10 bytes cut to 6; a double-byte character that would end at byte 7 goes.
    EXPECT_EQ(CutToWholeChars("\x82\xA0\x82\xA2\x82\xA4\x82\xA6\x82\xA8", 6), 6);
    EXPECT_EQ(CutToWholeChars("a\x82\xA0\x82\xA2\x82\xA4\x82\xA6", 6), 5);
    EXPECT_EQ(CutToWholeChars("ab", 6), 2);

    KEYINPUTFIELD field = {};
    field.maximumLength = 8;
    struct Case {
        int limitToField, compositionLimit, fieldBytes, compositionBytes, expected;
    };
    const Case cases[] = {
        {0, 0, 6, 10, -1},   // nothing limits
        {1, 0, 6, 6, 2},     // what is left of the field of 8
        {1, 0, 2, 6, -1},    // it still fits
        {0, 6, 0, 10, 6},
        {0, 6, 0, 4, -1},    // below the program's limit
        {1, 6, 4, 10, 4},    // the smaller of the two
        {1, 1, 6, 6, 1},
        {1, 0, 9, 2, 0},     // a field already over its maximum leaves no room
    };
    for (const Case &c : cases) {
        TextInputState.run.limitToField = c.limitToField;
        TextInputState.run.compositionLimit = c.compositionLimit;
        EXPECT_EQ(ComputeCompositionLimit(field, c.fieldBytes, c.compositionBytes), c.expected)
            << c.limitToField << " " << c.compositionLimit << " " << c.fieldBytes << " " << c.compositionBytes;
    }
    // The field's case end to end: "あいう" cut to the 2 bytes left.
    EXPECT_EQ(CutToWholeChars("\x82\xA0\x82\xA2\x82\xA4", 2), 2);
}

TEST_F(Ime, InputDataBlockGivesTheCompositionInNarrowBytes)
{
    // きょうは with clauses きょう | は... given as unit offsets {0, 2, 4}.
    Compose(L"きょうは", {0, 2, 4}, {1, 1, 2, 2}, 2);
    const wchar_t *candidates[] = {L"今日は", L"京は"};
    ASSERT_EQ(StoreCandidates(2, 1, candidates), 0);
    const IMEINPUTDATA *data = GetImeInputData();
    ASSERT_NE(data, nullptr);
    EXPECT_STREQ(data->text, "\x82\xAB\x82\xE5\x82\xA4\x82\xCD");
    EXPECT_EQ(data->cursor, 4);
    ASSERT_EQ(data->clauseCount, 2);
    EXPECT_EQ(data->clauses[0].position, 0);
    EXPECT_EQ(data->clauses[0].length, 4);
    EXPECT_EQ(data->clauses[1].position, 4);
    EXPECT_EQ(data->clauses[1].length, 4);
    EXPECT_EQ(data->selectedClause, 1) << "the clause that starts at the cursor";
    EXPECT_EQ(data->allConverted, 1);
    ASSERT_EQ(data->candidateCount, 2);
    EXPECT_EQ(data->candidateSelection, 1);
    EXPECT_STREQ(data->candidates[0], "\x8D\xA1\x93\xFA\x82\xCD");
    EXPECT_STREQ(data->candidates[1], "\x8B\x9E\x82\xCD");

    struct Case {
        std::vector<int> clauses;
        std::vector<uint8_t> attributes;
        int cursor;
        int clauseCount, selected, allConverted;
    };
    const Case cases[] = {
        {{0, 2, 4}, {0, 1, 1, 1}, 0, 2, 0, 0},   // an unconverted unit
        {{0, 4}, {}, 3, 1, -1, 0},               // no clause starts at the cursor; no attributes
        {{0}, {1}, 0, 0, -1, 1},                 // one offset is no clause
    };
    for (const Case &c : cases) {
        Compose(L"きょうは", c.clauses, c.attributes, c.cursor);
        data = GetImeInputData();
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->clauseCount, c.clauseCount);
        EXPECT_EQ(data->clauses == nullptr, c.clauseCount == 0);
        EXPECT_EQ(data->selectedClause, c.selected);
        EXPECT_EQ(data->allConverted, c.allConverted);
    }

    // Nothing to report: closed, disabled or without a composition.
    Compose(L"", {}, {}, 0);
    EXPECT_EQ(GetImeInputData(), nullptr);
    Compose(L"か", {}, {}, 0);
    TextInputState.run.imeOpen = 0;
    EXPECT_EQ(GetImeInputData(), nullptr);
}

TEST_F(Ime, ACandidateBlockFromTheImeIsReadOnlyWithinItsSize)
{
    // A list claiming 1,000 entries in 40 bytes, one offset past the end and
    // one string without a terminator: the block is read within its size.
    Compose(L"か", {}, {}, 0);
    std::vector<uint8_t> bad(40, 0);
    const uint32_t words[] = {40, 0, 1000, 0, 0, 0, 36, 500, 10, 0};
    std::memcpy(bad.data(), words, sizeof words);
    bad[36] = 'x';
    bad[38] = 'y';
    auto *block = static_cast<uint8_t *>(QN_ALLOC(bad.size()));
    std::memcpy(block, bad.data(), bad.size());
    TextInputState.run.candidateBlock = block;
    TextInputState.run.candidateBlockSize = static_cast<int>(bad.size());
    const IMEINPUTDATA *data = GetImeInputData();
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->candidateCount, 4);
    EXPECT_STREQ(data->candidates[0], "xy");
    EXPECT_STREQ(data->candidates[1], "") << "an offset outside the block";
    EXPECT_STREQ(data->candidates[2], "") << "an offset into the header";
    EXPECT_STREQ(data->candidates[3], "") << "the string bytes read as an offset";
}

// ---- The text-services sink --------------------------------------------------------------

int DestroyedSinks = 0;

struct CountedSink : QN_UIElementSink {
    ~CountedSink() override { ++DestroyedSinks; }
};

TEST_F(Ime, SinkAnswersOnlyItsInterfacesAndDeletesItselfOnTheLastRelease)
{
    const IID unknown = {0, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
    const IID other = {0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    DestroyedSinks = 0;
    auto *sink = new CountedSink;
    struct Case {
        const IID *iid;
        HRESULT result;
    };
    for (const Case c : {Case{&unknown, S_OK}, Case{&IID_D_ITfUIElementSink, S_OK}, Case{&other, E_NOINTERFACE}}) {
        void *out = reinterpret_cast<void *>(1);
        EXPECT_EQ(sink->QueryInterface(*c.iid, &out), c.result);
        if (c.result == S_OK) {
            EXPECT_EQ(out, static_cast<ITfUIElementSink *>(sink));
            EXPECT_EQ(sink->Release(), 1u) << "QueryInterface adds one reference";
        } else {
            EXPECT_EQ(out, nullptr);
        }
    }
    EXPECT_EQ(sink->QueryInterface(unknown, nullptr), E_INVALIDARG);
    EXPECT_EQ(sink->AddRef(), 2u);
    EXPECT_EQ(sink->Release(), 1u);
    EXPECT_EQ(DestroyedSinks, 0);
    EXPECT_EQ(sink->Release(), 0u);
    EXPECT_EQ(DestroyedSinks, 1);

    // Without a thread manager no element can be found.
    QN_UIElementSink plain;
    BOOL show = TRUE;
    EXPECT_EQ(plain.BeginUIElement(1, &show), E_INVALIDARG);
    EXPECT_EQ(plain.UpdateUIElement(1), E_INVALIDARG);
    EXPECT_EQ(plain.EndUIElement(1), E_INVALIDARG);
}

// A candidate list element with fixed strings; an empty entry cannot be read.
struct FakeCandidateList : D_ITfCandidateListUIElement {
    std::vector<const wchar_t *> strings;
    UINT selection = 0;
    bool countFails = false;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void **) override { return E_NOINTERFACE; }
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE GetDescription(BSTR *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetGUID(GUID *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Show(BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsShown(BOOL *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetUpdatedFlags(DWORD *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDocumentMgr(ITfDocumentMgr **) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetCount(UINT *count) override
    {
        *count = static_cast<UINT>(strings.size());
        return countFails ? E_FAIL : S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetSelection(UINT *index) override
    {
        *index = selection;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetString(UINT index, BSTR *text) override
    {
        if (strings[index] == nullptr) return E_FAIL;
        *text = SysAllocString(strings[index]);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetPageIndex(UINT *, UINT, UINT *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetPageIndex(UINT *, UINT) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetCurrentPage(UINT *) override { return E_NOTIMPL; }
};

uint32_t BlockWord(int offset)
{
    uint32_t value = 0;
    std::memcpy(&value, TextInputState.run.candidateBlock + offset, 4);
    return value;
}

TEST_F(Ime, CandidateListElementsFillABlockInTheCandidateListLayout)
{
    LoadLateBoundApis();
    FakeCandidateList list;
    list.strings = {L"今日", nullptr, L"京"};
    list.selection = 2;
    ASSERT_EQ(ReadCandidateListElement(&list), 0);
    const int size = 24 + 4 * 3 + (4 + 2) + 2 + (2 + 2);
    ASSERT_EQ(TextInputState.run.candidateBlockSize, size);
    EXPECT_EQ(BlockWord(0), static_cast<uint32_t>(size));
    EXPECT_EQ(BlockWord(8), 3u);
    EXPECT_EQ(BlockWord(12), 2u);
    const uint32_t offsets[] = {BlockWord(24), BlockWord(28), BlockWord(32)};
    EXPECT_EQ(offsets[0], 36u);
    EXPECT_EQ(offsets[1], 42u);
    EXPECT_EQ(offsets[2], 44u);
    auto stringAt = [](uint32_t offset) {
        return std::wstring(reinterpret_cast<const wchar_t *>(TextInputState.run.candidateBlock + offset));
    };
    EXPECT_EQ(stringAt(offsets[0]), L"今日");
    EXPECT_EQ(stringAt(offsets[1]), L"") << "an unreadable string is stored empty";
    EXPECT_EQ(stringAt(offsets[2]), L"京");

    list.countFails = true;
    ASSERT_EQ(ReadCandidateListElement(&list), 0);
    EXPECT_EQ(TextInputState.run.candidateBlockSize, 24);
    EXPECT_EQ(BlockWord(8), 0u);
    FreeLateBoundApis();
}

// ---- The real window ----------------------------------------------------------------------

using LiveIme = QnTest::LiveWindow;

TEST_F(LiveIme, TheWindowAnswersReconversionAndTheClosedImeHasNoMode)
{
    ASSERT_EQ(InitLibraryLocked(), 0);
    const HWND window = GetMainHwnd();
    wchar_t mode[32] = {};
    EXPECT_EQ(GetImeInputModeStringW(mode), -1);
    char narrowMode[64] = {};
    EXPECT_EQ(GetImeInputModeString(narrowMode), -1);

    // No active field: the system's own answer.
    EXPECT_EQ(SendMessageW(window, WM_IME_REQUEST, IMR_RECONVERTSTRING, 0), 0);
    const int handle = CreateTextInput(16, 0, 0, 0, 0, 0);
    ASSERT_EQ(SetTextInputStringW(L"abcde", handle), 0);
    ASSERT_EQ(SetActiveTextInput(handle), 0);
    EXPECT_EQ(SendMessageW(window, WM_IME_REQUEST, IMR_RECONVERTSTRING, 0), 44);
    SetTextInputSelection(1, 3, handle);
    EXPECT_EQ(SendMessageW(window, WM_IME_REQUEST, IMR_RECONVERTSTRING, 0), 38);

    // The IME's buffer is filled only up to the size it gave.
    SetTextInputSelection(-1, -1, handle);
    SetTextInputCursor(2, handle);
    alignas(8) uint8_t buffer[96];
    std::memset(buffer, 0xCC, sizeof buffer);
    auto *request = reinterpret_cast<RECONVERTSTRING *>(buffer);
    request->dwSize = 40;
    EXPECT_EQ(SendMessageW(window, WM_IME_REQUEST, IMR_RECONVERTSTRING, reinterpret_cast<LPARAM>(request)), 0);
    EXPECT_EQ(request->dwStrLen, 3u);
    EXPECT_EQ(request->dwStrOffset, 32u);
    EXPECT_EQ(request->dwCompStrOffset, 4u);
    EXPECT_LE(request->dwCompStrOffset / 2 + request->dwCompStrLen, request->dwStrLen);
    EXPECT_EQ(std::wstring(reinterpret_cast<wchar_t *>(buffer + 32)), L"abc");
    for (size_t i = 40; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], 0xCC) << "written past dwSize at " << i;

    // The composition messages keep the state the drawing reads.
    GetImeMessageFlag();
    EXPECT_EQ(SendMessageW(window, WM_IME_STARTCOMPOSITION, 0, 0), 0);
    EXPECT_EQ(TextInputState.run.composing, 1);
    EXPECT_EQ(GetImeMessageFlag(), 1);
    EXPECT_EQ(GetImeMessageFlag(), 0);
    EXPECT_EQ(SendMessageW(window, WM_IME_ENDCOMPOSITION, 0, 0), 0);
    EXPECT_EQ(TextInputState.run.composing, 0);
    // The open-status notification pumps for a moment and reads the state.
    SendMessageW(window, WM_IME_NOTIFY, IMN_SETOPENSTATUS, 0);
    EXPECT_EQ(TextInputState.run.openStatusReentry, 0);
    EXPECT_EQ(GetImeInputData(), nullptr);
    EXPECT_EQ(DeleteTextInput(handle), 0);
}

} // namespace
