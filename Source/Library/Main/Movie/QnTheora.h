// Ogg Theora movies decoded by the engine itself (Movie/QnUseCLibOggTheora.cpp):
// the stream record with its page index and time table, the decode thread's
// stock of YUV frames, and what the movie handles and the graphs' frame
// transfer call: open and close, the current frame's moves, and the frame in
// its XRGB image or luma and chroma graph forms.
#pragma once

#include "Base/QnThread.h"
#include "Quarn/QnFile.h"
#include "Quarn/QnImage.h"

#include <ogg/ogg.h>
#include <theora/theora.h>

#include <cstdint>

namespace Quarn {

enum TheoraDecodeState {
    THEORA_DECODE_IDLE = 0,
    THEORA_DECODE_DECODING = 1,
    THEORA_DECODE_SEEKING = 2,
    THEORA_DECODE_STOPPED = 3,
    THEORA_DECODE_PAUSED = 4,
};

// One page of the index: where it starts in the file and the first data
// frame that completes on or after it.
struct TheoraPageEntry {
    int32_t offset;
    int32_t firstDataFrame;
    int32_t reserved;      // always 0: every seek restarts at the first page
    int32_t packetCount;   // video packets completed since the entry was made
};

// A decoded frame: Y rows as the decoder gave them, chroma rows as (U, V)
// pairs, U first.
struct TheoraFrameStockEntry {
    int32_t filled;
    int32_t dataFrame;
    uint8_t *y;
    uint8_t *uv;
    int32_t yWidth;
    int32_t yHeight;
    int32_t yStride;
    int32_t uvWidth;
    int32_t uvHeight;
    int32_t uvPitch;
};

struct TheoraStreamInfo {
    double frameRate;
    int32_t frameCount;
    int32_t width;    // the picture, not the coded frame
    int32_t height;
};

struct TheoraStream {
    TrackedLock lock;
    int32_t decodeState;   // TheoraDecodeState
    int32_t pauseRequest;
    int32_t stopRequest;
    int32_t seekRequest;
    int32_t decodingEnabled;
    int32_t seekTarget;
    int32_t endOfData;
    int32_t idleStamp;
    ThreadRecord thread;
    // Auto-reset events: the caller sets threadWake after a request, the
    // decode thread sets framePublished after every change it publishes, so
    // that neither side waits longer than the other takes.
    HANDLE threadWake;
    HANDLE framePublished;
    STREAMOPS ops;
    intptr_t handle;
    ogg_sync_state sync;
    ogg_page page;
    ogg_stream_state stream;
    ogg_packet packet;
    theora_info info;
    theora_comment comment;
    theora_state decoder;
    int32_t serial;
    TheoraPageEntry *pages;
    int32_t pageCount;
    int32_t pageCapacity;
    int32_t *timeTable;        // data frame of each time frame
    int32_t timeCapacity;
    uint8_t *keyFrames;        // 1 for each data frame that is a key frame
    int32_t keyCapacity;
    int64_t dataFrameCount;
    int32_t timeFrameCount;
    int32_t currentTimeFrame;
    int32_t currentDataFrame;
    int32_t decodePosition;    // the data frame whose picture the decoder holds
    int32_t headersRead;
    TheoraFrameStockEntry *stock;
    int32_t stockSize;
    BASEIMAGE frameImage;      // XRGB, coded size
    int32_t rgbReady;
    int32_t optionFlag;        // kept, read nowhere
    int32_t surfaceAvailable;
    int32_t surfaceInvalid;
    int32_t surfaceFormatTag;
    int32_t surfaceReady;
    int32_t planesDisabled;
    int32_t yGraph;
    int32_t uvGraph;
    int32_t planesReady;
    void **backEndImage;
    void *backEndImageSlot;
    // Which of the library records above hold something to clear.
    int32_t streamStateLive;
    int32_t decoderLive;
    double frameTime;
};

TheoraStream *TheoraStreamOpen(const STREAMOPS *ops, intptr_t handle, int stockSize, int optionFlag,
                               int planesDisabled, void *asyncContext);
int TheoraStreamClose(TheoraStream *stream);
int GetTheoraStreamInfo(TheoraStream *stream, TheoraStreamInfo *info);
int GetTheoraFrameIndex(TheoraStream *stream);
int AdvanceTheoraFrames(TheoraStream *stream, int count);
int SeekTheoraToFrame(TheoraStream *stream, int timeFrame);
int SeekTheoraToTime(TheoraStream *stream, int64_t microseconds);
// 1 when it produced at least one form; 0 when nothing was to be done or no
// frame could be had.
int MakeTheoraFrameReady(TheoraStream *stream, int rgb, int planes, int surface, void *asyncContext);
BASEIMAGE *GetTheoraFrameImage(TheoraStream *stream);
// The entry's picture into the stream's frame image (the conversion alone).
void ConvertTheoraEntryToXrgb(TheoraStream *stream, const TheoraFrameStockEntry *entry);
// The conversion on any frame held as an entry's planes (Media Foundation
// movies use it too): the picture from (left, top) into the image's top-left.
void ConvertYuvPlanesToXrgb(const TheoraFrameStockEntry &planes, int left, int top, BASEIMAGE &image);
int GetTheoraYGraph(TheoraStream *stream);
int GetTheoraUvGraph(TheoraStream *stream);
void *GetTheoraMovieSurface(TheoraStream *stream);
int InvalidateTheoraSurface(TheoraStream *stream);

} // namespace Quarn
