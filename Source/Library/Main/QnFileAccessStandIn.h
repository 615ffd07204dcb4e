// Temporary front end of the file-access table until the file layer exists:
// only the current-folder query, which the log needs for its default folder.
#pragma once

namespace Quarn {

// The current folder in the wide encoding, bounded by the buffer size in
// bytes; an empty text when it does not fit. Returns its length in units.
int FileAccessGetCurrentDir(wchar_t *buffer, int bufferSize);

} // namespace Quarn
