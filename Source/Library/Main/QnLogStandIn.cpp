// Temporary log writers until the log file exists: every entry is dropped and
// every writer returns -1, as the real ones do.

#include "QnLog.h"

namespace Quarn {

int WriteLogEntry(int, const wchar_t *) { return -1; }
int WriteLogText(const char *) { return -1; }
int WriteLogTextSjis(const char *) { return -1; }
int WriteLogTextUtf16(const wchar_t *) { return -1; }
int WriteLogTextWide(const wchar_t *) { return -1; }
int WriteLogTextSjisWithCode(int, const char *) { return -1; }
int WriteLogTextUtf16WithCode(int, const wchar_t *) { return -1; }
int WriteLogTextWideWithCode(int, const wchar_t *) { return -1; }
int WriteLogFormat(const char *, ...) { return -1; }
int WriteLogFormatNoNewline(const char *, ...) { return -1; }
int WriteLogFormatSjis(const char *, ...) { return -1; }
int WriteLogFormatSjisWithCode(int, const char *, ...) { return -1; }
int WriteLogFormatUtf16(const wchar_t *, ...) { return -1; }
int WriteLogFormatUtf16WithCode(int, const wchar_t *, ...) { return -1; }
int WriteLogFormatWide(const wchar_t *, ...) { return -1; }
int WriteLogFormatWideWithCode(int, const wchar_t *, ...) { return -1; }
int IncreaseLogIndent() { return 0; }
int DecreaseLogIndent() { return 0; }

} // namespace Quarn
