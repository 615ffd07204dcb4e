// The engine's own Vorbis file reader, used by the Ogg Vorbis decoder when
// its variant flag is set (the sound track of a movie). It works on the same
// file record as the library reader and takes the same callbacks, and it
// opens the first Vorbis stream of a file that multiplexes other streams
// (Theora video) with it. Results follow the library's: 0 or a count, or one
// of the library's negative OV_ codes.
#pragma once

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

namespace Quarn {

// The first stage: clears the record, tests whether the source can seek and
// reads the headers of the first Vorbis stream. On failure the record is left
// cleared.
int VorbisVariantTestOpen(void *source, OggVorbis_File *file, const char *initial, long initialBytes,
                          ov_callbacks callbacks);
// The second stage: on a seekable source, finds every link of the file with
// its length, and places reading at the start of the first one.
int VorbisVariantOpen(OggVorbis_File *file);
long VorbisVariantRead(OggVorbis_File *file, char *buffer, int length, int bigEndian, int word, int isSigned,
                       int *link);
int VorbisVariantPcmSeek(OggVorbis_File *file, ogg_int64_t position);
ogg_int64_t VorbisVariantPcmTotal(OggVorbis_File *file, int link);
int VorbisVariantClear(OggVorbis_File *file);

// The info and comments of the link being read (the first link before any
// reading is set up), as the library's ov_info(file, -1) and ov_comment.
vorbis_info *VorbisVariantInfo(OggVorbis_File *file);
vorbis_comment *VorbisVariantComment(OggVorbis_File *file);

} // namespace Quarn
