// Compression corpus: the archive LZ codec against zlib at level 6. Reports
// decode throughput (MB/s of output) and the compression ratio of each.

#include "Quarn.h"
#include "QnBench.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Used when no text files are given: a few paragraphs of plain prose.
const char FallbackText[] =
    "The mist came down from the mountain before dawn, and with it came the old stories: of the shrine "
    "bell that rang with no hand on the rope, of the lanterns that walked the ridge path in single file, "
    "and of the swordswoman who climbed after them and did not come back until the snow had melted. "
    "Nobody in the village believed those stories any more, or so they said, yet every house kept a "
    "charm above its door and every child knew the counting song that keeps the foxes away.\n"
    "She packed rice balls, a whetstone, a spare pair of straw sandals and her grandmother's charm, "
    "and she left before the rooster, because a journey that begins in daylight is watched by too many "
    "eyes. The path was steep and wet; the cedars dripped; somewhere above her a bell rang once.\n";

std::vector<unsigned char> Corpus(const QnBench::Options &options, bool &usedFallback)
{
    std::vector<unsigned char> text;
    for (const std::wstring &path : options.textFiles) {
        FILE *f = _wfopen(path.c_str(), L"rb");
        if (f == nullptr) continue;
        unsigned char buffer[65536];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0) text.insert(text.end(), buffer, buffer + n);
        std::fclose(f);
    }
    usedFallback = text.empty();
    if (usedFallback) text.assign(FallbackText, FallbackText + sizeof(FallbackText) - 1);

    const size_t half = 4u << 20;
    std::vector<unsigned char> corpus(2 * half);
    for (size_t i = 0; i < half; ++i) corpus[i] = text[i % text.size()];
    const std::vector<unsigned char> image = QnBench::ImageLikeData();
    std::memcpy(corpus.data() + half, image.data(), half);
    return corpus;
}

void RunArchiveLz(const QnBench::Options &options)
{
    bool fallback = false;
    std::vector<unsigned char> corpus = Corpus(options, fallback);
    if (options.quick) corpus.resize(256 * 1024);
    if (fallback) std::printf("compression corpus: no text files given, using the program's own text\n");
    const int size = static_cast<int>(corpus.size());

    std::vector<unsigned char> lz(2 * corpus.size() + Quarn::ARCHIVE_LZ_HEADER_SIZE);
    const int lzSize = Quarn::EncodeArchiveLz(corpus.data(), size, lz.data());
    uLongf zSize = compressBound(static_cast<uLong>(corpus.size()));
    std::vector<unsigned char> z(zSize);
    compress2(z.data(), &zSize, corpus.data(), static_cast<uLong>(corpus.size()), 6);

    std::vector<unsigned char> out(corpus.size());
    const int passes = options.quick ? 2 : 7;
    const double lzTime = QnBench::BestOf(passes, [&] { Quarn::DecodeArchiveLz(lz.data(), out.data()); });
    if (std::memcmp(out.data(), corpus.data(), corpus.size()) != 0) std::printf("archive LZ: round trip FAILED\n");
    const double zTime = QnBench::BestOf(passes, [&] {
        uLongf n = static_cast<uLongf>(out.size());
        uncompress(out.data(), &n, z.data(), zSize);
    });
    const double megabytes = static_cast<double>(corpus.size()) / 1e6;
    QnBench::PrintCompared("archive LZ decode", megabytes / lzTime, "zlib level 6 uncompress", megabytes / zTime, "MB/s");
    QnBench::PrintCompared("archive LZ compression ratio", static_cast<double>(size) / lzSize, "zlib level 6",
                           static_cast<double>(corpus.size()) / static_cast<double>(zSize), "x");
}

QnBench::Register reg("archive-lz", RunArchiveLz);

} // namespace
