// Stream sounds: a "Sound" handle that plays up to three consecutive files
// through one circular buffer, refilled while it plays from a decoder per
// file instead of holding the decoded sound whole. Each file has a repeat
// count (an introduction played once, then a part that loops from its loop
// start for ever) and may stop early at a loop end. A stream may play
// through another stream's buffer instead of one of its own: the owner
// outlives its sharers, and one stream at a time plays through the buffer.
// Also the stream halves of playing, stopping, positions and loop points,
// and the deletion of a stream's files. The loaders append files here; the
// streaming thread (or the message pump without one) calls
// ServiceStreamSounds every pass.

#include "Base/QnCharWide.h"
#include "File/QnFile.h"
#include "Base/QnLog.h"
#include "Base/QnMemory.h"
#include "Sound/QnSound.h"

#include <cstring>

namespace Quarn {

namespace {

constexpr int NOTHING_WRITTEN = -800;
// Amounts in 1/512 s (target of unplayed data) and 1/256 s (first fill and
// the margin that must be free), from disk and from memory.
constexpr int DISK_TARGET = 6144, MEMORY_TARGET = 192;
constexpr int DISK_LEAD = 3264, MEMORY_LEAD = 192;
// Buffer sizes in 1/256 s: 13 s from disk, 1 s from memory.
constexpr int DISK_BUFFER = 3328, MEMORY_BUFFER = 256;

#define QN_STREAM_SOUND_LOCK() SoundLockScope soundLock(QN_SOURCE_TAIL, __LINE__)

int Align(const SoundRecord *s) { return s->format.nBlockAlign > 0 ? s->format.nBlockAlign : 1; }
int AverageBytes(const SoundRecord *s) { return static_cast<int>(s->format.nAvgBytesPerSec); }

// A byte count cut to whole frames, and rounded up to them.
int WholeFrames(const SoundRecord *s, int64_t bytes) { return static_cast<int>(bytes / Align(s) * Align(s)); }

int RoundUpFrames(const SoundRecord *s, int64_t bytes)
{
    const int64_t align = Align(s);
    return static_cast<int>((bytes + align - 1) / align * align);
}

SoundRecord *StreamRecord(int handle, int allowLoading)
{
    SoundRecord *s = LookupSoundRecord(handle, allowLoading);
    return s != nullptr && s->streamFlag ? s : nullptr;
}

SoundBufferRecord *OwnBuffer(SoundRecord *s)
{
    return s->bufferCount > 0 && s->buffers[0].valid ? &s->buffers[0] : nullptr;
}

// The record whose buffer a stream plays through: itself, or its owner
// (null when the owner is gone or still loading).
SoundRecord *BufferHolder(SoundRecord *s)
{
    return s->bufferOwner == -1 ? s : LookupSoundRecord(s->bufferOwner, 0);
}

int PlayPosition(SoundBufferRecord *buffer)
{
    int position = 0;
    SoundBufferGetPosition(buffer, &position, nullptr);
    return position;
}

// The cursor's next byte as a buffer offset.
int CursorOffset(const BufferWriteCursor &c)
{
    return c.left1 > 0 ? c.startOffset + c.size1 - c.left1 : c.size2 - c.left2;
}

int CursorWritten(const BufferWriteCursor &c) { return c.written1 + c.written2; }

void CloseEntryStreams(SoundRecord *s, int index)
{
    StreamFileEntry &e = s->files[index];
    TerminateSoundDecoder(&e.decoder);
    // A disk stream is the caller's unless the engine opened it; memory
    // streams are always the entry's own.
    if (e.stream.handle != 0 && e.stream.ops.Close != nullptr &&
        (e.dataType != SOUND_DATA_TYPE_STREAM_FILE || s->engineOpened[index]))
        e.stream.ops.Close(e.stream.handle);
    e.stream.handle = 0;
    if (e.image != nullptr) QN_FREE(e.image);
    e.image = nullptr;
    s->engineOpened[index] = 0;
}

// Back to the start of the stream, inactive.
void ResetStream(SoundRecord *s)
{
    s->wrapped = 0;
    s->lastFileReached = 0;
    s->bytesDecoded = 0;
    s->streamPosition = 0;
    s->passes = 0;
    s->currentFile = 0;
    s->streamActive = 0;
}

// Whether P lies in the circular range from `from` to `to` (both included).
bool InCircularRange(int p, int from, int to)
{
    if (to >= from) return from <= p && p <= to;
    return !(to < p && p < from);
}

bool LockCursor(SoundRecord *s, SoundBufferRecord *buffer, int start, int bytes, BufferWriteCursor *cursor)
{
    void *p1 = nullptr, *p2 = nullptr;
    int n1 = 0, n2 = 0;
    if (bytes <= 0 || SoundBufferLock(buffer, start, bytes, &p1, &n1, &p2, &n2) != 0) return false;
    *cursor = BufferWriteCursor{};
    cursor->startOffset = start;
    cursor->region1 = static_cast<uint8_t *>(p1);
    cursor->region2 = static_cast<uint8_t *>(p2);
    cursor->size1 = cursor->left1 = n1;
    cursor->size2 = cursor->left2 = p2 != nullptr ? n2 : 0;
    (void)s;
    return true;
}

void UnlockCursor(SoundBufferRecord *buffer, const BufferWriteCursor &c)
{
    SoundBufferUnlock(buffer, c.region1, c.size1, c.region2, c.size2);
}

// Writes silence for the end of data and remembers where the data ended.
void MarkEndOfData(SoundRecord *s, BufferWriteCursor *cursor, int playPosition)
{
    s->endOfData = 1;
    s->endOffset = CursorOffset(*cursor);
    s->endPlayPosition = playPosition;
    FillBufferSilence(&s->format, cursor, WholeFrames(s, AverageBytes(s) / 8));
}

} // namespace

// ---- Adding files ------------------------------------------------------------------

int NewEmptySoundHandle(int wished)
{
    if (!SoundSystemFlags.setUp) return -1;
    const HandleValue handle = CreateHandle(HANDLE_TYPE_SOUND, 0, wished);
    return handle == -1 ? -1 : handle;
}

int ReadWholeStream(const STREAMACCESS *stream, void **data, int *size)
{
    stream->ops.Seek(stream->handle, 0, 0, SEEK_END);
    const int64_t bytes = stream->ops.Tell(stream->handle);
    stream->ops.Seek(stream->handle, 0, 0, SEEK_SET);
    void *block = bytes >= 0 && bytes < 0x7FFFFFFF ? QN_ALLOC(static_cast<size_t>(bytes) + 1) : nullptr;
    if (block == nullptr) return WriteLogFormatUtf16(L"ストリームの読み込みに必要なメモリの確保に失敗しました");
    if (stream->ops.Read(block, 1, static_cast<size_t>(bytes), stream->handle) != static_cast<size_t>(bytes)) {
        QN_FREE(block);
        return -1;
    }
    *data = block;
    *size = static_cast<int>(bytes);
    return 0;
}

namespace {

// Opens the entry's decoder on a memory stream over its own image.
int OpenImageEntry(StreamFileEntry *e, const SoundLoadParams *params)
{
    e->stream.handle = MemStreamOpen(e->image, e->imageBytes);
    if (e->stream.handle == 0) return -1;
    e->stream.ops = *GetMemStreamOps();
    return SetupSoundDecoder(&e->decoder, &e->stream, params->decoderDisableMask, params->oggBytesPerSample,
                             params->vorbisVariantFlag);
}

// Step 3 of adding a file: the entry's decoder by data type; 0, or the
// failure's message and -1 with the entry released.
int OpenEntry(SoundRecord *s, int index, const SoundLoadParams *params, const STREAMACCESS *stream, int *mayClose)
{
    StreamFileEntry *e = &s->files[index];
    *mayClose = 0;
    if (e->dataType == SOUND_DATA_TYPE_STREAM_FILE) {
        s->largeBufferFlag = 1;
        e->stream = *stream;
        if (SetupSoundDecoder(&e->decoder, &e->stream, params->decoderDisableMask, params->oggBytesPerSample,
                              params->vorbisVariantFlag) != 0) {
            e->stream.handle = 0;   // still the caller's
            return WriteLogFormatUtf16(L"音声データのオープンに失敗しました");
        }
        return 0;
    }
    if (e->dataType == SOUND_DATA_TYPE_STREAM_IMAGE) {
        if (ReadWholeStream(stream, &e->image, &e->imageBytes) != 0)
            return WriteLogFormatUtf16(L"音声データの読み込みに失敗しました");
        *mayClose = 1;
        if (OpenImageEntry(e, params) != 0) {
            CloseEntryStreams(s, index);
            return WriteLogFormatUtf16(L"音声データのオープンに失敗しました");
        }
        return 0;
    }
    if (e->dataType == SOUND_DATA_TYPE_PCM) {
        void *file = nullptr;
        int fileBytes = 0;
        if (ReadWholeStream(stream, &file, &fileBytes) != 0)
            return WriteLogFormatUtf16(L"音声データの読み込みに失敗しました");
        *mayClose = 1;
        // The whole file decoded once, kept as a WAVE image of its PCM.
        STREAMACCESS memory = {*GetMemStreamOps(), MemStreamOpen(file, fileBytes)};
        SoundDecoder whole = {};
        WAVEFORMATEX format = {};
        void *pcm = nullptr;
        int pcmBytes = 0;
        int result = memory.handle != 0 &&
                             SetupSoundDecoder(&whole, &memory, params->decoderDisableMask,
                                               params->oggBytesPerSample, params->vorbisVariantFlag) == 0
                         ? DecodeSoundToMemory(&whole, &format, &pcm, &pcmBytes)
                         : -1;
        TerminateSoundDecoder(&whole);
        if (memory.handle != 0) MemStreamClose(memory.handle);
        QN_FREE(file);
        if (result == 0) {
            result = BuildWavImage(&e->image, &e->imageBytes, &format, sizeof(WAVEFORMATEX), pcm, pcmBytes);
            QN_FREE(pcm);
        }
        if (result != 0) return WriteLogFormatUtf16(L"音声データの変換に失敗しました");
        if (OpenImageEntry(e, params) != 0) {
            CloseEntryStreams(s, index);
            return WriteLogFormatUtf16(L"音声データのオープンに失敗しました");
        }
        return 0;
    }
    return 0;   // an entry without a decoder
}

bool SameFormat(const WAVEFORMATEX &a, const WAVEFORMATEX &b)
{
    return a.wFormatTag == b.wFormatTag && a.nChannels == b.nChannels && a.nSamplesPerSec == b.nSamplesPerSec &&
           a.nAvgBytesPerSec == b.nAvgBytesPerSec && a.nBlockAlign == b.nBlockAlign &&
           a.wBitsPerSample == b.wBitsPerSample && a.cbSize == b.cbSize;
}

// The first file's own circular buffer: 13 s for a file streamed from disk,
// else 1 s, silent until the first fill.
int MakeStreamBuffer(SoundRecord *s, const StreamFileEntry *e, const WAVEFORMATEX *format, int handle, int asyncJob)
{
    const int64_t seconds256 = e->dataType == SOUND_DATA_TYPE_STREAM_FILE ? DISK_BUFFER : MEMORY_BUFFER;
    const int bytes = RoundUpFrames(s, static_cast<int64_t>(AverageBytes(s)) * seconds256 / 256);
    if (format->nBlockAlign == 0 || CreateSoundHandleBuffers(format, bytes, 1, 1, handle, -1, asyncJob) != 0)
        return -1;
    BufferWriteCursor cursor;
    if (LockCursor(s, &s->buffers[0], 0, bytes, &cursor)) {
        FillBufferSilence(format, &cursor, bytes);
        UnlockCursor(&s->buffers[0], cursor);
    }
    s->bufferOwner = -1;
    s->bufferSize = bytes;
    s->frequency = 0;
    return 0;
}

// A stream that plays through the owner's buffer: one buffer, the owner's,
// claimed when it plays; the owner counts it and outlives it.
void ShareStreamBuffer(SoundRecord *s, int handle, SoundRecord *owner, int ownerHandle)
{
    TrackedLockEnter(&SoundSystem.streamListLock, QN_SOURCE_TAIL, __LINE__);
    s->streamFlag = 1;
    s->bufferCount = 1;
    InsertHandleListNode(&SoundSystem.streamListHead, &s->streamNode, handle, s);
    TrackedLockLeave(&SoundSystem.streamListLock);
    s->bufferOwner = ownerHandle;
    ++owner->sharerCount;
    s->bufferSize = owner->bufferSize;
    s->frequency = 0;
}

} // namespace

int AddSreamSound(SoundLoadParams *params, const STREAMACCESS *stream, int repeatCount, int handle, int dataType,
                  int *mayClose, int bufferOwner, int asyncJob)
{
    if (mayClose != nullptr) *mayClose = 0;
    SoundRecord *s = LookupSoundRecord(handle, asyncJob);
    if (s == nullptr || stream == nullptr) return -1;
    if (s->fileCount > 0) {
        if (!s->streamFlag)
            return WriteLogTextUtf16(L"ストリーム風サウンドではないサウンドデータが渡されました in AddSreamSound\n");
        SoundBufferRecord *buffer = GetStreamSoundBuffer(s, 0);
        if (buffer != nullptr && SoundBufferGetStatus(buffer) == 1)
            return WriteLogTextUtf16(L"既に再生中のストリームサウンドデータにデータを追加しようとしました\n");
        if (s->fileCount >= STREAM_MAX_FILES) return WriteLogTextUtf16(L"ストリーム風サウンドの制御データ領域がいっぱいです\n");
    }
    const int index = s->fileCount;
    StreamFileEntry *e = &s->files[index];
    *e = StreamFileEntry{};
    s->engineOpened[index] = 0;
    e->dataType = dataType;
    e->loopEnd = -1;
    stream->ops.Seek(stream->handle, 0, 0, SEEK_SET);
    int close = 0;
    if (OpenEntry(s, index, params, stream, &close) != 0) return -1;

    // Loop points the file itself carries, unless the load brings its own.
    const bool loadHasLoop = params->loopStartMs != params->loopEndMs || params->loopStartSamples != params->loopEndSamples;
    if ((dataType == SOUND_DATA_TYPE_STREAM_IMAGE || dataType == SOUND_DATA_TYPE_STREAM_FILE) && !loadHasLoop &&
        !params->ignoreLoopTags) {
        int loopStart = 0, loopEnd = 0;
        if (GetSoundDecoderLoopPoints(&e->decoder, &loopStart, &loopEnd) == 0) {
            params->loopStartSamples = loopStart;
            params->loopEndSamples = loopEnd;
        }
    }

    WAVEFORMATEX format = {};
    GetSoundDecoderFormat(&e->decoder, &format);
    if (index == 0) {
        s->format = format;
        SoundRecord *owner = bufferOwner != -1 && bufferOwner != handle ? StreamRecord(bufferOwner, 0) : nullptr;
        if (owner != nullptr && owner->bufferOwner == -1 && OwnBuffer(owner) != nullptr &&
            SameFormat(format, owner->format)) {
            ShareStreamBuffer(s, handle, owner, bufferOwner);
        } else if (MakeStreamBuffer(s, e, &format, handle, asyncJob) != 0) {
            CloseEntryStreams(s, index);
            return -1;
        }
        s->sharerCount = 0;
        s->bufferUser = -1;
        s->deletionDeferred = 0;
        s->writePosition = NOTHING_WRITTEN;
        s->refillThreshold = -1;
    } else if (!SameFormat(format, s->format)) {
        CloseEntryStreams(s, index);
        return WriteLogFormatUtf16(L"フォーマットの違う音声データは同時に使うことは出来ません");
    }
    e->repeatCount = static_cast<int8_t>(repeatCount);
    ++s->fileCount;
    int64_t frames = 0;
    for (int i = 0; i < s->fileCount; ++i) frames += GetSoundDecoderTotalBytes(&s->files[i].decoder) / Align(s);
    s->totalFrames = static_cast<int>(frames);
    if (mayClose != nullptr) *mayClose = close;
    return 0;
}

int AppendStreamFromAccess(const STREAMACCESS *stream, int repeatCount, int handle, int dataType, int *mayClose,
                           int bufferOwner)
{
    SoundLoadParams params;
    InitSoundLoadParams(&params);
    return AddSreamSound(&params, stream, repeatCount, handle, dataType, mayClose, bufferOwner, 0);
}

int AppendStreamFileWithParams(SoundLoadParams *params, const wchar_t *path, int repeatCount, int handle,
                               int dataType, int bufferOwner, int asyncJob)
{
    if (!IsSoundOutputReady() || path == nullptr) return -1;
    const intptr_t file = FileAccessOpen(path, 0, 0, 0);
    if (file == 0 || file == -1) return WriteLogFormatUtf16(L"Sound File Open Error : %s \n", path);
    const STREAMACCESS stream = {*GetFileStreamOps(), file};
    int mayClose = 0;
    if (AddSreamSound(params, &stream, repeatCount, handle, dataType, &mayClose, bufferOwner, asyncJob) != 0) {
        FileAccessClose(file);
        return WriteLogFormatUtf16(L"Sound File Setup Error : %s \n", path);
    }
    if (mayClose) {
        FileAccessClose(file);
    } else if (SoundRecord *s = LookupSoundRecord(handle, asyncJob)) {
        s->engineOpened[s->fileCount - 1] = 1;
    }
    return 0;
}

int AppendStreamFileW(const wchar_t *path, int repeatCount, int handle, int dataType, int bufferOwner)
{
    SoundLoadParams params;
    InitSoundLoadParams(&params);
    return AppendStreamFileWithParams(&params, path, repeatCount, handle, dataType, bufferOwner, 0);
}

int AppendStreamFile(const char *path, int repeatCount, int handle, int dataType, int bufferOwner)
{
    wchar_t wide[1024];
    return AppendStreamFileW(PathToWide(path, wide, sizeof wide), repeatCount, handle, dataType, bufferOwner);
}

int AppendStreamImageWithParams(SoundLoadParams *params, const void *image, int imageBytes, int repeatCount,
                                int handle, int dataType, int bufferOwner, int asyncJob)
{
    if (!IsSoundOutputReady()) return -1;
    const STREAMACCESS stream = {*GetMemStreamOps(), MemStreamOpen(image, imageBytes)};
    if (stream.handle == 0) return WriteLogTextUtf16(L"ＷＡＶファイルのストリームイメージハンドルの作成に失敗しました \n");
    if (dataType == SOUND_DATA_TYPE_STREAM_FILE) dataType = SOUND_DATA_TYPE_STREAM_IMAGE;
    int mayClose = 0;
    if (AddSreamSound(params, &stream, repeatCount, handle, dataType, &mayClose, bufferOwner, asyncJob) != 0) {
        MemStreamClose(stream.handle);
        return WriteLogTextUtf16(L"ＷＡＶファイルのストリームイメージのセットアップに失敗しました \n");
    }
    // Every memory-image entry keeps a copy of its own, so the caller's
    // stream is always done with.
    MemStreamClose(stream.handle);
    return 0;
}

int AppendStreamImage(const void *image, int imageBytes, int repeatCount, int handle, int dataType, int bufferOwner)
{
    SoundLoadParams params;
    InitSoundLoadParams(&params);
    return AppendStreamImageWithParams(&params, image, imageBytes, repeatCount, handle, dataType, bufferOwner, 0);
}

// ---- The buffer played through -------------------------------------------------------

SoundBufferRecord *GetStreamSoundBuffer(SoundRecord *s, int takeOver)
{
    if (!s->streamFlag) return OwnBuffer(s);
    SoundRecord *holder = BufferHolder(s);
    SoundBufferRecord *buffer = holder != nullptr ? OwnBuffer(holder) : nullptr;
    if (buffer == nullptr) return nullptr;
    const int handle = s->header.handle;
    const int user = holder->bufferUser;
    if (user != -1 && user != handle) {
        if (!takeOver) return nullptr;
        // The stream that loses the buffer stops and no longer counts as
        // started, since the buffer will hold another stream's data: its
        // next play fills the buffer afresh from what had been heard of it
        // (a stream of several files, which has no such place, from its
        // start).
        StopStreamSoundHandle(user);
        if (SoundRecord *other = StreamRecord(user, 0)) {
            if (SetStreamSoundPosition(other->streamPosition, user) != 0) ResetStream(other);
        }
    }
    holder->bufferUser = handle;
    return buffer;
}

// ---- Refilling ------------------------------------------------------------------------

int DecodeIntoWriteCursor(BufferWriteCursor *cursor, SoundDecoder *decoder, int bytes)
{
    int produced = 0;
    uint8_t *at;
    int32_t *written, *left;
    while (produced < bytes && NextCursorRegion(cursor, &at, &written, &left)) {
        const int ask = bytes - produced < *left ? bytes - produced : *left;
        const int got = ReadSoundDecoder(decoder, at, ask);
        if (got <= 0) break;
        *written += got;
        *left -= got;
        produced += got;
        if (got < ask) break;
    }
    return produced;
}

int AdvanceStreamFile(SoundRecord *s, BufferWriteCursor *cursor, int playPosition)
{
    ++s->passes;
    StreamFileEntry *e = &s->files[s->currentFile];
    if (e->repeatCount == -1) {
        // A second jump back waits until the first one has been heard; a
        // jump that decoded nothing has nothing to be heard, and waiting on
        // it would keep a file without data going round for ever, as no
        // refill comes due again after a fill that wrote nothing.
        if (s->wrapped && s->bytesDecoded != s->loopRestartPosition) return -1;
        s->bytesDecoded = e->loopStart * Align(s);
        s->wrapped = 1;
        s->loopRestartPosition = s->bytesDecoded;
        s->loopOffset = CursorOffset(*cursor);
    } else if (e->repeatCount < s->passes) {
        const bool last = s->currentFile + 1 >= s->fileCount;
        if (last && s->playType == 3 && s->wrapped) return -1;
        s->passes = 0;
        ++s->currentFile;
        if (s->currentFile >= s->fileCount) {
            s->lastFileReached = 1;
            if (s->playType != 3) {
                s->currentFile = s->fileCount - 1;
                MarkEndOfData(s, cursor, playPosition);
                return 0;
            }
            s->currentFile = 0;
            s->loopRestartPosition = 0;
            s->wrapped = 1;
            s->loopOffset = CursorOffset(*cursor);
        }
        s->bytesDecoded = 0;
    } else {
        s->bytesDecoded = 0;
    }
    SeekSoundDecoder(&s->files[s->currentFile].decoder, s->bytesDecoded / Align(s));
    return 0;
}

namespace {

// Step 9: the write position and the threshold after `written` bytes.
void AdvanceWritePosition(SoundRecord *s, int written, bool firstFill, int lead256)
{
    if (firstFill) {
        s->writePosition = written;
        s->refillThreshold = 0;
        return;
    }
    s->writePosition = (s->writePosition + written) % s->bufferSize;
    int threshold = s->writePosition - RoundUpFrames(s, static_cast<int64_t>(AverageBytes(s)) * lead256 / 256);
    if (threshold < 0) threshold += s->bufferSize;
    s->refillThreshold = threshold;
}

// The refill of an active stream with a buffer, under the "Sound" lock.
int RefillLockedStream(SoundRecord *s)
{
    SoundBufferRecord *buffer = GetStreamSoundBuffer(s, 0);
    if (buffer == nullptr) return -1;
    // One reading of the play position serves the whole pass: on a platform
    // buffer each reading is a call into the output.
    const int p = PlayPosition(buffer);
    UpdateStreamSoundPosition(s, p);

    // The amounts suit the buffer played through, which is a sharer's
    // owner's: a disk stream's 12-s target would overrun a 1-s buffer.
    const bool large = BufferHolder(s)->largeBufferFlag != 0;
    const int target = large ? DISK_TARGET : MEMORY_TARGET;
    const int lead = large ? DISK_LEAD : MEMORY_LEAD;
    const int average = AverageBytes(s);
    if (average <= 0 || s->bufferSize <= 0) return -1;
    const int write = s->writePosition;
    const bool firstFill = write == NOTHING_WRITTEN;

    if (s->endOfData) {
        const int a = s->endOffset, b = s->endPlayPosition;
        const bool ended = b < a ? (p < b || p > a) : b > a ? (a < p && p < b) : p != a;
        if (ended) {
            SoundBufferStop(buffer, 0);
            s->endOfData = 0;
            ResetStream(s);
            return 0;
        }
        if (firstFill || !InCircularRange(p, s->refillThreshold, write)) return 0;
        BufferWriteCursor cursor;
        if (!LockCursor(s, buffer, write, WholeFrames(s, average / 8), &cursor)) return -1;
        FillBufferSilence(&s->format, &cursor, WholeFrames(s, average / 8));
        UnlockCursor(buffer, cursor);
        AdvanceWritePosition(s, CursorWritten(cursor), false, lead);
        return 0;
    }

    int amount;
    int filledAt = p;
    if (SoundBufferGetStatus(buffer) != 1) {
        if (!firstFill) return 0;
        filledAt = 0;
        amount = WholeFrames(s, static_cast<int64_t>(average) * lead / 256);
    } else {
        if (firstFill || !InCircularRange(p, s->refillThreshold, write)) return -1;
        const int unplayed = (write - p + s->bufferSize) % s->bufferSize;
        const int unplayedTime = static_cast<int>(static_cast<int64_t>(unplayed) * 512 / average);
        amount = unplayedTime < target ? WholeFrames(s, static_cast<int64_t>(target - unplayedTime) * average / 512)
                                       : WholeFrames(s, average / 8);
    }
    if (amount > s->bufferSize) amount = s->bufferSize;
    BufferWriteCursor cursor;
    if (!LockCursor(s, buffer, firstFill ? 0 : write, amount, &cursor)) return -1;
    int remaining = amount;
    // Files that give nothing at all (a decoder that failed or a file
    // without data) must not keep the stream going round for ever: once every
    // file has been restarted twice without a byte, the stream ends.
    while (remaining > 0 && !s->endOfData) {
        const int current = s->currentFile;
        StreamFileEntry *e = &s->files[current];
        int want = remaining;
        const int64_t loopEndBytes = e->loopEnd != -1 ? static_cast<int64_t>(e->loopEnd) * Align(s) : -1;
        if (loopEndBytes >= 0) {
            const int64_t left = loopEndBytes - s->bytesDecoded;
            want = left < 0 ? 0 : left < want ? static_cast<int>(left) : want;
        }
        const int got = DecodeIntoWriteCursor(&cursor, &e->decoder, want);
        if (got > 0) {
            s->bytesDecoded += got;
            remaining -= got;
            s->emptyRestarts = 0;
        } else if (s->emptyRestarts > 2 * s->fileCount) {
            MarkEndOfData(s, &cursor, filledAt);
            break;
        } else {
            if (AdvanceStreamFile(s, &cursor, filledAt) == -1) break;
            ++s->emptyRestarts;
        }
        if (s->currentFile == current && loopEndBytes >= 0 && s->bytesDecoded >= loopEndBytes) break;
    }
    UnlockCursor(buffer, cursor);
    AdvanceWritePosition(s, CursorWritten(cursor), firstFill, lead);
    return 0;
}

} // namespace

int RefillStreamSound(int handle, int asyncJob)
{
    SoundRecord *s = StreamRecord(handle, asyncJob);
    if (s == nullptr || !s->streamActive) return 0;
    QN_STREAM_SOUND_LOCK();
    s = StreamRecord(handle, asyncJob);
    if (s == nullptr) return -1;
    return RefillLockedStream(s);
}

int RefillStreamSoundHandle(int handle) { return RefillStreamSound(handle, 0); }

namespace {

// A field that a public sound function may be changing under the "Sound"
// lock while the service looks at it without that lock.
template <typename T> T Peek(const T &field) { return __atomic_load_n(&field, __ATOMIC_RELAXED); }

// Whether a listed stream may have something to do on this pass, judged as
// the refill judges it but without the "Sound" lock: only the stream-list
// lock is held, which keeps a listed record and its buffer alive (deletion
// unlinks the record before it releases anything). A stale answer costs at
// most one pass: a wrong "yes" finds nothing to do under the lock, a wrong
// "no" leaves the refill to the next pass, a frame or 10 ms later, while the
// buffer holds at least a quarter of a second.
bool MayNeedRefill(SoundRecord *s)
{
    if (!Peek(s->streamActive) || Peek(s->header.asyncLoadCount) != 0 || !Peek(s->streamFlag)) return false;
    // A sharer's owner lives while the sharer is listed.
    SoundRecord *holder = BufferHolder(s);
    if (holder == nullptr) return false;
    const int user = Peek(holder->bufferUser);
    SoundBufferRecord *buffer = user == -1 || user == s->header.handle ? OwnBuffer(holder) : nullptr;
    if (buffer == nullptr) return false;
    if (Peek(s->endOfData)) return true;
    const int write = Peek(s->writePosition);
    if (SoundBufferGetStatus(buffer) != 1) return write == NOTHING_WRITTEN;
    return write != NOTHING_WRITTEN && InCircularRange(PlayPosition(buffer), Peek(s->refillThreshold), write);
}

bool AnyStreamMayNeedRefill()
{
    TrackedLockEnter(&SoundSystem.streamListLock, QN_SOURCE_TAIL, __LINE__);
    bool any = false;
    for (HandleListNode *node = SoundSystem.streamListHead.next;
         !any && node != nullptr && node != &SoundSystem.streamListTail; node = node->next)
        any = node->record != nullptr && MayNeedRefill(static_cast<SoundRecord *>(node->record));
    TrackedLockLeave(&SoundSystem.streamListLock);
    return any;
}

} // namespace

// Runs many times a second from the pump and the stream thread, and most
// passes find nothing to write: a look at the list decides whether the pass
// takes the "Sound" lock at all. The refill then goes straight to each
// listed record under the two locks taken here once (a listed record is
// live). A stream whose queued load is still working is left to that load.
int ServiceStreamSounds()
{
    if (!SoundSystemFlags.setUp) return 0;
    if (AnyStreamMayNeedRefill()) {
        QN_STREAM_SOUND_LOCK();
        TrackedLockEnter(&SoundSystem.streamListLock, QN_SOURCE_TAIL, __LINE__);
        for (HandleListNode *node = SoundSystem.streamListHead.next;
             node != nullptr && node != &SoundSystem.streamListTail; node = node->next) {
            SoundRecord *s = static_cast<SoundRecord *>(node->record);
            if (s != nullptr && s->streamActive && s->header.asyncLoadCount == 0 && s->streamFlag)
                RefillLockedStream(s);
        }
        TrackedLockLeave(&SoundSystem.streamListLock);
    }
    ServiceToneBuffers();
    return 0;
}

// ---- Positions ------------------------------------------------------------------------

void UpdateStreamSoundPosition(SoundRecord *s, int bufferPosition)
{
    SoundBufferRecord *buffer = GetStreamSoundBuffer(s, 0);
    if (!s->streamActive || buffer == nullptr || s->bufferSize <= 0) return;
    const int p = bufferPosition >= 0 ? bufferPosition : PlayPosition(buffer);
    const int last = s->lastBufferPosition;
    if (p == last) return;
    const int j = s->loopOffset;
    const bool passed = p >= last ? (last < j && j <= p) : (j > last || j <= p);
    if (s->wrapped && passed) {
        s->streamPosition = s->loopRestartPosition + (p >= j ? p - j : p + s->bufferSize - j);
        s->wrapped = 0;
    } else {
        s->streamPosition += p >= last ? p - last : p + s->bufferSize - last;
    }
    s->lastBufferPosition = p;
}

int GetStreamSoundPosition(int handle)
{
    QN_STREAM_SOUND_LOCK();
    SoundRecord *s = StreamRecord(handle, 0);
    // While another stream plays through a shared buffer, its position is
    // not this one's.
    if (s == nullptr || GetStreamSoundBuffer(s, 0) == nullptr) return -1;
    UpdateStreamSoundPosition(s, -1);
    return s->streamPosition;
}

int GetStreamSoundPositionMs(int handle)
{
    const int bytes = GetStreamSoundPosition(handle);
    if (bytes < 0) return -1;
    SoundRecord *s = StreamRecord(handle, 0);
    const int rate = static_cast<int>(s->format.nSamplesPerSec);
    const int ms = SamplesToMilliseconds(rate, bytes / Align(s));
    const int length = SamplesToMilliseconds(rate, s->totalFrames);
    return ms < length ? ms : length;
}

int SetStreamSoundPosition(int bytes, int handle)
{
    QN_STREAM_SOUND_LOCK();
    SoundRecord *s = StreamRecord(handle, 0);
    if (s == nullptr || bytes < 0 || bytes / Align(s) > s->totalFrames || s->fileCount > 1) return -1;
    s->passes = 0;
    s->wrapped = 0;
    s->currentFile = 0;
    s->streamPosition = s->bytesDecoded = WholeFrames(s, bytes);
    s->streamActive = 0;
    return 0;
}

int SetStreamSoundPositionMs(int milliseconds, int handle)
{
    SoundRecord *s = StreamRecord(handle, 0);
    if (s == nullptr) return -1;
    return SetStreamSoundPosition(
        MillisecondsToSamples(static_cast<int>(s->format.nSamplesPerSec), milliseconds) * Align(s), handle);
}

int GetStreamSoundTotalFrames(int handle)
{
    SoundRecord *s = StreamRecord(handle, 1);
    return s != nullptr ? s->totalFrames : -1;
}

// ---- Playing and stopping ---------------------------------------------------------------

int PrepareStreamSound(int handle, int loading)
{
    SoundRecord *s = StreamRecord(handle, loading);
    if (s == nullptr) return 0;
    SoundBufferRecord *buffer = GetStreamSoundBuffer(s, 0);
    if (buffer == nullptr || s->streamActive || s->fileCount <= 0) return 0;
    if (!loading && SoundBufferGetStatus(buffer) == 1) return 0;
    SoundBufferSetPosition(buffer, 0);
    s->writePosition = NOTHING_WRITTEN;
    s->refillThreshold = -1;
    s->lastBufferPosition = 0;
    s->endOfData = 0;
    s->emptyRestarts = 0;
    SeekSoundDecoder(&s->files[s->currentFile].decoder, s->bytesDecoded / Align(s));
    {
        QN_STREAM_SOUND_LOCK();
        s->streamActive = 1;
    }
    RefillStreamSound(handle, loading);
    return 0;
}

int IsStreamSoundPlaying(int handle)
{
    SoundRecord *s = StreamRecord(handle, 0);
    SoundBufferRecord *buffer = s != nullptr ? GetStreamSoundBuffer(s, 0) : nullptr;
    if (buffer == nullptr) return 0;
    // The window's suspension is kept with the buffer's holder, which for a
    // stream sharing another's buffer is that other stream.
    const SoundRecord *holder = BufferHolder(s);
    if (holder->suspended[0]) return holder->wasPlaying[0];
    return SoundBufferGetStatus(buffer) != 0 ? 1 : 0;
}

int StopStreamSoundHandle(int handle)
{
    if (!IsSoundOutputReady()) return -1;
    QN_STREAM_SOUND_LOCK();
    SoundRecord *s = StreamRecord(handle, 0);
    if (s == nullptr) return -1;
    UpdateStreamSoundPosition(s, -1);
    SoundRecord *holder = BufferHolder(s);
    if (holder == nullptr || OwnBuffer(holder) == nullptr) return -1;
    // A shared buffer that another stream plays through is not this one's
    // to stop.
    SoundBufferRecord *buffer = GetStreamSoundBuffer(s, 0);
    if (buffer == nullptr) return 0;
    if (holder != s) holder->bufferUser = -1;
    const int status = SoundBufferGetStatus(buffer);
    if (status == -1) return -1;
    if (status == 1) {
        SoundBufferStop(buffer, 1);
        holder->suspended[0] = 0;
    }
    // Stopped while suspended, it stays stopped when the window comes back.
    holder->wasPlaying[0] = 0;
    return 0;
}

int PrepareStreamSoundPlay(SoundRecord *s, int handle, int playType, int restart)
{
    if (GetStreamSoundBuffer(s, 1) == nullptr) return -1;
    if (!restart && IsStreamSoundPlaying(handle) == 1) return 1;
    StopStreamSoundHandle(handle);
    if ((playType & 2) != (s->playType & 2) && s->lastFileReached) ResetStream(s);
    if (restart) {
        s->lastFileReached = 0;
        if (s->streamPosition != 0) ResetStream(s);
    }
    s->playType = playType;
    PrepareStreamSound(handle, 0);
    SoundBufferRecord *buffer = GetStreamSoundBuffer(s, 0);
    if (buffer == nullptr) return -1;
    ApplySoundPlaySettings(s, buffer);
    return 0;
}

int PlayStreamSoundHandle(int handle, int playType, int restart)
{
    if (!SoundSystemFlags.setUp || !IsSoundOutputReady()) return -1;
    {
        QN_STREAM_SOUND_LOCK();
        SoundRecord *s = StreamRecord(handle, 0);
        if (s == nullptr || PrepareStreamSoundPlay(s, handle, playType, restart) != 0) return -1;
        SoundBufferRecord *buffer = GetStreamSoundBuffer(s, 0);
        if (buffer == nullptr || SoundBufferPlay(buffer, 1) != 0) return -1;
        JoinSoundPlayingList(s, handle);
    }
    if (playType == 0) WaitForSounds(&handle, 1);
    return 0;
}

// ---- Deletion ---------------------------------------------------------------------------

int ReleaseStreamSound(SoundRecord *s)
{
    if (s->streamFlag && s->bufferOwner != -1) {
        // A sharer lets go of its owner once; an owner already deleted goes
        // with its last sharer.
        const int ownerHandle = s->bufferOwner;
        s->bufferOwner = -1;
        if (SoundRecord *owner = LookupSoundRecord(ownerHandle, 1)) {
            if (owner->sharerCount > 0) --owner->sharerCount;
            if (owner->bufferUser == s->header.handle) owner->bufferUser = -1;
            if (owner->deletionDeferred) DeleteHandle(ownerHandle);
        }
    }
    if (s->sharerCount != 0) {
        s->deletionDeferred = 1;
        return 1;
    }
    if (s->streamFlag) {
        TrackedLockEnter(&SoundSystem.streamListLock, QN_SOURCE_TAIL, __LINE__);
        RemoveHandleListNode(&s->streamNode);
        TrackedLockLeave(&SoundSystem.streamListLock);
    }
    for (int i = 0; i < s->fileCount; ++i) CloseEntryStreams(s, i);
    s->fileCount = 0;
    s->streamActive = 0;
    return 0;
}

// ---- Loop points --------------------------------------------------------------------------

int ConvertSoundToStream(int handle)
{
    SoundRecord *s = LookupSoundRecord(handle, 0);
    if (s == nullptr) return -1;
    if (s->streamFlag) return 0;
    if (s->pcm == nullptr) return -1;
    void *image = nullptr;
    int imageBytes = 0;
    if (BuildWavImage(&image, &imageBytes, &s->format, sizeof(WAVEFORMATEX), s->pcm, s->dataBytes) != 0) return -1;
    const int volume = GetSoundHandleVolumeHundredthDb(handle);
    const int position = GetSoundHandlePosition(handle);
    const int frequency = GetSoundHandleFrequency(handle);
    const int pan = s->pan;
    const int is3D = s->is3D, keep = s->keepOnDeleteAll;
    StopSoundHandle(handle);
    DeleteHandle(handle);
    int result = -1;
    if (NewEmptySoundHandle(handle) == handle) {
        SoundRecord *fresh = LookupSoundRecord(handle, 0);
        fresh->is3D = is3D;
        fresh->keepOnDeleteAll = keep;
        SoundLoadParams params;
        InitSoundLoadParams(&params);
        params.ignoreLoopTags = 1;
        const STREAMACCESS stream = {*GetMemStreamOps(), MemStreamOpen(image, imageBytes)};
        if (stream.handle != 0) {
            result = AddSreamSound(&params, &stream, 0, handle, SOUND_DATA_TYPE_PCM, nullptr, -1, 0);
            MemStreamClose(stream.handle);
        }
    }
    QN_FREE(image);
    if (result != 0) return WriteLogTextUtf16(L"ストリームサウンドハンドルの作成に失敗しました\n");
    SetSoundHandleVolumeHundredthDb(volume, handle);
    if (position > 0) SetSoundHandlePosition(position, handle);
    SetSoundHandleFrequency(frequency, handle);
    SetSoundHandlePanHundredthDb(pan, handle);
    return 0;
}

namespace {

// One end of the loop of file entry 0, in frames (-1: none).
int SetLoopPoint(int value, int handle, bool end)
{
    if (!SoundSystemFlags.setUp || !IsSoundOutputReady()) return -1;
    {
        SoundRecord *s = LookupSoundRecord(handle, 0);
        if (s == nullptr) return -1;
        const int count = GetSoundHandleSampleCount(handle);
        if (value >= count) return -1;
        // Clearing a loop a buffered sound cannot have leaves it buffered.
        if (value == -1 && !s->streamFlag) return 0;
        if (!s->streamFlag && ConvertSoundToStream(handle) != 0) return -1;
    }
    QN_STREAM_SOUND_LOCK();
    SoundRecord *s = StreamRecord(handle, 0);
    if (s == nullptr) return -1;
    StreamFileEntry *e = &s->files[0];
    if (value == -1) {
        if (end) {
            e->loopEnd = -1;
        } else {
            e->loopStart = 0;
            e->repeatCount = 0;
        }
        return 0;
    }
    if (s->fileCount > 1)
        return WriteLogFormatUtf16(end ? L"二つ以上の音声ファイルから作成されたサウンドハンドルにループ開始位置を指定する事は出来ません"
                                       : L"二つ以上の音声ファイルから作成されたサウンドハンドルにループポイントを指定する事は出来ません");
    if (!end) {
        e->loopStart = value;
        SetSoundDecoderLoopStart(&e->decoder, value);
        e->repeatCount = -1;
        return 0;
    }
    e->loopEnd = value;
    if (static_cast<int64_t>(value) * Align(s) < s->bytesDecoded) {
        UpdateStreamSoundPosition(s, -1);
        SetStreamSoundPosition(s->streamPosition, handle);
    }
    return 0;
}

} // namespace

int SetSoundHandleLoopStartSamples(int loopStart, int handle) { return SetLoopPoint(loopStart, handle, false); }
int SetSoundHandleLoopEndSamples(int loopEnd, int handle) { return SetLoopPoint(loopEnd, handle, true); }

int SetSoundHandleLoopSamples(int loopStart, int loopEnd, int handle)
{
    if (loopStart >= loopEnd) return -1;
    const int start = SetSoundHandleLoopStartSamples(loopStart, handle);
    const int end = SetSoundHandleLoopEndSamples(loopEnd, handle);
    return start == 0 && end == 0 ? 0 : -1;
}

int SetSoundHandleLoopMs(int loopStartMs, int loopEndMs, int handle)
{
    if (loopStartMs >= loopEndMs) return -1;
    SoundRecord *s = LookupSoundRecord(handle, 0);
    if (s == nullptr) return -1;
    const int rate = static_cast<int>(s->format.nSamplesPerSec);
    SetSoundHandleLoopSamples(MillisecondsToSamples(rate, loopStartMs), MillisecondsToSamples(rate, loopEndMs),
                              handle);
    return 0;
}

int GetSoundHandleLoopSamples(int *loopStart, int *loopEnd, int handle)
{
    QN_STREAM_SOUND_LOCK();
    SoundRecord *s = StreamRecord(handle, 0);
    if (s == nullptr) return -1;
    if (loopStart != nullptr) *loopStart = s->files[0].loopStart;
    if (loopEnd != nullptr) *loopEnd = s->files[0].loopEnd;
    return 0;
}

namespace {

// Milliseconds to frames at the sound's rate; -1 (clear that end) stays -1.
int LoopFramesOfMs(int milliseconds, int handle, int *frames)
{
    const SoundRecord *s = LookupSoundRecord(handle, 0);
    if (s == nullptr) return -1;
    *frames = milliseconds == -1 ? -1 : MillisecondsToSamples(static_cast<int>(s->format.nSamplesPerSec), milliseconds);
    return 0;
}

} // namespace

// The sample setters' results are not passed on, as with SetSoundHandleLoopMs.
int SetSoundHandleLoopStartMs(int loopStartMs, int handle)
{
    int frames = 0;
    if (LoopFramesOfMs(loopStartMs, handle, &frames) != 0) return -1;
    SetSoundHandleLoopStartSamples(frames, handle);
    return 0;
}

int SetSoundHandleLoopEndMs(int loopEndMs, int handle)
{
    int frames = 0;
    if (LoopFramesOfMs(loopEndMs, handle, &frames) != 0) return -1;
    SetSoundHandleLoopEndSamples(frames, handle);
    return 0;
}

// A loop end of -1 (the end of the file) reads as -1.
int GetSoundHandleLoopMs(int *loopStartMs, int *loopEndMs, int handle)
{
    int start = 0, end = 0;
    if (GetSoundHandleLoopSamples(&start, &end, handle) != 0) return -1;
    const int rate = static_cast<int>(LookupSoundRecord(handle, 0)->format.nSamplesPerSec);
    if (loopStartMs != nullptr) *loopStartMs = SamplesToMilliseconds(rate, start);
    if (loopEndMs != nullptr) *loopEndMs = end == -1 ? -1 : SamplesToMilliseconds(rate, end);
    return 0;
}

} // namespace Quarn
