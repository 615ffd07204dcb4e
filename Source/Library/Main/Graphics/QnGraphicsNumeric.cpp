// The front end's numeric helpers: float-to-integer truncation with the
// processor's truncating conversions (so the floating-point rounding mode never
// matters and out-of-range values give the conversions' 0x80000000), the
// table-driven sine and cosine of the rotations, and the UTF-16 length. Every
// 2D and 3D drawing path calls them and relies on their exact rounding.

#include "Graphics/QnGraphics.h"

#include "Base/QnRuntime.h"

#include <cstring>
#include <emmintrin.h>

namespace Quarn {

int32_t TruncDoubleToInt(double value) { return _mm_cvttsd_si32(_mm_set_sd(value)); }

int32_t TruncFloatToInt(float value) { return _mm_cvttss_si32(_mm_set_ss(value)); }

void FastSinCos(float angle, float *sine, float *cosine)
{
    if (angle > 10.0f || angle < -10.0f) {
        FloatSinCos(angle, sine, cosine);
        return;
    }
    // 65536 / 2 pi; adding 1.5 x 2^23 leaves the product rounded to the
    // nearest integer (ties to even) in the low bits of the sum.
    const float scaled = angle * 10430.378f;
    const float shifted = scaled + 12582912.0f;
    uint32_t bits;
    std::memcpy(&bits, &shifted, sizeof bits);
    const uint32_t index = bits & 0xFFFFu;
    *sine = SineTable[index];
    *cosine = SineTable[(index + 16384u) & 0xFFFFu];
}

int32_t WideStringLength(const wchar_t *text)
{
    int32_t length = 0;
    while (text[length] != L'\0') ++length;
    return length;
}

} // namespace Quarn
