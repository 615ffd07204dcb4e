// The vector rows of the memory-image blits' steps by p on 32-bit pixels
// (modes 1, 10 and 11, declared in QnMemImgDrawBlend.h). The loop template
// in QnMemImgDrawFunction3 calls them for blocks of rows of its unscaled
// loops; they give its scalar loops' pixels bit for bit.
//
// The rows are written once, in QnMemImgDrawBlendRows.h, over a vector
// type; this source gives the two vector types (SSE2, and AVX2 for the
// processors that have it, compiled for AVX2 alone) and their entries in
// the record of each form (QnMemImgDrawForms.h); the AVX-512 form takes the
// AVX2 rows.

#include "Software/QnMemImgDrawBlend.h"
#include "Software/QnMemImgDrawVector.h"
#include "Software/QnMemImgDrawForms.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>

namespace Quarn {

// ---- Both forms ------------------------------------------------------------------------
// The rows take each form's register operations as they are.

namespace Sse2 {
namespace {
using V = VectorOps;
} // namespace
} // namespace Sse2

namespace Avx2 {
namespace {
using V = VectorOps;
} // namespace
} // namespace Avx2

#define MEMIMG_FORM_ROWS "Software/QnMemImgDrawBlendRows.h"
#include "Software/QnMemImgDrawEachForm.h"

void FillBlendRowForms(MemImgRowForms (&forms)[MEMIMG_FORMS])
{
    forms[MEMIMG_FORM_SSE2].blendRows = Sse2::BlendRows;
    forms[MEMIMG_FORM_AVX2].blendRows = Avx2::BlendRows;
}

void BlendRows32(const RowBlock &block, BlendTarget target, BlendRule rule) { MemImgDrawForms.rows.blendRows(block, target, rule); }

} // namespace Quarn
