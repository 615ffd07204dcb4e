// Public header of text input: the character buffer that collects what is
// typed into the main window (characters, navigation keys and IME results) and
// the key-input handles, editable text fields that the per-frame pump feeds
// from that buffer while one of them is active.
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

} // namespace Quarn
