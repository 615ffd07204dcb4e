// The code-page tables behind the public text encodings: the record the
// conversions read and BuildCodePageTables fills. Internal to the engine.
#pragma once

#include "Quarn/QnChar.h"

#include <cstdint>

namespace Quarn {

// One pair per table encoding, in the order 932, 936, 949, 950, 1252, 32764.
// forward: code-page code to UTF-16 unit (0 = no character); reverse: UTF-16
// unit to code-page code, the highest code winning where several map to one
// unit (so reverse[0] holds the highest undefined code).
constexpr int CODE_PAGE_TABLE_COUNT = 6;
struct CodePageTablePair {
    uint16_t forward[65536];
    uint16_t reverse[65536];
};
struct CodePageTablesRecord {
    int32_t built;
    CodePageTablePair pages[CODE_PAGE_TABLE_COUNT];
};
extern CodePageTablesRecord CodePageTables;

} // namespace Quarn
