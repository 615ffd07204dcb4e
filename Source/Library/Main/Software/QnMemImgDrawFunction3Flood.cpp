// The software renderer's flood fill: paints the 4-connected region around a
// start point of a memory image, scanline by scanline from a queue of
// pending seeds. Region mode fills the pixels of the start pixel's colour;
// border mode fills everything up to pixels of a border colour, deciding on
// a copy of the image in which every painted pixel is marked with the border
// colour. Raw stores: no blend mode, no bright colour. Called by the
// graphics front end's flood fill on its software draw target, or on a
// 32-bit copy of the screen when a hardware back end cannot fill.

#include "Software/QnMemImgDrawFunction3Shape.h"
#include "Base/QnMemory.h"

#include <climits>

namespace Quarn {

namespace {

// Seeds keep 16-bit coordinates, so larger images get no fill.
constexpr int MAX_FLOOD_SIZE = 32767;
constexpr size_t FIRST_SEED_BLOCK = 8000;

struct Seed {
    int16_t x, y;
};

// A ring of pending seeds that doubles when it is full, so an unread seed is
// never overwritten. When it cannot grow it stops taking seeds: part of the
// region then stays unpainted, but the fill still ends.
struct SeedQueue {
    Seed *block = nullptr;
    size_t capacity = 0, read = 0, count = 0;

    bool Open()
    {
        block = static_cast<Seed *>(TrackedAlloc(FIRST_SEED_BLOCK * sizeof(Seed), SHAPE_ALLOC_TAG, 317));
        capacity = block != nullptr ? FIRST_SEED_BLOCK : 0;
        return block != nullptr;
    }
    ~SeedQueue()
    {
        if (block != nullptr) TrackedFree(block);
    }
    void Push(int64_t x, int64_t y)
    {
        if (count == capacity && !Grow()) return;
        block[(read + count) % capacity] = Seed{int16_t(x), int16_t(y)};
        ++count;
    }
    bool Pop(Seed *seed)
    {
        if (count == 0) return false;
        *seed = block[read];
        read = (read + 1) % capacity;
        --count;
        return true;
    }
    bool Grow()
    {
        if (capacity > SIZE_MAX / sizeof(Seed) / 4) return false;
        Seed *bigger = static_cast<Seed *>(TrackedAlloc(capacity * 2 * sizeof(Seed), SHAPE_ALLOC_TAG, 317));
        if (bigger == nullptr) return false;
        for (size_t i = 0; i < count; ++i) bigger[i] = block[(read + i) % capacity];
        TrackedFree(block);
        block = bigger;
        capacity *= 2;
        read = 0;
        return true;
    }
};

template <class Pixel> Pixel LoadPixel(const uint8_t *p) { Pixel v; std::memcpy(&v, p, sizeof(v)); return v; }
template <class Pixel> void StorePixel(uint8_t *p, Pixel v) { std::memcpy(p, &v, sizeof(v)); }

// One fill. Region mode decides on the destination (pixel == match); border
// mode on the copy (pixel != match), where painting stores the match.
template <class Pixel, bool Border> struct Flood {
    const ShapeTarget &t;
    uint8_t *guide;         // the copy (border mode), else the destination
    ptrdiff_t guidePitch;
    Pixel match;            // the start colour, or the border colour
    Pixel fill;

    bool Fillable(int64_t x, int64_t y) const
    {
        const Pixel v = LoadPixel<Pixel>(guide + y * guidePitch + x * int64_t(sizeof(Pixel)));
        return Border ? v != match : v == match;
    }
    void Paint(int64_t x, int64_t y) const
    {
        if (Border) StorePixel<Pixel>(guide + y * guidePitch + x * int64_t(sizeof(Pixel)), match);
        StorePixel<Pixel>(t.At(x, y), fill);
    }
    void Run(SeedQueue &queue) const
    {
        Seed seed;
        while (queue.Pop(&seed)) {
            int64_t x = seed.x;
            const int64_t y = seed.y;
            if (!Fillable(x, y)) continue;
            while (x > t.x1) {
                --x;
                if (!Fillable(x, y)) {
                    ++x;
                    break;
                }
            }
            bool above = false, below = false;
            for (; x < t.x2 && Fillable(x, y); ++x) {
                Paint(x, y);
                // One seed per stretch of fillable pixels above and below the run.
                if (y - 1 >= t.y1) {
                    const bool open = Fillable(x, y - 1);
                    if (open && !above) queue.Push(x, y - 1);
                    above = open;
                }
                if (y + 1 < t.y2) {
                    const bool open = Fillable(x, y + 1);
                    if (open && !below) queue.Push(x, y + 1);
                    below = open;
                }
            }
        }
    }
};

template <class Pixel>
void FillWithPixel(const ShapeTarget &t, int x, int y, uint32_t fillColor, bool border, uint32_t borderColor,
                   MEMIMG *dest)
{
    SeedQueue queue;
    if (!queue.Open()) return;
    queue.Push(x, y);
    // Colours are compared and stored at the pixel's width: a 16-bit image
    // given a colour of 0x10000 or more still marks and paints pixels, so
    // the fill ends.
    const Pixel fill = Pixel(fillColor);
    if (!border) {
        const Pixel start = LoadPixel<Pixel>(t.At(x, y));
        if (fill == start) return;
        Flood<Pixel, false>{t, t.pixels, t.pitch, start, fill}.Run(queue);
        return;
    }
    MEMIMG copy;
    MemFill(&copy, 0, sizeof(copy));
    if (SetupMemImg(&copy, t.width, t.height, -1, 0, t.type, 0, 0, 1, nullptr) != 0) {
        // A failed set-up leaves its empty store attached to the record.
        if (copy.store != nullptr) TrackedFree(copy.store);
        return;
    }
    CopyMemImgRect(&copy, dest, nullptr, 0, 0);
    Flood<Pixel, true>{t, static_cast<uint8_t *>(copy.pixels), copy.store->pitch, Pixel(borderColor), fill}.Run(queue);
    ReleaseMemImg(&copy);
}

} // namespace

void MemImageFloodFill(MEMIMG *dest, int x, int y, uint32_t fillColor, uint32_t borderLow, uint32_t borderHigh)
{
    ShapeTarget t;
    if (!ResolveShapeTarget(dest, true, &t) || t.width > MAX_FLOOD_SIZE || t.height > MAX_FLOOD_SIZE) return;
    if (!t.Inside(x, y)) return;
    const bool border = !(borderLow == 0xFFFFFFFFu && borderHigh == 0xFFFFFFFFu);
    if (t.type == MEMIMG_COLOR_32)
        FillWithPixel<uint32_t>(t, x, y, fillColor, border, borderLow, dest);
    else
        FillWithPixel<uint16_t>(t, x, y, fillColor, border, borderLow, dest);
}

} // namespace Quarn
