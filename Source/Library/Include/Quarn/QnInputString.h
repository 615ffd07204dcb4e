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

} // namespace Quarn
