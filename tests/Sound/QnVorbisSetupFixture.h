// Damaged Vorbis streams made at test time, for the sound and movie tests:
// set-up headers the Vorbis library takes and later divides by zero with (a
// residue stage book of dimension 0, a codebook whose code is overfull), and
// the page checksums made to fit again after bytes were changed, so that
// damage reaches the decoders.
#pragma once

#include "Sound/QnVorbisSetup.h"

#include <ogg/ogg.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace QnTest {

using OggBytes = std::vector<uint8_t>;

// Writes a fresh checksum into every whole page of an Ogg image.
inline void RechecksumPages(OggBytes &b)
{
    for (size_t at = 0; at + 27 <= b.size(); ++at) {
        if (std::memcmp(b.data() + at, "OggS", 4) != 0) continue;
        const size_t segments = b[at + 26], header = 27 + segments;
        if (at + header > b.size()) break;
        size_t body = 0;
        for (size_t k = 0; k < segments; ++k) body += b[at + 27 + k];
        if (at + header + body > b.size()) continue;
        ogg_page page;
        page.header = b.data() + at;
        page.header_len = static_cast<long>(header);
        page.body = b.data() + at + header;
        page.body_len = static_cast<long>(body);
        ogg_page_checksum_set(&page);
    }
}

// The set-up packet with one stage book's dimension set to 0 and its
// quantized values dropped, as the library reads a book of no dimension:
// a lattice book no residue classifies with, so the library's own checks
// pass. Empty when the header has no such book.
inline OggBytes SetupWithDimensionlessStageBook(const ogg_packet &packet)
{
    auto shape = std::make_unique<Quarn::VorbisSetupShape>();
    Quarn::WalkVorbisSetup(&packet, shape.get());
    const Quarn::VorbisSetupBook *book = nullptr;
    for (int i = 0; shape->walked && i < shape->bookCount && book == nullptr; ++i)
        if (shape->stageBook[i] && !shape->groupBook[i] && shape->books[i].maptype == 1 && shape->books[i].dim > 0)
            book = &shape->books[i];
    if (book == nullptr) return {};
    oggpack_buffer in, out;
    oggpack_readinit(&in, packet.packet, static_cast<int>(packet.bytes));
    oggpack_writeinit(&out);
    auto copy = [&](long long bits, bool keep) {
        while (bits > 0) {
            const int n = bits > 16 ? 16 : static_cast<int>(bits);
            const long v = oggpack_read(&in, n);
            if (keep) oggpack_write(&out, static_cast<unsigned long>(v), n);
            bits -= n;
        }
    };
    copy(book->dimBit, true);
    copy(16, false);
    oggpack_write(&out, 0, 16);
    copy(book->valuesBit - book->dimBit - 16, true);
    copy(book->valuesBits, false);
    copy(static_cast<long long>(packet.bytes) * 8 - book->valuesBit - book->valuesBits, true);
    OggBytes result(oggpack_get_buffer(&out), oggpack_get_buffer(&out) + oggpack_bytes(&out));
    oggpack_writeclear(&out);
    return result;
}

// The set-up packet with the first two code word lengths of a book that
// lists one 5-bit length per entry set to 1: with the book's other code
// words the tree then has too many leaves, which the library finds only when
// decoding starts. Empty when no book lists its lengths so.
inline OggBytes SetupWithOverfullCodebook(const ogg_packet &packet)
{
    auto shape = std::make_unique<Quarn::VorbisSetupShape>();
    Quarn::WalkVorbisSetup(&packet, shape.get());
    const Quarn::VorbisSetupBook *book = nullptr;
    for (int i = 0; shape->walked && i < shape->bookCount && book == nullptr; ++i)
        if (!shape->books[i].ordered && !shape->books[i].sparse && shape->books[i].usedEntries >= 3)
            book = &shape->books[i];
    if (book == nullptr) return {};
    OggBytes bytes(packet.packet, packet.packet + packet.bytes);
    for (long long bit = book->lengthsBit; bit < book->lengthsBit + 10; ++bit)
        bytes[static_cast<size_t>(bit / 8)] &= static_cast<uint8_t>(~(1u << (bit % 8)));
    return bytes;
}

// The Ogg image with the set-up header of its first Vorbis stream rewritten
// by `rewrite` (one of the two above); its header pages are made again, the
// stream's later pages renumbered to follow them, and every other page left
// where it was. Empty when the file has no Vorbis stream or the rewrite
// gives nothing.
inline OggBytes WithVorbisSetup(const OggBytes &file, OggBytes (*rewrite)(const ogg_packet &))
{
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    std::memcpy(ogg_sync_buffer(&sync, static_cast<long>(file.size())), file.data(), file.size());
    ogg_sync_wrote(&sync, static_cast<long>(file.size()));
    ogg_stream_state source, target;
    int serial = -1, headers = 0, oldPages = 0, newPages = 0;
    bool failed = false;
    OggBytes result;
    auto append = [&result](const ogg_page &page) {
        result.insert(result.end(), page.header, page.header + page.header_len);
        result.insert(result.end(), page.body, page.body + page.body_len);
    };
    ogg_page page;
    while (!failed && ogg_sync_pageout(&sync, &page) == 1) {
        if (serial < 0 && ogg_page_bos(&page) && page.body_len >= 7 &&
            std::memcmp(page.body, "\x01vorbis", 7) == 0) {
            serial = ogg_page_serialno(&page);
            ogg_stream_init(&source, serial);
            ogg_stream_init(&target, serial);
        }
        if (serial < 0 || ogg_page_serialno(&page) != serial || headers == 3) {
            const size_t at = result.size();
            append(page);
            if (serial >= 0 && ogg_page_serialno(&page) == serial && newPages != oldPages) {
                const uint32_t number = static_cast<uint32_t>(ogg_page_pageno(&page) + newPages - oldPages);
                for (int k = 0; k < 4; ++k) result[at + 18 + k] = static_cast<uint8_t>(number >> (8 * k));
                ogg_page moved = {result.data() + at, page.header_len, result.data() + at + page.header_len,
                                  page.body_len};
                ogg_page_checksum_set(&moved);
            }
            continue;
        }
        ++oldPages;
        ogg_stream_pagein(&source, &page);
        ogg_packet packet;
        while (headers < 3 && ogg_stream_packetout(&source, &packet) == 1) {
            OggBytes bytes(packet.packet, packet.packet + packet.bytes);
            if (headers == 2) bytes = rewrite(packet);
            failed = failed || bytes.empty();
            packet.packet = bytes.data();
            packet.bytes = static_cast<long>(bytes.size());
            ogg_stream_packetin(&target, &packet);
            if (++headers == 2) continue;
            ogg_page made;
            while (ogg_stream_flush(&target, &made) != 0) append(made), ++newPages;
        }
    }
    if (serial >= 0) {
        ogg_stream_clear(&source);
        ogg_stream_clear(&target);
    }
    ogg_sync_clear(&sync);
    if (failed || headers < 3) return {};
    return result;
}

} // namespace QnTest

namespace QnTest {

inline OggBytes WithDimensionlessStageBook(const OggBytes &file)
{
    return WithVorbisSetup(file, SetupWithDimensionlessStageBook);
}

inline OggBytes WithOverfullCodebook(const OggBytes &file)
{
    return WithVorbisSetup(file, SetupWithOverfullCodebook);
}

} // namespace QnTest
