// The memory-image text paths: how text of a font with a memory-image glyph
// cache reaches the software renderer's draw target. When writing raw pixels
// gives the right result (no anti-aliasing, and replacing or fully opaque
// blending) the text core writes straight into the target; otherwise the
// text is rendered into one of the front end's two screen-sized work images
// (the plain one keyed by a transparent colour, or the one with alpha for
// anti-aliased fonts) and blitted, so that the blend mode, the parameter and
// the blend graph apply to the finished text. Anti-aliased text in blend
// mode 0 is the exception: it is blended straight onto the target with the
// blit's own arithmetic whenever that gives the blit's result. The drawing workers
// (QnFontTextDraw.cpp, QnFontTextDrawTransform.cpp) call these; the scaled,
// rotated and quadrangle paths start from RenderFontTextToWorkImage and
// stretch, turn or map the work image's text with the software renderer.

#include "Font/QnFont.h"

#include "Graphics/QnGraphics.h"
#include "Image/QnMemImg.h"
#include "Base/QnRuntime.h"
#include "Quarn/QnMemImgTriangle.h"

#include <algorithm>
#include <iterator>

namespace Quarn {

namespace {

constexpr uint32_t WHITE = 0xFFFFFF;
// The work image is cleared a little beyond the text, as far as an italic
// glyph or an edge may reach.
constexpr int CLEAR_MARGIN = 4;

int ClampToInt(int64_t value) { return static_cast<int>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)); }

int MeasureText(FontRecord *font, const wchar_t *string, uint32_t colour, uint32_t edgeColour, int vertical,
                int size[2])
{
    return RenderFontTextCore({.string = string,
                               .colour = colour,
                               .transparent = 1,
                               .font = font,
                               .edgeColour = edgeColour,
                               .vertical = vertical,
                               .outSize = size});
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
    SetFontTextDrawArea(out->rect);
    ChooseTransparentColor(image, colour, edgeColour);
    RECT cleared = {out->rect.left, out->rect.top, out->rect.right + CLEAR_MARGIN, out->rect.bottom + CLEAR_MARGIN};
    ClipRectToRect(&cleared, &screen);
    FillMemImgRect(image, &cleared, image->store->transparentColor);
    out->originX = vertical ? out->size[0] - font->height : 0;
    RenderFontTextCore({.draw = 1,
                        .x = out->originX,
                        .string = string,
                        .colour = colour,
                        .target = image,
                        .clip = &out->rect,
                        .transparent = 1,
                        .font = font,
                        .edgeColour = edgeColour,
                        .vertical = vertical});
    return true;
}

// The text's rectangle on the draw target as the work-image path blits it:
// the measured text (italic fonts a half cell wider) cut to the work image,
// placed with the text's origin at (x, y) and cut to the draw area.
RECT BlitAreaOf(const MEMIMG *image, const FontRecord *font, int x, int y, const int size[2], int extraWidth,
                int vertical, const RECT &drawArea)
{
    const RECT screen = {0, 0, image->width, image->height};
    RECT rect = {0, 0, ClampToInt(int64_t(size[0]) + extraWidth), size[1]};
    ClipRectToRect(&rect, &screen);
    const int originX = vertical ? size[0] - font->height : 0;
    const int64_t left = int64_t(x) - originX;
    RECT area = {ClampToInt(left), y, ClampToInt(left + rect.right), ClampToInt(int64_t(y) + rect.bottom)};
    ClipRectToRect(&area, &drawArea);
    return area;
}

// Whether two of the boxes share a pixel: sorted along the line, each box
// is tested against those that start before it ends.
bool AnyBoxesOverlap(FontGlyphBox *boxes, int16_t *order, int count, int vertical)
{
    const auto start = [&](int n) { return vertical ? boxes[n].top : boxes[n].left; };
    for (int n = 0; n < count; ++n) order[n] = static_cast<int16_t>(n);
    std::sort(order, order + count, [&](int16_t a, int16_t b) { return start(a) < start(b); });
    for (int n = 0; n < count; ++n) {
        const FontGlyphBox &a = boxes[order[n]];
        const int64_t end = vertical ? a.bottom : a.right;
        for (int m = n + 1; m < count && start(order[m]) < end; ++m) {
            const FontGlyphBox &b = boxes[order[m]];
            if (vertical ? a.left < b.right && b.left < a.right : a.top < b.bottom && b.top < a.bottom) return true;
        }
    }
    return false;
}

// Grey text in blend mode 0 without a blend graph, blended straight onto
// the draw target with the same result as the alpha work image's blit. That
// holds while every glyph comes from the font's own cache and no two glyphs
// share a pixel of the target (the work image keeps only the last glyph's
// pixel there). False, with nothing drawn, when the work image must be used.
bool DrawGreyTextDirect(int x, int y, const wchar_t *string, uint32_t colour, FontRecord *font, uint32_t edgeColour,
                        int vertical)
{
    GraphicsStateRecord &g = GraphicsState;
    MEMIMG *work = &g.fontWorkAlphaImage;
    MEMIMG *dest = g.softDrawImage;
    if (g.softBlendGraphImage != nullptr || MemImgDrawState.blendMode != BLEND_NONE || dest == nullptr) return false;
    // What the blit draws: images set up, of the screen's colour type, the
    // target without palette or alpha.
    for (const MEMIMG *image : {work, dest})
        if (!IsMemImgValid(image) || image->pixels == nullptr || image->width <= 0 || image->height <= 0) return false;
    const MEMIMGSTORE &ws = *work->store, &ds = *dest->store;
    const int depth = QueryColorBitDepth();
    if (ds.colorType != ws.colorType || ds.paletteFlag || ds.alphaFlag ||
        ws.colorType != (depth == 16 ? MEMIMG_COLOR_16 : depth == 32 ? MEMIMG_COLOR_32 : -1))
        return false;

    FontTextScratchRecord &scratch = FontSystem.textScratch;
    int size[2] = {0, 0};
    if (RenderFontTextCore({.draw = 1,
                            .x = x,
                            .y = y,
                            .string = string,
                            .colour = colour,
                            .transparent = FONT_GLYPH_COLLECT,
                            .font = font,
                            .edgeColour = edgeColour,
                            .vertical = vertical,
                            .outSize = size}) < 0 ||
        !scratch.placedComplete)
        return false;
    const RECT savedArea = g.drawArea;
    const uint32_t savedBright = g.brightColor;
    const RECT area = BlitAreaOf(work, font, x, y, size, font->italic ? font->cellSize / 2 : 0, vertical, savedArea);
    const FontTextColors colors = PrepareFontTextColors(colour, edgeColour);
    FontGlyphWriter writer;
    if (PrepareFontGlyphWriter(font, vertical, dest, &area, FONT_GLYPH_BLEND, colors.pixel, colors.edgePixel, &writer) != 0)
        return false;
    int boxes = 0;
    for (int n = 0; n < scratch.placedCount; ++n) {
        const FontGlyphPlaced &p = scratch.placed[n];
        boxes += FontGlyphClippedBox(writer, p.glyph, p.penX, p.penY, p.advance, p.lineOffset, &scratch.placedBoxes[boxes]);
    }
    if (AnyBoxesOverlap(scratch.placedBoxes, scratch.placedOrder, boxes, vertical)) return false;
    for (int n = 0; n < scratch.placedCount; ++n) {
        const FontGlyphPlaced &p = scratch.placed[n];
        WriteFontGlyph(writer, p.glyph, p.penX, p.penY, p.advance, p.lineOffset);
    }
    // The state the work-image path leaves.
    SetFontTextDrawArea(savedArea);
    SetMemImgDrawBright(savedBright);
    return true;
}

} // namespace

void SetFontTextDrawArea(const RECT &area)
{
    GraphicsStateRecord &g = GraphicsState;
    g.drawArea = area;
    g.drawAreaF[0] = static_cast<float>(area.left);
    g.drawAreaF[1] = static_cast<float>(area.top);
    g.drawAreaF[2] = static_cast<float>(area.right);
    g.drawAreaF[3] = static_cast<float>(area.bottom);
    SetMemImgDrawArea(&area);
}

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
        RenderFontTextCore({.draw = 1,
                            .x = x,
                            .y = y,
                            .string = string,
                            .colour = colour,
                            .target = g.softDrawImage,
                            .clip = &g.drawArea,
                            .transparent = 1,
                            .font = font,
                            .edgeColour = edgeColour,
                            .vertical = vertical});
        return 0;
    }

    if (antialiased && g.blendMode == BLEND_NONE && DrawGreyTextDirect(x, y, string, colour, font, edgeColour, vertical))
        return 0;
    return DrawFontTextThroughWorkImage(x, y, string, colour, font, edgeColour, vertical);
}

int DrawFontTextThroughWorkImage(int x, int y, const wchar_t *string, uint32_t colour, FontRecord *font,
                                 uint32_t edgeColour, int vertical)
{
    GraphicsStateRecord &g = GraphicsState;
    const RECT savedArea = g.drawArea;
    const uint32_t savedBright = g.brightColor;
    WorkImageText text = {};
    const int italicWidth = font->italic ? font->cellSize / 2 : 0;
    if (RenderIntoWorkImage(font, string, colour, edgeColour, vertical, italicWidth, &text) && g.softDrawImage != nullptr) {
        // The text was drawn originX to the right of the image's edge; the
        // blit puts that point at x.
        const int64_t left = int64_t(x) - text.originX;
        SetFontTextDrawArea(BlitAreaOf(text.image, font, x, y, text.size, italicWidth, vertical, savedArea));
        // The colours were modulated by the core already.
        SetMemImgDrawBright(WHITE);
        MemImageBlit(g.softDrawImage, text.image, ClampToInt(left), y, 1, g.softBlendGraphImage);
    }
    SetFontTextDrawArea(savedArea);
    SetMemImgDrawBright(savedBright);
    return 0;
}

// ---- Transforming memory-image paths -------------------------------------------------------------

namespace {

// The part of wanted inside limit; empty (not inverted) when they miss.
RECT IntersectArea(int64_t left, int64_t top, int64_t right, int64_t bottom, const RECT &limit)
{
    RECT r = {ClampToInt(std::max<int64_t>(left, limit.left)), ClampToInt(std::max<int64_t>(top, limit.top)),
              ClampToInt(std::min<int64_t>(right, limit.right)), ClampToInt(std::min<int64_t>(bottom, limit.bottom))};
    if (r.right < r.left) r.right = r.left;
    if (r.bottom < r.top) r.bottom = r.top;
    return r;
}

int64_t TruncScaled(double extent, double scale) { return TruncDoubleToInt(extent * scale); }

// The text rendered into the work image and a view of its rectangle; the
// caller's draw area is back in force, the bright colour is white until
// the caller restores savedBright. False when there is nothing to show.
struct TextView {
    MEMIMG view;
    int size[2];
    uint32_t savedBright;
};
bool RenderTextView(FontRecord *font, const wchar_t *string, uint32_t colour, uint32_t edgeColour, int vertical,
                    TextView *out)
{
    MEMIMG *image = nullptr;
    RECT text, savedArea;
    RenderFontTextToWorkImage(font, string, colour, edgeColour, vertical, &image, out->size, &text, &savedArea,
                              &out->savedBright);
    SetFontTextDrawArea(savedArea);
    out->view = {};
    if (image == nullptr || !IsMemImgValid(image) || text.right <= 0 || text.bottom <= 0) return false;
    DeriveMemImgRect(&out->view, image, 0, 0, text.right, text.bottom);
    return GraphicsState.softDrawImage != nullptr && IsMemImgValid(&out->view);
}

} // namespace

int DrawFontTextScaledMemoryPath(int x, int y, double scaleX, double scaleY, const wchar_t *string, uint32_t colour,
                                 FontRecord *font, uint32_t edgeColour, int vertical)
{
    GraphicsStateRecord &g = GraphicsState;
    MEMIMG *image = nullptr;
    int size[2] = {0, 0};
    RECT text, savedArea;
    uint32_t savedBright = 0;
    RenderFontTextToWorkImage(font, string, colour, edgeColour, vertical, &image, size, &text, &savedArea,
                              &savedBright);
    // Vertical text was rendered from the right of its rectangle.
    const int64_t x0 = vertical ? TruncDoubleToInt(x - (size[0] - font->height) * scaleX) : x;
    const RECT area = IntersectArea(x0, y, x0 + TruncScaled(text.right, scaleX) + 3,
                                    int64_t{y} + TruncScaled(text.bottom, scaleY) + 3, savedArea);
    SetFontTextDrawArea(area);
    if (image != nullptr && IsMemImgValid(image) && g.softDrawImage != nullptr && area.left < area.right &&
        area.top < area.bottom) {
        // The whole work image stretched; the narrowed area keeps the text.
        // The stretch itself takes no margin: widening it by 3 pixels would
        // stretch an unscaled text by that much too.
        const RECT whole = {ClampToInt(x0), y, ClampToInt(x0 + TruncScaled(image->width, scaleX)),
                            ClampToInt(int64_t{y} + TruncScaled(image->height, scaleY))};
        MemImageBlitScaled(g.softDrawImage, image, &whole, 1, g.softBlendGraphImage);
    }
    SetFontTextDrawArea(savedArea);
    SetMemImgDrawBright(savedBright);
    return 0;
}

int DrawFontTextRotatedMemoryPath(int x, int y, double scaleX, double scaleY, double centreX, double centreY,
                                  double angle, const wchar_t *string, uint32_t colour, FontRecord *font,
                                  uint32_t edgeColour, int vertical)
{
    GraphicsStateRecord &g = GraphicsState;
    TextView t;
    if (RenderTextView(font, string, colour, edgeColour, vertical, &t)) {
        const double w = t.size[0], h = t.size[1];
        if (angle == 0.0 && scaleX == 1.0 && scaleY == 1.0) {
            MemImageBlit(g.softDrawImage, &t.view, TruncDoubleToInt(x - centreX), TruncDoubleToInt(y - centreY), 1,
                         g.softBlendGraphImage);
        } else if (angle == 0.0) {
            const int x1 = TruncDoubleToInt(x - scaleX * centreX), y1 = TruncDoubleToInt(y - scaleY * centreY);
            const RECT rect = {x1, y1, TruncDoubleToInt(x1 + w * scaleX), TruncDoubleToInt(y1 + h * scaleY)};
            MemImageBlitScaled(g.softDrawImage, &t.view, &rect, 1, g.softBlendGraphImage);
        } else {
            // The view turns about its own centre: put that where the
            // turned centre of the text lands.
            const float dx = static_cast<float>((w * 0.5 - centreX) * scaleX);
            const float dy = static_cast<float>((h * 0.5 - centreY) * scaleY);
            float s = 0.0f, c = 1.0f;
            FloatSinCos(static_cast<float>(angle), &s, &c);
            MemImageBlitRotated(g.softDrawImage, &t.view, TruncFloatToInt(static_cast<float>(x) + dx * c - dy * s),
                                TruncFloatToInt(static_cast<float>(y) + dx * s + dy * c), static_cast<float>(angle),
                                static_cast<float>(scaleX), static_cast<float>(scaleY), 1, 0,
                                g.softBlendGraphImage);
        }
    }
    if (IsMemImgValid(&t.view)) ReleaseMemImg(&t.view);
    SetMemImgDrawBright(t.savedBright);
    return 0;
}

int DrawFontTextQuadMemoryPath(const int (&corners)[8], const wchar_t *string, uint32_t colour, FontRecord *font,
                               uint32_t edgeColour, int vertical)
{
    GraphicsStateRecord &g = GraphicsState;
    TextView t;
    if (RenderTextView(font, string, colour, edgeColour, vertical, &t)) {
        const int w = t.view.width, h = t.view.height;
        const MemImgTriVertex first[3] = {
            {corners[0], corners[1], 0, 0}, {corners[2], corners[3], w, 0}, {corners[6], corners[7], 0, h}};
        const MemImgTriVertex second[3] = {
            {corners[2], corners[3], w, 0}, {corners[6], corners[7], 0, h}, {corners[4], corners[5], w, h}};
        MemImageTriangle(g.softDrawImage, &t.view, first, 1, g.softBlendGraphImage, 0);
        MemImageTriangle(g.softDrawImage, &t.view, second, 1, g.softBlendGraphImage, 0);
    }
    if (IsMemImgValid(&t.view)) ReleaseMemImg(&t.view);
    SetMemImgDrawBright(t.savedBright);
    return 0;
}

} // namespace Quarn
