// Files the engine writes itself: saved images, captured sound and the
// temporary files of the movie and sound players. They go straight to the
// system, never through the file-access table or archives, and the handle
// passed around is the system's file handle.
#pragma once

namespace Quarn {

using OutputFileHandle = void *;   // the system's file handle; null when none

// A new empty file in place of any old one of that name; null when it cannot
// be created. The Alt entry is the same (the image writers call it).
OutputFileHandle CreateOutputFile(const wchar_t *path);
OutputFileHandle CreateOutputFileAlt(const wchar_t *path);
// 0, or -1 when the system wrote less than asked (a full disk, a closed
// pipe); *written (when given) receives what was written.
int WriteOutputFile(OutputFileHandle file, const void *data, int size, int *written);
// origin 1 = current position, 2 = end, anything else = start. 0.
int SeekOutputFile(OutputFileHandle file, int offset, int reserved, int origin);
// Formats in the narrow encoding (at most 4,095 bytes of text) and writes it
// with a CR before every LF character. 0, or -1 as WriteOutputFile.
int PrintfOutputFile(OutputFileHandle file, const char *format, ...);
int CloseOutputFile(OutputFileHandle file);   // non-zero on success
int DeleteDiskFile(const wchar_t *path);      // 0
// A new empty file named "tmp....tmp" in the system's temporary folder, open
// for writing; its full path goes to destination (bounded by its size in
// bytes) when one is given. Null when it cannot be made.
OutputFileHandle CreateTempFile(wchar_t *destination, int destinationBytes);

} // namespace Quarn
