// The Ogg libraries called bare on a copy of a file's bytes: the reference
// the engine's Vorbis and Opus decoding is compared with, in the decoder
// tests and in the test of the sound a played file really makes.
#pragma once

#include "QnSoundTestWave.h"

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <opusfile.h>
#include <vorbis/vorbisfile.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>

namespace QnTest {

inline Bytes ReadFixture(const char *name)
{
    std::ifstream in(name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The libraries called directly on a copy of the bytes.
struct Cursor {
    const Bytes *bytes;
    size_t at;
};

inline size_t CursorRead(void *buffer, size_t size, size_t count, void *source)
{
    auto *c = static_cast<Cursor *>(source);
    const size_t n = std::min(size * count, c->bytes->size() - c->at);
    std::memcpy(buffer, c->bytes->data() + c->at, n);
    c->at += n;
    return size == 0 ? 0 : n / size;
}

inline int CursorSeek(void *source, ogg_int64_t offset, int origin)
{
    auto *c = static_cast<Cursor *>(source);
    const int64_t base = origin == 0 ? 0 : origin == 1 ? static_cast<int64_t>(c->at) : static_cast<int64_t>(c->bytes->size());
    const int64_t to = base + offset;
    if (to < 0 || to > static_cast<int64_t>(c->bytes->size())) return -1;
    c->at = static_cast<size_t>(to);
    return 0;
}

inline long CursorTell(void *source)
{
    return static_cast<long>(static_cast<Cursor *>(source)->at);
}

inline int OpusCursorRead(void *source, unsigned char *buffer, int bytes)
{
    return static_cast<int>(CursorRead(buffer, 1, static_cast<size_t>(bytes), source));
}

inline int OpusCursorSeek(void *source, opus_int64 offset, int origin)
{
    return CursorSeek(source, offset, origin);
}

inline opus_int64 OpusCursorTell(void *source)
{
    return CursorTell(source);
}

// One file open in the library itself, read and seeked in the same order as
// the engine's decoder under test: Opus output depends on what the handle
// decoded before (its dither runs on across a seek), so a reference for a
// read after a seek must have the same history.
class BareOggReader {
public:
    BareOggReader(const Bytes &file, bool opus) : cursor_{&file, 0}
    {
        if (opus) {
            const OpusFileCallbacks callbacks = {OpusCursorRead, OpusCursorSeek, OpusCursorTell, nullptr};
            opus_ = op_open_callbacks(&cursor_, &callbacks, nullptr, 0, nullptr);
            if (opus_ != nullptr) frameBytes_ = op_channel_count(opus_, -1) * 2;
        } else {
            const ov_callbacks callbacks = {CursorRead, CursorSeek, nullptr, CursorTell};
            vorbisOpen_ = ov_open_callbacks(&cursor_, &vorbis_, nullptr, 0, callbacks) == 0;
            if (vorbisOpen_) frameBytes_ = ov_info(&vorbis_, -1)->channels * 2;
        }
    }
    ~BareOggReader()
    {
        if (opus_ != nullptr) op_free(opus_);
        if (vorbisOpen_) ov_clear(&vorbis_);
    }
    BareOggReader(const BareOggReader &) = delete;
    BareOggReader &operator=(const BareOggReader &) = delete;

    // Whole steps of the library until `limit` bytes or the end, cut to `limit`.
    Bytes Read(size_t limit = SIZE_MAX)
    {
        Bytes out;
        char buffer[4096];
        while (out.size() < limit) {
            long n = 0;
            if (opus_ != nullptr) {
                n = op_read(opus_, reinterpret_cast<opus_int16 *>(buffer), sizeof(buffer) / 2, nullptr);
                if (n > 0) n *= frameBytes_;
            } else if (vorbisOpen_) {
                int link = 0;
                n = ov_read(&vorbis_, buffer, sizeof(buffer), 0, 2, 1, &link);
            }
            if (n == 0) break;
            if (n > 0) out.insert(out.end(), buffer, buffer + n);
        }
        if (out.size() > limit) out.resize(limit);
        return out;
    }
    void Seek(int64_t frame)
    {
        if (opus_ != nullptr) op_pcm_seek(opus_, frame);
        if (vorbisOpen_) ov_pcm_seek(&vorbis_, frame);
    }
    bool open() const { return opus_ != nullptr || vorbisOpen_; }

private:
    Cursor cursor_;
    OggOpusFile *opus_ = nullptr;
    OggVorbis_File vorbis_ = {};
    bool vorbisOpen_ = false;
    int frameBytes_ = 0;
};

// The whole Vorbis decode, or from `frame` on after the library's own seek
// there when `frame` is 0 or more; at most `limit` bytes of it.
inline Bytes VorbisBare(const Bytes &file, int64_t frame = -1, size_t limit = SIZE_MAX)
{
    BareOggReader reader(file, false);
    if (frame >= 0) reader.Seek(frame);
    return reader.Read(limit);
}

} // namespace QnTest
