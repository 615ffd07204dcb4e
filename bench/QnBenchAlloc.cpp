// The allocation trace: a million allocations and frees over 4,096 slots,
// through the tracked allocator (tags, file and line included) against the C
// runtime's malloc and free. The first pass of each in this fresh process is
// reported apart from the warm passes.

#include "QnBench.h"
#include "Quarn.h"

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

constexpr uint32_t SLOT_COUNT = 4096;

// Each operation is a slot index and a size, with size 0 meaning the slot's block is freed.
struct Trace {
    std::vector<uint16_t> slots;
    std::vector<uint32_t> sizes;   // 0: free the slot
};

// The fixed seed gives the same trace on every run. Since `full` toggles per slot, an operation on
// an empty slot allocates and one on a full slot frees, so a free never meets an empty slot.
Trace MakeTrace(int operations)
{
    Trace trace;
    trace.slots.reserve(operations);
    trace.sizes.reserve(operations);
    std::vector<bool> full(SLOT_COUNT, false);
    QnBench::SplitMix64 rng(0xA110C);
    for (int i = 0; i < operations; ++i) {
        const uint32_t slot = rng.Below(SLOT_COUNT);
        uint32_t size = 0;
        // The size is 2 to the power of 4 plus 14 times a uniform draw, floored; for example, a
        // draw of 0.5 gives 2^11 = 2048 bytes.
        if (!full[slot]) size = static_cast<uint32_t>(std::floor(std::pow(2.0, 4.0 + 14.0 * rng.Uniform())));
        full[slot] = !full[slot];
        trace.slots.push_back(static_cast<uint16_t>(slot));
        trace.sizes.push_back(size);
    }
    return trace;
}

struct EngineAllocator {
    static void *Alloc(size_t size) { return QN_ALLOC(size); }
    static void Free(void *block) { QN_FREE(block); }
};

struct RuntimeAllocator {
    static void *Alloc(size_t size) { return std::malloc(size); }
    static void Free(void *block) { std::free(block); }
};

// One timed pass; what is still live afterwards is freed outside the timing.
template <typename Allocator> double Pass(const Trace &trace, std::vector<void *> &live)
{
    const size_t count = trace.slots.size();
    const double t0 = QnBench::Seconds();
    for (size_t i = 0; i < count; ++i) {
        // This is a reference into `live`, so the pointer allocated here is the one a later free
        // of the same slot releases.
        void *&slot = live[trace.slots[i]];
        if (trace.sizes[i] != 0) {
            slot = Allocator::Alloc(trace.sizes[i]);
            *static_cast<volatile unsigned char *>(slot) = 1;
        } else {
            Allocator::Free(slot);
            slot = nullptr;
        }
    }
    const double seconds = QnBench::Seconds() - t0;
    // Clearing every slot returns `live` to all-empty, which is the state MakeTrace assumed at its
    // start. Without this, the next pass's first allocation in a still-full slot would overwrite
    // and lose a block.
    for (void *&block : live) {
        if (block != nullptr) Allocator::Free(block);
        block = nullptr;
    }
    return seconds;
}

template <typename Allocator> double BestWarm(const Trace &trace, std::vector<void *> &live, int passes)
{
    double best = 1e300;
    for (int i = 0; i < passes; ++i) {
        const double t = Pass<Allocator>(trace, live);
        if (t < best) best = t;
    }
    return best;
}

void RunAllocationTrace(const QnBench::Options &options)
{
    const int operations = options.quick ? 100000 : 1000000;
    const int passes = options.quick ? 2 : 7;
    const Trace trace = MakeTrace(operations);
    std::vector<void *> live(SLOT_COUNT, nullptr);
    // Dividing this by seconds gives Mops/s; for example, 1,000,000 operations in 0.05 s gives 20
    // Mops/s.
    const double millions = operations / 1e6;

    // The first passes run before any warm pass, so they alone see this process's fresh heap.
    const double engineFirst = Pass<EngineAllocator>(trace, live);
    const double runtimeFirst = Pass<RuntimeAllocator>(trace, live);
    const double engineWarm = BestWarm<EngineAllocator>(trace, live, passes);
    const double runtimeWarm = BestWarm<RuntimeAllocator>(trace, live, passes);

    QnBench::PrintCompared("Allocation trace, first pass", millions / engineFirst, "msvcrt malloc/free",
                           millions / runtimeFirst, "Mops/s");
    QnBench::PrintCompared("Allocation trace, warm", millions / engineWarm, "msvcrt malloc/free",
                           millions / runtimeWarm, "Mops/s");
}

// Built at static initialisation, this adds the workload to QnBench::Workloads() under "alloc".
QnBench::Register reg("alloc", RunAllocationTrace);

} // namespace
