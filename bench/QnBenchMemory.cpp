// Memory primitives: the engine's MemCopy, MemMove, MemFill, MemFill32 and
// MemCompare against the C runtime's memcpy, memmove, memset and memcmp on
// the same blocks, at 64 B, 4 KiB and 1 MiB, aligned and at odd offsets.

#include "QnBench.h"
#include "Quarn.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Keeps the compiler from merging or dropping the repeated calls.
inline void Barrier() { asm volatile("" ::: "memory"); }

// Calls fn in batches until at least `seconds` have passed; bytes per second.
template <class Fn>
double Rate(double seconds, size_t bytesPerCall, Fn &&fn)
{
    const int batch = bytesPerCall >= (1u << 20) ? 4 : bytesPerCall >= 4096 ? 256 : 16384;
    long long calls = 0;
    const double t0 = QnBench::Seconds();
    double elapsed = 0.0;
    do {
        for (int i = 0; i < batch; ++i) {
            fn();
            Barrier();
        }
        calls += batch;
        elapsed = QnBench::Seconds() - t0;
    } while (elapsed < seconds);
    return static_cast<double>(calls) * static_cast<double>(bytesPerCall) / elapsed;
}

struct Blocks {
    std::vector<unsigned char> source, destination;
    unsigned char *Source(size_t offset) { return Aligned(source) + offset; }
    unsigned char *Destination(size_t offset) { return Aligned(destination) + offset; }
    static unsigned char *Aligned(std::vector<unsigned char> &v)
    {
        const uintptr_t at = reinterpret_cast<uintptr_t>(v.data());
        return v.data() + ((16 - (at & 15)) & 15);
    }
};

// Engine and reference alternate; each keeps its best round.
template <class Engine, class Reference>
void Compare(const QnBench::Options &options, const std::string &name, size_t size, const char *referenceName,
             Engine &&engine, Reference &&reference)
{
    // Many short alternating rounds: on a shared machine the best round of
    // each side is the one least disturbed by other work.
    const double seconds = options.quick ? 0.02 : 0.2;
    const int rounds = options.quick ? 1 : 5;
    double bestEngine = 0.0, bestReference = 0.0;
    for (int r = 0; r < rounds; ++r) {
        const double e = Rate(seconds, size, engine);
        const double c = Rate(seconds, size, reference);
        if (e > bestEngine) bestEngine = e;
        if (c > bestReference) bestReference = c;
    }
    QnBench::PrintCompared(name, bestEngine / 1e9, referenceName, bestReference / 1e9, "GB/s");
}

std::string SizeName(size_t size)
{
    return size >= (1u << 20) ? std::to_string(size >> 20) + " MiB"
           : size >= 1024     ? std::to_string(size >> 10) + " KiB"
                              : std::to_string(size) + " B";
}

void RunMemory(const QnBench::Options &options)
{
    const size_t largest = 1u << 20;
    const std::vector<unsigned char> image = QnBench::ImageLikeData();
    Blocks blocks;
    blocks.source.assign(image.begin(), image.begin() + static_cast<long>(largest + 64));
    blocks.destination.assign(image.rbegin(), image.rbegin() + static_cast<long>(largest + 64));

    struct Placement {
        size_t source, destination;
        const char *suffix;
    };
    const Placement placements[] = {{0, 0, ""}, {1, 3, ", offsets 1 and 3"}};
    // The size comes from memory the compiler cannot see through, so the
    // reference really calls the runtime instead of an inlined copy.
    volatile size_t opaque = 0;
    for (const size_t fixed : {size_t{64}, size_t{4096}, largest}) {
        opaque = fixed;
        const size_t size = opaque;
        for (const Placement &at : placements) {
            unsigned char *d = blocks.Destination(at.destination);
            const unsigned char *s = blocks.Source(at.source);
            const std::string where = " " + SizeName(size) + at.suffix;
            Compare(options, "MemCopy" + where, size, "msvcrt memcpy", [&] { Quarn::MemCopy(d, s, size); },
                    [&] { std::memcpy(d, s, size); });
            Compare(options, "MemFill" + where, size, "msvcrt memset", [&] { Quarn::MemFill(d, 0x5A, size); },
                    [&] { std::memset(d, 0x5A, size); });
        }
        // The rest at the aligned placement: overlapping moves both ways, a
        // word fill and an equal compare (the whole length is read).
        unsigned char *d = blocks.Destination(0);
        const std::string where = " " + SizeName(size);
        Compare(options, "MemMove up" + where, size, "msvcrt memmove", [&] { Quarn::MemMove(d + 7, d, size); },
                [&] { std::memmove(d + 7, d, size); });
        Compare(options, "MemMove down" + where, size, "msvcrt memmove", [&] { Quarn::MemMove(d, d + 7, size); },
                [&] { std::memmove(d, d + 7, size); });
        Compare(options, "MemFill32" + where, size, "msvcrt memset",
                [&] { Quarn::MemFill32(d, 0x11223344u, size / 4); }, [&] { std::memset(d, 0x44, size); });
        unsigned char *s = blocks.Source(0);
        std::memcpy(d, s, size);
        volatile int sink = 0;
        Compare(options, "MemCompare" + where, size, "msvcrt memcmp", [&] { sink = Quarn::MemCompare(d, s, size); },
                [&] { sink = std::memcmp(d, s, size); });
    }
}

QnBench::Register reg("memcopy", RunMemory);

} // namespace
