// Compression corpus: the archive LZ codec against zlib at level 6. Reports
// decode throughput (MB/s of output) and the compression ratio of each.

#include "Quarn.h"
#include "QnBench.h"

#include <zlib.h>

#include <algorithm>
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

// The design texts kept beside the project, when this machine has them: the
// folder is looked for beside each folder above the program, and its ".md"
// files are taken in byte order of their names.
std::vector<std::wstring> DefaultTextFiles(std::wstring &folder)
{
    wchar_t module[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, module, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return {};
    std::wstring above(module, length);
    for (;;) {
        const size_t cut = above.find_last_of(L"\\/");
        if (cut == std::wstring::npos) return {};
        above.resize(cut);
        const std::wstring candidate = above + L"\\shared\\spec";
        std::vector<std::wstring> files;
        WIN32_FIND_DATAW found;
        const HANDLE find = FindFirstFileW((candidate + L"\\*.md").c_str(), &found);
        if (find == INVALID_HANDLE_VALUE) continue;
        do {
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) files.push_back(candidate + L"\\" + found.cFileName);
        } while (FindNextFileW(find, &found));
        FindClose(find);
        std::sort(files.begin(), files.end());
        folder = candidate;
        return files;
    }
}

std::vector<unsigned char> ReadFiles(const std::vector<std::wstring> &paths)
{
    std::vector<unsigned char> text;
    for (const std::wstring &path : paths) {
        FILE *f = _wfopen(path.c_str(), L"rb");
        if (f == nullptr) continue;
        unsigned char buffer[65536];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0) text.insert(text.end(), buffer, buffer + n);
        std::fclose(f);
    }
    return text;
}

std::string Narrow(const std::wstring &wide)
{
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<size_t>(n > 0 ? n : 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, s.data(), n, nullptr, nullptr);
    s.pop_back();
    return s;
}

// Text files from the command line, else the design texts, else the
// program's own text; says which it took.
std::vector<unsigned char> Corpus(const QnBench::Options &options)
{
    std::vector<unsigned char> text;
    if (!options.textFiles.empty()) {
        text = ReadFiles(options.textFiles);
        if (!text.empty())
            std::printf("compression corpus: %u text file(s) from the command line, %u bytes\n",
                        static_cast<unsigned>(options.textFiles.size()), static_cast<unsigned>(text.size()));
    } else {
        std::wstring folder;
        const std::vector<std::wstring> files = DefaultTextFiles(folder);
        text = ReadFiles(files);
        if (!text.empty())
            std::printf("compression corpus: the %u texts of %s, %u bytes\n",
                        static_cast<unsigned>(files.size()), Narrow(folder).c_str(), static_cast<unsigned>(text.size()));
    }
    if (text.empty()) {
        std::printf("compression corpus: no text files found, using the program's own text\n");
        text.assign(FallbackText, FallbackText + sizeof(FallbackText) - 1);
    }

    const size_t half = 4u << 20;
    std::vector<unsigned char> corpus(2 * half);
    for (size_t i = 0; i < half; ++i) corpus[i] = text[i % text.size()];
    const std::vector<unsigned char> image = QnBench::ImageLikeData();
    std::memcpy(corpus.data() + half, image.data(), half);
    return corpus;
}

void RunArchiveLz(const QnBench::Options &options)
{
    std::vector<unsigned char> corpus = Corpus(options);
    if (options.quick) corpus.resize(256 * 1024);
    const int size = static_cast<int>(corpus.size());

    std::vector<unsigned char> lz(2 * corpus.size() + Quarn::ARCHIVE_LZ_HEADER_SIZE);
    const int lzSize = Quarn::EncodeArchiveLz(corpus.data(), size, lz.data());
    uLongf zSize = compressBound(static_cast<uLong>(corpus.size()));
    std::vector<unsigned char> z(zSize);
    compress2(z.data(), &zSize, corpus.data(), static_cast<uLong>(corpus.size()), 6);

    std::vector<unsigned char> out(corpus.size());
    Quarn::DecodeArchiveLz(lz.data(), out.data());
    if (std::memcmp(out.data(), corpus.data(), corpus.size()) != 0) std::printf("archive LZ: round trip FAILED\n");
    // Each round times both decoders back to back, the one that goes first
    // changing every round, and the figure is the median of the rounds'
    // ratios, so that other work on a shared machine meets both sides alike.
    const int rounds = options.quick ? 3 : 31;
    const QnBench::PairedFigures figures = QnBench::TimePairs(
        rounds, static_cast<double>(corpus.size()) / 1e6, [&] { Quarn::DecodeArchiveLz(lz.data(), out.data()); },
        [&] {
            uLongf n = static_cast<uLongf>(out.size());
            uncompress(out.data(), &n, z.data(), zSize);
        });
    QnBench::PrintPaired("archive LZ decode", figures, "zlib level 6 uncompress", "MB/s");
    QnBench::PrintCompared("archive LZ compression ratio", static_cast<double>(size) / lzSize, "zlib level 6",
                           static_cast<double>(corpus.size()) / static_cast<double>(zSize), "x");
}

QnBench::Register reg("archive-lz", RunArchiveLz);

} // namespace
