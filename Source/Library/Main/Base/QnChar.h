// The code-page tables behind the public text encodings: the record the
// conversions read and BuildCodePageTables fills. Internal to the engine.
#pragma once

#include "Quarn/QnChar.h"

#include <cstddef>
#include <cstdint>
#include <mutex>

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
// Room to unpack one packed table (its packed block, then the runs the block
// expands to); the largest table needs about half of each.
constexpr size_t CODE_PAGE_PACKED_CAPACITY = 0x30000;
constexpr size_t CODE_PAGE_RUNS_CAPACITY = 0x40000;
struct CodePageTablesRecord {
    int32_t built;           // set, with release order, once every table is filled
    std::once_flag buildOnce;   // the build runs once, whichever thread converts first
    // Bit i set when table i maps 1-0x7F to the same values both ways, so
    // the string loops may copy ASCII runs without looking them up.
    uint32_t asciiSame;
    CodePageTablePair pages[CODE_PAGE_TABLE_COUNT];
    // Unpacking room of static storage: the first conversion may come from
    // any thread before anything else, so the build never allocates.
    uint8_t packedScratch[CODE_PAGE_PACKED_CAPACITY];
    uint8_t runsScratch[CODE_PAGE_RUNS_CAPACITY];
};
extern CodePageTablesRecord CodePageTables;

} // namespace Quarn
