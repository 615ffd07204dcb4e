// Sine tones (beeps): three looping half-second mono buffers that take turns,
// so that a new pitch is never written over the one that sounds. Each is
// filled from a one-period table a quarter buffer at a time as it plays, and
// starts and stops behind a short mute so that neither clicks. The sound
// system's set-up and end make and release the buffers, the stream service
// (pump or sound thread) keeps them filled and carries out the delayed
// unmute and stop, and the window's suspension stops and restarts the one
// that sounds. Everything here runs under the "Sound" type's lock.

#include "Base/QnLog.h"
#include "Graphics/QnGraphics.h"
#include "Quarn/QnMemory.h"
#include "Quarn/QnSystem.h"
#include "Sound/QnSound.h"

#include <cstring>

namespace Quarn {

ToneStateRecord ToneState;

namespace {

constexpr int TONE_FRAMES = 22050;
constexpr int TONE_BYTES = TONE_FRAMES * 2;
constexpr int REFILL_FRAMES = 5512;
constexpr int TONE_DEFAULT_HZ = 1500;
constexpr int TONE_MAX_HZ = 22050;
constexpr int MUTE_DELAY_MS = 16;
constexpr int STOP_VOLUME = -5000;
constexpr float TWO_PI = 6.28318530717958647692f;

WAVEFORMATEX ToneFormat()
{
    WAVEFORMATEX format = {};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 1;
    format.nSamplesPerSec = 44100;
    format.nAvgBytesPerSec = 88200;
    format.nBlockAlign = 2;
    format.wBitsPerSample = 16;
    return format;
}

int ToneNow() { return GetMillisecondCount(); }

// The clock wraps at 0x7FFFFFFF, after which "now" is below the time kept.
bool DelayPassed(int now, int since) { return now - since >= MUTE_DELAY_MS || now < since; }

void SetChannel0Volume(ToneRecord *tone, int volume)
{
    tone->buffer.channelVolume[0] = volume;
    SoundBufferApplyVolumePan(&tone->buffer);
}

// Starts a record sounding muted; the service unmutes it 16 ms later.
void StartMuted(ToneRecord *tone, int now)
{
    SetChannel0Volume(tone, SOUND_VOLUME_SILENT);
    SoundBufferPlay(&tone->buffer, 1);
    tone->unmuteRequest = 1;
    tone->unmuteTime = now;
    tone->stopRequest = 0;
    tone->stopTime = 0;
}

// Most passes find no tone: a look without the lock spares taking it.
bool ToneServiceDue()
{
    const volatile ToneStateRecord &state = ToneState;
    if (state.playing) return true;
    for (const volatile ToneRecord &tone : state.records)
        if (tone.unmuteRequest || tone.stopRequest) return true;
    return false;
}

// Refills ahead of the play position, then the delayed unmute and stop.
void ServiceOne(ToneRecord *tone, int now)
{
    if (!tone->buffer.valid) return;
    if (SoundBufferGetStatus(&tone->buffer) == 1) {
        int play = 0;
        if (SoundBufferGetPosition(&tone->buffer, &play, nullptr) == 0) {
            const int p = play / 2, w = tone->writePosition;
            const bool due = (w > p && w - p <= REFILL_FRAMES) || (p >= w && w - p + TONE_FRAMES <= REFILL_FRAMES);
            if (due) RefillToneBuffer(static_cast<int>(tone - ToneState.records));
        }
    }
    if (tone->unmuteRequest && DelayPassed(now, tone->unmuteTime)) {
        SetChannel0Volume(tone, 0);
        tone->unmuteRequest = 0;
        tone->unmuteTime = 0;
    }
    if (tone->stopRequest && DelayPassed(now, tone->stopTime)) {
        SoundBufferStop(&tone->buffer, 0);
        tone->stopRequest = 0;
        tone->stopTime = 0;
    }
}

} // namespace

int SetupToneBuffers()
{
    const WAVEFORMATEX format = ToneFormat();
    for (ToneRecord &tone : ToneState.records) {
        if (tone.buffer.valid || SoundBufferCreate(&tone.buffer, TONE_BYTES, &format, nullptr, 1, 0, 0) != 0)
            return WriteLogFormatUtf16(L"BEEP音用のサウンドバッファの作成に失敗しました\n");
    }
    return 0;
}

int ShutdownToneBuffers()
{
    for (ToneRecord &tone : ToneState.records) {
        if (tone.buffer.valid) SoundBufferRelease(&tone.buffer);
        QN_FREE(tone.waveTable);
        tone.waveTable = nullptr;
        tone.waveCapacity = 0;
        tone.unmuteRequest = tone.unmuteTime = 0;
        tone.stopRequest = tone.stopTime = 0;
    }
    ToneState.frequency = 0;
    ToneState.playing = 0;
    ToneState.current = 0;
    return 0;
}

int RefillToneBuffer(int index)
{
    if (index < 0 || index > 2) return -1;
    ToneRecord &tone = ToneState.records[index];
    if (tone.waveTable == nullptr || tone.waveLength <= 0) return -1;
    void *regions[2] = {};
    int sizes[2] = {};
    if (SoundBufferLock(&tone.buffer, tone.writePosition * 2, REFILL_FRAMES * 2, &regions[0], &sizes[0], &regions[1],
                        &sizes[1]) != 0)
        return WriteLogFormatUtf16(L"BEEP音用のサウンドバッファのロックに失敗しました\n");
    for (int r = 0; r < 2; ++r) {
        int16_t *out = static_cast<int16_t *>(regions[r]);
        for (int i = 0; out != nullptr && i < sizes[r] / 2; ++i) {
            out[i] = tone.waveTable[tone.wavePosition];
            tone.writePosition = (tone.writePosition + 1) % TONE_FRAMES;
            tone.wavePosition = (tone.wavePosition + 1) % tone.waveLength;
        }
    }
    SoundBufferUnlock(&tone.buffer, regions[0], sizes[0], regions[1], sizes[1]);
    return 0;
}

int SetToneFrequency(int hz)
{
    if (!SoundSystemFlags.setUp || hz < 1 || hz > TONE_MAX_HZ) return -1;
    SoundLockScope lock(QN_SOURCE_TAIL, __LINE__);
    if (hz == ToneState.frequency) return 0;
    const int previous = ToneState.current;
    ToneState.current = (previous + 1) % 3;
    ToneRecord &tone = ToneState.records[ToneState.current];
    if (!tone.buffer.valid) return -1;
    if (SoundBufferGetStatus(&tone.buffer) == 1) SoundBufferStop(&tone.buffer, 0);
    tone.writePosition = 0;
    tone.waveLength = 44100 / hz;
    tone.wavePosition = 0;
    tone.unmuteRequest = tone.unmuteTime = 0;
    tone.stopRequest = tone.stopTime = 0;
    const int tableBytes = tone.waveLength * 2;
    if (tone.waveTable == nullptr || tone.waveCapacity < tableBytes) {
        QN_FREE(tone.waveTable);
        tone.waveCapacity = tableBytes;
        tone.waveTable = static_cast<int16_t *>(QN_ALLOC(static_cast<size_t>(tableBytes)));
        if (tone.waveTable == nullptr) {
            tone.waveCapacity = 0;
            return WriteLogFormatUtf16(L"BEEP音用の作業用メモリの確保に失敗しました\n");
        }
    }
    for (int i = 0; i < tone.waveLength; ++i) {
        float sine = 0.0f, cosine = 0.0f;
        FastSinCos(TWO_PI * static_cast<float>(i) / static_cast<float>(tone.waveLength), &sine, &cosine);
        tone.waveTable[i] = static_cast<int16_t>(sine * 32765.0f);
    }
    if (RefillToneBuffer(ToneState.current) != 0) return -1;
    ToneState.frequency = hz;
    if (ToneState.playing) {
        // The old pitch fades out under a mute and the new one takes over,
        // so that the beep goes on without a click.
        const int now = ToneNow();
        ToneRecord &old = ToneState.records[previous];
        SetChannel0Volume(&old, SOUND_VOLUME_SILENT);
        old.unmuteRequest = old.unmuteTime = 0;
        old.stopRequest = 1;
        old.stopTime = now;
        StartMuted(&tone, now);
    }
    return 0;
}

int StartTone()
{
    if (!SoundSystemFlags.setUp) return -1;
    SoundLockScope lock(QN_SOURCE_TAIL, __LINE__);
    if (ToneState.playing) return 0;
    if (ToneState.frequency == 0 && SetToneFrequency(TONE_DEFAULT_HZ) != 0) return -1;
    StartMuted(&ToneState.records[ToneState.current], ToneNow());
    ToneState.playing = 1;
    return 0;
}

int StopTone()
{
    if (!SoundSystemFlags.setUp) return 0;
    SoundLockScope lock(QN_SOURCE_TAIL, __LINE__);
    if (!ToneState.playing) return 0;
    ToneRecord &tone = ToneState.records[ToneState.current];
    SetChannel0Volume(&tone, STOP_VOLUME);
    tone.unmuteRequest = tone.unmuteTime = 0;
    tone.stopRequest = 1;
    tone.stopTime = ToneNow();
    ToneState.playing = 0;
    return 0;
}

void ServiceToneBuffers()
{
    if (!SoundSystemFlags.setUp || !ToneServiceDue()) return;
    SoundLockScope lock(QN_SOURCE_TAIL, __LINE__);
    const int now = ToneNow();
    for (ToneRecord &tone : ToneState.records) ServiceOne(&tone, now);
}

// Called by SuspendAllSounds inside the "Sound" type's lock.
int SuspendToneBuffer(int suspend)
{
    if (!ToneState.playing) return 0;
    SoundBufferRecord *buffer = &ToneState.records[ToneState.current].buffer;
    if (!buffer->valid) return 0;
    return suspend ? SoundBufferStop(buffer, 0) : SoundBufferPlay(buffer, 1);
}

} // namespace Quarn
