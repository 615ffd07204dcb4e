// Fixtures of the shape tests: a memory image viewed inside a larger one, so
// that the frame around it (the guard) shows any write outside the view, the
// draw state set per case and restored afterwards, and pixels read back as
// maps of (x, y) -> value for comparison as sets.
#pragma once

#include "Image/QnMemImg.h"
#include "QnTestRandom.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <utility>
#include <vector>

namespace QnShapeTest {

using Quarn::MEMIMG;

class ShapeTest : public testing::Test {
protected:
    static void SetUpTestSuite() { Quarn::InitMemImgModule(); }
    void SetUp() override
    {
        saved_ = Quarn::MemImgDrawState;
        Draw(0, 255, 0xFFFFFF);
    }
    void TearDown() override { Quarn::MemImgDrawState = saved_; }
    static void Draw(int mode, int param, uint32_t bright)
    {
        Quarn::SetMemImgDrawBlendMode(mode, param);
        Quarn::SetMemImgDrawBright(bright);
    }
    static void Area(int x1, int y1, int x2, int y2)
    {
        const RECT r = {x1, y1, x2, y2};
        Quarn::SetMemImgDrawArea(&r);
    }
    Quarn::MemImgDrawStateRecord saved_;
};

using PixelMap = std::map<std::pair<int, int>, uint32_t>;

// A w x h view (colour type 0 or 1) in the middle of an image with `guard`
// pixels more on every side. Coordinates are the view's; the guard lies at
// negative ones and beyond w, h. The draw area starts as the whole view.
struct Canvas {
    MEMIMG outer{}, view{};
    int type, w, h, guard;

    Canvas(int colorType, int width, int height, int guardPixels = 4, uint32_t fill = 0, int alphaFlag = 0)
        : type(colorType), w(width), h(height), guard(guardPixels)
    {
        EXPECT_EQ(0, Quarn::SetupMemImg(&outer, w + 2 * guard, h + 2 * guard, -1, 0, type, 0, alphaFlag, 0, nullptr));
        Quarn::DeriveMemImgRect(&view, &outer, guard, guard, w, h);
        Clear(fill);
        const RECT all = {0, 0, w, h};
        Quarn::SetMemImgDrawArea(&all);
    }
    ~Canvas()
    {
        Quarn::ReleaseMemImg(&view);
        Quarn::ReleaseMemImg(&outer);
    }
    Canvas(const Canvas &) = delete;
    Canvas &operator=(const Canvas &) = delete;

    int Bytes() const { return outer.store->colorFormat->bytesPerPixel; }
    uint8_t *Address(int x, int y) const
    {
        return static_cast<uint8_t *>(outer.pixels) + (y + guard) * outer.store->pitch + (x + guard) * Bytes();
    }
    uint32_t Get(int x, int y) const
    {
        uint32_t v = 0;
        std::memcpy(&v, Address(x, y), size_t(Bytes()));
        return v;
    }
    void Set(int x, int y, uint32_t v) { std::memcpy(Address(x, y), &v, size_t(Bytes())); }
    void Clear(uint32_t v)
    {
        for (int y = -guard; y < h + guard; ++y)
            for (int x = -guard; x < w + guard; ++x) Set(x, y, v);
    }
    // Every pixel of the whole image, guard included, row by row.
    std::vector<uint32_t> Snapshot() const
    {
        std::vector<uint32_t> all;
        for (int y = -guard; y < h + guard; ++y)
            for (int x = -guard; x < w + guard; ++x) all.push_back(Get(x, y));
        return all;
    }
    // The pixels (anywhere, guard included) that differ from `before`, with
    // their new values.
    PixelMap Changes(const std::vector<uint32_t> &before) const
    {
        PixelMap out;
        size_t i = 0;
        for (int y = -guard; y < h + guard; ++y)
            for (int x = -guard; x < w + guard; ++x, ++i)
                if (Get(x, y) != before[i]) out[{x, y}] = Get(x, y);
        return out;
    }
    // The pixels that are not `background`.
    PixelMap Drawn(uint32_t background = 0) const
    {
        PixelMap out;
        for (int y = -guard; y < h + guard; ++y)
            for (int x = -guard; x < w + guard; ++x)
                if (Get(x, y) != background) out[{x, y}] = Get(x, y);
        return out;
    }
};

// A map of the listed pixels, each with the value v.
inline PixelMap Pixels(std::initializer_list<std::pair<int, int>> points, uint32_t v)
{
    PixelMap out;
    for (const auto &p : points) out[p] = v;
    return out;
}

// Rows y1..y2 (inclusive) from x1 to x2 (inclusive) added with value v.
inline void AddBox(PixelMap &map, int x1, int y1, int x2, int y2, uint32_t v)
{
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x) map[{x, y}] = v;
}

// Every change lies inside the draw area (x2, y2 exclusive).
inline testing::AssertionResult ChangesInside(const PixelMap &changes, const RECT &area)
{
    for (const auto &[p, v] : changes)
        if (p.first < area.left || p.first >= area.right || p.second < area.top || p.second >= area.bottom)
            return testing::AssertionFailure() << "pixel (" << p.first << ", " << p.second << ") changed outside ("
                                               << area.left << ", " << area.top << ")-(" << area.right << ", "
                                               << area.bottom << ")";
    return testing::AssertionSuccess();
}

// A draw area for the random loops, from the bits of r: the whole image, an
// empty one, or a random part (possibly empty) of the image.
inline RECT RandomArea(uint64_t r, int w, int h)
{
    switch (r % 4) {
    case 0: return {0, 0, w, h};
    case 1: return {w / 3, h / 3, w / 3, h / 2};
    default: {
        const int x1 = int(r >> 8 & 63) % (w + 1), y1 = int(r >> 16 & 63) % (h + 1);
        return {x1, y1, x1 + int(r >> 24 & 63) % (w + 1 - x1), y1 + int(r >> 32 & 63) % (h + 1 - y1)};
    }
    }
}

// A coordinate for the random loops: mostly near the image, sometimes far
// out, sometimes anywhere in the int range.
inline int RandomCoordinate(uint64_t &rng, int size)
{
    const uint64_t r = QnTest::SplitMix(rng);
    switch (r % 8) {
    case 0: return int(int32_t(uint32_t(r >> 32)));
    case 1: return int(int64_t(r >> 40 & 0x1FFFFF) - 0x100000);
    case 2: return (r >> 33 & 1) ? INT32_MAX - int(r >> 40 & 15) : INT32_MIN + int(r >> 40 & 15);
    default: return int(int64_t(r >> 32 & 0xFFFF) % (size + 20)) - 10;
    }
}

} // namespace QnShapeTest
