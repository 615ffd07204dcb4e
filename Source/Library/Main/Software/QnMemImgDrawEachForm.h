// The include driver of the memory-image drawing's vector rows. A row
// header written once over a form's register operations (the blend, packed,
// replace and cell rows, the shape spans) is made in every form by naming it
// in MEMIMG_FORM_ROWS and including this file: inside namespace Sse2, inside
// namespace Avx2 compiled for AVX2 alone and, where MEMIMG_FORM_ROWS_AVX512
// names the instruction sets to compile it for, inside namespace Avx512.
// Each form's copy sits in that namespace's unnamed namespace, where the
// including source has already put what the header needs of the form (its
// vector type V and the like). The wider forms are only reached when the
// start-up processor check chose them (QnMemImgDrawForms.h).
//
// No include guard: every inclusion makes another header's forms. Both
// names are undefined at the end.

#define MEMIMG_FORM_PRAGMA(text) _Pragma(#text)
#define MEMIMG_FORM_TARGET(sets) MEMIMG_FORM_PRAGMA(GCC target(sets))

namespace Sse2 {
namespace {
#include MEMIMG_FORM_ROWS
} // namespace
} // namespace Sse2

#pragma GCC push_options
#pragma GCC target("avx2")

namespace Avx2 {
namespace {
#include MEMIMG_FORM_ROWS
} // namespace
} // namespace Avx2

#pragma GCC pop_options

#ifdef MEMIMG_FORM_ROWS_AVX512
#pragma GCC push_options
MEMIMG_FORM_TARGET(MEMIMG_FORM_ROWS_AVX512)

namespace Avx512 {
namespace {
#include MEMIMG_FORM_ROWS
} // namespace
} // namespace Avx512

#pragma GCC pop_options
#endif

#undef MEMIMG_FORM_TARGET
#undef MEMIMG_FORM_PRAGMA
#undef MEMIMG_FORM_ROWS
#undef MEMIMG_FORM_ROWS_AVX512
