// The file-access table and the streams. Owns the live table every loader
// reads through, the adapters that put a program's narrow-encoding table
// behind it, the FileAccess front ends, and the two stream operation sets:
// one forwarding to the live table, one reading a memory block. Loaders,
// "File" handles, the path resolver and library start-up call it.

#include "File/QnFile.h"

#include "File/QnArchive_FileSystem.h"
#include "Base/QnChar.h"
#include "Base/QnMemory.h"
#include "Base/QnRuntime.h"

namespace Quarn {

namespace {

// The plain disk table, used as the default while NoArchiveFlag is set. It is filled by position,
// so its entries must stay in the slot order of FILEACCESSFUNCTIONS.
constexpr FILEACCESSFUNCTIONS DiskFileAccessSet = {
    DiskFileOpen,          DiskFileClose,    DiskFileTell,     DiskFileSeek,     DiskFileRead,
    DiskFileEof,           DiskFileIdleCheck, DiskSetCurrentDir, DiskGetCurrentDir, DiskGetCurrentDirSized,
    DiskFindFirst,         DiskFindNext,     DiskFindClose,
};

// The archive-aware table, used as the default while NoArchiveFlag is clear. It is also the table
// the live state starts with, so archives are served before any set-up call.
constexpr FILEACCESSFUNCTIONS ArchiveFileAccessSet = {
    ArchiveFsOpen,         ArchiveFsClose,     ArchiveFsTell,          ArchiveFsSeek,
    ArchiveFsRead,         ArchiveFsEof,       ArchiveFsIdleCheck,     ArchiveFsSetCurrentDir,
    ArchiveFsGetCurrentDir, ArchiveFsGetCurrentDirSized, ArchiveFsFindFirst, ArchiveFsFindNext,
    ArchiveFsFindClose,
};

// Reads the flag on each call, so what counts as the default follows the latest SetUseArchive.
const FILEACCESSFUNCTIONS &DefaultFileAccessSet()
{
    return FileAccessState.NoArchiveFlag ? DiskFileAccessSet : ArchiveFileAccessSet;
}

// Paths on their way to and from a program's narrow table.
constexpr int NARROW_PATH_BYTES = 1536;
// ---- Adapters over a program's narrow table ----------------------------------

const FILEACCESSFUNCTIONSA &Narrow()
{
    // The narrow table copied in by ChangeFileAccessFunctions. Each adapter reads it at call time,
    // so a later ChangeFileAccessFunctions changes what already installed adapters reach.
    return FileAccessState.NarrowFileAccessFunctions;
}

// Converts the path into a stack buffer, which lives only for the call. The handle the narrow Open
// returns is passed back unchanged, so the narrow table's handles are the handles callers hold.
intptr_t AdapterOpen(const wchar_t *path, int useCacheFlag, int reserved, int useAsyncReadFlag)
{
    char narrow[NARROW_PATH_BYTES];
    return Narrow().Open(PathToNarrow(path, narrow, sizeof(narrow)), useCacheFlag, reserved, useAsyncReadFlag);
}
// Handle-based slots pass straight through, because handles are never translated.
int AdapterClose(intptr_t handle) { return Narrow().Close(handle); }
int64_t AdapterTell(intptr_t handle) { return Narrow().Tell(handle); }
int AdapterSeek(intptr_t handle, int offsetLow, int offsetHigh, int origin)
{
    return Narrow().Seek(handle, offsetLow, offsetHigh, origin);
}
size_t AdapterRead(void *buffer, size_t itemSize, size_t itemCount, intptr_t handle)
{
    return Narrow().Read(buffer, itemSize, itemCount, handle);
}
int AdapterEof(intptr_t handle) { return Narrow().Eof(handle); }
int AdapterIdleCheck(intptr_t handle) { return Narrow().IdleCheck(handle); }

int AdapterSetCurrentDir(const wchar_t *path)
{
    char narrow[NARROW_PATH_BYTES];
    return Narrow().SetCurrentDir(PathToNarrow(path, narrow, sizeof(narrow)));
}

// Shared by both current-directory slots. It prefers the narrow sized slot, falls back to the
// unsized one, then transcodes into the caller's buffer as UTF-16LE, limited by bufferBytes. The
// narrow call's result is returned, not the transcode's.
int AdapterGetCurrentDirInto(wchar_t *buffer, int bufferBytes)
{
    // Zeroed, so a narrow function that writes nothing still leaves an empty, terminated string to
    // transcode.
    char narrow[NARROW_PATH_BYTES] = {};
    const int result = Narrow().GetCurrentDirSized != nullptr ? Narrow().GetCurrentDirSized(narrow, sizeof(narrow))
                                                              : Narrow().GetCurrentDir(narrow);
    TranscodeText(narrow, GetNarrowTextEncoding(), buffer, bufferBytes, ENCODING_UTF16LE);
    return result;
}
// Slot 8 has no size to honour; the caller vouches for the buffer.
int AdapterGetCurrentDir(wchar_t *buffer) { return AdapterGetCurrentDirInto(buffer, 0x7FFFFFFF); }
// The sized slot hands the caller's byte limit through to the transcode.
int AdapterGetCurrentDirSized(wchar_t *buffer, int bufferBytes) { return AdapterGetCurrentDirInto(buffer, bufferBytes); }

// A result of -1 means no match; only otherwise, and only with a non-null out, is the narrow
// record widened into it.
intptr_t AdapterFindFirst(const wchar_t *pattern, FILEFINDDATA *out)
{
    char narrow[NARROW_PATH_BYTES];
    FILEFINDDATAA found;
    const intptr_t result = Narrow().FindFirst(PathToNarrow(pattern, narrow, sizeof(narrow)), &found);
    if (result != -1 && out != nullptr) ConvertFindDataToWide(&found, out);
    return result;
}

// Same rule as FindFirst: out is left untouched when the narrow call returns -1 or when out is
// null.
int AdapterFindNext(intptr_t findHandle, FILEFINDDATA *out)
{
    FILEFINDDATAA found;
    const int result = Narrow().FindNext(findHandle, &found);
    if (result != -1 && out != nullptr) ConvertFindDataToWide(&found, out);
    return result;
}
int AdapterFindClose(intptr_t findHandle) { return Narrow().FindClose(findHandle); }

// Installed as the live table by ChangeFileAccessFunctions, so wide callers reach a narrow table
// unchanged. Its slot order matches the other two sets.
constexpr FILEACCESSFUNCTIONS NarrowAdapterSet = {
    AdapterOpen,       AdapterClose,      AdapterTell,         AdapterSeek,
    AdapterRead,       AdapterEof,        AdapterIdleCheck,    AdapterSetCurrentDir,
    AdapterGetCurrentDir, AdapterGetCurrentDirSized, AdapterFindFirst, AdapterFindNext,
    AdapterFindClose,
};

// ---- Stream operation sets -----------------------------------------------------

constexpr STREAMOPS FileStreamOps = {
    FileAccessTell, FileAccessSeek, FileAccessRead, FileAccessEof, FileAccessIdleCheck, FileAccessClose,
};

// Works on records made by MemStreamOpen; the handle is the record's address.
constexpr STREAMOPS MemStreamOps = {
    MemStreamTell, MemStreamSeek, MemStreamRead, MemStreamEof, MemStreamIdleCheck, MemStreamClose,
};

// Turns a stream handle back into its record; the handle must come from MemStreamOpen.
MEMSTREAMDATA *Mem(intptr_t stream)
{
    return reinterpret_cast<MEMSTREAMDATA *>(stream);
}

// Copies the fields both find records share. Names are converted separately by each caller,
// because their encodings differ.
template <typename FindDataOut, typename FindDataIn>
void CopyFindDataFields(const FindDataIn *source, FindDataOut *out)
{
    out->DirFlag = source->DirFlag;
    out->Size = source->Size;
    out->CreationTime = source->CreationTime;
    out->LastWriteTime = source->LastWriteTime;
}

} // namespace

// Archives are served from program start, before any set-up call.
FileAccessStateRecord FileAccessState = {ArchiveFileAccessSet, 0, {}};

// ---- Table management ------------------------------------------------------------

int SetDefaultFileAccessFunctions(const FILEACCESSFUNCTIONS *functions)
{
    // Null means the defaults for the current archive setting. The table is copied by value, so
    // the caller's struct need not outlive the call.
    FileAccessState.CurrentFileAccessFunctions = functions != nullptr ? *functions : DefaultFileAccessSet();
    return 0;
}

int ChangeFileAccessFunctions(const FILEACCESSFUNCTIONSA *functions)
{
    // Null drops back to the defaults. The stored narrow table is left as it was, but no adapter
    // reaches it any more.
    if (functions == nullptr) return SetDefaultFileAccessFunctions(nullptr);
    FileAccessState.NarrowFileAccessFunctions = *functions;
    // The adapters go live only after the narrow table is in place, because they read it on every
    // call.
    FileAccessState.CurrentFileAccessFunctions = NarrowAdapterSet;
    return 0;
}

// A pointer to the live table itself: writing a slot through it changes what every front end calls
// from then on.
FILEACCESSFUNCTIONS *GetFileAccessFunctions()
{
    return &FileAccessState.CurrentFileAccessFunctions;
}

// IdleCheck is left out of the comparison: a program may swap only that slot
// and still count as running on the defaults.
int IsDefaultFileAccessFunctions()
{
    const FILEACCESSFUNCTIONS &c = FileAccessState.CurrentFileAccessFunctions;
    const FILEACCESSFUNCTIONS &d = DefaultFileAccessSet();
    const bool same = c.Open == d.Open && c.Close == d.Close && c.Tell == d.Tell && c.Seek == d.Seek &&
                      c.Read == d.Read && c.Eof == d.Eof && c.SetCurrentDir == d.SetCurrentDir &&
                      c.GetCurrentDir == d.GetCurrentDir && c.GetCurrentDirSized == d.GetCurrentDirSized &&
                      c.FindFirst == d.FindFirst && c.FindNext == d.FindNext && c.FindClose == d.FindClose;
    return same ? 1 : 0;
}

// A table the program installed stays in place; only the defaults follow the
// new setting.
int SetUseArchive(int flag)
{
    // For example, flag 0 gives noArchive 1, and if archives are already off this returns at once.
    const int32_t noArchive = flag == 0 ? 1 : 0;
    if (noArchive == FileAccessState.NoArchiveFlag) return 0;
    // Must be checked before the flag changes, because DefaultFileAccessSet reads the flag.
    const int wasDefault = IsDefaultFileAccessFunctions();
    FileAccessState.NoArchiveFlag = noArchive;
    if (wasDefault) SetDefaultFileAccessFunctions(nullptr);
    return 0;
}

// ---- Archive settings in the narrow encoding --------------------------------------

int SetArchiveExtensionNarrow(const char *extension)
{
    // wchar_t[1024]; sizeof passes its size in bytes, which is 2048 on this platform.
    wchar_t wide[1024];
    return ChangeArchiveFileExtension(PathToWide(extension, wide, sizeof(wide)));
}

// Always reports success; the setter's own result is not looked at.
int SetArchiveKeyStringNarrow(const char *keyString)
{
    SetArchiveKeyString(keyString);
    return 0;
}

int SetArchiveDiskFirstFlag(int flag)
{
    SetArchiveDiskFirst(flag);
    return 0;
}

// ---- Front ends ------------------------------------------------------------------------

intptr_t FileAccessOpen(const wchar_t *path, int useCacheFlag, int reserved, int useAsyncReadFlag)
{
    // Every front end dispatches through whatever table is live at the moment of the call.
    return FileAccessState.CurrentFileAccessFunctions.Open(path, useCacheFlag, reserved, useAsyncReadFlag);
}
int FileAccessClose(intptr_t handle) { return FileAccessState.CurrentFileAccessFunctions.Close(handle); }
int64_t FileAccessTell(intptr_t handle) { return FileAccessState.CurrentFileAccessFunctions.Tell(handle); }
int FileAccessSeek(intptr_t handle, int offsetLow, int offsetHigh, int origin)
{
    return FileAccessState.CurrentFileAccessFunctions.Seek(handle, offsetLow, offsetHigh, origin);
}
size_t FileAccessRead(void *buffer, size_t itemSize, size_t itemCount, intptr_t handle)
{
    return FileAccessState.CurrentFileAccessFunctions.Read(buffer, itemSize, itemCount, handle);
}
int FileAccessEof(intptr_t handle) { return FileAccessState.CurrentFileAccessFunctions.Eof(handle); }
int FileAccessIdleCheck(intptr_t handle) { return FileAccessState.CurrentFileAccessFunctions.IdleCheck(handle); }
int FileAccessSetCurrentDir(const wchar_t *path)
{
    return FileAccessState.CurrentFileAccessFunctions.SetCurrentDir(path);
}

int FileAccessGetCurrentDir(wchar_t *buffer, int bufferBytes)
{
    // Prefers the sized slot. An unsized slot gets no limit, so bufferBytes is then not enforced.
    const FILEACCESSFUNCTIONS &table = FileAccessState.CurrentFileAccessFunctions;
    return table.GetCurrentDirSized != nullptr ? table.GetCurrentDirSized(buffer, bufferBytes)
                                               : table.GetCurrentDir(buffer);
}

intptr_t FileAccessFindFirst(const wchar_t *pattern, FILEFINDDATA *out)
{
    return FileAccessState.CurrentFileAccessFunctions.FindFirst(pattern, out);
}
int FileAccessFindNext(intptr_t findHandle, FILEFINDDATA *out)
{
    return FileAccessState.CurrentFileAccessFunctions.FindNext(findHandle, out);
}
int FileAccessFindClose(intptr_t findHandle)
{
    return FileAccessState.CurrentFileAccessFunctions.FindClose(findHandle);
}

intptr_t FileAccessOpenNarrow(const char *path, int useCacheFlag, int reserved, int useAsyncReadFlag)
{
    // sizeof passes the wide buffer's size in bytes, not in characters.
    wchar_t wide[PATH_BUFFER_UNITS];
    return FileAccessOpen(PathToWide(path, wide, sizeof(wide)), useCacheFlag, reserved, useAsyncReadFlag);
}

int FileAccessSetCurrentDirNarrow(const char *path)
{
    wchar_t wide[PATH_BUFFER_UNITS];
    return FileAccessSetCurrentDir(PathToWide(path, wide, sizeof(wide)));
}

// Gets the directory into a zeroed wide buffer, then narrows it into the caller's buffer within
// bufferBytes. The live table's result is returned whatever the conversion does.
int FileAccessGetCurrentDirNarrow(char *buffer, int bufferBytes)
{
    wchar_t wide[PATH_BUFFER_UNITS] = {};
    const int result = FileAccessGetCurrentDir(wide, sizeof(wide));
    PathToNarrow(wide, buffer, bufferBytes);
    return result;
}

// The wide record lives on the stack. It is narrowed into out only when the search succeeded and
// out is non-null.
intptr_t FileAccessFindFirstNarrow(const char *pattern, FILEFINDDATAA *out)
{
    wchar_t wide[PATH_BUFFER_UNITS];
    FILEFINDDATA found;
    const intptr_t result = FileAccessFindFirst(PathToWide(pattern, wide, sizeof(wide)), &found);
    if (result != -1 && out != nullptr) ConvertFindDataToNarrow(&found, out);
    return result;
}

int FileAccessFindNextNarrow(intptr_t findHandle, FILEFINDDATAA *out)
{
    FILEFINDDATA found;
    const int result = FileAccessFindNext(findHandle, &found);
    if (result != -1 && out != nullptr) ConvertFindDataToNarrow(&found, out);
    return result;
}

// Always returns 0, with the name converted within out->Name's size.
int ConvertFindDataToNarrow(const FILEFINDDATA *source, FILEFINDDATAA *out)
{
    PathToNarrow(source->Name, out->Name, sizeof(out->Name));
    CopyFindDataFields(source, out);
    return 0;
}

int ConvertFindDataToWide(const FILEFINDDATAA *source, FILEFINDDATA *out)
{
    PathToWide(source->Name, out->Name, sizeof(out->Name));
    CopyFindDataFields(source, out);
    return 0;
}

// ---- Streams ------------------------------------------------------------------------------

const STREAMOPS *GetFileStreamOps()
{
    return &FileStreamOps;
}

const STREAMOPS *GetMemStreamOps()
{
    return &MemStreamOps;
}

// The image is not copied: the record keeps only the pointer, so the caller's bytes must stay
// alive until MemStreamClose. A negative size becomes an empty stream. Allocation failure returns
// 0, and the zeroed record starts at position 0 with endFlag clear.
intptr_t MemStreamOpen(const void *image, int size)
{
    auto *stream = static_cast<MEMSTREAMDATA *>(QN_ALLOC_ZEROED(sizeof(MEMSTREAMDATA)));
    if (stream == nullptr) return 0;
    stream->image = static_cast<const unsigned char *>(image);
    stream->size = size < 0 ? 0 : size;
    return reinterpret_cast<intptr_t>(stream);
}

int64_t MemStreamTell(intptr_t stream)
{
    return Mem(stream)->position;
}

// Clamps the target into [0, size]. For example, with size 100 and position 40, origin 1 and
// offset 80 give 120, clamped to 100, while origin 2 and offset -150 give -50, clamped to 0. An
// origin other than 0, 1 or 2 returns false.
bool ClampedSeekTarget(int64_t position, int64_t size, int offsetLow, int offsetHigh, int origin, int64_t *target)
{
    const int64_t offset = JoinFileOffset(offsetLow, offsetHigh);
    switch (origin) {
    case 0: *target = offset; break;
    case 1: *target = position + offset; break;
    case 2: *target = size + offset; break;
    default: return false;
    }
    if (*target < 0) *target = 0;
    if (*target > size) *target = size;
    return true;
}

// Needs a non-zero itemSize, which MemStreamRead ensures first. For example, 10 bytes left,
// itemSize 4 and itemCount 5 give fit 2, so 2 items.
uint64_t WholeItemsLeft(uint64_t bytesLeft, size_t itemSize, size_t itemCount)
{
    const uint64_t fit = bytesLeft / itemSize;
    return itemCount < fit ? itemCount : fit;
}

// An unknown origin rewinds.
int MemStreamSeek(intptr_t stream, int offsetLow, int offsetHigh, int origin)
{
    // The clamped target never exceeds size, which came from an int, so storing it as int32_t
    // cannot overflow. Every seek clears endFlag.
    MEMSTREAMDATA *m = Mem(stream);
    int64_t target = 0;
    if (!ClampedSeekTarget(m->position, m->size, offsetLow, offsetHigh, origin, &target)) target = 0;
    m->position = static_cast<int32_t>(target);
    m->endFlag = 0;
    return 0;
}

// Unlike the disk, a partial last item is delivered and counted as one item,
// so a reader of the image's tail sees every byte.
size_t MemStreamRead(void *buffer, size_t itemSize, size_t itemCount, intptr_t stream)
{
    // With 10 bytes left, itemSize 4 and itemCount 5, this copies 8 bytes and returns 2. The next
    // call finds 2 left and no whole item, so it copies those 2 bytes and returns 1. Only the call
    // after that, at the end, sets endFlag. A zero size or count returns 0 and leaves endFlag
    // alone.
    MEMSTREAMDATA *m = Mem(stream);
    if (itemSize == 0 || itemCount == 0) return 0;
    if (m->position >= m->size) {
        m->endFlag = 1;
        return 0;
    }
    const uint64_t left = static_cast<uint64_t>(m->size - m->position);
    uint64_t count = WholeItemsLeft(left, itemSize, itemCount);
    uint64_t bytes = itemSize * count;
    if (count == 0) {
        bytes = left;
        count = 1;
    }
    MemCopy(buffer, m->image + m->position, static_cast<size_t>(bytes));
    m->position += static_cast<int32_t>(bytes);
    m->endFlag = 0;
    return static_cast<size_t>(count);
}

int MemStreamEof(intptr_t stream)
{
    // Set only by a read made at or past the end; any seek or successful read clears it.
    return Mem(stream)->endFlag;
}

int MemStreamIdleCheck(intptr_t)
{
    // Memory reads finish inside the call, so the stream always reports itself idle.
    return 1;
}

int MemStreamClose(intptr_t stream)
{
    // Frees only the record. The image still belongs to whoever passed it to MemStreamOpen.
    QN_FREE(Mem(stream));
    return 0;
}

} // namespace Quarn
