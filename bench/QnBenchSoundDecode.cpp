// WAVE decode: a whole 10-s sound decoded from a memory image, stored 16-bit
// PCM and 32-bit float, against memcpy of the same output bytes.

#include "QnBench.h"
#include "Quarn.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// 441,000 frames × 4 bytes (two channels of 16 bits). DecodePass accepts a decode only when its
// output has exactly this size.
constexpr size_t OUTPUT_BYTES = 1764000;   // 10 s of 44,100-Hz 16-bit stereo

// Appends the bytes least significant first, whatever the host's byte order.
void PutLe32(std::vector<unsigned char> &b, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

void PutLe16(std::vector<unsigned char> &b, uint32_t v)
{
    b.push_back(static_cast<unsigned char>(v));
    b.push_back(static_cast<unsigned char>(v >> 8));
}

// RIFF WAVE image of one "fmt " chunk (16 or 18 bytes) and the data.
std::vector<unsigned char> WaveImage(uint16_t tag, uint32_t bytesPerSecond, uint16_t blockAlign, uint16_t bits,
                                     bool extraSize, const std::vector<unsigned char> &data)
{
    // The fields in order are tag, channels (2), sample rate (44,100), bytes per second, block
    // align and bits. With extraSize, a zero extra-size field makes the chunk 18 bytes.
    std::vector<unsigned char> fmt;
    PutLe16(fmt, tag);
    PutLe16(fmt, 2);
    PutLe32(fmt, 44100);
    PutLe32(fmt, bytesPerSecond);
    PutLe16(fmt, blockAlign);
    PutLe16(fmt, bits);
    if (extraSize) PutLe16(fmt, 0);
    std::vector<unsigned char> image = {'R', 'I', 'F', 'F'};
    // Counts every byte after this field: "WAVE" (4), the fmt chunk header (8), the fmt body, the
    // data chunk header (8) and the data. For PCM this is 4 + 8 + 16 + 8 + 1,764,000 = 1,764,036.
    PutLe32(image, static_cast<uint32_t>(4 + 8 + fmt.size() + 8 + data.size()));
    image.insert(image.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    PutLe32(image, static_cast<uint32_t>(fmt.size()));
    image.insert(image.end(), fmt.begin(), fmt.end());
    image.insert(image.end(), {'d', 'a', 't', 'a'});
    PutLe32(image, static_cast<uint32_t>(data.size()));
    image.insert(image.end(), data.begin(), data.end());
    return image;
}

std::vector<unsigned char> PcmImage()
{
    std::vector<unsigned char> data;
    data.reserve(OUTPUT_BYTES);
    QnBench::SplitMix64 rng(0x50D);
    // One 32-bit random value fills each of the 441,000 stereo frames.
    for (size_t frame = 0; frame < OUTPUT_BYTES / 4; ++frame) PutLe32(data, static_cast<uint32_t>(rng.Next()));
    return WaveImage(1, 176400, 4, 16, false, data);
}

std::vector<unsigned char> FloatImage()
{
    std::vector<unsigned char> data(OUTPUT_BYTES * 2);
    QnBench::SplitMix64 rng(0xF10A7);
    for (size_t i = 0; i < data.size() / 4; ++i) {
        const float v = static_cast<float>(rng.Uniform() * 2.2 - 1.1);
        std::memcpy(&data[i * 4], &v, 4);
    }
    // Tag 3 with 8-byte frames: 44,100 × 8 = 352,800 bytes per second.
    return WaveImage(3, 352800, 8, 32, true, data);
}

// One pass as a loader runs it; false when the decode failed.
bool DecodePass(const std::vector<unsigned char> &image)
{
    const intptr_t memory = Quarn::MemStreamOpen(image.data(), static_cast<int>(image.size()));
    Quarn::STREAMACCESS access = {*Quarn::GetMemStreamOps(), memory};
    Quarn::SoundDecoder decoder = {};
    bool ok = false;
    // The decoder is terminated only if its setup succeeded, but the memory stream is always
    // closed.
    if (Quarn::SetupSoundDecoder(&decoder, &access, 0, 2, 0) == 0) {
        WAVEFORMATEX format = {};
        void *pcm = nullptr;
        int size = 0;
        ok = Quarn::DecodeSoundToMemory(&decoder, &format, &pcm, &size) == 0 &&
             static_cast<size_t>(size) == OUTPUT_BYTES;
        Quarn::TerminateSoundDecoder(&decoder);
        Quarn::TrackedFree(pcm);
    }
    Quarn::MemStreamClose(memory);
    return ok;
}

void RunWaveDecode(const QnBench::Options &options)
{
    const std::vector<unsigned char> images[2] = {PcmImage(), FloatImage()};
    const char *names[2] = {"WAVE decode P (16-bit PCM)", "WAVE decode F (32-bit float)"};
    std::vector<unsigned char> from(OUTPUT_BYTES, 1), to(OUTPUT_BYTES);
    const int passes = options.quick ? 2 : 30;
    const double megabytes = static_cast<double>(OUTPUT_BYTES) / 1e6;
    for (int i = 0; i < 2; ++i) {
        bool ok = true;
        // ok is combined with the result of every pass, so one failed pass marks the whole figure
        // as failed.
        const double decode = QnBench::BestOf(passes, [&] { ok = DecodePass(images[i]) && ok; });
        const double copy = QnBench::BestOf(passes, [&] { std::memcpy(to.data(), from.data(), OUTPUT_BYTES); });
        if (!ok) std::printf("%s: decode FAILED\n", names[i]);
        QnBench::PrintCompared(names[i], megabytes / decode, "memcpy of the output", megabytes / copy, "MB/s");
    }
}

QnBench::Register reg("wave-decode", RunWaveDecode);

} // namespace
