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

} // namespace Quarn
