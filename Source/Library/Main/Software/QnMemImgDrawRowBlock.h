// The block of rows that the memory-image blits' unscaled loops hand to
// their vector rows (QnMemImgDrawBlend.h, QnMemImgDrawPacked.h), and the
// cursor over a sprite's run table that walks each row's drawn stretches,
// shared by those rows and the loop template of QnMemImgDrawFunction3.
#pragma once

#include <emmintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace Quarn {

// A block of rows: destination rows dstPitch bytes apart, source rows
// srcPitch apart. With a run table (runs not null) each row draws only its
// stretches of adjacent drawn runs.
struct RowBlock {
    uint8_t *dst;
    ptrdiff_t dstPitch;
    const uint8_t *src;
    ptrdiff_t srcPitch;
    int width, height;
    const uint8_t *runs, *runsEnd;
    uint32_t key;    // the colour key, compared in all 32 bits
    int param;       // p, 0-255
};

// The one stretch of a row that holds at most 15 runs covering exactly the
// width, transparent ones only at its ends (a sprite's usual row), found
// from one 16-byte load without a branch per run: the row's first pixel
// and its end in first and last (first >= last: nothing drawn), run moved
// to the next row. False, and nothing moved, for every other row and where
// fewer than 16 bytes of table are left.
[[gnu::always_inline]] inline bool ScanPlainRow(const uint8_t *&run, const uint8_t *runsEnd, int width, int &first, int &last)
{
    if (runsEnd - run < 16) return false;
    const __m128i codes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(run));
    const __m128i kinds = _mm_and_si128(codes, _mm_set1_epi8(char(0xC0)));
    const unsigned ends = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(kinds, _mm_set1_epi8(char(0xC0)))));
    if (ends == 0) return false;
    const int count = __builtin_ctz(ends);
    const unsigned clear = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(kinds, _mm_setzero_si128())));
    // The runs' pixels: their lengths - 1 summed over the first count bytes.
    const __m128i inRow = _mm_cmpgt_epi8(_mm_set1_epi8(char(count)), _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
    const __m128i sums = _mm_sad_epu8(_mm_and_si128(codes, _mm_and_si128(inRow, _mm_set1_epi8(63))), _mm_setzero_si128());
    const int pixels = _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8)) + count;
    const unsigned inner = count > 1 ? ((1u << (count - 1)) - 1) & ~1u : 0u;
    if (pixels != width || (clear & inner) != 0) return false;
    first = clear & 1 ? (run[0] & 63) + 1 : 0;
    last = count > 1 && (clear >> (count - 1) & 1) ? width - ((run[count - 1] & 63) + 1) : width;
    run += count + 1;
    return true;
}

// The stretches of adjacent drawn runs of a run table, row by row
// (transparent runs end a stretch). The whole source is visible to the run
// walk, so a run never leaves the image; a run longer than the rest of its
// row is cut at the row end. A cursor rather than a loop taking the
// stretch's code, so that vector code compiled for other processor options
// can hold the loop and keep the stretch's code in place.
class RunStretches {
public:
    RunStretches(const uint8_t *runs, const uint8_t *runsEnd, int width) : run_(runs), end_(runsEnd), width_(width) {}
    // Starts the next row (the first row on the first call).
    [[gnu::always_inline]] void NextRow()
    {
        x_ = 0;
        plain_ = ScanPlainRow(run_, end_, width_, plainFirst_, plainLast_);
        rowDone_ = plain_;
    }
    // The row's next stretch, pixels first to last - 1; false when the row
    // has none left.
    [[gnu::always_inline]] bool Next(int &first, int &last)
    {
        if (plain_) {
            plain_ = false;
            first = plainFirst_;
            last = plainLast_;
            return last > first;
        }
        while (!rowDone_) {
            // The runs up to the next transparent one or the row's end.
            first = last = x_;
            for (;;) {
                if (run_ >= end_ || *run_ >= 0xC0) {
                    run_ += run_ < end_;
                    rowDone_ = true;
                    last = x_;
                    break;
                }
                const uint8_t code = *run_++;
                const int n = std::min((code & 63) + 1, width_ - x_);
                if (code >> 6 == 0) {
                    last = x_;
                    x_ += n;
                    break;
                }
                x_ += n;
            }
            if (last > first) return true;
        }
        return false;
    }

private:
    const uint8_t *run_, *end_;
    int width_, x_ = 0;
    bool plain_ = false, rowDone_ = true;
    int plainFirst_ = 0, plainLast_ = 0;
};

// Calls stretch(row, from, count) for each row's stretches, rows 0 to
// height - 1.
template <class Stretch>
inline void ForEachStretch(const uint8_t *runs, const uint8_t *runsEnd, int width, int height, Stretch stretch)
{
    RunStretches stretches(runs, runsEnd, width);
    for (int row = 0; row < height; ++row) {
        stretches.NextRow();
        int first, last;
        while (stretches.Next(first, last)) stretch(row, first, last - first);
    }
}

} // namespace Quarn
