// The software mix driven by the program, and its recording. In software-mix
// mode nothing sounds by itself: the program (and every sound test) advances
// the playing "Sound" buffers by a number of frames with MixSoftwareSounds,
// and while a capture is open the 16-bit stereo 44,100-Hz mix of those frames
// is appended to a WAVE file whose header is written when the capture is
// finished (by the program or by the sound system's end). Soft-sound players
// and tones are not part of this mix.

#include "Base/QnLog.h"
#include "File/QnFileOutput.h"
#include "Quarn/QnMemory.h"
#include "Sound/QnSound.h"

#include <climits>
#include <cstring>

namespace Quarn {

CaptureStateRecord CaptureState;

namespace {

constexpr int CAPTURE_HEADER_BYTES = 46;
constexpr int CAPTURE_FRAME_BYTES = 4;

void Put32(uint8_t *at, uint32_t value)
{
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

void Put16(uint8_t *at, uint16_t value)
{
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

void FillCaptureHeader(uint8_t *header, uint32_t frames)
{
    const uint32_t dataBytes = frames * CAPTURE_FRAME_BYTES;
    std::memcpy(header, "RIFF", 4);
    Put32(header + 4, dataBytes + 38);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    Put32(header + 16, 18);
    Put16(header + 20, 1);
    Put16(header + 22, 2);
    Put32(header + 24, 44100);
    Put32(header + 28, 176400);
    Put16(header + 32, 4);
    Put16(header + 34, 16);
    Put16(header + 36, 0);
    std::memcpy(header + 38, "data", 4);
    Put32(header + 42, dataBytes);
}

void MixSound(SoundRecord *sound, int frames, int16_t *accumulator)
{
    const int slots = sound->streamFlag ? 1 : SOUND_MAX_BUFFERS;
    for (int i = 0; i < slots; ++i) {
        SoundBufferRecord *buffer = &sound->buffers[i];
        if (buffer->valid && buffer->playing) SoundBufferMix(buffer, frames, accumulator);
    }
}

// Every "Sound" handle from the lowest slot in use, under the type's lock.
void MixEverySound(int frames, int16_t *accumulator)
{
    SoundLockScope lock(QN_SOURCE_TAIL, __LINE__);
    const HandleTypeManager &manager = HandleTypeManagers[HANDLE_TYPE_SOUND];
    for (int slot = manager.lowestSlot; manager.slots != nullptr && slot <= manager.highestSlot; ++slot) {
        HandleHeader *header = slot >= 0 && slot < manager.maximum ? manager.slots[slot] : nullptr;
        if (header == nullptr || header->asyncLoadCount != 0) continue;
        MixSound(reinterpret_cast<SoundRecord *>(header), frames, accumulator);
    }
}

} // namespace

int BeginSoundCapture(const wchar_t *path)
{
    if (!SoundSystemFlags.setUp || !SoundSystemFlags.softwareMixMode || CaptureState.capturing || path == nullptr)
        return -1;
    // The header is written over this placeholder when the capture ends.
    const uint8_t placeholder[CAPTURE_HEADER_BYTES] = {};
    OutputFileHandle file = CreateOutputFile(path);
    if (file == nullptr || WriteOutputFile(file, placeholder, CAPTURE_HEADER_BYTES, nullptr) != 0) {
        if (file != nullptr) CloseOutputFile(file);
        return WriteLogFormatUtf16(L"サウンドキャプチャ保存用のファイルが開けませんでした。");
    }
    CaptureState.file = file;
    CaptureState.frames = 0;
    CaptureState.capturing = 1;
    return 0;
}

int MixSoftwareSounds(int frames)
{
    if (!SoundSystemFlags.setUp || !SoundSystemFlags.softwareMixMode) return -1;
    // A count the accumulator cannot hold would append a wrong amount.
    if (frames <= 0 || frames > INT_MAX / CAPTURE_FRAME_BYTES) return -1;
    int16_t *accumulator = nullptr;
    if (CaptureState.capturing) {
        accumulator = static_cast<int16_t *>(QN_ALLOC_ZEROED(static_cast<size_t>(frames) * CAPTURE_FRAME_BYTES));
        if (accumulator == nullptr) return -1;
    }
    MixEverySound(frames, accumulator);
    int result = 0;
    if (accumulator != nullptr) {
        result = WriteOutputFile(CaptureState.file, accumulator, frames * CAPTURE_FRAME_BYTES, nullptr);
        CaptureState.frames += frames;
        QN_FREE(accumulator);
    }
    return result;
}

int FinishSoundCapture()
{
    if (!CaptureState.capturing) return -1;
    uint8_t header[CAPTURE_HEADER_BYTES];
    FillCaptureHeader(header, static_cast<uint32_t>(CaptureState.frames));
    SeekOutputFile(CaptureState.file, 0, 0, 0);
    const int written = WriteOutputFile(CaptureState.file, header, CAPTURE_HEADER_BYTES, nullptr);
    CloseOutputFile(CaptureState.file);
    CaptureState.file = nullptr;
    CaptureState.capturing = 0;
    CaptureState.frames = 0;
    return written;
}

} // namespace Quarn
