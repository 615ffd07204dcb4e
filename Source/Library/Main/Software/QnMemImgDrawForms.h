// The instruction-set forms of the memory-image blits' vector rows: one
// record of row functions per form (SSE2, AVX2, AVX-512), each source of
// rows filling its own entries for every form it builds (the replace rows in
// QnMemImgDrawFunction3Replace.cpp, the add, subtract and multiply rows in
// QnMemImgDrawFunction3Packed.cpp, the blend rows in
// QnMemImgDrawFunction3Blend.cpp, the shapes' long spans in
// QnMemImgDrawFunction3ShapeSpans.cpp, the unscaled blit's entry in
// QnMemImgDrawFunction3.cpp). The form is chosen once at start-up from
// the processor, and the tests choose a narrower one to reach it; an entry
// a form leaves empty is taken from the next narrower form, and one no form
// fills (the AVX-512 keyed and run rows below it) stays empty, which the
// caller answers with its general rows.
#pragma once

#include "Software/QnMemImgDrawBlend.h"
#include "Software/QnMemImgDrawPacked.h"
#include "Software/QnMemImgDrawRowBlock.h"

#include <cstddef>
#include <cstdint>

namespace Quarn {

struct AlphaWeights32;
struct MEMIMG;

// Rows of the replace mode: destination rows dstPitch bytes apart, source
// rows srcPitch apart (negative where the scaled blit mirrors vertically);
// step +1 reads each source row forwards, -1 backwards from its first pixel.
struct ReplaceBlock {
    uint8_t *dst;
    ptrdiff_t dstPitch;
    const uint8_t *src;
    ptrdiff_t srcPitch;
    int width, height, step;
};

struct MemImgRowForms {
    // The unscaled blit (MemImageBlit): its plainest draws, mode 0 cells of
    // direct sources, checked and drawn in the form's own registers, every
    // other blit handed to the general frame and its path table.
    void (*plainBlit)(MEMIMG *dest, const MEMIMG *source, int x, int y, int transparent, const MEMIMG *blendGraph);
    // Replace rows of a direct source (32- and 16-bit pixels), keyed or not.
    void (*directRows32)(const ReplaceBlock &b, bool keyed, uint32_t key);
    void (*directRows16)(const ReplaceBlock &b, bool keyed, uint32_t key);
    // The unmirrored colour-key rows alone (16-bit: a key that fits 16 bits).
    void (*keyedRows32)(const ReplaceBlock &b, uint32_t key);
    void (*keyedRows16)(const ReplaceBlock &b, uint32_t key);
    // Replace rows of an alpha source onto 32- and 16-bit pixels.
    void (*alphaRows32)(const ReplaceBlock &b, bool keyed);
    void (*alphaRows16)(const ReplaceBlock &b, bool keyed);
    // The run walk by the run table's pixel masks (a whole store).
    void (*runRows32)(const ReplaceBlock &b, const uint8_t *masks, bool alpha);
    void (*runRows16)(const ReplaceBlock &b, const uint8_t *masks, bool alpha);
    // Modes 2, 3 and 4 (QnMemImgDrawPacked.h).
    void (*packedRows)(const RowBlock &block, PackedOp op, PackedRule rule);
    void (*maskedRunRows)(const RowBlock &block, const uint8_t *masks, bool quartersApart, PackedOp op);
    void (*fastRows)(const RowBlock &block, bool subtract, bool saturating, bool keyed);
    // Modes 1, 10 and 11 (QnMemImgDrawBlend.h).
    void (*blendRows)(const RowBlock &block, BlendTarget target, BlendRule rule);
    // The shapes' long spans (QnMemImgDrawFunction3Shape.h): bytes / 4
    // words filled with a pattern; the packed add and the alpha blend of n
    // 32-bit pixels.
    void (*fillWords)(uint8_t *p, uint32_t pattern, size_t bytes);
    void (*addSpan32)(uint8_t *p, int n, uint32_t s);
    void (*alphaSpan32)(uint8_t *p, int n, const AlphaWeights32 &weights);
};

// The ways the loop table's blits draw, in the order each blit's loop
// chooses them (the first whose condition holds): the blend rows of modes
// 1, 10 and 11; the fast rows of modes 2 and 3 at p = 255; the packed rows
// of modes 2, 3 and 4 by the run table's masks, and by rows; the run walk's
// stretches of drawn runs as one span each; mode 0's run rows by the
// table's masks; the run walk run by run; mode 0's colour-key rows (scaled:
// rows of the own width); whole rows copied; a scaled row drawn once and
// copied to the rows that read the same source row; mode 1's half sum; the
// fast rows of modes 2 and 3 where no packed rows exist; the vector spans;
// pixel by pixel.
enum class MemImgBlitPath {
    BlendRows, FastRows, MaskedRuns, PackedRows, RunStretches, ReplaceRuns, RunWalk,
    ReplaceRows, CopyRows, RepeatRows, HalfSum, FastRow, Span, Scalar, Count
};

// The loops take their vector forms (the SSE2 bodies and every row above)
// where the processor check's MMX flag of the window state is 1, read at
// every blit: the one flag the rest of the engine reads, so the fast loops'
// choice between saturating and guarded forms follows whatever sets it (the
// tests clear it to reach the scalar loops).

// The forms, narrowest first.
enum MemImgDrawForm { MEMIMG_FORM_SSE2, MEMIMG_FORM_AVX2, MEMIMG_FORM_AVX512, MEMIMG_FORMS };

struct MemImgDrawFormsRecord {
    int32_t form;            // the chosen form (MemImgDrawForm)
    int32_t widest;          // the widest form the processor and the system run
    MemImgRowForms rows;     // the chosen form's rows, empty entries filled
    // Blits of the loop table per path, for the tests to see each path
    // reached; never read by the drawing.
    uint32_t pathCounts[int(MemImgBlitPath::Count)];
    // Whether long fills may take the processor's enhanced string store,
    // found at start-up; the tests clear it to reach the vector fills.
    int32_t stringFill;
};
extern MemImgDrawFormsRecord MemImgDrawForms;

// Chooses a form no wider than the widest (the tests' switch).
void SelectMemImgDrawForm(int form);

// Sets one entry in the records of the three forms, to each form's own
// function.
template <class Fn>
void SetEachForm(MemImgRowForms (&forms)[MEMIMG_FORMS], Fn MemImgRowForms::*entry, Fn sse2, Fn avx2, Fn avx512)
{
    forms[MEMIMG_FORM_SSE2].*entry = sse2;
    forms[MEMIMG_FORM_AVX2].*entry = avx2;
    forms[MEMIMG_FORM_AVX512].*entry = avx512;
}

// Each source's entries of every form it builds.
void FillReplaceRowForms(MemImgRowForms (&forms)[MEMIMG_FORMS]);
void FillPackedRowForms(MemImgRowForms (&forms)[MEMIMG_FORMS]);
void FillBlendRowForms(MemImgRowForms (&forms)[MEMIMG_FORMS]);
void FillShapeSpanForms(MemImgRowForms (&forms)[MEMIMG_FORMS]);
void FillPlainBlitForms(MemImgRowForms (&forms)[MEMIMG_FORMS]);
// Whether the processor has the enhanced string store.
bool HasStringFill();

} // namespace Quarn
