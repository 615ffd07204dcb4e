// The system's audio thread played by the test. The output starts for real:
// DirectSound buffers and XAudio2 voices are made, and the engine writes its
// PCM into them through the real Lock and Unlock, or submits it from a
// voice's pass callback. But nothing is started on the device: the buffer
// layer's play state and play cursor answer from here, and the test moves
// them one pass at a time, taking what the device would play, from a
// DirectSound buffer's own memory at its cursor, or from what the engine's
// callback submits when the test runs it. What the engine gives the device
// is thus held sample by sample, whatever the machine's load: no real-time
// thread is involved, and the stream service or the player's fill runs
// between the passes as the pump would run it.
#pragma once

#include "QnSoundPcmSupport.h"
#include "QnSoundTestSupport.h"
#include "Quarn.h"
#include "Sound/QnSound.h"
#include "Windows/Sound/QnSoundWinXAudio2.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace QnTest {

class DevicePass {
public:
    // Installed over the output the sound system runs: after every
    // SetupSoundSystem.
    DevicePass() { Install(); }
    ~DevicePass() { Uninstall(); }
    DevicePass(const DevicePass &) = delete;
    DevicePass &operator=(const DevicePass &) = delete;

    void Install()
    {
        Uninstall();
        real_ = &Quarn::CurrentSoundOutput();
        xaudio2_ = real_ == Quarn::GetSoundOutputRecord(Quarn::SOUND_OUTPUT_XAUDIO2);
        record_ = *real_;
        record_.Create = Create;
        record_.Release = Release;
        record_.Play = Play;
        if (!xaudio2_) {
            record_.Stop = Stop;
            record_.GetStatus = GetStatus;
            record_.SetPosition = SetPosition;
            record_.GetPosition = GetPosition;
        }
        buffers_.clear();
        current_ = this;
        Quarn::SoundSystemFlags.output = &record_;
        Quarn::SoundOutputState.voiceSubmitHook = xaudio2_ ? Submitted : nullptr;
    }

    // One pass of `frames` frames of every playing buffer. What each gave is
    // appended to its own stream, as 16-bit stereo (a mono buffer on both
    // sides), and their sum to heard.
    void Pass(int frames)
    {
        std::map<const Quarn::SoundBufferRecord *, std::vector<int16_t>> given;
        for (auto &[buffer, state] : buffers_) {
            if (xaudio2_) {
                if (!buffer->playing || buffer->voiceCallback == nullptr) continue;
                submissions_.clear();
                auto *callback = static_cast<Quarn::SOUNDBUFFER_CALLBACK *>(buffer->voiceCallback);
                callback->OnVoiceProcessingPassStart(
                    static_cast<UINT32>(frames * buffer->voiceChannels * buffer->format.wBitsPerSample / 8));
                std::vector<int16_t> &out = given[buffer];
                for (const Submission &s : submissions_) {
                    AppendStereo(&out, s.bytes.data(), static_cast<int>(s.bytes.size()), buffer->voiceChannels,
                                 buffer->format.wBitsPerSample);
                    callback->OnBufferEnd(s.context);
                }
            } else if (state.playing) {
                ReadDirectSound(buffer, &state, frames, &given[buffer]);
            }
        }
        size_t longest = 0;
        for (auto &[buffer, samples] : given) {
            std::vector<int16_t> &stream = streams_[buffer];
            stream.insert(stream.end(), samples.begin(), samples.end());
            longest = samples.size() > longest ? samples.size() : longest;
        }
        const size_t at = heard.size();
        heard.resize(at + longest, 0);
        for (auto &[buffer, samples] : given)
            for (size_t i = 0; i < samples.size(); ++i) {
                const int sum = heard[at + i] + samples[i];
                heard[at + i] = static_cast<int16_t>(sum < -32768 ? -32768 : sum > 32767 ? 32767 : sum);
            }
    }

    // Passes of 441 frames (as the system asks 10 ms at a time), each
    // followed by `service`, until `done` holds; false when it never does.
    // The bound counts passes, not time: it only stops a fault from hanging.
    template <typename Service, typename Done>
    bool PassUntil(Service service, Done done, int maxPasses = 20000)
    {
        for (int i = 0; i < maxPasses; ++i) {
            if (done()) return true;
            Pass(441);
            service();
        }
        return done();
    }

    // Everything one buffer has given so far, 16-bit stereo.
    const std::vector<int16_t> &StreamOf(const Quarn::SoundBufferRecord *buffer) { return streams_[buffer]; }

    std::vector<int16_t> heard;

private:
    struct DirectSoundState {
        bool playing = false;
        bool loop = false;
        int position = 0;   // bytes
    };
    struct Submission {
        std::vector<uint8_t> bytes;
        void *context;
    };

    void Uninstall()
    {
        if (current_ != this) return;
        if (Quarn::SoundSystemFlags.output == &record_) Quarn::SoundSystemFlags.output = real_;
        Quarn::SoundOutputState.voiceSubmitHook = nullptr;
        current_ = nullptr;
    }

    static void AppendStereo(std::vector<int16_t> *out, const uint8_t *data, int bytes, int channels, int bits)
    {
        const int sampleBytes = bits / 8;
        const int frames = bytes / (sampleBytes * channels);
        for (int f = 0; f < frames; ++f)
            for (int side = 0; side < 2; ++side) {
                const uint8_t *at = data + (f * channels + (channels == 1 ? 0 : side)) * sampleBytes;
                int16_t v = 0;
                if (bits == 8) {
                    v = static_cast<int16_t>((at[0] - 128) * 256);
                } else {
                    std::memcpy(&v, at, 2);
                }
                out->push_back(v);
            }
    }

    // The device reads the buffer's memory at its cursor, through the
    // buffer's own lock; a one-shot buffer stops at its end, a looping one
    // wraps.
    void ReadDirectSound(Quarn::SoundBufferRecord *buffer, DirectSoundState *state, int frames, std::vector<int16_t> *out)
    {
        const int align = buffer->format.nBlockAlign;
        const int size = buffer->length * align;
        int left = frames * align;
        while (left > 0 && state->playing) {
            if (state->position >= size) {
                if (!state->loop || size == 0) {
                    state->playing = false;
                    break;
                }
                state->position = 0;
            }
            const int bytes = left < size - state->position ? left : size - state->position;
            void *p1 = nullptr, *p2 = nullptr;
            int n1 = 0, n2 = 0;
            ASSERT_EQ(real_->Lock(buffer, state->position, bytes, &p1, &n1, &p2, &n2), 0);
            AppendStereo(out, static_cast<const uint8_t *>(p1), n1, buffer->format.nChannels, buffer->format.wBitsPerSample);
            real_->Unlock(buffer, p1, n1, p2, n2);
            state->position += bytes;
            left -= bytes;
        }
        // The cursor of a looping buffer never rests at its end.
        if (state->position >= size) {
            if (state->loop) state->position = 0;
            else state->playing = false;
        }
    }

    static int Create(Quarn::SoundBufferRecord *buffer, int bytes, const WAVEFORMATEX *format,
                      Quarn::SoundBufferRecord *source, int is3D)
    {
        const int result = current_->real_->Create(buffer, bytes, format, source, is3D);
        if (result == 0) current_->buffers_[buffer] = DirectSoundState{};
        return result;
    }
    static int Release(Quarn::SoundBufferRecord *buffer)
    {
        current_->buffers_.erase(buffer);
        current_->streams_.erase(buffer);
        return current_->real_->Release(buffer);
    }
    // The voice is never started, so the system's thread never runs its
    // callback: only the test's passes do. A DirectSound buffer is never
    // played on the device.
    static int Play(Quarn::SoundBufferRecord *buffer, int loop)
    {
        DirectSoundState &state = current_->buffers_[buffer];
        if (current_->xaudio2_) {
            if (buffer->platformObject == nullptr) return -1;
            buffer->playing = 1;
            return 0;
        }
        state.playing = true;
        state.loop = loop != 0;
        return 0;
    }
    static int Stop(Quarn::SoundBufferRecord *buffer, int)
    {
        current_->buffers_[buffer].playing = false;
        return 0;
    }
    static int GetStatus(Quarn::SoundBufferRecord *buffer) { return current_->buffers_[buffer].playing ? 1 : 0; }
    static int SetPosition(Quarn::SoundBufferRecord *buffer, int byteOffset)
    {
        current_->buffers_[buffer].position = byteOffset;
        return 0;
    }
    static int GetPosition(Quarn::SoundBufferRecord *buffer, int *playOffset, int *writeOffset)
    {
        const int position = current_->buffers_[buffer].position;
        if (playOffset != nullptr) *playOffset = position;
        if (writeOffset != nullptr) *writeOffset = position;
        return 0;
    }
    static int Submitted(Quarn::SoundBufferRecord *, const void *data, int bytes, void *context)
    {
        const uint8_t *from = static_cast<const uint8_t *>(data);
        current_->submissions_.push_back({std::vector<uint8_t>(from, from + bytes), context});
        return 0;
    }

    static inline DevicePass *current_ = nullptr;
    const Quarn::SoundOutputRecord *real_ = nullptr;
    Quarn::SoundOutputRecord record_ = {};
    bool xaudio2_ = false;
    std::map<Quarn::SoundBufferRecord *, DirectSoundState> buffers_;
    std::map<const Quarn::SoundBufferRecord *, std::vector<int16_t>> streams_;
    std::vector<Submission> submissions_;
};

// The sound system, its decoders and one output (DirectSound or XAudio2)
// started for a test, the device's part played by the test.
class DevicePassOutput {
public:
    void StartOutput(int useXAudio2)
    {
        Quarn::SetUseXAudio2(useXAudio2);
        Quarn::SetupSoundDecoders();
        ASSERT_EQ(Quarn::SetupSoundSystem(), 0);
        ASSERT_EQ(Quarn::SoundOutputState.xaudio2Version, useXAudio2 ? 8 : 0);
        device = std::make_unique<DevicePass>();
    }
    void StopOutput()
    {
        if (Quarn::SoundSystemFlags.setUp) Quarn::ShutdownSoundSystem();
        device.reset();
        Quarn::ShutdownSoundDecoders();
        Quarn::SetUseXAudio2(0);
    }
    // Passes until the sound has stopped; everything the device was given.
    std::vector<int16_t> PlayedUntilItStops(int handle)
    {
        EXPECT_TRUE(device->PassUntil([] {}, [&] { return Quarn::IsSoundHandlePlaying(handle) != 1; }));
        return device->heard;
    }

    ComScope com;
    std::unique_ptr<DevicePass> device;
};

// A 1-s 440-Hz sine (sine on the left, cosine on the right) queued to a
// stereo 44,100-Hz player in 20 pieces of 2,205 frames while it plays, the
// player's fill run after each pass as the pump runs it; a piece is queued
// whenever fewer than five remain, so the fill never runs dry for want of
// data. The device reads the sine whole from its first sounding frame, then
// only the silence the fill writes after the data, never the buffer's old
// contents.
inline void ExpectAPlayerFedWhileItPlaysGivesTheSineWhole(DevicePass *device)
{
    constexpr int PIECE = 2205, PIECES = 20;
    std::vector<int16_t> sine(static_cast<size_t>(PIECE) * PIECES * 2);
    for (int i = 0; i < PIECE * PIECES; ++i) {
        const double phase = 2 * 3.14159265358979323846 * 440 * i / 44100.0 + 0.5;
        sine[static_cast<size_t>(i) * 2] = static_cast<int16_t>(std::lround(12000 * std::sin(phase)));
        sine[static_cast<size_t>(i) * 2 + 1] = static_cast<int16_t>(std::lround(12000 * std::cos(phase)));
    }
    const int player = Quarn::NewSoftSoundPlayerStereo16Bit44KHz();
    ASSERT_NE(player, -1);
    int queued = 0;
    const auto queuePiece = [&] {
        EXPECT_EQ(Quarn::QueueSoftSoundBytes(player, sine.data() + static_cast<size_t>(queued) * PIECE * 2, PIECE), 0);
        ++queued;
    };
    for (int i = 0; i < 10; ++i) queuePiece();
    ASSERT_EQ(Quarn::RunSoftSoundPlayer(player), 0);
    const auto fill = [&] {
        Quarn::ServiceSoftSoundPlayers();
        if (queued < PIECES && Quarn::GetSoftSoundPlayerQueuedFrames(player) < 5 * PIECE) queuePiece();
    };
    ASSERT_TRUE(device->PassUntil(fill, [&] { return queued == PIECES; }));
    // Each question runs a fill.
    ASSERT_TRUE(device->PassUntil([] {}, [&] { return Quarn::IsSoftSoundPlayerDrained(player) == 1; }));
    EXPECT_EQ(Quarn::HaltSoftSoundPlayer(player), 0);
    const std::vector<int16_t> heard = AfterLeadingSilence(device->heard);
    ASSERT_GE(heard.size(), sine.size());
    EXPECT_EQ(CountDiffering(heard, sine, sine.size()), 0u);
    EXPECT_TRUE(std::all_of(heard.begin() + static_cast<std::ptrdiff_t>(sine.size()), heard.end(),
                            [](int16_t v) { return v == 0; }))
        << "silence after the data";
    EXPECT_EQ(Quarn::DeleteSoftSoundPlayerHandle(player), 0);
}

} // namespace QnTest
