// The one start and end of Media Foundation that sounds and movies share
// (Windows/Movie/QnMediaFoundationStart.cpp). Every user that needs Media
// Foundation (an open Media Foundation sound decoder, an open Media
// Foundation movie) holds one reference for as long as its objects live; the
// movie platform's end only marks that the library is ending, and MFShutdown
// runs once both have happened: the end has begun and the last reference is
// back, in whichever order they come.
#pragma once

#include <windows.h>

#include <cstdint>

namespace Quarn {

struct MediaFoundationStartRecord {
    SRWLOCK lock;
    int32_t started;      // MFStartup was called in this library life
    int32_t failed;       // ... and failed: it is not tried again and never matched by MFShutdown
    int32_t references;
    int32_t ending;       // the library's end has begun
};
extern MediaFoundationStartRecord MediaFoundationStart;

// Starts Media Foundation on the first call of a library life and takes one
// reference; 0, or -1 when it cannot be started (no reference taken).
int AcquireMediaFoundation();
// Returns a reference taken by AcquireMediaFoundation.
void ReleaseMediaFoundation();
// The library's end has begun: Media Foundation shuts down now when nothing
// holds it, else when its last reference comes back.
void MarkMediaFoundationEnd();
// A new library life: an end marked before it is void (the users that kept
// Media Foundation going keep it started).
void MarkMediaFoundationLive();

// The attribute keys and types sounds and movies both read (the system's
// values, kept here so that nothing links the system's GUID library).
constexpr GUID MF_KEY_MAJOR_TYPE = {0x48EBA18E, 0xF8C9, 0x4687, {0xBF, 0x11, 0x0A, 0x74, 0xC9, 0xF9, 0x6A, 0x8F}};
constexpr GUID MF_KEY_SUBTYPE = {0xF7E34C9A, 0x42E8, 0x4714, {0xB7, 0x4B, 0xCB, 0x29, 0xD7, 0x2C, 0x35, 0xE5}};
constexpr GUID MF_KEY_DURATION = {0x6C990D33, 0xBB8E, 0x477A, {0x85, 0x98, 0x0D, 0x5D, 0x96, 0xFC, 0xD8, 0x8A}};
constexpr DWORD MF_READER_MEDIA_SOURCE = 0xFFFFFFFF;

} // namespace Quarn
