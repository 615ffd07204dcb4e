// Shared pieces of the benchmark program: the workload random generator, a
// wall clock, the figure printer and the registry that each workload source
// adds itself to.
#pragma once

#include "QnSplitMix64.h"

#include <windows.h>
#include <mmsystem.h>   // WAVEFORMATEX of the sound decode workloads

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace QnBench {

// splitmix64: the generator every workload's input is drawn from.
using SplitMix64 = QnTools::SplitMix64;

inline double Seconds()
{
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Times fn over `passes` runs and returns the best (shortest) run in seconds.
inline double BestOf(int passes, const std::function<void()> &fn)
{
    double best = 1e300;
    for (int i = 0; i < passes; ++i) {
        const double t0 = Seconds();
        fn();
        const double t = Seconds() - t0;
        if (t < best) best = t;
    }
    return best;
}

// The bytes of a file made at build time beside the program; empty when it
// is missing.
std::vector<unsigned char> ReadBesideProgram(const wchar_t *name);

// One pass of a sound decode through the engine, as programs load sounds:
// a memory stream over the file, SetupSoundDecoder (mask 0, 16-bit Ogg
// output, no variant), DecodeSoundToMemory and the cleanup. PCM bytes made,
// or 0 when the decode failed.
size_t DecodeThroughEngine(const std::vector<unsigned char> &file, WAVEFORMATEX *format);

// 1024 x 1024 RGBA8 image-like data: gradients with a little noise.
std::vector<unsigned char> ImageLikeData();

struct Options {
    bool quick = false;   // a short run that only shows the program works
    std::vector<std::wstring> textFiles;   // text for the compression corpus, in order
};

// Prints "name: value unit".
void PrintFigure(const std::string &name, double value, const char *unit);
// Prints the figure, its reference measured in the same run, and the ratio.
void PrintCompared(const std::string &name, double value, const std::string &referenceName, double reference,
                   const char *unit);

struct Workload {
    const char *name;
    void (*run)(const Options &);
};
std::vector<Workload> &Workloads();

struct Register {
    Register(const char *name, void (*run)(const Options &)) { Workloads().push_back({name, run}); }
};

} // namespace QnBench
