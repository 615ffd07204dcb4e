// Sound load and sound play on DirectSound (null sink): a 10-s 44,100-Hz
// 16-bit stereo WAV image decoded into three buffers and deleted again,
// against copying its PCM four times (the decode and the three buffers); and
// round-robin plays of a 1-s sound against the DirectSound calls one play
// makes, issued bare on three duplicated buffers; and the same plays on
// XAudio2 against the voice calls one play makes (Stop, FlushSourceBuffers,
// SetChannelVolumes, SetFrequencyRatio, Start) on three bare source voices.

#include "QnBench.h"
#include "Base/QnLateBoundApi.h"
#include "Base/QnMemory.h"
#include "Sound/QnSound.h"
#include "Windows/Sound/QnSoundWinXAudio2.h"

#include <dsound.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

namespace {

std::vector<unsigned char> WaveImage(int frames)
{
    std::vector<unsigned char> image(44 + static_cast<size_t>(frames) * 4);
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&image[at], &v, 4); };
    auto put16 = [&](size_t at, uint16_t v) { std::memcpy(&image[at], &v, 2); };
    std::memcpy(&image[0], "RIFF", 4);
    put32(4, static_cast<uint32_t>(image.size() - 8));
    std::memcpy(&image[8], "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1);
    put16(22, 2);
    put32(24, 44100);
    put32(28, 176400);
    put16(32, 4);
    put16(34, 16);
    std::memcpy(&image[36], "data", 4);
    put32(40, static_cast<uint32_t>(frames) * 4);
    QnBench::SplitMix64 rng(0x50D);
    for (int f = 0; f < frames; ++f) {
        const uint32_t draw = static_cast<uint32_t>(rng.Next());
        std::memcpy(&image[44 + static_cast<size_t>(f) * 4], &draw, 4);
    }
    return image;
}

// COM, the decoders and the sound system (on XAudio2 when asked), for the
// workload's life.
struct SoundSession {
    bool ok = false;
    explicit SoundSession(int useXAudio2 = 0)
    {
        Quarn::LoadLateBoundApis();
        Quarn::LateBoundApi.CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        Quarn::SetupSoundDecoders();
        Quarn::SetUseXAudio2(useXAudio2);
        ok = Quarn::SetupSoundSystem() == 0 && Quarn::SoundOutputState.useXAudio2 == useXAudio2;
    }
    ~SoundSession()
    {
        Quarn::ShutdownSoundSystem();
        Quarn::SetUseXAudio2(0);
        Quarn::ShutdownSoundDecoders();
        Quarn::LateBoundApi.CoUninitialize();
        Quarn::FreeLateBoundApis();
    }
};

void RunSoundLoad(const QnBench::Options &options)
{
    SoundSession session;
    if (!session.ok) {
        std::printf("Sound load: no sound output\n");
        return;
    }
    const std::vector<unsigned char> image = WaveImage(441000);
    const size_t pcm = 1764000;
    std::vector<unsigned char> from(image.begin() + 44, image.end()), to(pcm);
    const int passes = options.quick ? 1 : 5;
    const double load = QnBench::BestOf(passes, [&] {
        const int handle = Quarn::LoadSoundFromMemImage(image.data(), static_cast<int>(image.size()), 3, -1);
        Quarn::DeleteSoundHandle(handle);
    });
    const double copy = QnBench::BestOf(passes, [&] {
        for (int i = 0; i < 4; ++i) {
            from[static_cast<size_t>(i)] ^= 1;
            std::memcpy(to.data(), from.data(), pcm);
        }
    });
    QnBench::PrintCompared("Sound load", pcm / load / 1e6, "memcpy x4", pcm / copy / 1e6, "MB/s");
}

// The best times of an engine loop and its reference, their passes
// alternating so that both meet the same load from the mixer thread and the
// rest of the shared machine.
void BestOfAlternating(int passes, double *engine, double *reference, const std::function<void()> &runEngine,
                       const std::function<void()> &runReference)
{
    *engine = *reference = 1e30;
    for (int pass = 0; pass < passes; ++pass) {
        *engine = std::min(*engine, QnBench::BestOf(1, runEngine));
        *reference = std::min(*reference, QnBench::BestOf(1, runReference));
    }
}

void RunSoundPlay(const QnBench::Options &options)
{
    SoundSession session;
    if (!session.ok) {
        std::printf("Sound play: no sound output\n");
        return;
    }
    const std::vector<unsigned char> image = WaveImage(44100);
    const int handle = Quarn::LoadSoundFromMemImage(image.data(), static_cast<int>(image.size()), 3, -1);
    Quarn::SoundRecord *sound = Quarn::LookupSoundRecord(handle, 0);
    IDirectSound *device = static_cast<IDirectSound *>(static_cast<void *>(Quarn::GetSoundDeviceInterface()));
    IDirectSoundBuffer *bare[3] = {};
    for (int i = 0; i < 3; ++i)
        device->DuplicateSoundBuffer(static_cast<IDirectSoundBuffer *>(sound->buffers[0].platformObject), &bare[i]);
    const int calls = options.quick ? 100 : 10000;
    // A pass lasts a few milliseconds: the best of many counts.
    double engine = 0, reference = 0;
    BestOfAlternating(options.quick ? 1 : 30, &engine, &reference,
        [&] {
            for (int i = 0; i < calls; ++i) Quarn::PlaySoundHandle(handle, 1, 1);
        },
        [&] {
            for (int i = 0; i < calls; ++i) {
                IDirectSoundBuffer *b = bare[i % 3];
                DWORD play = 0, write = 0, status = 0;
                b->GetCurrentPosition(&play, &write);
                b->GetStatus(&status);
                b->Stop();
                b->SetCurrentPosition(0);
                b->SetPan(0);
                b->SetVolume(0);
                b->SetFrequency(0);
                b->Play(0, 0, 0);
            }
        });
    for (IDirectSoundBuffer *b : bare)
        if (b != nullptr) {
            b->Stop();
            b->Release();
        }
    Quarn::DeleteSoundHandle(handle);
    QnBench::PrintCompared("Sound play", calls / engine, "bare DirectSound calls", calls / reference, "calls/s");
}

void RunSoundPlayXAudio2(const QnBench::Options &options)
{
    SoundSession session(1);
    if (!session.ok) {
        std::printf("Sound play (XAudio2): no XAudio2 output\n");
        return;
    }
    const std::vector<unsigned char> image = WaveImage(44100);
    const int handle = Quarn::LoadSoundFromMemImage(image.data(), static_cast<int>(image.size()), 3, -1);
    const WAVEFORMATEX format = Quarn::LookupSoundRecord(handle, 0)->buffers[0].format;
    Quarn::D_IXAudio2SourceVoice *bare[3] = {};
    for (Quarn::D_IXAudio2SourceVoice *&voice : bare) Quarn::XAudio2CreateSourceVoice(&voice, &format, nullptr);
    const float gains[2] = {1.0f, 1.0f};
    const int calls = options.quick ? 100 : 10000;
    // A pass lasts about a millisecond here: the best of many keeps other
    // work on the machine out of the figure.
    double engine = 0, reference = 0;
    BestOfAlternating(options.quick ? 1 : 50, &engine, &reference,
        [&] {
            for (int i = 0; i < calls; ++i) Quarn::PlaySoundHandle(handle, 1, 1);
        },
        [&] {
            for (int i = 0; i < calls; ++i) {
                Quarn::D_IXAudio2SourceVoice *v = bare[i % 3];
                v->Stop(0, 0);
                v->FlushSourceBuffers();
                v->SetChannelVolumes(2, gains, 0);
                v->SetFrequencyRatio(1.0f, 0);
                v->Start(0, 0);
            }
        });
    for (Quarn::D_IXAudio2SourceVoice *voice : bare)
        if (voice != nullptr) voice->DestroyVoice();
    Quarn::DeleteSoundHandle(handle);
    QnBench::PrintCompared("Sound play (XAudio2)", calls / engine, "bare voice calls", calls / reference, "calls/s");
}

// CPU time of the stream refills per second of audio, for a file image
// streamed to its end with the pump's service after every 1/60 s of play
// (software-mix mode advances the play position without real time), against
// decoding the same image whole. The refills' time is that of the pump loop
// less the same loop without the service: timing each of the thousands of
// short calls on its own would add the clock's own cost to every one of them.
// Every figure is the best of ten runs, so that a run the scheduler
// interrupted on the loaded machine does not count.
constexpr int STREAM_RUNS = 10;

struct StreamCost {
    double refill = 0;   // seconds of refill per second of audio
    double whole = 0;    // seconds of whole decode per second of audio
};

// One run of the pump over the streamed image: at most *steps steps of 1/60 s
// of play, each followed by the service when asked, ending with the stream.
// The loop's wall time; *steps becomes the steps it took.
double PumpRun(const std::vector<unsigned char> &image, bool service, int *steps)
{
    const int handle = Quarn::NewEmptySoundHandle(-1);
    Quarn::AppendStreamImage(image.data(), static_cast<int>(image.size()), 0, handle, 2, -1);
    Quarn::PlaySoundHandle(handle, 1, 1);
    Quarn::SoundRecord *sound = Quarn::LookupSoundRecord(handle, 0);
    const int frames = static_cast<int>(sound->format.nSamplesPerSec / 60);
    int step = 0;
    const double start = QnBench::Seconds();
    for (; step < *steps && Quarn::IsSoundHandlePlaying(handle) == 1; ++step) {
        Quarn::SoundBufferMix(&sound->buffers[0], frames, nullptr);
        if (service) Quarn::ServiceStreamSounds();
    }
    const double time = QnBench::Seconds() - start;
    Quarn::DeleteSoundHandle(handle);
    *steps = step;
    return time;
}

StreamCost MeasureStreamRefill(const std::vector<unsigned char> &image)
{
    StreamCost cost;
    double audioSeconds = 0;
    cost.whole = 1e30;
    for (int pass = 0; pass < STREAM_RUNS; ++pass) {
        const double start = QnBench::Seconds();
        const intptr_t memory = Quarn::MemStreamOpen(image.data(), static_cast<int>(image.size()));
        Quarn::STREAMACCESS stream = {*Quarn::GetMemStreamOps(), memory};
        Quarn::SoundDecoder decoder = {};
        WAVEFORMATEX format = {};
        void *pcm = nullptr;
        int bytes = 0;
        if (Quarn::SetupSoundDecoder(&decoder, &stream, 0, 2, 0) == 0)
            Quarn::DecodeSoundToMemory(&decoder, &format, &pcm, &bytes);
        Quarn::TerminateSoundDecoder(&decoder);
        Quarn::MemStreamClose(memory);
        if (pcm != nullptr) QN_FREE(pcm);
        cost.whole = std::min(cost.whole, QnBench::Seconds() - start);
        audioSeconds = format.nAvgBytesPerSec > 0 ? static_cast<double>(bytes) / format.nAvgBytesPerSec : 0;
    }
    if (audioSeconds <= 0) return StreamCost{};
    cost.whole /= audioSeconds;

    Quarn::SetSoundSoftwareMixMode(1);
    double withService = 1e30, without = 1e30;
    int steps = 60 * 60 * 2;
    for (int pass = 0; pass < STREAM_RUNS; ++pass) {
        withService = std::min(withService, PumpRun(image, true, &steps));
        int sameSteps = steps;
        without = std::min(without, PumpRun(image, false, &sameSteps));
    }
    Quarn::SetSoundSoftwareMixMode(0);
    cost.refill = (withService - without) / audioSeconds;
    return cost;
}

void RunStreamRefill(const QnBench::Options &options)
{
    SoundSession session;
    if (!session.ok) {
        std::printf("Stream refill: no sound output\n");
        return;
    }
    const std::vector<unsigned char> wave = WaveImage(options.quick ? 44100 : 60 * 44100);
    const std::vector<unsigned char> mp3 = QnBench::ReadBesideProgram(L"bench.mp3");
    const StreamCost waveCost = MeasureStreamRefill(wave);
    QnBench::PrintCompared("Stream refill WAVE", waveCost.refill * 1000, "whole decode", waveCost.whole * 1000,
                           "ms per s of audio");
    if (mp3.size() < 4) {
        std::printf("Stream refill MP3: bench.mp3 is missing beside the program\n");
        return;
    }
    const StreamCost mp3Cost = MeasureStreamRefill(mp3);
    QnBench::PrintCompared("Stream refill MP3", mp3Cost.refill * 1000, "whole decode", mp3Cost.whole * 1000,
                           "ms per s of audio");
}

QnBench::Register load("sound-load", RunSoundLoad);
QnBench::Register streamRefill("stream-refill", RunStreamRefill);
QnBench::Register play("sound-play", RunSoundPlay);
QnBench::Register playXAudio2("sound-play-xaudio2", RunSoundPlayXAudio2);

} // namespace
