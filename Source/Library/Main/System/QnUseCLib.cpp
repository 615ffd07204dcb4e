// The random generator behind SeedRandom and GetRandomInt. The window system
// seeds it with the millisecond count at every start-up; a program may seed it
// itself for repeatable sequences. The state has no lock: the game draws from
// one thread.

#include "System/QnUseCLib.h"

#include "System/QnSystem.h"

namespace Quarn {

MtRandomRecord MtRandom = {{}, {}, MT_WORDS, 0, 0};

namespace {

constexpr uint32_t UPPER_MASK = 0x80000000;
constexpr uint32_t LOWER_MASK = 0x7FFFFFFF;
constexpr uint32_t MATRIX_A = 0x9908B0DF;
constexpr int SHIFT = 397;

uint32_t Twist(uint32_t word, uint32_t next, uint32_t distant)
{
    const uint32_t y = (word & UPPER_MASK) | (next & LOWER_MASK);
    return distant ^ (y >> 1) ^ ((y & 1) ? MATRIX_A : 0);
}

uint32_t Temper(uint32_t y)
{
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680;
    y ^= (y << 15) & 0xEFC60000;
    y ^= y >> 18;
    return y;
}

void RefillMtRandom()
{
    uint32_t *w = MtRandom.words;
    int k = 0;
    for (; k < MT_WORDS - SHIFT; ++k) w[k] = Twist(w[k], w[k + 1], w[k + SHIFT]);
    // The last word twists with the new word 0.
    w[MT_WORDS] = w[0];
    for (; k < MT_WORDS; ++k) w[k] = Twist(w[k], w[k + 1], w[k - (MT_WORDS - SHIFT)]);
    for (int i = 0; i < MT_WORDS; ++i) MtRandom.output[i] = Temper(w[i]);
    MtRandom.position = 0;
}

} // namespace

void SeedMtRandom(uint32_t seed)
{
    uint32_t x = seed;
    for (int i = 0; i < MT_WORDS; ++i) {
        MtRandom.words[i] = (x & 0xFFFF0000) | ((69069 * x + 1) >> 16);
        x = 475559465 * x + 69070;   // two 69069 steps at once
    }
    uint32_t cpu[4];
    MtRandom.hasMmx = ReadCpuid(1, cpu) && (cpu[3] & (1u << 23)) ? 1 : 0;
    MtRandom.seeded = 1;
    RefillMtRandom();
}

uint32_t NextMtRandom()
{
    if (MtRandom.position > MT_WORDS - 1) {
        if (!MtRandom.seeded) SeedMtRandom(4357);
        else RefillMtRandom();
    }
    return MtRandom.output[MtRandom.position++];
}

int SeedRandom(int seed)
{
    SeedMtRandom(static_cast<uint32_t>(seed));
    return 0;
}

int GetRandomInt(int max)
{
    const uint64_t range = static_cast<uint64_t>(static_cast<int64_t>(max) + 1);
    return static_cast<int>((static_cast<uint64_t>(NextMtRandom()) * range) >> 32);
}

} // namespace Quarn

// ---- 64-bit division ----------------------------------------------------------------------

namespace Quarn {

int64_t DivideI64(int64_t value, int32_t divisor)
{
    if (divisor == 0) return 0;
    if (divisor == -1) return int64_t(0 - uint64_t(value));   // wraps for the smallest value instead of trapping
    return value / divisor;
}

int64_t RemainderI64(int64_t value, int32_t divisor)
{
    if (divisor == 0 || divisor == -1) return 0;
    return value % divisor;
}

uint64_t DivideU64(uint64_t value, uint32_t divisor) { return divisor == 0 ? 0 : value / divisor; }
uint64_t RemainderU64(uint64_t value, uint32_t divisor) { return divisor == 0 ? 0 : value % divisor; }

} // namespace Quarn
