// Default text encodings and runtime primitives.
//
// Owns the process-wide narrow/wide encoding choice (made once, from the OEM
// code page, by whichever text operation comes first), the sine table, and the
// small wrappers the whole engine uses instead of calling the runtime directly:
// current folder in either encoding, float/double math, 64/128-bit integer
// scaling, and the memory primitives. Called from every subsystem.

#include "Base/QnRuntime.h"

#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>

#include <emmintrin.h>

namespace Quarn {

EncodingStateRecord EncodingState = {0, 0, 0, nullptr};
float SineTable[SINE_TABLE_SIZE];

namespace {

struct CharSetEntry {
    TextEncoding encoding;
    int32_t charSetId;
};

// Narrow encodings that carry a char-set id. The OEM mapping uses the same
// table except that every other code page falls back to Shift-JIS.
constexpr CharSetEntry CharSetTable[] = {
    {932, CHARSET_ID_SHIFTJIS},     {949, CHARSET_ID_HANGEUL},
    {950, CHARSET_ID_BIG5},         {936, CHARSET_ID_GB2312},
    {1252, CHARSET_ID_WINDOWS_1252}, {32764, CHARSET_ID_SINGLE_BYTE_TABLE},
    {65001, CHARSET_ID_UTF8},
};

int32_t CharSetIdOf(TextEncoding encoding)
{
    for (const CharSetEntry &e : CharSetTable)
        if (e.encoding == encoding) return e.charSetId;
    return 0;
}

constexpr int CURRENT_DIR_UNITS = 1024;

} // namespace

// ---- Encoding state -------------------------------------------------------

OemCodePageQuery SetOemCodePageQuery(OemCodePageQuery query)
{
    OemCodePageQuery previous = EncodingState.oemCodePageQuery != nullptr ? EncodingState.oemCodePageQuery
                                                                          : &PlatformGetOemCodePage;
    EncodingState.oemCodePageQuery = query;
    return previous;
}

void InitDefaultTextEncoding()
{
    // A char-set id means somebody already chose, even if only the id was set.
    if (std::atomic_ref<int32_t>(EncodingState.charSetId).load(std::memory_order_acquire) != 0) return;
    EncodingState.wideTextEncoding = ENCODING_UTF16LE;

    const OemCodePageQuery query =
        EncodingState.oemCodePageQuery != nullptr ? EncodingState.oemCodePageQuery : &PlatformGetOemCodePage;
    const TextEncoding oem = static_cast<TextEncoding>(query());
    TextEncoding narrow = ENCODING_SHIFTJIS;
    int32_t id = CHARSET_ID_SHIFTJIS;
    // UTF-8 is never taken from the OEM code page: only the explicit setter chooses it.
    if (oem != ENCODING_UTF8 && CharSetIdOf(oem) != 0) {
        narrow = oem;
        id = CharSetIdOf(oem);
    }
    // Several threads may choose at once, before library start-up: each
    // stores the same encodings, and the id goes last, so a thread that finds
    // it set also finds the encodings it stands for.
    EncodingState.narrowTextEncoding = narrow;
    std::atomic_ref<int32_t>(EncodingState.charSetId).store(id, std::memory_order_release);
}

TextEncoding SetNarrowTextEncoding(TextEncoding encoding)
{
    EncodingState.narrowTextEncoding = encoding;
    const int32_t id = CharSetIdOf(encoding);
    if (id != 0)
        EncodingState.charSetId = id;
    else if (EncodingState.charSetId == 0)
        EncodingState.charSetId = CHARSET_ID_SHIFTJIS;
    if (EncodingState.wideTextEncoding == 0) EncodingState.wideTextEncoding = ENCODING_UTF16LE;
    return EncodingState.wideTextEncoding;
}

int SetNarrowTextEncodingChecked(TextEncoding encoding)
{
    SetNarrowTextEncoding(encoding);
    return 0;
}

void SetCharSetId(int32_t id)
{
    EncodingState.charSetId = id;
}

void SetWideTextEncoding(TextEncoding encoding)
{
    EncodingState.wideTextEncoding = encoding;
}

int32_t GetCharSetId()
{
    return EncodingState.charSetId;
}

TextEncoding GetNarrowTextEncodingRaw()
{
    return EncodingState.narrowTextEncoding;
}

TextEncoding GetWideTextEncodingRaw()
{
    return EncodingState.wideTextEncoding;
}

TextEncoding GetNarrowTextEncoding()
{
    if (EncodingState.narrowTextEncoding == 0) InitDefaultTextEncoding();
    return EncodingState.narrowTextEncoding;
}

TextEncoding GetWideTextEncoding()
{
    if (EncodingState.wideTextEncoding == 0) InitDefaultTextEncoding();
    return EncodingState.wideTextEncoding;
}

int TranscodeTextUnbounded(TextEncoding sourceEncoding, const void *source, TextEncoding destinationEncoding,
                           void *destination)
{
    return TranscodeText(source, sourceEncoding, destination, 0x7FFFFFFF, destinationEncoding);
}

int CharByteLengthIn(TextEncoding encoding, const void *text)
{
    return CharByteLength(text, encoding);
}

// ---- Current folder -------------------------------------------------------

int SetCurrentDirNarrow(const char *path)
{
    wchar_t wide[CURRENT_DIR_UNITS];
    TranscodeText(path, GetNarrowTextEncoding(), wide, sizeof(wide), ENCODING_UTF16LE);
    return PlatformSetCurrentDirectory(wide);
}

int SetCurrentDirWide(const wchar_t *path)
{
    wchar_t wide[CURRENT_DIR_UNITS];
    TranscodeText(path, GetWideTextEncoding(), wide, sizeof(wide), ENCODING_UTF16LE);
    return PlatformSetCurrentDirectory(wide);
}

char *GetCurrentDirNarrow(char *buffer, int bufferBytes)
{
    wchar_t wide[CURRENT_DIR_UNITS];
    PlatformGetCurrentDirectory(wide, CURRENT_DIR_UNITS);
    TranscodeText(wide, ENCODING_UTF16LE, buffer, bufferBytes, GetNarrowTextEncoding());
    return buffer;
}

wchar_t *GetCurrentDirWide(wchar_t *buffer, int bufferBytes)
{
    wchar_t wide[CURRENT_DIR_UNITS];
    PlatformGetCurrentDirectory(wide, CURRENT_DIR_UNITS);
    TranscodeText(wide, ENCODING_UTF16LE, buffer, bufferBytes, GetWideTextEncoding());
    return buffer;
}

// ---- Floating point -------------------------------------------------------
// The float forms go through the double routines so both triplets round alike.

float FloatAcos(float x) { return static_cast<float>(std::acos(static_cast<double>(x))); }
float FloatAsin(float x) { return static_cast<float>(std::asin(static_cast<double>(x))); }
float FloatAtan2(float y, float x) { return static_cast<float>(std::atan2(static_cast<double>(y), static_cast<double>(x))); }
float FloatExp(float x) { return static_cast<float>(std::exp(static_cast<double>(x))); }
float FloatPow(float base, float exponent) { return static_cast<float>(std::pow(static_cast<double>(base), static_cast<double>(exponent))); }
float FloatSqrt(float x) { return static_cast<float>(std::sqrt(static_cast<long double>(x))); }
double DoubleAcos(double x) { return std::acos(x); }
double DoubleAsin(double x) { return std::asin(x); }
double DoubleAtan2(double y, double x) { return std::atan2(y, x); }
double DoubleExp(double x) { return std::exp(x); }
double DoublePow(double base, double exponent) { return std::pow(base, exponent); }
double DoubleSqrt(double x) { return std::sqrt(x); }
double DoubleLog10(double x) { return std::log10(x); }

// The float form stays in single precision: callers that build float matrices
// expect float sines, not rounded double ones.
void FloatSinCos(float angle, float *sine, float *cosine)
{
    *sine = std::sin(angle);
    *cosine = std::cos(angle);
}

void DoubleSinCos(double angle, double *sine, double *cosine)
{
    *sine = std::sin(angle);
    *cosine = std::cos(angle);
}

int DoubleFpClass(double x)
{
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof(bits));
    const bool negative = (bits >> 63) != 0;
    const uint64_t exponent = (bits >> 52) & 0x7FF;
    const uint64_t mantissa = bits & 0xFFFFFFFFFFFFFull;
    if (exponent == 0x7FF) {
        if (mantissa == 0) return negative ? FPCLASS_NINF : FPCLASS_PINF;
        return (mantissa & 0x8000000000000ull) ? FPCLASS_QNAN : FPCLASS_SNAN;
    }
    if (exponent == 0) {
        if (mantissa == 0) return negative ? FPCLASS_NZ : FPCLASS_PZ;
        return negative ? FPCLASS_ND : FPCLASS_PD;
    }
    return negative ? FPCLASS_NN : FPCLASS_PN;
}

int64_t DoubleToInt64(double x)
{
    // Explicit range test: a cast of an out-of-range value is undefined in C++.
    if (x >= -9223372036854775808.0 && x < 9223372036854775808.0) return static_cast<int64_t>(x);
    return INT64_MIN;
}

namespace {

int32_t TruncateToInt32(double x)
{
    if (x > -2147483649.0 && x < 2147483648.0) return static_cast<int32_t>(x);
    return INT32_MIN;
}

} // namespace

void DoubleRectToIntRect(const DoubleRect *in, RECT *out)
{
    out->left = TruncateToInt32(in->left);
    out->top = TruncateToInt32(in->top);
    out->right = TruncateToInt32(in->right);
    out->bottom = TruncateToInt32(in->bottom);
}

void FloatRectToIntRect(const FloatRect *in, RECT *out)
{
    // Every float converts to double exactly, so one range test serves both.
    out->left = TruncateToInt32(in->left);
    out->top = TruncateToInt32(in->top);
    out->right = TruncateToInt32(in->right);
    out->bottom = TruncateToInt32(in->bottom);
}

// ---- 64- and 128-bit integers ---------------------------------------------

namespace {

struct U128 {
    uint64_t lo, hi;
};

U128 LoadU128(const uint32_t w[4])
{
    return {w[0] | (static_cast<uint64_t>(w[1]) << 32), w[2] | (static_cast<uint64_t>(w[3]) << 32)};
}

bool LessOrEqual(const U128 &a, const U128 &b)
{
    return a.hi < b.hi || (a.hi == b.hi && a.lo <= b.lo);
}

} // namespace

void MultiplyU64ToU128(const uint64_t *a, const uint64_t *b, uint32_t product[4])
{
    const uint64_t al = *a & 0xFFFFFFFFu, ah = *a >> 32;
    const uint64_t bl = *b & 0xFFFFFFFFu, bh = *b >> 32;
    const uint64_t ll = al * bl, lh = al * bh, hl = ah * bl, hh = ah * bh;
    // Middle column: the high half of ll plus the low halves of the cross terms.
    const uint64_t middle = (ll >> 32) + (lh & 0xFFFFFFFFu) + (hl & 0xFFFFFFFFu);
    const uint64_t high = hh + (lh >> 32) + (hl >> 32) + (middle >> 32);
    product[0] = static_cast<uint32_t>(ll);
    product[1] = static_cast<uint32_t>(middle);
    product[2] = static_cast<uint32_t>(high);
    product[3] = static_cast<uint32_t>(high >> 32);
}

void DivideU128ByU64(const uint32_t dividend[4], const uint64_t *divisor, uint64_t *quotient)
{
    // Restoring long division, one dividend bit at a time from the top; only the
    // low 64 bits of the quotient are kept. A zero divisor gives 0.
    const U128 n = LoadU128(dividend);
    const U128 d = {*divisor, 0};
    U128 r = {0, 0};
    uint64_t q = 0;
    if (d.lo == 0) {
        *quotient = 0;
        return;
    }
    for (int bit = 127; bit >= 0; --bit) {
        const uint64_t in = bit >= 64 ? (n.hi >> (bit - 64)) & 1 : (n.lo >> bit) & 1;
        r = {(r.lo << 1) | in, (r.hi << 1) | (r.lo >> 63)};
        if (LessOrEqual(d, r)) {
            const uint64_t borrow = r.lo < d.lo ? 1 : 0;
            r = {r.lo - d.lo, r.hi - d.hi - borrow};
            if (bit < 64) q |= 1ull << bit;
        }
    }
    *quotient = q;
}

void ShiftLeftU64(uint64_t *value, int count)
{
    *value <<= (count & 63);
}

void ShiftRightU64(uint64_t *value, int count)
{
    *value >>= (count & 63);
}

// ---- Memory ---------------------------------------------------------------
// Every subsystem copies and fills through these, so they run at the C
// runtime's speed: blocks up to 64 bytes are done inline with a few wide
// loads and stores (a call into the runtime costs more than the copy), larger
// ones go to the runtime's own routines. MemFill32 and MemCompare have no
// runtime twin and run their own 16-byte loops.

namespace {

constexpr size_t SMALL_BLOCK = 64;

__m128i Load16(const unsigned char *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
void Store16(unsigned char *p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v); }

template <class Word>
Word LoadWord(const unsigned char *p)
{
    Word w;
    std::memcpy(&w, p, sizeof(w));
    return w;
}

template <class Word>
void StoreWord(unsigned char *p, Word w)
{
    std::memcpy(p, &w, sizeof(w));
}

// Blocks of 16 to 64 bytes are four 16-byte pieces at 0, SecondPiece,
// ThirdPiece and n - 16, without a branch: above 32 bytes they are 0, 16,
// n - 32 and n - 16; up to 32 the middle two repeat the outer ones.
size_t SecondPiece(size_t n) { return n - 16 < 16 ? n - 16 : 16; }
size_t ThirdPiece(size_t n) { return n > 32 ? n - 32 : 0; }

// Both small helpers are forced inline: a call would pass the pattern through
// memory and cost as much as the work.
//
// Copies up to SMALL_BLOCK bytes as a head and a tail piece that overlap in
// the middle, so one branch serves a whole range of sizes. Every load comes
// before the first store, which makes it safe for overlapping areas too.
[[gnu::always_inline]] inline void CopySmall(unsigned char *d, const unsigned char *s, size_t n)
{
    if (n >= 16) {
        const size_t second = SecondPiece(n), third = ThirdPiece(n);
        const __m128i a = Load16(s), b = Load16(s + second), c = Load16(s + third), e = Load16(s + n - 16);
        Store16(d, a);
        Store16(d + second, b);
        Store16(d + third, c);
        Store16(d + n - 16, e);
    } else if (n >= 8) {
        const uint64_t a = LoadWord<uint64_t>(s), b = LoadWord<uint64_t>(s + n - 8);
        StoreWord(d, a);
        StoreWord(d + n - 8, b);
    } else if (n >= 4) {
        const uint32_t a = LoadWord<uint32_t>(s), b = LoadWord<uint32_t>(s + n - 4);
        StoreWord(d, a);
        StoreWord(d + n - 4, b);
    } else if (n >= 2) {
        const uint16_t a = LoadWord<uint16_t>(s), b = LoadWord<uint16_t>(s + n - 2);
        StoreWord(d, a);
        StoreWord(d + n - 2, b);
    } else if (n == 1) {
        d[0] = s[0];
    }
}

// Fills up to SMALL_BLOCK bytes with a pattern that repeats every 4 bytes
// from d, in overlapping pieces as in CopySmall. A piece placed from the end
// keeps the 4-byte phase because MemFill32's sizes are multiples of 4 (and
// MemFill's pattern is one byte, which has no phase).
[[gnu::always_inline]] inline void FillSmall(unsigned char *d, __m128i pattern, size_t n)
{
    // A fill has no loads to order, so the two ranges of 16-byte pieces take
    // a branch each and store at fixed places rather than computed ones.
    if (n > 32) {
        Store16(d, pattern);
        Store16(d + 16, pattern);
        Store16(d + n - 32, pattern);
        Store16(d + n - 16, pattern);
        return;
    }
    if (n >= 16) {
        Store16(d, pattern);
        Store16(d + n - 16, pattern);
        return;
    }
    const uint32_t word = static_cast<uint32_t>(_mm_cvtsi128_si32(pattern));
    if (n >= 8) {
        const uint64_t v = word * 0x100000001ull;
        StoreWord(d, v);
        StoreWord(d + n - 8, v);
    } else if (n >= 4) {
        StoreWord(d, word);
        StoreWord(d + n - 4, word);
    } else {
        for (size_t i = 0; i < n; ++i) d[i] = static_cast<unsigned char>(word >> (8 * (i & 3)));
    }
}

} // namespace

void MemCopy(void *destination, const void *source, size_t size)
{
    unsigned char *d = static_cast<unsigned char *>(destination);
    const unsigned char *s = static_cast<const unsigned char *>(source);
    if (size <= SMALL_BLOCK)
        CopySmall(d, s, size);
    else
        std::memcpy(d, s, size);
}

void MemMove(void *destination, const void *source, size_t size)
{
    unsigned char *d = static_cast<unsigned char *>(destination);
    const unsigned char *s = static_cast<const unsigned char *>(source);
    if (d == s) return;
    if (size <= SMALL_BLOCK)
        CopySmall(d, s, size);
    else
        std::memmove(d, s, size);
}

void MemFill(void *destination, int value, size_t size)
{
    unsigned char *d = static_cast<unsigned char *>(destination);
    if (size <= SMALL_BLOCK)
        FillSmall(d, _mm_set1_epi8(static_cast<char>(value)), size);
    else
        std::memset(d, value & 0xFF, size);
}

void MemFill32(void *destination, uint32_t value, size_t count)
{
    unsigned char *d = static_cast<unsigned char *>(destination);
    const size_t size = count * 4;
    // A word of four equal bytes is a byte fill, which the runtime does best.
    if (value == (value & 0xFF) * 0x01010101u) {
        MemFill(d, static_cast<int>(value), size);
        return;
    }
    const __m128i pattern = _mm_set1_epi32(static_cast<int>(value));
    if (size <= SMALL_BLOCK) {
        FillSmall(d, pattern, size);
        return;
    }
    // Aligned stores from the first 16-byte boundary on; the pattern turns
    // by the bytes skipped so each word still starts at a multiple of 4 from d.
    Store16(d, pattern);
    const size_t skip = (16 - (reinterpret_cast<uintptr_t>(d) & 15)) & 15;
    const unsigned turn = 8 * static_cast<unsigned>(skip & 3);
    const uint32_t turned = turn == 0 ? value : (value >> turn) | (value << (32 - turn));
    const __m128i aligned = _mm_set1_epi32(static_cast<int>(turned));
    unsigned char *p = d + skip;
    unsigned char *const last = d + size - 16;
    for (; p + 64 <= last; p += 64) {
        _mm_store_si128(reinterpret_cast<__m128i *>(p), aligned);
        _mm_store_si128(reinterpret_cast<__m128i *>(p + 16), aligned);
        _mm_store_si128(reinterpret_cast<__m128i *>(p + 32), aligned);
        _mm_store_si128(reinterpret_cast<__m128i *>(p + 48), aligned);
    }
    for (; p < last; p += 16) _mm_store_si128(reinterpret_cast<__m128i *>(p), aligned);
    Store16(last, pattern);
}

int MemCompare(const void *a, const void *b, size_t size)
{
    const unsigned char *x = static_cast<const unsigned char *>(a);
    const unsigned char *y = static_cast<const unsigned char *>(b);
    // Only equality is asked, so differences are gathered with OR and tested
    // once per 64 bytes; the tail is the last 16 bytes again, overlapping.
    if (size >= 16) {
        const __m128i zero = _mm_setzero_si128();
        size_t i = 0;
        for (; i + 64 <= size; i += 64) {
            const __m128i diff =
                _mm_or_si128(_mm_or_si128(_mm_xor_si128(Load16(x + i), Load16(y + i)),
                                          _mm_xor_si128(Load16(x + i + 16), Load16(y + i + 16))),
                             _mm_or_si128(_mm_xor_si128(Load16(x + i + 32), Load16(y + i + 32)),
                                          _mm_xor_si128(Load16(x + i + 48), Load16(y + i + 48))));
            if (_mm_movemask_epi8(_mm_cmpeq_epi8(diff, zero)) != 0xFFFF) return 1;
        }
        for (; i + 16 <= size; i += 16)
            if (_mm_movemask_epi8(_mm_cmpeq_epi8(Load16(x + i), Load16(y + i))) != 0xFFFF) return 1;
        if (i < size && _mm_movemask_epi8(_mm_cmpeq_epi8(Load16(x + size - 16), Load16(y + size - 16))) != 0xFFFF)
            return 1;
        return 0;
    }
    if (size >= 8)
        return (LoadWord<uint64_t>(x) != LoadWord<uint64_t>(y)) |
               (LoadWord<uint64_t>(x + size - 8) != LoadWord<uint64_t>(y + size - 8));
    if (size >= 4)
        return (LoadWord<uint32_t>(x) != LoadWord<uint32_t>(y)) |
               (LoadWord<uint32_t>(x + size - 4) != LoadWord<uint32_t>(y + size - 4));
    int differ = 0;
    for (size_t i = 0; i < size; ++i) differ |= x[i] != y[i];
    return differ;
}

// ---- Sine table -----------------------------------------------------------

int BuildSineTable()
{
    // Built in single precision step by step so every build gets the same
    // angles; only the sine itself is taken in extended precision.
    for (int i = 0; i < SINE_TABLE_SIZE; ++i) {
        volatile float angle = static_cast<float>(i) * 3.14159274f;
        angle = angle + angle;
        angle = angle * 1.52587890625e-05f;
        SineTable[i] = static_cast<float>(std::sin(static_cast<long double>(angle)));
    }
    return 0;
}

} // namespace Quarn
