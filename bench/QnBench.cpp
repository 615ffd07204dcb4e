// The frame of both benchmark programs (QnBench and QnBenchEngine). Runs
// every workload the program registered, or those named on the command line;
// "--quick" makes each one short. A name the program does not know is said
// so, since the two programs hold different workloads. The engine's log goes
// to a temporary folder of the run's own, removed at the end: the programs
// run inside the build tree, the tests' smoke runs among test programs, and
// a run that still wrote a "Log.txt" where it runs fails.

#include "QnBench.h"
#include "QnTemporaryFolder.h"
#include "Quarn.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <optional>

namespace QnBench {

std::vector<Workload> &Workloads()
{
    static std::vector<Workload> list;
    return list;
}

void PrintFigure(const std::string &name, double value, const char *unit)
{
    std::printf("%s: %.3f %s\n", name.c_str(), value, unit);
}

void PrintCompared(const std::string &name, double value, const std::string &referenceName, double reference,
                   const char *unit)
{
    PrintFigure(name, value, unit);
    PrintFigure(name + " reference (" + referenceName + ")", reference, unit);
    PrintFigure(name + " ratio", reference != 0.0 ? value / reference : 0.0, "x");
}

namespace {

// The value at fraction q of a sorted list, between neighbours.
double Quantile(const std::vector<double> &sorted, double q)
{
    const double at = q * static_cast<double>(sorted.size() - 1);
    const size_t below = static_cast<size_t>(at);
    if (below + 1 >= sorted.size()) return sorted.back();
    return sorted[below] + (sorted[below + 1] - sorted[below]) * (at - static_cast<double>(below));
}

} // namespace

double CalibrationGigabytesPerSecond()
{
    // memcpy of 1 MiB between two blocks, best of a few passes of 0.05 s:
    // the same figure at both ends of a run shows whether the machine's
    // speed held while the workloads were timed.
    const size_t bytes = 1 << 20;
    std::vector<unsigned char> from(bytes, 0x5A), to(bytes);
    double best = 0;
    for (int pass = 0; pass < 5; ++pass) {
        int copies = 0;
        const double t0 = Seconds();
        double t = 0;
        do {
            std::memcpy(to.data(), from.data(), bytes);
            from[static_cast<size_t>(copies) & (bytes - 1)] = to[bytes - 1 - (static_cast<size_t>(copies) & 255)];
            ++copies;
            t = Seconds() - t0;
        } while (t < 0.05);
        best = std::max(best, static_cast<double>(bytes) * copies / t / 1e9);
    }
    return best;
}

PairedFigures TimePairs(int rounds, double unitsPerRound, const std::function<void()> &engine,
                        const std::function<void()> &reference)
{
    std::vector<double> engineRates, referenceRates, ratios;
    auto timed = [](const std::function<void()> &fn) {
        const double t0 = Seconds();
        fn();
        return Seconds() - t0;
    };
    for (int round = 0; round < rounds; ++round) {
        double e = 0, r = 0;
        if (round % 2 == 0) {
            e = timed(engine);
            r = timed(reference);
        } else {
            r = timed(reference);
            e = timed(engine);
        }
        engineRates.push_back(unitsPerRound / e);
        referenceRates.push_back(unitsPerRound / r);
        ratios.push_back(r / e);
    }
    PairedFigures f;
    if (rounds <= 0) return f;
    std::sort(engineRates.begin(), engineRates.end());
    std::sort(referenceRates.begin(), referenceRates.end());
    std::sort(ratios.begin(), ratios.end());
    f.engine = Quantile(engineRates, 0.5);
    f.reference = Quantile(referenceRates, 0.5);
    f.ratio = Quantile(ratios, 0.5);
    f.lowest = ratios.front();
    f.lowerQuartile = Quantile(ratios, 0.25);
    f.upperQuartile = Quantile(ratios, 0.75);
    f.highest = ratios.back();
    f.rounds = rounds;
    return f;
}

void PrintPaired(const std::string &name, const PairedFigures &figures, const std::string &referenceName,
                 const char *unit)
{
    PrintFigure(name, figures.engine, unit);
    PrintFigure(name + " reference (" + referenceName + ")", figures.reference, unit);
    PrintFigure(name + " ratio", figures.ratio, "x");
    std::printf("%s ratio spread: lowest %.3f, quartiles %.3f to %.3f, highest %.3f (median of %d alternating rounds)\n",
                name.c_str(), figures.lowest, figures.lowerQuartile, figures.upperQuartile, figures.highest,
                figures.rounds);
}

} // namespace QnBench

int wmain(int argc, wchar_t **argv)
{
    QnBench::Options options;
    std::vector<std::wstring> only;
    for (int i = 1; i < argc; ++i) {
        if (std::wcscmp(argv[i], L"--quick") == 0)
            options.quick = true;
        else if (std::wcsncmp(argv[i], L"--text=", 7) == 0)
            options.textFiles.push_back(argv[i] + 7);
        else
            only.push_back(argv[i]);
    }
    std::optional<QnTools::OwnLogFolder> logFolder(std::in_place);
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL);
    // A run whose memcpy speed moved by more than a tenth between its start
    // and its end shared the machine with other work: its figures are marked
    // "noisy" and are not to be quoted.
    const double calibrationStart = QnBench::CalibrationGigabytesPerSecond();
    std::printf("calibration (memcpy 1 MiB) at start: %.3f GB/s\n", calibrationStart);
    std::fflush(stdout);
    int unknown = 0;
    for (const std::wstring &name : only) {
        const std::string narrow(name.begin(), name.end());
        bool known = false;
        for (const QnBench::Workload &w : QnBench::Workloads()) known = known || narrow == w.name;
        if (!known) {
            std::printf("%s: not a workload of this program\n", narrow.c_str());
            ++unknown;
        }
    }
    for (const QnBench::Workload &w : QnBench::Workloads()) {
        if (!only.empty()) {
            bool wanted = false;
            for (const std::wstring &name : only) {
                std::string narrow(name.begin(), name.end());
                if (narrow == w.name) wanted = true;
            }
            if (!wanted) continue;
        }
        w.run(options);
        std::fflush(stdout);
    }
    const double calibrationEnd = QnBench::CalibrationGigabytesPerSecond();
    const double drift = calibrationStart > 0 ? std::fabs(calibrationEnd - calibrationStart) / calibrationStart : 1.0;
    std::printf("calibration (memcpy 1 MiB) at end: %.3f GB/s, %.1f %% from the start: %s\n", calibrationEnd,
                drift * 100.0, drift > 0.10 ? "noisy" : "steady");
    const int result = unknown == 0 && !logFolder->LogLeftInWorkingFolder() ? 0 : 1;
    logFolder.reset();
    std::fflush(stdout);
    std::fflush(stderr);
    // Every figure is written: the program ends here, as the test programs
    // do, rather than through the ordinary exit, whose teardown of the
    // system's sound, media and pool threads Wine on a busy machine now and
    // then cuts short with a kill, so a finished run read as a killed one.
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(result));
    return result;
}

namespace QnBench {

std::wstring PathBesideProgram(const wchar_t *name)
{
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    const std::wstring full(path, length);
    return full.substr(0, full.find_last_of(L"\\/") + 1) + name;
}

std::vector<unsigned char> ReadBesideProgram(const wchar_t *name)
{
    std::vector<unsigned char> bytes;
    FILE *f = _wfopen(PathBesideProgram(name).c_str(), L"rb");
    if (f == nullptr) return bytes;
    unsigned char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(f);
    return bytes;
}

size_t DecodeThroughEngine(const std::vector<unsigned char> &file, WAVEFORMATEX *format, int disableMask)
{
    const intptr_t memory = Quarn::MemStreamOpen(file.data(), static_cast<int>(file.size()));
    Quarn::STREAMACCESS access = {*Quarn::GetMemStreamOps(), memory};
    Quarn::SoundDecoder decoder = {};
    size_t bytes = 0;
    if (Quarn::SetupSoundDecoder(&decoder, &access, disableMask, 2, 0) == 0) {
        void *pcm = nullptr;
        int size = 0;
        if (Quarn::DecodeSoundToMemory(&decoder, format, &pcm, &size) == 0) bytes = static_cast<size_t>(size);
        Quarn::TerminateSoundDecoder(&decoder);
        Quarn::TrackedFree(pcm);
    }
    Quarn::MemStreamClose(memory);
    return bytes;
}

std::vector<unsigned char> ImageLikeData()
{
    std::vector<unsigned char> image(1024 * 1024 * 4);
    SplitMix64 rng(0x1A2B3C4D);
    auto clamp = [](int v) { return static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v); };
    auto noise = [](uint64_t draw, int byte) { return static_cast<int>((draw >> (8 * byte)) & 15) - 8; };
    for (int y = 0; y < 1024; ++y) {
        for (int x = 0; x < 1024; ++x) {
            const uint64_t draw = rng.Next();
            unsigned char *p = &image[(static_cast<size_t>(y) * 1024 + x) * 4];
            p[0] = clamp(x / 4 + noise(draw, 0));
            p[1] = clamp(y / 4 + noise(draw, 1));
            p[2] = clamp((x + y) / 8 + noise(draw, 2));
            p[3] = 255;
        }
    }
    return image;
}

} // namespace QnBench
