// What a movie file must look like before the system's media paths are given
// it. Their parsers, handed data they cannot place (an empty file, a
// picture, a text) or a box file they refuse (a sample past the file's end,
// a box or table missing or running past its box, a header of an unknown
// version or a time scale of 0, a track of no known kind, H.264 parameter
// sets that do not fit), now and then never return from the refusal, so
// such files fail the open here instead: the head must be that of a movie
// container the system paths read, an ISO box file must hold a whole movie
// box that a valid file would hold, and a Matroska file must hold its whole
// segment behind a header and seek index of whole elements, the segment made
// of elements a segment holds. Every rule is one a valid file always meets,
// so no movie that plays is turned away. An Ogg file is never theirs: the
// engine's own Theora reader, which has already refused it by the time the
// platform layer sees it, is the only Ogg reader there is, and a damaged one
// handed on now and then held both system paths for good.
// MoviePlatformOpen (QnMovieWin.cpp) calls FileFitsSystemMoviePaths; the
// tests call the checks on byte images.

#include "Windows/Movie/QnMovieWin.h"

#include "File/QnFile.h"
#include "Quarn/QnMemory.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <iterator>

namespace Quarn {

namespace {

constexpr size_t TRANSPORT_PACKET_BYTES = 188;
constexpr size_t TIME_CODE_BYTES = 4;
constexpr uint8_t SYNC_BYTE = 0x47;
constexpr size_t EBML_ID_BYTES = 4;
const uint8_t EBML_HEADER[EBML_ID_BYTES] = {0x1A, 0x45, 0xDF, 0xA3};
// The longest EBML element header: a 4-byte ID and an 8-byte size.
constexpr size_t EBML_HEADER_BYTES = 12;
constexpr uint32_t EBML_SEGMENT = 0x18538067, EBML_SEEK_HEAD = 0x114D9B74, EBML_SEEK = 0x4DBB;
constexpr uint32_t EBML_VOID = 0xEC, EBML_CHECKSUM = 0xBF;
// A movie box larger than this is not read in: its tables go unchecked.
constexpr int64_t LARGEST_CHECKED_MOVIE_BOX = 64 * 1024 * 1024;
constexpr int BOX_HEADER_BYTES = 8;
constexpr int LARGE_BOX_HEADER_BYTES = 16;

void SeekFileTo(intptr_t file, uint64_t at)
{
    FileAccessSeek(file, static_cast<int>(at & 0xFFFFFFFFu), static_cast<int>(at >> 32), SEEK_SET);
}

bool HeadHas(const uint8_t *head, size_t size, size_t at, const void *bytes, size_t length)
{
    return at + length <= size && std::memcmp(head + at, bytes, length) == 0;
}

uint32_t Big32(const uint8_t *p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint64_t Big64(const uint8_t *p) { return uint64_t(Big32(p)) << 32 | Big32(p + 4); }

// One box of a byte image: where its body starts and where its size says
// it ends, which may be past the image. False when no whole header is left
// or the size is smaller than the header.
struct Box {
    char type[4];
    size_t body;
    uint64_t end;
};
bool ReadBox(const uint8_t *data, size_t size, size_t at, Box *box)
{
    if (at + BOX_HEADER_BYTES > size) return false;
    uint64_t length = Big32(data + at);
    size_t header = BOX_HEADER_BYTES;
    if (length == 1) {
        if (at + LARGE_BOX_HEADER_BYTES > size) return false;
        length = Big64(data + at + 8);
        header = LARGE_BOX_HEADER_BYTES;
    } else if (length == 0) {
        length = size - at;
    }
    if (length < header) return false;
    std::memcpy(box->type, data + at + 4, 4);
    box->body = at + header;
    box->end = length > UINT64_MAX - at ? UINT64_MAX : at + length;
    return true;
}

bool IsType(const Box &box, const char *type) { return std::memcmp(box.type, type, 4) == 0; }

// What the walk of one track found: its handler's kind, its sample
// descriptions and the sample tables of its "stbl" body.
struct TrackFacts {
    char handler[4] = {};
    uint32_t descriptions = 0;          // "stsd" entries
    const uint8_t *sizes = nullptr;     // "stsz" body
    size_t sizesBytes = 0;
    const uint8_t *runs = nullptr;      // "stsc" body
    size_t runsBytes = 0;
    const uint8_t *chunks = nullptr;    // "stco" or "co64" body
    size_t chunksBytes = 0;
    int chunkOffsetBytes = 4;
};

constexpr size_t FULL_BOX = 4;   // version and flags
constexpr size_t TABLE_HEAD = FULL_BOX + 4;   // and an entry count
// How far a movie's duration may pass twice its longest track's, in the
// movie's time units: rounding in the writers, never a damaged high byte.
constexpr uint64_t LONGEST_TRACK_SLACK = 1000;

// Whether a table's entry count fits its box: a count that runs past it is
// damage (the system's reader does not return from some of it).
bool TableCountFits(const uint8_t *body, size_t bytes, size_t entryBytes)
{
    return bytes >= TABLE_HEAD && Big32(body + FULL_BOX) <= (bytes - TABLE_HEAD) / entryBytes;
}

// Whether every sample a track's tables name lies inside a file of fileSize
// bytes: chunk by chunk, the chunk's samples follow its offset back to back.
// The sample-to-chunk runs start at chunk 1, rise, stay inside the chunk
// table and name a sample description the track has. Samples without chunk
// offsets or sample-to-chunk runs fail: their tables were damaged.
bool SampleTablesFit(const TrackFacts &t, int64_t fileSize)
{
    if (t.sizes == nullptr) return true;
    if (t.sizesBytes < TABLE_HEAD + 4) return false;
    const uint32_t uniformSize = Big32(t.sizes + FULL_BOX);
    const uint64_t samples = Big32(t.sizes + FULL_BOX + 4);
    // One size for every sample leaves no room for a table of sizes.
    if (uniformSize != 0 ? t.sizesBytes != TABLE_HEAD + 4 : samples > (t.sizesBytes - TABLE_HEAD - 4) / 4)
        return false;
    // Samples with nowhere to be: the tables that place them are gone.
    if (t.chunks == nullptr || t.runs == nullptr) return samples == 0;
    if (!TableCountFits(t.chunks, t.chunksBytes, t.chunkOffsetBytes) || !TableCountFits(t.runs, t.runsBytes, 12))
        return false;
    const uint8_t *sizeTable = t.sizes + TABLE_HEAD + 4;
    const uint64_t chunkCount = Big32(t.chunks + FULL_BOX);
    const uint64_t runCount = Big32(t.runs + FULL_BOX);
    const uint8_t *runTable = t.runs + TABLE_HEAD;
    for (uint64_t run = 0; run < runCount; ++run) {
        const uint32_t first = Big32(runTable + run * 12), description = Big32(runTable + run * 12 + 8);
        const uint32_t previous = run == 0 ? 0 : Big32(runTable + (run - 1) * 12);
        if ((run == 0 ? first != 1 : first <= previous) || first > chunkCount) return false;
        if (description == 0 || description > t.descriptions) return false;
    }

    uint64_t sample = 0;
    uint64_t run = 0;
    for (uint64_t chunk = 0; chunk < chunkCount && sample < samples && runCount != 0; ++chunk) {
        // The run that covers this chunk (first chunks are numbered from 1).
        while (run + 1 < runCount && Big32(runTable + (run + 1) * 12) <= chunk + 1) ++run;
        const uint64_t perChunk = Big32(runTable + run * 12 + 4);
        const uint8_t *entry = t.chunks + TABLE_HEAD + chunk * t.chunkOffsetBytes;
        const uint64_t offset = t.chunkOffsetBytes == 8 ? Big64(entry) : Big32(entry);
        const uint64_t inChunk = perChunk < samples - sample ? perChunk : samples - sample;
        if (inChunk == 0) continue;
        if (offset > uint64_t(fileSize)) return false;
        const uint64_t room = uint64_t(fileSize) - offset;
        if (uniformSize != 0) {
            // Both factors are below 2^32, so the product cannot wrap.
            if (inChunk * uniformSize > room) return false;
        } else {
            uint64_t bytes = 0;
            for (uint64_t i = 0; i < inChunk; ++i) {
                bytes += Big32(sizeTable + (sample + i) * 4);
                if (bytes > room) return false;
            }
        }
        sample += inChunk;
    }
    return true;
}

// The track kinds a handler box names in the files that play: pictures,
// sound, hints, timed metadata and text, time codes, scene descriptions.
bool HandlerIsTrackKind(const char *handler)
{
    static const char *const kinds[] = {"vide", "soun", "hint", "meta", "text", "sbtl", "subt", "tmcd",
                                        "odsm", "sdsm", "clcp", "subp", "auxv", "pict", "mdir"};
    for (const char *kind : kinds)
        if (std::memcmp(handler, kind, 4) == 0) return true;
    return false;
}

// A movie or media header ("mvhd", "mdhd"): version 0 (32-bit times) or 1
// (64-bit), long enough for its time scale and duration, and a time scale
// that is not 0 (every time in the track is divided by it). Its duration
// goes to `duration`.
bool TimeHeaderFits(const uint8_t *body, size_t bytes, uint64_t *duration)
{
    if (bytes < FULL_BOX || body[0] > 1) return false;
    const size_t times = body[0] == 1 ? 8 : 4;
    const size_t scale = FULL_BOX + 2 * times;
    if (bytes < scale + 4 + times || Big32(body + scale) == 0) return false;
    *duration = times == 8 ? Big64(body + scale + 4) : Big32(body + scale + 4);
    return true;
}

// A track header ("tkhd"): version 0 or 1, its duration (in the movie's
// time scale) to `duration`.
bool TrackHeaderFits(const uint8_t *body, size_t bytes, uint64_t *duration)
{
    if (bytes < FULL_BOX || body[0] > 1) return false;
    const size_t times = body[0] == 1 ? 8 : 4;
    const size_t at = FULL_BOX + 2 * times + 8;   // past the times, the track id and a reserved word
    if (bytes < at + times) return false;
    *duration = times == 8 ? Big64(body + at) : Big32(body + at);
    return true;
}

// The parameter sets of an H.264 sample entry ("avcC"): version 1, NAL
// lengths of 1, 2 or 4 bytes, its sequence and picture parameter sets inside
// the box, each a NAL unit of
// its kind with the forbidden bit clear, and the profile, compatibility and
// level bytes copies of the first sequence set's.
bool AvcConfigurationFits(const uint8_t *body, size_t bytes)
{
    constexpr uint8_t SEQUENCE_SET = 7, PICTURE_SET = 8;
    constexpr uint8_t THREE_BYTE_LENGTHS = 2;
    if (bytes < 6 || body[0] != 1 || (body[4] & 3) == THREE_BYTE_LENGTHS) return false;
    size_t at = 5;
    for (const uint8_t kind : {SEQUENCE_SET, PICTURE_SET}) {
        if (at >= bytes) return false;
        const int count = kind == SEQUENCE_SET ? body[at] & 0x1F : body[at];
        ++at;
        for (int i = 0; i < count; ++i) {
            if (at + 2 > bytes) return false;
            const size_t length = size_t(body[at]) << 8 | body[at + 1];
            at += 2;
            if (length == 0 || length > bytes - at || (body[at] & 0x9F) != kind) return false;
            if (kind == SEQUENCE_SET && i == 0 && (length < 4 || std::memcmp(body + at + 1, body + 1, 3) != 0))
                return false;
            at += length;
        }
    }
    return true;
}

// The sample descriptions ("stsd"): at least one, each a box inside the
// description box. An H.264 entry's boxes tile it after its fixed fields,
// and hold the parameter sets.
bool DescriptionsFit(const uint8_t *body, size_t bytes, uint32_t *count)
{
    constexpr size_t VISUAL_ENTRY_FIELDS = 78;
    if (bytes < TABLE_HEAD) return false;
    *count = Big32(body + FULL_BOX);
    if (*count == 0) return false;
    size_t at = TABLE_HEAD;
    Box entry;
    for (uint32_t i = 0; i < *count; ++i, at = static_cast<size_t>(entry.end)) {
        if (!ReadBox(body, bytes, at, &entry) || entry.end > bytes) return false;
        if (!IsType(entry, "avc1") && !IsType(entry, "avc3")) continue;
        const size_t end = static_cast<size_t>(entry.end);
        bool configured = false;
        Box inner;
        for (size_t in = entry.body + VISUAL_ENTRY_FIELDS; in < end; in = static_cast<size_t>(inner.end)) {
            if (!ReadBox(body, end, in, &inner) || inner.end > end) return false;
            if (IsType(inner, "avcC")) {
                if (!AvcConfigurationFits(body + inner.body, static_cast<size_t>(inner.end) - inner.body)) return false;
                configured = true;
            }
        }
        if (!configured) return false;
    }
    return true;
}

// The boxes each container must hold, as the system's parsers need them;
// two types side by side are alternatives.
struct Required {
    const char *container;
    const char *boxes[5];
};
const Required REQUIRED_BOXES[] = {
    {"moov", {"mvhd", "trak"}},
    {"trak", {"tkhd", "mdia"}},
    {"mdia", {"mdhd", "hdlr", "minf"}},
    {"minf", {"stbl"}},
    {"stbl", {"stsd", "stts", "stsc", "stszstz2", "stcoco64"}},
};

// The row of a container, or none.
const Required *RequiredBoxesOf(const Box &container)
{
    for (const Required &r : REQUIRED_BOXES)
        if (IsType(container, r.container)) return &r;
    return nullptr;
}

// Marks in `found` the required boxes (bit i for boxes[i]) a box is.
void MarkRequired(const Required *row, const Box &box, unsigned *found)
{
    for (size_t i = 0; row != nullptr && i < std::size(row->boxes) && row->boxes[i] != nullptr; ++i) {
        const char *need = row->boxes[i];
        if (IsType(box, need) || (need[4] != 0 && IsType(box, need + 4))) *found |= 1u << i;
    }
}

bool HoldsRequiredBoxes(const Required *row, unsigned found)
{
    for (size_t i = 0; row != nullptr && i < std::size(row->boxes) && row->boxes[i] != nullptr; ++i)
        if ((found & 1u << i) == 0) return false;
    return true;
}

// Walks a container's body: its boxes lie inside it (and inside what was
// read of the movie box), it holds the boxes it must, and each track's
// headers, descriptions and tables are whole and put its samples inside the
// file. A track with samples names a track kind; the movie has a picture or
// sound track.
struct MovieWalk {
    const uint8_t *data;
    int64_t fileSize;
    bool pictureOrSound = false;
    bool fragmented = false;          // "mvex": the tracks go on in fragments
    uint64_t movieDuration = 0;       // "mvhd"
    uint64_t longestTrack = 0;        // "tkhd", in the movie's time scale
};
bool ContainerFits(MovieWalk &walk, const Box &container, TrackFacts *track, int depth)
{
    static const char *const containers[] = {"mdia", "minf", "stbl"};
    const Required *row = RequiredBoxesOf(container);
    unsigned found = 0;
    const size_t end = static_cast<size_t>(container.end);
    Box box;
    for (size_t at = container.body; at < end; at = static_cast<size_t>(box.end)) {
        if (!ReadBox(walk.data, end, at, &box) || box.end > end) return false;
        MarkRequired(row, box, &found);
        const uint8_t *body = walk.data + box.body;
        const size_t bytes = static_cast<size_t>(box.end) - box.body;
        uint64_t duration = 0;
        if (IsType(box, "mvhd") || IsType(box, "mdhd")) {
            if (!TimeHeaderFits(body, bytes, &duration)) return false;
            if (IsType(box, "mvhd")) walk.movieDuration = duration;
        } else if (IsType(box, "tkhd")) {
            if (!TrackHeaderFits(body, bytes, &duration)) return false;
            if (duration > walk.longestTrack) walk.longestTrack = duration;
        } else if (IsType(box, "mvex")) {
            walk.fragmented = true;
        } else if (IsType(box, "hdlr")) {
            if (bytes < TABLE_HEAD + 4) return false;
            // QuickTime files also name their data handler in "minf".
            if (track != nullptr && IsType(container, "mdia")) std::memcpy(track->handler, body + TABLE_HEAD, 4);
        } else if (track == nullptr) {
            if (IsType(box, "trak")) {
                TrackFacts facts;
                if (depth >= 4 || !ContainerFits(walk, box, &facts, depth + 1)) return false;
            }
        } else if (IsType(box, "stsd")) {
            if (!DescriptionsFit(body, bytes, &track->descriptions)) return false;
        } else if (IsType(box, "stsz")) {
            track->sizes = body, track->sizesBytes = bytes;
        } else if (IsType(box, "stsc")) {
            track->runs = body, track->runsBytes = bytes;
        } else if (IsType(box, "stco") || IsType(box, "co64")) {
            track->chunks = body, track->chunksBytes = bytes;
            track->chunkOffsetBytes = IsType(box, "co64") ? 8 : 4;
        } else if (IsType(box, "stts")) {
            if (!TableCountFits(body, bytes, 8)) return false;
        } else if (IsType(box, "stss")) {
            if (!TableCountFits(body, bytes, 4)) return false;
        } else if (depth < 4) {
            for (const char *inner : containers)
                if (IsType(box, inner) && !ContainerFits(walk, box, track, depth + 1)) return false;
        }
    }
    if (!HoldsRequiredBoxes(row, found)) return false;
    if (!IsType(container, "trak")) return true;
    if (!SampleTablesFit(*track, walk.fileSize)) return false;
    const bool hasSamples = track->sizes != nullptr && track->sizesBytes >= TABLE_HEAD + 4 &&
                            Big32(track->sizes + FULL_BOX + 4) != 0;
    if (hasSamples && !HandlerIsTrackKind(track->handler)) return false;
    if (std::memcmp(track->handler, "vide", 4) == 0 || std::memcmp(track->handler, "soun", 4) == 0)
        walk.pictureOrSound = true;
    return true;
}

// The top-level boxes of an open box file must tile it, one of them the
// movie box; the movie box, where it can be held, is read in and its
// tables checked. A box that runs past the end, or a tail too short for a
// box, is a cut file; every box file that plays has a movie box, and a cut
// one may have lost it.
bool BoxFileFits(intptr_t file, int64_t fileSize)
{
    bool movieBox = false;
    int64_t at = 0;
    while (at < fileSize) {
        uint8_t header[LARGE_BOX_HEADER_BYTES] = {};
        SeekFileTo(file, uint64_t(at));
        const int64_t left = fileSize - at;
        const size_t got = FileAccessRead(header, 1, left < int64_t(sizeof header) ? size_t(left) : sizeof header, file);
        Box box;
        if (!ReadBox(header, got, 0, &box)) return false;
        // A size of 0 runs to the end of the file, not of what was read.
        if (Big32(header) == 0) box.end = static_cast<uint64_t>(left);
        if (box.end > uint64_t(left)) return false;
        if (IsType(box, "moov")) {
            movieBox = true;
            const int64_t held = int64_t(box.end);
            if (held <= LARGEST_CHECKED_MOVIE_BOX) {
                auto *moov = static_cast<uint8_t *>(QN_ALLOC(static_cast<size_t>(held)));
                if (moov != nullptr) {
                    SeekFileTo(file, uint64_t(at));
                    const size_t read = FileAccessRead(moov, 1, static_cast<size_t>(held), file);
                    const bool fits = MovieBoxFits(moov, read, fileSize);
                    QN_FREE(moov);
                    if (!fits) return false;
                }
            }
        }
        at += static_cast<int64_t>(box.end);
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

// One EBML element of the head at `at`: its ID as written (marker bits
// kept), where its body starts and its size. False when the head ends first
// or the element is malformed.
struct EbmlElement {
    uint32_t id;
    size_t body;
    uint64_t size;
    bool unknownSize;
};
bool ReadEbmlElement(const uint8_t *head, size_t size, size_t at, EbmlElement *e)
{
    uint64_t value = 0;
    bool unknown = false;
    const size_t idLength = EbmlNumber(head, size, at, &value, &unknown);
    if (idLength == 0 || idLength > 4) return false;
    e->id = 0;
    for (size_t i = 0; i < idLength; ++i) e->id = e->id << 8 | head[at + i];
    const size_t sizeLength = EbmlNumber(head, size, at + idLength, &e->size, &e->unknownSize);
    if (sizeLength == 0) return false;
    e->body = at + idLength + sizeLength;
    return true;
}

// Whether the elements of a master element's body tile it, each one the
// given IDs allow.
bool EbmlChildrenTile(const uint8_t *head, size_t begin, size_t end, std::initializer_list<uint32_t> allowed)
{
    EbmlElement e;
    for (size_t at = begin; at < end; at = e.body + static_cast<size_t>(e.size)) {
        if (!ReadEbmlElement(head, end, at, &e) || e.unknownSize || e.size > end - e.body) return false;
        if (e.id != EBML_VOID && e.id != EBML_CHECKSUM && std::find(allowed.begin(), allowed.end(), e.id) == allowed.end())
            return false;
    }
    return true;
}

// Whether a Matroska or WebM file holds all of its segment: the header
// element, whose elements are the header's own, then the segment, whose
// stated size (unless unknown, as in a live recording) the file must hold,
// and whose seek index, when it opens the segment inside the head, is made
// of whole entries. The system's parsers do not always return from a file
// cut inside its segment, nor from a damaged header or seek index. The
// segment's body runs from `segmentBody` to `segmentEnd` (the file's end
// when its size is unknown).
bool EbmlSegmentIsWhole(const uint8_t *head, size_t headSize, int64_t fileSize, uint64_t *segmentBody,
                        uint64_t *segmentEnd)
{
    EbmlElement e;
    if (!ReadEbmlElement(head, headSize, 0, &e) || e.unknownSize || e.size > headSize - e.body) return false;
    const size_t headerEnd = e.body + static_cast<size_t>(e.size);
    if (!EbmlChildrenTile(head, e.body, headerEnd, {0x4286, 0x42F7, 0x42F2, 0x42F3, 0x4282, 0x4287, 0x4285}))
        return false;
    if (!ReadEbmlElement(head, headSize, headerEnd, &e) || e.id != EBML_SEGMENT) return false;
    if (!e.unknownSize && e.size > static_cast<uint64_t>(fileSize) - e.body) return false;
    *segmentBody = e.body;
    *segmentEnd = e.unknownSize ? static_cast<uint64_t>(fileSize) : e.body + e.size;
    EbmlElement index;
    if (!ReadEbmlElement(head, headSize, e.body, &index) || index.id != EBML_SEEK_HEAD || index.unknownSize ||
        index.size > headSize - index.body)
        return true;
    const size_t indexEnd = index.body + static_cast<size_t>(index.size);
    if (!EbmlChildrenTile(head, index.body, indexEnd, {EBML_SEEK})) return false;
    for (size_t at = index.body; at < indexEnd; at = e.body + static_cast<size_t>(e.size)) {
        ReadEbmlElement(head, indexEnd, at, &e);
        if (e.id == EBML_SEEK && !EbmlChildrenTile(head, e.body, e.body + static_cast<size_t>(e.size), {0x53AB, 0x53AC}))
            return false;
    }
    return true;
}

// Whether the segment's body, from `at` to `end`, is made of the elements a
// segment holds, one after another, the last ending where the segment ends;
// only their headers are read. An element of unknown size (a live
// recording's cluster) ends the walk: what follows it cannot be found
// without parsing it. The system's Matroska parser does not always return
// from an element it does not know at this level, such as a cluster whose
// ID is damaged.
bool EbmlSegmentHoldsKnownElements(intptr_t file, uint64_t at, uint64_t end)
{
    static const uint32_t known[] = {EBML_SEEK_HEAD, 0x1549A966, 0x1654AE6B, 0x1F43B675, 0x1C53BB6B,
                                     0x1941A469,     0x1043A770, 0x1254C367, EBML_VOID,  EBML_CHECKSUM};
    while (at < end) {
        uint8_t header[EBML_HEADER_BYTES];
        SeekFileTo(file, at);
        EbmlElement e;
        if (!ReadEbmlElement(header, FileAccessRead(header, 1, sizeof header, file), 0, &e) ||
            std::find(std::begin(known), std::end(known), e.id) == std::end(known))
            return false;
        if (e.unknownSize) return true;
        if (e.body > end - at || e.size > end - at - e.body) return false;
        at += e.body + e.size;
    }
    return true;
}

} // namespace

bool HeadIsMovieContainer(const uint8_t *head, size_t size)
{
    static const uint8_t asf[] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11};
    if (HeadHas(head, size, 0, "RIFF", 4) && HeadHas(head, size, 8, "AVI", 3)) return true;
    if (HeadIsBoxFile(head, size)) return true;
    if (HeadHas(head, size, 0, EBML_HEADER, EBML_ID_BYTES) || HeadHas(head, size, 0, asf, sizeof asf)) return true;
    if (HeadHas(head, size, 0, "FLV", 3)) return true;
    // MPEG start codes: a pack, sequence or picture header, or an H.264
    // access unit with the long start code.
    if (size >= 4 && head[0] == 0 && head[1] == 0 && (head[2] == 1 || (head[2] == 0 && head[3] == 1))) return true;
    // Transport streams: the sync bytes of two packets, of 188 bytes, or of
    // 192 with a four-byte time code ahead of each.
    const struct {
        size_t first, step;
    } transports[] = {{0, TRANSPORT_PACKET_BYTES}, {TIME_CODE_BYTES, TRANSPORT_PACKET_BYTES + TIME_CODE_BYTES}};
    for (const auto &t : transports)
        if (size > t.first + t.step && head[t.first] == SYNC_BYTE && head[t.first + t.step] == SYNC_BYTE) return true;
    return false;
}

bool HeadIsBoxFile(const uint8_t *head, size_t size)
{
    static const char *const boxes[] = {"ftyp", "moov", "mdat", "free", "skip", "wide", "pnot", "uuid"};
    for (const char *box : boxes)
        if (HeadHas(head, size, 4, box, 4)) return true;
    return false;
}

bool MovieBoxFits(const uint8_t *moov, size_t size, int64_t fileSize)
{
    Box box;
    if (!ReadBox(moov, size, 0, &box) || !IsType(box, "moov")) return true;
    // A movie box cut short by the file's end holds boxes that run past it.
    if (box.end > size) box.end = size;
    MovieWalk walk{moov, fileSize};
    if (!ContainerFits(walk, box, nullptr, 0) || !walk.pictureOrSound) return false;
    // The movie lasts as long as its longest track. A movie said to last
    // far longer is damage, unless fragments lengthen its tracks.
    return walk.fragmented || walk.movieDuration <= LONGEST_TRACK_SLACK ||
           (walk.movieDuration - LONGEST_TRACK_SLACK) / 2 <= walk.longestTrack;
}

bool FileFitsSystemMoviePaths(const wchar_t *path)
{
    const intptr_t file = FileAccessOpen(path, 0, 1, 0);
    if (file == 0) return false;
    uint8_t head[2 * (TRANSPORT_PACKET_BYTES + TIME_CODE_BYTES)] = {};
    const size_t size = FileAccessRead(head, 1, sizeof head, file);
    bool fits = HeadIsMovieContainer(head, size);
    FileAccessSeek(file, 0, 0, SEEK_END);
    const int64_t fileSize = FileAccessTell(file);
    if (fits && HeadIsBoxFile(head, size)) fits = BoxFileFits(file, fileSize);
    uint64_t segmentBody = 0, segmentEnd = 0;
    if (fits && HeadHas(head, size, 0, EBML_HEADER, EBML_ID_BYTES))
        fits = EbmlSegmentIsWhole(head, size, fileSize, &segmentBody, &segmentEnd) &&
               EbmlSegmentHoldsKnownElements(file, segmentBody, segmentEnd);
    FileAccessClose(file);
    return fits;
}

} // namespace Quarn
