// The engine's own Vorbis file reader (see QnVorbisFileVariant.h), written
// over libvorbis's synthesis layer and libogg. The Ogg Vorbis decoder calls
// it instead of the library reader when the decoder's variant flag is set.
//
// Opening reads the headers of the first Vorbis stream among the opening
// pages, passing over pages of other streams, so the sound of a movie opens
// with its video stream in front of it. On a seekable source the second
// stage walks every page once to find the links (the parts of a chained
// file), their Vorbis serial numbers, headers and lengths; decoding then
// feeds the current link's pages to the synthesis layer, which trims the
// first and last blocks by the pages' granule positions exactly as it does
// for the library reader, so both give the same samples. A sample seek
// restarts the link that holds the position and decodes up to it, which
// keeps every sample exact at the cost of decoding the skipped part.

#include "Sound/QnVorbisFileVariant.h"

#include "Base/QnMemory.h"
#include "Quarn.h"
#include "Sound/QnVorbisSetup.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#if defined(__SSE2_MATH__)
#include <emmintrin.h>
#endif

namespace Quarn {

namespace {

constexpr long PAGE_READ_SIZE = 8192;
constexpr int HEADER_PACKETS = 3;

// Rounds to the nearest integer, ties to even: the library's own conversion,
// which the samples must match bit for bit.
inline int RoundSample(double value)
{
#if defined(__SSE2_MATH__)
    return _mm_cvtsd_si32(_mm_set_sd(value));
#else
    return static_cast<int>(std::lrint(value));
#endif
}

// The next whole page and its byte position in the source, or OV_EOF when
// the source runs dry. Bytes that are not a page are passed over.
ogg_int64_t NextPage(OggVorbis_File *file, ogg_page *page)
{
    for (;;) {
        const long more = ogg_sync_pageseek(&file->oy, page);
        if (more < 0) {
            file->offset -= more;
            continue;
        }
        if (more > 0) {
            const ogg_int64_t at = file->offset;
            file->offset += more;
            return at;
        }
        if (file->callbacks.read_func == nullptr) return OV_EOF;
        char *buffer = ogg_sync_buffer(&file->oy, PAGE_READ_SIZE);
        if (buffer == nullptr) return OV_EREAD;
        const size_t got = file->callbacks.read_func(buffer, 1, PAGE_READ_SIZE, file->datasource);
        if (got == 0 || got > static_cast<size_t>(PAGE_READ_SIZE)) return OV_EOF;
        ogg_sync_wrote(&file->oy, static_cast<long>(got));
    }
}

int RawSeek(OggVorbis_File *file, ogg_int64_t position)
{
    if (file->callbacks.seek_func == nullptr || file->callbacks.seek_func(file->datasource, position, SEEK_SET) != 0)
        return OV_EREAD;
    ogg_sync_reset(&file->oy);
    file->offset = position;
    return 0;
}

void ClearDecode(OggVorbis_File *file)
{
    if (file->ready_state == INITSET) {
        vorbis_block_clear(&file->vb);
        vorbis_dsp_clear(&file->vd);
    }
    if (file->ready_state > OPENED) file->ready_state = OPENED;
}

ogg_int64_t SamplesBefore(const OggVorbis_File *file, int link)
{
    ogg_int64_t total = 0;
    for (int i = 0; i < link; ++i) total += file->pcmlengths[i * 2 + 1];
    return total;
}

// Makes `link` the one being decoded; its pages are read from wherever the
// source stands (the caller seeks first when it must).
void EnterLink(OggVorbis_File *file, int link)
{
    ClearDecode(file);
    file->current_link = link;
    file->current_serialno = file->serialnos[link];
    ogg_stream_reset_serialno(&file->os, static_cast<int>(file->serialnos[link]));
    file->pcm_offset = SamplesBefore(file, link);
    file->ready_state = STREAMSET;
}

// One audio packet into the synthesis layer: 1, OV_HOLE for a gap in the
// data, OV_EOF at the end of the source, OV_EBADLINK when the link's setup
// cannot start a decoder. Header packets are refused by the synthesis layer
// and so passed over, which lets a link be read from its first page.
int NextPacket(OggVorbis_File *file)
{
    for (;;) {
        if (file->ready_state == STREAMSET) {
            if (vorbis_synthesis_init(&file->vd, file->vi + (file->seekable ? file->current_link : 0)) != 0)
                return OV_EBADLINK;
            vorbis_block_init(&file->vd, &file->vb);
            file->ready_state = INITSET;
        }
        if (file->ready_state == INITSET) {
            ogg_packet packet;
            int got;
            while ((got = ogg_stream_packetout(&file->os, &packet)) != 0) {
                if (got < 0) return OV_HOLE;
                if (vorbis_synthesis(&file->vb, &packet) == 0) {
                    vorbis_synthesis_blockin(&file->vd, &file->vb);
                    return 1;
                }
            }
        }
        ogg_page page;
        const ogg_int64_t at = NextPage(file, &page);
        if (at < 0) return OV_EOF;
        if (file->seekable && at >= file->offsets[file->current_link + 1]) {
            int link = file->current_link + 1;
            while (link < file->links && at >= file->offsets[link + 1]) ++link;
            if (link >= file->links) return OV_EOF;
            EnterLink(file, link);
        }
        if (ogg_page_serialno(&page) == file->current_serialno) ogg_stream_pagein(&file->os, &page);
    }
}

// What the walk over the pages learns about one link.
struct LinkScan {
    ogg_int64_t offset;
    ogg_int64_t dataOffset;
    long serial;
    int headers;
    bool broken;
    long lastBlock;
    ogg_int64_t accumulated;
    ogg_int64_t pcmOffset;      // -1 until the first audio page with a granule position
    ogg_int64_t endGranule;
    vorbis_info info;
    vorbis_comment comment;
};

// Growable list of scanned links in the engine's own memory.
struct LinkList {
    LinkScan *items = nullptr;
    int count = 0;
    int capacity = 0;

    LinkScan *Add(ogg_int64_t offset)
    {
        if (count == capacity) {
            const int grown = capacity == 0 ? 4 : capacity * 2;
            auto *bigger = static_cast<LinkScan *>(QN_REALLOC(items, sizeof(LinkScan) * static_cast<size_t>(grown)));
            if (bigger == nullptr) return nullptr;
            items = bigger;
            capacity = grown;
        }
        LinkScan *link = &items[count++];
        MemFill(link, 0, sizeof(*link));
        link->offset = offset;
        link->serial = -1;
        link->pcmOffset = -1;
        link->endGranule = -1;
        link->lastBlock = -1;
        vorbis_info_init(&link->info);
        vorbis_comment_init(&link->comment);
        return link;
    }
    void Drop()
    {
        vorbis_info_clear(&items[count - 1].info);
        vorbis_comment_clear(&items[count - 1].comment);
        --count;
    }
    void Free()
    {
        while (count > 0) Drop();
        QN_FREE(items);
        items = nullptr;
        capacity = 0;
    }
};

// A link that never gave a whole Vorbis header set cannot be decoded; it is
// left out (its pages are passed over like those of other streams).
void CloseLinkScan(LinkList &list)
{
    if (list.count == 0) return;
    const LinkScan &link = list.items[list.count - 1];
    if (link.serial < 0 || link.headers < HEADER_PACKETS || link.broken) list.Drop();
}

// One page of the link's Vorbis stream: header packets into its info and
// comments, then the block sizes of the first audio page, which give the
// sample position the link starts at.
void ScanVorbisPage(LinkScan &link, ogg_stream_state &stream, ogg_page &page, ogg_int64_t pageEnd)
{
    const bool audioPage = link.headers == HEADER_PACKETS;
    ogg_stream_pagein(&stream, &page);
    ogg_packet packet;
    int got;
    while ((got = ogg_stream_packetout(&stream, &packet)) != 0) {
        if (got < 0) continue;
        if (link.headers < HEADER_PACKETS) {
            if (VorbisCheckedHeaderIn(&link.info, &link.comment, &packet) != 0) link.broken = true;
            if (++link.headers == HEADER_PACKETS) link.dataOffset = pageEnd;
            continue;
        }
        if (link.pcmOffset >= 0) continue;
        const long block = vorbis_packet_blocksize(&link.info, &packet);
        if (block < 0) continue;
        if (link.lastBlock != -1) link.accumulated += (link.lastBlock + block) >> 2;
        link.lastBlock = block;
    }
    const ogg_int64_t granule = ogg_page_granulepos(&page);
    if (!audioPage || granule == -1) return;
    if (link.pcmOffset < 0) link.pcmOffset = granule - link.accumulated < 0 ? 0 : granule - link.accumulated;
    link.endGranule = granule;
}

// The second stage's walk: every page from the start, links split where an
// opening (BOS) page follows other pages.
int ScanLinks(OggVorbis_File *file, LinkList &list)
{
    if (RawSeek(file, 0) != 0) return OV_EREAD;
    ogg_stream_state stream;
    ogg_stream_init(&stream, -1);
    bool inOpeningPages = false;
    ogg_page page;
    ogg_int64_t at;
    int result = 0;
    while ((at = NextPage(file, &page)) >= 0) {
        const long serial = ogg_page_serialno(&page);
        if (ogg_page_bos(&page)) {
            if (!inOpeningPages) {
                CloseLinkScan(list);
                if (list.Add(at) == nullptr) {
                    result = OV_EFAULT;
                    break;
                }
            }
            inOpeningPages = true;
            LinkScan &link = list.items[list.count - 1];
            if (link.serial >= 0) continue;
            ogg_stream_reset_serialno(&stream, static_cast<int>(serial));
            ogg_stream_pagein(&stream, &page);
            ogg_packet packet;
            if (ogg_stream_packetout(&stream, &packet) == 1 && vorbis_synthesis_idheader(&packet)) {
                link.serial = serial;
                ogg_stream_reset_serialno(&stream, static_cast<int>(serial));
                ScanVorbisPage(link, stream, page, file->offset);
            }
            continue;
        }
        inOpeningPages = false;
        if (list.count == 0) continue;
        LinkScan &link = list.items[list.count - 1];
        if (serial == link.serial) ScanVorbisPage(link, stream, page, file->offset);
    }
    CloseLinkScan(list);
    ogg_stream_clear(&stream);
    file->end = file->offset;
    if (result == 0 && list.count == 0) result = OV_EBADHEADER;
    return result;
}

// The headers of the first Vorbis stream among the opening pages, from
// wherever the source stands, into the first info and comment records.
int FetchFirstHeaders(OggVorbis_File *file)
{
    int headers = 0;
    ogg_page page;
    ogg_packet packet;
    for (;;) {
        if (NextPage(file, &page) < 0) return headers == 0 ? OV_ENOTVORBIS : OV_EBADHEADER;
        const long serial = ogg_page_serialno(&page);
        if (headers == 0) {
            if (!ogg_page_bos(&page)) return OV_ENOTVORBIS;
            ogg_stream_reset_serialno(&file->os, static_cast<int>(serial));
            ogg_stream_pagein(&file->os, &page);
            if (ogg_stream_packetout(&file->os, &packet) != 1 || !vorbis_synthesis_idheader(&packet)) continue;
            if (VorbisCheckedHeaderIn(file->vi, file->vc, &packet) != 0) return OV_EBADHEADER;
            headers = 1;
            file->current_serialno = serial;
        } else {
            if (serial != file->current_serialno) continue;
            ogg_stream_pagein(&file->os, &page);
        }
        int got;
        while (headers < HEADER_PACKETS && (got = ogg_stream_packetout(&file->os, &packet)) != 0) {
            if (got < 0 || VorbisCheckedHeaderIn(file->vi, file->vc, &packet) != 0) return OV_EBADHEADER;
            ++headers;
        }
        if (headers == HEADER_PACKETS) return 0;
    }
}

void FreeLinkTables(OggVorbis_File *file)
{
    if (file->vi != nullptr) {
        for (int i = 0; i < file->links; ++i) {
            vorbis_info_clear(&file->vi[i]);
            vorbis_comment_clear(&file->vc[i]);
        }
    }
    QN_FREE(file->vi);
    QN_FREE(file->vc);
    QN_FREE(file->offsets);
    QN_FREE(file->dataoffsets);
    QN_FREE(file->serialnos);
    QN_FREE(file->pcmlengths);
    file->vi = nullptr;
    file->vc = nullptr;
    file->offsets = nullptr;
    file->dataoffsets = nullptr;
    file->serialnos = nullptr;
    file->pcmlengths = nullptr;
    file->links = 0;
}

// Moves the scanned links into the record's tables.
int TakeLinks(OggVorbis_File *file, LinkList &list)
{
    const auto count = static_cast<size_t>(list.count);
    auto *info = static_cast<vorbis_info *>(QN_ALLOC_ZEROED(sizeof(vorbis_info) * count));
    auto *comments = static_cast<vorbis_comment *>(QN_ALLOC_ZEROED(sizeof(vorbis_comment) * count));
    auto *offsets = static_cast<ogg_int64_t *>(QN_ALLOC_ZEROED(sizeof(ogg_int64_t) * (count + 1)));
    auto *dataOffsets = static_cast<ogg_int64_t *>(QN_ALLOC_ZEROED(sizeof(ogg_int64_t) * count));
    auto *serials = static_cast<long *>(QN_ALLOC_ZEROED(sizeof(long) * count));
    auto *lengths = static_cast<ogg_int64_t *>(QN_ALLOC_ZEROED(sizeof(ogg_int64_t) * count * 2));
    if (info == nullptr || comments == nullptr || offsets == nullptr || dataOffsets == nullptr || serials == nullptr ||
        lengths == nullptr) {
        QN_FREE(info);
        QN_FREE(comments);
        QN_FREE(offsets);
        QN_FREE(dataOffsets);
        QN_FREE(serials);
        QN_FREE(lengths);
        return OV_EFAULT;
    }
    FreeLinkTables(file);
    for (size_t i = 0; i < count; ++i) {
        LinkScan &link = list.items[i];
        info[i] = link.info;
        comments[i] = link.comment;
        offsets[i] = link.offset;
        dataOffsets[i] = link.dataOffset;
        serials[i] = link.serial;
        const ogg_int64_t start = link.pcmOffset < 0 ? 0 : link.pcmOffset;
        lengths[i * 2] = start;
        lengths[i * 2 + 1] = link.endGranule - start < 0 ? 0 : link.endGranule - start;
    }
    offsets[count] = file->end;
    // The records now belong to the file; the list only frees its array.
    QN_FREE(list.items);
    list = LinkList();
    file->vi = info;
    file->vc = comments;
    file->offsets = offsets;
    file->dataoffsets = dataOffsets;
    file->serialnos = serials;
    file->pcmlengths = lengths;
    file->links = static_cast<int>(count);
    return 0;
}

} // namespace

int VorbisVariantTestOpen(void *source, OggVorbis_File *file, const char *initial, long initialBytes,
                          ov_callbacks callbacks)
{
    MemFill(file, 0, sizeof(*file));
    file->datasource = source;
    file->callbacks = callbacks;
    ogg_sync_init(&file->oy);
    ogg_stream_init(&file->os, -1);
    file->seekable = callbacks.seek_func != nullptr && callbacks.seek_func(source, 0, SEEK_CUR) != -1;
    if (initial != nullptr && initialBytes > 0) {
        char *buffer = ogg_sync_buffer(&file->oy, initialBytes);
        if (buffer != nullptr) {
            std::memcpy(buffer, initial, static_cast<size_t>(initialBytes));
            ogg_sync_wrote(&file->oy, initialBytes);
        }
    }
    file->links = 1;
    file->vi = static_cast<vorbis_info *>(QN_ALLOC_ZEROED(sizeof(vorbis_info)));
    file->vc = static_cast<vorbis_comment *>(QN_ALLOC_ZEROED(sizeof(vorbis_comment)));
    int result = file->vi != nullptr && file->vc != nullptr ? 0 : OV_EFAULT;
    if (result == 0) {
        vorbis_info_init(file->vi);
        vorbis_comment_init(file->vc);
        result = FetchFirstHeaders(file);
    }
    if (result != 0) {
        // The source is the caller's: it stays open.
        file->datasource = nullptr;
        VorbisVariantClear(file);
        return result;
    }
    file->ready_state = PARTOPEN;
    return 0;
}

int VorbisVariantOpen(OggVorbis_File *file)
{
    if (file->ready_state != PARTOPEN) return OV_EINVAL;
    file->ready_state = OPENED;
    if (!file->seekable) {
        // Read straight on from the headers: one link whose length is unknown.
        file->ready_state = STREAMSET;
        return 0;
    }
    LinkList list;
    int result = ScanLinks(file, list);
    if (result == 0) result = TakeLinks(file, list);
    list.Free();
    if (result == 0) result = RawSeek(file, file->offsets[0]);
    if (result != 0) {
        file->datasource = nullptr;
        VorbisVariantClear(file);
        return result;
    }
    EnterLink(file, 0);
    return 0;
}

long VorbisVariantRead(OggVorbis_File *file, char *buffer, int length, int bigEndian, int word, int isSigned,
                       int *link)
{
    if (file->ready_state < OPENED) return OV_EINVAL;
    if (word != 1 && word != 2) return OV_EINVAL;
    float **pcm = nullptr;
    long samples = 0;
    for (;;) {
        if (file->ready_state == INITSET) {
            samples = vorbis_synthesis_pcmout(&file->vd, &pcm);
            if (samples > 0) break;
        }
        const int got = NextPacket(file);
        if (got == OV_EOF) return 0;
        if (got <= 0) return got;
    }
    const int current = file->seekable ? file->current_link : 0;
    const int channels = file->vi[current].channels;
    const long frameBytes = static_cast<long>(channels) * word;
    if (samples > length / frameBytes) samples = length / frameBytes;
    if (samples <= 0) return OV_EINVAL;
    if (word == 1) {
        const int offset = isSigned ? 0 : 128;
        for (long j = 0; j < samples; ++j) {
            for (int c = 0; c < channels; ++c) {
                int value = RoundSample(pcm[c][j] * 128.f);
                value = value > 127 ? 127 : value < -128 ? -128 : value;
                *buffer++ = static_cast<char>(value + offset);
            }
        }
    } else {
        const int offset = isSigned ? 0 : 32768;
        for (int c = 0; c < channels; ++c) {
            const float *source = pcm[c];
            auto *out = reinterpret_cast<unsigned char *>(buffer) + c * 2;
            for (long j = 0; j < samples; ++j, out += frameBytes) {
                int value = RoundSample(source[j] * 32768.f);
                value = (value > 32767 ? 32767 : value < -32768 ? -32768 : value) + offset;
                out[bigEndian ? 1 : 0] = static_cast<unsigned char>(value);
                out[bigEndian ? 0 : 1] = static_cast<unsigned char>(value >> 8);
            }
        }
    }
    vorbis_synthesis_read(&file->vd, static_cast<int>(samples));
    file->pcm_offset += samples;
    if (link != nullptr) *link = current;
    return samples * frameBytes;
}

int VorbisVariantPcmSeek(OggVorbis_File *file, ogg_int64_t position)
{
    if (file->ready_state < OPENED) return OV_EINVAL;
    if (!file->seekable) return OV_ENOSEEK;
    const ogg_int64_t total = VorbisVariantPcmTotal(file, -1);
    if (position < 0 || position > total) return OV_EINVAL;
    int link = 0;
    while (link + 1 < file->links && SamplesBefore(file, link + 1) <= position) ++link;
    if (RawSeek(file, file->offsets[link]) != 0) return OV_EREAD;
    EnterLink(file, link);
    while (file->pcm_offset < position) {
        if (file->ready_state == INITSET) {
            const long ready = vorbis_synthesis_pcmout(&file->vd, nullptr);
            if (ready > 0) {
                const ogg_int64_t drop = ready < position - file->pcm_offset ? ready : position - file->pcm_offset;
                vorbis_synthesis_read(&file->vd, static_cast<int>(drop));
                file->pcm_offset += drop;
                continue;
            }
        }
        const int got = NextPacket(file);
        if (got != 1 && got != OV_HOLE) break;
    }
    return 0;
}

ogg_int64_t VorbisVariantPcmTotal(OggVorbis_File *file, int link)
{
    if (file->ready_state < OPENED || !file->seekable || link >= file->links) return OV_EINVAL;
    if (link >= 0) return file->pcmlengths[link * 2 + 1];
    return SamplesBefore(file, file->links);
}

int VorbisVariantClear(OggVorbis_File *file)
{
    if (file == nullptr) return 0;
    ClearDecode(file);
    ogg_stream_clear(&file->os);
    FreeLinkTables(file);
    ogg_sync_clear(&file->oy);
    if (file->datasource != nullptr && file->callbacks.close_func != nullptr)
        file->callbacks.close_func(file->datasource);
    MemFill(file, 0, sizeof(*file));
    return 0;
}

vorbis_info *VorbisVariantInfo(OggVorbis_File *file)
{
    if (file->vi == nullptr) return nullptr;
    return file->seekable && file->ready_state >= STREAMSET ? file->vi + file->current_link : file->vi;
}

vorbis_comment *VorbisVariantComment(OggVorbis_File *file)
{
    if (file->vc == nullptr) return nullptr;
    return file->seekable && file->ready_state >= STREAMSET ? file->vc + file->current_link : file->vc;
}

} // namespace Quarn
