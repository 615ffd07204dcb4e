// Formatted print: the engine's own printf, formatting into a buffer of any
// text encoding, and its entry points bound to the narrow and wide encodings.
// Sizes are in units of the output encoding; results count units written
// without the terminator.
#pragma once

#include "QnChar.h"

#include <cstdarg>

namespace Quarn {

// stringIsWide 0: %s and %c take narrowEncoding, %S and %C wideEncoding;
// non-zero swaps them. Returns the units written, 0 when not even the
// terminator fits (nothing written), -1 when the format's work area cannot
// be allocated. The output is terminated whenever a terminator fits.
int TxVsnprintfEx(TextEncoding outputEncoding, int stringIsWide, TextEncoding narrowEncoding,
                  TextEncoding wideEncoding, void *buffer, int size, const void *format, va_list args);
int TxSnprintfEx(TextEncoding outputEncoding, int stringIsWide, TextEncoding narrowEncoding,
                 TextEncoding wideEncoding, void *buffer, int size, const void *format, ...);
// Without a practical bound (2,147,483,647 units).
int TxVsprintfEx(TextEncoding outputEncoding, int stringIsWide, TextEncoding narrowEncoding,
                 TextEncoding wideEncoding, void *buffer, const void *format, va_list args);
int TxSprintfEx(TextEncoding outputEncoding, int stringIsWide, TextEncoding narrowEncoding,
                TextEncoding wideEncoding, void *buffer, const void *format, ...);

// ---- Narrow and wide entry points -------------------------------------------
// Narrow forms write the narrow encoding and take %s as narrow text; wide
// forms write the wide encoding and take %s as wide text.

int NarrowSnprintf(char *buffer, int size, const char *format, ...);
int NarrowSprintf(char *buffer, const char *format, ...);
int NarrowVsnprintf(char *buffer, int size, const char *format, va_list args);
int NarrowVsprintf(char *buffer, const char *format, va_list args);
int WideSnprintf(wchar_t *buffer, int size, const wchar_t *format, ...);
int WideSprintf(wchar_t *buffer, const wchar_t *format, ...);
int WideVsnprintf(wchar_t *buffer, int size, const wchar_t *format, va_list args);
int WideVsprintf(wchar_t *buffer, const wchar_t *format, va_list args);

int TxSnprintfNarrow(char *buffer, int size, const char *format, ...);
int TxSprintfNarrow(char *buffer, const char *format, ...);
int TxVsnprintfNarrow(char *buffer, int size, const char *format, va_list args);
int TxVsprintfNarrow(char *buffer, const char *format, va_list args);

} // namespace Quarn
