// Temporary last-error record until the library flags exist: keeps only the
// code, which is all the log writers' callers read back so far.

#include "QnLibraryFlags.h"

namespace Quarn {

namespace {

int LastErrorCode = 0;

} // namespace

int StoreLastError(int code, const wchar_t *)
{
    LastErrorCode = code;
    return 0;
}

int ReadLastErrorCode() { return LastErrorCode; }

} // namespace Quarn
