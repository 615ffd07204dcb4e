// The structure of the movie clips ffmpeg made at build time, as spans of
// their bytes for the seeded damage of the movie-file tests
// (QnMovieFileTest.cpp for the filter graph, QnMovieMediaFoundationFileTest.cpp
// for the source reader): an MP4 file's movie box, an AVI file's RIFF, LIST
// and chunk headers, stream headers and index, and a WebM file's element
// headers and header elements. Left out everywhere is what names or feeds
// the decoders and the clock (codec codes, decoder configurations and track
// entries, the sizes and places that cut frames from the data, time scales
// and rates) and the frame data itself: a file whose codec, frames or rate
// the system cannot take is refused inside the system's own demultiplexer
// or decoder, and under Wine such a refusal, or a decoder given damaged
// frame data, now and then never returns. Damage there tests the system's
// decoders, not the engine.
#pragma once

#include "QnTestRandom.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

namespace QnTest {

// An MP4 clip: its movie box, less the sample entries' codec codes, the
// H.264 parameter sets, the sound's decoder configuration, the sample sizes
// and the media time scale.
inline std::vector<ByteSpan> MovieBoxStructure(const std::vector<uint8_t> &clip)
{
    auto big32 = [&clip](size_t at) {
        return size_t(clip[at]) << 24 | size_t(clip[at + 1]) << 16 | size_t(clip[at + 2]) << 8 | clip[at + 3];
    };
    // Each box of a type, as the span of its bytes from `from` past its start.
    std::vector<ByteSpan> decoded;
    auto leaveOut = [&](const char *type, size_t from, size_t length) {
        for (auto at = clip.begin(); (at = std::search(at, clip.end(), type, type + 4)) != clip.end(); ++at) {
            const size_t box = size_t(at - clip.begin()) - 4;
            decoded.push_back({box + from, length != 0 ? box + from + length : box + big32(box)});
        }
    };
    leaveOut("avc1", 4, 4);
    leaveOut("mp4a", 4, 4);
    leaveOut("avcC", 8 + 5, 0);   // past version, profile, level and length size
    leaveOut("esds", 8, 0);
    leaveOut("stsz", 8 + 12, 0);  // the table past the uniform size and count
    leaveOut("mdhd", 8 + 12, 4);  // version 0's time scale
    std::sort(decoded.begin(), decoded.end(), [](auto x, auto y) { return x.begin < y.begin; });
    const auto movie = std::search(clip.begin(), clip.end(), "moov", "moov" + 4);
    size_t at = size_t(movie - clip.begin()) - 4;
    const size_t end = at + big32(at);
    std::vector<ByteSpan> structure;
    for (const ByteSpan &gap : decoded) {
        if (gap.begin > at) structure.push_back({at, gap.begin});
        at = std::max(at, gap.end);
    }
    if (end > at) structure.push_back({at, end});
    return structure;
}

namespace ClipStructureDetail {

inline void AddSpan(std::vector<ByteSpan> &spans, size_t begin, size_t end)
{
    if (end > begin) spans.push_back({begin, end});
}

// The chunks of an AVI list in [at, end); `frames` when it is the list of
// frame data, whose chunks keep only their ids.
inline void AviChunks(const std::vector<uint8_t> &clip, size_t at, size_t end, bool frames,
                      std::vector<ByteSpan> &spans)
{
    auto little32 = [&clip](size_t p) {
        return size_t(clip[p]) | size_t(clip[p + 1]) << 8 | size_t(clip[p + 2]) << 16 | size_t(clip[p + 3]) << 24;
    };
    auto is = [&clip](size_t p, const char *id) { return std::memcmp(&clip[p], id, 4) == 0; };
    while (at + 8 <= end) {
        const size_t size = little32(at + 4), body = at + 8;
        const size_t next = size >= end - body ? end : std::min(end, body + size + (size & 1));
        if ((is(at, "RIFF") || is(at, "LIST")) && body + 4 <= end) {
            AddSpan(spans, at, body + 4);
            AviChunks(clip, body + 4, next, is(body, "movi") || is(body, "rec "), spans);
        } else if (frames) {
            AddSpan(spans, at, at + 4);  // its size cuts the frame from the data
        } else if (is(at, "strh")) {
            // Past the stream's type and handler, less its scale and rate.
            AddSpan(spans, at, body);
            AddSpan(spans, body + 8, std::min(next, body + 20));
            AddSpan(spans, std::min(next, body + 28), next);
        } else if (is(at, "idx1")) {
            // Each entry's id and flags; its place and size cut frames.
            AddSpan(spans, at, body);
            for (size_t entry = body; entry + 16 <= next; entry += 16) AddSpan(spans, entry, entry + 8);
        } else if (is(at, "strf") || is(at, "strd") || is(at, "indx") || is(at, "JUNK")) {
            AddSpan(spans, at, body);  // the decoder's format, the frames' places or padding
        } else {
            AddSpan(spans, at, next);
        }
        at = next;
    }
}

// An EBML number of 1-8 bytes at `at` (below `end`): its length, and its
// value less the length marker when `value` is given; 0 when it is no
// number.
inline size_t EbmlNumber(const std::vector<uint8_t> &clip, size_t at, size_t end, uint64_t *value)
{
    if (at >= end || clip[at] == 0) return 0;
    size_t length = 1;
    while ((clip[at] & (0x80 >> (length - 1))) == 0) ++length;
    if (at + length > end) return 0;
    uint64_t v = clip[at] & (0xFFu >> length);
    for (size_t i = 1; i < length; ++i) v = v << 8 | clip[at + i];
    if (value != nullptr) *value = v;
    return length;
}

// The elements of a WebM master element's content in [at, end).
inline void WebmElements(const std::vector<uint8_t> &clip, size_t at, size_t end, std::vector<ByteSpan> &spans)
{
    static const uint32_t masters[] = {0x1A45DFA3, 0x18538067, 0x114D9B74, 0x4DBB, 0x1549A966, 0x1654AE6B,
                                       0x1F43B675, 0xA0,       0x1C53BB6B, 0xBB,   0xB7,       0x1254C367,
                                       0x7373,     0x63C0,     0x67C8};
    while (at < end) {
        uint64_t size = 0;
        const size_t idLength = EbmlNumber(clip, at, end, nullptr);
        const size_t sizeLength = idLength != 0 ? EbmlNumber(clip, at + idLength, end, &size) : 0;
        if (sizeLength == 0) return;
        uint32_t id = 0;
        for (size_t i = 0; i < idLength; ++i) id = id << 8 | clip[at + i];
        const size_t body = at + idLength + sizeLength;
        const bool unknownSize = size == (uint64_t(1) << (7 * sizeLength)) - 1;
        const size_t next = unknownSize || size > end - body ? end : body + size_t(size);
        if (std::find(std::begin(masters), std::end(masters), id) != std::end(masters)) {
            AddSpan(spans, at, body);
            WebmElements(clip, body, next, spans);
        } else if (id == 0xA3 || id == 0xA1) {
            // A block's id, track and time; its size cuts the frame, its
            // flags say how frames are laced.
            AddSpan(spans, at, at + idLength);
            const size_t track = EbmlNumber(clip, body, next, nullptr);
            AddSpan(spans, body, std::min(next, body + track + 2));
        } else if (id == 0xAE || id == 0x2AD7B1 || id == 0xEC) {
            // A track entry names its decoder and feeds it (the system's
            // parser never returned from one whose track number's ID was
            // damaged); the time scale; padding.
            AddSpan(spans, at, body);
        } else {
            AddSpan(spans, at, next);
        }
        at = next;
    }
}

} // namespace ClipStructureDetail

// The structure of an AVI, WebM or MP4 clip, told apart by its first bytes.
inline std::vector<ByteSpan> ClipStructure(const std::vector<uint8_t> &clip)
{
    std::vector<ByteSpan> spans;
    if (clip.size() >= 12 && std::memcmp(clip.data(), "RIFF", 4) == 0)
        ClipStructureDetail::AviChunks(clip, 0, clip.size(), false, spans);
    else if (clip.size() >= 4 && clip[0] == 0x1A && clip[1] == 0x45 && clip[2] == 0xDF && clip[3] == 0xA3)
        ClipStructureDetail::WebmElements(clip, 0, clip.size(), spans);
    else
        spans = MovieBoxStructure(clip);
    return spans;
}

} // namespace QnTest
