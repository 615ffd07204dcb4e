// "File" handles: the program's own way to read files, by bytes, characters,
// lines or scanf-style formats, either streamed through the file-access
// table or from a memory image, and optionally on the asynchronous-load
// workers. Also the listing front ends of the family and the start and end
// of the file layer. The game opens its data tables here.
#pragma once

#include "Quarn/QnChar.h"
#include "Quarn/QnFile.h"
#include "Quarn/QnHandle.h"

#include <cstdarg>
#include <cstdint>

namespace Quarn {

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

// ---- Listing and search -------------------------------------------------------------

intptr_t CreateFileList(const char *pattern);   // -1 when nothing matches
int FreeFileList(intptr_t list);
int GetFileListCount(intptr_t list);
int GetFileListEntry(int index, FILEFINDDATAA *out, intptr_t list);
intptr_t FileHandleFindFirst(const char *pattern, FILEFINDDATAA *out);
int FileHandleFindNext(intptr_t findHandle, FILEFINDDATAA *out);
int FileHandleFindClose(intptr_t findHandle);

} // namespace Quarn
