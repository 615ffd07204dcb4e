// The log file: turns every writer call of every subsystem into one timed,
// indented UTF-16 entry appended to this run's file and copied to the
// debugger. Owns LogState (switches, indent, the file's name and folder, the
// lock) and the writers' front ends, which convert narrow, Shift-JIS and
// UTF-16 texts or expand a format and hand the result to WriteLogEntry.
// Called from anywhere in the engine, on any thread, even before library
// start-up: the first entry creates the file when start-up has not.
// The file itself is created and appended to by Windows/Base/QnLogWin.cpp.

#include "Base/QnLog.h"

#include "Base/QnCharWide.h"

#include "Base/QnCharPrint.h"
#include "Base/QnCharString.h"
#include "File/QnFile.h"
#include "Base/QnLibraryFlags.h"
#include "Base/QnMemory.h"
#include "Base/QnRuntime.h"
#include "System/QnSystem.h"

#include <cstdarg>

namespace Quarn {

LogStateRecord LogState;

namespace {

// The file holds UTF-16LE; the engine's wide encoding is that as well.
constexpr TextEncoding LOG_ENCODING = ENCODING_UTF16LE;

constexpr int STACK_ENTRY_UNITS = 1024;
constexpr int STACK_CONVERSION_BYTES = 1024;
constexpr int NARROW_FORMAT_BYTES = 2048;
constexpr int UTF16_FORMAT_UNITS = 1024;
constexpr int WIDE_FORMAT_UNITS = 2048;
// Room for the longest folder, the separator and the longest name, so that
// creation and every append reach the same file however long the folder is.
constexpr int PATH_UNITS = LOG_FOLDER_UNITS + LOG_FILE_NAME_UNITS;

constexpr LONG LOCK_ABSENT = 0;
constexpr LONG LOCK_CREATING = 1;
constexpr LONG LOCK_READY = 2;

// The first entry may come from any thread, so whichever thread gets there
// first creates the lock and the others wait until it is usable.
void CreateLogLock()
{
    if (InterlockedCompareExchange(&LogState.lockState, LOCK_CREATING, LOCK_ABSENT) == LOCK_ABSENT) {
        TrackedLockInit(&LogState.lock);
        InterlockedExchange(&LogState.lockState, LOCK_READY);
        return;
    }
    while (LogState.lockState != LOCK_READY) SleepMilliseconds(0);
}

class LogLock {
public:
    LogLock(const char *file, int line)
    {
        if (LogState.lockState != LOCK_READY) CreateLogLock();
        TrackedLockEnter(&LogState.lock, file, line);
    }
    ~LogLock() { TrackedLockLeave(&LogState.lock); }
    LogLock(const LogLock &) = delete;
    LogLock &operator=(const LogLock &) = delete;
};

#define QN_LOG_LOCK() LogLock logLock(__FILE__, __LINE__)

void ChooseFileName()
{
    if (LogState.userFileName[0] != L'\0') {
        TxStrCpyS(LOG_ENCODING, LogState.fileNameInUse, sizeof LogState.fileNameInUse, LogState.userFileName);
    } else if (LogState.datedName == 1) {
        DATETIMERECORD now = {};
        GetLocalDateTime(&now);
        WideSnprintf(LogState.fileNameInUse, LOG_FILE_NAME_UNITS, L"Log%d_%d_%d_%d_%d_%d.txt", now.Year, now.Mon,
                     now.Day, now.Hour, now.Min, now.Sec);
    } else {
        TxStrCpyS(LOG_ENCODING, LogState.fileNameInUse, sizeof LogState.fileNameInUse, L"Log.txt");
    }
}

// Built again for every entry, so a folder set after creation takes effect
// at the next entry.
void BuildLogFilePath(wchar_t *buffer, int size)
{
    if (LogState.userFolder[0] != L'\0')
        TxStrCpyS(LOG_ENCODING, buffer, size, LogState.userFolder);
    else
        FileAccessGetCurrentDir(buffer, size);
    const int length = TxStrLen(LOG_ENCODING, buffer);
    if (length == 0 || buffer[length - 1] != L'\\') TxStrCatS(LOG_ENCODING, buffer, size, L"\\");
    TxStrCatS(LOG_ENCODING, buffer, size, LogState.fileNameInUse);
}

// Prefix and tabs only at the start of a line; LF becomes CR LF until the
// text's first existing CR LF, after which the text is taken as already
// converted. Returns the entry's end.
wchar_t *ComposeEntry(wchar_t *entry, int indent, const wchar_t *text)
{
    wchar_t *out = entry;
    if (LogState.lineContinues == 0) {
        if (LogState.noTimePrefix == 0)
            out += WideSnprintf(out, 16, L"%d:", GetMillisecondCount() - LogState.startTime);
        for (int i = 0; i < indent; ++i) *out++ = L'\t';
    }
    const wchar_t *in = text;
    for (; *in != L'\0'; *out++ = *in++) {
        if (*in != L'\n') continue;
        if (in != text && in[-1] == L'\r') break;
        *out++ = L'\r';
    }
    while (*in != L'\0') *out++ = *in++;
    *out = L'\0';
    LogState.lineContinues = (out == entry || out[-1] != L'\n') ? 1 : 0;
    return out;
}

int WriteConverted(int errorCode, const void *text, TextEncoding encoding)
{
    const WideText wide(text, encoding);
    // Without room for the text the code is still recorded, with no text.
    return WriteLogEntry(errorCode, wide.failed() ? nullptr : wide.get());
}

int StoreBounded(wchar_t *field, int fieldUnits, const wchar_t *text)
{
    const int length = text == nullptr ? 0 : TxStrLen(LOG_ENCODING, text);
    if (length >= fieldUnits) return -1;
    QN_LOG_LOCK();
    if (text == nullptr)
        field[0] = L'\0';
    else
        TxStrCpyS(LOG_ENCODING, field, fieldUnits * static_cast<int>(sizeof(wchar_t)), text);
    return 0;
}

int StoreBoundedNarrow(wchar_t *field, int fieldUnits, const char *text)
{
    const WideText wide(text, GetNarrowTextEncoding());
    if (wide.failed()) return -1;
    return StoreBounded(field, fieldUnits, wide.get());
}

// The format front ends cut the text to their buffer and add the line feed
// only when it still fits, so a cut text makes the next entry continue it.
int FormatNarrow(int errorCode, TextEncoding textEncoding, bool newline, const char *format, va_list args)
{
    char text[NARROW_FORMAT_BYTES];
    text[0] = '\0';
    NarrowVsnprintf(text, NARROW_FORMAT_BYTES, format, args);
    if (newline) TxStrCatS(GetNarrowTextEncoding(), text, NARROW_FORMAT_BYTES, "\n");
    return WriteConverted(errorCode, text, textEncoding);
}

int FormatUtf16(int errorCode, const wchar_t *format, va_list args)
{
    wchar_t text[UTF16_FORMAT_UNITS];
    text[0] = L'\0';
    TxVsnprintfEx(ENCODING_UTF16LE, 1, GetNarrowTextEncoding(), ENCODING_UTF16LE, text, UTF16_FORMAT_UNITS, format,
                  args);
    TxStrCatS(ENCODING_UTF16LE, text, sizeof text, L"\n");
    return WriteConverted(errorCode, text, ENCODING_UTF16LE);
}

int FormatWide(int errorCode, const wchar_t *format, va_list args)
{
    wchar_t text[WIDE_FORMAT_UNITS];
    text[0] = L'\0';
    WideVsnprintf(text, WIDE_FORMAT_UNITS, format, args);
    TxStrCatS(GetWideTextEncoding(), text, sizeof text, L"\n");
    return WriteLogEntry(errorCode, text);
}

} // namespace

// ---- The core -----------------------------------------------------------------

int WriteLogEntry(int errorCode, const wchar_t *text)
{
    int indent = 0;
    {
        QN_LOG_LOCK();
        if (errorCode != 0) StoreLastError(errorCode, text);
        if (LogState.outputOff != 0 || text == nullptr) return -1;
        OpenLogFile();
        indent = LogState.indent;
    }

    // The work area is found outside the lock: the memory system writes to
    // the log while holding its own lock, so the log must never wait for it.
    const int units = indent + 2 * TxStrLen(LOG_ENCODING, text) + 16;
    wchar_t stackArea[STACK_ENTRY_UNITS];
    wchar_t *entry = stackArea;
    if (units > STACK_ENTRY_UNITS - 1) {
        entry = static_cast<wchar_t *>(QN_ALLOC(static_cast<size_t>(units) * sizeof(wchar_t)));
        if (entry == nullptr) return -1;
    }
    {
        QN_LOG_LOCK();
        ComposeEntry(entry, indent, text);
        wchar_t path[PATH_UNITS];
        BuildLogFilePath(path, sizeof path);
        AppendLogFileText(path, entry);
    }
    if (entry != stackArea) QN_FREE(entry);
    return -1;
}

// ---- Text writers ---------------------------------------------------------------

int WriteLogText(const char *text) { return WriteConverted(0, text, GetNarrowTextEncoding()); }
int WriteLogTextSjis(const char *text) { return WriteConverted(0, text, ENCODING_SHIFTJIS); }
int WriteLogTextUtf16(const wchar_t *text) { return WriteConverted(0, text, ENCODING_UTF16LE); }
int WriteLogTextWide(const wchar_t *text) { return WriteLogEntry(0, text); }

int WriteLogTextSjisWithCode(int errorCode, const char *text)
{
    return WriteConverted(errorCode, text, ENCODING_SHIFTJIS);
}

int WriteLogTextUtf16WithCode(int errorCode, const wchar_t *text)
{
    return WriteConverted(errorCode, text, ENCODING_UTF16LE);
}

int WriteLogTextWideWithCode(int errorCode, const wchar_t *text) { return WriteLogEntry(errorCode, text); }

// ---- Format writers -------------------------------------------------------------

#define QN_LOG_FORMAT(call)                                                                                            \
    va_list args;                                                                                                      \
    va_start(args, format);                                                                                            \
    call;                                                                                                              \
    va_end(args);                                                                                                      \
    return -1

int WriteLogFormat(const char *format, ...)
{
    QN_LOG_FORMAT(FormatNarrow(0, GetNarrowTextEncoding(), true, format, args));
}

int WriteLogFormatNoNewline(const char *format, ...)
{
    QN_LOG_FORMAT(FormatNarrow(0, GetNarrowTextEncoding(), false, format, args));
}

int WriteLogFormatSjis(const char *format, ...) { QN_LOG_FORMAT(FormatNarrow(0, ENCODING_SHIFTJIS, true, format, args)); }

int WriteLogFormatSjisWithCode(int errorCode, const char *format, ...)
{
    QN_LOG_FORMAT(FormatNarrow(errorCode, ENCODING_SHIFTJIS, true, format, args));
}

int WriteLogFormatUtf16(const wchar_t *format, ...) { QN_LOG_FORMAT(FormatUtf16(0, format, args)); }

int WriteLogFormatUtf16WithCode(int errorCode, const wchar_t *format, ...)
{
    QN_LOG_FORMAT(FormatUtf16(errorCode, format, args));
}

int WriteLogFormatWide(const wchar_t *format, ...) { QN_LOG_FORMAT(FormatWide(0, format, args)); }

int WriteLogFormatWideWithCode(int errorCode, const wchar_t *format, ...)
{
    QN_LOG_FORMAT(FormatWide(errorCode, format, args));
}

#undef QN_LOG_FORMAT

// ---- Control --------------------------------------------------------------------

int OpenLogFile()
{
    QN_LOG_LOCK();
    if (LogState.opened != 0 || LogState.outputOff != 0) return 0;
    ChooseFileName();
    wchar_t path[PATH_UNITS];
    BuildLogFilePath(path, sizeof path);
    // A file that cannot be created is not retried: entries still try to
    // append to the same path.
    CreateLogFileWithBom(path);
    LogState.indent = 0;
    LogState.lineContinues = 0;
    LogState.startTime = GetMillisecondCount();
    LogState.opened = 1;
    return 0;
}

int EndLogFile() { return 0; }

int IncreaseLogIndent()
{
    QN_LOG_LOCK();
    ++LogState.indent;
    return 0;
}

int DecreaseLogIndent()
{
    QN_LOG_LOCK();
    if (LogState.indent > 0) --LogState.indent;
    return 0;
}

int SetLogFileOutput(int flag)
{
    LogState.outputOff = flag == 0 ? 1 : 0;
    return 0;
}

int SetLogTimePrefix(int flag)
{
    LogState.noTimePrefix = flag == 0 ? 1 : 0;
    return 0;
}

int SetDatedLogFileName(int flag)
{
    LogState.datedName = flag == 1 ? 1 : 0;
    return 0;
}

int SetLogFileNameWide(const wchar_t *name) { return StoreBounded(LogState.userFileName, LOG_FILE_NAME_UNITS, name); }
int SetLogFileNameNarrow(const char *name) { return StoreBoundedNarrow(LogState.userFileName, LOG_FILE_NAME_UNITS, name); }
int SetLogFolderWide(const wchar_t *folder) { return StoreBounded(LogState.userFolder, LOG_FOLDER_UNITS, folder); }
int SetLogFolderNarrow(const char *folder) { return StoreBoundedNarrow(LogState.userFolder, LOG_FOLDER_UNITS, folder); }

} // namespace Quarn
