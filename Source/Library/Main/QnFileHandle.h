// "File" handles: the program's own way to read files, by bytes, characters,
// lines or scanf-style formats, either streamed through the file-access
// table or from a memory image, and optionally on the asynchronous-load
// workers. Also the listing front ends of the family and the start and end
// of the file layer. The game opens its data tables here; window-system
// start-up and end call InitializeFileAccess and TerminateFileAccess.
#pragma once

#include "QnChar.h"
#include "QnFile.h"
#include "QnHandle.h"

#include <cstdarg>
#include <cstdint>

namespace Quarn {

constexpr int FILE_HANDLE_MODE_STREAM = 0;
constexpr int FILE_HANDLE_MODE_MEMORY = 1;

struct FILEHANDLEDATA {
    HandleHeader header;
    int32_t mode;
    STREAMACCESS stream;
    TextEncoding textEncoding;   // 0: the narrow encoding; a byte-order mark replaces it
    intptr_t accessHandle;       // stream mode
    int32_t imageOwned;
    void *image;                 // memory mode
    int64_t size;                // memory mode; -1 until known
};

int InitializeFileAccess();
int TerminateFileAccess();

// ---- Opening and closing ----------------------------------------------------

HandleValue OpenFileHandle(const char *path, int useAsyncReadFlag);   // 0 on failure
HandleValue OpenFileHandleW(const wchar_t *path, int useAsyncReadFlag, int asyncLoadFlag);   // 0 on failure
HandleValue OpenFileWholeNarrow(const char *path);                    // -1 on failure
HandleValue OpenFileWhole(const wchar_t *path, int asyncLoadFlag);    // -1 on failure
// The image stays the caller's; 0 on failure.
HandleValue OpenFileHandleOverMemory(const void *image, int size);
int CloseFileHandle(HandleValue handle);
int CloseFileWhole(HandleValue handle);

// ---- Reading and moving -------------------------------------------------------

int ReadFileHandle(void *destination, int byteCount, HandleValue handle);
// Queued: returns 0 at once and leaves the bytes read in the handle's
// asynchronous result.
int ReadFileHandleEx(HandleValue handle, void *destination, int byteCount, int asyncLoadFlag);
int SeekFileHandle(HandleValue handle, int offsetLow, int offsetHigh, int origin);
int SeekFileHandleEx(HandleValue handle, int offsetLow, int offsetHigh, int origin, int asyncLoadFlag);
int64_t TellFileHandle(HandleValue handle);
int FileHandleAtEnd(HandleValue handle);
int FileHandleIdleCheck(HandleValue handle);
void *GetFileHandleImage(HandleValue handle);
int64_t GetFileHandleSize(HandleValue handle);
int64_t GetFileSizeByPath(const char *path);

// ---- Text -------------------------------------------------------------------------

int SetFileHandleCodePage(HandleValue handle, TextEncoding encoding);
// The next byte as a signed 8-bit value; -1 at the end (and for a byte 0xFF),
// 0 for an invalid handle.
int8_t ReadFileHandleChar(HandleValue handle);
// Units of the narrow encoding stored, the terminator not counted; -1 for an
// invalid handle or a stream at its end.
int ReadFileHandleLine(char *destination, int size, HandleValue handle);

// scanf over the handle's text; -1 for an invalid handle or at the end with
// nothing stored.
int FileHandleScanf(HandleValue handle, const char *format, ...);
int FileHandleVscanf(HandleValue handle, const char *format, va_list args);
int ScanFileHandleNarrow(FILEHANDLEDATA *record, const char *format, va_list args);
// The file as UTF-16LE whatever the handle's encoding; %C and %S store Shift-JIS.
int ScanFileHandleWide(FILEHANDLEDATA *record, const wchar_t *format, va_list args);

// ---- Listing and search -------------------------------------------------------------

intptr_t CreateFileList(const char *pattern);   // -1 when nothing matches
int FreeFileList(intptr_t list);
int GetFileListCount(intptr_t list);
int GetFileListEntry(int index, FILEFINDDATAA *out, intptr_t list);
intptr_t FileHandleFindFirst(const char *pattern, FILEFINDDATAA *out);
int FileHandleFindNext(intptr_t findHandle, FILEFINDDATAA *out);
int FileHandleFindClose(intptr_t findHandle);

// ---- Shared with the formatted readers ----------------------------------------------

// The record of a valid handle (live, of this type, not loading), else null.
FILEHANDLEDATA *GetFileHandleRecord(HandleValue handle);
// Polls the stream until no read is pending.
void WaitStreamIdle(const STREAMACCESS &stream);
// Reads one character of the encoding; 0 at the end, else 1.
int ReadStreamChar(uint32_t *code, int unitSize, int *byteCount, const STREAMACCESS &stream,
                   TextEncoding encoding);
// At position 0, a byte-order mark sets the record's encoding and is skipped.
int DetectTextEncodingBom(FILEHANDLEDATA *record);

} // namespace Quarn
