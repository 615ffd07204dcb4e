// Soft-sound players: "SoftSound" handles that play frames a program queues
// while it runs. The frames wait in a growable byte queue; each fill moves
// them into a one-second looping sound buffer just ahead of its play
// position (one to two leads of about 47 ms), writing silence when the
// queue runs dry and noting where the data ended, so that the program can
// tell when everything queued has been heard. The fill runs from the sound
// streaming thread every 10 ms (or the message pump without one) through
// ServiceSoftSoundPlayers, and once more wherever a program's call needs a
// fresh state. Window deactivation suspends playing players.

#include "Base/QnLibraryFlags.h"
#include "Base/QnLog.h"
#include "Base/QnMemory.h"
#include "Base/QnRuntime.h"
#include "Sound/QnSound.h"

#include <climits>
#include <cstring>

namespace Quarn {

namespace {

// Holds the "SoftSound" type's lock for a scope.
class PlayerLock {
public:
    PlayerLock() { TrackedLockEnter(SoftSoundTypeLock(), __FILE__, __LINE__); }
    ~PlayerLock() { TrackedLockLeave(SoftSoundTypeLock()); }
    PlayerLock(const PlayerLock &) = delete;
    PlayerLock &operator=(const PlayerLock &) = delete;
};

SoftSoundRecord *LookupPlayer(int handle)
{
    SoftSoundRecord *s = ReadyHandleRecord<SoftSoundRecord>(handle, HANDLE_TYPE_SOFTSOUND);
    return s != nullptr && s->isPlayer ? s : nullptr;
}

// The byte silence is made of: the zero level of 8-bit data, else 0 (which
// is also 0.0f for float players).
int SilenceByte(const SoftSoundRecord *p) { return p->format.wBitsPerSample == 8 ? 127 : 0; }

// Appends whole frames; the count grows only when the queue took them.
int QueueFrames(SoftSoundRecord *p, const void *data, int frames)
{
    if (RingBufferWrite(&p->queue, data, frames * p->format.nBlockAlign) != 0) return -1;
    p->queuedFrames += frames;
    return 0;
}

// Whether P lies in the circular range from `from` to `to`.
bool InCircularRange(int position, int from, int to)
{
    if (from < to) return from <= position && position <= to;
    if (from > to) return position >= from || position <= to;
    return true;
}

// How far `to` lies ahead of `from` in a circular buffer of `size` bytes.
int CircularDistance(int from, int to, int size) { return ((to - from) % size + size) % size; }

// Whether the play position, moving from `last` to `now`, passed `marker`.
bool PassedMarker(int last, int now, int marker)
{
    if (now > last) return last <= marker && marker <= now;
    if (now < last) return marker >= last || marker <= now;
    return false;
}

// Moves bytes from the queue into one locked region, the rest silence.
void FillRegion(SoftSoundRecord *p, uint8_t *region, int size, int *queuedBytes)
{
    if (region == nullptr || size <= 0) return;
    const int fromQueue = *queuedBytes < size ? *queuedBytes : size;
    if (fromQueue > 0) RingBufferRead(&p->queue, region, fromQueue, 0);
    *queuedBytes -= fromQueue;
    if (fromQueue < size) std::memset(region + fromQueue, SilenceByte(p), static_cast<size_t>(size - fromQueue));
}

template <class Step> void ForEachPlayer(Step &&step)
{
    for (HandleListNode *node = SoundSystem.softSoundPlayerListHead.next;
         node != nullptr && node != &SoundSystem.softSoundPlayerListTail; node = node->next)
        step(static_cast<SoftSoundRecord *>(node->record));
}

int CreatePlayer(int channels, int bits, int rate, int formatSource)
{
    return CreateSoftSoundHandle(1, channels, bits, rate, 0, 0, formatSource, IsAsyncLoadEnabled() ? 1 : 0);
}

} // namespace

TrackedLock *SoftSoundTypeLock() { return &HandleTypeManagers[HANDLE_TYPE_SOFTSOUND].lock; }

// ---- The record ------------------------------------------------------------------------

int InitSoftSoundPlayer(SoftSoundRecord *p, int handle)
{
    const int align = p->format.nBlockAlign;
    const int64_t average = p->format.nAvgBytesPerSec;
    RingBufferInit(&p->queue);
    p->queuedFrames = 0;
    p->bufferSize = static_cast<int>(align * ((average + align - 1) / align));
    if (SoundBufferCreate(&p->buffer, p->bufferSize, &p->format, nullptr, 1, 1, 0) != 0)
        return WriteLogFormatUtf16(L"ソフトサウンドプレイヤー用サウンドバッファの作成に失敗しました");
    p->writePosition = 0;
    p->endMarker = -1;
    p->lastPlayPosition = 0;
    p->drained = 0;
    p->playing = 0;
    p->suspended = 0;
    p->wasPlaying = 0;
    p->lead = static_cast<int>(align * ((average * 12 + 256 * align - 1) / (256 * align)));
    PlayerLock lock;
    InsertHandleListNode(&SoundSystem.softSoundPlayerListHead, &p->playerNode, handle, p);
    return 0;
}

// Also for a player whose making stopped half way: the record starts zeroed.
void ReleaseSoftSoundPlayer(SoftSoundRecord *p)
{
    PlayerLock lock;
    RingBufferRelease(&p->queue);
    if (p->buffer.valid) SoundBufferRelease(&p->buffer);
    if (p->playerNode.next != nullptr) RemoveHandleListNode(&p->playerNode);
    p->playerNode = HandleListNode{};
}

// ---- The fill ----------------------------------------------------------------------------

int FillSoftSoundPlayer(SoftSoundRecord *p)
{
    PlayerLock lock;
    if (!p->playing) return 0;
    int play = 0;
    if (SoundBufferGetPosition(&p->buffer, &play, nullptr) != 0) return -1;

    if (p->endMarker != -1 && !p->drained) {
        if (PassedMarker(p->lastPlayPosition, play, p->endMarker))
            p->drained = 1;
        else
            p->lastPlayPosition = play;
    }

    // Data is written only once the play position is within a lead of the
    // write position; then up to two leads ahead of it. A fill never puts
    // the write position more than two leads ahead, so a play position
    // farther behind it than that has in fact run past it: the service came
    // late. Left alone it would only be in range again a lap later, after a
    // second of what the buffer held before; the writing goes on from the
    // buffer's write cursor instead (the play position when the cursor is
    // not within a lead of it), and the queue has lost nothing.
    const int size = p->bufferSize, align = p->format.nBlockAlign;
    if (CircularDistance(play, p->writePosition, size) > 2 * p->lead) {
        int cursor = play;
        SoundBufferGetPosition(&p->buffer, nullptr, &cursor);
        if (cursor < 0 || CircularDistance(play, cursor, size) > p->lead) cursor = play;
        p->writePosition = cursor / align * align % size;
    }
    const int write = p->writePosition;
    int from = write - p->lead;
    if (from < 0) from += size;
    if (!InCircularRange(play, from, write)) return 0;
    const int ahead = CircularDistance(from, play, size);
    const int wanted = (p->lead + ahead) / align;
    const int queued = p->queuedFrames;
    const int frames = queued > 0 && queued < wanted ? queued : wanted;
    const int fromQueue = queued >= wanted ? wanted : queued > 0 ? queued : 0;
    if (frames <= 0) return 0;

    void *p1 = nullptr, *p2 = nullptr;
    int n1 = 0, n2 = 0;
    // A buffer that cannot be locked takes nothing: the queue keeps it all.
    if (SoundBufferLock(&p->buffer, write, frames * align, &p1, &n1, &p2, &n2) != 0) return 0;
    if (fromQueue == 0) {
        if (p->endMarker == -1) {
            p->endMarker = write;
            p->lastPlayPosition = play;
            p->drained = 0;
        }
    } else {
        // New data after an end: the end noted before no longer stands,
        // whether or not it has been heard yet.
        p->drained = 0;
        p->lastPlayPosition = 0;
        p->endMarker = -1;
    }
    p->queuedFrames -= fromQueue;
    int queuedBytes = fromQueue * align;
    FillRegion(p, static_cast<uint8_t *>(p1), n1, &queuedBytes);
    FillRegion(p, static_cast<uint8_t *>(p2), n2, &queuedBytes);
    SoundBufferUnlock(&p->buffer, p1, n1, p2, n2);
    p->writePosition = (write + frames * align) % size;
    return 0;
}

int ServiceSoftSoundPlayers()
{
    if (!SoundSystemFlags.setUp) return 0;
    PlayerLock lock;
    ForEachPlayer([](SoftSoundRecord *p) {
        if (p->playing) FillSoftSoundPlayer(p);
    });
    return 0;
}

// Suspension follows the buffer's own state: a player whose buffer was
// stopped (halted) when the window went inactive stays stopped.
int SuspendSoftSoundPlayers(int suspend)
{
    if (!SoundSystemFlags.setUp) return 0;
    PlayerLock lock;
    ForEachPlayer([suspend](SoftSoundRecord *p) {
        SoundBufferRecord *buffer = &p->buffer;
        if (suspend) {
            if (!buffer->valid || p->suspended) return;
            const int status = SoundBufferGetStatus(buffer);
            if (status == -1) {
                p->suspended = 0;
                return;
            }
            p->suspended = 1;
            p->wasPlaying = status;
            if (status) SoundBufferStop(buffer, 1);
            return;
        }
        if (p->playing && buffer->valid && p->suspended && p->wasPlaying) SoundBufferPlay(buffer, buffer->loop);
        p->suspended = 0;
    });
    return 0;
}

// ---- Creation and queries ------------------------------------------------------------------

int NewSoftSoundPlayerMono16Bit22KHz() { return CreatePlayer(1, 16, 22050, -1); }
int NewSoftSoundPlayerMono16Bit44KHz() { return CreatePlayer(1, 16, 44100, -1); }
int NewSoftSoundPlayerMono8Bit22KHz() { return CreatePlayer(1, 8, 22050, -1); }
int NewSoftSoundPlayerMono8Bit44KHz() { return CreatePlayer(1, 8, 44100, -1); }
int NewSoftSoundPlayerStereo16Bit22KHz() { return CreatePlayer(2, 16, 22050, -1); }
int NewSoftSoundPlayerStereo16Bit44KHz() { return CreatePlayer(2, 16, 44100, -1); }
int NewSoftSoundPlayerStereo8Bit22KHz() { return CreatePlayer(2, 8, 22050, -1); }
int NewSoftSoundPlayerStereo8Bit44KHz() { return CreatePlayer(2, 8, 44100, -1); }

int NewSoftSoundPlayerLike(int softSound)
{
    if (softSound < 0) return -1;
    return CreatePlayer(0, 0, 0, softSound);
}

int NewSoftSoundPlayerOfFormat(int channels, int bits, int rate) { return CreatePlayer(channels, bits, rate, -1); }

int DeleteSoftSoundPlayerHandle(int player)
{
    if (LookupPlayer(player) == nullptr) return -1;
    return DeleteHandle(player);
}

int QuerySoftSoundPlayerFormat(int player, int *channels, int *bits, int *rate)
{
    PlayerLock lock;
    const SoftSoundRecord *p = LookupPlayer(player);
    if (p == nullptr) return -1;
    if (channels != nullptr) *channels = p->format.nChannels;
    if (bits != nullptr) *bits = p->format.wBitsPerSample;
    if (rate != nullptr) *rate = static_cast<int>(p->format.nSamplesPerSec);
    return 0;
}

// Read without the lock: a count one fill old is good enough to poll.
int GetSoftSoundPlayerQueuedFrames(int player)
{
    const SoftSoundRecord *p = LookupPlayer(player);
    return p != nullptr ? p->queuedFrames : -1;
}

int IsSoftSoundPlayerRunning(int player)
{
    const SoftSoundRecord *p = LookupPlayer(player);
    return p != nullptr ? p->playing : -1;
}

int IsSoftSoundPlayerDrained(int player)
{
    PlayerLock lock;
    SoftSoundRecord *p = LookupPlayer(player);
    if (p == nullptr) return -1;
    FillSoftSoundPlayer(p);
    return p->queuedFrames == 0 && p->drained ? 1 : 0;
}

// ---- Queueing -------------------------------------------------------------------------------

int QueueSoftSoundRange(int player, int softSound, int firstFrame, int frames)
{
    PlayerLock lock;
    SoftSoundRecord *p = LookupPlayer(player);
    const SoftSoundRecord *s = LookupPlainSoftSound(softSound, 0);
    if (p == nullptr || s == nullptr || frames <= 0 || firstFrame < 0) return -1;
    // The end is summed wide: a range wrapping past INT_MAX is no range.
    if (static_cast<int64_t>(firstFrame) + frames > s->frames) return -1;
    if (s->format.nChannels != p->format.nChannels || s->format.wBitsPerSample != p->format.wBitsPerSample ||
        s->format.nSamplesPerSec != p->format.nSamplesPerSec)
        return -1;
    const uint8_t *from = static_cast<const uint8_t *>(s->samples) + static_cast<size_t>(firstFrame) * s->format.nBlockAlign;
    return QueueFrames(p, from, frames);
}

int QueueSoftSoundBytes(int player, const void *data, int frames)
{
    PlayerLock lock;
    SoftSoundRecord *p = LookupPlayer(player);
    if (p == nullptr || data == nullptr || frames < 0 ||
        static_cast<int64_t>(frames) * p->format.nBlockAlign > INT_MAX)
        return -1;
    return QueueFrames(p, data, frames);
}

int QueueSoftSoundFrame(int player, int first, int second)
{
    PlayerLock lock;
    SoftSoundRecord *p = LookupPlayer(player);
    if (p == nullptr) return -1;
    uint8_t frame[SOFTSOUND_MAX_CHANNELS * 4] = {};
    const int channels = p->format.nChannels;
    const int values[2] = {first, second};
    const int written = channels == 2 ? 2 : 1;
    if (p->format.wFormatTag == SOUND_FORMAT_TAG_FLOAT) {
        // A float player gets a frame of zeros.
    } else if (p->format.wBitsPerSample == 8) {
        std::memset(frame, 127, static_cast<size_t>(channels));
        for (int c = 0; c < written; ++c)
            frame[c] = static_cast<uint8_t>(values[c] < 0 ? 0 : values[c] > 255 ? 255 : values[c]);
    } else {
        for (int c = 0; c < written; ++c) {
            const int16_t v = static_cast<int16_t>(values[c] < -32768 ? -32768 : values[c] > 32767 ? 32767 : values[c]);
            std::memcpy(frame + c * 2, &v, 2);
        }
    }
    return QueueFrames(p, frame, 1);
}

// ---- Running ----------------------------------------------------------------------------------

int RunSoftSoundPlayer(int player)
{
    PlayerLock lock;
    SoftSoundRecord *p = LookupPlayer(player);
    if (p == nullptr) return -1;
    if (p->playing) return 0;
    p->playing = 1;
    FillSoftSoundPlayer(p);
    return SoundBufferPlay(&p->buffer, 1) != 0 ? -1 : 0;
}

int HaltSoftSoundPlayer(int player)
{
    PlayerLock lock;
    SoftSoundRecord *p = LookupPlayer(player);
    if (p == nullptr) return -1;
    if (p->playing) {
        SoundBufferStop(&p->buffer, 1);
        p->playing = 0;
    }
    return 0;
}

// The end marker goes back to "none": a marker at 0 would count as passed
// by the first fill after the next start, while the new data still plays.
int ClearSoftSoundPlayer(int player)
{
    PlayerLock lock;
    SoftSoundRecord *p = LookupPlayer(player);
    if (p == nullptr) return -1;
    SoundBufferStop(&p->buffer, 1);
    SoundBufferSetPosition(&p->buffer, 0);
    RingBufferRelease(&p->queue);
    RingBufferInit(&p->queue);
    p->queuedFrames = 0;
    p->writePosition = 0;
    p->endMarker = -1;
    p->lastPlayPosition = 0;
    p->drained = 0;
    p->playing = 0;
    return 0;
}

} // namespace Quarn
