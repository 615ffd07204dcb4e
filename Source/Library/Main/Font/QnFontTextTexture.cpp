// Text of texture-cached fonts (every font once a hardware device exists):
// the glyph drawer the text core calls for each placed glyph, and the four
// texture paths the drawing workers hand such text to. A glyph is a rectangle
// of the font's cache graph drawn with the front end's graph calls (or its
// own graph, for a glyph bound by the program), tinted through the draw
// bright colour; an edged font draws the edge from the right half of the
// doubled cache texture first, in the edge colour. Integer placements draw
// plain rectangles of the one cache graph so the common case needs no
// temporary graph; float and scaled placements draw the glyph with a one
// pixel transparent frame so that filtering sees clear borders. The
// quadrangle path renders the text into a pair of graphs the font keeps and
// maps them onto the four corners.

#include "Font/QnFont.h"

#include "Base/QnHandle.h"
#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphics.h"
#include "Quarn/QnGraphicsShape.h"

#include <algorithm>
#include <cstdint>

namespace Quarn {

namespace {

constexpr uint32_t WHITE = 0xFFFFFF;

// The bright colour of the glyph passes, sent only when it changes.
void SetGlyphBright(uint32_t bright)
{
    uint32_t &sent = FontSystem.textScratch.glyphBright;
    if (bright == sent) return;
    sent = bright;
    ApplyFontDrawBright(bright);
}

// The draw area narrowed for one glyph and put back as it was, the
// program's requested rectangle included.
class NarrowedGlyphArea {
public:
    explicit NarrowedGlyphArea(RECT narrow)
        : saved_(GraphicsState.drawArea), savedRequest_(GraphicsState.requestedDrawArea)
    {
        ClipRectToRect(&narrow, &saved_);
        SetDrawClipRect(narrow.left, narrow.top, narrow.right, narrow.bottom);
    }
    ~NarrowedGlyphArea()
    {
        SetDrawClipRect(saved_.left, saved_.top, saved_.right, saved_.bottom);
        GraphicsState.requestedDrawArea = savedRequest_;
    }
    NarrowedGlyphArea(const NarrowedGlyphArea &) = delete;
    NarrowedGlyphArea &operator=(const NarrowedGlyphArea &) = delete;

private:
    RECT saved_;
    RECT savedRequest_;
};

int Trunc(double value) { return TruncDoubleToInt(value); }
// A side of a narrowed area, held in the int range.
LONG Side(int64_t value) { return static_cast<LONG>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)); }
float F(double value) { return static_cast<float>(value); }

// Quad corners of the source's top left, top right, bottom right and bottom
// left, for a glyph turned a quarter clockwise: (x1, y1) .. (x1, y2) runs
// down its left column of source pixels, which face right.
void PutTurnedQuad(double x1, double y1, double x2, double y2, double o, int graph)
{
    PutGraphQuadF(F(x1 + o), F(y1 + o), F(x1 + o), F(y2 + o), F(x2 + o), F(y2 + o), F(x2 + o), F(y1 + o), graph, 1);
}

// The framed rectangle of the glyph as a temporary graph, turned onto the
// quad and released.
void PutFramedTurned(int sx, int sy, int w, int h, int source, double x1, double y1, double x2, double y2, double o)
{
    const int temporary = DeriveGraphFromRect(sx, sy, w, h, source);
    if (temporary == -1) return;
    PutTurnedQuad(x1, y1, x2, y2, o, temporary);
    ReleaseGraph(temporary);
}

struct GlyphGeometry {
    int gx, gy, w, h, x0, y0, height;
    double A, L, sx, sy;
    double o;   // the pixel-centre offset
};

void DrawRotated(const GlyphGeometry &q, const FontGlyphEntry *glyph, const FontRecord *font,
                 const FontGlyphPlacement &p, bool edge)
{
    const bool bound = glyph->userBound != 0;
    const double u = (p.vertical ? q.A / q.sy : q.A / q.sx) + q.x0 - (bound ? 0 : 1);
    const double v = (p.vertical ? q.L / q.sx : q.L / q.sy) + q.y0 - (bound ? 0 : 1);
    const double width = bound ? q.w : q.w + 2, height = bound ? q.h : q.h + 2;
    // Vertical text turns a quarter more, with its scales swapped.
    const double kx = p.vertical ? q.sy : q.sx, ky = p.vertical ? q.sx : q.sy;
    const double left = (u - p.centreX) * kx, right = (u + width - p.centreX) * kx;
    const double top = (v - p.centreY) * ky, bottom = (v + height - p.centreY) * ky;
    const double penX = p.intPosition ? p.penX + q.o : p.penXf;
    const double penY = p.intPosition ? p.penY + q.o : p.penYf;
    const double c = p.cosine, s = p.sine;
    const auto turn = [&](double x, double y) { return std::pair<float, float>{F(x * c - y * s + penX), F(x * s + y * c + penY)}; };
    const auto tl = turn(left, top), tr = turn(right, top), bl = turn(left, bottom), br = turn(right, bottom);
    if (bound) {
        PutGraphQuadF(tl.first, tl.second, tr.first, tr.second, br.first, br.second, bl.first, bl.second, glyph->cell,
                      1);
        return;
    }
    // w + 3 texels over w + 2 pixels, as the engine has always mapped them.
    const float shift = edge ? 0.5f : 0.0f;
    const float uLeft = static_cast<float>(q.gx - 1) * font->textureWidthInverse + shift;
    const float uRight = static_cast<float>(q.gx + q.w + 2) * font->textureWidthInverse + shift;
    const float vTop = static_cast<float>(q.gy - 1) * font->textureHeightInverse;
    const float vBottom = static_cast<float>(q.gy + q.h + 2) * font->textureHeightInverse;
    TEXCORNER corners[4] = {{tl.first, tl.second, uLeft, vTop},
                            {tr.first, tr.second, uRight, vTop},
                            {bl.first, bl.second, uLeft, vBottom},
                            {br.first, br.second, uRight, vBottom}};
    const TEXPRIMLIST list = {1, corners, font->cacheGraph, 1};
    DrawTexturedQuadF(&list);
}

void DrawVertical(const GlyphGeometry &q, const FontGlyphEntry *glyph, const FontRecord *font,
                  const FontGlyphPlacement &p, int graph, bool edge)
{
    const double L = p.intPosition ? Trunc(q.L) : q.L, A = p.intPosition ? Trunc(q.A) : q.A;
    const double px = p.intPosition ? p.penX : p.penXf, py = p.intPosition ? p.penY : p.penYf;
    if (glyph->userBound) {
        const double x1 = px - L + (q.height - q.y0) * q.sx, y1 = py + A + q.x0 * q.sy;
        PutTurnedQuad(x1, y1, x1 - q.h * q.sx, y1 + q.w * q.sy, q.o, glyph->cell);
        return;
    }
    if (p.scaled) {
        const double x1 = px - q.L + (q.height - q.y0 + 1) * q.sx, y1 = py + q.A + (q.x0 - 1) * q.sy;
        const double x2 = x1 - (q.h + 2) * q.sx, y2 = y1 + (q.w + 2) * q.sy;
        if (!p.intPosition) {
            PutFramedTurned(q.gx - 1, q.gy - 1, q.w + 2, q.h + 2, graph, x1, y1, x2, y2, q.o);
            return;
        }
        const NarrowedGlyphArea area(RECT{Side(int64_t{Trunc(x1 - Trunc((q.h + 2) * q.sx))} - 1),
                                          Side(int64_t{Trunc(y1)} - 1), Side(int64_t{Trunc(x1)} + 1),
                                          Side(int64_t{Trunc(y2)} + 1)});
        PutFramedTurned(q.gx - 1, q.gy - 1, q.w + 2, q.h + 2, graph, x1, y1, x2, y2, q.o);
        return;
    }
    if (!p.intPosition) {
        const double x1 = px - q.L + q.height - (q.y0 - 1), y1 = py + q.A + (q.x0 - 1);
        PutFramedTurned(q.gx - 1, q.gy - 1, q.w + 2, q.h + 2, graph, x1, y1, x1 - (q.h + 2), y1 + q.w + 2, q.o);
        return;
    }
    // The whole cache graph turned under an area narrowed to the glyph.
    const int64_t right = int64_t{p.penX} - Trunc(q.L) + q.height - q.y0;
    const int64_t top = int64_t{p.penY} + Trunc(q.A) + q.x0;
    int gw = 0, gh = 0;
    QueryGraphSize(font->cacheGraph, &gw, &gh);
    const int turnedWidth = edge ? gw / 2 : gw;
    const NarrowedGlyphArea area(RECT{Side(right - q.h - 1), Side(top), Side(right + 1), Side(top + q.w)});
    const double x = static_cast<double>(right + q.gy), y = static_cast<double>(top - q.gx);
    PutTurnedQuad(x, y, x - gh, y + turnedWidth, q.o, graph);
}

void DrawHorizontal(const GlyphGeometry &q, const FontGlyphEntry *glyph, const FontGlyphPlacement &p, int graph)
{
    const bool bound = glyph->userBound != 0;
    if (p.scaled) {
        const double px = p.intPosition ? p.penX : p.penXf, py = p.intPosition ? p.penY : p.penYf;
        if (bound) {
            const double x1 = px + q.A + q.x0 * q.sx, y1 = py + q.L + q.y0 * q.sy;
            PutGraphStretchedF(F(x1), F(y1), F(x1 + q.w * q.sx), F(y1 + q.h * q.sy), graph, 1);
            return;
        }
        const double x1 = px + q.A + (q.x0 - 1) * q.sx, y1 = py + q.L + (q.y0 - 1) * q.sy;
        PutGraphRectStretchedF(F(x1), F(y1), F(x1 + (q.w + 2) * q.sx), F(y1 + (q.h + 2) * q.sy), q.gx - 1, q.gy - 1,
                               q.w + 2, q.h + 2, graph, 1);
        return;
    }
    if (p.intPosition) {
        const int x = static_cast<int>(p.penX + int64_t{Trunc(q.A)} + q.x0);
        const int y = static_cast<int>(p.penY + int64_t{Trunc(q.L)} + q.y0);
        if (bound) PutGraph(x, y, graph, 1);
        else PutGraphRect(x, y, q.gx, q.gy, q.w, q.h, graph, 1, 0);
        return;
    }
    if (bound) {
        PutGraphF(F(p.penXf + q.A + q.x0), F(p.penYf + q.L + q.y0), graph, 1);
        return;
    }
    PutGraphRectF(F(p.penXf + q.A + q.x0 - 1), F(p.penYf + q.L + q.y0 - 1), q.gx - 1, q.gy - 1, q.w + 2, q.h + 2,
                  graph, 1, 0);
}

// One pass of a glyph: its edge (edge set) or its body.
void DrawGlyphPass(const FontGlyphEntry *glyph, const FontRecord *font, const FontGlyphPlacement &p, bool edge)
{
    GlyphGeometry q;
    q.gx = glyph->column * font->cellSize + 1;
    q.gy = glyph->row * font->cellSize + 1;
    q.w = glyph->width;
    q.h = glyph->height;
    q.x0 = glyph->xOffset;
    q.y0 = glyph->yOffset;
    q.height = font->height;
    q.A = p.advance;
    q.L = p.lineOffset;
    q.sx = p.scaleX;
    q.sy = p.scaleY;
    q.o = GetPixelCentreMode() == 0 ? -0.5 : 0.0;
    const int graph = glyph->userBound ? glyph->cell : edge ? font->edgeGraph : font->cacheGraph;
    if (p.rotated) DrawRotated(q, glyph, font, p, edge);
    else if (p.vertical) DrawVertical(q, glyph, font, p, graph, edge);
    else DrawHorizontal(q, glyph, p, graph);
}

// Runs the text core for a texture path. The bright colour the renderer has
// when the first glyph comes: the text's for fonts without edge (the core
// sets it), else the program's. Whatever the glyph passes left is put back.
void RunTextureCore(const FontTextCoreParams &params)
{
    const uint32_t programBright = GraphicsState.brightColor & WHITE;
    FontSystem.textScratch.glyphBright =
        (params.font->typeFlags & 1) ? programBright : PrepareFontTextColors(params.colour, params.edgeColour).bright;
    RenderFontTextCore(params);
    if ((params.font->typeFlags & 1) != 0) SetGlyphBright(programBright);
}

// The texture path's core request: drawn onto the draw target, clipped to
// the draw area, transparent, the whole string.
FontTextCoreParams TextureRequest(int x, int y, float xf, float yf, int intPosition, const wchar_t *string,
                                  uint32_t colour, FontRecord *font, uint32_t edgeColour, int vertical)
{
    FontTextCoreParams p;
    p.draw = 1;
    p.x = x;
    p.y = y;
    p.xf = xf;
    p.yf = yf;
    p.intPosition = intPosition;
    p.string = string;
    p.colour = colour;
    p.clip = &GraphicsState.drawArea;
    p.transparent = 1;
    p.font = font;
    p.edgeColour = edgeColour;
    p.vertical = vertical;
    return p;
}

// A lost cache graph is made again before the text draws.
bool ReadyForTexture(FontRecord *font)
{
    if (!font->textureCache) return false;
    if (font->cacheGraphNeedsCreation) CreateFontCacheGraph(font, 0);
    return true;
}

} // namespace

// ---- The glyph drawer -----------------------------------------------------------------------------

void DrawFontGlyphThroughTexture(const FontGlyphEntry *glyph, FontRecord *font, const FontGlyphPlacement &place,
                                 const FontTextColors &colors)
{
    GraphicsStateRecord &g = GraphicsState;
    // A blend graph placed per image would be laid over each glyph: text
    // leaves it out unless it is placed on the screen.
    const bool liftBlend = g.blendGraph > 0 && !g.blendGraphPosMode;
    const int savedBlend = g.blendGraph, savedBorder = g.blendBorderPos, savedRange = g.blendBorderRange;
    if (liftBlend) SetBlendGraphWithBorder(-1, 0, 0);

    const bool edged = !glyph->userBound && (font->typeFlags & 1) != 0;
    if (edged && place.layer != 1) {
        SetGlyphBright(colors.edgeBright);
        DrawGlyphPass(glyph, font, place, true);
    }
    // Edged and bound glyphs set the text's colour themselves; the text's
    // colour is in force after every glyph.
    if (edged || glyph->userBound) SetGlyphBright(colors.bright);
    if (place.layer != 2) DrawGlyphPass(glyph, font, place, false);

    if (liftBlend) SetBlendGraphWithBorder(savedBlend, savedBorder, savedRange);
}

// ---- The texture paths ----------------------------------------------------------------------------

int DrawFontTextTexturePath(int x, int y, float xf, float yf, int intPosition, const wchar_t *string,
                            uint32_t colour, FontRecord *font, uint32_t edgeColour, int vertical)
{
    if (!ReadyForTexture(font)) return 0;
    RunTextureCore(TextureRequest(x, y, xf, yf, intPosition, string, colour, font, edgeColour, vertical));
    return 0;
}

int DrawFontTextScaledTexturePath(int x, int y, float xf, float yf, int intPosition, double scaleX, double scaleY,
                                  const wchar_t *string, uint32_t colour, FontRecord *font, uint32_t edgeColour,
                                  int vertical)
{
    if (!ReadyForTexture(font)) return 0;
    FontTextCoreParams p = TextureRequest(x, y, xf, yf, intPosition, string, colour, font, edgeColour, vertical);
    p.scaled = 1;
    p.scaleX = scaleX;
    p.scaleY = scaleY;
    RunTextureCore(p);
    return 0;
}

int DrawFontTextRotatedTexturePath(int x, int y, float xf, float yf, int intPosition, double scaleX, double scaleY,
                                   double centreX, double centreY, double angle, const wchar_t *string,
                                   uint32_t colour, FontRecord *font, uint32_t edgeColour, int vertical)
{
    if (!ReadyForTexture(font)) return 0;
    FontTextCoreParams p = TextureRequest(x, y, xf, yf, intPosition, string, colour, font, edgeColour, vertical);
    p.scaled = 1;
    p.scaleX = scaleX;
    p.scaleY = scaleY;
    p.rotated = 1;
    p.centreX = static_cast<float>(centreX);
    p.centreY = static_cast<float>(centreY);
    p.angle = angle;
    RunTextureCore(p);
    return 0;
}

namespace {

// The text-image pair of one orientation, grown to hold width x height:
// both graphs made anew when the first is missing or too small. False when
// a graph cannot be made.
bool EnsureTextImagePair(HandleValue *pair, int width, int height)
{
    int oldWidth = 0, oldHeight = 0;
    const bool exists = QueryGraphSize(pair[0], &oldWidth, &oldHeight) == 0;
    if (exists && oldWidth >= width && oldHeight >= height) return true;
    if (exists) {
        width = std::max(width, oldWidth);
        height = std::max(height, oldHeight);
    }
    for (int i = 0; i < 2; ++i) {
        if (pair[i] != -1) ReleaseGraph(pair[i]);
        pair[i] = -1;
    }
    GRAPHCREATEPARAM param;
    InitDrawableGraphCreateParams(&param, 32, 1);
    for (int i = 0; i < 2; ++i) {
        const int graph = CreateGraphFromParams(&param, width, height, 0, 0, 0, 0, 0);
        if (graph == -1) {
            if (i == 1) {
                ReleaseGraph(pair[0]);
                pair[0] = -1;
            }
            return false;
        }
        pair[i] = graph;
        SetHandleDeleteFlagPointer(graph, &pair[i]);
        SetGraphSystemFlag(graph, 1);
    }
    return true;
}

// Draws one layer of the text (0 all, 1 bodies, 2 edges) into a cleared
// graph with the given blend mode.
void DrawTextLayerInto(int graph, int blendMode, int layer, const FontTextCoreParams &request)
{
    SelectDrawTarget(graph);
    SetScreenClearColor(0, 0, 0);
    ClearTargetScreen(nullptr);
    SelectBlendMode(blendMode, 255);
    FontTextCoreParams p = request;
    p.clip = &GraphicsState.drawArea;
    p.layer = layer;
    RunTextureCore(p);
}

} // namespace

int DrawFontTextQuadTexturePath(const int (&corners)[8], const float (&cornersF)[8], int intPosition,
                                const wchar_t *string, uint32_t colour, FontRecord *font, uint32_t edgeColour,
                                int vertical)
{
    if (!ReadyForTexture(font)) return 0;
    const int handle = static_cast<int>(font->header.handle);
    const int across = font->size + 2 * font->edgeSize;
    const int along = MeasureFontTextWidthW(string, -1, handle, vertical);
    const int width = vertical ? across : along, height = vertical ? along : across;
    if (width < 1 || height < 1) return -1;
    HandleValue *pair = &font->quadGraphs[vertical ? 2 : 0];
    if (!EnsureTextImagePair(pair, width, height)) return -1;

    SCREENDRAWSETTINGS saved;
    SaveDrawSettings(&saved);
    const int savedTarget = GetTargetScreen();
    int images[2] = {-1, -1};
    if (font->premultiplied) {
        SelectDrawTarget(pair[0]);
        SetScreenClearColor(0, 0, 0);
        ClearTargetScreen(nullptr);
        SelectBlendMode(17, 255);
        DrawFontTextW(0, 0, string, colour, handle, edgeColour, vertical);
        images[0] = DeriveGraphFromRect(0, 0, width, height, pair[0]);
    } else {
        const FontTextCoreParams request = TextureRequest(0, 0, 0.0f, 0.0f, 1, string, colour, font, edgeColour,
                                                          vertical);
        DrawTextLayerInto(pair[0], 14, 2, request);
        DrawTextLayerInto(pair[1], 14, 1, request);
        images[0] = DeriveGraphFromRect(0, 0, width, height, pair[0]);
        images[1] = DeriveGraphFromRect(0, 0, width, height, pair[1]);
    }
    SelectDrawTarget(savedTarget);
    SetDrawClipRect(saved.drawArea.left, saved.drawArea.top, saved.drawArea.right, saved.drawArea.bottom);
    SelectBlendMode(saved.blendMode, saved.blendParam);

    for (const int image : images) {
        if (image == -1) continue;
        if (intPosition)
            PutGraphQuad(corners[0], corners[1], corners[2], corners[3], corners[4], corners[5], corners[6],
                         corners[7], image, 1);
        else
            PutGraphQuadF(cornersF[0], cornersF[1], cornersF[2], cornersF[3], cornersF[4], cornersF[5], cornersF[6],
                          cornersF[7], image, 1);
        ReleaseGraph(image);
    }
    RestoreDrawSettings(&saved);
    return 0;
}

} // namespace Quarn
