// The software renderer's memory-image blits, unscaled and scaled. The front end's
// software draws of graphs, glyph images of text and the mask screen's growth
// all end here. The frame refuses, clips, chooses the pixel loop (transparent
// run walk, colour-key test, no test) and the blend mode's operation; every
// decision is taken before the first pixel, by picking one instantiation of
// the loop template from a table indexed by (destination format, source
// kind, blend graph, bright, loop), and in it the drawing path, chosen in
// one place (ChoosePath) from the variant and the vector flag.
//
// The scaled blit (MemImageBlitScaled and its two thin entries) shares the
// frame's refusals and the operations; its loops step a nearest-pixel
// mapping with one error term per axis.
//
// Mode 0's whole-row vector forms (colour-key rows, own-width scaled rows,
// the run walk) live in QnMemImgDrawFunction3Replace.cpp; the loops below
// hand them whole blocks of rows, and so does the frame itself for the
// plainest draws (direct sources' copies and colour-key cells, own-size
// mirrors), which skip the job and the table.
//
// Blend modes 0 (replace), 1 (alpha blend), 2 (add), 3 (subtract), 4
// (multiply), 10 (blend towards the inverted source) and 11 (multiply faded
// by the parameter) draw; every other mode draws nothing.
//
// This source holds the loops, the path table, the loop table and the
// frame; the modes' rules (each scalar operation beside its vector body)
// are in QnMemImgDrawBlitRules.h, the spans and rows the loops draw with in
// QnMemImgDrawBlitSpans.h.

#include "Image/QnMemImg.h"
#include "Software/QnMemImgDrawBlitRules.h"
#include "Software/QnMemImgDrawBlitSpans.h"
#include "Software/QnMemImgDrawForms.h"
#include "Software/QnMemImgDrawReplace.h"
#include "Software/QnMemImgDrawRowBlock.h"

#include "Base/QnRuntime.h"
#include "System/QnWindow.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <type_traits>
#include <utility>

namespace Quarn {

namespace {

// The processor check's MMX flag: the vector forms of the loops, and the
// saturating fast loops of modes 2 and 3 on 32-bit pixels.
inline bool VectorFlag() { return WindowState.mmxUsable == 1; }

// ---- The loops -------------------------------------------------------------------------
// Unscaled: the transparent-run walk, the colour-key loop and the opaque
// loop. Scaled: the same two tests over a nearest-pixel mapping, stepped by
// an error term per axis. Every loop hands each drawn pixel to the mode's
// operation through Draw, which holds the transparency rule of a source
// pixel once for all loops.

// Draws the source pixel s into count destination pixels from d on: a
// skipped pixel is tested once however many pixels it covers. EitherKey:
// L is a colour-key loop that draws as its opaque twin where the job says
// the blit is not keyed (the operations of the two are the same).
template <class F, SrcKind K, bool Graph, bool Bright, Loop L, Mode M, bool Toned, bool EitherKey = false>
inline void Draw(uint8_t *d, int count, const uint8_t *s, int g, const BlitJob &job)
{
    using Src = Source<F, K>;
    using Op = OperationOf<F, K, Graph, Bright, L, M, Toned>;
    const bool keyed = EitherKey ? job.keyed : IsKeyed(L);
    if constexpr (K == SrcKind::Alpha) {
        const int a = Src::Alpha(s);
        if (keyed) {
            if (a == 0) return;
            if (a == 255) {
                for (int i = 0; i < count; ++i) Op::Opaque(d + i * F::BYTES, s, g, job);
                return;
            }
        } else if constexpr (OpaqueTwin(L) == Loop::Opaque && Op::OPAQUE_LOOP_COPIES_ALPHA) {
            // The unscaled opaque loop shows the colours, the alpha ignored.
            for (int i = 0; i < count; ++i) Op::Opaque(d + i * F::BYTES, s, g, job);
            return;
        }
        for (int i = 0; i < count; ++i) Op::Translucent(d + i * F::BYTES, s, g, a, job);
    } else {
        // The whole raw value is compared, so a key outside the format's
        // range never matches, except in mode 1's short forms, which compare
        // the key's low byte or low 16 bits.
        if (keyed && Src::Raw(s, job) == (Op::KEY_LOW_BITS ? job.keyLow : job.key)) return;
        for (int i = 0; i < count; ++i) Op::Opaque(d + i * F::BYTES, s, g, job);
    }
}

// ---- The path of a loop instantiation ---------------------------------------------------
// Which code draws a blit is chosen here alone, from the loop's compile-time
// variant and five facts of the draw: the vector flag, a scaled blit's
// step of one source pixel per destination pixel across, the chosen form's
// having run rows of mode 0, in a toned loop the blit's having no blend
// graph (a bright colour alone), where the loop draws as the variant
// without blend graph would, in a loop made for either transparent flag
// (EitherKey) the blit's being keyed: without it the loop draws as its
// opaque twin, and in a toned loop that also draws the plain blits
// (PlainInToned) the blit's having neither blend graph nor bright colour,
// where it draws as the plain variant would. The first path whose
// condition holds draws; the loops below switch on the answer.

constexpr int FACT_VECTOR = 1, FACT_OWN_WIDTH = 2, FACT_RUN_ROWS = 4, FACT_NO_GRAPH = 8, FACT_KEYED = 16, FACT_PLAIN = 32,
              FACT_COMBINATIONS = 64;

template <class F, SrcKind K, bool Graph, bool Bright, Loop L, Mode M, bool EitherKey = false>
constexpr MemImgBlitPath ChoosePath(int facts)
{
    using P = MemImgBlitPath;
    using Op = Operation<F, K, Graph, Bright, L, M>;
    using VEC = VectorBody<F, K, Graph, Bright, L, M>;
    using ROW = ReplaceRow<F, K, Graph, Bright, M>;
    using PACKED = PackedRowsOf<F, K, Graph, Bright, L, M>;
    if constexpr (EitherKey)
        return (facts & FACT_KEYED) != 0 ? ChoosePath<F, K, Graph, Bright, L, M>(facts & ~FACT_KEYED)
                                         : ChoosePath<F, K, Graph, Bright, OpaqueTwin(L), M>(facts & ~FACT_KEYED);
    if (PlainInToned(K, L, M) && Graph && Bright && (facts & FACT_PLAIN) != 0)
        return ChoosePath<F, K, false, false, L, M>(facts & ~(FACT_PLAIN | FACT_NO_GRAPH));
    if (Graph && (facts & FACT_NO_GRAPH) != 0) return ChoosePath<F, K, false, Bright, L, M>(facts & ~FACT_NO_GRAPH);
    const bool vector = (facts & FACT_VECTOR) != 0;
    if (BlendRowsOf<F, K, Graph, Bright, L, M>::AVAILABLE && vector) return P::BlendRows;
    if (PACKED::FAST && !IsScaled(L)) return P::FastRows;
    if (PACKED::MASKED_RUNS && vector) return P::MaskedRuns;
    if (PACKED::GENERAL && vector) return P::PackedRows;
    if (L == Loop::Runs) {
        if (VEC::RUN_STRETCHES && vector) return P::RunStretches;
        if (ROW::AVAILABLE && vector && (facts & FACT_RUN_ROWS) != 0) return P::ReplaceRuns;
        return P::RunWalk;
    }
    // Unscaled: the colour-key rows; scaled: the rows of the own width.
    if (ROW::AVAILABLE && vector && (L == Loop::Key || (IsScaled(L) && (facts & FACT_OWN_WIDTH) != 0))) return P::ReplaceRows;
    if (L == Loop::Opaque && Op::COPIES_ROWS && Source<F, K>::BYTES == F::BYTES) return P::CopyRows;
    // Rows that read the same source row draw the same pixels, unless the
    // result depends on the destination or on a transparency test.
    if (L == Loop::ScaledOpaque && K != SrcKind::Alpha && Op::DESTINATION_FREE) return P::RepeatRows;
    if (K == SrcKind::Direct && M == Mode::BlendHalf && ((L == Loop::Opaque && F::BYTES == 4) || (F::BYTES == 2 && Op::SHORT_FORMS)))
        return P::HalfSum;
    if ((M == Mode::AddFast || M == Mode::SubFast) && !IsScaled(L)) return P::FastRow;
    if (VEC::ANY && vector) return P::Span;
    return P::Scalar;
}

template <class F, SrcKind K, bool Graph, bool Bright, Loop L, Mode M, bool EitherKey = false> struct PathsOf {
    // Only a toned loop that draws the plain blits reads FACT_PLAIN, and
    // only a loop made for either transparent flag FACT_KEYED.
    static constexpr int COMBINATIONS = PlainInToned(K, L, M) && Graph && Bright ? FACT_COMBINATIONS
                                        : EitherKey                              ? FACT_PLAIN
                                                                                 : FACT_KEYED;
    static constexpr std::array<MemImgBlitPath, COMBINATIONS> PATHS = [] {
        std::array<MemImgBlitPath, COMBINATIONS> paths{};
        for (int facts = 0; facts < COMBINATIONS; ++facts)
            paths[size_t(facts)] = ChoosePath<F, K, Graph, Bright, L, M, EitherKey>(facts);
        return paths;
    }();
    // Whether some draw of the variant takes the path: the code of the
    // others is not made.
    static constexpr bool Reaches(MemImgBlitPath path)
    {
        for (MemImgBlitPath p : PATHS)
            if (p == path) return true;
        return false;
    }
    // Whether only blits without the vector flag take the path: every
    // processor the engine runs on has it, so those are the tests' scalar
    // draws, and the path is built for size.
    static constexpr bool OnlyWithoutVector(MemImgBlitPath path)
    {
        for (size_t facts = 0; facts < PATHS.size(); ++facts)
            if (PATHS[facts] == path && (facts & FACT_VECTOR) != 0) return false;
        return Reaches(path);
    }
};

// The run walk, run by run. The whole source is visible here, so a run
// never leaves the image; a run longer than the rest of its row is cut at
// the row end. Its runs take the vector spans where they exist.
template <class F, SrcKind K, bool Graph, bool Bright, Loop L, Mode M, bool Toned> void RunWalk(const BlitJob &job)
{
    using Src = Source<F, K>;
    using Op = OperationOf<F, K, Graph, Bright, L, M, Toned>;
    using VEC = VectorBody<F, K, Graph, Bright, L, M>;
    using ROW = ReplaceRow<F, K, Graph, Bright, M>;
    uint8_t *dst = job.dst;
    const uint8_t *src = job.src;
    const uint8_t *graph = job.graph;
    // A toned loop may have no blend graph.
    const bool graphed = Graph && graph != nullptr;
    auto weight = [&](int i) { return Graph && graphed ? int(job.graphTable[graph[i]]) : 0; };
    const uint8_t *run = job.runs;
    for (int row = 0; row < job.height; ++row) {
        int x = 0;
        while (run < job.runsEnd) {
            const uint8_t code = *run++;
            if (code >= 0xC0) break;
            const int n = std::min((code & 63) + 1, job.width - x);
            const int kind = code >> 6;
            if (kind == 1 || (kind == 2 && K != SrcKind::Alpha)) {
                int i = x;
                if constexpr (M == Mode::Replace && Op::COPIES_ROWS && Src::BYTES == F::BYTES) {
                    CopyRunBytes(dst + i * F::BYTES, src + i * F::BYTES, size_t(n) * F::BYTES);
                    i += n;
                }
                if constexpr (VEC::RUNS && VEC::RunOpaque::AVAILABLE)
                    if (job.vector)
                        i += VectorSpan32<typename VEC::RunOpaque::Type, false>(dst + i * 4, src + i * Src::BYTES, nullptr, n,
                                                                                job, false);
                if constexpr (VEC::RUNS16)
                    if (job.vector)
                        i += VectorSpan16<Form16::Diff, VEC::DIRECT16, VEC::GUARDED16>(
                            dst + i * 2, src + i * Src::BYTES, nullptr, n, job, VEC::OP16, false, false);
                for (; i < x + n; ++i) Op::Opaque(dst + i * F::BYTES, src + i * Src::BYTES, weight(i), job);
            } else if (kind == 2) {
                int i = x;
                if constexpr (ROW::AVAILABLE && K == SrcKind::Alpha)
                    if (job.vector) {
                        ReplaceTranslucentRun(dst + i * F::BYTES, src + i * 4, n, F::BYTES);
                        i += n;
                    }
                if constexpr (VEC::RUNS && VEC::RunTranslucent::AVAILABLE && !ROW::AVAILABLE)
                    if (job.vector)
                        i += VectorSpan32<typename VEC::RunTranslucent::Type, false>(dst + i * 4, src + i * 4, nullptr, n, job,
                                                                                     false);
                if constexpr (VEC::RUNS16 && K == SrcKind::Alpha)
                    if (job.vector)
                        i += VectorSpan16<Form16::Alpha, false, VEC::GUARDED16>(dst + i * 2, src + i * 4, nullptr, n, job,
                                                                               VEC::OP16, false, false);
                for (; i < x + n; ++i)
                    Op::Translucent(dst + i * F::BYTES, src + i * Src::BYTES, weight(i), Src::Alpha(src + i * Src::BYTES), job);
            }
            x += n;
        }
        dst += job.dstPitch;
        src += job.srcPitch;
        if (Graph && graphed) graph += job.graphPitch;
    }
}

// The unscaled colour-key and opaque loops row by row, each row drawn the
// path's way.
template <class F, SrcKind K, bool Graph, bool Bright, Loop L, Mode M, bool Toned, bool EitherKey, MemImgBlitPath PATH>
void UnscaledRows(const BlitJob &job)
{
    using P = MemImgBlitPath;
    using Src = Source<F, K>;
    uint8_t *dst = job.dst;
    const uint8_t *src = job.src;
    const uint8_t *graph = job.graph;
    const bool graphed = Graph && graph != nullptr;
    for (int row = 0; row < job.height; ++row) {
        if constexpr (PATH == P::CopyRows) {
            CopyRow(dst, src, size_t(job.width) * F::BYTES);
        } else if constexpr (PATH == P::HalfSum) {
            if constexpr (F::BYTES == 4)
                HalfSumRow32(dst, src, job.width, job.vector);
            else
                HalfSumRow16<L == Loop::Key>(dst, src, job.width, job);
        } else if constexpr (PATH == P::FastRow) {
            FastRow<F, K, L == Loop::Key, M == Mode::SubFast>(dst, src, job.width, job);
        } else if constexpr (PATH == P::Span) {
            SpanBody<F, K, Bright, L, M>::Span(dst, src, nullptr, job.width, job);
        } else {
            for (int i = 0; i < job.width; ++i) {
                const int g = Graph && graphed ? int(job.graphTable[graph[i]]) : 0;
                Draw<F, K, Graph, Bright, L, M, Toned, EitherKey>(dst + i * F::BYTES, 1, src + i * Src::BYTES, g, job);
            }
        }
        dst += job.dstPitch;
        src += job.srcPitch;
        if (Graph && graphed) graph += job.graphPitch;
    }
}

// One stretch of a scaled row: count destination pixels supplied by the
// source column `column` (in source pixels from the row's first column,
// negative when mirrored).
struct ColumnRun {
    int32_t column;
    int32_t count;
};

// The column mapping is the same on every row, so it is stepped once per
// slice of up to SCALED_SLICE destination columns and replayed on each row.
constexpr int SCALED_SLICE = 512;

// One row of a scaled loop: pixels destination pixels from dst, supplied
// by the source row src (and blend-graph row graph) through the column runs
// and, where the row's way reads them, one column per pixel.
struct ScaledRow {
    uint8_t *dst;
    const uint8_t *src;
    const uint8_t *graph;
    const ColumnRun *runs;
    int count;
    const int32_t *cols;
    int pixels;
};
using ScaledRowFn = void (*)(const ScaledRow &row, const BlitJob &job);

// The scaled loops' walk, the same for every variant of a pixel size: the
// column mapping stepped per slice, the rows stepped by the error term, each
// row drawn by drawRow (ROW where given at compile time), or copied from
// the one above where REPEAT_ROWS says that rows reading the same source
// row draw the same pixels. direct: one source pixel per destination pixel
// across, no mapping to step; columns: drawRow reads one column per pixel.
// The walk starts on a cache line: the speed of its inner loops moved by a
// third with where they fell against the processor's 32-byte fetch blocks,
// that is, with unrelated code added before it.
template <int BYTES, bool REPEAT_ROWS, ScaledRowFn ROW = nullptr>
[[gnu::noinline, gnu::aligned(64)]] void ScaledRows(const BlitJob &job, ScaledRowFn drawRow, bool direct, bool columns)
{
    constexpr int bytes = BYTES;
    constexpr bool repeatRows = REPEAT_ROWS;
    ColumnRun runs[SCALED_SLICE];
    int32_t cols[SCALED_SLICE];
    int64_t e = job.ex0;
    int column = 0;
    for (int done = 0; done < job.width;) {
        const int limit = direct ? job.width : std::min(SCALED_SLICE, job.width - done);
        int count = 0, pixels = direct ? limit : 0;
        while (pixels < limit) {
            const int n = int(std::min<int64_t>((e + 65535) >> 16, limit - pixels));
            runs[count++] = {column, n};
            pixels += n;
            e -= int64_t(n) << 16;
            // Not stepped after the row's last pixel, so that the column
            // never leaves the source.
            if (done + pixels == job.width) break;
            while (e <= 0) {
                e += job.xstep;
                column += job.xdir;
            }
        }
        if (columns) {
            int at = 0;
            for (int r = 0; r < count; ++r)
                for (int k = 0; k < runs[r].count; ++k) cols[at++] = runs[r].column;
        }

        ScaledRow row = {job.dst + ptrdiff_t(done) * bytes, job.src, job.graph, runs, count, cols, pixels};
        int64_t ey = job.ey0;
        bool repeat = false;
        for (int y = 0;; ++y) {
            if (repeatRows && repeat)
                CopyRow(row.dst, row.dst - job.dstPitch, size_t(pixels) * size_t(bytes));
            else if constexpr (ROW != nullptr)
                ROW(row, job);
            else
                drawRow(row, job);
            if (y + 1 == job.height) break;
            row.dst += job.dstPitch;
            ey -= 65536;
            repeat = true;
            while (ey <= 0) {
                ey += job.ystep;
                row.src += job.srcPitch;
                if (row.graph != nullptr) row.graph += job.graphPitch;
                repeat = false;
            }
        }
        done += pixels;
    }
}

// A scaled row drawn the path's way: the replace rows (own width), the
// first of the rows that read one source row, the spans, or pixel by pixel.
template <class F, SrcKind K, bool Graph, bool Bright, Loop L, Mode M, bool Toned, bool EitherKey, MemImgBlitPath PATH>
void ScaledRowOf(const ScaledRow &row, const BlitJob &job)
{
    using P = MemImgBlitPath;
    using Src = Source<F, K>;
    // The row's fields in locals: every pixel store may alias the record.
    uint8_t *const dst = row.dst;
    const uint8_t *const src = row.src;
    const int pixels = row.pixels;
    if constexpr (PATH == P::ReplaceRows) {
        ReplaceRow<F, K, Graph, Bright, M>::Rows(dst, src, 0, pixels, 1, job.xdir, IsKeyed(L), job);
    } else if constexpr (PATH == P::RepeatRows) {
        const int32_t *const cols = row.cols;
        for (int i = 0; i < pixels; ++i)
            OperationOf<F, K, Graph, Bright, L, M, Toned>::Opaque(dst + i * F::BYTES, src + ptrdiff_t(cols[i]) * Src::BYTES, 0, job);
    } else if constexpr (PATH == P::Span) {
        SpanBody<F, K, Bright, L, M>::Span(dst, src, row.cols, pixels, job);
    } else {
        const ColumnRun *const runs = row.runs;
        const uint8_t *const graph = row.graph;
        const int count = row.count;
        uint8_t *d = dst;
        for (int r = 0; r < count; ++r) {
            const int c = runs[r].column, n = runs[r].count;
            const int g = Graph && graph != nullptr ? int(job.graphTable[graph[c]]) : 0;
            Draw<F, K, Graph, Bright, L, M, Toned, EitherKey>(d, n, src + ptrdiff_t(c) * Src::BYTES, g, job);
            d += ptrdiff_t(n) * F::BYTES;
        }
    }
}

// The rows of the rare scaled loops (palette sources, toned, the scalar
// draws' paths), built for size as their loops are.
template <class F, SrcKind K, bool Graph, bool Bright, Loop L, Mode M, bool Toned, bool EitherKey, MemImgBlitPath PATH>
[[gnu::cold]] void RareScaledRowOf(const ScaledRow &row, const BlitJob &job)
{
    ScaledRowOf<F, K, Graph, Bright, L, M, Toned, EitherKey, PATH>(row, job);
}

template <class F, SrcKind K, bool Graph, bool Bright, Loop L, Mode M, bool Toned, bool EitherKey, MemImgBlitPath PATH>
void ScaledLoop(const BlitJob &job)
{
    using P = MemImgBlitPath;
    // The own size both ways never comes here: the frame draws it. Rows of
    // the rare loops and of the paths only the scalar draws take are built
    // for size.
    constexpr bool RARE =
        K == SrcKind::Palette || Toned || PathsOf<F, K, Graph, Bright, L, M, EitherKey>::OnlyWithoutVector(PATH);
    constexpr ScaledRowFn ROW = RARE ? &RareScaledRowOf<F, K, Graph, Bright, L, M, Toned, EitherKey, PATH>
                                    : &ScaledRowOf<F, K, Graph, Bright, L, M, Toned, EitherKey, PATH>;
    // A loop made for either flag draws only pixel by pixel here, which
    // its opaque twin does only where the repeated rows are not taken.
    constexpr bool REPEAT_ROWS = !EitherKey && PathsOf<F, K, Graph, Bright, L, M>::Reaches(P::RepeatRows);
    // The copied rows (a picture stretched in mode 0) keep their row drawing
    // inline: the walk is theirs alone.
    ScaledRows<F::BYTES, REPEAT_ROWS, PATH == P::RepeatRows ? ROW : nullptr>(job, ROW, PATH == P::ReplaceRows,
                                                                             PATH == P::RepeatRows || PATH == P::Span);
}

// Draws the block the path's way. A loop made for either transparent flag
// draws pixel by pixel itself, testing the flag per pixel; every other
// path is its keyed or opaque twin's own.
template <class F, SrcKind K, bool Graph, bool Bright, Loop L, Mode M, bool Toned, bool EitherKey, MemImgBlitPath PATH>
void DrawPath(const BlitJob &job)
{
    using P = MemImgBlitPath;
    using PACKED = PackedRowsOf<F, K, Graph, Bright, L, M>;
    using ROW = ReplaceRow<F, K, Graph, Bright, M>;
    if constexpr (EitherKey && PATH != P::Scalar) {
        if (job.keyed) {
            if constexpr (PathsOf<F, K, Graph, Bright, L, M>::Reaches(PATH))
                DrawPath<F, K, Graph, Bright, L, M, Toned, false, PATH>(job);
        } else {
            if constexpr (PathsOf<F, K, Graph, Bright, OpaqueTwin(L), M>::Reaches(PATH))
                DrawPath<F, K, Graph, Bright, OpaqueTwin(L), M, Toned, false, PATH>(job);
        }
    } else if constexpr (PATH == P::BlendRows) {
        BlendRowsOf<F, K, Graph, Bright, L, M>::Draw(job);
    } else if constexpr (PATH == P::FastRows) {
        FastRows32(PACKED::Block(job), M == Mode::SubFast, job.vector, L == Loop::Key);
    } else if constexpr (PATH == P::MaskedRuns) {
        MaskedRunRows32(PACKED::Block(job), job.runs + MemImgRunMaskOffset(job.width, job.height),
                        job.runs[MemImgRunQuartersOffset(job.width, job.height)] != 0, PACKED::OP);
    } else if constexpr (PATH == P::PackedRows) {
        PackedRows32(PACKED::Block(job), PACKED::OP, PACKED::RULE);
    } else if constexpr (PATH == P::RunStretches) {
        ForEachStretch(job.runs, job.runsEnd, job.width, job.height, [&](int row, int from, int n) {
            VectorBody<F, K, false, Bright, L, M>::Stretch(job.dst + row * job.dstPitch + from * F::BYTES,
                                                           job.src + row * job.srcPitch + from * Source<F, K>::BYTES, n, job);
        });
    } else if constexpr (PATH == P::ReplaceRuns) {
        ReplaceRunRows(job.dst, job.dstPitch, job.src, job.srcPitch, job.width, job.height,
                       job.runs + MemImgRunMaskOffset(job.width, job.height), F::BYTES, K == SrcKind::Alpha);
    } else if constexpr (PATH == P::RunWalk) {
        RunWalk<F, K, Graph, Bright, L, M, Toned>(job);
    } else if constexpr (IsScaled(L)) {
        ScaledLoop<F, K, Graph, Bright, L, M, Toned, EitherKey, PATH>(job);
    } else if constexpr (PATH == P::ReplaceRows) {
        ROW::Rows(job.dst, job.src, job.srcPitch, job.width, job.height, 1, true, job);
    } else {
        UnscaledRows<F, K, Graph, Bright, L, M, Toned, EitherKey, PATH>(job);
    }
}

// A path that only blits without the vector flag take, built for size.
template <class F, SrcKind K, bool Graph, bool Bright, Loop L, Mode M, bool Toned, bool EitherKey, MemImgBlitPath PATH>
[[gnu::cold, gnu::noinline]] void ScalarOnlyPath(const BlitJob &job)
{
    DrawPath<F, K, Graph, Bright, L, M, Toned, EitherKey, PATH>(job);
}

// A colour-key loop is made for either transparent flag and reads it from
// the job: its opaque twin has no loop of its own (the two share every
// operation; only the pixel-by-pixel path tests the flag per pixel).
template <class F, SrcKind K, bool Graph, bool Bright, Loop L, Mode M, bool Toned = false> void BlitLoop(const BlitJob &job)
{
    static_assert(L == Loop::Runs || IsKeyed(L));
    constexpr bool EitherKey = IsKeyed(L);
    using P = MemImgBlitPath;
    using PATHS = PathsOf<F, K, Graph, Bright, L, M, EitherKey>;
    int facts = job.vector ? FACT_VECTOR : 0;
    if constexpr (EitherKey)
        if (job.keyed) facts |= FACT_KEYED;
    if constexpr (PlainInToned(K, L, M) && Toned)
        if (job.graph == nullptr && !job.bright) facts |= FACT_PLAIN;
    if constexpr (IsScaled(L))
        if (job.xstep == 65536) facts |= FACT_OWN_WIDTH;
    if constexpr (L == Loop::Runs)
        if ((F::BYTES == 4 ? MemImgDrawForms.rows.runRows32 : MemImgDrawForms.rows.runRows16) != nullptr) facts |= FACT_RUN_ROWS;
    if constexpr (Graph)
        if (job.graph == nullptr) facts |= FACT_NO_GRAPH;
    const P path = PATHS::PATHS[size_t(facts)];
    ++MemImgDrawForms.pathCounts[size_t(path)];
    switch (path) {
#define QN_BLIT_PATH(name)                                                                                             \
    case P::name:                                                                                                      \
        if constexpr (PATHS::OnlyWithoutVector(P::name))                                                               \
            ScalarOnlyPath<F, K, Graph, Bright, L, M, Toned, EitherKey, P::name>(job);                                 \
        else if constexpr (PATHS::Reaches(P::name))                                                                    \
            DrawPath<F, K, Graph, Bright, L, M, Toned, EitherKey, P::name>(job);                                       \
        break;
        QN_BLIT_PATH(BlendRows)
        QN_BLIT_PATH(FastRows)
        QN_BLIT_PATH(MaskedRuns)
        QN_BLIT_PATH(PackedRows)
        QN_BLIT_PATH(RunStretches)
        QN_BLIT_PATH(ReplaceRuns)
        QN_BLIT_PATH(RunWalk)
        QN_BLIT_PATH(ReplaceRows)
        QN_BLIT_PATH(CopyRows)
        QN_BLIT_PATH(RepeatRows)
        QN_BLIT_PATH(HalfSum)
        QN_BLIT_PATH(FastRow)
        QN_BLIT_PATH(Span)
        QN_BLIT_PATH(Scalar)
#undef QN_BLIT_PATH
    default: break;
    }
}

// The loops of rare draws, built for size rather than speed: palette
// sources', and the toned ones but the unscaled 32-bit loops of direct and
// alpha sources: a bright colour on 32-bit sprites is a common fade, and
// only the 16-bit spans take it in a vector form.
template <class F, SrcKind K, bool Graph, bool Bright, Loop L, Mode M, bool Toned>
[[gnu::cold]] void RareLoop(const BlitJob &job)
{
    BlitLoop<F, K, Graph, Bright, L, M, Toned>(job);
}

using BlitFn = void (*)(const BlitJob &);

// The loop a mode's special parameter really gets: the half sum exists only
// where mode 1's short forms do, and the fast loops of modes 2 and 3 only
// without blend graph, bright colour and alpha, in the unscaled colour-key
// and opaque loops (32-bit subtraction also in the scaled ones). Elsewhere
// the parameter is an ordinary one.
template <class F, SrcKind K, bool Graph, bool Bright, Loop L> constexpr Mode Resolve(Mode given)
{
    const bool plain = !Graph && !Bright && K != SrcKind::Alpha;
    const bool unscaledRows = L == Loop::Key || L == Loop::Opaque;
    if (given == Mode::BlendHalf && !Operation<F, K, Graph, Bright, L, Mode::BlendHalf>::SHORT_FORMS) return Mode::Blend;
    if (given == Mode::AddFast && !(plain && unscaledRows)) return Mode::Add;
    if (given == Mode::SubFast && !(plain && (unscaledRows || (F::BYTES == 4 && IsScaled(L))))) return Mode::Sub;
    return given;
}

// Table index: (((((mode * 2 + format) * 3 + kind) * 2 + graph) * 2 + bright) * LOOPS + loop).
constexpr int BLIT_VARIANTS = MODES * 2 * SRC_KINDS * 2 * 2 * LOOPS;

template <size_t I> constexpr BlitFn VariantAt()
{
    constexpr Loop loop = Loop(I % LOOPS);
    constexpr bool bright = (I / LOOPS) % 2 != 0;
    constexpr bool graph = (I / LOOPS / 2) % 2 != 0;
    constexpr SrcKind kind = SrcKind((I / LOOPS / 4) % SRC_KINDS);
    constexpr bool is32 = (I / LOOPS / 4 / SRC_KINDS) % 2 != 0;
    constexpr Mode given = Mode(I / LOOPS / 4 / SRC_KINDS / 2);
    using F = std::conditional_t<is32, Format32, Format16>;
    constexpr Mode mode = Resolve<F, kind, graph, bright, loop>(given);
    // Blend graph or bright colour: the toned loop. No vector form takes a
    // blend graph; the 16-bit spans that take a bright colour alone are
    // chosen in it when the blit has no blend graph.
    constexpr bool toned = graph || bright;
    static_assert(!toned || mode == Resolve<F, kind, true, true, loop>(given));
    // The opaque loops are drawn by their colour-key twins: the mode
    // resolves alike for both.
    constexpr Loop keyedLoop = loop == Loop::Opaque ? Loop::Key : loop == Loop::ScaledOpaque ? Loop::ScaledKey : loop;
    static_assert(mode == Resolve<F, kind, graph, bright, keyedLoop>(given));
    // A palette source or scaled loop without either takes the toned loop
    // where its mode and its operation's flags are the toned ones (not mode
    // 1's short forms or modes 2 and 3 at full strength).
    constexpr bool plainIsToned = PlainInToned(kind, keyedLoop, mode) && mode == Resolve<F, kind, true, true, loop>(given) &&
                                  !Operation<F, kind, false, false, keyedLoop, mode>::SHORT_FORMS;
    if constexpr (plainIsToned)
        return &RareLoop<F, kind, true, true, keyedLoop, mode, true>;
    else if constexpr (kind == SrcKind::Palette || (toned && (IsScaled(loop) || !is32)))
        return &RareLoop<F, kind, toned || graph, toned || bright, keyedLoop, mode, toned>;
    else
        return &BlitLoop<F, kind, toned || graph, toned || bright, keyedLoop, mode, toned>;
}

template <size_t... I> constexpr std::array<BlitFn, sizeof...(I)> MakeVariants(std::index_sequence<I...>)
{
    return {VariantAt<I>()...};
}

constexpr std::array<BlitFn, BLIT_VARIANTS> VARIANTS = MakeVariants(std::make_index_sequence<BLIT_VARIANTS>());

bool IsDrawable(const MEMIMG *image)
{
    return image != nullptr && IsMemImgValid(image) && image->width > 0 && image->height > 0 &&
           image->pixels != nullptr && image->store->colorFormat != nullptr;
}

// What both blits refuse before drawing anything: images that are not set
// up, colour types that differ or have no blit, a destination with palette
// or alpha, a blend mode without an operation, a blend graph that is not
// one byte per pixel or smaller than the source.
bool Refuses(const MEMIMG *dest, const MEMIMG *source, const MEMIMG *blendGraph)
{
    if (!IsDrawable(dest) || !IsDrawable(source)) return true;
    const MEMIMGSTORE &ss = *source->store;
    const MEMIMGSTORE &ds = *dest->store;
    if (ss.colorType != ds.colorType || ds.paletteFlag || ds.alphaFlag) return true;
    if (ss.colorType != MEMIMG_COLOR_16 && ss.colorType != MEMIMG_COLOR_32) return true;
    const MemImgDrawStateRecord &state = MemImgDrawState;
    // The parameter selects table rows, so one outside 0-255 draws nothing
    // in the modes that read it.
    switch (state.blendMode) {
    case 0:
    case 4: break;
    case 1:
    case 2:
    case 3:
    case 10:
    case 11:
        if (state.blendParam < 0 || state.blendParam > 255) return true;
        break;
    default: return true;
    }
    if (blendGraph != nullptr) {
        if (!IsDrawable(blendGraph) || MemImgBytesPerPixel(*blendGraph->store) != 1 ||
            blendGraph->width < source->width || blendGraph->height < source->height)
            return true;
    }
    return false;
}

// The clip rectangle kept inside the destination, in 64 bits so that
// positions near the int range cannot wrap.
struct Clip {
    int64_t x1, y1, x2, y2;
};

Clip DestinationClip(const MEMIMG *dest)
{
    const RECT &c = MemImgDrawState.clipRect;
    return {std::max<int64_t>(c.left, 0), std::max<int64_t>(c.top, 0), std::min<int64_t>(c.right, dest->width),
            std::min<int64_t>(c.bottom, dest->height)};
}

// A job for width x height pixels from dst and src, every other field 0:
// field by field, as the compiler makes a string store of clearing the
// whole record at once, and the loads that read it back then wait for it.
void StartJob(BlitJob &job, uint8_t *dst, const uint8_t *src, ptrdiff_t dstPitch, ptrdiff_t srcPitch, int width, int height)
{
    job.dst = dst;
    job.src = src;
    job.graph = nullptr;
    job.runs = job.runsEnd = nullptr;
    job.dstPitch = dstPitch;
    job.srcPitch = srcPitch;
    job.graphPitch = 0;
    job.width = width;
    job.height = height;
    job.key = job.keyLow = 0;
    job.palette = job.graphTable = nullptr;
    job.brightRow[0] = job.brightRow[1] = job.brightRow[2] = nullptr;
    job.xstep = job.ystep = job.ex0 = job.ey0 = 0;
    job.xdir = 0;
    job.param = 0;
    job.diffRow = nullptr;
    job.plane = nullptr;
    job.vector = false;
    job.keyed = false;
    job.bright = false;
    job.brightColor = 0;
}

// Fills in what every loop reads besides the pixel addresses: the key, the
// tables, the bright rows and, for a palette source, the blit's own copy of
// the used palette entries.
void PrepareJob(BlitJob &job, const MEMIMGSTORE &ss, SrcKind kind, uint8_t *paletteWork)
{
    const MemImgDrawStateRecord &state = MemImgDrawState;
    job.key = ss.transparentColor;
    // The key in the pixel's own width: an index byte or a 16-bit colour.
    job.keyLow = ss.paletteFlag ? job.key & 0xFF : ss.colorType == MEMIMG_COLOR_16 ? job.key & 0xFFFF : job.key;
    job.graphTable = state.blendGraphTable;
    job.param = std::clamp(state.blendParam, 0, 255);
    job.diffRow = MemImgBlendTables.diff[job.param];
    job.plane = MemImgBlendTables.blend6[job.param / 4];
    job.vector = VectorFlag();
    job.brightColor = state.brightColor;
    job.bright = (state.brightColor & 0xFFFFFF) != 0xFFFFFF;
    for (int c = 0; c < 3; ++c) job.brightRow[c] = MemImgBlendTables.mul[state.brightColor >> (8 * c) & 0xFF];
    if (kind == SrcKind::Palette) {
        const int entries = std::clamp(ss.paletteEntriesUsed, 0, 256);
        MemCopy(paletteWork, ss.palette, size_t(entries) * (ss.colorType == MEMIMG_COLOR_32 ? 4 : 2));
        job.palette = paletteWork;
    }
}

SrcKind KindOf(const MEMIMGSTORE &ss)
{
    return ss.paletteFlag ? SrcKind::Palette : ss.alphaFlag ? SrcKind::Alpha : SrcKind::Direct;
}

void RunJob(BlitJob &job, const MEMIMGSTORE &ss, SrcKind kind, bool graph, Loop loop)
{
    job.keyed = IsKeyed(loop);
    const MemImgDrawStateRecord &state = MemImgDrawState;
    const int p = state.blendParam;
    Mode mode = Mode::Replace;
    switch (state.blendMode) {
    case 1:
        // At full strength mode 0 bit for bit; at 0 nothing.
        if (p == 0) return;
        mode = p == 255 ? Mode::Replace : p == 128 ? Mode::BlendHalf : Mode::Blend;
        break;
    case 2:
        if (p == 0) return;
        mode = p == 255 ? Mode::AddFast : Mode::Add;
        break;
    case 3:
        // A palette source still runs at 0, where only the guards act.
        if (p == 0 && kind != SrcKind::Palette) return;
        mode = p == 255 ? Mode::SubFast : Mode::Sub;
        break;
    case 4: mode = Mode::Multiply; break;
    case 10: mode = Mode::Invert; break;
    case 11: mode = Mode::MultiplyFade; break;
    default: break;
    }
    const bool bright = (state.brightColor & 0xFFFFFF) != 0xFFFFFF;
    const int index =
        (((((int(mode) * 2 + ss.colorType) * SRC_KINDS + int(kind)) * 2 + graph) * 2 + bright) * LOOPS) + int(loop);
    VARIANTS[size_t(index)](job);
}

// Mode 0 without bright colour, as RunJob resolves it (mode 1 at full
// strength is mode 0 bit for bit).
bool PlainReplace()
{
    const MemImgDrawStateRecord &state = MemImgDrawState;
    return (state.blendMode == 0 || (state.blendMode == 1 && state.blendParam == 255)) &&
           (state.brightColor & 0xFFFFFF) == 0xFFFFFF;
}

// The rows of a plain copy, out of line: the frame that calls it keeps its
// registers for its checks.
[[gnu::noinline]] void CopyRows(uint8_t *dst, ptrdiff_t dstPitch, const uint8_t *src, ptrdiff_t srcPitch, size_t bytes, int height)
{
    for (int row = 0; row < height; ++row, dst += dstPitch, src += srcPitch) CopyRow(dst, src, bytes);
}

// The rows of an own-size mirror in mode 0 (a direct or alpha source, no
// blend graph, no bright colour, the MMX flag set): width x height pixels
// from dst on, the source pixel of the first at src, source rows srcPitch
// apart (negative when flipped vertically), xdir -1 when flipped
// horizontally.
[[gnu::always_inline]] inline void DrawMirrorRows(uint8_t *dst, ptrdiff_t dstPitch, const uint8_t *src, ptrdiff_t srcPitch,
                                                  int width, int height, const MEMIMGSTORE &ss, int db, bool keyed, int xdir)
{
    if (ss.alphaFlag)
        ReplaceAlphaRows(dst, dstPitch, src, srcPitch, width, height, db, keyed, xdir);
    else if (db == 4)
        ReplaceDirectRows32(dst, dstPitch, src, srcPitch, width, height, keyed, ss.transparentColor, xdir);
    else
        ReplaceDirectRows16(dst, dstPitch, src, srcPitch, width, height, keyed, ss.transparentColor, xdir);
}

// A turned sprite (MemImageBlitFlipped with a flip) in mode 0: only where
// the scaled blit would refuse nothing, step one pixel a column and end in
// DrawMirrorRows, its clip and hand-over for that case alone. A game turns
// many small sprites a frame, where the general frame costs as much as a
// tenth of the pixels. False, with nothing drawn, where MemImageBlitScaled
// takes the draw instead.
bool DrawTurnedSprite(MEMIMG *dest, const MEMIMG *source, bool flipX, bool flipY, int x, int y, int transparent,
                      const MEMIMG *blendGraph)
{
    if (blendGraph != nullptr || !VectorFlag() || !PlainReplace() || !IsDrawable(dest)) return false;
    const MEMIMGSTORE &ss = *source->store;
    const MEMIMGSTORE &ds = *dest->store;
    if (ss.paletteFlag || ss.colorType != ds.colorType || ds.paletteFlag || ds.alphaFlag ||
        (ss.colorType != MEMIMG_COLOR_16 && ss.colorType != MEMIMG_COLOR_32))
        return false;
    // The far corners stay in the int range (MemImageBlitFlipped would clamp
    // them), and the 16.16 steps hold the size.
    const int64_t w = source->width, h = source->height;
    if (w >= 65536 || h >= 65536 || x + w > INT_MAX || y + h > INT_MAX) return false;
    const Clip clip = DestinationClip(dest);
    const int64_t x1 = std::max<int64_t>(x, clip.x1), y1 = std::max<int64_t>(y, clip.y1);
    const int64_t x2 = std::min(x + w, clip.x2), y2 = std::min(y + h, clip.y2);
    if (x2 <= x1 || y2 <= y1) return true;
    const int sx0 = int(x1 - x), sy0 = int(y1 - y);
    const int column = flipX ? int(w) - 1 - sx0 : sx0, row = flipY ? int(h) - 1 - sy0 : sy0;
    const int sb = MemImgBytesPerPixel(ss), db = MemImgBytesPerPixel(ds);
    uint8_t *const dst = static_cast<uint8_t *>(dest->pixels) + y1 * ds.pitch + x1 * db;
    const uint8_t *const src = static_cast<const uint8_t *>(source->pixels) + ptrdiff_t(row) * ss.pitch + ptrdiff_t(column) * sb;
    DrawMirrorRows(dst, ds.pitch, src, (flipY ? -1 : 1) * ptrdiff_t(ss.pitch), int(x2 - x1), int(y2 - y1), ss, db,
                   transparent != 0 && ss.transparentEnable, flipX ? -1 : 1);
    return true;
}

// The frame's own draw of the plainest blits: mode 0 (or 1 at full
// strength) of a direct source without blend graph or bright colour, in the
// opaque loop or, with the MMX flag, the colour-key loop, drawn with no job
// to prepare and no table to look up. Small cells drawn many times a frame,
// a tile map's or a sprite sheet's, cost more in the frame than in their
// pixels, so each field is read once and the usual case falls straight
// through. The checks (a draw the general frame refuses fails them, or is
// clipped away by the drawing) and the drawing, which draws a small cell's
// rows inline, are the unscaled blit's entry in the record of each form
// (SSE2, AVX2, AVX-512; QnMemImgDrawForms.h), so that MemImageBlit asks the
// record and the general frame the path table, and nothing else chooses:
// with AVX-512 one function makes both, where a cell's every instruction
// counts; before it the checks hand over to a drawing of the form keyed or
// not.

void RunBlit(MEMIMG *dest, const MEMIMG *source, int x, int y, int64_t x1, int64_t y1, int w, int h, Loop loop,
             const MEMIMG *blendGraph);

// The checks: true where DrawPlainRows draws the blit.
[[gnu::always_inline]] inline bool IsPlain(const MEMIMG *dest, const MEMIMG *source, int &transparent)
{
    if (dest == nullptr || source == nullptr || dest->initCheck != MEMIMG_INIT_CHECK ||
        source->initCheck != MEMIMG_INIT_CHECK)
        return false;
    const MEMIMGSTORE *const ds = dest->store, *const ss = source->store;
    if (ds == nullptr || ss == nullptr) return false;
    const MemImgDrawStateRecord &state = MemImgDrawState;
    const int mode = state.blendMode;
    // Equal direct colour types, 16- or 32-bit; mode 0 without bright.
    if (ss->colorType != ds->colorType || unsigned(ss->colorType) > unsigned(MEMIMG_COLOR_32) ||
        (ds->paletteFlag | ds->alphaFlag | ss->paletteFlag | ss->alphaFlag) != 0 ||
        (mode != 0 && (mode != 1 || state.blendParam != 255)) || (~state.brightColor & 0xFFFFFF) != 0)
        return false;
    if (dest->pixels == nullptr || source->pixels == nullptr || ds->colorFormat == nullptr || ss->colorFormat == nullptr)
        return false;
    transparent = transparent != 0 && ss->transparentEnable != 0;
    return !transparent || VectorFlag();
}

// The rows a blit that passed the checks draws.
struct PlainBlock {
    uint8_t *dst;
    const uint8_t *src;
    ptrdiff_t dstPitch, srcPitch;
    int width, height, bytes;
    uint32_t key;
};

// The run walk of a whole source at (x, y), out of the way of the drawing's
// registers.
[[gnu::noinline]] void RunWholeSource(MEMIMG *dest, const MEMIMG *source, int x, int y)
{
    RunBlit(dest, source, x, y, x, y, source->width, source->height, Loop::Runs, nullptr);
}

// The clip and the block of a blit that passed the checks: false where the
// clip leaves nothing, or where the whole source takes the run walk, handed
// over here; true where b's rows are to be drawn.
[[gnu::always_inline]] inline bool PlanPlain(MEMIMG *dest, const MEMIMG *source, int x, int y, bool keyed, PlainBlock &b)
{
    const MEMIMGSTORE &ds = *dest->store, &ss = *source->store;
    // The clip as DestinationClip's, the far edges in 64 bits. Where it
    // leaves nothing the general frame draws nothing either, refused or
    // not; where it leaves something both images have a size.
    const RECT &c = MemImgDrawState.clipRect;
    const int x1 = std::max<int>(x, std::max<int>(c.left, 0)), y1 = std::max<int>(y, std::max<int>(c.top, 0));
    const int64_t x2 = std::min<int64_t>(int64_t(x) + source->width, std::min<int>(c.right, dest->width));
    const int64_t y2 = std::min<int64_t>(int64_t(y) + source->height, std::min<int>(c.bottom, dest->height));
    if (x2 <= x1 || y2 <= y1) return false;
    b.width = int(x2 - x1);
    b.height = int(y2 - y1);
    // The whole store with a fresh run table takes the run walk.
    if (keyed && b.width == source->width && b.height == source->height && ss.runTableValid && ss.runTable != nullptr &&
        source->width == ss.width && source->height == ss.height && source->pixels == ss.pixels) {
        RunWholeSource(dest, source, x, y);
        return false;
    }
    b.bytes = MemImgBytesPerPixel(ds);
    b.dstPitch = ds.pitch;
    b.srcPitch = ss.pitch;
    b.dst = static_cast<uint8_t *>(dest->pixels) + ptrdiff_t(y1) * b.dstPitch + ptrdiff_t(x1) * b.bytes;
    b.src = static_cast<const uint8_t *>(source->pixels) + ptrdiff_t(y1 - y) * b.srcPitch +
            ptrdiff_t(x1 - x) * MemImgBytesPerPixel(ss);
    b.key = ss.transparentColor;
    return true;
}

[[gnu::always_inline]] inline void DrawPlainBlock(const PlainBlock &b, bool keyed)
{
    if (!keyed)
        CopyRows(b.dst, b.dstPitch, b.src, b.srcPitch, size_t(b.width) * size_t(b.bytes), b.height);
    else if (b.bytes == 4)
        ReplaceKeyedRows32(b.dst, b.dstPitch, b.src, b.srcPitch, b.width, b.height, b.key);
    else
        ReplaceKeyedRows16(b.dst, b.dstPitch, b.src, b.srcPitch, b.width, b.height, b.key);
}

// The drawing of a blit that passed the checks, keyed (the colour-key
// loop) or not, each its own function so that the flag costs no argument
// on the stack and no test in the rows, with SSE2 rows.
template <bool Keyed> [[gnu::noinline]] void DrawPlainRows(MEMIMG *dest, const MEMIMG *source, int x, int y)
{
    PlainBlock b;
    if (!PlanPlain(dest, source, x, y, Keyed, b)) return;
    // A small cell's rows inline, one or two registers a row.
    if (!Sse2::CellRows<Sse2::VectorOps, Sse2::VectorOps>(b.dst, b.dstPitch, b.src, b.srcPitch, b.width, b.height, b.bytes,
                                                           Keyed, b.key))
        DrawPlainBlock(b, Keyed);
}

// The same where the start-up check chose the AVX2 rows.
#pragma GCC push_options
#pragma GCC target("avx2")

template <bool Keyed> [[gnu::noinline]] void DrawPlainRowsAvx2(MEMIMG *dest, const MEMIMG *source, int x, int y)
{
    PlainBlock b;
    if (!PlanPlain(dest, source, x, y, Keyed, b)) return;
    if (!Avx2::CellRows<Sse2::VectorOps, Avx2::VectorOps>(b.dst, b.dstPitch, b.src, b.srcPitch, b.width, b.height, b.bytes,
                                                           Keyed, b.key))
        DrawPlainBlock(b, Keyed);
}

#pragma GCC pop_options

// The blit where the start-up check chose the AVX-512 rows, checks and
// drawing in one function of this form: rows of up to 32 bytes (a tile's 16
// pixels of 16 bits, 8 of 32) inline, wider rows and the rest in a function
// of their own, so that the cells' path keeps few registers to save, and
// every other blit to the general frame.
#pragma GCC push_options
#pragma GCC target("avx2,avx512f,avx512bw,avx512vl")
// Pairs of scalar fields are no work for vector registers here.
#pragma GCC optimize("no-tree-slp-vectorize")

[[gnu::noinline]] void DrawWidePlainBlockAvx512(const PlainBlock &b, bool keyed)
{
    if ((b.bytes != 2 && b.bytes != 4) || b.width * b.bytes > 64 || (keyed && b.bytes == 2 && b.key > 0xFFFF))
        DrawPlainBlock(b, keyed);
    else if (keyed)
        b.bytes == 4 ? Avx512::NarrowRows<4, true>(b.dst, b.dstPitch, b.src, b.srcPitch, b.width, b.height, b.key)
                     : Avx512::NarrowRows<2, true>(b.dst, b.dstPitch, b.src, b.srcPitch, b.width, b.height, b.key);
    else
        b.bytes == 4 ? Avx512::NarrowRows<4, false>(b.dst, b.dstPitch, b.src, b.srcPitch, b.width, b.height, b.key)
                     : Avx512::NarrowRows<2, false>(b.dst, b.dstPitch, b.src, b.srcPitch, b.width, b.height, b.key);
}

void DrawGeneral(MEMIMG *dest, const MEMIMG *source, int x, int y, int transparent, const MEMIMG *blendGraph);

[[gnu::noinline]] void BlitAvx512(MEMIMG *dest, const MEMIMG *source, int x, int y, int transparent,
                                  const MEMIMG *blendGraph)
{
    if (blendGraph != nullptr || !IsPlain(dest, source, transparent)) {
        DrawGeneral(dest, source, x, y, transparent, blendGraph);
        return;
    }
    const bool keyed = transparent != 0;
    PlainBlock b;
    if (!PlanPlain(dest, source, x, y, keyed, b)) return;
    if (b.width * b.bytes > 32 || (b.bytes != 2 && b.bytes != 4) || (keyed && b.bytes == 2 && b.key > 0xFFFF)) {
        const PlainBlock wide = b;   // in memory on this way only
        DrawWidePlainBlockAvx512(wide, keyed);
        return;
    }
    if (keyed)
        b.bytes == 4 ? Avx512::RegisterRows<4, true, 32>(b.dst, b.dstPitch, b.src, b.srcPitch, b.width, b.height, b.key)
                     : Avx512::RegisterRows<2, true, 32>(b.dst, b.dstPitch, b.src, b.srcPitch, b.width, b.height, b.key);
    else
        b.bytes == 4 ? Avx512::RegisterRows<4, false, 32>(b.dst, b.dstPitch, b.src, b.srcPitch, b.width, b.height, b.key)
                     : Avx512::RegisterRows<2, false, 32>(b.dst, b.dstPitch, b.src, b.srcPitch, b.width, b.height, b.key);
    // The compiler clears the upper halves on the way out.
}

#pragma GCC pop_options

// The job of a blit that is drawn, clipped to w x h from (x1, y1) of the
// destination, prepared for the loop variant.
[[gnu::noinline]] void RunBlit(MEMIMG *dest, const MEMIMG *source, int x, int y, int64_t x1, int64_t y1, int w, int h,
                               Loop loop, const MEMIMG *blendGraph)
{
    const MEMIMGSTORE &ss = *source->store;
    const MEMIMGSTORE &ds = *dest->store;
    const int sx = int(x1 - x), sy = int(y1 - y);
    const SrcKind kind = KindOf(ss);
    const int sb = MemImgBytesPerPixel(ss), db = MemImgBytesPerPixel(ds);

    BlitJob job;
    StartJob(job, static_cast<uint8_t *>(dest->pixels) + y1 * ds.pitch + x1 * db,
             static_cast<const uint8_t *>(source->pixels) + ptrdiff_t(sy) * ss.pitch + ptrdiff_t(sx) * sb, ds.pitch, ss.pitch, w, h);
    if (blendGraph != nullptr) {
        job.graphPitch = blendGraph->store->pitch;
        job.graph = static_cast<const uint8_t *>(blendGraph->pixels) + ptrdiff_t(sy) * job.graphPitch + sx;
    }
    if (loop == Loop::Runs) {
        job.runs = ss.runTable;
        job.runsEnd = ss.runTable + (int64_t(ss.width) + 5) * ss.height;
    }
    PrepareJob(job, ss, kind, MemImgDrawState.paletteWork);
    RunJob(job, ss, kind, blendGraph != nullptr, loop);
}

// Every other unscaled blit: refusals, the clip, the loop and mode chosen,
// the job prepared for the loop variant.
[[gnu::noinline]] void DrawGeneral(MEMIMG *dest, const MEMIMG *source, int x, int y, int transparent,
                                   const MEMIMG *blendGraph)
{
    if (Refuses(dest, source, blendGraph)) return;
    const MEMIMGSTORE &ss = *source->store;
    if (!ss.transparentEnable) transparent = 0;

    const Clip clip = DestinationClip(dest);
    const int64_t x1 = std::max<int64_t>(x, clip.x1), y1 = std::max<int64_t>(y, clip.y1);
    const int64_t x2 = std::min<int64_t>(int64_t(x) + source->width, clip.x2);
    const int64_t y2 = std::min<int64_t>(int64_t(y) + source->height, clip.y2);
    if (x2 <= x1 || y2 <= y1) return;
    const int w = int(x2 - x1), h = int(y2 - y1);

    const bool wholeSource = w == source->width && h == source->height && source->width == ss.width &&
                             source->height == ss.height && source->pixels == ss.pixels;
    const Loop loop = !transparent ? Loop::Opaque
                      : (ss.runTableValid && ss.runTable != nullptr && wholeSource) ? Loop::Runs
                                                                                    : Loop::Key;
    RunBlit(dest, source, x, y, x1, y1, w, h, loop, blendGraph);
}

// One axis of the scaled blit: the destination span normalised, its
// direction, and where sampling starts after the clipped-off margin.
struct Axis {
    int64_t low, high;   // normalised destination span, high exclusive
    int dir;             // +1, or -1 when mirrored
    int64_t extent() const { return high - low; }
};

Axis Normalise(int a, int b)
{
    return a <= b ? Axis{a, b, 1} : Axis{b, a, -1};
}

} // namespace

namespace {

// The entry before AVX-512: the checks, then the plain draw in the form of
// KeyedRows and CopiedRows (SSE2 or AVX2), or the general frame.
using PlainRowsFn = void (*)(MEMIMG *dest, const MEMIMG *source, int x, int y);

template <PlainRowsFn KeyedRows, PlainRowsFn CopiedRows>
[[gnu::noinline]] void BlitBelowAvx512(MEMIMG *dest, const MEMIMG *source, int x, int y, int transparent,
                                       const MEMIMG *blendGraph)
{
    if (blendGraph == nullptr && IsPlain(dest, source, transparent))
        transparent ? KeyedRows(dest, source, x, y) : CopiedRows(dest, source, x, y);
    else
        DrawGeneral(dest, source, x, y, transparent, blendGraph);
}

} // namespace

void FillPlainBlitForms(MemImgRowForms (&forms)[MEMIMG_FORMS])
{
    SetEachForm(forms, &MemImgRowForms::plainBlit, BlitBelowAvx512<DrawPlainRows<true>, DrawPlainRows<false>>,
                BlitBelowAvx512<DrawPlainRowsAvx2<true>, DrawPlainRowsAvx2<false>>, BlitAvx512);
}

// Straight on to the entry of the form the start-up check chose, with
// nothing saved on the way.
void MemImageBlit(MEMIMG *dest, const MEMIMG *source, int x, int y, int transparent, const MEMIMG *blendGraph)
{
    MarkMemImgPixelsChanged(dest);
    MemImgDrawForms.rows.plainBlit(dest, source, x, y, transparent, blendGraph);
}

void MemImageBlitScaled(MEMIMG *dest, const MEMIMG *source, const RECT *rect, int transparent,
                        const MEMIMG *blendGraph)
{
    if (rect == nullptr || !IsDrawable(source)) return;
    MarkMemImgPixelsChanged(dest);
    const Axis ax = Normalise(rect->left, rect->right), ay = Normalise(rect->top, rect->bottom);
    if (ax.extent() == 0 || ay.extent() == 0) return;
    const MEMIMGSTORE &ss = *source->store;
    if (!ss.transparentEnable) transparent = 0;
    // The own size unmirrored is the unscaled blit, run walk included.
    if (ax.extent() == source->width && ay.extent() == source->height && ax.dir > 0 && ay.dir > 0) {
        MemImageBlit(dest, source, int(ax.low), int(ay.low), transparent, blendGraph);
        return;
    }
    if (Refuses(dest, source, blendGraph)) return;
    // The 16.16 steps hold extents below 65,536; a source of that size could
    // be stepped past its last column and, more than 65,536 times the
    // extent, give a step of 0 to divide by.
    if (ax.extent() >= 65536 || ay.extent() >= 65536 || source->width >= 65536 || source->height >= 65536) return;
    // The own size (mirrored: MemImageBlitFlipped) steps by exactly one
    // pixel, without the divisions.
    auto stepOf = [](int64_t extent, int size) {
        return extent == size ? 65536u : uint32_t(extent * 65536) / uint32_t(size);
    };
    const uint32_t xstep = stepOf(ax.extent(), source->width), ystep = stepOf(ay.extent(), source->height);
    if (xstep == 0 || ystep == 0) return;

    const Clip clip = DestinationClip(dest);
    const int64_t x1 = std::max(ax.low, clip.x1), y1 = std::max(ay.low, clip.y1);
    const int64_t x2 = std::min(ax.high, clip.x2), y2 = std::min(ay.high, clip.y2);
    if (x2 <= x1 || y2 <= y1) return;

    // Sampling starts where the clipped-off margin ends: the closed form
    // column floor(i * 65536 / step) of destination column i, counted from
    // the unclipped edge, with the error term that steps on from there.
    const int64_t ox = (x1 - ax.low) * 65536, oy = (y1 - ay.low) * 65536;
    const int sx0 = xstep == 65536 ? int(x1 - ax.low) : int(ox / xstep);
    const int sy0 = ystep == 65536 ? int(y1 - ay.low) : int(oy / ystep);
    const MEMIMGSTORE &ds = *dest->store;
    const SrcKind kind = KindOf(ss);
    const int sb = MemImgBytesPerPixel(ss), db = MemImgBytesPerPixel(ds);
    const int column = ax.dir > 0 ? sx0 : source->width - 1 - sx0;
    const int row = ay.dir > 0 ? sy0 : source->height - 1 - sy0;

    uint8_t *const dst = static_cast<uint8_t *>(dest->pixels) + y1 * ds.pitch + x1 * db;
    const uint8_t *const src = static_cast<const uint8_t *>(source->pixels) + ptrdiff_t(row) * ss.pitch + ptrdiff_t(column) * sb;
    const ptrdiff_t srcPitch = ay.dir * ptrdiff_t(ss.pitch);
    const int width = int(x2 - x1), height = int(y2 - y1);
    // The own size mirrored in mode 0 is whole rows read backwards or in
    // reverse order: the replace rows straight from here, as the scaled
    // loop would hand them over.
    if (xstep == 65536 && ystep == 65536 && kind != SrcKind::Palette && blendGraph == nullptr &&
        VectorFlag() && PlainReplace()) {
        DrawMirrorRows(dst, ds.pitch, src, srcPitch, width, height, ss, db, transparent != 0, ax.dir);
        return;
    }

    BlitJob job;
    StartJob(job, dst, src, ds.pitch, srcPitch, width, height);
    job.xstep = xstep;
    job.ystep = ystep;
    job.ex0 = xstep - ox % xstep;
    job.ey0 = ystep - oy % ystep;
    job.xdir = ax.dir;
    if (blendGraph != nullptr) {
        // Read at the supplying source pixel, so mirrored with it.
        job.graphPitch = ay.dir * ptrdiff_t(blendGraph->store->pitch);
        job.graph = static_cast<const uint8_t *>(blendGraph->pixels) +
                    ptrdiff_t(row) * blendGraph->store->pitch + column;
    }
    PrepareJob(job, ss, kind, MemImgDrawState.paletteWorkScaled);
    RunJob(job, ss, kind, blendGraph != nullptr, transparent ? Loop::ScaledKey : Loop::ScaledOpaque);
}

void MemImageBlitRect(MEMIMG *dest, const MEMIMG *source, int x1, int y1, int x2, int y2, int transparent,
                      const MEMIMG *blendGraph)
{
    const RECT rect = {x1, y1, x2, y2};
    MemImageBlitScaled(dest, source, &rect, transparent, blendGraph);
}

void MemImageBlitFlipped(MEMIMG *dest, const MEMIMG *source, int flipX, int flipY, int x, int y, int transparent,
                         const MEMIMG *blendGraph)
{
    if (!IsDrawable(source)) return;
    MarkMemImgPixelsChanged(dest);
    if ((flipX || flipY) && DrawTurnedSprite(dest, source, flipX != 0, flipY != 0, x, y, transparent, blendGraph)) return;
    // The far corners in 64 bits, kept in the int range so that a position
    // near its end cannot wrap round to the other side.
    auto farEdge = [](int at, int size) {
        return int(std::clamp<int64_t>(int64_t(at) + size, INT_MIN, INT_MAX));
    };
    const int xe = farEdge(x, source->width), ye = farEdge(y, source->height);
    const RECT rect = {flipX ? xe : x, flipY ? ye : y, flipX ? x : xe, flipY ? y : ye};
    MemImageBlitScaled(dest, source, &rect, transparent, blendGraph);
}

} // namespace Quarn
