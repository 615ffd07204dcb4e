// The IME side of text input on Windows: start-up and end of the text-input
// state with the text-services thread manager and the engine's UI-element
// sink; switching the IME on while the program wants it or a key-input field
// exists; the IME messages the window procedure forwards (composition,
// clauses, attributes, candidates, open status, reconversion); the restore
// after re-activation; and the per-frame service that limits the composition
// and ends by editing the active field. Called by library start-up and end,
// the window procedure, activation and the pump.

#include "Windows/System/QnInputStringWin.h"

#include "System/QnInput.h"
#include "System/QnInputString.h"
#include "Base/QnLateBoundApi.h"
#include "Base/QnLog.h"
#include "Base/QnMemory.h"
#include "Base/QnRuntime.h"
#include "System/QnSystem.h"
#include "System/QnWindow.h"
#include "Base/QnChar.h"

#include <imm.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <new>

namespace Quarn {

// Declared extern in the header. StartTextServices passes it to AdviseSink, and the sink's
// QueryInterface accepts it beside IUnknown.
const IID IID_D_ITfUIElementSink = {0xEA1EA136, 0x19DF, 0x11D7, {0xA6, 0xD2, 0x00, 0x06, 0x5B, 0x84, 0x43, 0x5C}};
// The sink asks each reported UI element for this interface; an element that does not supply it is
// not treated as a candidate list.
const IID IID_D_ITfCandidateListUIElement = {
    0xEA1EA138, 0x19DF, 0x11D7, {0xA6, 0xD2, 0x00, 0x06, 0x5B, 0x84, 0x43, 0x5C}};

namespace {

// Identifiers passed to CoCreateInstance and QueryInterface below. UNKNOWN_INTERFACE is the only
// interface the sink answers besides its own.
const CLSID TSF_THREAD_MANAGER_CLASS = {
    0x529A9E6B, 0x6587, 0x4F23, {0xAB, 0x9E, 0x9C, 0x7D, 0x68, 0x3E, 0x3C, 0x50}};
const IID TSF_THREAD_MANAGER_EX = {0x3E90ADE3, 0x7594, 0x4CB0, {0xBB, 0x58, 0x69, 0x62, 0x8F, 0x5F, 0x45, 0x8C}};
const IID TSF_SOURCE = {0x4EA48A35, 0x60AE, 0x446F, {0x8F, 0xD6, 0xE6, 0xA8, 0xD8, 0x24, 0x59, 0xF7}};
const IID TSF_UI_ELEMENT_MANAGER = {0xEA1EA135, 0x19DF, 0x11D7, {0xA6, 0xD2, 0x00, 0x06, 0x5B, 0x84, 0x43, 0x5C}};
const IID UNKNOWN_INTERFACE = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr DWORD UI_ELEMENT_ENABLED_ONLY = 0x4;   // ActivateEx: the program draws the IME's windows
constexpr int TEXT_SERVICES_VERSION = 0x109;      // Windows 7
// Upper bound for the nested pump in OnNotify, in the units GetMicrosecondCount returns.
constexpr int64_t OPEN_STATUS_PUMP_MICROSECONDS = 2000;
// The text of a RECONVERTSTRING is written right after this header, so dwStrOffset is set to this
// value.
constexpr int RECONVERT_HEADER_BYTES = static_cast<int>(sizeof(RECONVERTSTRING));

// ReadCompositionText uses this to drop a high surrogate whose low half did not fit in the read.
bool IsHighSurrogate(wchar_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

// The main window's input context for the life of a scope; null without
// IMM, a window or a context, and every call below is skipped then.
class ImeContext {
public:
    explicit ImeContext(HWND window) : window_(window)
    {
        // ImmGetContext is called only when both the window and the late-bound function exist;
        // otherwise the object stays null.
        if (window_ != nullptr && LateBoundApi.ImmGetContext != nullptr) context_ = LateBoundApi.ImmGetContext(window_);
    }
    // Releases only a context that was actually obtained. Copying is deleted, so it is released
    // exactly once.
    ~ImeContext()
    {
        if (context_ != nullptr) LateBoundApi.ImmReleaseContext(window_, context_);
    }
    ImeContext(const ImeContext &) = delete;
    ImeContext &operator=(const ImeContext &) = delete;
    // Lets callers write `if (!context) return;` before using get().
    explicit operator bool() const { return context_ != nullptr; }
    HIMC get() const { return context_; }

private:
    HWND window_;
    HIMC context_ = nullptr;
};

// Reads one composition string into a buffer of COMPOSITION_UNITS units,
// cut on whole characters; returns its units.
int ReadCompositionText(HIMC context, DWORD index, wchar_t *out)
{
    // The IME answers in bytes and may return a negative error code. The result is clamped to
    // 0..COMPOSITION_READ_BYTES.
    LONG bytes = LateBoundApi.ImmGetCompositionStringW(context, index, out, COMPOSITION_READ_BYTES);
    if (bytes < 0) bytes = 0;
    if (bytes > COMPOSITION_READ_BYTES) bytes = COMPOSITION_READ_BYTES;
    // Bytes become UTF-16 units; an odd count rounds down, for example 7 bytes give 3 units.
    int units = static_cast<int>(bytes) / 2;
    // If the clamp cut a surrogate pair, the last unit is a lone high surrogate and is dropped, so
    // only whole characters remain.
    if (units > 0 && IsHighSurrogate(out[units - 1])) --units;
    // The terminator goes at index units, so `out` must have room for one unit past
    // COMPOSITION_READ_BYTES / 2.
    out[units] = 0;
    return units;
}

void CancelComposition(HIMC context) { LateBoundApi.ImmNotifyIME(context, NI_COMPOSITIONSTR, CPS_CANCEL, 0); }

void SetCompositionText(HIMC context, const wchar_t *text)
{
    // The length is given in bytes without the terminator; for example, 3 characters give 6.
    LateBoundApi.ImmSetCompositionStringW(context, SCS_SETSTR, const_cast<wchar_t *>(text),
                                          static_cast<DWORD>(std::wcslen(text) * 2), nullptr, 0);
}

void ReadOpenStatus(HIMC context) { TextInputState.run.imeOpen = LateBoundApi.ImmGetOpenStatus(context) ? 1 : 0; }

void PushResultString(HIMC context)
{
    // The first call passes a null buffer and only asks for the size. No result, or an error,
    // means nothing is pushed.
    const LONG bytes = LateBoundApi.ImmGetCompositionStringW(context, GCS_RESULTSTR, nullptr, 0);
    if (bytes <= 0) return;
    // Two extra zeroed bytes keep the buffer terminated even when the IME fills all `bytes`.
    auto *result = static_cast<wchar_t *>(QN_ALLOC_ZEROED(static_cast<size_t>(bytes) + 2));
    if (result == nullptr) return;
    const LONG read = LateBoundApi.ImmGetCompositionStringW(context, GCS_RESULTSTR, result, static_cast<DWORD>(bytes));
    // Each unit is pushed as a typed character. The loop stops at whichever is smaller: the bytes
    // read or the size first reported.
    for (LONG i = 0; i < read / 2 && i < bytes / 2; ++i) PushInputCharW(result[i]);
    QN_FREE(result);
}

LRESULT OnComposition(HWND window, LPARAM flags)
{
    const ImeContext context(window);
    if (!context) return 0;
    TextInputRunRecord &r = TextInputState.run;
    if (flags & GCS_COMPSTR) {
        // The old composition state is cleared before the new string is read into r.composition.
        ClearComposition();
        ReadCompositionText(context.get(), GCS_COMPSTR, r.composition);
    }
    if (flags & GCS_RESULTSTR) {
        // Committed text is delivered first. After that, the IME may already hold a new
        // composition, so it is read again.
        PushResultString(context.get());
        ClearComposition();
        ReadCompositionText(context.get(), GCS_COMPSTR, r.composition);
        // The candidates belonged to the text just committed.
        FreeCandidateBlock();
    }
    if (flags & GCS_CURSORPOS) {
        // For GCS_CURSORPOS the call returns a unit position, not a byte count, and passes no
        // buffer.
        const LONG units = LateBoundApi.ImmGetCompositionStringW(context.get(), GCS_CURSORPOS, nullptr, 0);
        // The unit position becomes a character index over r.composition. A negative error value
        // counts as 0.
        const int cursor = UnitsToCharCount(r.composition, units < 0 ? 0 : static_cast<int>(units));
        // A cursor that moved means another clause is targeted, so the old candidate list is
        // dropped.
        if (r.candidateBlock != nullptr && cursor != r.compositionCursor) FreeCandidateBlock();
        r.compositionCursor = cursor;
    }
    if (flags & GCS_COMPCLAUSE) {
        const LONG bytes = LateBoundApi.ImmGetCompositionStringW(context.get(), GCS_COMPCLAUSE, r.clauses,
                                                                 sizeof r.clauses);
        // Clause offsets are DWORDs, so the count is bytes / 4, clamped to the array; for example,
        // 12 bytes give 3 entries.
        r.clauseCount = bytes <= 0 ? 0 : static_cast<int>(bytes > LONG(sizeof r.clauses) ? sizeof r.clauses : bytes) / 4;
    }
    if (flags & GCS_COMPATTR) {
        const LONG bytes = LateBoundApi.ImmGetCompositionStringW(context.get(), GCS_COMPATTR, r.attributes,
                                                                 sizeof r.attributes);
        // Attributes are one byte per unit, so the byte count is the entry count, clamped to the
        // array size.
        r.attributeCount = bytes <= 0 ? 0 : static_cast<int>(bytes > LONG(sizeof r.attributes) ? sizeof r.attributes : bytes);
    }
    return 0;
}

void ReadImmCandidates(HWND window)
{
    const ImeContext context(window);
    if (!context) return;
    // A size query with no buffer; 0 means no list, and the current block is left as it is.
    const DWORD size = LateBoundApi.ImmGetCandidateListW(context.get(), 0, nullptr, 0);
    if (size == 0) return;
    // The old block is freed only once a new list is known to exist.
    FreeCandidateBlock();
    auto *block = static_cast<uint8_t *>(QN_ALLOC_ZEROED(size));
    if (block == nullptr) {
        WriteLogFormatUtf16(L"漢字変換候補を保存するメモリの確保に失敗しました( 確保しようとしたサイズ %d バイト )\n",
                            static_cast<int>(size));
        return;
    }
    // The second call fills the block. If it fails, the block is freed, and no candidates remain
    // because the old block was already dropped.
    if (LateBoundApi.ImmGetCandidateListW(context.get(), 0, reinterpret_cast<CANDIDATELIST *>(block), size) == 0) {
        QN_FREE(block);
        WriteLogFormatUtf16(L"漢字変換候補の取得に失敗しました  BufSize:%d\n", static_cast<int>(size));
        return;
    }
    // From here the run record owns the block; FreeCandidateBlock releases it.
    TextInputState.run.candidateBlock = block;
    TextInputState.run.candidateBlockSize = static_cast<int>(size);
}

LRESULT OnNotify(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    TextInputRunRecord &r = TextInputState.run;
    switch (wParam) {
    case IMN_OPENCANDIDATE:
    case IMN_CHANGECANDIDATE:
    case IMN_SETCANDIDATEPOS:
        // With text services the sink reports the candidates instead.
        if (r.threadManager == nullptr) ReadImmCandidates(window);
        return 0;
    case IMN_CLOSECANDIDATE:
        FreeCandidateBlock();
        return 0;
    case IMN_SETOPENSTATUS: {
        // A second IMN_SETOPENSTATUS that arrives during the nested pump below is swallowed, so
        // the pump is never entered twice.
        if (r.openStatusReentry) return 0;
        // Let the IME's own handling and the messages it posts run before
        // the new state is read; the pump nested here is cut off after 2 ms.
        r.openStatusReentry = 1;
        DefWindowProcW(window, message, wParam, lParam);
        const int64_t start = GetMicrosecondCount();
        // The loop ends when the pump returns nonzero or when 2 ms have passed, whichever comes
        // first.
        while (PumpWindowMessages() == 0 && GetMicrosecondCount() - start < OPEN_STATUS_PUMP_MICROSECONDS) {
        }
        // The guard is cleared before the status is read, so later notifications are handled
        // normally.
        r.openStatusReentry = 0;
        const ImeContext context(window);
        if (context) ReadOpenStatus(context.get());
        return 0;
    }
    default:
        // Notifications not handled here go to the default procedure unchanged.
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

// Offers the active field's selection, or its whole text, for reconversion.
LRESULT OnReconvertRequest(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    KEYINPUTFIELD *field = LookupTextInput(TextInputState.run.activeHandle);
    // Other requests, or having no active field, fall back to the default procedure.
    if (wParam != IMR_RECONVERTSTRING || field == nullptr) return DefWindowProcW(window, message, wParam, lParam);
    // A selectionStart of -1 means there is no selection; the whole text is offered instead.
    const bool selection = field->selectionStart != -1;
    // The offered text starts at the lower end whichever way the selection was made; for example,
    // a selection 7..3 starts at 3 and gives 4 units.
    const int from = selection ? (field->selectionStart < field->selectionEnd ? field->selectionStart
                                                                              : field->selectionEnd)
                               : 0;
    int units = selection ? std::abs(field->selectionEnd - field->selectionStart) : field->length;
    // With no buffer the IME only asks for a size: header, text and terminator. For example, 4
    // units need 8 + RECONVERT_HEADER_BYTES + 2 bytes.
    if (lParam == 0) return units * 2 + RECONVERT_HEADER_BYTES + 2;

    // The IME says how much room it gave; nothing is written past it.
    auto *request = reinterpret_cast<RECONVERTSTRING *>(lParam);
    // `room` counts the text bytes left after the header and the terminator. A buffer smaller than
    // both gets nothing.
    const int room = static_cast<int>(request->dwSize) - RECONVERT_HEADER_BYTES - 2;
    if (room < 0) return 0;
    if (units > room / 2) units = room / 2;
    auto *text = reinterpret_cast<wchar_t *>(reinterpret_cast<uint8_t *>(request) + RECONVERT_HEADER_BYTES);
    std::memcpy(text, field->text + from, static_cast<size_t>(units) * 2);
    text[units] = 0;
    // The cursor is clamped so that it never points past the (possibly shortened) text.
    const int cursor = field->cursor < units ? field->cursor : units;
    request->dwVersion = 0;
    request->dwStrLen = static_cast<DWORD>(units);
    request->dwStrOffset = RECONVERT_HEADER_BYTES;
    // dwCompStrOffset is in bytes but dwCompStrLen in units. For example, with 5 units and the
    // cursor at 2, the offset is 4 and the length is 3.
    request->dwCompStrOffset = selection ? 0 : static_cast<DWORD>(cursor * 2);
    // The range the IME may convert stays inside the string offered.
    request->dwCompStrLen = static_cast<DWORD>(selection ? units : units - cursor);
    request->dwTargetStrLen = 0;
    request->dwTargetStrOffset = 0;

    const ImeContext context(window);
    if (!context) return 0;
    // The query lets the IME adjust the ranges in `request` before SCS_SETRECONVERTSTRING applies
    // them.
    LateBoundApi.ImmSetCompositionStringW(context.get(), SCS_QUERYRECONVERTSTRING, request, request->dwSize, nullptr, 0);
    if (!LateBoundApi.ImmSetCompositionStringW(context.get(), SCS_SETRECONVERTSTRING, request, request->dwSize,
                                               nullptr, 0))
        return 0;
    if (!selection) {
        // The IME's choice, kept inside the text.
        int start = static_cast<int>(request->dwCompStrOffset / 2);
        int end = start + static_cast<int>(request->dwCompStrLen);
        // Both ends are clamped to the field's length before they become its selection.
        start = start < field->length ? start : field->length;
        end = end < field->length ? end : field->length;
        field->selectionStart = start;
        field->selectionEnd = end;
        field->cursor = start;
    }
    // The reconverted text comes back as a result string.
    DeleteTextInputSelection(field);
    return 0;
}

// After re-activation with the IME open: the pending composition is saved,
// the IME closed and opened again, and the composition put back.
void RestoreIme()
{
    TextInputRunRecord &r = TextInputState.run;
    // restoreStep is cleared first, so the restore runs once even when there is no context.
    r.restoreStep = 0;
    const ImeContext context(WindowState.mainWindow);
    if (!context) return;
    r.composition[0] = 0;
    r.savedComposition[0] = 0;
    // The pending composition is saved before the cancel below erases it.
    ReadCompositionText(context.get(), GCS_COMPSTR, r.savedComposition);
    CancelComposition(context.get());
    LateBoundApi.ImmSetOpenStatus(context.get(), FALSE);
    LateBoundApi.ImmSetOpenStatus(context.get(), TRUE);
    LateBoundApi.ImmSetOpenStatus(context.get(), TRUE);
    // Put back after the IME is reopened, so the user's unfinished text survives re-activation.
    SetCompositionText(context.get(), r.savedComposition);
}

// Cuts the composition to what the active field and the program's limit
// allow.
void LimitComposition(const KEYINPUTFIELD &field)
{
    TextInputRunRecord &r = TextInputState.run;
    // With neither the field limit nor a program limit set, the composition is never cut.
    if (!r.limitToField && r.compositionLimit == 0) return;
    // Both lengths are measured in bytes of the narrow text encoding, the unit
    // ComputeCompositionLimit works in.
    const int fieldBytes = NarrowBytesOfText(field.text, field.length);
    const int compositionBytes = NarrowBytesOfText(r.composition, static_cast<int>(std::wcslen(r.composition)));
    const int limit = ComputeCompositionLimit(field, fieldBytes, compositionBytes);
    // A negative limit means nothing needs cutting.
    if (limit < 0) return;
    const ImeContext context(WindowState.mainWindow);
    if (!context) return;
    wchar_t current[COMPOSITION_UNITS];
    // The live string is read from the IME rather than r.composition, so the cut applies to what
    // the IME holds now.
    ReadCompositionText(context.get(), GCS_COMPSTR, current);
    char narrow[COMPOSITION_UNITS * 4 + 4];
    // If transcoding fails, the composition is left as it is.
    if (TranscodeText(current, ENCODING_UTF16LE, narrow, sizeof narrow, GetNarrowTextEncoding()) <= 0) return;
    if (static_cast<int>(std::strlen(narrow)) <= limit) return;
    // The cut lands on a character boundary; for example, a limit of 4 on "abcdef" keeps "abcd".
    narrow[CutToWholeChars(narrow, limit)] = 0;
    wchar_t cut[COMPOSITION_UNITS];
    // A failed transcode back to UTF-16 leaves an empty composition.
    if (TranscodeText(narrow, GetNarrowTextEncoding(), cut, sizeof cut, ENCODING_UTF16LE) <= 0) cut[0] = 0;
    // Cancelling first makes the shortened text replace the composition rather than join it.
    CancelComposition(context.get());
    SetCompositionText(context.get(), cut);
}

void ReleaseTextServices()
{
    TextInputRunRecord &r = TextInputState.run;
    if (r.threadManager != nullptr) {
        // Deactivate pairs with the ActivateEx in StartTextServices and comes before the last
        // Release.
        r.threadManager->Deactivate();
        r.threadManager->Release();
        r.threadManager = nullptr;
    }
    // The pointer is cleared even when it was already null, so repeated calls do nothing.
    if (r.sink != nullptr) r.sink->Release();
    r.sink = nullptr;
}

// On Windows 7 and later the candidate lists come from the thread manager's
// UI elements; any failure leaves IMM alone in charge.
void StartTextServices()
{
    TextInputRunRecord &r = TextInputState.run;
    // Text services are used only from version code TEXT_SERVICES_VERSION upward and when
    // CoCreateInstance could be loaded.
    if (WindowState.osVersionCode < TEXT_SERVICES_VERSION || LateBoundApi.CoCreateInstance == nullptr) return;
    void *object = nullptr;
    if (FAILED(LateBoundApi.CoCreateInstance(TSF_THREAD_MANAGER_CLASS, nullptr, CLSCTX_INPROC_SERVER,
                                             TSF_THREAD_MANAGER_EX, &object)) ||
        object == nullptr)
        return;
    auto *manager = static_cast<ITfThreadMgrEx *>(object);
    TfClientId client = 0;
    // If activation fails, the manager is released and IMM alone handles the candidates.
    if (FAILED(manager->ActivateEx(&client, UI_ELEMENT_ENABLED_ONLY))) {
        manager->Release();
        return;
    }
    // Stored before the sink is made, so ReleaseTextServices can undo everything on any later
    // failure.
    r.threadManager = manager;
    r.sink = new (std::nothrow) QN_UIElementSink;
    ITfSource *source = nullptr;
    bool advised = false;
    if (r.sink != nullptr && SUCCEEDED(manager->QueryInterface(TSF_SOURCE, reinterpret_cast<void **>(&source))) &&
        source != nullptr) {
        // The cookie is kept for UnadviseSink in TerminateTextInput.
        advised = SUCCEEDED(source->AdviseSink(IID_D_ITfUIElementSink, r.sink, &r.sinkCookie));
        source->Release();
    }
    // Without a working sink, the manager is deactivated and released; OnNotify then reads
    // candidates through IMM again.
    if (!advised) ReleaseTextServices();
}

// The candidate-list element behind a UI element id, or null.
D_ITfCandidateListUIElement *FindCandidateList(DWORD elementId, bool *found)
{
    *found = false;
    ITfThreadMgrEx *manager = TextInputState.run.threadManager;
    if (manager == nullptr) return nullptr;
    ITfUIElementMgr *elements = nullptr;
    if (FAILED(manager->QueryInterface(TSF_UI_ELEMENT_MANAGER, reinterpret_cast<void **>(&elements))) ||
        elements == nullptr)
        return nullptr;
    ITfUIElement *element = nullptr;
    D_ITfCandidateListUIElement *list = nullptr;
    if (SUCCEEDED(elements->GetUIElement(elementId, &element)) && element != nullptr) {
        *found = true;
        if (FAILED(element->QueryInterface(IID_D_ITfCandidateListUIElement, reinterpret_cast<void **>(&list))))
            list = nullptr;
        element->Release();
    }
    elements->Release();
    return list;
}

// Looks the element up and, when it is a candidate list, hands it to `use`;
// E_INVALIDARG when there is no such element.
template <class Use> HRESULT WithCandidateList(DWORD elementId, Use use)
{
    bool found = false;
    D_ITfCandidateListUIElement *list = FindCandidateList(elementId, &found);
    // Only an unknown id gives E_INVALIDARG. A non-candidate element gives S_OK and `use` is not
    // called.
    if (!found) return E_INVALIDARG;
    if (list != nullptr) {
        use(list);
        // Drops the reference that FindCandidateList's QueryInterface added.
        list->Release();
    }
    return S_OK;
}

} // namespace

// ---- The UI-element sink ------------------------------------------------------------

HRESULT STDMETHODCALLTYPE QN_UIElementSink::QueryInterface(REFIID iid, void **out)
{
    if (out == nullptr) return E_INVALIDARG;
    *out = nullptr;
    // Answers only IUnknown and the UI-element sink; every other interface gets E_NOINTERFACE with
    // a null output.
    if (!IsEqualIID(iid, UNKNOWN_INTERFACE) && !IsEqualIID(iid, IID_D_ITfUIElementSink)) return E_NOINTERFACE;
    *out = static_cast<ITfUIElementSink *>(this);
    // Each successful query adds a reference, which the caller must release.
    AddRef();
    return S_OK;
}

ULONG STDMETHODCALLTYPE QN_UIElementSink::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&references_)); }

ULONG STDMETHODCALLTYPE QN_UIElementSink::Release()
{
    const LONG count = InterlockedDecrement(&references_);
    // The object deletes itself at zero. The returned count comes from the local, not from the
    // freed object.
    if (count == 0) delete this;
    return static_cast<ULONG>(count);
}

HRESULT STDMETHODCALLTYPE QN_UIElementSink::BeginUIElement(DWORD elementId, BOOL *show)
{
    // FALSE is set for every element, so the IME shows none of its own UI and the engine draws it.
    if (show != nullptr) *show = FALSE;
    return WithCandidateList(elementId, [](D_ITfCandidateListUIElement *list) {
        // The depth counts candidate lists that are open, so nested Begin/End pairs free the block
        // only at the last End.
        ++TextInputState.run.uiElementDepth;
        ReadCandidateListElement(list);
    });
}

HRESULT STDMETHODCALLTYPE QN_UIElementSink::UpdateUIElement(DWORD elementId)
{
    return WithCandidateList(elementId, [](D_ITfCandidateListUIElement *list) { ReadCandidateListElement(list); });
}

HRESULT STDMETHODCALLTYPE QN_UIElementSink::EndUIElement(DWORD elementId)
{
    return WithCandidateList(elementId, [](D_ITfCandidateListUIElement *) {
        // The depth is clamped at zero, so an unmatched End cannot push it below zero.
        if (--TextInputState.run.uiElementDepth <= 0) {
            TextInputState.run.uiElementDepth = 0;
            FreeCandidateBlock();
        }
    });
}

int ReadCandidateListElement(D_ITfCandidateListUIElement *element)
{
    // The old block is freed first, so a failed read leaves a header with count 0.
    FreeCandidateBlock();
    UINT count = 0;
    UINT selection = 0;
    if (FAILED(element->GetSelection(&selection)) || FAILED(element->GetCount(&count)) || count == 0)
        return StoreCandidates(0, 0, nullptr);
    // One slot per candidate, zeroed so that unread slots stay null.
    auto *strings = static_cast<BSTR *>(QN_ALLOC_ZEROED(sizeof(BSTR) * count));
    if (strings == nullptr) {
        WriteLogFormatUtf16(L"漢字変換候補を保存するメモリの確保に失敗しました( 確保しようとしたサイズ %d バイト )\n",
                            static_cast<int>(sizeof(BSTR) * count));
        return -1;
    }
    for (UINT i = 0; i < count; ++i)
        if (FAILED(element->GetString(i, &strings[i]))) strings[i] = nullptr;
    const int result = StoreCandidates(static_cast<int>(count), static_cast<int>(selection), strings);
    // The strings are freed right after StoreCandidates returns, so whatever it keeps must be its
    // own copy.
    for (UINT i = 0; i < count; ++i)
        if (strings[i] != nullptr && LateBoundApi.SysFreeString != nullptr) LateBoundApi.SysFreeString(strings[i]);
    QN_FREE(strings);
    return result;
}

// ---- Start-up, end and the per-frame service ------------------------------------------

int InitializeTextInput()
{
    WriteLogTextUtf16(L"文字コードバッファの初期化を行います... ");
    // The run record is reset before StartTextServices, so threadManager and sink start out null.
    TextInputState.run = TextInputRunRecord{};
    StartTextServices();
    WriteLogTextUtf16(L"完了しました\n");
    return 0;
}

int TerminateTextInput()
{
    TextInputRunRecord &r = TextInputState.run;
    // The sink is unadvised only when both exist, using the cookie saved by StartTextServices.
    if (r.threadManager != nullptr && r.sink != nullptr) {
        ITfSource *source = nullptr;
        if (SUCCEEDED(r.threadManager->QueryInterface(TSF_SOURCE, reinterpret_cast<void **>(&source))) &&
            source != nullptr) {
            source->UnadviseSink(r.sinkCookie);
            source->Release();
        }
    }
    // Release comes after unadvising, so the manager never holds a sink that is being released.
    ReleaseTextServices();
    FreeCandidateBlock();
    FreeImeInputData();
    return 0;
}

int ServiceImeAndTextInput()
{
    TextInputRunRecord &r = TextInputState.run;
    // A restore requested by NoteImeOpenOnActivation runs at the start of the next service.
    if (r.restoreStep == 1) RestoreIme();
    // An activeHandle of -1 means no field is active: nothing to limit or edit.
    if (r.activeHandle == -1) return 0;
    const KEYINPUTFIELD *field = LookupTextInput(r.activeHandle);
    // A handle that no longer resolves gives -1.
    if (field == nullptr) return -1;
    if (field->ended) return 0;
    // The composition is cut before the field is edited this frame.
    LimitComposition(*field);
    return ProcessActiveTextInput();
}

// The editing rules run inside the pump, where IsKeyDown's inactive wait
// would pump again and, under the pump's re-entry guard, never return: read
// the key table the pump has just refreshed, or the system's key state when
// the engine's input is off.
int EditingKeyDown(int keyCode)
{
    // keyTable is indexed by key code, and its high bit means pressed; codes outside 0..255 read
    // as up.
    if (InputState.initialised) return keyCode >= 0 && keyCode < 256 && (InputState.keyTable[keyCode] & 0x80) != 0;
    // The key code is mapped to a virtual key; GetKeyState's high bit is the pressed state.
    return (GetKeyState(KeyCodeToVirtualKey(keyCode)) & 0x8000) != 0 ? 1 : 0;
}

int UpdateImeEnable(int force)
{
    TextInputStateRecord &s = TextInputState;
    // The IME stays on while the program asks for it or any key-input field exists.
    const int enabled = s.settings.useIme || s.run.fieldExists ? 1 : 0;
    // Without `force`, an unchanged state makes no system call.
    if (enabled == s.settings.imeEnabled && !force) return 0;
    if (LateBoundApi.WINNLSEnableIME != nullptr) LateBoundApi.WINNLSEnableIME(WindowState.mainWindow, enabled);
    s.settings.imeEnabled = enabled;
    // Turning the IME off also drops candidates and composition, which would otherwise stay drawn.
    if (!enabled) {
        FreeCandidateBlock();
        ClearComposition();
        s.run.composing = 0;
    }
    return 0;
}

int SetUseIme(int flag)
{
    TextInputState.settings.useIme = flag;
    // Re-evaluated without force, so nothing is sent when the result does not change.
    return UpdateImeEnable(0);
}

int GetImeUseSetting() { return TextInputState.settings.useIme; }

int NoteImeOpenOnActivation()
{
    // Only an enabled IME that is open at activation is marked for RestoreIme.
    if (!TextInputState.settings.imeEnabled) return 0;
    const ImeContext context(WindowState.mainWindow);
    if (!context) return 0;
    ReadOpenStatus(context.get());
    if (TextInputState.run.imeOpen) TextInputState.run.restoreStep = 1;
    return 0;
}

int CancelImeComposition()
{
    // Nothing is cancelled while the IME is disabled or closed.
    if (!TextInputState.settings.imeEnabled || !TextInputState.run.imeOpen) return 0;
    const ImeContext context(WindowState.mainWindow);
    if (!context) return 0;
    ClearComposition();
    CancelComposition(context.get());
    return 0;
}

void NotifyImeCandidatePage(int pageSize, int pageStart)
{
    const ImeContext context(WindowState.mainWindow);
    if (!context) return;
    // The page size is sent before the page start.
    LateBoundApi.ImmNotifyIME(context.get(), NI_SETCANDIDATE_PAGESIZE, 0, static_cast<DWORD>(pageSize));
    LateBoundApi.ImmNotifyIME(context.get(), NI_SETCANDIDATE_PAGESTART, 0, static_cast<DWORD>(pageStart));
}

LRESULT HandleImeMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    TextInputRunRecord &r = TextInputState.run;
    // Marks that an IME message arrived and restarts the caret blink for every IME message.
    r.imeMessageSeen = 1;
    RestartCursorBlink();
    switch (message) {
    case WM_IME_STARTCOMPOSITION:
        r.compositionCursor = 0;
        r.composing = 1;
        return 0;   // no system composition window
    case WM_IME_ENDCOMPOSITION:
        ClearComposition();
        r.composing = 0;
        return 0;
    case WM_IME_COMPOSITION: return OnComposition(window, lParam);
    case WM_IME_SETCONTEXT: return DefWindowProcW(window, message, wParam, 0);   // the system draws no IME windows
    case WM_IME_NOTIFY: return OnNotify(window, message, wParam, lParam);
    case WM_IME_REQUEST: return OnReconvertRequest(window, message, wParam, lParam);
    default: return DefWindowProcW(window, message, wParam, lParam);
    }
}

int GetImeInputModeStringW(wchar_t *out)
{
    // -1 means the IME is closed, and `out` is left untouched.
    if (!TextInputState.run.imeOpen) return -1;
    DWORD mode = 0;
    DWORD sentence = 0;
    const ImeContext context(WindowState.mainWindow);
    // Without a context the mode stays 0, and the name for mode 0 is copied.
    if (context) LateBoundApi.ImmGetConversionStatus(context.get(), &mode, &sentence);
    // `out` must hold the longest name ImeInputModeName can return.
    std::wcscpy(out, ImeInputModeName(mode));
    return 0;
}

} // namespace Quarn
