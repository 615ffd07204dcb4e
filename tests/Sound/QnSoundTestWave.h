// Test helpers for the sound decoders: RIFF WAVE images built chunk by chunk,
// streams over memory and over files written for the test, and a decoder
// that is always terminated at the end of its scope.
#pragma once

#include "File/QnFile.h"
#include "Sound/QnSoundConvert.h"
#include "QnTestRandom.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace QnTest {

using Bytes = std::vector<uint8_t>;

inline void PutLe16(Bytes &b, uint32_t v)
{
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

inline void PutLe32(Bytes &b, uint32_t v)
{
    PutLe16(b, v & 0xFFFF);
    PutLe16(b, v >> 16);
}

// A "fmt " body: 16 bytes, or 18 with an extra size of 0 when asked.
inline Bytes FormatBody(uint16_t tag, uint16_t channels, uint32_t rate, uint32_t bytesPerSecond, uint16_t blockAlign,
                        uint16_t bits, bool withExtraSize = false)
{
    Bytes b;
    PutLe16(b, tag);
    PutLe16(b, channels);
    PutLe32(b, rate);
    PutLe32(b, bytesPerSecond);
    PutLe16(b, blockAlign);
    PutLe16(b, bits);
    if (withExtraSize) PutLe16(b, 0);
    return b;
}

inline Bytes PcmFormat(uint16_t channels, uint32_t rate, uint16_t bits)
{
    const uint16_t align = static_cast<uint16_t>(channels * bits / 8);
    return FormatBody(1, channels, rate, rate * align, align, bits);
}

// A "smpl" body of `size` bytes with its first loop at offsets 44 and 48
// (when they fit).
inline Bytes SampleChunkBody(uint32_t size, uint32_t loopStart, uint32_t loopEnd)
{
    Bytes b(size, 0);
    if (size >= 48) std::memcpy(b.data() + 44, &loopStart, 4);
    if (size >= 52) std::memcpy(b.data() + 48, &loopEnd, 4);
    return b;
}

// RIFF WAVE image assembled from chunks in the order given; odd bodies get
// their pad byte.
class WaveImage {
public:
    WaveImage &Chunk(const char *id, const Bytes &body)
    {
        chunks_.insert(chunks_.end(), id, id + 4);
        PutLe32(chunks_, static_cast<uint32_t>(body.size()));
        chunks_.insert(chunks_.end(), body.begin(), body.end());
        if (body.size() & 1) chunks_.push_back(0);
        return *this;
    }
    Bytes Build() const
    {
        Bytes b = {'R', 'I', 'F', 'F'};
        PutLe32(b, static_cast<uint32_t>(chunks_.size() + 4));
        b.insert(b.end(), {'W', 'A', 'V', 'E'});
        b.insert(b.end(), chunks_.begin(), chunks_.end());
        return b;
    }

private:
    Bytes chunks_;
};

inline Bytes RandomBytes(size_t size, uint64_t seed)
{
    Bytes b(size);
    for (auto &v : b) v = static_cast<uint8_t>(SplitMix(seed) >> 24);
    return b;
}

inline Bytes SimpleWave(const Bytes &format, const Bytes &data)
{
    return WaveImage().Chunk("fmt ", format).Chunk("data", data).Build();
}

// A memory stream over an image the caller keeps alive.
class MemoryStream {
public:
    explicit MemoryStream(const Bytes &image)
    {
        access_.ops = *Quarn::GetMemStreamOps();
        access_.handle = Quarn::MemStreamOpen(image.data(), static_cast<int>(image.size()));
    }
    ~MemoryStream() { Quarn::MemStreamClose(access_.handle); }
    MemoryStream(const MemoryStream &) = delete;
    MemoryStream &operator=(const MemoryStream &) = delete;
    const Quarn::STREAMACCESS *access() const { return &access_; }

private:
    Quarn::STREAMACCESS access_ = {};
};

inline void WriteWholeFile(const std::wstring &path, const Bytes &bytes)
{
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    if (!bytes.empty()) WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    ASSERT_EQ(written, bytes.size());
}

// A file opened through the file-access table and read with the file stream
// operations.
class FileStream {
public:
    explicit FileStream(const std::wstring &path)
    {
        access_.ops = *Quarn::GetFileStreamOps();
        access_.handle = Quarn::FileAccessOpen(path.c_str(), 0, 1, 0);
        EXPECT_NE(access_.handle, 0);
    }
    ~FileStream()
    {
        if (access_.handle != 0) Quarn::FileAccessClose(access_.handle);
    }
    FileStream(const FileStream &) = delete;
    FileStream &operator=(const FileStream &) = delete;
    const Quarn::STREAMACCESS *access() const { return &access_; }

private:
    Quarn::STREAMACCESS access_ = {};
};

// Opens on construction; terminated when the scope ends if the open worked.
class ScopedDecoder {
public:
    ScopedDecoder(const Quarn::STREAMACCESS *stream, int mask = 0, int oggBytes = 2, int vorbisVariant = 0)
    {
        std::memset(&decoder_, 0, sizeof(decoder_));
        result_ = Quarn::SetupSoundDecoder(&decoder_, stream, mask, oggBytes, vorbisVariant);
    }
    ~ScopedDecoder()
    {
        if (result_ == 0) Quarn::TerminateSoundDecoder(&decoder_);
    }
    ScopedDecoder(const ScopedDecoder &) = delete;
    ScopedDecoder &operator=(const ScopedDecoder &) = delete;
    int result() const { return result_; }
    Quarn::SoundDecoder *get() { return &decoder_; }

    // The whole sound through DecodeSoundToMemory; empty on failure.
    Bytes DecodeAll(WAVEFORMATEX *format = nullptr)
    {
        WAVEFORMATEX f = {};
        void *pcm = nullptr;
        int size = 0;
        if (Quarn::DecodeSoundToMemory(&decoder_, &f, &pcm, &size) != 0) return {};
        Bytes out(static_cast<const uint8_t *>(pcm), static_cast<const uint8_t *>(pcm) + size);
        Quarn::TrackedFree(pcm);
        if (format != nullptr) *format = f;
        return out;
    }
    // The sound through ReadSoundDecoder in pieces of `piece` bytes, up to
    // `limit` bytes.
    Bytes ReadAll(int piece, size_t limit = 1u << 30)
    {
        Bytes out;
        std::vector<uint8_t> buffer(static_cast<size_t>(piece));
        for (;;) {
            const int n = Quarn::ReadSoundDecoder(&decoder_, buffer.data(), piece);
            if (n <= 0) break;
            out.insert(out.end(), buffer.begin(), buffer.begin() + n);
            if (n < piece || out.size() > limit) break;
        }
        return out;
    }

private:
    Quarn::SoundDecoder decoder_;
    int result_ = -1;
};

} // namespace QnTest
