// What a movie file must look like before the system's media paths are given
// it. Their parsers, handed data they cannot place (an empty file, a
// picture, a text) or a box file whose sample table puts a sample past the
// file's end, do not always return from building their graph, so such files
// fail the open here instead: the head must be that of a movie container,
// an ISO box file must hold its movie box, whose boxes lie inside it and
// whose tables put every sample inside the file, and a Matroska file must
// hold its whole segment.
// MoviePlatformOpen (QnMovieWin.cpp) calls FileFitsSystemMoviePaths; the
// tests call the two checks on byte images.

#include "Windows/Movie/QnMovieWin.h"

#include "File/QnFile.h"
#include "Quarn/QnMemory.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace Quarn {

namespace {

constexpr size_t TRANSPORT_PACKET_BYTES = 188;
constexpr size_t TIME_CODE_BYTES = 4;
constexpr uint8_t SYNC_BYTE = 0x47;
constexpr size_t EBML_ID_BYTES = 4;
const uint8_t EBML_HEADER[EBML_ID_BYTES] = {0x1A, 0x45, 0xDF, 0xA3};
// A movie box larger than this is not read in: its tables go unchecked.
constexpr int64_t LARGEST_CHECKED_MOVIE_BOX = 64 * 1024 * 1024;
constexpr int BOX_HEADER_BYTES = 8;
constexpr int LARGE_BOX_HEADER_BYTES = 16;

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

// The sample tables of one "stbl" body.
struct SampleTables {
    const uint8_t *sizes = nullptr;     // "stsz" body
    size_t sizesBytes = 0;
    const uint8_t *runs = nullptr;      // "stsc" body
    size_t runsBytes = 0;
    const uint8_t *chunks = nullptr;    // "stco" or "co64" body
    size_t chunksBytes = 0;
    int chunkOffsetBytes = 4;
};

// Whether every sample the tables name lies inside a file of fileSize bytes:
// chunk by chunk, the chunk's samples follow its offset back to back. Only
// what the tables hold is walked; tables cut short end the walk. Samples
// without chunk offsets or sample-to-chunk runs fail: their tables were
// damaged.
bool SampleTablesFit(const SampleTables &t, int64_t fileSize)
{
    constexpr size_t FULL_BOX = 4;   // version and flags
    if (t.sizes == nullptr || t.sizesBytes < FULL_BOX + 8) return true;
    const uint32_t uniformSize = Big32(t.sizes + FULL_BOX);
    uint64_t samples = Big32(t.sizes + FULL_BOX + 4);
    // Samples with nowhere to be: the tables that place them are gone.
    if (t.chunks == nullptr || t.runs == nullptr || t.chunksBytes < FULL_BOX + 4 || t.runsBytes < FULL_BOX + 4)
        return samples == 0;
    const uint8_t *sizeTable = t.sizes + FULL_BOX + 8;
    if (uniformSize == 0 && samples > (t.sizesBytes - FULL_BOX - 8) / 4) samples = (t.sizesBytes - FULL_BOX - 8) / 4;
    uint64_t chunkCount = Big32(t.chunks + FULL_BOX);
    if (chunkCount > (t.chunksBytes - FULL_BOX - 4) / t.chunkOffsetBytes)
        chunkCount = (t.chunksBytes - FULL_BOX - 4) / t.chunkOffsetBytes;
    uint64_t runCount = Big32(t.runs + FULL_BOX);
    if (runCount > (t.runsBytes - FULL_BOX - 4) / 12) runCount = (t.runsBytes - FULL_BOX - 4) / 12;
    const uint8_t *runTable = t.runs + FULL_BOX + 4;

    uint64_t sample = 0;
    uint64_t run = 0;
    for (uint64_t chunk = 0; chunk < chunkCount && sample < samples; ++chunk) {
        // The run that covers this chunk (first chunks are numbered from 1).
        while (run + 1 < runCount && Big32(runTable + (run + 1) * 12) <= chunk + 1) ++run;
        if (runCount == 0) break;
        const uint64_t perChunk = Big32(runTable + run * 12 + 4);
        const uint8_t *entry = t.chunks + FULL_BOX + 4 + chunk * t.chunkOffsetBytes;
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

// Walks a box body for the tracks' sample tables, through the boxes that
// hold them. A box that runs past the box holding it (or past what was read
// of the movie box) is damage the system's parsers do not survive.
bool BoxesFit(const uint8_t *data, size_t begin, size_t end, int64_t fileSize, int depth)
{
    static const char *const containers[] = {"trak", "mdia", "minf", "stbl"};
    SampleTables tables;
    Box box;
    for (size_t at = begin; at < end; at = static_cast<size_t>(box.end)) {
        if (!ReadBox(data, end, at, &box) || box.end > end) return false;
        const uint8_t *body = data + box.body;
        const size_t bytes = static_cast<size_t>(box.end) - box.body;
        if (IsType(box, "stsz")) {
            tables.sizes = body, tables.sizesBytes = bytes;
        } else if (IsType(box, "stsc")) {
            tables.runs = body, tables.runsBytes = bytes;
        } else if (IsType(box, "stco") || IsType(box, "co64")) {
            tables.chunks = body, tables.chunksBytes = bytes;
            tables.chunkOffsetBytes = IsType(box, "co64") ? 8 : 4;
        } else if (depth < 4) {
            for (const char *container : containers)
                if (IsType(box, container) && !BoxesFit(data, box.body, static_cast<size_t>(box.end), fileSize, depth + 1))
                    return false;
        }
    }
    return SampleTablesFit(tables, fileSize);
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
        FileAccessSeek(file, static_cast<int>(at & 0xFFFFFFFF), static_cast<int>(at >> 32), SEEK_SET);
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
                    FileAccessSeek(file, static_cast<int>(at & 0xFFFFFFFF), static_cast<int>(at >> 32), SEEK_SET);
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

// Whether a Matroska or WebM file holds all of its segment: the header
// element, then the segment, whose stated size (unless unknown, as in a live
// recording) the file must hold. The system's parsers do not always return
// from a file cut inside its segment.
bool EbmlSegmentIsWhole(const uint8_t *head, size_t headSize, int64_t fileSize)
{
    static const uint8_t segment[EBML_ID_BYTES] = {0x18, 0x53, 0x80, 0x67};
    uint64_t value = 0;
    bool unknown = false;
    size_t at = EBML_ID_BYTES;
    size_t length = EbmlNumber(head, headSize, at, &value, &unknown);
    if (length == 0 || unknown) return false;
    at += length;
    if (value > headSize - at || !HeadHas(head, headSize, at + value, segment, EBML_ID_BYTES)) return false;
    at += value + EBML_ID_BYTES;
    length = EbmlNumber(head, headSize, at, &value, &unknown);
    if (length == 0) return false;
    at += length;
    return unknown || value <= static_cast<uint64_t>(fileSize) - at;
}

} // namespace

bool HeadIsMovieContainer(const uint8_t *head, size_t size)
{
    static const uint8_t asf[] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11};
    if (HeadHas(head, size, 0, "RIFF", 4) && HeadHas(head, size, 8, "AVI", 3)) return true;
    if (HeadIsBoxFile(head, size)) return true;
    if (HeadHas(head, size, 0, EBML_HEADER, EBML_ID_BYTES) || HeadHas(head, size, 0, asf, sizeof asf)) return true;
    if (HeadHas(head, size, 0, "OggS", 4) || HeadHas(head, size, 0, "FLV", 3)) return true;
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
    return BoxesFit(moov, box.body, box.end < size ? static_cast<size_t>(box.end) : size, fileSize, 0);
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
    if (fits && HeadHas(head, size, 0, EBML_HEADER, EBML_ID_BYTES)) fits = EbmlSegmentIsWhole(head, size, fileSize);
    FileAccessClose(file);
    return fits;
}

} // namespace Quarn
