// The packed code-page sources the build generates with
// tools/QnCodePageGen.py, read only by BuildCodePageTables. Each is a flat
// list of runs: first code, count, then count UTF-16 units; a zero count ends
// it. Order as in CodePageTables.
#pragma once

#include "QnChar.h"

namespace Quarn {

extern const uint16_t *const CodePageSources[CODE_PAGE_TABLE_COUNT];

} // namespace Quarn
