// Ogg Theora movies, decoded by the engine itself: the Theora side of the
// engine's use of the Ogg libraries (the sound side is Sound/QnUseCLibOgg.cpp).
// A TheoraStream reads its file through a STREAMOPS set, indexes it once at
// open (pages, key frames, which data frame shows at each time frame) and
// runs a decode thread that keeps a stock of decoded YUV frames around the
// current one. The movie handles move the current frame; the graphs' frame
// transfer asks for it as an XRGB image or as a luma and a chroma graph.
//
// Locking: the stream lock guards the requests, the states, the current
// frame and the stock's filled flags. The decode thread never holds it while
// reading, decoding or copying; it fills only unfilled entries and publishes
// one by setting filled under the lock. The main thread checks the thread's
// state under the lock and, until it is what it waits for, waits on the
// event the thread sets with every change; the thread, with nothing to do,
// waits on the event every request sets. Both waits are cut into slices, so
// a wake-up taken by another waiter only costs a slice.

#include "Movie/QnTheora.h"
#include "Movie/QnMovie.h"

#include "Base/QnHandle.h"
#include "Graphics/QnGraph.h"
#include "Image/QnBaseImage.h"
#include "Image/QnYuvLimited.h"
#include "Quarn/QnGraphics.h"
#include "Quarn/QnLog.h"
#include "Quarn/QnMemory.h"
#include "Quarn/QnSystem.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace Quarn {

namespace {

constexpr int FEED_BYTES = 4096;
constexpr int TABLE_STEP = 1000;
// The legacy control request that hands the decoder a packet's granule.
constexpr int SET_GRANULE_REQUEST = 5;
// Where a page header holds the number of entries of its segment table.
constexpr int SEGMENT_COUNT_BYTE = 26;

#define THEORA_LOCK(s) TrackedLockEnter(&(s)->lock, QN_SOURCE_TAIL, __LINE__)
#define THEORA_UNLOCK(s) TrackedLockLeave(&(s)->lock)

constexpr DWORD WAIT_SLICE_MS = 20;

// The caller's side, with the lock held: lets the thread see a request.
void WakeThread(TheoraStream *s)
{
    SetEvent(s->threadWake);
}

// The thread's side, with the lock held: something the caller may wait for
// changed.
void Publish(TheoraStream *s)
{
    SetEvent(s->framePublished);
}

// The caller's wait for the thread's next change; entered and left with the
// lock held.
void WaitForThread(TheoraStream *s)
{
    THEORA_UNLOCK(s);
    WaitForSingleObject(s->framePublished, WAIT_SLICE_MS);
    THEORA_LOCK(s);
}

// Feeds the next 4,096 bytes into the sync state; 0 at the end of the data.
int FeedSync(TheoraStream *s)
{
    char *buffer = ogg_sync_buffer(&s->sync, FEED_BYTES);
    const size_t got = buffer != nullptr ? s->ops.Read(buffer, 1, FEED_BYTES, s->handle) : 0;
    if (got == 0) return 0;
    ogg_sync_wrote(&s->sync, static_cast<long>(got));
    return static_cast<int>(got);
}

// 1 when a page came out of the sync state; bytes skipped to regain the
// framing are passed over.
int PageOut(TheoraStream *s)
{
    int result;
    while ((result = ogg_sync_pageout(&s->sync, &s->page)) < 0) {
    }
    return result;
}

void ResetFraming(TheoraStream *s)
{
    ogg_sync_reset(&s->sync);
    ogg_stream_reset(&s->stream);
    s->ops.Seek(s->handle, 0, 0, SEEK_SET);
}

// Grows one of the index arrays by 1,000 entries when it is full.
template <typename T>
bool Reserve(T *&array, int32_t &capacity, int64_t needed)
{
    if (needed < capacity) return true;
    void *grown = QN_REALLOC(array, sizeof(T) * static_cast<size_t>(capacity + TABLE_STEP));
    if (grown == nullptr) return false;
    array = static_cast<T *>(grown);
    capacity += TABLE_STEP;
    return true;
}

int ReadTheoraHeaders(TheoraStream *s)
{
    // The beginning-of-stream pages: the first whose packet the decoder
    // takes as a Theora header is the movie's stream.
    for (;;) {
        if (PageOut(s) <= 0) {
            if (FeedSync(s) == 0) return -1;
            continue;
        }
        if (!ogg_page_bos(&s->page)) {
            if (s->headersRead == 0) return -1;
            ogg_stream_pagein(&s->stream, &s->page);
            break;
        }
        if (s->headersRead != 0) {
            ogg_stream_pagein(&s->stream, &s->page);
            continue;
        }
        ogg_stream_state probe;
        ogg_stream_init(&probe, ogg_page_serialno(&s->page));
        ogg_stream_pagein(&probe, &s->page);
        ogg_packet packet;
        if (ogg_stream_packetout(&probe, &packet) == 1 && theora_decode_header(&s->info, &s->comment, &packet) >= 0) {
            std::memcpy(&s->stream, &probe, sizeof probe);
            s->streamStateLive = 1;
            s->serial = ogg_page_serialno(&s->page);
            s->headersRead = 1;
        } else {
            ogg_stream_clear(&probe);
        }
    }
    while (s->headersRead < 3) {
        const int got = ogg_stream_packetout(&s->stream, &s->packet);
        if (got < 0) return -1;
        if (got > 0) {
            if (theora_decode_header(&s->info, &s->comment, &s->packet) < 0) return -1;
            ++s->headersRead;
            continue;
        }
        if (PageOut(s) > 0) {
            ogg_stream_pagein(&s->stream, &s->page);
        } else if (FeedSync(s) == 0) {
            return -1;
        }
    }
    return 1;
}

// Reads the whole file once: a page entry at the first data packet after each
// new page, the key-frame flag of every data frame, and for every time frame
// the data frame that shows then. A packet's time frame is its granule's
// frame index, taken in whole numbers. A page accounts for no more frames
// than its segment table has entries (a frame left out still takes one), so
// a granule that puts its packet before the data frames already counted, or
// further ahead of them than that, is damage: the packet takes the next time
// frame instead, and the time table never outgrows the pages present.
int ScanTheoraIndex(TheoraStream *s)
{
    int64_t offset = 0, pageStart = 0, timeFrame = 0;
    bool newPage = false;
    for (;;) {
        const int got = ogg_stream_packetout(&s->stream, &s->packet);
        if (got <= 0) {
            if (PageOut(s) > 0) {
                pageStart = offset;
                offset += s->page.header_len + s->page.body_len;
                newPage = true;
                ogg_stream_pagein(&s->stream, &s->page);   // other streams' pages are refused
            } else if (FeedSync(s) == 0) {
                return 0;
            }
            continue;
        }
        if (theora_packet_isheader(&s->packet)) continue;
        if (s->packet.granulepos >= 0) {
            const int64_t claimed = theora_granule_frame(&s->decoder, s->packet.granulepos);
            const int segments = s->page.header[SEGMENT_COUNT_BYTE];
            if (claimed >= s->dataFrameCount && claimed - s->dataFrameCount <= segments) timeFrame = claimed;
        }
        if (newPage || s->pageCount == 0) {
            if (!Reserve(s->pages, s->pageCapacity, s->pageCount)) return -1;
            s->pages[s->pageCount++] = {static_cast<int32_t>(pageStart), static_cast<int32_t>(s->dataFrameCount), 0, 0};
            newPage = false;
        }
        if (!Reserve(s->keyFrames, s->keyCapacity, s->dataFrameCount)) return -1;
        s->keyFrames[s->dataFrameCount] = theora_packet_iskeyframe(&s->packet) == 1 ? 1 : 0;
        while (timeFrame >= s->timeFrameCount) {
            if (!Reserve(s->timeTable, s->timeCapacity, s->timeFrameCount)) return -1;
            s->timeTable[s->timeFrameCount++] = static_cast<int32_t>(s->dataFrameCount);
        }
        ++s->dataFrameCount;
        ++timeFrame;
        ++s->pages[s->pageCount - 1].packetCount;
    }
}

// Reads the next Theora packet into s->packet; -1 at the end of the data.
int NextPacket(TheoraStream *s)
{
    for (;;) {
        if (ogg_stream_packetout(&s->stream, &s->packet) > 0) return 0;
        if (PageOut(s) > 0) {
            ogg_stream_pagein(&s->stream, &s->page);
            continue;
        }
        if (s->ops.Eof(s->handle) || FeedSync(s) == 0) return -1;
    }
}

// Decodes the next `count` data frames, the first of them data frame
// `first`. Packets before the run's second-to-last key frame are read but not
// decoded. 1 when the last packet read is a key frame, 0 otherwise, -1 at
// the end of the data. Runs on the decode thread without the lock.
int DecodeTheoraDataFrames(TheoraStream *s, int first, int count)
{
    int last = -1, secondLast = -1;
    for (int d = first; d < first + count && d < s->dataFrameCount; ++d)
        if (s->keyFrames[d]) secondLast = last, last = d;
    int key = 0;
    for (int d = first; d < first + count; ++d) {
        do {
            if (NextPacket(s) != 0) return -1;
        } while (theora_packet_isheader(&s->packet));
        if (secondLast < 0 || d >= secondLast) theora_decode_packetin(&s->decoder, &s->packet);
        if (s->packet.granulepos >= 0) {
            ogg_int64_t granule = s->packet.granulepos;
            theora_control(&s->decoder, SET_GRANULE_REQUEST, &granule, sizeof granule);
        }
        key = theora_packet_iskeyframe(&s->packet) == 1 ? 1 : 0;
    }
    return key;
}

// Rereads from the first page so that the decoder holds data frame `target`.
int RestartAt(TheoraStream *s, int target)
{
    ResetFraming(s);
    s->ops.Seek(s->handle, s->pages[0].offset, 0, SEEK_SET);
    return DecodeTheoraDataFrames(s, 0, target + 1);
}

int TheoraStockHolds(const TheoraStream *s, int dataFrame)
{
    for (int i = 0; i < s->stockSize; ++i)
        if (s->stock[i].filled && s->stock[i].dataFrame == dataFrame) return 1;
    return 0;
}

// Copies the decoder's picture into an unfilled entry (without the lock).
void CopyPicture(TheoraStream *s, TheoraFrameStockEntry *e)
{
    yuv_buffer yuv;
    if (theora_decode_YUVout(&s->decoder, &yuv) != 0) return;
    const int yStride = yuv.y_width, uvPitch = yuv.uv_width * 2;
    if (e->y != nullptr && (e->yStride != yStride || e->yWidth != yuv.y_width || e->yHeight != yuv.y_height)) {
        TrackedFree(e->y);
        e->y = nullptr;
    }
    if (e->uv != nullptr && (e->uvPitch != uvPitch || e->uvWidth != yuv.uv_width || e->uvHeight != yuv.uv_height)) {
        TrackedFree(e->uv);
        e->uv = nullptr;
    }
    e->yWidth = yuv.y_width, e->yHeight = yuv.y_height, e->yStride = yStride;
    e->uvWidth = yuv.uv_width, e->uvHeight = yuv.uv_height, e->uvPitch = uvPitch;
    if (e->y == nullptr) e->y = static_cast<uint8_t *>(QN_ALLOC(static_cast<size_t>(yStride) * yuv.y_height));
    if (e->uv == nullptr) e->uv = static_cast<uint8_t *>(QN_ALLOC(static_cast<size_t>(uvPitch) * yuv.uv_height));
    if (e->y == nullptr || e->uv == nullptr) return;
    // The decoder's rows may run bottom-up (a negative stride): they are
    // copied row by row into top-down buffers.
    for (int row = 0; row < yuv.y_height; ++row)
        std::memcpy(e->y + row * yStride, yuv.y + row * yuv.y_stride, static_cast<size_t>(yuv.y_width));
    for (int row = 0; row < yuv.uv_height; ++row) {
        const uint8_t *u = yuv.u + row * yuv.uv_stride, *v = yuv.v + row * yuv.uv_stride;
        uint8_t *out = e->uv + row * uvPitch;
        for (int x = 0; x < yuv.uv_width; ++x) out[2 * x] = u[x], out[2 * x + 1] = v[x];
    }
}

// One pass of the decode thread: 2 once it has stopped, 0 otherwise.
int TheoraDecodeThreadBody(TheoraStream *s)
{
    THEORA_LOCK(s);
    if (s->stopRequest) {
        s->decodeState = THEORA_DECODE_STOPPED;
        Publish(s);
        THEORA_UNLOCK(s);
        return 2;
    }
    if (s->pauseRequest) {
        if (s->decodeState != THEORA_DECODE_PAUSED) {
            s->decodeState = THEORA_DECODE_PAUSED;
            Publish(s);
        }
        THEORA_UNLOCK(s);
        WaitForSingleObject(s->threadWake, WAIT_SLICE_MS);
        return 0;
    }
    if (s->seekRequest) {
        s->decodeState = THEORA_DECODE_SEEKING;
        const int target = s->seekTarget;
        THEORA_UNLOCK(s);
        const int result = RestartAt(s, target);
        THEORA_LOCK(s);
        for (int i = 0; i < s->stockSize; ++i) s->stock[i].filled = 0;
        s->decodePosition = target;
        s->seekRequest = 0;
        // A target the data does not reach ends as the end of the data, so
        // that frame requests answer instead of waiting for it.
        s->endOfData = result < 0 ? 1 : 0;
        Publish(s);
        THEORA_UNLOCK(s);
        return 0;
    }
    if (s->decodingEnabled) {
        const int c = s->currentDataFrame, size = s->stockSize;
        const int total = static_cast<int>(s->dataFrameCount);
        if (!s->endOfData) {
            for (int i = 0; i < size; ++i) {
                TheoraFrameStockEntry &e = s->stock[i];
                if (!e.filled) continue;
                if (e.dataFrame < c && !(c + size >= total && e.dataFrame <= c + size - total)) e.filled = 0;
                if (e.dataFrame > s->decodePosition && e.dataFrame > c + size) e.filled = 0;
            }
        }
        TheoraFrameStockEntry *free = nullptr;
        for (int i = 0; i < size && free == nullptr; ++i)
            if (!s->stock[i].filled) free = &s->stock[i];
        if (free == nullptr) {
            if (!TheoraStockHolds(s, c)) {
                for (int i = 0; i < size; ++i) s->stock[i].filled = 0;
            } else if (s->decodeState != THEORA_DECODE_IDLE) {
                s->decodeState = THEORA_DECODE_IDLE;
                s->idleStamp = GetMillisecondCount();
                Publish(s);
            }
        } else if (!s->endOfData) {
            s->decodeState = THEORA_DECODE_DECODING;
            if (TheoraStockHolds(s, s->decodePosition) || c > s->decodePosition) {
                const int steps = !TheoraStockHolds(s, c) && c > s->decodePosition ? c - s->decodePosition : 1;
                const int next = s->decodePosition + steps;
                THEORA_UNLOCK(s);
                int result;
                if (next >= total) {
                    // Past the last data frame: the movie starts over.
                    result = RestartAt(s, (next - total) % (total > 0 ? total : 1));
                } else {
                    result = DecodeTheoraDataFrames(s, s->decodePosition + 1, steps);
                }
                THEORA_LOCK(s);
                if (result < 0) {
                    s->endOfData = 1;
                    Publish(s);
                    THEORA_UNLOCK(s);
                    return 0;
                }
                s->decodePosition = next >= total ? (next - total) % total : next;
            }
            const int position = s->decodePosition;
            THEORA_UNLOCK(s);
            CopyPicture(s, free);
            THEORA_LOCK(s);
            free->dataFrame = position;
            free->filled = free->y != nullptr && free->uv != nullptr;
            // A picture that cannot be kept would be tried again for ever:
            // it ends the data instead, so that requests answer.
            if (!free->filled) s->endOfData = 1;
            Publish(s);
        }
    }
    const int idle = !s->decodingEnabled || s->decodeState == THEORA_DECODE_IDLE || s->endOfData;
    THEORA_UNLOCK(s);
    if (idle) WaitForSingleObject(s->threadWake, WAIT_SLICE_MS);
    return 0;
}

void TheoraDecodeThreadProc(ThreadRecord *, void *parameter)
{
    TheoraStream *s = static_cast<TheoraStream *>(parameter);
    while (TheoraDecodeThreadBody(s) != 2) {
    }
}

int StartTheoraDecodeThread(TheoraStream *s)
{
    s->pauseRequest = 1;
    s->decodeState = THEORA_DECODE_IDLE;
    s->idleStamp = GetMillisecondCount();
    if (StartThreadRecord(&s->thread, TheoraDecodeThreadProc, s) == -1) {
        WriteLogTextUtf16(L"Theora ムービーデコード用スレッドの作成に失敗しました\n");
        return -1;
    }
    while (ResumeThreadRecord(&s->thread) != 1) SleepMilliseconds(0);
    return 0;
}

// The back-end hooks. No back end makes a surface for Theora frames, so the
// surface form is never available and every hook has nothing to do.
int ResetTheoraImage(TheoraStream *s, void *)
{
    s->surfaceInvalid = 0;
    s->surfaceFormatTag = 0;
    s->surfaceAvailable = 0;
    return 0;
}

uint8_t Clamp(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

} // namespace

// The planes' picture from (left, top) into the XRGB image's top-left. 4:2:0
// goes by the 14-bit table formula, eight pixels at a time; the other
// layouts by the float formulas, each pixel with its own chroma sample.
void ConvertYuvPlanesToXrgb(const TheoraFrameStockEntry &e, int left, int top, BASEIMAGE &image)
{
    const int width = std::min(e.yWidth - left, image.width), height = std::min(e.yHeight - top, image.height);
    const bool quarter = e.uvWidth * 2 == e.yWidth && e.uvHeight * 2 == e.yHeight;
    for (int y = 0; quarter && y < height; ++y) {
        const int sy = y + top;
        const uint8_t *uvRow = e.uv + (sy >> 1) * e.uvPitch;
        const uint8_t *yRow = e.y + sy * e.yStride + left;
        uint32_t *out = reinterpret_cast<uint32_t *>(static_cast<uint8_t *>(image.pixels) + y * image.pitch);
        int x = 0;
        // Eight pixels at a time while they start on a pair; the rest one by one.
        for (; (left & 1) == 0 && x + 8 <= width; x += 8) ConvertEightLimitedPixels(yRow + x, uvRow + x + left, out + x);
        for (; x < width; ++x) {
            const int pair = (x + left) >> 1;
            out[x] = LimitedYuvPixel(yRow[x], uvRow[2 * pair], uvRow[2 * pair + 1]);
        }
    }
    for (int y = 0; !quarter && y < height; ++y) {
        const int sy = y + top;
        const uint8_t *yRow = e.y + sy * e.yStride + left;
        uint8_t *out = static_cast<uint8_t *>(image.pixels) + y * image.pitch;
        const uint8_t *uvRow = e.uv + (sy * e.uvHeight / e.yHeight) * e.uvPitch;
        for (int x = 0; x < width; ++x) {
            const int pair = (x + left) * e.uvWidth / e.yWidth;
            const int U = uvRow[2 * pair] - 128, V = uvRow[2 * pair + 1] - 128;
            const double l = 1.164 * (yRow[x] - 16);
            out[4 * x] = Clamp(static_cast<int>(l + 2.018 * U));
            out[4 * x + 1] = Clamp(static_cast<int>(l - 0.391 * U - 0.813 * V));
            out[4 * x + 2] = Clamp(static_cast<int>(l + 1.596 * V));
            out[4 * x + 3] = 255;
        }
    }
}

// The entry's picture into the XRGB image: the header's picture rectangle at
// the image's top-left.
void ConvertTheoraEntryToXrgb(TheoraStream *s, const TheoraFrameStockEntry *entry)
{
    ConvertYuvPlanesToXrgb(*entry, static_cast<int>(s->info.offset_x),
                           static_cast<int>(s->info.height - s->info.frame_height - s->info.offset_y), s->frameImage);
}

namespace {

void SetChannelFormat(COLORFORMAT *format, int channels)
{
    std::memset(format, 0, sizeof *format);
    format->channelCount = static_cast<uint8_t>(channels);
    format->channelBits = 8;
    format->bytesPerPixel = static_cast<uint8_t>(channels);
}

void FillPlanes(TheoraStream *s, const TheoraFrameStockEntry &e, void *asyncContext)
{
    UploadMoviePlanes(&s->yGraph, &s->uvGraph, {e.y, e.yWidth, e.yHeight, e.yStride},
                      {e.uv, e.uvWidth, e.uvHeight, e.uvPitch}, asyncContext != nullptr ? 1 : 0);
    s->planesReady = 1;
}

} // namespace

void UploadMoviePlanes(int32_t *yGraph, int32_t *uvGraph, const MoviePlane &luma, const MoviePlane &chroma, int async)
{
    struct Plane {
        int32_t *graph;
        int channels;
        const MoviePlane &plane;
    } planes[] = {{yGraph, 1, luma}, {uvGraph, 2, chroma}};
    for (Plane &p : planes) {
        if (*p.graph == -1) {
            // Plain 32-bit graphs: the conversion filter reads the luma and
            // Cb from a texel's blue and Cr from its green, where a 32-bit
            // texture of either byte order takes the first and the second
            // channel of the plane. A one- or two-channel texture (Direct3D
            // 11 keeps them as red and red-green) would hand it zeros.
            GRAPHCREATEPARAM param;
            InitPlainGraphCreateParams(&param, 32, 0, 0);
            *p.graph = CreateGraphFromParams(&param, p.plane.width, p.plane.height, 0, 0, 0, async, 0);
            if (*p.graph == -1) continue;
            SetHandleDeleteFlagPointer(*p.graph, p.graph);
        }
        BASEIMAGE image = {};
        SetChannelFormat(&image.format, p.channels);
        image.width = p.plane.width, image.height = p.plane.height, image.pitch = p.plane.pitch;
        image.pixels = const_cast<uint8_t *>(p.plane.pixels);
        RECT whole = {0, 0, p.plane.width, p.plane.height};
        BltBaseImageRectToGraph(&whole, 0, 0, *p.graph, &image, nullptr, 0, 0, 1, async);
    }
}

int SetupOggGlue() { return 0; }

TheoraStream *TheoraStreamOpen(const STREAMOPS *ops, intptr_t handle, int stockSize, int optionFlag,
                               int planesDisabled, void *asyncContext)
{
    char magic[4] = {};
    if (ops->Read(magic, 1, 4, handle) != 4 || std::memcmp(magic, "OggS", 4) != 0) return nullptr;
    ops->Seek(handle, 0, 0, SEEK_SET);
    TheoraStream *s = static_cast<TheoraStream *>(QN_ALLOC_ZEROED(sizeof(TheoraStream)));
    if (s == nullptr) {
        WriteLogTextUtf16(L"Theora ムービーデコード処理用のメモリ確保に失敗しました\n");
        return nullptr;
    }
    TrackedLockInit(&s->lock);
    s->threadWake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    s->framePublished = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    s->currentTimeFrame = s->currentDataFrame = -1;
    s->yGraph = s->uvGraph = -1;
    s->optionFlag = optionFlag;
    s->planesDisabled = planesDisabled;
    s->backEndImage = &s->backEndImageSlot;
    ogg_sync_init(&s->sync);
    theora_info_init(&s->info);
    theora_comment_init(&s->comment);
    s->ops = *ops;
    s->handle = handle;
    // A movie without a frame rate has no time frames to index.
    if (s->threadWake == nullptr || s->framePublished == nullptr || ReadTheoraHeaders(s) < 0 ||
        s->info.fps_numerator == 0 || s->info.fps_denominator == 0) {
        TheoraStreamClose(s);
        return nullptr;
    }
    THEORA_LOCK(s);
    bool ok = theora_decode_init(&s->decoder, &s->info) == 0;
    s->decoderLive = ok ? 1 : 0;
    s->frameTime = 1.0 / (static_cast<double>(s->info.fps_numerator) / s->info.fps_denominator);
    ResetFraming(s);
    const wchar_t *failure = nullptr;
    if (ok && (s->pages = static_cast<TheoraPageEntry *>(QN_ALLOC(sizeof(TheoraPageEntry) * TABLE_STEP))) == nullptr)
        failure = L"Theora ページ情報格納用メモリの確保に失敗しました\n";
    else if (ok && (s->keyFrames = static_cast<uint8_t *>(QN_ALLOC(TABLE_STEP))) == nullptr)
        failure = L"Theora キーフレーム情報格納用メモリの確保に失敗しました\n";
    else if (ok && (s->timeTable = static_cast<int32_t *>(QN_ALLOC(sizeof(int32_t) * TABLE_STEP))) == nullptr)
        failure = L"Theora タイムフレームとデータフレーム対応情報格納用メモリの確保に失敗しました\n";
    if (failure != nullptr) WriteLogTextUtf16(failure);
    ok = ok && failure == nullptr;
    if (ok) {
        s->pageCapacity = s->keyCapacity = s->timeCapacity = TABLE_STEP;
        // A movie of headers alone has no frame to show.
        ok = ScanTheoraIndex(s) == 0 && s->dataFrameCount > 0 && s->timeFrameCount > 0;
    }
    if (ok) s->pages[0].offset = 0;
    THEORA_UNLOCK(s);
    if (!ok) {
        TheoraStreamClose(s);
        return nullptr;
    }
    ResetTheoraImage(s, asyncContext);
    THEORA_LOCK(s);
    if (CreateXrgb8BaseImage(static_cast<int>(s->info.width), static_cast<int>(s->info.height), &s->frameImage) != 0) {
        WriteLogTextUtf16(L"Theora ムービーデコードフレームストック用画像バッファの確保に失敗しました\n");
        ok = false;
    } else if ((s->stock = static_cast<TheoraFrameStockEntry *>(
                    QN_ALLOC_ZEROED(sizeof(TheoraFrameStockEntry) * static_cast<size_t>(stockSize > 0 ? stockSize : 1)))) ==
               nullptr) {
        WriteLogTextUtf16(L"Theora ムービーデコードフレームストック用のメモリ確保に失敗しました\n");
        ok = false;
    } else {
        s->stockSize = stockSize > 0 ? stockSize : 1;
        ok = StartTheoraDecodeThread(s) == 0;
    }
    THEORA_UNLOCK(s);
    if (!ok) {
        TheoraStreamClose(s);
        return nullptr;
    }
    SeekTheoraToFrame(s, 0);
    THEORA_LOCK(s);
    s->decodingEnabled = 1;
    WakeThread(s);
    THEORA_UNLOCK(s);
    // A movie whose first frame cannot be decoded is no movie.
    if (MakeTheoraFrameReady(s, 1, 1, 1, asyncContext) != 1) {
        TheoraStreamClose(s);
        return nullptr;
    }
    return s;
}

int TheoraStreamClose(TheoraStream *s)
{
    if (s == nullptr) return 0;
    if (s->thread.handle != nullptr) {
        THEORA_LOCK(s);
        s->stopRequest = 1;
        WakeThread(s);
        while (s->decodeState != THEORA_DECODE_STOPPED) WaitForThread(s);
        THEORA_UNLOCK(s);
        WaitForSingleObject(s->thread.handle, INFINITE);
        CloseThreadRecord(&s->thread);
    }
    for (int i = 0; s->stock != nullptr && i < s->stockSize; ++i) {
        TrackedFree(s->stock[i].y);
        TrackedFree(s->stock[i].uv);
    }
    TrackedFree(s->stock);
    TrackedFree(s->pages);
    TrackedFree(s->keyFrames);
    TrackedFree(s->timeTable);
    FreeBaseImagePixels(&s->frameImage);
    if (s->yGraph != -1) ReleaseGraph(s->yGraph, 0);
    if (s->uvGraph != -1) ReleaseGraph(s->uvGraph, 0);
    if (s->streamStateLive) ogg_stream_clear(&s->stream);
    if (s->decoderLive) theora_clear(&s->decoder);
    theora_comment_clear(&s->comment);
    theora_info_clear(&s->info);
    ogg_sync_clear(&s->sync);
    if (s->threadWake != nullptr) CloseHandle(s->threadWake);
    if (s->framePublished != nullptr) CloseHandle(s->framePublished);
    TrackedLockDelete(&s->lock);
    TrackedFree(s);
    return 0;
}

int GetTheoraStreamInfo(TheoraStream *s, TheoraStreamInfo *info)
{
    info->frameRate = static_cast<double>(s->info.fps_numerator) / static_cast<double>(s->info.fps_denominator);
    info->frameCount = s->timeFrameCount;
    info->width = static_cast<int32_t>(s->info.frame_width);
    info->height = static_cast<int32_t>(s->info.frame_height);
    return 0;
}

int GetTheoraFrameIndex(TheoraStream *s) { return s->currentTimeFrame; }

int AdvanceTheoraFrames(TheoraStream *s, int count)
{
    if (count <= 0) return 0;
    THEORA_LOCK(s);
    s->currentTimeFrame = (s->currentTimeFrame + count % s->timeFrameCount) % s->timeFrameCount;
    s->currentDataFrame = s->timeTable[s->currentTimeFrame];
    s->rgbReady = s->surfaceReady = s->planesReady = 0;
    WakeThread(s);
    THEORA_UNLOCK(s);
    return 0;
}

int SeekTheoraToFrame(TheoraStream *s, int timeFrame)
{
    THEORA_LOCK(s);
    const int f = timeFrame < 0 ? 0 : timeFrame >= s->timeFrameCount ? s->timeFrameCount - 1 : timeFrame;
    const int target = s->timeTable[f];
    if (target != s->currentDataFrame) {
        s->rgbReady = s->surfaceReady = s->planesReady = 0;
        s->pauseRequest = 1;
        WakeThread(s);
        while (s->decodeState != THEORA_DECODE_PAUSED && s->decodeState != THEORA_DECODE_STOPPED) WaitForThread(s);
        s->currentDataFrame = target;
        s->currentTimeFrame = f;
        s->seekTarget = target;
        s->seekRequest = 1;
        s->pauseRequest = 0;
        WakeThread(s);
    }
    THEORA_UNLOCK(s);
    return 0;
}

int SeekTheoraToTime(TheoraStream *s, int64_t microseconds)
{
    const double perFrame = 1000000.0 / (static_cast<double>(s->info.fps_numerator) / s->info.fps_denominator);
    return SeekTheoraToFrame(s, static_cast<int>(std::trunc(static_cast<double>(microseconds) / perFrame)));
}

int MakeTheoraFrameReady(TheoraStream *s, int rgb, int planes, int surface, void *asyncContext)
{
    if ((!surface || s->surfaceReady || !s->surfaceAvailable) && (!planes || s->planesReady || s->planesDisabled) &&
        (!rgb || s->rgbReady))
        return 0;
    const TheoraFrameStockEntry *entry = nullptr;
    THEORA_LOCK(s);
    for (;;) {
        if (s->decodeState == THEORA_DECODE_STOPPED) break;
        if (s->decodeState == THEORA_DECODE_SEEKING || s->seekRequest) {
            WaitForThread(s);
            continue;
        }
        for (int i = 0; i < s->stockSize && entry == nullptr; ++i)
            if (s->stock[i].filled && s->stock[i].dataFrame == s->currentDataFrame) entry = &s->stock[i];
        if (entry != nullptr || s->endOfData) break;
        WaitForThread(s);
    }
    THEORA_UNLOCK(s);
    if (entry == nullptr) return 0;
    if (planes && !s->planesReady && !s->planesDisabled && GetShaderVersion() >= 200) FillPlanes(s, *entry, asyncContext);
    if (rgb && !s->rgbReady) {
        ConvertTheoraEntryToXrgb(s, entry);
        s->rgbReady = 1;
    }
    return 1;
}

BASEIMAGE *GetTheoraFrameImage(TheoraStream *s)
{
    if (!s->rgbReady) MakeTheoraFrameReady(s, 1, 0, 0, nullptr);
    return &s->frameImage;
}

int GetTheoraYGraph(TheoraStream *s) { return s->yGraph; }
int GetTheoraUvGraph(TheoraStream *s) { return s->uvGraph; }
// The surface a back end made for the frames, in the stream's back-end slot.
void *GetTheoraMovieSurface(TheoraStream *s) { return s->surfaceAvailable ? s->backEndImageSlot : nullptr; }

int InvalidateTheoraSurface(TheoraStream *s)
{
    s->surfaceInvalid = 1;
    return 0;
}

} // namespace Quarn
