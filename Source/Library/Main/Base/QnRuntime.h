// The runtime layer's state: the encoding record with its char-set id, the
// replaceable system query behind the default encoding, and the platform
// half. Internal to the engine.
#pragma once

#include "Quarn/QnRuntime.h"

#include <cstdint>

#include <windows.h>

namespace Quarn {

// Char-set ids stored beside the narrow encoding.
constexpr int32_t CHARSET_ID_SHIFTJIS = 1;
constexpr int32_t CHARSET_ID_HANGEUL = 2;
constexpr int32_t CHARSET_ID_BIG5 = 3;
constexpr int32_t CHARSET_ID_GB2312 = 4;
constexpr int32_t CHARSET_ID_WINDOWS_1252 = 5;
constexpr int32_t CHARSET_ID_SINGLE_BYTE_TABLE = 6;
constexpr int32_t CHARSET_ID_UTF8 = 7;

struct EncodingStateRecord {
    int32_t charSetId;                 // 0 until an encoding is chosen
    TextEncoding narrowTextEncoding;   // 0 until chosen
    TextEncoding wideTextEncoding;     // 0 until chosen, then 1200
    UINT (*oemCodePageQuery)();        // null: the system's answer (tests replace it)
};
extern EncodingStateRecord EncodingState;

int SetNarrowTextEncodingChecked(TextEncoding encoding);
void SetCharSetId(int32_t id);
void SetWideTextEncoding(TextEncoding encoding);
int32_t GetCharSetId();
TextEncoding GetNarrowTextEncodingRaw();   // 0 while unchosen
TextEncoding GetWideTextEncodingRaw();
int TranscodeTextUnbounded(TextEncoding sourceEncoding, const void *source, TextEncoding destinationEncoding,
                           void *destination);
int CharByteLengthIn(TextEncoding encoding, const void *text);

// The system query behind InitDefaultTextEncoding. Replaceable so that the
// choice can be checked for any OEM code page; returns the previous query.
using OemCodePageQuery = UINT (*)();
OemCodePageQuery SetOemCodePageQuery(OemCodePageQuery query);

} // namespace Quarn

namespace Quarn {

// ---- Platform half (Windows/Base/QnRuntimeWin.cpp) -------------------------------

UINT PlatformGetOemCodePage();
int PlatformSetCurrentDirectory(const wchar_t *path);          // 0 or -1
void PlatformGetCurrentDirectory(wchar_t *buffer, int units);  // always terminated

} // namespace Quarn
