// The code-page tables as the engine carries them: one packed text per table
// encoding (in PackedData/, made by scripts/pack-code-pages.sh), each an
// archive LZ block once unpacked. The block holds the forward table as runs of
// 16-bit values: first code, count, then count UTF-16 units; a zero count ends
// it. Read only by BuildCodePageTables.
#pragma once

#include "Base/QnChar.h"

// The packing tool writes plain global definitions.
extern const char CodePagePacked932[];
extern const char CodePagePacked936[];
extern const char CodePagePacked949[];
extern const char CodePagePacked950[];
extern const char CodePagePacked1252[];
extern const char CodePagePacked32764[];
