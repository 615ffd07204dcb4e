// The engine's log: one UTF-16LE text file (with a byte-order mark) that every
// subsystem writes its start-up steps, failures and dumps to, each entry also
// copied to the debugger output. An entry is the milliseconds since the file
// was created, ":", one tab per indent level and the text with CR LF line
// ends; an entry that does not end a line makes the next one continue it.
// Every writer returns -1, also on success, so that error paths can return the
// writer's result directly. The "WithCode" variants also record the code as
// the library's last error, even while the output is off.
#pragma once

#include <cstdint>

namespace Quarn {

int WriteLogEntry(int errorCode, const wchar_t *text);
int WriteLogText(const char *text);
int WriteLogTextSjis(const char *text);
int WriteLogTextUtf16(const wchar_t *text);
int WriteLogTextWide(const wchar_t *text);
int WriteLogTextSjisWithCode(int errorCode, const char *text);
int WriteLogTextUtf16WithCode(int errorCode, const wchar_t *text);
int WriteLogTextWideWithCode(int errorCode, const wchar_t *text);
int WriteLogFormat(const char *format, ...);
int WriteLogFormatNoNewline(const char *format, ...);
int WriteLogFormatSjis(const char *format, ...);
int WriteLogFormatSjisWithCode(int errorCode, const char *format, ...);
int WriteLogFormatUtf16(const wchar_t *format, ...);
int WriteLogFormatUtf16WithCode(int errorCode, const wchar_t *format, ...);
int WriteLogFormatWide(const wchar_t *format, ...);
int WriteLogFormatWideWithCode(int errorCode, const wchar_t *format, ...);
int IncreaseLogIndent();
int DecreaseLogIndent();

// Creates this run's file once (replacing an older one); 0 also when the
// output is off or the file already exists.
int OpenLogFile();
int EndLogFile();
int SetLogFileOutput(int flag);      // 0 switches the output off
int SetLogTimePrefix(int flag);      // 0 drops the millisecond prefix
int SetDatedLogFileName(int flag);   // 1: "Log<y>_<m>_<d>_<h>_<min>_<s>.txt" at the next creation
// Name and folder setters: -1 when the text does not fit (nothing changes).
int SetLogFileNameWide(const wchar_t *name);
int SetLogFileNameNarrow(const char *name);
int SetLogFolderWide(const wchar_t *folder);
int SetLogFolderNarrow(const char *folder);

// ---- On-screen log ------------------------------------------------------------
// Text printed over the picture: at most 80 lines of 254 UTF-16 units,
// wrapped at the screen width, the oldest line scrolled out when the screen
// is full, drawn by every flip while in use as white text with a black edge.
// The printers return 0 (also when there is no window or device yet, and
// nothing is stored), or -1 when a conversion work area cannot be allocated.
// A tab prints four spaces; BEL, BS, VT, FF, CR and '?' print nothing.

int ScreenLogTextWide(const wchar_t *text);
int ScreenLogTextNarrow(const char *text);
int ScreenLogFormatWide(const wchar_t *format, ...);    // cut to 2,048 units
int ScreenLogFormatNarrow(const char *format, ...);     // cut to 2,048 bytes
int ScreenLogLineWide(const wchar_t *text, int newLine);
int ScreenLogLineNarrow(const char *text, int newLine);
int ClearScreenLog();                 // no line left and not in use
int SetScreenLogInUse(int flag);
// A rectangle of zero width or height draws over the whole screen.
int SetScreenLogArea(int left, int top, int right, int bottom);
// A font handle to draw in; 0 or less draws in the log's own font.
int SetScreenLogFont(int font);
// The own font's size; a negative size is 16.
int SetScreenLogFontSize(int size);

} // namespace Quarn
