// Theora decode: a 240-frame 640 x 480 clip made at build time beside the
// program (bench.ogv), played frame by frame through a Theora stream over a
// memory stream (advance, then the XRGB form), against the same library's
// legacy decoder called bare on the same bytes (every video packet in and its
// picture out, no conversion); and the stream's YUV-to-XRGB conversion alone
// on one decoded frame against memcpy of the same output bytes.

#include "Base/QnThread.h"
#include "Image/QnBaseImage.h"
#include "Movie/QnTheora.h"
#include "QnBench.h"
#include "Quarn.h"

#include <ogg/ogg.h>
#include <theora/theora.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Every video packet through theora_decode_packetin and theora_decode_YUVout;
// the number of pictures taken out.
int BareDecode(const std::vector<unsigned char> &file)
{
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    // The whole clip is copied into the sync buffer in one go, so the page loop below finds every
    // page without reading more; the sizes are cast to long because ogg's calls take long.
    char *buffer = ogg_sync_buffer(&sync, static_cast<long>(file.size()));
    std::memcpy(buffer, file.data(), file.size());
    ogg_sync_wrote(&sync, static_cast<long>(file.size()));
    theora_info info;
    theora_comment comment;
    theora_info_init(&info);
    theora_comment_init(&comment);
    theora_state decoder;
    ogg_stream_state stream;
    // These flags record which of the stream and decoder were set up, so the cleanup at the end
    // clears only those.
    bool streamLive = false, decoderLive = false;
    int headers = 0, pictures = 0;
    ogg_page page;
    while (ogg_sync_pageout(&sync, &page) == 1) {
        if (!streamLive) {
            // The stream takes the serial number of the first page, so pages of any other serial
            // fail pagein and the continue below skips them.
            ogg_stream_init(&stream, ogg_page_serialno(&page));
            streamLive = true;
        }
        if (ogg_stream_pagein(&stream, &page) != 0) continue;
        ogg_packet packet;
        while (ogg_stream_packetout(&stream, &packet) == 1) {
            // The first three packets are the Theora headers. The decoder is made only once the
            // third has been read. A header that fails to parse ends this page's packet loop.
            if (headers < 3) {
                if (theora_decode_header(&info, &comment, &packet) < 0) break;
                if (++headers == 3) decoderLive = theora_decode_init(&decoder, &info) == 0;
                continue;
            }
            // With no decoder no packet can be decoded; this break leaves only the packet loop,
            // and the page loop keeps pulling pages.
            if (!decoderLive) break;
            yuv_buffer yuv;
            // A picture counts only when both the packet in and the YUV out succeed; the picture
            // itself is never read.
            if (theora_decode_packetin(&decoder, &packet) == 0 && theora_decode_YUVout(&decoder, &yuv) == 0) ++pictures;
        }
    }
    if (decoderLive) theora_clear(&decoder);
    if (streamLive) ogg_stream_clear(&stream);
    theora_comment_clear(&comment);
    theora_info_clear(&info);
    ogg_sync_clear(&sync);
    return pictures;
}

void RunTheoraDecode(const QnBench::Options &options)
{
    const std::vector<unsigned char> file = QnBench::ReadBesideProgram(L"bench.ogv");
    // Anything under 1,000 bytes is treated as a missing clip.
    if (file.size() < 1000) {
        std::printf("Theora decode: bench.ogv is missing beside the program\n");
        return;
    }
    // The module is torn down at the end only if this call set it up.
    const bool tablesHere = Quarn::InitBaseImageModule() == 0;
    const intptr_t memory = Quarn::MemStreamOpen(file.data(), static_cast<int>(file.size()));
    Quarn::TheoraStream *s = Quarn::TheoraStreamOpen(Quarn::GetMemStreamOps(), memory, 20, 0, 1, nullptr);
    if (s == nullptr) {
        std::printf("Theora decode: FAILED (the stream did not open)\n");
    } else {
        // Each engine pass advances 239 frames from where the stream stands. The check below needs
        // made to equal this exactly, but the bare decode only needs at least this many pictures.
        const int frames = 239;
        int made = 0, pictures = 0;
        const int passes = options.quick ? 1 : 5;
        double engine = 1e300, reference = 1e300;
        for (int i = 0; i < passes; ++i) {
            // Each pass times one engine run. The lowest time over all passes is kept in engine
            // below, and the same is done for reference.
            const double e = QnBench::BestOf(1, [&] {
                made = 0;
                for (int f = 0; f < frames; ++f) {
                    Quarn::AdvanceTheoraFrames(s, 1);
                    // made sums the returns of 239 calls, so the check passes only when they add
                    // up to 239.
                    made += Quarn::MakeTheoraFrameReady(s, 1, 0, 0, nullptr);
                }
            });
            // Outside the timed part: rewinds to frame 0 and readies it, so every pass starts at
            // the same place.
            Quarn::SeekTheoraToFrame(s, 0);
            Quarn::MakeTheoraFrameReady(s, 1, 0, 0, nullptr);
            // The bare decoder sets up its sync state, headers and decoder afresh on each run, so
            // its time includes that setup.
            const double r = QnBench::BestOf(1, [&] { pictures = BareDecode(file); });
            if (e < engine) engine = e;
            if (r < reference) reference = r;
        }
        if (made != frames || pictures < frames) {
            std::printf("Theora decode: FAILED (%d frames made, %d pictures bare)\n", made, pictures);
        } else {
            // The engine rate is 239 / engine seconds and the reference rate is pictures /
            // reference seconds.
            QnBench::PrintCompared("Theora decode", frames / engine, "legacy decoder bare", pictures / reference,
                                   "frames/s");
        }
        // The conversion alone, on a copy of the frame the stream shows now
        // (the thread may reuse its own entries meanwhile).
        Quarn::TheoraFrameStockEntry copy = {};
        std::vector<uint8_t> y, uv;
        // Entries are matched and copied while the stream's lock is held. The planes are
        // deep-copied into y and uv, so copy stays valid after the lock is left. If several
        // entries match, the last one wins. If none matches, copy.filled stays false.
        Quarn::TrackedLockEnter(&s->lock, __FILE__, __LINE__);
        for (int i = 0; i < s->stockSize; ++i) {
            const Quarn::TheoraFrameStockEntry &e = s->stock[i];
            if (!e.filled || e.dataFrame != s->currentDataFrame) continue;
            copy = e;
            // The Y plane is yStride × yHeight bytes and the UV plane is uvPitch × uvHeight bytes.
            y.assign(e.y, e.y + static_cast<size_t>(e.yStride) * e.yHeight);
            uv.assign(e.uv, e.uv + static_cast<size_t>(e.uvPitch) * e.uvHeight);
            copy.y = y.data(), copy.uv = uv.data();
        }
        Quarn::TrackedLockLeave(&s->lock);
        const Quarn::TheoraFrameStockEntry *entry = copy.filled ? &copy : nullptr;
        if (entry != nullptr) {
            // Both figures count the bytes of the stream's output image, pitch × height.
            const size_t bytes = static_cast<size_t>(s->frameImage.pitch) * s->frameImage.height;
            std::vector<unsigned char> from(bytes, 0x5A), to(bytes);
            const int calls = options.quick ? 5 : 100;
            const double convert = QnBench::BestOf(3, [&] {
                for (int i = 0; i < calls; ++i) Quarn::ConvertTheoraEntryToXrgb(s, entry);
            });
            const double copy = QnBench::BestOf(3, [&] {
                // The destination offset alternates between 0 and 1. Copying bytes − 1 keeps the
                // shifted copy inside to: for i = 1 it starts at to + 1 and ends at to + bytes.
                for (int i = 0; i < calls; ++i) std::memcpy(to.data() + (i & 1), from.data(), bytes - 1);
            });
            // Both rates are calls × bytes / seconds / 1e6, so the conversion is measured by the
            // bytes it writes.
            QnBench::PrintCompared("Theora frame conversion", calls * bytes / convert / 1e6, "memcpy",
                                   calls * bytes / copy / 1e6, "MB/s");
        }
        // The Theora stream is closed before the memory stream it reads from.
        Quarn::TheoraStreamClose(s);
    }
    Quarn::MemStreamClose(memory);
    if (tablesHere) Quarn::TermBaseImageModule();
}

QnBench::Register reg("theora-decode", RunTheoraDecode);

} // namespace
