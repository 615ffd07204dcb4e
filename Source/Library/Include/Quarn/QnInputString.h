// Public header of text input: the character buffer that collects what is
// typed into the main window (characters, navigation keys and IME results),
// the key-input handles, editable text fields that the per-frame pump feeds
// from that buffer while one of them is active, and the IME state a program
// reads to draw the composition and candidates itself.
#pragma once

#include <cstdint>

namespace Quarn {

// ---- Character buffer -----------------------------------------------------------

int PushInputCharW(wchar_t unit);   // -1 when the buffer is full (the unit is dropped)
int PushInputChar(char byte);       // bytes of the narrow encoding, pushed once a character is whole
int ClearInputCharBuffer();

// The next UTF-16 unit, 0 when none; consume removes it.
int ReadInputCharW(int consume);
// Pumps messages until a unit is there; -65536 once the pump reports the end.
int WaitInputCharW(int consume);
// The next whole character (1 or 2 units) into out; 0 when none yet.
int ReadWholeCharW(wchar_t out[2], int consume);
int WaitWholeCharW(wchar_t out[2], int consume);   // 0 once the pump reports the end

// The same in the narrow encoding, one byte at a time or one character.
int ReadInputChar(int consume);
int WaitInputChar(int consume);
int ReadWholeChar(char *out, int consume);
int WaitWholeChar(char *out, int consume);

// ---- Key-input handles ------------------------------------------------------------

// maximumLength counts bytes of the narrow encoding (a full-width character 2).
int CreateTextInput(int maximumLength, int cancelAllowed, int singleByteOnly, int numbersOnly, int doubleByteOnly,
                    int multiLine);
int DeleteTextInput(int handle);
int DeleteAllTextInputs();
int SetActiveTextInput(int handle);   // a negative value deactivates
int GetActiveTextInput();             // -1 when none
int GetTextInputState(int handle);    // 0 editing, 1 ended, 2 cancelled, -1 bad handle
int RestartTextInput(int handle);

int GetTextInputStringW(wchar_t *out, int handle);
int GetTextInputString(char *out, int handle);
int SetTextInputStringW(const wchar_t *text, int handle);
int SetTextInputString(const char *text, int handle);
int SetTextInputNumber(int value, int handle);
int SetTextInputNumberF(float value, int handle);
int GetTextInputNumber(int handle);      // -1 for a bad handle
float GetTextInputNumberF(int handle);   // -1.0 for a bad handle

int GetTextInputCursor(int handle);
int SetTextInputCursor(int position, int handle);
int GetTextInputDrawStart(int handle);
int SetTextInputDrawStart(int position, int handle);
// The selection's anchor and moving end; -1 and -1 without a selection.
int GetTextInputSelection(int *start, int *end, int handle);
int SetTextInputSelection(int start, int end, int handle);
int SetTextInputDrawArea(int x1, int y1, int x2, int y2, int handle);
// 0: a character typed into a full field makes room by dropping the text's
// last character; 1: a character typed at the end of a full field is refused.
int SetTextInputOverflowMode(int mode);

// ---- IME ------------------------------------------------------------------------------

// One clause of the composition, in bytes of its narrow text.
struct IMEINPUTCLAUSE {
    int32_t position;
    int32_t length;
};

// The composition and candidates in the narrow encoding, in one block that
// stays valid until the next GetImeInputData or until the fields are deleted.
struct IMEINPUTDATA {
    const char *text;
    int32_t cursor;                  // byte offset in text
    const IMEINPUTCLAUSE *clauses;   // null with fewer than two clause offsets
    int32_t clauseCount;
    int32_t selectedClause;          // the clause starting at the cursor, -1 none
    int32_t candidateCount;
    const char *const *candidates;
    int32_t candidateSelection;
    int32_t allConverted;            // every composition unit is converted
};

int SetUseIme(int flag);
// Limits the composition to this many narrow bytes (0: no limit).
int SetImeCompositionMaxLength(int bytes);
// Limits the composition to what still fits in the active field.
int SetImeCompositionLimitToField(int flag);
int GetImeMessageFlag();   // 1 when an IME message arrived since the last call
// The name of the IME's input mode; -1 while the IME is closed.
int GetImeInputModeStringW(wchar_t *out);
int GetImeInputModeString(char *out);
// Null unless the IME is on and open with a composition.
const IMEINPUTDATA *GetImeInputData();

// ---- Drawing fields and the IME, and modal prompts ----------------------------------
// Colours are screen colour codes (PackScreenColor). The table's 23 entries:
// 0 field text, 1 its edge, 2 cursor, 3 selected text, 4 its edge, 5 the
// selection background, 6 composition text, 7 its edge, 8 composition
// background, 9 composition cursor, 10 clause underline, 11 converting text,
// 12 its edge, 13 converting background, 14 candidate text, 15 its edge,
// 16 selected candidate text, 17 its edge, 18 selected candidate background,
// 19 candidate frame, 20 candidate background, 21 input-mode text, 22 its
// edge. Entries 7, 12 and 18 are used only once set; until then the edges
// take 8 and 13, and the selected candidate has no background.

constexpr uint64_t TEXT_INPUT_COLOR_KEEP = ~uint64_t(0);

int ResetTextInputColor(int index);                  // -1 for an index above 22
int SetTextInputColor(int index, uint32_t colour);   // -1 for an index outside 0-22
// Seventeen colours at once, TEXT_INPUT_COLOR_KEEP leaving one as it is.
int SetTextInputColors(uint64_t text, uint64_t cursor, uint64_t compositionBack, uint64_t compositionCursor,
                       uint64_t clauseLine, uint64_t converting, uint64_t modeText, uint64_t edge,
                       uint64_t selectedCandidateEdge, uint64_t modeEdge, uint64_t candidateFrame,
                       uint64_t candidateBack, uint64_t selectionBack, uint64_t selectedText,
                       uint64_t selectedEdge, uint64_t compositionText, uint64_t compositionEdge);
int SetTextInputCursorBlink(int flag);
int SetTextInputCursorBlinkTime(int milliseconds);
int SetTextInputFont(int font);   // -1: the default font

// 0, or -1 for a bad or ended handle or an empty draw area.
int DrawTextInputField(int x, int y, int handle, int drawCandidates = 1);
// -1 unless the IME is on and open with a composition.
int DrawImeComposition(int x, int y, int maximumCandidateRows, int drawCandidates);
int DrawImeInputMode(int x, int y);

// Text laid out in the draw area: the strip style cuts one long line into
// area-wide rows, splitting a character across the edge; the wrap style moves
// a character that does not fit to the next row. units -1: to the
// terminator. Units from selectionFrom up to selectionTo (from -1: none) are
// drawn in the selected colours on the selection background. The end x and y
// are written when asked; drawFlag 0 only measures.
int DrawTextStripW(int x, int y, int lineHeight, const wchar_t *text, int units, uint32_t colour, uint32_t edge,
                   int font, uint32_t selectionBack, uint32_t selectedColour, uint32_t selectedEdge,
                   int selectionFrom, int selectionTo, int drawFlag, int *endX, int *endY);
int DrawTextWrapW(int x, int y, int lineHeight, const wchar_t *text, int units, uint32_t colour, uint32_t edge,
                  int font, uint32_t selectionBack, uint32_t selectedColour, uint32_t selectedEdge,
                  int selectionFrom, int selectionTo, int drawFlag, int *endX, int *endY);
int DrawTextStrip(int x, int y, int lineHeight, const char *text, uint32_t colour, uint32_t edge, int font,
                  uint32_t selectionBack, uint32_t selectedColour, uint32_t selectedEdge, int selectionFrom,
                  int selectionTo);
int DrawTextWrap(int x, int y, int lineHeight, const char *text, uint32_t colour, uint32_t edge, int font,
                 uint32_t selectionBack, uint32_t selectedColour, uint32_t selectedEdge, int selectionFrom,
                 int selectionTo);
int MeasureTextStrip(int x, int y, int lineHeight, const char *text, int units, int *endX, int *endY, int font);
int MeasureTextWrap(int x, int y, int lineHeight, const char *text, int units, int *endX, int *endY, int font);

// Modal input: runs the message pump, drawing a field over the saved screen
// every frame until Enter (1) or Esc (2); -1 when the pump reports the end.
int PromptTextModalW(int x, int y, int maximumLength, wchar_t *out, int cancelAllowed, int singleByteOnly,
                     int numbersOnly, int doubleByteOnly, int multiLine, int drawCandidates);
int PromptTextModal(int x, int y, int maximumLength, char *out, int cancelAllowed, int singleByteOnly,
                    int numbersOnly, int doubleByteOnly, int multiLine, int drawCandidates);
int PromptHalfWidthString(int x, int y, int maximumLength, char *out, int cancelAllowed);
int PromptHalfWidthStringW(int x, int y, int maximumLength, wchar_t *out, int cancelAllowed);
int PromptString(int x, int y, int maximumLength, char *out, int cancelAllowed);
int PromptStringW(int x, int y, int maximumLength, wchar_t *out, int cancelAllowed);
// Asks until a number within minimum .. maximum is entered: the number;
// maximum + 1 when cancelled, minimum - 1 when the pump reports the end.
int PromptNumberModal(int x, int y, int maximum, int minimum, int cancelAllowed);

} // namespace Quarn
