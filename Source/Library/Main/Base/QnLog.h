// The log's state record and its platform half. Internal to the engine.
#pragma once

#include "Quarn/QnLog.h"
#include "Base/QnThread.h"

#include <cstdint>

#include <windows.h>

namespace Quarn {

constexpr int LOG_FILE_NAME_UNITS = 256;     // 512 bytes with the terminator
constexpr int LOG_FOLDER_UNITS = 1536;       // 3,072 bytes with the terminator

struct LogStateRecord {
    int32_t outputOff;       // entries are dropped (error codes are still recorded)
    int32_t opened;          // the file of this run has been created
    int32_t startTime;       // millisecond count when the file was created
    int32_t noTimePrefix;
    int32_t datedName;       // the next creation uses the dated name
    int32_t indent;          // tabs before each new line; never negative
    int32_t lineContinues;   // the last entry did not end with a line feed
    wchar_t userFileName[LOG_FILE_NAME_UNITS];   // empty: none
    wchar_t userFolder[LOG_FOLDER_UNITS];        // empty: the current folder
    wchar_t fileNameInUse[LOG_FILE_NAME_UNITS];
    // Entries come from the main thread and the loading workers; the lock
    // keeps one entry's composition and append whole. Created on first use.
    volatile LONG lockState;
    TrackedLock lock;
};
extern LogStateRecord LogState;

// ---- Platform half (Windows/Base/QnLogWin.cpp) ------------------------------------

// Replaces the file at path with one holding only the byte-order mark.
int CreateLogFileWithBom(const wchar_t *path);
// Appends the terminated text to the file and copies it to the debugger; an
// entry whose file cannot be opened is dropped. -1 when the system-function
// table cannot be loaded.
int AppendLogFileText(const wchar_t *path, const wchar_t *text);

} // namespace Quarn
