// Sound mix: sixteen looping 44,100-Hz 16-bit stereo buffers, each with its
// own volume and pan, mixed in the software-mix mode into one 1/60-s
// accumulator per pass, against copying the same source bytes.

#include "QnBench.h"
#include "Sound/QnSound.h"

#include <cstring>
#include <vector>

namespace {

constexpr int BUFFERS = 16;
constexpr int FRAMES = 44100;
// 44,100 / 60 = 735 frames, one 1/60-s pass.
constexpr int PASS_FRAMES = 735;

void RunSoundMix(const QnBench::Options &options)
{
    Quarn::SetSoundSoftwareMixMode(1);
    WAVEFORMATEX format = {};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = 44100;
    format.wBitsPerSample = 16;
    format.nBlockAlign = 4;
    format.nAvgBytesPerSec = 176400;
    std::vector<Quarn::SoundBufferRecord> buffers(BUFFERS);
    for (int i = 0; i < BUFFERS; ++i) {
        Quarn::SoundBufferRecord *b = &buffers[static_cast<size_t>(i)];
        // FRAMES × 4 bytes is 1 s of 16-bit stereo audio.
        Quarn::SoundBufferCreate(b, FRAMES * 4, &format, nullptr, 1, 0, 0);
        QnBench::SplitMix64 rng(0x313 + static_cast<uint64_t>(i));
        // One 32-bit random value per frame fills both 16-bit channels at once.
        uint32_t *frames = static_cast<uint32_t *>(b->wave->data);
        for (int f = 0; f < FRAMES; ++f) frames[f] = static_cast<uint32_t>(rng.Next());
        // Volumes step from 0 down to −4,500 at i = 15. The pan alternates sides and grows: i = 1
        // gives 625, i = 2 gives −1,250, and i = 15 gives 9,375.
        Quarn::SoundBufferSetChannelVolume(b, 0, -300 * i);
        Quarn::SoundBufferSetPan(b, (i % 2 == 1 ? 1 : -1) * 625 * i);
        // Start offsets are 2,756 frames apart (× 4 for bytes), so the sixteen loops are out of
        // step with each other.
        Quarn::SoundBufferSetPosition(b, 2756 * i * 4);
        Quarn::SoundBufferPlay(b, 1);
    }
    std::vector<int16_t> accumulator(PASS_FRAMES * 2);
    std::vector<unsigned char> source(BUFFERS * PASS_FRAMES * 4, 1), copy(source.size());

    const int repeats = options.quick ? 10 : 2000;
    const int passes = options.quick ? 2 : 7;
    const double mix = QnBench::BestOf(passes, [&] {
        for (int r = 0; r < repeats; ++r) {
            // The accumulator is cleared before each pass, so every pass mixes the sixteen buffers
            // into silence. The size is elements × 2 bytes.
            std::memset(accumulator.data(), 0, accumulator.size() * 2);
            for (Quarn::SoundBufferRecord &b : buffers) Quarn::SoundBufferMix(&b, PASS_FRAMES, accumulator.data());
        }
    });
    const double reference = QnBench::BestOf(passes, [&] {
        for (int r = 0; r < repeats; ++r) {
            // One byte changes before each copy, so the copied data differs from one repeat to the
            // next.
            source[static_cast<size_t>(r) % source.size()] ^= 1;
            std::memcpy(copy.data(), source.data(), source.size());
        }
    });
    QnBench::PrintFigure("Sound mix", mix / repeats * 1e6, "us per pass");
    QnBench::PrintFigure("Sound mix reference (memcpy of 47,040 bytes)", reference / repeats * 1e6, "us per pass");
    QnBench::PrintCompared("Sound mix passes", repeats / mix, "memcpy", repeats / reference, "passes/s");
    // Voice-frames per second = repeats × 16 × 735 / mix seconds.
    QnBench::PrintFigure("Sound mix voice-frames", repeats * static_cast<double>(BUFFERS) * PASS_FRAMES / mix,
                         "frames/s");
    for (Quarn::SoundBufferRecord &b : buffers) Quarn::SoundBufferRelease(&b);
    Quarn::SetSoundSoftwareMixMode(0);
}

QnBench::Register reg("sound-mix", RunSoundMix);

} // namespace
