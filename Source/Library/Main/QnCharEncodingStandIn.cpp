// Temporary conversions until the engine's own encoding tables exist: the
// system's code-page converter does the work. Only what the rest of the engine
// needs today is covered (code pages and the UTF-16/UTF-8 forms); this file
// goes away when the real transcoder lands.

#include "QnChar.h"

#include <windows.h>

namespace Quarn {

namespace {

// True for the encodings that go straight to the system converter as a code page number. Only
// these take the MultiByteToWideChar and WideCharToMultiByte paths below.
bool IsCodePage(TextEncoding e)
{
    return e == 932 || e == 936 || e == 949 || e == 950 || e == 1252 || e == 65001;
}

// Bytes per code unit: 2 for the UTF-16 forms, 4 for UTF-32, and 1 for code pages, ASCII and the
// single-byte table. Any other encoding gives -1, which TranscodeText treats as unsupported.
int UnitSize(TextEncoding e)
{
    if (e == ENCODING_UTF16LE || e == ENCODING_UTF16BE) return 2;
    if (e == ENCODING_UTF32LE || e == ENCODING_UTF32BE) return 4;
    return IsCodePage(e) || e == ENCODING_ASCII || e == ENCODING_SINGLE_BYTE_TABLE ? 1 : -1;
}

} // namespace

// Bytes of the character at text, judged from its lead byte alone (for UTF-16, from the byte
// holding the high half of the first unit). Trail bytes are not checked. For example, in Shift JIS
// 0x82 gives 2 and 0x41 gives 1. An unknown UTF-8 lead gives -1, which ends the whole-character
// walk in TranscodeText.
int CharByteLength(const void *text, TextEncoding encoding)
{
    const unsigned char *p = static_cast<const unsigned char *>(text);
    switch (encoding) {
    case ENCODING_SHIFTJIS: return ((p[0] >= 0x81 && p[0] <= 0x9F) || (p[0] >= 0xE0 && p[0] <= 0xFC)) ? 2 : 1;
    case ENCODING_GB2312:
    case ENCODING_UHC:
    case ENCODING_BIG5: return (p[0] & 0x80) ? 2 : 1;
    case ENCODING_WINDOWS_1252:
    case ENCODING_SINGLE_BYTE_TABLE:
    case ENCODING_ASCII: return 1;
    // A high surrogate (D800-DBFF) opens a pair, so the character takes four bytes. In
    // little-endian order its high byte is the second one.
    case ENCODING_UTF16LE: return (p[1] >= 0xD8 && p[1] <= 0xDB) ? 4 : 2;
    case ENCODING_UTF16BE: return (p[0] >= 0xD8 && p[0] <= 0xDB) ? 4 : 2;
    case ENCODING_UTF32LE:
    case ENCODING_UTF32BE: return 4;
    case ENCODING_UTF8:
        if (p[0] < 0x80) return 1;
        if ((p[0] & 0xE0) == 0xC0) return 2;
        if ((p[0] & 0xF0) == 0xE0) return 3;
        if ((p[0] & 0xF8) == 0xF0) return 4;
        if ((p[0] & 0xFC) == 0xF8) return 5;
        if ((p[0] & 0xFE) == 0xFC) return 6;
        return -1;
    default: return -1;
    }
}

// Returns the bytes counted, terminator included. With a null destination the same count comes
// back with nothing written, so RunStringConversion measures with INT_MAX and then converts into a
// buffer of that size.
int TranscodeText(const void *source, TextEncoding sourceEncoding, void *destination, int destinationSize,
                  TextEncoding destinationEncoding)
{
    const int srcUnit = UnitSize(sourceEncoding);
    const int dstUnit = UnitSize(destinationEncoding);
    if (srcUnit < 0 && sourceEncoding == destinationEncoding) return -1;
    // An unsupported destination encoding, or a size too small for one terminator unit, writes
    // nothing and returns 0.
    if (dstUnit < 0) return 0;
    if (destinationSize < dstUnit) return 0;

    // Widen the source to UTF-16 first.
    int wideLength = 0;
    wchar_t *wide = nullptr;
    if (srcUnit < 0) {
        wide = nullptr;
    } else if (sourceEncoding == ENCODING_UTF16LE) {
        // A UTF-16LE source is read in place, not copied. The free at the end recognises it by
        // comparing with source.
        const wchar_t *w = static_cast<const wchar_t *>(source);
        while (w[wideLength] != 0) ++wideLength;
        wide = const_cast<wchar_t *>(w);
    } else if (IsCodePage(sourceEncoding)) {
        // This first call only measures. Passing -1 as the length makes the count include the
        // terminator.
        wideLength = MultiByteToWideChar(static_cast<UINT>(sourceEncoding), 0, static_cast<const char *>(source), -1, nullptr, 0);
        wide = static_cast<wchar_t *>(HeapAlloc(GetProcessHeap(), 0, (static_cast<size_t>(wideLength) + 1) * sizeof(wchar_t)));
        if (wide == nullptr) return 0;
        wideLength = MultiByteToWideChar(static_cast<UINT>(sourceEncoding), 0, static_cast<const char *>(source), -1, wide, wideLength);
        // The terminator is dropped from the count and then stored explicitly, so a failed
        // conversion (0) leaves an empty string.
        wideLength = wideLength > 0 ? wideLength - 1 : 0;
        wide[wideLength] = 0;
    } else {
        // Raw single bytes pass through as their code points.
        const unsigned char *s = static_cast<const unsigned char *>(source);
        while (s[wideLength] != 0) ++wideLength;
        wide = static_cast<wchar_t *>(HeapAlloc(GetProcessHeap(), 0, (static_cast<size_t>(wideLength) + 1) * sizeof(wchar_t)));
        if (wide == nullptr) return 0;
        // The <= also copies the source's terminator.
        for (int i = 0; i <= wideLength; ++i) wide[i] = s[i];
    }

    int written = 0;
    if (destinationEncoding == ENCODING_UTF16LE) {
        // Room in units, less one for the terminator. For example, destinationSize 10 keeps 4
        // units plus the zero, and written is 10.
        const int room = destinationSize / 2 - 1;
        const int n = wideLength < room ? wideLength : room;
        if (destination != nullptr) {
            wchar_t *d = static_cast<wchar_t *>(destination);
            for (int i = 0; i < n; ++i) d[i] = wide[i];
            d[n] = 0;
        }
        written = (n + 1) * 2;
    } else if (IsCodePage(destinationEncoding)) {
        const int need = wideLength == 0 ? 0
            : WideCharToMultiByte(static_cast<UINT>(destinationEncoding), 0, wide, wideLength, nullptr, 0, nullptr, nullptr);
        // The full conversion goes into a scratch buffer first, so the cut below can fall between
        // characters rather than inside one.
        char *full = static_cast<char *>(HeapAlloc(GetProcessHeap(), 0, static_cast<size_t>(need) + 1));
        int n = 0;
        if (full != nullptr) {
            if (need > 0)
                WideCharToMultiByte(static_cast<UINT>(destinationEncoding), 0, wide, wideLength, full, need, nullptr, nullptr);
            full[need] = 0;
            // Whole characters only, leaving room for the terminator.
            while (n < need) {
                const int length = CharByteLength(full + n, destinationEncoding);
                // A size of 4 with two 2-byte characters keeps only the first (n = 2), since
                // keeping both would leave no byte for the terminator.
                if (length <= 0 || n + length > destinationSize - 1) break;
                n += length;
            }
            if (destination != nullptr) {
                char *d = static_cast<char *>(destination);
                for (int i = 0; i < n; ++i) d[i] = full[i];
                d[n] = 0;
            }
            HeapFree(GetProcessHeap(), 0, full);
        } else if (destination != nullptr) {
            static_cast<char *>(destination)[0] = 0;
        }
        written = n + 1;
    } else if (destination != nullptr) {
        written = dstUnit;
        for (int i = 0; i < dstUnit; ++i) static_cast<char *>(destination)[i] = 0;
    } else {
        written = dstUnit;
    }

    // Only a buffer allocated here is freed.
    if (wide != nullptr && wide != source) HeapFree(GetProcessHeap(), 0, wide);
    return written;
}

} // namespace Quarn
