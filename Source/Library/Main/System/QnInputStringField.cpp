// Key-input handles: the table of 256 editable text fields, their public
// operations, and the editing rules that the per-frame IME service applies
// to the active field as it drains the character buffer (insertion under the
// length and character-class limits, selection, clipboard, cursor and line
// movement, Enter and Esc). The program creates, activates, reads and
// deletes fields; drawing reads them through LookupTextInput.

#include "System/QnInputString.h"

#include "Base/QnChar.h"
#include "Base/QnCharWide.h"
#include "Base/QnMemory.h"
#include "Base/QnRuntime.h"
#include "System/QnSystem.h"
#include "Quarn/QnCharPrint.h"
#include "Quarn/QnWindow.h"

#include <cwchar>

namespace Quarn {

namespace {

// Key codes handed to KeyDown in ApplyCharacter. Shift turns cursor movement into selection.
// Control makes Home and End jump to the ends of the whole text instead of the current line.
constexpr int KEY_LEFT_SHIFT = 42;
constexpr int KEY_RIGHT_SHIFT = 54;
constexpr int KEY_LEFT_CONTROL = 29;
constexpr int KEY_RIGHT_CONTROL = 157;

// UTF-16 surrogate ranges. A high unit followed by a low unit is one character, and the helpers
// below use these checks so that cursor moves, deletions and truncation never stop between the two
// units.
bool IsHighSurrogate(wchar_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(wchar_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Handle layout: the slot is in bits 0–15, the check number starts at bit 16 and the handle type
// at bit 26. LookupTextInput reads the check back through a 10-bit mask and the type through a
// 5-bit mask. Example: slot 3 with check 5 gives 3 | 327680 = 327683, plus the type bits.
int MakeHandle(int slot, int check) { return slot | (check << 16) | (TEXT_INPUT_HANDLE_TYPE << 26); }

int HandleOf(const KEYINPUTFIELD &field)
{
    // The slot is the field's index found by pointer difference, so this only works for a field
    // that lives inside TextInputState.run.fields.
    return MakeHandle(static_cast<int>(&field - TextInputState.run.fields), field.checkNumber);
}

bool KeyDown(int keyCode)
{
    // A query installed with SetTextInputKeyQuery replaces EditingKeyDown entirely; in both cases
    // a nonzero answer means the key is held.
    const TextInputKeyQuery query = TextInputState.settings.keyQuery;
    return (query != nullptr ? query(keyCode) : EditingKeyDown(keyCode)) != 0;
}

// ---- Positions inside a field's text ---------------------------------------------

// Units of the character that starts at `at` (a pair counts as one).
int CharUnitsAt(const KEYINPUTFIELD &f, int at)
{
    // The at + 1 < length test comes first so the low-unit read stays inside the text. A lone
    // surrogate counts as one unit. Example: in "a" followed by a pair, position 1 gives 2.
    return at + 1 < f.length && IsHighSurrogate(f.text[at]) && IsLowSurrogate(f.text[at + 1]) ? 2 : 1;
}

// Units of the character that ends at `at`.
int CharUnitsBefore(const KEYINPUTFIELD &f, int at)
{
    // The at >= 2 guard keeps both reads at or after index 0; a low unit at index 0 or a lone low
    // unit counts as one.
    return at >= 2 && IsLowSurrogate(f.text[at - 1]) && IsHighSurrogate(f.text[at - 2]) ? 2 : 1;
}

// The start of the line that holds position `at`.
int LineStart(const KEYINPUTFIELD &f, int at)
{
    while (at > 0 && f.text[at - 1] != L'\n') --at;
    // The result is the index just after the previous line feed, or 0 on the first line.
    return at;
}

// From `at`, forward by at most `characters` characters, stopping at a line
// feed or the end.
int ForwardOnLine(const KEYINPUTFIELD &f, int at, int characters)
{
    // Counts characters, not units, so a column measured by ColumnOf carries over to another line
    // even when surrogate pairs differ. A shorter line stops the walk at its line feed, leaving
    // the cursor at its end. Example: in "ab\ncd", walking 5 characters from 0 stops at 2.
    for (int c = 0; c < characters && at < f.length && f.text[at] != L'\n'; ++c) at += CharUnitsAt(f, at);
    return at;
}

int ColumnOf(const KEYINPUTFIELD &f, int at)
{
    const int start = LineStart(f, at);
    // UnitsToCharCount turns the unit span from the line start into a character count, so a pair
    // before the cursor counts as one column.
    return UnitsToCharCount(f.text + start, at - start);
}

// Only selectionStart is tested; -1 there means no selection. The anchor may sit after the moving
// end, so SelectionLow and SelectionHigh order the two ends.
bool HasSelection(const KEYINPUTFIELD &f) { return f.selectionStart != -1; }
int SelectionLow(const KEYINPUTFIELD &f) { return f.selectionStart < f.selectionEnd ? f.selectionStart : f.selectionEnd; }
int SelectionHigh(const KEYINPUTFIELD &f) { return f.selectionStart < f.selectionEnd ? f.selectionEnd : f.selectionStart; }

// Both ends at -1 is the empty state that HasSelection tests and GetTextInputSelection reports.
void ClearSelection(KEYINPUTFIELD &f) { f.selectionStart = f.selectionEnd = -1; }

void LowerDrawStartToLength(KEYINPUTFIELD &f)
{
    // Keeps the first drawn position inside the text after the text shrinks.
    if (f.drawStart > f.length) f.drawStart = f.length;
}

void RemoveUnits(KEYINPUTFIELD &f, int at, int count)
{
    // Requires at + count <= length. Only the tail units move; the terminator is rewritten
    // afterwards. Example: length 5, removing 1 unit at 2 moves 2 units from index 3 to 2, then
    // sets length 4 and text[4] = 0.
    wmemmove(f.text + at, f.text + at + count, static_cast<size_t>(f.length - at - count));
    f.length -= count;
    f.text[f.length] = 0;
}

// ---- Editing steps ----------------------------------------------------------------

// Applies a cursor movement: without Shift the selection goes; with Shift
// the old cursor becomes the anchor when there was none and the new cursor
// the moving end. A Shift movement that goes nowhere keeps the selection.
void MoveCursor(KEYINPUTFIELD &f, int to, bool shift)
{
    if (!shift) {
        ClearSelection(f);
    } else if (to != f.cursor) {
        // Only the first Shift movement sets the anchor; later ones leave it and move selectionEnd
        // alone.
        if (!HasSelection(f)) f.selectionStart = f.cursor;
        f.selectionEnd = to;
    }
    f.cursor = to;
}

// Returns -1 only when the temporary buffer cannot be allocated; CutSelection relies on this to
// keep the text when copying failed.
int CopySelectionToClipboard(const KEYINPUTFIELD &f)
{
    const int low = SelectionLow(f);
    const int units = SelectionHigh(f) - low;
    auto *copy = static_cast<wchar_t *>(QN_ALLOC((static_cast<size_t>(units) + 1) * sizeof(wchar_t)));
    if (copy == nullptr) return -1;
    wmemcpy(copy, f.text + low, static_cast<size_t>(units));
    copy[units] = 0;
    SetClipboardTextW(copy);
    QN_FREE(copy);
    return 0;
}

// Pushes the clipboard's text into the character buffer, where the loop that
// is draining it picks the units up; a pair goes in whole or not at all.
// Single-line fields leave out line ends. In a multi-line field the loop
// turns a carriage return into a line feed, so the line feed of a CR LF pair
// is left out or every pasted line end would count twice.
void PasteClipboard(const KEYINPUTFIELD &f)
{
    // A call with a null buffer returns the clipboard text's size in bytes; a size of 0 or less
    // means nothing to paste.
    const int bytes = GetClipboardTextW(nullptr);
    if (bytes <= 0) return;
    // One extra zeroed unit past the clipboard bytes ends the text with 0, so the text[i + 1] read
    // below stays in the buffer.
    auto *text = static_cast<wchar_t *>(QN_ALLOC_ZEROED(static_cast<size_t>(bytes) + sizeof(wchar_t)));
    if (text == nullptr) return;
    if (GetClipboardTextW(text) == 0) {
        const int units = bytes / static_cast<int>(sizeof(wchar_t));
        for (int i = 0; i < units && text[i] != 0; ++i) {
            const wchar_t unit = text[i];
            if (!f.multiLine && (unit == L'\r' || unit == L'\n')) continue;
            if (f.multiLine && unit == L'\n' && i > 0 && text[i - 1] == L'\r') continue;
            if (IsHighSurrogate(unit) && IsLowSurrogate(text[i + 1])) {
                const TextInputRunRecord &r = TextInputState.run;
                // Ring occupancy with wraparound. The pair is pushed only if both units fit within
                // INPUT_CHAR_RING_UNITS - 1, so the ring never holds a lone high half. Example:
                // with a ring of 8 units, read 6 and write 2 give (2 - 6 + 8) % 8 = 4 used.
                const int used = (r.ringWrite - r.ringRead + INPUT_CHAR_RING_UNITS) % INPUT_CHAR_RING_UNITS;
                if (used + 2 <= INPUT_CHAR_RING_UNITS - 1) {
                    PushInputCharW(unit);
                    PushInputCharW(text[i + 1]);
                }
                // Skips the low unit whether or not the pair was pushed, so a dropped pair leaves
                // no half behind.
                ++i;
                continue;
            }
            PushInputCharW(unit);
        }
    }
    QN_FREE(text);
}

void InsertCharacter(KEYINPUTFIELD &f, const wchar_t *units, int u)
{
    // The selection is replaced by the typed character, and it is deleted even when the checks
    // below then reject that character.
    DeleteTextInputSelection(&f);
    const wchar_t c = units[0];
    // Number fields accept digits anywhere, a minus sign only at position 0 (tested after the
    // selection is gone), and a point only while the text has none.
    if (f.numbersOnly) {
        const bool digit = c >= L'0' && c <= L'9';
        const bool minus = c == L'-' && f.cursor == 0;
        const bool point = c == L'.' && wmemchr(f.text, L'.', static_cast<size_t>(f.length)) == nullptr;
        if (!digit && !minus && !point) return;
    }
    // n is the narrow-encoding byte count of the new character and t that of the whole text. The
    // maximum caps both narrow bytes and units.
    const int n = NarrowBytesOfChar(units, u);
    int t = NarrowBytesOfText(f.text, f.length);
    if (f.singleByteOnly && n != 1) return;
    if (f.doubleByteOnly && n == 1) return;
    // The text buffer holds maximumLength units, so a character that needs
    // more units than narrow bytes (a surrogate pair the narrow encoding
    // lacks) is also limited by the units it takes.
    const int maximum = f.maximumLength;
    if (n > maximum || u > maximum) return;
    auto overflows = [&] { return t + n > maximum || f.length + u > maximum; };
    // In overflow mode 1, a full field refuses a character typed at or near the end. Otherwise the
    // loop trims characters from the end. Example: maximum 4 with "abcd". Typing 'e' at cursor 4
    // is refused in mode 1; in other modes 'd' goes, the cursor clamps to 3, and the result is
    // "abce". At cursor 1, both modes trim and give "aebc".
    if (TextInputState.run.overflowMode == 1 && overflows() && f.cursor + u > f.length) return;
    // Ends because each pass removes at least one character, and the check above guarantees an
    // empty field has room.
    while (overflows() && f.length > 0) {
        const int last = CharUnitsBefore(f, f.length);
        t -= NarrowBytesOfChar(f.text + f.length - last, last);
        RemoveUnits(f, f.length - last, last);
        if (f.cursor > f.length) f.cursor = f.length;
    }
    // Opens a gap of u units at the cursor. The buffer holds maximumLength units plus the
    // terminator.
    wmemmove(f.text + f.cursor + u, f.text + f.cursor, static_cast<size_t>(f.length - f.cursor));
    wmemcpy(f.text + f.cursor, units, static_cast<size_t>(u));
    f.cursor += u;
    f.length += u;
    f.text[f.length] = 0;
}

void Backspace(KEYINPUTFIELD &f)
{
    if (HasSelection(f)) {
        DeleteTextInputSelection(&f);
        return;
    }
    if (f.cursor <= 0) return;
    const int back = CharUnitsBefore(f, f.cursor);
    // The removed character is tested before removal. If it was a line feed and the cursor is now
    // at or before drawStart, drawStart moves to the start of the joined line so that line stays
    // visible.
    const bool lineFeed = f.text[f.cursor - back] == L'\n';
    RemoveUnits(f, f.cursor - back, back);
    f.cursor -= back;
    if (lineFeed && f.cursor <= f.drawStart) f.drawStart = LineStart(f, f.cursor);
    LowerDrawStartToLength(f);
}

void CutSelection(KEYINPUTFIELD &f)
{
    // Text is deleted only after a successful copy.
    if (CopySelectionToClipboard(f) == 0) DeleteTextInputSelection(&f);
}

void ForwardDelete(KEYINPUTFIELD &f, bool shift)
{
    if (HasSelection(f)) {
        // Shift+Delete with a selection cuts it to the clipboard; plain Delete only removes it.
        if (shift) CutSelection(f);
        else DeleteTextInputSelection(&f);
    } else if (f.cursor < f.length) {
        RemoveUnits(f, f.cursor, CharUnitsAt(f, f.cursor));
        LowerDrawStartToLength(f);
    }
}

void EndField(KEYINPUTFIELD &f, bool cancelled)
{
    // Clearing the active handle makes ProcessActiveTextInput skip everything until the field is
    // activated again. GetTextInputState then reports 2 for a cancelled field or 1 for an ended
    // one.
    if (cancelled) f.cancelled = 1;
    f.ended = 1;
    TextInputState.run.activeHandle = -1;
}

void MoveUp(KEYINPUTFIELD &f, bool shift)
{
    if (f.cursor == 0) return;
    int to;
    // At a line start the target is the start of the previous line; otherwise the column is kept
    // there. Example: in "abc\nde" with the cursor at 6, the column is 2 and the line start is 4,
    // so the cursor goes to 0 + 2 = 2.
    if (f.text[f.cursor - 1] == L'\n') {
        to = LineStart(f, f.cursor - 1);
    } else {
        const int start = LineStart(f, f.cursor);
        if (start == 0) {
            to = f.cursor;   // no earlier line
        } else {
            to = ForwardOnLine(f, LineStart(f, start - 1), ColumnOf(f, f.cursor));
        }
    }
    MoveCursor(f, to, shift);
    // Scrolls the first drawn position back when the cursor moves above it.
    if (f.cursor < f.drawStart) f.drawStart = f.cursor;
}

void MoveDown(KEYINPUTFIELD &f, bool shift)
{
    if (f.cursor >= f.length) return;
    int end = f.cursor;
    while (end < f.length && f.text[end] != L'\n') ++end;
    // On the last line the cursor stays. Example: in "ab\ncdef" with the cursor at 1, end is 2,
    // and walking 1 character from 3 gives 4.
    const int to = end == f.length ? f.cursor : ForwardOnLine(f, end + 1, ColumnOf(f, f.cursor));
    MoveCursor(f, to, shift);
}

void MoveLeft(KEYINPUTFIELD &f, bool shift)
{
    if (f.cursor <= 0) {
        // Still calls MoveCursor so that, without Shift, the selection is cleared even at position
        // 0.
        MoveCursor(f, f.cursor, shift);
        return;
    }
    const int to = f.cursor - CharUnitsBefore(f, f.cursor);
    const bool lineFeed = f.text[to] == L'\n';
    MoveCursor(f, to, shift);
    if (lineFeed && f.cursor <= f.drawStart) f.drawStart = LineStart(f, f.cursor);
}

void ApplyCharacter(KEYINPUTFIELD &f, const wchar_t *units, int u)
{
    // Shift is read once per character from the current key state, not from when the character was
    // queued.
    const bool shift = KeyDown(KEY_LEFT_SHIFT) || KeyDown(KEY_RIGHT_SHIFT);
    // Editing commands arrive through the same character buffer as typed text; any unit that is
    // not an EDIT_ code is inserted.
    switch (units[0]) {
    case EDIT_COPY:
        if (HasSelection(f)) CopySelectionToClipboard(f);
        break;
    case EDIT_BACKSPACE: Backspace(f); break;
    case EDIT_TAB: break;
    case EDIT_ENTER:
        if (f.multiLine) InsertCharacter(f, L"\n", 1);
        else EndField(f, false);
        break;
    case EDIT_DELETE: ForwardDelete(f, shift); break;
    case EDIT_PASTE: PasteClipboard(f); break;
    case EDIT_CUT:
        if (HasSelection(f)) CutSelection(f);
        break;
    case EDIT_END: {
        int to = f.cursor;
        // Control+End goes to the end of the text; plain End goes to the end of the current line,
        // before its line feed.
        if (KeyDown(KEY_LEFT_CONTROL) || KeyDown(KEY_RIGHT_CONTROL)) to = f.length;
        else while (to < f.length && f.text[to] != L'\n') ++to;
        MoveCursor(f, to, shift);
        break;
    }
    case EDIT_HOME: {
        const bool control = KeyDown(KEY_LEFT_CONTROL) || KeyDown(KEY_RIGHT_CONTROL);
        MoveCursor(f, control ? 0 : LineStart(f, f.cursor), shift);
        break;
    }
    case EDIT_ESCAPE:
        // Esc ends the field only if the field was created with cancelAllowed.
        if (f.cancelAllowed) EndField(f, true);
        break;
    case EDIT_RIGHT:
        // Steps over a whole pair. At the end the cursor stays, but MoveCursor still clears the
        // selection when Shift is up.
        MoveCursor(f, f.cursor < f.length ? f.cursor + CharUnitsAt(f, f.cursor) : f.cursor, shift);
        break;
    case EDIT_LEFT: MoveLeft(f, shift); break;
    case EDIT_UP: MoveUp(f, shift); break;
    case EDIT_DOWN: MoveDown(f, shift); break;
    default: InsertCharacter(f, units, u); break;
    }
}

// Copies at most the maximum length in units, never splitting a pair.
void StoreText(KEYINPUTFIELD &f, const wchar_t *text)
{
    int units = 0;
    while (units < f.maximumLength && text[units] != 0) {
        // text[units + 1] is read only after text[units] proved nonzero, so it is the next unit or
        // the terminator. Example: with a maximum of 3, "ab" followed by a pair stops at 2 units,
        // because the pair would make 4.
        const int step = IsHighSurrogate(text[units]) && IsLowSurrogate(text[units + 1]) ? 2 : 1;
        if (units + step > f.maximumLength) break;
        units += step;
    }
    wmemcpy(f.text, text, static_cast<size_t>(units));
    f.text[units] = 0;
    // Storing text puts the cursor at the end and drops any selection.
    f.length = f.cursor = units;
    ClearSelection(f);
    LowerDrawStartToLength(f);
    RestartCursorBlink();
}

int ClampToText(const KEYINPUTFIELD &f, int position)
{
    // Clamps to 0..length without checking pair boundaries.
    return position < 0 ? 0 : position > f.length ? f.length : position;
}

void FreeField(KEYINPUTFIELD &f)
{
    QN_FREE(f.text);
    // The handle is taken before the reset, because the reset clears checkNumber and used and
    // frees the slot for CreateTextInput.
    const int handle = HandleOf(f);
    f = KEYINPUTFIELD{};
    if (TextInputState.run.activeHandle == handle) TextInputState.run.activeHandle = -1;
}

} // namespace

// ---- Engine side ------------------------------------------------------------------

KEYINPUTFIELD *LookupTextInput(int handle)
{
    // Rejects negative handles and other handle types. A handle to a slot reused later fails the
    // 10-bit check comparison unless the counter has wrapped round to the same value.
    if (handle < 0 || ((handle >> 26) & 0x1F) != TEXT_INPUT_HANDLE_TYPE) return nullptr;
    const int slot = handle & 0xFFFF;
    if (slot >= TEXT_INPUT_MAX) return nullptr;
    KEYINPUTFIELD &f = TextInputState.run.fields[slot];
    if (!f.used || f.checkNumber != ((handle >> 16) & 0x3FF)) return nullptr;
    return &f;
}

int DeleteTextInputSelection(KEYINPUTFIELD *field)
{
    KEYINPUTFIELD &f = *field;
    // Returns 0 whether or not there was a selection.
    if (!HasSelection(f)) return 0;
    const int low = SelectionLow(f);
    RemoveUnits(f, low, SelectionHigh(f) - low);
    f.cursor = low;
    ClearSelection(f);
    LowerDrawStartToLength(f);
    return 0;
}

int ProcessActiveTextInput()
{
    const int active = TextInputState.run.activeHandle;
    if (active == -1) return 0;
    KEYINPUTFIELD *field = LookupTextInput(active);
    // A stale active handle returns -1 and leaves the active handle unchanged.
    if (field == nullptr) return -1;
    wchar_t units[2];
    int count;
    // units has room for one pair, and count is the number of units read, passed on as u. The loop
    // stops once Enter or Esc ends the field, leaving later characters in the buffer.
    // PasteClipboard pushes into this same buffer, so pasted text is inserted by later passes of
    // this loop.
    while (!field->ended && (count = ReadWholeCharW(units, 1)) > 0) {
        // Restarting the blink for each character keeps the cursor shown while typing.
        RestartCursorBlink();
        ApplyCharacter(*field, units, count);
    }
    return 0;
}

TextInputKeyQuery SetTextInputKeyQuery(TextInputKeyQuery query)
{
    // Returns the previous query so the caller can restore it; setting nullptr brings back
    // EditingKeyDown.
    const TextInputKeyQuery previous = TextInputState.settings.keyQuery;
    TextInputState.settings.keyQuery = query;
    return previous;
}

void RestartCursorBlink()
{
    // blinkStamp is the time the current blink phase started, and it starts in the visible phase.
    TextInputState.run.blinkStamp = GetMillisecondCount();
    TextInputState.run.cursorVisible = 1;
}

// ---- Program side -------------------------------------------------------------------

int CreateTextInput(int maximumLength, int cancelAllowed, int singleByteOnly, int numbersOnly, int doubleByteOnly,
                    int multiLine)
{
    // A length of 0 or less is refused; each later size is derived from this value.
    if (maximumLength <= 0) return -1;
    TextInputRunRecord &r = TextInputState.run;
    int slot = 0;
    while (slot < TEXT_INPUT_MAX && r.fields[slot].used) ++slot;
    if (slot == TEXT_INPUT_MAX) return -1;
    // Text first, then the narrow copy: maximum x 4 + 4 bytes in all.
    const size_t bytes = static_cast<size_t>(maximumLength) * 4 + 4;
    auto *block = static_cast<uint8_t *>(QN_ALLOC_ZEROED(bytes));
    if (block == nullptr) return -1;
    KEYINPUTFIELD &f = r.fields[slot];
    f = KEYINPUTFIELD{};
    f.used = 1;
    f.maximumLength = maximumLength;
    f.text = reinterpret_cast<wchar_t *>(block);
    // The narrow copy starts after maximumLength + 1 text units. With a 2-byte wchar_t, the text
    // takes 2m + 2 bytes and the narrow copy the other 2m + 2. Example: m = 10 gives 44 bytes,
    // with the narrow copy at offset 22 and 22 bytes long.
    f.narrowCopy = reinterpret_cast<char *>(block + (static_cast<size_t>(maximumLength) + 1) * sizeof(wchar_t));
    f.narrowCopySize = maximumLength * 2 + 2;
    f.cancelAllowed = cancelAllowed;
    f.singleByteOnly = singleByteOnly;
    f.numbersOnly = numbersOnly;
    f.doubleByteOnly = doubleByteOnly;
    f.multiLine = multiLine;
    ClearSelection(f);
    f.checkNumber = r.checkCounter;
    // The counter wraps to 0 at TEXT_INPUT_CHECK_LIMIT, so each new field's handle differs from
    // the last ones made in the same slot.
    r.checkCounter = r.checkCounter + 1 >= TEXT_INPUT_CHECK_LIMIT ? 0 : r.checkCounter + 1;
    r.fieldExists = 1;
    if (!TextInputState.settings.imeEnabled) UpdateImeEnable(0);
    // Clears the character buffer so keys typed before creation do not land in any field.
    ClearInputCharBuffer();
    return MakeHandle(slot, f.checkNumber);
}

int DeleteTextInput(int handle)
{
    KEYINPUTFIELD *f = LookupTextInput(handle);
    if (f == nullptr) return -1;
    FreeField(*f);
    TextInputRunRecord &r = TextInputState.run;
    // IME use is switched off and fieldExists cleared only when the last field is gone.
    for (const KEYINPUTFIELD &other : r.fields)
        if (other.used) return 0;
    r.fieldExists = 0;
    UpdateImeEnable(0);
    return 0;
}

int DeleteAllTextInputs()
{
    TextInputRunRecord &r = TextInputState.run;
    for (KEYINPUTFIELD &f : r.fields)
        if (f.used) FreeField(f);
    // Deleting all fields also frees the IME composition data and the candidate block.
    FreeImeInputData();
    FreeCandidateBlock();
    r.activeHandle = -1;
    if (r.fieldExists) {
        r.fieldExists = 0;
        UpdateImeEnable(0);
    }
    return 0;
}

int SetActiveTextInput(int handle)
{
    RestartCursorBlink();
    TextInputRunRecord &r = TextInputState.run;
    // Any negative handle deactivates without a lookup.
    if (handle < 0) {
        r.activeHandle = -1;
        return 0;
    }
    KEYINPUTFIELD *f = LookupTextInput(handle);
    if (f == nullptr) return -1;
    // Re-activating the field that is already active and still editing keeps its state and
    // buffered characters.
    if (handle == r.activeHandle && !f->ended) return 0;
    if (r.activeHandle != -1) {
        KEYINPUTFIELD *previous = LookupTextInput(r.activeHandle);
        // A stale previous handle makes the call fail before anything switches.
        if (previous == nullptr) return -1;
        ClearSelection(*previous);
    }
    ClearInputCharBuffer();
    r.activeHandle = handle;
    // Activation clears the end and cancel flags, so an ended field can be edited again.
    f->ended = f->cancelled = 0;
    return 0;
}

int GetActiveTextInput() { return TextInputState.run.activeHandle; }

int GetTextInputState(int handle)
{
    const KEYINPUTFIELD *f = LookupTextInput(handle);
    if (f == nullptr) return -1;
    // 2 means cancelled by Esc, 1 ended by Enter, 0 still editing.
    return f->cancelled ? 2 : f->ended ? 1 : 0;
}

int RestartTextInput(int handle)
{
    KEYINPUTFIELD *f = LookupTextInput(handle);
    if (f == nullptr) return -1;
    // Clears only ended; cancelled and the active handle stay as they were.
    f->ended = 0;
    return 0;
}

int GetTextInputStringW(wchar_t *out, int handle)
{
    const KEYINPUTFIELD *f = LookupTextInput(handle);
    if (f == nullptr) return -1;
    // Copies length + 1 units including the terminator; out must hold that many.
    wmemcpy(out, f->text, static_cast<size_t>(f->length) + 1);
    return 0;
}

int GetTextInputString(char *out, int handle)
{
    const KEYINPUTFIELD *f = LookupTextInput(handle);
    if (f == nullptr) return -1;
    // The narrow result is limited to narrowCopySize bytes.
    TranscodeText(f->text, ENCODING_UTF16LE, out, f->narrowCopySize, GetNarrowTextEncoding());
    return 0;
}

int SetTextInputStringW(const wchar_t *text, int handle)
{
    KEYINPUTFIELD *f = LookupTextInput(handle);
    if (f == nullptr || text == nullptr) return -1;
    StoreText(*f, text);
    return 0;
}

int SetTextInputString(const char *text, int handle)
{
    KEYINPUTFIELD *f = LookupTextInput(handle);
    if (f == nullptr || text == nullptr) return -1;
    const WideText wide(text);
    // A null result means the narrow text could not be converted.
    if (wide.get() == nullptr) return -1;
    StoreText(*f, wide.get());
    return 0;
}

int SetTextInputNumber(int value, int handle)
{
    wchar_t text[32];
    WideSnprintf(text, 32, L"%d", value);
    return SetTextInputStringW(text, handle);
}

int SetTextInputNumberF(float value, int handle)
{
    wchar_t text[64];
    // StoreText cuts the printed value to the field's maximum length.
    WideSnprintf(text, 64, L"%f", static_cast<double>(value));
    return SetTextInputStringW(text, handle);
}

int GetTextInputNumber(int handle)
{
    const KEYINPUTFIELD *f = LookupTextInput(handle);
    if (f == nullptr) return -1;
    // Text with a point is parsed as a double and truncated toward zero. Example: "3.9" gives 3
    // and "-2.5" gives -2.
    if (wmemchr(f->text, L'.', static_cast<size_t>(f->length)) != nullptr)
        return static_cast<int>(std::wcstod(f->text, nullptr));
    return static_cast<int>(std::wcstol(f->text, nullptr, 10));
}

float GetTextInputNumberF(int handle)
{
    const KEYINPUTFIELD *f = LookupTextInput(handle);
    if (f == nullptr) return -1.0f;
    return static_cast<float>(std::wcstod(f->text, nullptr));
}

int GetTextInputCursor(int handle)
{
    const KEYINPUTFIELD *f = LookupTextInput(handle);
    return f == nullptr ? -1 : f->cursor;
}

int SetTextInputCursor(int position, int handle)
{
    KEYINPUTFIELD *f = LookupTextInput(handle);
    if (f == nullptr) return -1;
    // The selection is left as it is.
    f->cursor = ClampToText(*f, position);
    return 0;
}

int GetTextInputDrawStart(int handle)
{
    const KEYINPUTFIELD *f = LookupTextInput(handle);
    return f == nullptr ? -1 : f->drawStart;
}

int SetTextInputDrawStart(int position, int handle)
{
    KEYINPUTFIELD *f = LookupTextInput(handle);
    if (f == nullptr) return -1;
    f->drawStart = ClampToText(*f, position);
    return 0;
}

int GetTextInputSelection(int *start, int *end, int handle)
{
    const KEYINPUTFIELD *f = LookupTextInput(handle);
    if (f == nullptr) return -1;
    if (start != nullptr) *start = f->selectionStart;
    if (end != nullptr) *end = f->selectionEnd;
    return 0;
}

int SetTextInputSelection(int start, int end, int handle)
{
    KEYINPUTFIELD *f = LookupTextInput(handle);
    if (f == nullptr) return -1;
    // Only -1 for both ends clears the selection. Otherwise each end is clamped, so a single -1
    // becomes 0.
    if (start == -1 && end == -1) {
        ClearSelection(*f);
    } else {
        f->selectionStart = ClampToText(*f, start);
        f->selectionEnd = ClampToText(*f, end);
    }
    return 0;
}

int SetTextInputDrawArea(int x1, int y1, int x2, int y2, int handle)
{
    KEYINPUTFIELD *f = LookupTextInput(handle);
    if (f == nullptr) return -1;
    f->drawArea[0] = x1;
    f->drawArea[1] = y1;
    f->drawArea[2] = x2;
    f->drawArea[3] = y2;
    // ownDrawArea records that this field has its own drawing rectangle.
    f->ownDrawArea = 1;
    return 0;
}

int SetTextInputOverflowMode(int mode)
{
    // One mode for every field; InsertCharacter tests for 1 only.
    TextInputState.run.overflowMode = mode;
    return 0;
}

} // namespace Quarn
