// The vector rows of the memory-image blits' add, subtract and multiply on
// 32-bit pixels (declared in QnMemImgDrawPacked.h). The loop template in
// QnMemImgDrawFunction3 calls them for blocks of rows of its unscaled loops;
// they give its scalar loops' pixels bit for bit.
//
// The rows are written once, in QnMemImgDrawPackedRows.h, over a vector
// type; this source makes them over the three register types of
// QnMemImgDrawPackedForms.h (SSE2, and AVX2 and AVX-512 for the processors
// that have them, each compiled for its own options alone) and gives their
// entries in the record of each form (QnMemImgDrawForms.h), which the
// processor check at start-up chooses and the tests lower.

#include "Software/QnMemImgDrawPacked.h"
#include "Software/QnMemImgDrawForms.h"
#include "Software/QnMemImgDrawPackedForms.h"

#include <immintrin.h>

#include <cstring>
#include <type_traits>

// GCC warns of a 32-byte register returned without AVX for the AVX2 rows'
// scaling by weights, though every function taking or returning one is
// compiled for AVX2 alone and inlined there (no such function is emitted
// outside it); the warning names no function and comes from the end of the
// file, where only a file-wide pragma reaches it.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace Quarn {

// ---- Every form's rows ----------------------------------------------------------------
// The rows over each form's register type.

namespace Sse2 {
namespace {
using V = PackedV;
} // namespace
} // namespace Sse2

namespace Avx2 {
namespace {
using V = PackedV;
} // namespace
} // namespace Avx2

namespace Avx512 {
namespace {
using V = PackedV;
} // namespace
} // namespace Avx512

#define MEMIMG_FORM_ROWS "Software/QnMemImgDrawPackedRows.h"
#define MEMIMG_FORM_ROWS_AVX512 "avx2,avx512f,avx512bw,avx512vl"
#include "Software/QnMemImgDrawEachForm.h"

void FillPackedRowForms(MemImgRowForms (&forms)[MEMIMG_FORMS])
{
    SetEachForm(forms, &MemImgRowForms::packedRows, Sse2::PackedRows, Avx2::PackedRows, Avx512::PackedRows);
    SetEachForm(forms, &MemImgRowForms::maskedRunRows, Sse2::MaskedRunRows, Avx2::MaskedRunRows, Avx512::MaskedRunRows);
    SetEachForm(forms, &MemImgRowForms::fastRows, Sse2::FastRows, Avx2::FastRows, Avx512::FastRows);
}

void PackedRows32(const RowBlock &block, PackedOp op, PackedRule rule) { MemImgDrawForms.rows.packedRows(block, op, rule); }

void MaskedRunRows32(const RowBlock &block, const uint8_t *masks, bool quartersApart, PackedOp op)
{
    MemImgDrawForms.rows.maskedRunRows(block, masks, quartersApart, op);
}

void FastRows32(const RowBlock &block, bool subtract, bool saturating, bool keyed)
{
    MemImgDrawForms.rows.fastRows(block, subtract, saturating, keyed);
}

} // namespace Quarn
