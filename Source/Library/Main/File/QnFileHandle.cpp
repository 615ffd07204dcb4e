// "File" handles (handle type 17) and their byte, character and line readers.
// A handle reads either through the file-access table (stream mode: every
// read goes to the file, through archives when they are in use) or from
// memory (memory mode: the whole file read at open, or a program's image).
// Opening, reading and seeking can be queued on the asynchronous-load
// workers; the handle then refuses every operation until its step has run.
// Owns the "File" handle type and the file layer's initialised flag. Called
// by programs (the game reads its tables here), by the formatted readers of
// QnFileScan.cpp and by window-system start-up and end.

#include "File/QnFileHandle.h"

#include "Base/QnASyncLoad.h"
#include "Base/QnCharWide.h"
#include "Base/QnCharString.h"
#include "Base/QnLibraryFlags.h"
#include "Base/QnLog.h"
#include "Base/QnMemory.h"
#include "Base/QnRuntime.h"
#include "Base/QnThread.h"

#include <cstddef>

namespace Quarn {

namespace {

struct FileLayerRecord {
    // Non-zero once InitializeFileAccess has registered the "File" handle type;
    // TerminateFileAccess clears it, and CreateFileHandleRecord checks it to register the type on
    // first use.
    int32_t initialised;
};
FileLayerRecord FileLayer = {0};

constexpr int FILE_HANDLE_MAXIMUM = 32768;

int CreateFileHandleData(HandleHeader *)
{
    return 0;
}

// The type's delete callback; the handle manager frees the record itself.
int ReleaseFileHandleData(HandleHeader *header)
{
    // The record starts with the handle header, so the header pointer is the record. Only memory
    // mode has an image; stream mode owns just the access handle.
    auto *record = reinterpret_cast<FILEHANDLEDATA *>(header);
    if (record->mode == FILE_HANDLE_MODE_STREAM) {
        if (record->accessHandle != 0) FileAccessClose(record->accessHandle);
        record->accessHandle = 0;
        return 0;
    }
    // An empty file has a stream without an image, so the stream is closed
    // on its own account.
    if (record->stream.handle != 0) record->stream.ops.Close(record->stream.handle);
    record->stream.handle = 0;
    // An image lent through OpenFileHandleOverMemory has imageOwned 0 and stays with the program;
    // only images LoadFileImage allocated are freed.
    if (record->image != nullptr && record->imageOwned != 0) QN_FREE(record->image);
    record->image = nullptr;
    return 0;
}

// What each queued step carries, named once for both sides.
using OpenArguments = AsyncLoadArguments<HandleValue, const wchar_t *, int>;   // handle, full path, read flag
using ReadArguments = AsyncLoadArguments<HandleValue, void *, int>;           // handle, destination, bytes
using SeekArguments = AsyncLoadArguments<HandleValue, int64_t, int>;          // handle, position, origin

// The record of the handle a worker step belongs to: the step runs while
// the handle is loading, so the loading check does not apply.
FILEHANDLEDATA *WorkerRecord(HandleValue handle)
{
    return HandleRecordOfType<FILEHANDLEDATA>(handle, HANDLE_TYPE_FILE);
}

// A failed queued open must never become visible as a usable handle: the
// deletion is requested first, so ending the load deletes it at once.
void EndWorkerOpen(HandleValue handle, int result)
{
    // A null record (the handle is gone or is of another type) also counts as a failure, so the
    // deletion is still requested before the load ends.
    if (result != 0) DeleteHandleWhenLoaded(handle);
    EndHandleAsyncLoad(handle);
}

int OpenFileHandleStream(FILEHANDLEDATA *record, const wchar_t *path, int useAsyncReadFlag)
{
    // The mode is set by CreateFileHandleRecord, so a memory-mode record can never be given a file
    // stream by mistake.
    if (record->mode != FILE_HANDLE_MODE_STREAM) return -1;
    // Opened without the cache flag; the third argument is passed through unchanged. The access
    // handle is kept apart from the stream so that the release callback can close it through the
    // table.
    const intptr_t access = FileAccessOpen(path, 0, 1, useAsyncReadFlag != 0 ? 1 : 0);
    if (access == 0) return -1;
    record->accessHandle = access;
    record->stream.ops = *GetFileStreamOps();
    record->stream.handle = access;
    return 0;
}


// Reads until the whole request arrived or the stream gives nothing more.
size_t ReadAll(void *destination, size_t bytes, const STREAMACCESS &stream)
{
    size_t done = 0;
    while (done < bytes) {
        const size_t got = stream.ops.Read(static_cast<uint8_t *>(destination) + done, 1, bytes - done, stream.handle);
        // Waiting after every read keeps the next read from starting while a threaded disk read is
        // still in flight.
        WaitStreamIdle(stream);
        // A zero read ends the loop, so a short file cannot make it spin; the caller compares the
        // count against what it asked for.
        if (got == 0) break;
        done += got;
    }
    return done;
}

int LoadFileImage(FILEHANDLEDATA *record, const wchar_t *path)
{
    if (record->mode != FILE_HANDLE_MODE_MEMORY) return -1;
    const intptr_t access = FileAccessOpen(path, 0, 1, 0);
    if (access == 0) return -1;
    const STREAMACCESS file{*GetFileStreamOps(), access};
    // Origin 2 is the end: the size is measured by seeking there and telling, then the stream goes
    // back to the start for the read.
    file.ops.Seek(access, 0, 0, 2);
    const int64_t size = file.ops.Tell(access);
    file.ops.Seek(access, 0, 0, 0);
    // The memory stream counts in 32 bits.
    if (size < 0 || size > INT32_MAX) {
        FileAccessClose(access);
        return -1;
    }
    // Set before the allocation so that, once the image is stored, the release callback frees it;
    // reset below if the memory stream cannot be opened.
    record->imageOwned = 1;
    // An empty file needs no image; a zero-byte block would only show up in
    // the allocation dump.
    void *image = nullptr;
    size_t got = 0;
    if (size > 0) {
        image = QN_ALLOC(static_cast<size_t>(size));
        if (image == nullptr) {
            FileAccessClose(access);
            return -1;
        }
        // A file that shrank since it was measured keeps what was there.
        got = ReadAll(image, static_cast<size_t>(size), file);
    }
    FileAccessClose(access);
    // The stream and the recorded size use the bytes that arrived, not the measured size: a file
    // measured at 100 bytes that yields 60 gives a 60-byte stream over a 100-byte block.
    const intptr_t stream = MemStreamOpen(image, static_cast<int>(got));
    if (stream == 0) {
        if (image != nullptr) QN_FREE(image);
        record->imageOwned = 0;
        return -1;
    }
    record->image = image;
    record->size = static_cast<int64_t>(got);
    record->stream.ops = *GetMemStreamOps();
    record->stream.handle = stream;
    return 0;
}

// A queued open carries the handle, the resolved path and the read flag.
template <class Step>
int RunQueuedOpen(AsyncLoadItem *item, Step &&step)
{
    // The tuple order matches QueueFileOpen's Pack call: handle, resolved path, read flag.
    const auto [handle, path, useAsyncReadFlag] = OpenArguments::Unpack(item);
    FILEHANDLEDATA *record = WorkerRecord(handle);
    const int result = record != nullptr ? step(record, path, useAsyncReadFlag) : -1;
    EndWorkerOpen(handle, result);
    return result;
}

int OpenFileHandleWorker(AsyncLoadItem *item)
{
    // Returns the step's own result, whereas the read and seek workers always return 0 and report
    // through asyncLoadResult.
    return RunQueuedOpen(item, OpenFileHandleStream);
}

int OpenFileWholeWorker(AsyncLoadItem *item)
{
    return RunQueuedOpen(item, [](FILEHANDLEDATA *record, const wchar_t *path, int) {
        // Whole-file loads never use the asynchronous-read flag, so the lambda drops it.
        return LoadFileImage(record, path);
    });
}

HandleValue CreateFileHandleRecord(int mode)
{
    if (FileLayer.initialised == 0) InitializeFileAccess();
    // -1 is the manager's failure value here; the public openers turn it into their own failure
    // values.
    const HandleValue handle = CreateHandle(HANDLE_TYPE_FILE, 0, -1);
    if (handle == -1) return -1;
    auto *record = reinterpret_cast<FILEHANDLEDATA *>(LookupHandle(handle));
    record->mode = mode;
    // -1 marks a record with no image size yet; GetFileHandleSize also returns -1 in stream mode.
    record->size = -1;
    return handle;
}

// Queues an open step that gets the handle and the resolved path.
int QueueFileOpen(HandleValue handle, const wchar_t *path, AsyncLoadCallback callback, int useAsyncReadFlag)
{
    wchar_t fullPath[PATH_BUFFER_UNITS];
    // The path is made full while queuing, not when the worker runs. Any negative result aborts
    // before anything is queued.
    if (MakeFullPath(path, fullPath, sizeof(fullPath), nullptr) < 0) return -1;
    return QueueHandleAsyncLoad(handle, OpenArguments::Pack(callback, handle, fullPath, useAsyncReadFlag));
}

int ReadFileHandleWorker(AsyncLoadItem *item)
{
    const auto [handle, destination, byteCount] = ReadArguments::Unpack(item);
    FILEHANDLEDATA *record = WorkerRecord(handle);
    if (record != nullptr) {
        // Reads as single bytes, so the count returned is a byte count; the worker stores it as
        // the handle's result rather than returning it.
        const size_t got = record->stream.ops.Read(destination, 1, static_cast<size_t>(byteCount),
                                                   record->stream.handle);
        WaitStreamIdle(record->stream);
        record->header.asyncLoadResult = static_cast<int32_t>(got);
    }
    EndHandleAsyncLoad(handle);
    return 0;
}

int SeekFileHandleWorker(AsyncLoadItem *item)
{
    const auto [handle, position, origin] = SeekArguments::Unpack(item);
    FILEHANDLEDATA *record = WorkerRecord(handle);
    if (record != nullptr) {
        // The 64-bit position packed by SeekFileHandleEx is split back into the low and high
        // halves the stream seek takes.
        record->header.asyncLoadResult = record->stream.ops.Seek(
            record->stream.handle, FileOffsetLow(position), FileOffsetHigh(position), origin);
    }
    EndHandleAsyncLoad(handle);
    return 0;
}

int64_t StreamTell(const FILEHANDLEDATA *record)
{
    // Works the same for a file stream and a memory stream, since both go through the record's
    // stored operation table.
    return record->stream.ops.Tell(record->stream.handle);
}

int StreamSeekTo(const FILEHANDLEDATA *record, int64_t position)
{
    // Always from the start (origin 0); used to restore a position saved with StreamTell.
    return record->stream.ops.Seek(record->stream.handle, FileOffsetLow(position), FileOffsetHigh(position), 0);
}

} // namespace

// ---- Start and end --------------------------------------------------------------------

int InitializeFileAccess()
{
    // A second call fails with -1 instead of registering the type twice; TerminateFileAccess
    // likewise returns -1 when nothing is registered.
    if (FileLayer.initialised != 0) return -1;
    WriteLogTextUtf16(L"ファイルアクセス処理の初期化...");
    // Registers the record size, the handle limit and the create and delete callbacks that the
    // handle manager calls for each "File" handle.
    InitHandleType(HANDLE_TYPE_FILE, sizeof(FILEHANDLEDATA), FILE_HANDLE_MAXIMUM, CreateFileHandleData,
                   ReleaseFileHandleData, L"File");
    WriteLogTextUtf16(L"成功\n");
    FileLayer.initialised = 1;
    return 0;
}

int TerminateFileAccess()
{
    if (FileLayer.initialised == 0) return -1;
    TerminateHandleType(HANDLE_TYPE_FILE);
    FileLayer.initialised = 0;
    return 0;
}

FILEHANDLEDATA *GetFileHandleRecord(HandleValue handle)
{
    // Unlike WorkerRecord this also applies the loading check, so public operations fail with
    // their error value while a queued step is pending.
    return ReadyHandleRecord<FILEHANDLEDATA>(handle, HANDLE_TYPE_FILE);
}

// ---- Opening and closing ------------------------------------------------------------

HandleValue OpenFileHandleW(const wchar_t *path, int useAsyncReadFlag, int asyncLoadFlag)
{
    // Failure is 0 for this opener and OpenFileHandle, but -1 for OpenFileWhole and
    // OpenFileWholeNarrow.
    if (path == nullptr) return 0;
    const HandleValue handle = CreateFileHandleRecord(FILE_HANDLE_MODE_STREAM);
    if (handle == -1) return 0;
    // With asyncLoadFlag set, success means only that the open was queued; a failed queued open
    // deletes the handle itself through EndWorkerOpen.
    const int result = asyncLoadFlag != 0
                           ? QueueFileOpen(handle, path, OpenFileHandleWorker, useAsyncReadFlag)
                           : OpenFileHandleStream(GetFileHandleRecord(handle), path, useAsyncReadFlag);
    if (result != 0) {
        DeleteHandle(handle);
        return 0;
    }
    return handle;
}

HandleValue OpenFileHandle(const char *path, int useAsyncReadFlag)
{
    const WideText wide(path);
    if (wide.get() == nullptr) return 0;
    // The narrow form picks queuing from the library-wide asynchronous-load setting instead of
    // taking a flag.
    return OpenFileHandleW(wide.get(), useAsyncReadFlag, IsAsyncLoadEnabled());
}

HandleValue OpenFileWhole(const wchar_t *path, int asyncLoadFlag)
{
    if (path == nullptr) return -1;
    const HandleValue handle = CreateFileHandleRecord(FILE_HANDLE_MODE_MEMORY);
    if (handle == -1) return -1;
    const int result = asyncLoadFlag != 0 ? QueueFileOpen(handle, path, OpenFileWholeWorker, 0)
                                          : LoadFileImage(GetFileHandleRecord(handle), path);
    if (result != 0) {
        DeleteHandle(handle);
        return -1;
    }
    return handle;
}

HandleValue OpenFileWholeNarrow(const char *path)
{
    const WideText wide(path);
    if (wide.get() == nullptr) return -1;
    return OpenFileWhole(wide.get(), IsAsyncLoadEnabled());
}

HandleValue OpenFileHandleOverMemory(const void *image, int size)
{
    // A zero size is accepted and gives an empty stream; only a null image or a negative size is
    // refused.
    if (image == nullptr || size < 0) return 0;
    const HandleValue handle = CreateFileHandleRecord(FILE_HANDLE_MODE_MEMORY);
    if (handle == -1) return 0;
    FILEHANDLEDATA *record = GetFileHandleRecord(handle);
    record->imageOwned = 0;
    record->image = const_cast<void *>(image);
    record->size = size;
    record->stream.ops = *GetMemStreamOps();
    record->stream.handle = MemStreamOpen(image, size);
    if (record->stream.handle == 0) {
        // Cleared before deletion so the release callback sees neither an image nor a stream and
        // touches nothing the program lent.
        record->image = nullptr;
        DeleteHandle(handle);
        return 0;
    }
    return handle;
}

int CloseFileHandle(HandleValue handle)
{
    // A handle of another type must never reach the manager from here: it
    // would delete that type's record.
    return WorkerRecord(handle) != nullptr ? DeleteHandle(handle) : -1;
}

int CloseFileWhole(HandleValue handle)
{
    // Both modes share one handle type and one release callback, so closing a whole-file handle is
    // the same operation.
    return CloseFileHandle(handle);
}

// ---- Reading and moving --------------------------------------------------------------

int ReadFileHandleEx(HandleValue handle, void *destination, int byteCount, int asyncLoadFlag)
{
    FILEHANDLEDATA *record = GetFileHandleRecord(handle);
    if (record == nullptr || byteCount < 0) return -1;
    if (asyncLoadFlag == 0) {
        const size_t got = record->stream.ops.Read(destination, 1, static_cast<size_t>(byteCount),
                                                   record->stream.handle);
        return static_cast<int>(got);
    }
    // Holds the requested byte count until the worker replaces it with the count that actually
    // arrived.
    record->header.asyncLoadResult = byteCount;
    AsyncLoadItem *item = ReadArguments::Pack(ReadFileHandleWorker, handle, destination, byteCount);
    // 0 means queued, not read; the destination must stay valid until the step has run.
    return QueueHandleAsyncLoad(handle, item) == 0 ? 0 : -1;
}

int ReadFileHandle(void *destination, int byteCount, HandleValue handle)
{
    return ReadFileHandleEx(handle, destination, byteCount, IsAsyncLoadEnabled());
}

int SeekFileHandleEx(HandleValue handle, int offsetLow, int offsetHigh, int origin, int asyncLoadFlag)
{
    FILEHANDLEDATA *record = GetFileHandleRecord(handle);
    if (record == nullptr) return -1;
    if (asyncLoadFlag == 0) return record->stream.ops.Seek(record->stream.handle, offsetLow, offsetHigh, origin);
    // Joined into 64 bits so the queued step carries one position; the worker splits it again.
    const int64_t position = JoinFileOffset(offsetLow, offsetHigh);
    AsyncLoadItem *item = SeekArguments::Pack(SeekFileHandleWorker, handle, position, origin);
    return QueueHandleAsyncLoad(handle, item) == 0 ? 0 : -1;
}

int SeekFileHandle(HandleValue handle, int offsetLow, int offsetHigh, int origin)
{
    return SeekFileHandleEx(handle, offsetLow, offsetHigh, origin, IsAsyncLoadEnabled());
}

// -1 for a bad or still-loading handle; otherwise the stream's own position.
int64_t TellFileHandle(HandleValue handle)
{
    const FILEHANDLEDATA *record = GetFileHandleRecord(handle);
    return record != nullptr ? StreamTell(record) : -1;
}

int FileHandleAtEnd(HandleValue handle)
{
    const FILEHANDLEDATA *record = GetFileHandleRecord(handle);
    if (record == nullptr) return -1;
    // The end is found by seeking there and the position is then restored, so the answer is 1 as
    // soon as the last byte has been read, before any read has failed.
    const int64_t position = StreamTell(record);
    record->stream.ops.Seek(record->stream.handle, 0, 0, 2);
    const int64_t end = StreamTell(record);
    StreamSeekTo(record, position);
    return position == end ? 1 : 0;
}

int FileHandleIdleCheck(HandleValue handle)
{
    // Uses the record without the loading check, because the point is to report 0 while
    // asyncLoadCount shows queued steps.
    const FILEHANDLEDATA *record = WorkerRecord(handle);
    if (record == nullptr) return -1;
    if (record->header.asyncLoadCount != 0) return 0;
    return record->stream.ops.IdleCheck(record->stream.handle);
}

void *GetFileHandleImage(HandleValue handle)
{
    const FILEHANDLEDATA *record = GetFileHandleRecord(handle);
    return record != nullptr && record->mode == FILE_HANDLE_MODE_MEMORY ? record->image : nullptr;
}

int64_t GetFileHandleSize(HandleValue handle)
{
    const FILEHANDLEDATA *record = GetFileHandleRecord(handle);
    // Valid only in memory mode: the byte count of the image, which for a loaded file is what
    // arrived, not what was measured.
    return record != nullptr && record->mode == FILE_HANDLE_MODE_MEMORY ? record->size : -1;
}

int64_t GetFileSizeByPath(const char *path)
{
    const WideText wide(path);
    if (wide.get() == nullptr) return -1;
    // Opened through the table like any handle, so the size is of whatever the table resolves the
    // path to; the file is closed before returning.
    const intptr_t access = FileAccessOpen(wide.get(), 0, 1, 0);
    if (access == 0) return -1;
    FileAccessSeek(access, 0, 0, 2);
    const int64_t size = FileAccessTell(access);
    FileAccessClose(access);
    return size;
}

// ---- Text ------------------------------------------------------------------------------

int SetFileHandleCodePage(HandleValue handle, TextEncoding encoding)
{
    FILEHANDLEDATA *record = GetFileHandleRecord(handle);
    if (record == nullptr) return -1;
    // An encoding of 0 makes ReadFileHandleLine use the narrow encoding; a byte-order mark found
    // at the start of the file overrides this setting.
    record->textEncoding = encoding;
    return 0;
}

void WaitStreamIdle(const STREAMACCESS &stream)
{
    while (stream.ops.IdleCheck(stream.handle) != 1) SleepMilliseconds(0);
}

int8_t ReadFileHandleChar(HandleValue handle)
{
    const FILEHANDLEDATA *record = GetFileHandleRecord(handle);
    if (record == nullptr) return 0;
    // The end flag is checked before reading; 0 is returned for a bad handle and -1 at the end.
    if (record->stream.ops.Eof(record->stream.handle) != 0) return -1;
    uint8_t byte = 0;
    const size_t got = record->stream.ops.Read(&byte, 1, 1, record->stream.handle);
    WaitStreamIdle(record->stream);
    return got == 0 ? static_cast<int8_t>(-1) : static_cast<int8_t>(byte);
}

int ReadStreamChar(uint32_t *code, int unitSize, int *byteCount, const STREAMACCESS &stream, TextEncoding encoding)
{
    // The bytes after the first unit stand in for the rest of the character
    // until it is read: non-zero, so that its length is not cut short.
    uint8_t bytes[16];
    MemFill(bytes, 0xFF, sizeof(bytes));
    // A unit is one to four bytes, for example 1 for UTF-8 and 2 for UTF-16.
    if (unitSize <= 0 || unitSize > 4) return 0;
    const size_t got = stream.ops.Read(bytes, static_cast<size_t>(unitSize), 1, stream.handle);
    WaitStreamIdle(stream);
    if (got == 0) return 0;
    // Worked example: in UTF-8 a lead byte 0xE3 gives length 3, so two more bytes are read after
    // the first unit.
    int length = CharByteLength(bytes, encoding);
    // A length shorter than a unit or over 8 falls back to one unit, so a bad lead byte still
    // moves the stream forward.
    if (length < unitSize || length > 8) length = unitSize;
    if (length > unitSize) {
        const size_t rest = stream.ops.Read(bytes + unitSize, static_cast<size_t>(length - unitSize), 1, stream.handle);
        WaitStreamIdle(stream);
        if (rest == 0) return 0;
    }
    // Zeroing everything past the character leaves ReadCharCode a terminated sequence without the
    // 0xFF filler.
    MemFill(bytes + length, 0, sizeof(bytes) - static_cast<size_t>(length));
    *code = ReadCharCode(bytes, encoding, nullptr);
    if (byteCount != nullptr) *byteCount = length;
    return 1;
}

int DetectTextEncodingBom(FILEHANDLEDATA *record)
{
    const STREAMACCESS &stream = record->stream;
    // Only checked at the very start, so calls after the first line leave the encoding and the
    // position alone.
    if (StreamTell(record) != 0) return 0;
    uint8_t bytes[3] = {};
    const size_t got = stream.ops.Read(bytes, 1, 3, stream.handle);
    WaitStreamIdle(stream);
    // -1 only when nothing could be read; ReadFileHandleLine then returns -1.
    if (got == 0) return -1;
    int64_t skip = 0;
    if (got >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        record->textEncoding = ENCODING_UTF16LE;
        skip = 2;
    } else if (got >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
        record->textEncoding = ENCODING_UTF16BE;
        skip = 2;
    } else if (got == 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        record->textEncoding = ENCODING_UTF8;
        skip = 3;
    }
    // Seeks past the mark only: after a two-byte mark the third byte read is read again, and with
    // no mark the stream returns to 0.
    StreamSeekTo(record, skip);
    return 0;
}

int ReadFileHandleLine(char *destination, int size, HandleValue handle)
{
    FILEHANDLEDATA *record = GetFileHandleRecord(handle);
    if (record == nullptr || record->stream.ops.Eof(record->stream.handle) != 0 ||
        DetectTextEncodingBom(record) != 0)
        return -1;
    const TextEncoding fileEncoding = record->textEncoding != 0 ? record->textEncoding : GetNarrowTextEncoding();
    const TextEncoding narrow = GetNarrowTextEncoding();
    const int fileUnit = GetEncodingUnitSize(fileEncoding);
    const int narrowUnit = GetEncodingUnitSize(narrow);
    if (fileUnit <= 0 || narrowUnit <= 0) return -1;
    // One unit is kept for the terminator: with size 8 at most 7 units are stored. Count is in
    // narrow-encoding units, not bytes.
    const int limit = size - 1;
    uint8_t *out = reinterpret_cast<uint8_t *>(destination);
    int count = 0;

    // Converts a file character to the narrow encoding; its units, 0 when none.
    uint8_t converted[64];
    auto convert = [&](uint32_t code) {
        // The encoder's byte result is divided by the unit size so that count stays in units.
        return EncodeCharBounded(TranscodeChar(code, fileEncoding, narrow), narrow, converted, sizeof(converted)) /
               narrowUnit;
    };
    auto store = [&](int units) {
        MemCopy(out + count * narrowUnit, converted, static_cast<size_t>(units * narrowUnit));
        count += units;
    };

    // Worked example with one-byte units: "AB\r\nC" stores A and B, reads CR then LF and stops
    // with count 2, the stream left at C.
    while (count < limit) {
        const int64_t before = StreamTell(record);
        uint32_t code = 0;
        if (ReadStreamChar(&code, fileUnit, nullptr, record->stream, fileEncoding) == 0 || code == 0) break;
        const int units = convert(code);
        // Any character other than CR is stored if it fits; otherwise the stream goes back before
        // it so the next call reads it.
        if (code != 13) {
            if (count + units > limit) {
                StreamSeekTo(record, before);
                break;
            }
            store(units);
            continue;
        }
        const int64_t afterCr = StreamTell(record);
        uint32_t next = 0;
        // A CR at the end of the stream is kept if it fits.
        if (ReadStreamChar(&next, fileUnit, nullptr, record->stream, fileEncoding) == 0) {
            if (count + units <= limit)
                store(units);
            else
                StreamSeekTo(record, before);
            break;
        }
        // CR followed by LF ends the line; neither is stored and both are consumed.
        if (next == 10) break;
        if (count + units > limit) {
            StreamSeekTo(record, before);
            break;
        }
        store(units);
        const int nextUnits = convert(next);
        // A lone CR is stored together with the character after it; when that character is 0 or
        // does not fit, the stream goes back just after the CR so the next call reads it.
        if (next == 0 || count + nextUnits > limit) {
            StreamSeekTo(record, afterCr);
            break;
        }
        store(nextUnits);
    }
    // Writes a terminator in the narrow encoding, bounded by the bytes left after the stored
    // units.
    if (size > count) EncodeCharBounded(0, narrow, out + count * narrowUnit, (size - count) * narrowUnit);
    return count;
}

// ---- Listing and search ------------------------------------------------------------------

namespace {

struct FileListBlock {
    // Number of entries found by the counting pass of CreateFileList.
    int32_t count;
    FILEFINDDATAA entries[1];   // really count entries
};

FileListBlock *ListBlock(intptr_t list)
{
    return reinterpret_cast<FileListBlock *>(list);
}

} // namespace

intptr_t CreateFileList(const char *pattern)
{
    // The first pass only counts matches; its output goes to a local record that is thrown away.
    intptr_t find = FileAccessFindFirstNarrow(pattern, nullptr);
    if (find == -1) return -1;
    // Starts at 1 because the successful FindFirst already found one match.
    int total = 1;
    FILEFINDDATA scratch;
    while (FileAccessFindNext(find, &scratch) != -1) ++total;
    FileAccessFindClose(find);

    // Zeroed, so that an entry the second search cannot fill reads as empty.
    const size_t bytes = offsetof(FileListBlock, entries) + sizeof(FILEFINDDATAA) * static_cast<size_t>(total);
    auto *block = static_cast<FileListBlock *>(QN_ALLOC_ZEROED(bytes));
    if (block == nullptr) return -1;
    block->count = total;
    find = FileAccessFindFirstNarrow(pattern, &block->entries[0]);
    if (find != -1) {
        // The second search fills at most total entries: extra matches are ignored and missing
        // ones stay zeroed.
        for (int i = 1; i < total; ++i)
            if (FileAccessFindNextNarrow(find, &block->entries[i]) == -1) break;
        FileAccessFindClose(find);
    }
    return reinterpret_cast<intptr_t>(block);
}

int FreeFileList(intptr_t list)
{
    // Both 0 and -1 are treated as no list, matching CreateFileList's failure value; freeing
    // either is a no-op returning 0.
    if (list != 0 && list != -1) QN_FREE(ListBlock(list));
    return 0;
}

int GetFileListCount(intptr_t list)
{
    return list != 0 && list != -1 ? ListBlock(list)->count : -1;
}

int GetFileListEntry(int index, FILEFINDDATAA *out, intptr_t list)
{
    if (list == 0 || list == -1 || index < 0 || index >= ListBlock(list)->count) return -1;
    // A null out only checks that the index is in range.
    if (out != nullptr) *out = ListBlock(list)->entries[index];
    return 0;
}

intptr_t FileHandleFindFirst(const char *pattern, FILEFINDDATAA *out)
{
    // Goes through the narrow adapters of the current table, so the search covers archives when
    // they are in use.
    return FileAccessFindFirstNarrow(pattern, out);
}

int FileHandleFindNext(intptr_t findHandle, FILEFINDDATAA *out)
{
    return FileAccessFindNextNarrow(findHandle, out);
}

int FileHandleFindClose(intptr_t findHandle)
{
    return FileAccessFindClose(findHandle);
}

} // namespace Quarn
