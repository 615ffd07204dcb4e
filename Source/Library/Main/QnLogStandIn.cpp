// Temporary log writers until the log file exists: every writer returns -1, as
// the real ones do. Entries are dropped unless a capture hook is installed;
// the UTF-16 and wide writers then hand it their text.

#include "QnLog.h"
#include "QnLogStandIn.h"

#include <cstdarg>
#include <cwchar>

namespace Quarn {

namespace {

LogCaptureHook CaptureHook = nullptr;

int Capture(const wchar_t *text)
{
    if (CaptureHook != nullptr) CaptureHook(text);
    return -1;
}

int CaptureFormat(const wchar_t *format, va_list arguments)
{
    if (CaptureHook == nullptr) return -1;
    wchar_t entry[2048];
    const int n = _vsnwprintf(entry, 2046, format, arguments);
    const int length = n < 0 || n > 2046 ? 2046 : n;
    entry[length] = L'\n';
    entry[length + 1] = 0;
    return Capture(entry);
}

} // namespace

LogCaptureHook SetLogCaptureHook(LogCaptureHook hook)
{
    const LogCaptureHook previous = CaptureHook;
    CaptureHook = hook;
    return previous;
}

int WriteLogEntry(int, const wchar_t *text) { return Capture(text); }
int WriteLogText(const char *) { return -1; }
int WriteLogTextSjis(const char *) { return -1; }
int WriteLogTextUtf16(const wchar_t *text) { return Capture(text); }
int WriteLogTextWide(const wchar_t *text) { return Capture(text); }
int WriteLogTextSjisWithCode(int, const char *) { return -1; }
int WriteLogTextUtf16WithCode(int, const wchar_t *text) { return Capture(text); }
int WriteLogTextWideWithCode(int, const wchar_t *text) { return Capture(text); }
int WriteLogFormat(const char *, ...) { return -1; }
int WriteLogFormatNoNewline(const char *, ...) { return -1; }
int WriteLogFormatSjis(const char *, ...) { return -1; }
int WriteLogFormatSjisWithCode(int, const char *, ...) { return -1; }

#define QN_CAPTURE_FORMAT(format)                           \
    va_list arguments;                                      \
    va_start(arguments, format);                            \
    const int result = CaptureFormat(format, arguments);    \
    va_end(arguments);                                      \
    return result

int WriteLogFormatUtf16(const wchar_t *format, ...) { QN_CAPTURE_FORMAT(format); }
int WriteLogFormatUtf16WithCode(int, const wchar_t *format, ...) { QN_CAPTURE_FORMAT(format); }
int WriteLogFormatWide(const wchar_t *format, ...) { QN_CAPTURE_FORMAT(format); }
int WriteLogFormatWideWithCode(int, const wchar_t *format, ...) { QN_CAPTURE_FORMAT(format); }
int IncreaseLogIndent() { return 0; }
int DecreaseLogIndent() { return 0; }

} // namespace Quarn
