// The text-input area's state record, TextInputState: the character buffer,
// the key-input fields and the IME state the window procedure feeds; the
// string measures that editing, drawing and the IME share; and what library
// start-up, end, the window procedure and the pump call. The buffer and the
// fields live in QnInputString.cpp and QnInputStringField.cpp; the IME side
// in Windows/System/QnInputStringWin.cpp.
#pragma once

#include "Quarn/QnInputString.h"

#include <cstdint>

#include <windows.h>

struct ITfThreadMgrEx;

namespace Quarn {

class QN_UIElementSink;

constexpr int INPUT_CHAR_RING_UNITS = 1025;   // holds at most 1024
constexpr int TEXT_INPUT_MAX = 256;
constexpr int TEXT_INPUT_HANDLE_TYPE = 9;
constexpr int TEXT_INPUT_CHECK_LIMIT = 1023;   // check numbers run 0 .. 1022
constexpr int NARROW_OUT_BYTES = 16;
constexpr int NARROW_PENDING_BYTES = 8;
// The IME writes at most 512 units (1,024 bytes); one more for the terminator.
constexpr int COMPOSITION_UNITS = 513;
constexpr int COMPOSITION_READ_BYTES = 1024;
constexpr int COMPOSITION_CLAUSES_MAX = 1024;
constexpr int COMPOSITION_ATTRIBUTES_MAX = 1024;
// The candidate block's header in the CANDIDATELIST layout: size, style,
// count, selection, page start, page size; the string offsets follow.
constexpr int CANDIDATE_HEADER_BYTES = 24;

// Character codes the window procedure puts into the buffer for editing keys.
enum EditCode : wchar_t {
    EDIT_COPY = 3,
    EDIT_BACKSPACE = 8,
    EDIT_TAB = 9,
    EDIT_ENTER = 13,
    EDIT_DELETE = 16,
    EDIT_PAGE_DOWN = 21,
    EDIT_PASTE = 22,
    EDIT_PAGE_UP = 23,
    EDIT_CUT = 24,
    EDIT_END = 25,
    EDIT_HOME = 26,
    EDIT_ESCAPE = 27,
    EDIT_RIGHT = 28,
    EDIT_LEFT = 29,
    EDIT_UP = 30,
    EDIT_DOWN = 31,
};

// One key-input handle's record.
struct KEYINPUTFIELD {
    int32_t used;
    int32_t checkNumber;      // bits 16-25 of the handle
    int32_t ended;            // after Enter (single line) or Esc
    int32_t cancelled;        // after Esc
    int32_t length;           // UTF-16 units, no terminator
    int32_t maximumLength;    // narrow bytes
    int32_t selectionStart;   // the anchor; -1 without a selection
    int32_t selectionEnd;     // the moving end
    int32_t drawStart;        // first unit drawn
    int32_t cursor;           // 0 .. length
    wchar_t *text;            // maximumLength + 1 units
    char *narrowCopy;         // maximumLength x 2 + 2 bytes, in the same allocation
    int32_t narrowCopySize;
    int32_t cancelAllowed;
    int32_t singleByteOnly;
    int32_t numbersOnly;
    int32_t doubleByteOnly;
    int32_t multiLine;
    int32_t ownDrawArea;
    int32_t drawArea[4];      // x1, y1, x2, y2
};

// Answers "is this key down" for the Shift and Ctrl tests of the editing
// rules; EditingKeyDown unless replaced.
using TextInputKeyQuery = int (*)(int keyCode);

// What survives InitializeTextInput: the program's IME wish, the state last
// given to the system, and the key-state seam.
struct TextInputSettingsRecord {
    int32_t useIme;
    int32_t imeEnabled;
    TextInputKeyQuery keyQuery;
};

struct TextInputRunRecord {
    uint8_t pendingNarrow[NARROW_PENDING_BYTES];
    int32_t pendingNarrowCount;
    uint8_t narrowOut[NARROW_OUT_BYTES];
    int32_t narrowOutCount;
    int32_t narrowOutRead;
    wchar_t ring[INPUT_CHAR_RING_UNITS];
    int32_t ringRead;
    int32_t ringWrite;

    // IME state, fed by the window procedure's IME messages and the
    // text-services sink.
    int32_t composing;
    int32_t compositionCursor;   // characters
    wchar_t composition[COMPOSITION_UNITS];
    wchar_t savedComposition[COMPOSITION_UNITS];
    uint8_t *candidateBlock;     // CANDIDATELIST layout, or null
    int32_t candidateBlockSize;
    int32_t fieldExists;
    int32_t imeOpen;             // ImmGetOpenStatus as last read
    int32_t limitToField;
    int32_t compositionLimit;    // narrow bytes, 0 none
    int32_t restoreStep;
    IMEINPUTDATA *inputData;
    int32_t clauses[COMPOSITION_CLAUSES_MAX];   // unit offsets; clause i spans i .. i + 1
    int32_t clauseCount;
    uint8_t attributes[COMPOSITION_ATTRIBUTES_MAX];
    int32_t attributeCount;
    int32_t imeMessageSeen;
    ITfThreadMgrEx *threadManager;
    QN_UIElementSink *sink;
    int32_t uiElementDepth;
    DWORD sinkCookie;
    int32_t openStatusReentry;

    int32_t overflowMode;
    int32_t cursorBlink;
    int32_t blinkStamp;
    int32_t blinkInterval = 500;   // ms
    int32_t cursorVisible = 1;
    int32_t font = -1;             // the default font
    // The drawing colours; a colour left at its default is packed when drawn,
    // so that it follows the screen format.
    uint32_t colours[23];
    uint8_t colourIsDefault[23] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    int32_t compositionEdgeSet;
    int32_t convertingEdgeSet;
    int32_t candidateBackSet;

    int32_t activeHandle = -1;
    KEYINPUTFIELD fields[TEXT_INPUT_MAX];
    int32_t checkCounter;
};

struct TextInputStateRecord {
    TextInputSettingsRecord settings;
    TextInputRunRecord run;
};
extern TextInputStateRecord TextInputState;

// ---- Library start-up, end, window system end and the pump ------------------

int InitializeTextInput();
int TerminateTextInput();
int ServiceImeAndTextInput();

// ---- Fields ------------------------------------------------------------------

// The field of a live key-input handle, or null.
KEYINPUTFIELD *LookupTextInput(int handle);
int DeleteTextInputSelection(KEYINPUTFIELD *field);
// Drains the buffer into the active field, applying the editing rules.
// 0, or -1 when the active handle is not a live field.
int ProcessActiveTextInput();
TextInputKeyQuery SetTextInputKeyQuery(TextInputKeyQuery query);   // null restores EditingKeyDown
// The key state the editing rules read inside the pump (a DirectInput key
// code; 1 while down).
int EditingKeyDown(int keyCode);
void RestartCursorBlink();

// ---- String measures (UTF-16 text, or the narrow encoding) ---------------------

// 0 an ordinary unit, 1 the first unit of a surrogate pair, 2 its second,
// -1 past the end.
int GetSurrogatePosition(const wchar_t *text, int index);
int CountCharsWide(const wchar_t *text);
int UnitsToCharCount(const wchar_t *text, int units);
int CharCountToUnits(const wchar_t *text, int characters);
// Walks the narrow text's whole characters while they end within byteLimit
// and number at most charLimit: the characters passed, their bytes in *bytes.
int WalkNarrowChars(const char *text, int byteLimit, int charLimit, int *bytes);
int CountCharsNarrow(const char *text);
int CountCharsInBytes(const char *text, int bytes);
int CharCountToBytes(const char *text, int characters);
// Bytes of the narrow text's whole characters that end within limit.
int CutToWholeChars(const char *text, int limit);
// Narrow bytes of the UTF-16 character at text (1 or 2 units); a character
// the narrow encoding lacks counts 1, the zero byte it becomes.
int NarrowBytesOfChar(const wchar_t *text, int units);
int NarrowBytesOfText(const wchar_t *text, int units);

// ---- IME: the shared half (QnInputStringIme.cpp) ------------------------------

// The input-mode name for an IME conversion mode.
const wchar_t *ImeInputModeName(DWORD conversionMode);
// How many narrow bytes the composition may keep: fieldBytes and
// compositionBytes are the narrow sizes of the active field's text and of the
// composition. -1 when nothing limits it.
int ComputeCompositionLimit(const KEYINPUTFIELD &field, int fieldBytes, int compositionBytes);
int FreeCandidateBlock();
int FreeImeInputData();
void ClearComposition();
// Candidates from a list of strings into a new candidate block (CANDIDATELIST
// layout); a null string is stored empty. 0, or -1 (no block) without memory.
int StoreCandidates(int count, int selection, const wchar_t *const *strings);

// ---- IME: the Windows half (Windows/System/QnInputStringWin.cpp) ----------------------

LRESULT HandleImeMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
int UpdateImeEnable(int force);
int GetImeUseSetting();
int NoteImeOpenOnActivation();
// Clears and cancels the composition when the window exists and the IME is
// enabled and open.
int CancelImeComposition();
// Tells the IME which candidates the candidate window shows.
void NotifyImeCandidatePage(int pageSize, int pageStart);

} // namespace Quarn
