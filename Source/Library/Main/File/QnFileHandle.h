// The "File" handle record, the file layer's start and end (called by
// window-system start-up and end), and what the handle functions share with
// the formatted readers. Internal to the engine.
#pragma once

#include "Quarn/QnFileHandle.h"
#include "File/QnFile.h"
#include "Base/QnHandle.h"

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

int ScanFileHandleNarrow(FILEHANDLEDATA *record, const char *format, va_list args);
// The file as UTF-16LE whatever the handle's encoding; %C and %S store Shift-JIS.
int ScanFileHandleWide(FILEHANDLEDATA *record, const wchar_t *format, va_list args);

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
