// Formatted text for the files the engine writes itself: PrintfOutputFile
// formats in the narrow encoding and gives every line feed a carriage return.
// The system half (creating, writing, seeking, temporary files) is in
// Windows/File/QnFileOutputWin.cpp.

#include "File/QnFileOutput.h"

#include "Base/QnChar.h"
#include "Base/QnCharPrint.h"
#include "Base/QnRuntime.h"

#include <cstdarg>

namespace Quarn {

namespace {

constexpr int PRINT_BUFFER_BYTES = 4096;

// Copies the text with a CR before every LF that is a character of its own
// (a trail byte of a double-byte character is never taken for one). Every
// byte can gain a CR at most, so twice the text's room always suffices.
int InsertCarriageReturns(const char *text, int length, TextEncoding encoding, char *out)
{
    int n = 0;
    for (int i = 0; i < length;) {
        int size = CharByteLength(text + i, encoding);
        if (size <= 0 || size > length - i) size = 1;
        if (size == 1 && text[i] == '\n') out[n++] = '\r';
        for (int k = 0; k < size; ++k) out[n++] = text[i + k];
        i += size;
    }
    return n;
}

} // namespace

int PrintfOutputFile(OutputFileHandle file, const char *format, ...)
{
    char text[PRINT_BUFFER_BYTES];
    va_list args;
    va_start(args, format);
    const int written = TxVsnprintfEx(GetNarrowTextEncoding(), 0, GetNarrowTextEncoding(), GetWideTextEncoding(), text,
                                      PRINT_BUFFER_BYTES, format, args);
    va_end(args);
    if (written <= 0) return 0;
    char lines[2 * PRINT_BUFFER_BYTES];
    const int length = InsertCarriageReturns(text, written, GetNarrowTextEncoding(), lines);
    return WriteOutputFile(file, lines, length, nullptr);
}

} // namespace Quarn
