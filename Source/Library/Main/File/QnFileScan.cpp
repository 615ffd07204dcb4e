// scanf-style readers of "File" handles: the conversion core of the string
// scanner run over characters read one at a time from a handle's stream. A
// character read past the end of a field is given back by seeking back over
// its bytes, so the next directive (or the next read of the program) sees it
// again. The narrow reader reads the handle's text encoding, which a
// byte-order mark replaces; the UTF-16 reader always reads UTF-16LE. Owns
// no state; programs call it on handles from QnFileHandle.cpp.

#include "File/QnFileHandle.h"

#include "Base/QnCharScanEngine.h"
#include "Base/QnRuntime.h"

namespace Quarn {

namespace {

// Characters of a stream; the one shown and not taken is given back at
// Release.
class StreamScanSource {
public:
    StreamScanSource(const STREAMACCESS &stream, TextEncoding encoding)
        : stream_(stream), encoding_(encoding), unit_(GetEncodingUnitSize(encoding))
    {
    }
    uint32_t Peek()
    {
        if (!pending_) {
            if (ReadStreamChar(&code_, unit_, &bytes_, stream_, encoding_) == 0) {
                code_ = 0;
                bytes_ = 0;
            }
            pending_ = true;
        }
        return code_;
    }
    void Take() { pending_ = false; }
    void Release()
    {
        if (pending_ && bytes_ > 0) {
            const int64_t back = -static_cast<int64_t>(bytes_);
            stream_.ops.Seek(stream_.handle, FileOffsetLow(back), FileOffsetHigh(back), 1);
        }
        pending_ = false;
    }

private:
    const STREAMACCESS &stream_;
    TextEncoding encoding_;
    int unit_;
    bool pending_ = false;
    uint32_t code_ = 0;
    int bytes_ = 0;
};

// At the end with nothing stored the result is -1, as for the runtime's fscanf.
int ScanStream(FILEHANDLEDATA *record, const uint32_t *format, const ScanRules &rules, va_list args)
{
    StreamScanSource source(record->stream, rules.inputEncoding);
    ScanRun<StreamScanSource> run(source, rules, args);
    const int stored = run.Run(format);
    return stored == 0 && record->stream.ops.Eof(record->stream.handle) != 0 ? -1 : stored;
}

} // namespace

int ScanFileHandleNarrow(FILEHANDLEDATA *record, const char *format, va_list args)
{
    if (record->stream.ops.Eof(record->stream.handle) != 0 || DetectTextEncodingBom(record) != 0) return -1;
    const TextEncoding narrow = GetNarrowTextEncoding();
    ScanRules rules{};
    rules.inputEncoding = record->textEncoding != 0 ? record->textEncoding : narrow;
    rules.lowerTextEncoding = narrow;
    rules.upperTextEncoding = GetWideTextEncoding();
    rules.setEncoding = narrow;
    rules.tabIsSpace = true;
    rules.stopAtInputEnd = true;
    if (GetEncodingUnitSize(rules.inputEncoding) <= 0) return -1;
    ScanCodeArea formatCodes;
    if (!formatCodes.Decode(format, narrow)) return -1;
    return ScanStream(record, formatCodes.codes(), rules, args);
}

int ScanFileHandleWide(FILEHANDLEDATA *record, const wchar_t *format, va_list args)
{
    const STREAMACCESS &stream = record->stream;
    if (stream.ops.Eof(stream.handle) != 0) return -1;
    if (stream.ops.Tell(stream.handle) == 0) {
        uint16_t first = 0;
        const size_t got = stream.ops.Read(&first, 2, 1, stream.handle);
        WaitStreamIdle(stream);
        if (got == 0 || first != 0xFEFF) stream.ops.Seek(stream.handle, 0, 0, 0);
    }
    ScanRules rules{};
    rules.inputEncoding = ENCODING_UTF16LE;
    rules.lowerTextEncoding = ENCODING_UTF16LE;
    rules.upperTextEncoding = ENCODING_SHIFTJIS;
    rules.setEncoding = ENCODING_UTF16LE;
    rules.charTerminator = true;
    rules.fieldUnitLimit = 511;
    rules.stopAtInputEnd = true;
    ScanCodeArea formatCodes;
    if (!formatCodes.Decode(format, ENCODING_UTF16LE)) return -1;
    return ScanStream(record, formatCodes.codes(), rules, args);
}

int FileHandleVscanf(HandleValue handle, const char *format, va_list args)
{
    FILEHANDLEDATA *record = GetFileHandleRecord(handle);
    return record != nullptr ? ScanFileHandleNarrow(record, format, args) : -1;
}

int FileHandleScanf(HandleValue handle, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    const int result = FileHandleVscanf(handle, format, args);
    va_end(args);
    return result;
}

} // namespace Quarn
