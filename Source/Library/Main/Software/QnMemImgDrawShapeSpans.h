// The long spans of the shape blends written once over a vector type V:
// QnMemImgDrawFunction3ShapeSpans.cpp makes them in the forms SSE2, AVX2
// and AVX-512 through the include driver QnMemImgDrawEachForm.h, each with
// its own V (16-, 32- and 64-byte registers) and with `Narrower` naming the form one step down, which takes the
// pieces too short for a register. No include guard, for that reason.
//
// V gives the lane operations by name (Add32, AddsChannels, Mullo16, ...), so
// a form may use its own instructions for one of them: AVX-512 saturates
// the three colour bytes through a byte mask and ORs three registers in one.

// Fills `bytes` bytes (a multiple of 4) from p with a pattern that repeats
// every 4 bytes from p. A register at p and one ending at the last byte
// cover the ragged ends; aligned registers fill what lies between, the
// pattern turned by the bytes skipped so each word still starts at a
// multiple of 4 from p.
inline void FillWords(uint8_t *p, uint32_t pattern, size_t bytes)
{
    if (bytes < 2 * size_t(V::BYTES)) {
        V::Clean();
        Narrower::FillWords(p, pattern, bytes);
        return;
    }
    const typename V::Reg whole = V::Set32(pattern);
    V::Store(p, whole);
    const size_t skip = size_t(-reinterpret_cast<uintptr_t>(p)) & size_t(V::BYTES - 1);
    const unsigned turn = 8 * unsigned(skip & 3);
    const typename V::Reg aligned = V::Set32(turn == 0 ? pattern : pattern >> turn | pattern << (32 - turn));
    uint8_t *q = p + skip;
    uint8_t *const last = p + bytes - V::BYTES;
    for (; q + 4 * V::BYTES <= last; q += 4 * V::BYTES) {
        V::StoreA(q, aligned);
        V::StoreA(q + V::BYTES, aligned);
        V::StoreA(q + 2 * V::BYTES, aligned);
        V::StoreA(q + 3 * V::BYTES, aligned);
    }
    for (; q < last; q += V::BYTES) V::StoreA(q, aligned);
    V::Store(last, whole);
    V::Clean();
}

// GuardedAdd of a fixed source s (top byte 0) on a register of pixels,
// equal to it for every destination in five operations (four in AVX-512)
// instead of nine, one more when the source's green or red is odd. With
// c = s without the lowest bits of green and red:
// - the 32-bit sum of c and the destination without those bits and without
//   its top byte holds each channel's sum modulo 256 and, in the freed lowest
//   bit of the channel above (red's: in the top byte), the channel's carry,
//   just as the formula leaves it;
// - the byte-saturating sum of c and the destination's whole channels is
//   0xFF where a channel overflows, else the channel's sum with the
//   destination's own lowest bit;
// - the two OR-ed together are the formula's result but for the source's own
//   lowest bits of green and red, which are OR-ed in last.
template <bool OddSource> struct AddLanes {
    typename V::Reg add, sourceBits, wrapMask;
    explicit AddLanes(uint32_t s)
        : add(V::Set32(s & 0x00FEFEFFu)), sourceBits(V::Set32(s & 0x00010100u)), wrapMask(V::Set32(0x00FEFEFFu)) {}
    static void Narrow(uint8_t *p, int n, uint32_t s) { Narrower::AddSpan32(p, n, s); }
    typename V::Reg operator()(typename V::Reg d) const
    {
        const typename V::Reg wrapped = V::Add32(V::And(d, wrapMask), add);
        const typename V::Reg saturated = V::AddsChannels(d, add);
        return OddSource ? V::Or3(wrapped, saturated, sourceBits) : V::Or(wrapped, saturated);
    }
};

// Modes 1 and 10 on a register of 32-bit pixels: bytes in 16-bit lanes,
// each times its weight (256 for the top byte) plus the source's share.
struct AlphaLanes {
    typename V::Reg weight, source;
    explicit AlphaLanes(const AlphaWeights32 &a)
        : weight(V::Set64(uint64_t(256) << 48 | uint64_t(a.w) * 0x100010001ull)),
          source(V::Set64(uint64_t(a.sRB >> 16) << 32 | uint64_t(a.sG >> 8) << 16 | (a.sRB & 0xFFFFu))) {}
    static void Narrow(uint8_t *p, int n, const AlphaWeights32 &a) { Narrower::AlphaSpan32(p, n, a); }
    typename V::Reg operator()(typename V::Reg d) const
    {
        auto half = [&](typename V::Reg h) { return V::Srli16(V::Add16(V::Mullo16(h, weight), source), 8); };
        return V::PackUs16(half(V::Unpack8Lo(d)), half(V::Unpack8Hi(d)));
    }
};

// A row of n 32-bit pixels through Lanes: the pixels up to the first
// register boundary and those after the last whole register go to the
// narrower form (Lanes::Narrow), the registers between UNROLL at a time,
// loads first. The lanes' constants are made after the head is drawn, so
// no wide register lives across that call. Unaligned moves throughout:
// they cost nothing on aligned addresses, and a destination off its 4-byte
// grid gets no aligned register at all.
template <class Lanes, class Params> void RegisterSpan(uint8_t *p, int n, const Params &params)
{
    constexpr int GROUP = V::BYTES / 4, STEP = GROUP * V::UNROLL;
    const int head = std::min(n, int((size_t(-reinterpret_cast<uintptr_t>(p)) & size_t(V::BYTES - 1)) / 4));
    if (n - head < STEP) {
        Lanes::Narrow(p, n, params);
        return;
    }
    Lanes::Narrow(p, head, params);
    const Lanes lanes(params);
    int i = head;
    for (; i + STEP <= n; i += STEP) {
        typename V::Reg d[V::UNROLL];
#pragma GCC unroll 8
        for (int k = 0; k < V::UNROLL; ++k) d[k] = V::Load(p + ptrdiff_t(i + k * GROUP) * 4);
#pragma GCC unroll 8
        for (int k = 0; k < V::UNROLL; ++k) V::Store(p + ptrdiff_t(i + k * GROUP) * 4, lanes(d[k]));
    }
    for (; i + GROUP <= n; i += GROUP) {
        uint8_t *q = p + ptrdiff_t(i) * 4;
        V::Store(q, lanes(V::Load(q)));
    }
    V::Clean();
    Lanes::Narrow(p + ptrdiff_t(i) * 4, n - i, params);
}

inline void AddSpan32(uint8_t *p, int n, uint32_t s)
{
    if (s & 0x00010100u)
        RegisterSpan<AddLanes<true>>(p, n, s);
    else
        RegisterSpan<AddLanes<false>>(p, n, s);
}

inline void AlphaSpan32(uint8_t *p, int n, const AlphaWeights32 &weights)
{
    RegisterSpan<AlphaLanes>(p, n, weights);
}
