// Ogg Vorbis and Opus decode: a 60-s stereo 44.1-kHz Vorbis file (quality 5)
// and a 60-s stereo Opus file (128 kbit/s), made at build time beside the
// program (bench.ogg, bench.opus), decoded whole from memory through the
// engine's decoder, against ov_read and op_read called bare on the same bytes
// into one block.

#include "QnBench.h"
#include "Quarn.h"

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <opusfile.h>
#include <vorbis/vorbisfile.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// The bare libraries read the bytes through a cursor of their own.
struct Cursor {
    const std::vector<unsigned char> *bytes;
    size_t at;
};

size_t CursorRead(void *buffer, size_t size, size_t count, void *source)
{
    auto *c = static_cast<Cursor *>(source);
    size_t n = size * count;
    if (n > c->bytes->size() - c->at) n = c->bytes->size() - c->at;
    std::memcpy(buffer, c->bytes->data() + c->at, n);
    c->at += n;
    return size == 0 ? 0 : n / size;
}

int CursorSeek(void *source, ogg_int64_t offset, int origin)
{
    auto *c = static_cast<Cursor *>(source);
    const auto size = static_cast<ogg_int64_t>(c->bytes->size());
    const ogg_int64_t to = (origin == SEEK_SET ? 0 : origin == SEEK_CUR ? static_cast<ogg_int64_t>(c->at) : size) + offset;
    if (to < 0 || to > size) return -1;
    c->at = static_cast<size_t>(to);
    return 0;
}

long CursorTell(void *source)
{
    return static_cast<long>(static_cast<Cursor *>(source)->at);
}

int OpusRead(void *source, unsigned char *buffer, int bytes)
{
    return static_cast<int>(CursorRead(buffer, 1, static_cast<size_t>(bytes), source));
}

int OpusSeek(void *source, opus_int64 offset, int origin)
{
    return CursorSeek(source, offset, origin);
}

opus_int64 OpusTell(void *source)
{
    return CursorTell(source);
}

// ov_read in 4,096-byte steps straight into a block of the whole length,
// allocated by the first pass and kept (the best pass is the figure, so the
// reference pays no allocation: the stricter comparison).
size_t VorbisBarePass(const std::vector<unsigned char> &file, std::vector<char> &out)
{
    Cursor cursor = {&file, 0};
    OggVorbis_File vf;
    const ov_callbacks callbacks = {CursorRead, CursorSeek, nullptr, CursorTell};
    if (ov_open_callbacks(&cursor, &vf, nullptr, 0, callbacks) != 0) return 0;
    const vorbis_info *info = ov_info(&vf, -1);
    out.resize(static_cast<size_t>(ov_pcm_total(&vf, -1)) * static_cast<size_t>(info->channels) * 2);
    size_t made = 0;
    int link = 0;
    for (;;) {
        const size_t room = out.size() - made < 4096 ? out.size() - made : 4096;
        if (room == 0) break;
        const long n = ov_read(&vf, out.data() + made, static_cast<int>(room), 0, 2, 1, &link);
        if (n == 0) break;
        if (n > 0) made += static_cast<size_t>(n);
    }
    ov_clear(&vf);
    return made;
}

// op_read in 2,048-value steps straight into a kept block of the whole length.
size_t OpusBarePass(const std::vector<unsigned char> &file, std::vector<char> &out)
{
    Cursor cursor = {&file, 0};
    const OpusFileCallbacks callbacks = {OpusRead, OpusSeek, OpusTell, nullptr};
    OggOpusFile *of = op_open_callbacks(&cursor, &callbacks, nullptr, 0, nullptr);
    if (of == nullptr) return 0;
    const int channels = op_channel_count(of, -1);
    out.resize(static_cast<size_t>(op_pcm_total(of, -1)) * static_cast<size_t>(channels) * 2);
    size_t made = 0;
    for (;;) {
        const size_t room = (out.size() - made) / 2 < 2048 ? (out.size() - made) / 2 : 2048;
        if (room == 0) break;
        const int n = op_read(of, reinterpret_cast<opus_int16 *>(out.data() + made), static_cast<int>(room), nullptr);
        if (n == 0) break;
        if (n > 0) made += static_cast<size_t>(n) * static_cast<size_t>(channels) * 2;
    }
    op_free(of);
    return made;
}

void RunOne(const char *name, const wchar_t *fileName, const char *referenceName,
            size_t (*bare)(const std::vector<unsigned char> &, std::vector<char> &), const QnBench::Options &options)
{
    const std::vector<unsigned char> file = QnBench::ReadBesideProgram(fileName);
    if (file.size() < 64) {
        std::printf("%s: %ls is missing beside the program\n", name, fileName);
        return;
    }
    WAVEFORMATEX format = {};
    std::vector<char> out;
    size_t engineBytes = 0, bareBytes = 0;
    // Engine and bare passes alternate, each side keeping its best: on a
    // shared machine a block of one side's passes can meet other work that
    // the other side's block escapes, which moved the ratio by a fifth.
    const int passes = options.quick ? 1 : 7;
    double engine = 1e300, reference = 1e300;
    for (int i = 0; i < passes; ++i) {
        const double e = QnBench::BestOf(1, [&] { engineBytes = QnBench::DecodeThroughEngine(file, &format); });
        const double r = QnBench::BestOf(1, [&] { bareBytes = bare(file, out); });
        if (e < engine) engine = e;
        if (r < reference) reference = r;
    }
    if (engineBytes == 0 || engineBytes != bareBytes || format.nAvgBytesPerSec == 0) {
        std::printf("%s: FAILED (engine %zu bytes, bare %zu)\n", name, engineBytes, bareBytes);
        return;
    }
    const double seconds = static_cast<double>(engineBytes) / format.nAvgBytesPerSec;
    QnBench::PrintCompared(name, seconds / engine, referenceName, seconds / reference, "x real time");
}

void RunOggDecode(const QnBench::Options &options)
{
    RunOne("Ogg Vorbis decode", L"bench.ogg", "ov_read bare", VorbisBarePass, options);
    RunOne("Opus decode", L"bench.opus", "op_read bare", OpusBarePass, options);
}

QnBench::Register reg("ogg-decode", RunOggDecode);

} // namespace
