// Temporary glyph cache until the real one exists: every font's cache set-up
// succeeds without sizing or allocating anything (a memory cache of 16-bit
// pixels, no cells), there are no level tables to build, and a stored glyph
// only has its arguments recorded in LastGlyphStore.

#include "QnFontCacheStandIn.h"

namespace Quarn {

GlyphStoreCall LastGlyphStore = {};

int SetupFontGlyphTables() { return 0; }

int SetupFontGlyphCache(const FontCreateParams *, FontRecord *font, int)
{
    font->textureCache = 0;
    font->cacheBits = 16;
    return 0;
}

int ReleaseFontGlyphCache(FontRecord *) { return 0; }

int StoreGlyphInCache(FontRecord *font, FontGlyphEntry *entry, uint32_t code, int isSpace, int kind,
                      const uint8_t *image, int width, int height, int pitch, int xOrigin, int yOffset, int advance,
                      int uploadNow)
{
    LastGlyphStore = {LastGlyphStore.count + 1, font, entry, code, isSpace, kind, image, width, height, pitch,
                      xOrigin, yOffset, advance, uploadNow};
    return 0;
}

} // namespace Quarn
