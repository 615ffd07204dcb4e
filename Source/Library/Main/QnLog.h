// The engine's log. Every writer returns -1, also on success, so that error
// paths can return the writer's result directly. The "WithCode" variants also
// record the code as the library's last error.
#pragma once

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

// ---- Test capture ---------------------------------------------------------
// Offered by the temporary log only: every entry's UTF-16 text (formatted, with
// the line feed the format writers append) goes to the hook, so tests can read
// what was logged. Returns the previous hook; null switches capture off.
using LogCaptureHook = void (*)(const wchar_t *text);
LogCaptureHook SetLogCaptureHook(LogCaptureHook hook);

} // namespace Quarn
