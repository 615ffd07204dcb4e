// Memory primitives: the engine's byte-loop copy against the C runtime's.

#include "QnBench.h"
#include "Quarn.h"

#include <cstring>
#include <vector>

namespace {

void RunMemCopy(const QnBench::Options &options)
{
    const size_t size = 1 << 20;
    const int repeats = options.quick ? 4 : 64;
    std::vector<unsigned char> source(size), destination(size);
    QnBench::SplitMix64 rng(0x1A2B3C4D);
    for (unsigned char &b : source) b = static_cast<unsigned char>(rng.Next());

    const int passes = options.quick ? 2 : 7;
    const double engine = QnBench::BestOf(passes, [&] {
        for (int i = 0; i < repeats; ++i) Quarn::MemCopy(destination.data(), source.data(), size);
    });
    const double runtime = QnBench::BestOf(passes, [&] {
        for (int i = 0; i < repeats; ++i) std::memcpy(destination.data(), source.data(), size);
    });
    const double megabytes = static_cast<double>(size) * repeats / 1e6;
    QnBench::PrintCompared("MemCopy 1 MiB", megabytes / engine, "msvcrt memcpy", megabytes / runtime, "MB/s");
}

QnBench::Register reg("memcopy", RunMemCopy);

} // namespace
