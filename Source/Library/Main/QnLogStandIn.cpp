// Temporary log writers until the log file exists: entries go nowhere except
// to an optional capture hook that tests install, and every writer returns -1,
// as the real ones do. Formats are handed to the C runtime's printf family,
// whose wide forms already read %s as wide and %S/%C as narrow, like the
// engine's own formatter.

#include "QnLog.h"
#include "QnLogStandIn.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>

namespace Quarn {

namespace {

// The capture hook that every writer feeds. While it is null, the writers return at once without
// converting or formatting anything.
LogCaptureHook CaptureHook = nullptr;

void Capture(const wchar_t *text)
{
    if (CaptureHook != nullptr && text != nullptr) CaptureHook(text);
}

void CaptureNarrow(UINT codePage, const char *text)
{
    if (CaptureHook == nullptr || text == nullptr) return;
    // A text that needs more than 4096 units, terminator included, makes the conversion fail and
    // return 0, so it arrives at the hook as an empty entry rather than cut short.
    wchar_t wide[4096];
    const int units = MultiByteToWideChar(codePage, 0, text, -1, wide, 4096);
    if (units <= 0) wide[0] = L'\0';
    // Guarantees a terminator even if the conversion reports success without writing one in the
    // last unit.
    wide[4095] = L'\0';
    Capture(wide);
}

// The engine's formats may put the 64-bit size before the flags ("%ll016x");
// the runtime wants it right before the conversion, so it is moved there.
template <typename Char> void NormaliseFormat(const Char *format, Char *out, size_t capacity)
{
    // Example: "%ll016x" copies '%', skips "ll", copies "016", appends "ll" and then copies 'x',
    // giving "%016llx". If the output is nearly full, the "ll" is left out.
    size_t o = 0;
    for (size_t i = 0; format[i] != 0 && o + 1 < capacity;) {
        out[o++] = format[i];
        if (format[i++] != '%') continue;
        // Only rewrites when a digit follows "ll", so ordinary "%lld" or "%llx" passes through
        // unchanged.
        if (format[i] == 'l' && format[i + 1] == 'l' && format[i + 2] >= '0' && format[i + 2] <= '9') {
            i += 2;
            while (format[i] >= '0' && format[i] <= '9' && o + 1 < capacity) out[o++] = format[i++];
            if (o + 3 < capacity) { out[o++] = 'l'; out[o++] = 'l'; }
        }
    }
    out[o] = 0;
}

// The two overloads let the CaptureFormat template pick the wide or narrow runtime formatter from
// its character type.
int FormatInto(wchar_t *out, size_t units, const wchar_t *format, va_list args)
{
    return _vsnwprintf(out, units, format, args);
}

int FormatInto(char *out, size_t units, const char *format, va_list args)
{
    return _vsnprintf(out, units, format, args);
}

// Wide text needs no code page. Narrow text is converted with the writer's code page before it
// reaches the hook.
void CaptureText(UINT, const wchar_t *text) { Capture(text); }
void CaptureText(UINT codePage, const char *text) { CaptureNarrow(codePage, text); }

template <typename Char> void CaptureFormat(UINT codePage, const Char *format, va_list args, bool newline)
{
    if (CaptureHook == nullptr || format == nullptr) return;
    // Formats longer than 2047 units are cut by NormaliseFormat before they are expanded.
    Char fixed[2048];
    NormaliseFormat(format, fixed, 2048);
    // Two units beyond the 2048 formatted ones leave room for the appended line feed and its
    // terminator: at most text[2047] = '\n' and text[2048] = 0.
    Char text[2050];
    int units = FormatInto(text, 2048, fixed, args);
    // The runtime returns a negative count when output is truncated. For example, a 3000-unit
    // expansion gives -1 and is clamped to 2047 units.
    if (units < 0 || units > 2047) units = 2047;
    text[units] = 0;
    if (newline) {
        text[units] = '\n';
        text[units + 1] = 0;
    }
    CaptureText(codePage, text);
}

constexpr UINT SHIFT_JIS = 932;

} // namespace

// Returning the previous hook lets a test restore whatever capture was active before it.
LogCaptureHook SetLogCaptureHook(LogCaptureHook hook)
{
    LogCaptureHook previous = CaptureHook;
    CaptureHook = hook;
    return previous;
}

// Every writer returns -1, as the real ones do, whether or not a hook captured the text.
int WriteLogEntry(int, const wchar_t *text) { Capture(text); return -1; }
int WriteLogText(const char *text) { CaptureNarrow(CP_ACP, text); return -1; }
int WriteLogTextSjis(const char *text) { CaptureNarrow(SHIFT_JIS, text); return -1; }
int WriteLogTextUtf16(const wchar_t *text) { Capture(text); return -1; }
int WriteLogTextWide(const wchar_t *text) { Capture(text); return -1; }
int WriteLogTextSjisWithCode(int, const char *text) { CaptureNarrow(SHIFT_JIS, text); return -1; }
int WriteLogTextUtf16WithCode(int, const wchar_t *text) { Capture(text); return -1; }
int WriteLogTextWideWithCode(int, const wchar_t *text) { Capture(text); return -1; }

// Must expand inside a variadic writer whose last named parameter is called format, because
// va_start names it.
#define QN_CAPTURE_NARROW(codePage, newline)                                                                           \
    va_list args;                                                                                                      \
    va_start(args, format);                                                                                            \
    CaptureFormat(codePage, format, args, newline);                                                              \
    va_end(args);                                                                                                      \
    return -1

// The wide writers always append the line feed. CP_ACP only fills the parameter and is ignored for
// wide text.
#define QN_CAPTURE_WIDE()                                                                                              \
    va_list args;                                                                                                      \
    va_start(args, format);                                                                                            \
    CaptureFormat(CP_ACP, format, args, true);                                                                             \
    va_end(args);                                                                                                      \
    return -1

int WriteLogFormat(const char *format, ...) { QN_CAPTURE_NARROW(CP_ACP, true); }
int WriteLogFormatNoNewline(const char *format, ...) { QN_CAPTURE_NARROW(CP_ACP, false); }
int WriteLogFormatSjis(const char *format, ...) { QN_CAPTURE_NARROW(SHIFT_JIS, true); }
int WriteLogFormatSjisWithCode(int, const char *format, ...) { QN_CAPTURE_NARROW(SHIFT_JIS, true); }
int WriteLogFormatUtf16(const wchar_t *format, ...) { QN_CAPTURE_WIDE(); }
int WriteLogFormatUtf16WithCode(int, const wchar_t *format, ...) { QN_CAPTURE_WIDE(); }
int WriteLogFormatWide(const wchar_t *format, ...) { QN_CAPTURE_WIDE(); }
int WriteLogFormatWideWithCode(int, const wchar_t *format, ...) { QN_CAPTURE_WIDE(); }
// No indent is tracked, so captured entries never carry indentation.
int IncreaseLogIndent() { return 0; }
int DecreaseLogIndent() { return 0; }

} // namespace Quarn
