// Default text encodings and runtime primitives.
//
// Owns the process-wide narrow/wide encoding choice (made once, from the OEM
// code page, by whichever text operation comes first), the sine table, and the
// small wrappers the whole engine uses instead of calling the runtime directly:
// current folder in either encoding, float/double math, 64/128-bit integer
// scaling, and the byte-loop memory primitives. Called from every subsystem.

#include "QnRuntime.h"

#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>

namespace Quarn {

TextEncodingState EncodingState = {0, 0, 0};
float SineTable[SINE_TABLE_SIZE];

namespace {

OemCodePageQuery OemQuery = &PlatformGetOemCodePage;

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
    OemCodePageQuery previous = OemQuery;
    OemQuery = query != nullptr ? query : &PlatformGetOemCodePage;
    return previous;
}

void InitDefaultTextEncoding()
{
    // A char-set id means somebody already chose, even if only the id was set.
    if (std::atomic_ref<int32_t>(EncodingState.charSetId).load(std::memory_order_acquire) != 0) return;
    EncodingState.wideTextEncoding = ENCODING_UTF16LE;

    const TextEncoding oem = static_cast<TextEncoding>(OemQuery());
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

void MemCopy(void *destination, const void *source, size_t size)
{
    unsigned char *d = static_cast<unsigned char *>(destination);
    const unsigned char *s = static_cast<const unsigned char *>(source);
    for (size_t i = 0; i < size; ++i) d[i] = s[i];
}

void MemMove(void *destination, const void *source, size_t size)
{
    unsigned char *d = static_cast<unsigned char *>(destination);
    const unsigned char *s = static_cast<const unsigned char *>(source);
    if (d == s || size == 0) return;
    if (s > d) {
        for (size_t i = 0; i < size; ++i) d[i] = s[i];
    } else {
        for (size_t i = size; i-- > 0;) d[i] = s[i];
    }
}

void MemFill(void *destination, int value, size_t size)
{
    unsigned char *d = static_cast<unsigned char *>(destination);
    const unsigned char b = static_cast<unsigned char>(value);
    for (size_t i = 0; i < size; ++i) d[i] = b;
}

void MemFill32(void *destination, uint32_t value, size_t count)
{
    // Stores whole words without assuming alignment.
    unsigned char *d = static_cast<unsigned char *>(destination);
    for (size_t i = 0; i < count; ++i) std::memcpy(d + i * 4, &value, 4);
}

int MemCompare(const void *a, const void *b, size_t size)
{
    const unsigned char *x = static_cast<const unsigned char *>(a);
    const unsigned char *y = static_cast<const unsigned char *>(b);
    for (size_t i = 0; i < size; ++i)
        if (x[i] != y[i]) return 1;
    return 0;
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
