// Neutral texture text path until glyphs are drawn through the texture
// cache: a font is texture-cached only while a hardware device exists, and
// until then the texture path and its glyph drawer draw nothing.

#include "Font/QnFont.h"

namespace Quarn {

int DrawFontTextTexturePath(int, int, float, float, int, const wchar_t *, uint32_t, FontRecord *, uint32_t, int)
{
    return 0;
}

void DrawFontGlyphThroughTexture(const FontGlyphEntry *, FontRecord *, const FontGlyphPlacement &,
                                 const FontTextColors &)
{
}

} // namespace Quarn
