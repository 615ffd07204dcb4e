// The memory-image text paths: how text of a font with a memory-image glyph
// cache reaches the software renderer's draw target. When writing raw pixels
// gives the right result (no anti-aliasing, and replacing or fully opaque
// blending) the text core writes straight into the target; otherwise the
// text is rendered into one of the front end's two screen-sized work images
// (the plain one keyed by a transparent colour, or the one with alpha for
// anti-aliased fonts) and blitted, so that the blend mode, the parameter and
// the blend graph apply to the finished text. The drawing workers
// (QnFontTextDraw.cpp) call these; the scaled, rotated and quadrangle paths
// start from RenderFontTextToWorkImage.

#include "QnFont.h"

#include "QnGraphics.h"
#include "QnMemImg.h"

#include <algorithm>
#include <iterator>

namespace Quarn {

namespace {

constexpr uint32_t WHITE = 0xFFFFFF;
// The work image is cleared a little beyond the text, as far as an italic
// glyph or an edge may reach.
constexpr int CLEAR_MARGIN = 4;

int ClampToInt(int64_t value) { return static_cast<int>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)); }

// The draw area of both the front end and the software renderer; the paths
// set it for their own drawing and put the caller's back.
void SetTextDrawArea(const RECT &area)
{
    GraphicsStateRecord &g = GraphicsState;
    g.drawArea = area;
    g.drawAreaF[0] = static_cast<float>(area.left);
    g.drawAreaF[1] = static_cast<float>(area.top);
    g.drawAreaF[2] = static_cast<float>(area.right);
    g.drawAreaF[3] = static_cast<float>(area.bottom);
    SetMemImgDrawArea(&area);
}

int MeasureText(FontRecord *font, const wchar_t *string, uint32_t colour, uint32_t edgeColour, int vertical,
                int size[2])
{
    return RenderFontTextCore(0, 0, 0, 0.0f, 0.0f, 1, 0, 1.0, 1.0, 0, 0.0f, 0.0f, 0.0, string, colour, nullptr,
                              nullptr, 1, font, edgeColour, -1, vertical, size, nullptr, nullptr, 0, nullptr, 0);
}

// The transparent colour of the plain work image moves on until it matches
// neither colour as handed over nor as the writer stores it; the alpha work
// image keys nothing and takes 0.
void ChooseTransparentColor(MEMIMG *image, uint32_t colour, uint32_t edgeColour)
{
    MEMIMGSTORE &store = *image->store;
    if (store.alphaFlag) {
        store.transparentColor = 0;
        return;
    }
    const uint32_t mask = store.colorType == MEMIMG_COLOR_16 ? 0xFFFFu : 0xFFFFFFFFu;
    const FontTextColors prepared = PrepareFontTextColors(colour, edgeColour);
    const uint32_t taken[] = {colour & mask, edgeColour & mask, prepared.pixel & mask, prepared.edgePixel & mask};
    uint32_t key = store.transparentColor & mask;
    while (std::find(std::begin(taken), std::end(taken), key) != std::end(taken)) key = (key + 1) & mask;
    store.transparentColor = key;
}

struct WorkImageText {
    MEMIMG *image;
    RECT rect;    // the text's rectangle on the work image
    int originX;  // where the core drew: vertical text starts at the right
    int size[2];  // the measured text
};

// Measures the text, clears its rectangle on the work image of the font's
// kind and renders it there. The draw area is left at the rectangle.
bool RenderIntoWorkImage(FontRecord *font, const wchar_t *string, uint32_t colour, uint32_t edgeColour, int vertical,
                         int extraWidth, WorkImageText *out)
{
    GraphicsStateRecord &g = GraphicsState;
    out->size[0] = out->size[1] = 0;
    MeasureText(font, string, colour, edgeColour, vertical, out->size);
    out->image = (font->typeFlags & 2) ? &g.fontWorkAlphaImage : &g.fontWorkImage;
    MEMIMG *image = out->image;
    if (!IsMemImgValid(image)) return false;
    const RECT screen = {0, 0, image->width, image->height};
    out->rect = {0, 0, ClampToInt(int64_t(out->size[0]) + extraWidth), out->size[1]};
    ClipRectToRect(&out->rect, &screen);
    SetTextDrawArea(out->rect);
    ChooseTransparentColor(image, colour, edgeColour);
    RECT cleared = {out->rect.left, out->rect.top, out->rect.right + CLEAR_MARGIN, out->rect.bottom + CLEAR_MARGIN};
    ClipRectToRect(&cleared, &screen);
    FillMemImgRect(image, &cleared, image->store->transparentColor);
    out->originX = vertical ? out->size[0] - font->height : 0;
    RenderFontTextCore(1, out->originX, 0, 0.0f, 0.0f, 1, 0, 1.0, 1.0, 0, 0.0f, 0.0f, 0.0, string, colour, image,
                       &out->rect, 1, font, edgeColour, -1, vertical, nullptr, nullptr, nullptr, 0, nullptr, 0);
    return true;
}

} // namespace

int RenderFontTextToWorkImage(FontRecord *font, const wchar_t *string, uint32_t colour, uint32_t edgeColour,
                              int vertical, MEMIMG **outImage, int *outSize, RECT *outTextRect, RECT *outSavedArea,
                              uint32_t *outSavedBright)
{
    *outSavedArea = GraphicsState.drawArea;
    *outSavedBright = GraphicsState.brightColor;
    WorkImageText text = {};
    const bool rendered = RenderIntoWorkImage(font, string, colour, edgeColour, vertical, 0, &text);
    *outImage = text.image;
    outSize[0] = text.size[0];
    outSize[1] = text.size[1];
    *outTextRect = rendered ? text.rect : RECT{0, 0, 0, 0};
    SetMemImgDrawBright(WHITE);
    return 0;
}

int DrawFontTextMemoryPath(int x, int y, const wchar_t *string, uint32_t colour, FontRecord *font,
                           uint32_t edgeColour, int vertical)
{
    GraphicsStateRecord &g = GraphicsState;
    const bool antialiased = (font->typeFlags & 2) != 0;
    // Raw pixels are the right result only when nothing is blended.
    const bool direct = !antialiased && (g.blendMode == BLEND_NONE || (g.blendMode == BLEND_ALPHA && g.blendParam == 255));
    if (direct) {
        RenderFontTextCore(1, x, y, 0.0f, 0.0f, 1, 0, 1.0, 1.0, 0, 0.0f, 0.0f, 0.0, string, colour, g.softDrawImage,
                           &g.drawArea, 1, font, edgeColour, -1, vertical, nullptr, nullptr, nullptr, 0, nullptr, 0);
        return 0;
    }

    const RECT savedArea = g.drawArea;
    const uint32_t savedBright = g.brightColor;
    WorkImageText text = {};
    const int italicWidth = font->italic ? font->cellSize / 2 : 0;
    if (RenderIntoWorkImage(font, string, colour, edgeColour, vertical, italicWidth, &text) && g.softDrawImage != nullptr) {
        // The text was drawn originX to the right of the image's edge; the
        // blit puts that point at x.
        const int64_t left = int64_t(x) - text.originX;
        RECT area = {ClampToInt(left), y, ClampToInt(left + text.rect.right), ClampToInt(int64_t(y) + text.rect.bottom)};
        ClipRectToRect(&area, &savedArea);
        SetTextDrawArea(area);
        // The colours were modulated by the core already.
        SetMemImgDrawBright(WHITE);
        MemImageBlit(g.softDrawImage, text.image, ClampToInt(left), y, 1, g.softBlendGraphImage);
    }
    SetTextDrawArea(savedArea);
    SetMemImgDrawBright(savedBright);
    return 0;
}

} // namespace Quarn
