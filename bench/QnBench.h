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

// Engine and reference timed in alternating rounds, the side that goes first
// changing every round, so that a load spike or a cache state is as likely
// to fall on either. Each round gives its own ratio (engine rate over
// reference rate); the figure is the median of those, with their spread,
// and the rates are each side's median. Meant for a shared, loaded machine,
// where a best-of over separate blocks of passes favours whichever block
// happened to run in a quiet moment.
struct PairedFigures {
    double engine = 0, reference = 0;   // median rates, units per second
    double ratio = 0;                   // median of the rounds' ratios
    double lowest = 0, lowerQuartile = 0, upperQuartile = 0, highest = 0;
    int rounds = 0;
};
PairedFigures TimePairs(int rounds, double unitsPerRound, const std::function<void()> &engine,
                        const std::function<void()> &reference);
// Prints the rates, the median ratio and its spread.
void PrintPaired(const std::string &name, const PairedFigures &figures, const std::string &referenceName,
                 const char *unit);

// memcpy of 1 MiB in GB/s, the run's calibration figure.
double CalibrationGigabytesPerSecond();

// The full path of a file made at build time beside the program.
std::wstring PathBesideProgram(const wchar_t *name);
// The bytes of a file made at build time beside the program; empty when it
// is missing.
std::vector<unsigned char> ReadBesideProgram(const wchar_t *name);

// One pass of a sound decode through the engine, as programs load sounds:
// a memory stream over the file, SetupSoundDecoder (mask 0, 16-bit Ogg
// output, no variant), DecodeSoundToMemory and the cleanup. PCM bytes made,
// or 0 when the decode failed.
// `disableMask` as SetupSoundDecoder takes it (0: every decoder).
size_t DecodeThroughEngine(const std::vector<unsigned char> &file, WAVEFORMATEX *format, int disableMask = 0);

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
