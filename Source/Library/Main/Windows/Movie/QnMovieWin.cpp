// The platform layer under the movie handles (Movie/QnMoviePlatform.h): every
// movie that is not an Ogg Theora stream opens here, first on a Media
// Foundation source reader (QnMovieWinMF.cpp), else in the system's filter
// graph (QnMovieWinDirectShow.cpp), and each operation goes to the branch
// of the system path whose objects the record holds. This file also owns
// what the system paths share: the path buffer, the temporary copy of a
// file a system component must open by name (a movie inside an archive),
// the Media Foundation start's live and end marks, and the release order.
// Movie/QnMovie.cpp calls it.

#include "Movie/QnMoviePlatform.h"

#include "File/QnFile.h"
#include "File/QnFileOutput.h"
#include "Quarn/QnLog.h"
#include "Quarn/QnMemory.h"
#include "Windows/Movie/QnMediaFoundationStart.h"
#include "Windows/Movie/QnMovieWin.h"
#include "Windows/Movie/QnMovieWinMF.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace Quarn {

namespace {

constexpr size_t COPY_PIECE_BYTES = 1048576;
// How much of a file's start the container check reads: enough for a
// transport stream's second packet.
constexpr size_t HEAD_BYTES = 192;
constexpr size_t TRANSPORT_PACKET_BYTES = 188;

bool HeadStartsWith(const uint8_t *head, size_t size, size_t at, const char *text, size_t length)
{
    return at + length <= size && std::memcmp(head + at, text, length) == 0;
}

// The ISO/QuickTime box files (MP4, MOV, 3GP): a known box name after the
// first box's size.
bool HeadIsIsoBoxFile(const uint8_t *head, size_t size)
{
    static const char *const boxes[] = {"ftyp", "moov", "mdat", "free", "skip", "wide", "pnot", "uuid"};
    for (const char *box : boxes)
        if (HeadStartsWith(head, size, 4, box, 4)) return true;
    return false;
}

// Matroska and WebM: the EBML header element's id.
bool HeadIsEbmlFile(const uint8_t *head, size_t size)
{
    static const uint8_t ebml[] = {0x1A, 0x45, 0xDF, 0xA3};
    return HeadStartsWith(head, size, 0, reinterpret_cast<const char *>(ebml), sizeof ebml);
}

// Whether the file's first bytes are those of a container the system's
// media paths play video from: AVI, the ISO/QuickTime box files (MP4, MOV,
// 3GP), Matroska and WebM, ASF, MPEG program, elementary and transport
// streams, Ogg and FLV. The system's parsers, handed data they cannot place
// (an empty file, a picture, a text), do not always return from building
// their graph, so such data never reaches them.
bool HeadIsMovieContainer(const uint8_t *head, size_t size)
{
    static const uint8_t asf[] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11};
    if (HeadStartsWith(head, size, 0, "RIFF", 4) && HeadStartsWith(head, size, 8, "AVI", 3)) return true;
    if (HeadIsIsoBoxFile(head, size)) return true;
    if (HeadIsEbmlFile(head, size)) return true;
    if (HeadStartsWith(head, size, 0, reinterpret_cast<const char *>(asf), sizeof asf)) return true;
    if (HeadStartsWith(head, size, 0, "OggS", 4) || HeadStartsWith(head, size, 0, "FLV", 3)) return true;
    // MPEG start codes: a pack, sequence or picture header, or an H.264
    // access unit with the long start code.
    if (size >= 4 && head[0] == 0 && head[1] == 0 && (head[2] == 1 || (head[2] == 0 && head[3] == 1))) return true;
    return size > TRANSPORT_PACKET_BYTES && head[0] == 0x47 && head[TRANSPORT_PACKET_BYTES] == 0x47;
}

uint64_t BigEndian(const uint8_t *bytes, int count)
{
    uint64_t value = 0;
    for (int i = 0; i < count; ++i) value = value << 8 | bytes[i];
    return value;
}

// Whether the top-level boxes of an ISO/QuickTime file tile it: each box at
// least its own head (8 bytes, 16 with a 64-bit size; a size of 0 runs to the
// end), none past the end, and a movie box among them. A file cut short
// inside its media data, before the movie box, fails: the system's parsers,
// handed one, do not always return from opening it (they wait for the rest
// of the box), and without its movie box the file has nothing to play.
bool IsoBoxesAreWhole(intptr_t file)
{
    FileAccessSeek(file, 0, 0, SEEK_END);
    const int64_t size = FileAccessTell(file);
    bool movieBox = false;
    for (int64_t at = 0; at < size;) {
        uint8_t head[16];
        FileAccessSeek(file, static_cast<int>(at & 0xFFFFFFFF), static_cast<int>(at >> 32), SEEK_SET);
        if (size - at < 8 || FileAccessRead(head, 1, 8, file) != 8) return false;
        uint64_t boxSize = BigEndian(head, 4), headSize = 8;
        if (boxSize == 1) {
            if (size - at < 16 || FileAccessRead(head + 8, 1, 8, file) != 8) return false;
            boxSize = BigEndian(head + 8, 8), headSize = 16;
        } else if (boxSize == 0) {
            boxSize = static_cast<uint64_t>(size - at);
        }
        if (boxSize < headSize || boxSize > static_cast<uint64_t>(size - at)) return false;
        if (std::memcmp(head + 4, "moov", 4) == 0) movieBox = true;
        at += static_cast<int64_t>(boxSize);
    }
    return movieBox;
}

// One EBML variable-length number at `at` of the head: its length in bytes
// (0 when the head ends first or the number is malformed), its value without
// the length marker, and whether all its value bits are set (an unknown size).
size_t EbmlNumber(const uint8_t *head, size_t size, size_t at, uint64_t *value, bool *unknown)
{
    if (at >= size || head[at] == 0) return 0;
    size_t length = 1;
    while ((head[at] & (0x80 >> (length - 1))) == 0) ++length;
    if (at + length > size) return 0;
    uint64_t v = head[at] & (0xFF >> length);
    bool ones = v == (0xFFu >> length);
    for (size_t i = 1; i < length; ++i) {
        v = v << 8 | head[at + i];
        ones = ones && head[at + i] == 0xFF;
    }
    *value = v;
    *unknown = ones;
    return length;
}

// Whether a Matroska or WebM file holds all of its segment: the header
// element, then the segment, whose stated size (unless unknown, as in a live
// recording) the file must hold. The system's parsers do not always return
// from a file cut inside its segment.
bool EbmlSegmentIsWhole(const uint8_t *head, size_t headSize, int64_t fileSize)
{
    constexpr size_t ID_BYTES = 4;
    static const uint8_t segment[ID_BYTES] = {0x18, 0x53, 0x80, 0x67};
    uint64_t value = 0;
    bool unknown = false;
    size_t at = ID_BYTES;
    size_t length = EbmlNumber(head, headSize, at, &value, &unknown);
    if (length == 0 || unknown) return false;
    at += length;
    if (value > headSize - at || !HeadStartsWith(head, headSize, at + value, reinterpret_cast<const char *>(segment), ID_BYTES))
        return false;
    at += value + ID_BYTES;
    length = EbmlNumber(head, headSize, at, &value, &unknown);
    if (length == 0) return false;
    at += length;
    return unknown || value <= static_cast<uint64_t>(fileSize) - at;
}

bool FileIsMovieContainer(const wchar_t *path)
{
    const intptr_t file = FileAccessOpen(path, 0, 1, 0);
    if (file == 0) return false;
    uint8_t head[HEAD_BYTES] = {};
    const size_t size = FileAccessRead(head, 1, sizeof head, file);
    bool container = HeadIsMovieContainer(head, size) && (!HeadIsIsoBoxFile(head, size) || IsoBoxesAreWhole(file));
    if (container && HeadIsEbmlFile(head, size)) {
        FileAccessSeek(file, 0, 0, SEEK_END);
        container = EbmlSegmentIsWhole(head, size, FileAccessTell(file));
    }
    FileAccessClose(file);
    return container;
}

} // namespace

void SetMoviePathBuffer(MovieRecord *m, const wchar_t *path)
{
    int i = 0;
    for (; i < MOVIE_PATH_UNITS - 1 && path[i] != L'\0'; ++i) m->path[i] = path[i] == L'/' ? L'\\' : path[i];
    m->path[i] = L'\0';
}

int CopyMovieToTemporaryFile(MovieRecord *m, const wchar_t *path)
{
    const intptr_t source = FileAccessOpen(path, 0, 1, 0);
    if (source == 0) return -1;
    FileAccessSeek(source, 0, 0, SEEK_END);
    const int64_t size = FileAccessTell(source);
    FileAccessSeek(source, 0, 0, SEEK_SET);
    void *buffer = QN_ALLOC(COPY_PIECE_BYTES);
    if (buffer == nullptr) {
        FileAccessClose(source);
        return -1;
    }
    const OutputFileHandle copy = CreateTempFile(m->path, static_cast<int>(sizeof m->path));
    if (copy == nullptr) {
        FileAccessClose(source);
        TrackedFree(buffer);
        return -1;
    }
    m->temporaryFile = 1;
    // A short read or write fails the copy: a cut copy would open as a
    // different (damaged) movie.
    bool whole = size >= 0;
    for (int64_t copied = 0; whole && copied < size;) {
        const size_t piece = static_cast<size_t>(std::min<int64_t>(size - copied, COPY_PIECE_BYTES));
        const size_t read = FileAccessRead(buffer, 1, piece, source);
        int written = 0;
        whole = read == piece && WriteOutputFile(copy, buffer, static_cast<int>(read), &written) == 0 &&
                written == static_cast<int>(read);
        copied += static_cast<int64_t>(read);
    }
    FileAccessClose(source);
    CloseOutputFile(copy);
    TrackedFree(buffer);
    if (!whole) {
        DeleteMovieTemporaryCopy(m);
        return -1;
    }
    return 0;
}

void DeleteMovieTemporaryCopy(MovieRecord *m)
{
    if (!m->temporaryFile) return;
    DeleteFileW(m->path);
    m->temporaryFile = 0;
}

int SetupMoviePlatform()
{
    MarkMediaFoundationLive();
    return 0;
}

// Media Foundation ends once the sounds and movies that hold it are gone too.
int ShutdownMoviePlatform()
{
    MarkMediaFoundationEnd();
    return 0;
}

// Media Foundation first, then the filter graph. A failed Media Foundation
// attempt has released everything it obtained, its temporary copy included.
// A file that is no movie container fails as the graph would fail it.
int MoviePlatformOpen(MovieRecord *m, const MovieOpenParams *, const wchar_t *path, int *width, int *height,
                      int platformFlag, int asyncContext)
{
    m->temporaryFile = 0;
    if (!FileIsMovieContainer(path)) {
        WriteLogFormatUtf16(L"Movie File Open Error : %s\n", path);
        return -1;
    }
    if (OpenMfMovie(m, path, width, height, asyncContext) == 0) return 0;
    return OpenDirectShowMovie(m, path, width, height, platformFlag, asyncContext) == -1 ? -1 : 0;
}

// Each path's objects, then the temporary copy: the reader and the sound
// track read it until they are released.
void MoviePlatformRelease(MovieRecord *m)
{
    ReleaseMfMovie(m);
    ReleaseDirectShowMovie(m);
    DeleteMovieTemporaryCopy(m);
}

int MoviePlatformPlay(MovieRecord *m, int, int)
{
    return IsMfMovie(m) ? MfMoviePlay(m) : m->graph != nullptr ? DirectShowPlay(m) : 0;
}
int MoviePlatformPause(MovieRecord *m, int)
{
    return IsMfMovie(m) ? MfMoviePause(m) : m->graph != nullptr ? DirectShowPause(m) : -1;
}
int MoviePlatformSeekTime(MovieRecord *m, int milliseconds)
{
    return IsMfMovie(m) ? MfMovieSeekTime(m, milliseconds) : m->graph != nullptr ? DirectShowSeekTime(m, milliseconds) : -1;
}
int MoviePlatformSeekFrame(MovieRecord *m, int frame)
{
    return IsMfMovie(m) ? MfMovieSeekFrame(m, frame) : m->graph != nullptr ? DirectShowSeekFrame(m, frame) : -1;
}
int MoviePlatformSetVolume(MovieRecord *m, int volume)
{
    return IsMfMovie(m) ? MfMovieSetVolume(m, volume) : m->graph != nullptr ? DirectShowSetVolume(m, volume) : -1;
}
int MoviePlatformSetRate(MovieRecord *m, double rate)
{
    return IsMfMovie(m) ? MfMovieSetRate(m, rate) : m->graph != nullptr ? DirectShowSetRate(m, rate) : -1;
}
int MoviePlatformGetPlayState(MovieRecord *m)
{
    return IsMfMovie(m) ? m->playing : m->graph != nullptr ? DirectShowPlayState(m) : m->playing;
}
int MoviePlatformGetFrameCount(MovieRecord *m) { return IsMfMovie(m) ? MfMovieGetFrameCount(m) : -1; }
int64_t MoviePlatformGetFrameTime(MovieRecord *m) { return m->frameDuration; }
int MoviePlatformGetTimeMs(MovieRecord *m)
{
    return IsMfMovie(m) ? MfMovieGetTimeMs(m) : m->graph != nullptr ? DirectShowTimeMs(m) : -1;
}
int MoviePlatformGetFrameIndex(MovieRecord *m)
{
    return IsMfMovie(m) ? MfMovieGetFrameIndex(m) : m->graph != nullptr ? DirectShowFrameIndex(m) : -1;
}
BASEIMAGE *MoviePlatformGetFrameImage(MovieRecord *m, int *frameChanged, int noImage)
{
    return IsMfMovie(m)           ? MfMovieGetFrameImage(m, frameChanged, noImage)
           : m->graph != nullptr ? DirectShowFrameImage(m, frameChanged, noImage)
                                 : nullptr;
}
int MoviePlatformSync(MovieRecord *m, GRAPHDATA *)
{
    return IsMfMovie(m) ? MfMovieSync(m) : m->graph != nullptr ? DirectShowSync(m) : 0;
}

} // namespace Quarn
