// The software renderer's rotated and scaled blit and its textured
// quadrangle. The front end's rotated graphs and rotated text call
// MemImageBlitRotated; a mirrored rotation goes on to MemImageQuad, which
// splits the quadrangle into two triangles for MemImageTriangle.
//
// The rotated blit maps inversely: it turns the source's rectangle about
// the centre to find the bounding box in the destination, clips it, and
// walks the box row by row, mapping each pixel back to source texels in
// 14.18 fixed point. A pixel whose texel falls outside the source keeps its
// value. Its pixels go through the triangle's span loops and steps
// (QnMemImgDrawTriangleSteps.h), chosen once per call, with the texel steps
// of one pixel to the right; each row restarts from its own first texel.

#include "Graphics/QnGraphics.h"
#include "Image/QnMemImg.h"
#include "Software/QnMemImgDrawTriangleSteps.h"
#include "Quarn/QnMemImgTriangle.h"
#include "Quarn/QnRuntime.h"

#include <algorithm>
#include <cmath>

namespace Quarn {

namespace {

using namespace TriangleSteps;

constexpr int32_t ONE = 262144;
// Positions in 14.18 keep within +-8,191 pixels.
constexpr int32_t LIMIT = 8191;
constexpr float LIMIT_FIXED = float(LIMIT) * 262144.0f;

int32_t Wrap(int64_t v) { return int32_t(uint32_t(uint64_t(v))); }

} // namespace

void MemImageQuad(MEMIMG *dest, const MEMIMG *source, const int32_t *points, int transparent,
                  const MEMIMG *blendImage)
{
    if (dest == nullptr || source == nullptr || points == nullptr || !IsMemImgValid(source)) return;
    int64_t minX = points[0], maxX = points[0], minY = points[1], maxY = points[1];
    for (int i = 1; i < 4; ++i) {
        minX = std::min<int64_t>(minX, points[2 * i]);
        maxX = std::max<int64_t>(maxX, points[2 * i]);
        minY = std::min<int64_t>(minY, points[2 * i + 1]);
        maxY = std::max<int64_t>(maxY, points[2 * i + 1]);
    }
    // The box widened by 2 up and left and 4 down and right, clamped into
    // the clip rectangle: empty, nothing of the quadrangle can show.
    const RECT &clip = MemImgDrawState.clipRect;
    auto into = [](int64_t v, int64_t lo, int64_t hi) { return std::min(std::max(v, lo), hi); };
    const int64_t left = into(minX - 2, clip.left, clip.right), right = into(std::max(maxX + 4, minX - 2), clip.left, clip.right);
    const int64_t top = into(minY - 2, clip.top, clip.bottom), bottom = into(std::max(maxY + 4, minY - 2), clip.top, clip.bottom);
    if (left == right || top == bottom) return;

    const int32_t w = source->width, h = source->height;
    const MemImgTriVertex vertices[4] = {
        {points[0], points[1], 0, 0},
        {points[2], points[3], w, 0},
        {points[4], points[5], 0, h},
        {points[6], points[7], w, h},
    };
    // Two triangles sharing the edge from point 1 to point 2.
    MemImageTriangle(dest, source, &vertices[0], transparent, blendImage, 0);
    MemImageTriangle(dest, source, &vertices[1], transparent, blendImage, 0);
}

void MemImageBlitRotated(MEMIMG *dest, const MEMIMG *source, int centerX, int centerY, float angle, float xScale,
                         float yScale, int transparent, int flip, const MEMIMG *blendImage)
{
    if (dest == nullptr || source == nullptr || !IsMemImgValid(dest) || !IsMemImgValid(source)) return;
    const MEMIMGSTORE &srcStore = *source->store, &dstStore = *dest->store;
    if (srcStore.transparentEnable == 0) transparent = 0;
    if (srcStore.colorType != dstStore.colorType || dstStore.paletteFlag || dstStore.alphaFlag) return;
    // A zero or non-finite scale has no inverse, and a non-finite angle no
    // sine; a centre past the fixed-point range would wrap.
    if (!std::isfinite(angle) || !std::isfinite(xScale) || !std::isfinite(yScale) || xScale == 0.0f ||
        yScale == 0.0f)
        return;
    if (centerX < -LIMIT || centerX > LIMIT || centerY < -LIMIT || centerY > LIMIT) return;

    float sine, cosine;
    FloatSinCos(-angle, &sine, &cosine);
    const int32_t sMinus = TruncFloatToInt(sine * 262144.0f), cMinus = TruncFloatToInt(cosine * 262144.0f);
    FloatSinCos(angle, &sine, &cosine);
    const int32_t sPlus = TruncFloatToInt(sine * 262144.0f), cPlus = TruncFloatToInt(cosine * 262144.0f);

    // Corners top-left, bottom-left, bottom-right, top-right in 14.18.
    const float hw = float(uint32_t(source->width)) * xScale * 0.5f;
    const float hh = float(uint32_t(source->height)) * yScale * 0.5f;
    const float lx[4] = {-hw, -hw, hw, hw}, ly[4] = {-hh, hh, hh, -hh};
    int32_t cornerX[4], cornerY[4];
    for (int k = 0; k < 4; ++k) {
        const float fx = lx[k] * float(cPlus) - ly[k] * float(sPlus);
        const float fy = lx[k] * float(sPlus) + ly[k] * float(cPlus);
        if (!(std::fabs(fx) <= LIMIT_FIXED) || !(std::fabs(fy) <= LIMIT_FIXED)) return;
        const int64_t x = int64_t(TruncFloatToInt(fx)) + int64_t(centerX) * ONE;
        const int64_t y = int64_t(TruncFloatToInt(fy)) + int64_t(centerY) * ONE;
        if (x < -int64_t(LIMIT) * ONE || x > int64_t(LIMIT) * ONE || y < -int64_t(LIMIT) * ONE || y > int64_t(LIMIT) * ONE)
            return;
        cornerX[k] = int32_t(x);
        cornerY[k] = int32_t(y);
    }

    if (flip) {
        // Mirrored: the quadrangle with the right corners first.
        const int32_t points[8] = {cornerX[3] / ONE, cornerY[3] / ONE, cornerX[0] / ONE, cornerY[0] / ONE,
                                   cornerX[2] / ONE, cornerY[2] / ONE, cornerX[1] / ONE, cornerY[1] / ONE};
        MemImageQuad(dest, source, points, transparent, blendImage);
        return;
    }

    SpanFrame fr;
    SpanFn span;
    if (!PrepareSpans(dest, source, transparent, blendImage, 0, &fr, &span)) return;
    fr.dudx = uint32_t(TruncFloatToInt(float(cPlus) / xScale));
    fr.dvdx = uint32_t(TruncFloatToInt(float(sMinus) / yScale));

    // The bounding box, right and bottom exclusive, in the clip rectangle.
    const int32_t minX = *std::min_element(cornerX, cornerX + 4), maxX = *std::max_element(cornerX, cornerX + 4);
    const int32_t minY = *std::min_element(cornerY, cornerY + 4), maxY = *std::max_element(cornerY, cornerY + 4);
    const int left = std::max(minX / ONE - 2, fr.clipX1), right = std::min(maxX / ONE + 4, fr.clipX2);
    const int top = std::max(minY / ONE - 2, fr.clipY1), bottom = std::min(maxY / ONE + 4, fr.clipY2);
    if (left >= right || top >= bottom) return;

    // The texel of destination pixel (x, y): 32-bit products, then the scale.
    const uint32_t halfW = uint32_t(source->width >> 1) * uint32_t(ONE);
    const uint32_t halfH = uint32_t(source->height >> 1) * uint32_t(ONE);
    auto texelU = [&](int x, int y) {
        const int32_t p = Wrap(int64_t(x - centerX) * cMinus - int64_t(y - centerY) * sMinus);
        return uint32_t(TruncFloatToInt(float(p) / xScale)) + halfW;
    };
    auto texelV = [&](int x, int y) {
        const int32_t p = Wrap(int64_t(y - centerY) * cMinus + int64_t(x - centerX) * sMinus);
        return uint32_t(TruncFloatToInt(float(p) / yScale)) + halfH;
    };
    const uint32_t uTop = texelU(left, top), vTop = texelV(left, top);
    const int rows = bottom - top;
    const uint32_t uRow = uint32_t(int32_t(texelU(left, bottom) - uTop) / rows);
    const uint32_t vRow = uint32_t(int32_t(texelV(left, bottom) - vTop) / rows);

    uint8_t *row = static_cast<uint8_t *>(dest->pixels) + ptrdiff_t(top) * dstStore.pitch + ptrdiff_t(left) * fr.bytes;
    for (int j = 0; j < rows; ++j, row += dstStore.pitch)
        span(fr, row, right - left, uTop + uint32_t(j) * uRow, vTop + uint32_t(j) * vRow);
}

} // namespace Quarn
