// What the temporary glyph cache keeps for tests: the arguments of the last
// StoreGlyphInCache call and how many calls there were.
#pragma once

#include "QnFont.h"

namespace Quarn {

struct GlyphStoreCall {
    int32_t count;   // calls so far
    FontRecord *font;
    FontGlyphEntry *entry;
    uint32_t code;
    int32_t isSpace;
    int32_t kind;
    const uint8_t *image;
    int32_t width;
    int32_t height;
    int32_t pitch;
    int32_t xOrigin;
    int32_t yOffset;
    int32_t advance;
    int32_t uploadNow;
};
extern GlyphStoreCall LastGlyphStore;

} // namespace Quarn
