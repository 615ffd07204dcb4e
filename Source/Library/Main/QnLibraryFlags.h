// Library-wide flags and the last error: the code and text that the log
// writers carrying an error code record for the program to query.
#pragma once

namespace Quarn {

// Records the code and its text (null empties the text). Returns 0.
int StoreLastError(int code, const wchar_t *text);
int ReadLastErrorCode();

} // namespace Quarn
