// The graph filter and blend front end: the six public entries, the movie
// graphs' conversion of their luma and chroma planes (QnGraphMovie.cpp), the
// one dispatcher RunGraphFilterOrBlend that checks the handles and the type,
// clips the rectangle against both graphs, converts the type's parameters,
// lets the back end (or the software branch) choose the passes and work
// graphs and hands each pass to the type's function; and the pixel access the
// software functions share: 32-bit copies of the graphs' areas locked and
// written back. The back ends reset the shader slots kept here when they set
// up a device.

#include "Filter/QnGraphFilter.h"

#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphics.h"
#include "Graphics/QnGraphicsHw.h"
#include "Graphics/QnGraphicsObjects.h"
#include "Graphics/QnGraphicsState.h"
#include "Image/QnMemImg.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

namespace Quarn {

GraphFilterRecord GraphFilter = {};

namespace {

// Parameters of each filter type after the type (18-24 as 3-9).
constexpr int FILTER_PARAM_COUNT[GRAPH_FILTER_TYPE_COUNT] = {2, 2, 1, 5, 2, 4, 0, 5, 5, 2, 0, 0, 0,
                                                             1, 0, 1, 2, 2, 5, 2, 4, 0, 5, 5, 2};

// A graph or a shadow map that is not loading, with its size.
bool FindFilterTarget(int handle, int *width, int *height)
{
    if (LookupLoadedGraph(handle) != nullptr) return QueryLoadedGraphSize(handle, width, height) == 0;
    return LookupShadowMap(handle) != nullptr && QueryShadowMapSize(handle, width, height) == 0;
}

// A colour code of the screen format and its alpha as four floats 0..1.
// While a hardware back end draws the code is 0xFFRRGGBB, as PackScreenColor
// makes it, whatever the device's screen texture holds (a Direct3D 11
// screen keeps red in its lowest byte, a 16-bit one packs 5-6-5).
void SplitScreenColor(int color, int alpha, float *out)
{
    const MEMIMG &screen = GraphicsState.screenImage;
    const COLORFORMAT *format = nullptr;
    if (GraphicsState.hardware == 0 && IsMemImgValid(&screen) && screen.store != nullptr)
        format = screen.store->colorFormat;
    int r = (color >> 16) & 0xFF, g = (color >> 8) & 0xFF, b = color & 0xFF, a = 255;
    if (format != nullptr) UnpackFormatColor(format, static_cast<uint32_t>(color), &r, &g, &b, &a);
    out[0] = r / 255.0f;
    out[1] = g / 255.0f;
    out[2] = b / 255.0f;
    out[3] = alpha / 255.0f;
}

bool UvGraphFits(int uvGraph, int width, int height)
{
    int uw = 0, uh = 0;
    if (LookupLoadedGraph(uvGraph) == nullptr || QueryLoadedGraphSize(uvGraph, &uw, &uh) != 0) return false;
    const auto fits = [](int uv, int full) { return uv == full || uv == full / 2 || uv == full / 4; };
    return fits(uw, width) && fits(uh, height);
}

// Reads the type's parameters into the block, converted; false for a UV
// graph of the wrong size.
bool ConvertParameters(FilterCallRecord &info, GraphFilterParamBlock &block, int sourceWidth, int sourceHeight,
                       va_list params)
{
    int raw[5] = {};
    const int count = info.kind == 1 ? (info.type == GRAPH_BLEND_RGBA_MIX || info.type == GRAPH_BLEND_PMA_RGBA_MIX ? 4 : 0)
                                     : FILTER_PARAM_COUNT[info.type];
    for (int i = 0; i < count; ++i) raw[i] = va_arg(params, int);
    if (info.kind == 1) {
        std::copy(raw, raw + 4, block.ints);
        block.pma = info.type >= GRAPH_BLEND_PMA_FIRST ? 1 : 0;
        return true;
    }
    block.pma = info.type >= GRAPH_FILTER_PMA_BRIGHT_CLIP ? 1 : 0;
    const int type = block.pma ? info.type - (GRAPH_FILTER_PMA_BRIGHT_CLIP - GRAPH_FILTER_BRIGHT_CLIP) : info.type;
    float *f = block.floats;
    int *n = block.ints;
    switch (type) {
    case GRAPH_FILTER_MONO:
        f[0] = raw[0] * 100.0f / 255.0f;
        f[1] = raw[1] * 100.0f / 255.0f;
        break;
    case GRAPH_FILTER_GAUSS:
        n[0] = raw[0];
        f[0] = raw[1] / 100.0f;
        break;
    case GRAPH_FILTER_DOWN_SCALE:
        n[0] = info.scaleFactor;
        break;
    case GRAPH_FILTER_BRIGHT_CLIP:
        n[0] = raw[0];
        f[0] = static_cast<float>(raw[1]);
        n[1] = raw[2];
        if (raw[2] != 0) SplitScreenColor(raw[3], raw[4], f + 4);
        break;
    case GRAPH_FILTER_HSB:
        n[0] = raw[0];
        f[0] = static_cast<float>(raw[1]);
        f[1] = raw[2] * 100.0f / 255.0f;
        f[2] = raw[3] * 100.0f / 255.0f;
        break;
    case GRAPH_FILTER_LEVEL:
        for (int i = 0; i < 5; ++i) f[i] = static_cast<float>(raw[i]);
        f[2] /= 100.0f;
        break;
    case GRAPH_FILTER_TWO_COLOR:
        f[0] = static_cast<float>(raw[0]);
        SplitScreenColor(raw[1], raw[2], f + 4);
        SplitScreenColor(raw[3], raw[4], f + 8);
        break;
    case GRAPH_FILTER_Y2UV2_TO_RGB:
    case GRAPH_FILTER_Y2UV2_TO_RGB_RRA:
        n[0] = -1;
        break;
    case GRAPH_FILTER_Y2UV1_TO_RGB:
    case GRAPH_FILTER_Y2UV1_TO_RGB_RRA:
        if (!UvGraphFits(raw[0], sourceWidth, sourceHeight)) return false;
        n[0] = raw[0];
        break;
    default:   // values handed on unchanged
        std::copy(raw, raw + 5, n);
        break;
    }
    return true;
}

// The type's function for one pass.
int CallTypeFunction(FilterCallRecord *info, GraphFilterParamBlock &block)
{
    const int *n = block.ints;
    float *f = block.floats;
    const int pma = block.pma;
    if (info->kind == 1) {
        if (info->type == GRAPH_BLEND_RGBA_MIX || info->type == GRAPH_BLEND_PMA_RGBA_MIX)
            return SoftBlendRgbaMix(info, n[0], n[1], n[2], n[3], pma);
        return SoftBlendBasic(info, pma);
    }
    const int type = pma ? info->type - (GRAPH_FILTER_PMA_BRIGHT_CLIP - GRAPH_FILTER_BRIGHT_CLIP) : info->type;
    switch (type) {
    case GRAPH_FILTER_MONO: return SoftFilterMono(info, f[0], f[1]);
    case GRAPH_FILTER_GAUSS: return SoftFilterGauss(info, n[0], f[0]);
    case GRAPH_FILTER_DOWN_SCALE: return SoftFilterDownScale(info, n[0]);
    case GRAPH_FILTER_BRIGHT_CLIP: return SoftFilterBrightClip(info, n[0], f[0], n[1], f + 4, pma);
    case GRAPH_FILTER_BRIGHTNESS_SCALE: return SoftFilterBrightnessScale(info, n[0], n[1], pma);
    case GRAPH_FILTER_HSB: return SoftFilterHsb(info, n[0], f[0], f[1], f[2], pma);
    case GRAPH_FILTER_INVERT: return SoftFilterInvert(info, pma);
    case GRAPH_FILTER_LEVEL: return SoftFilterLevel(info, f[0], f[1], f[2], f[3], f[4], pma);
    case GRAPH_FILTER_TWO_COLOR: return SoftFilterTwoColor(info, f[0], f + 4, f + 8, pma);
    case GRAPH_FILTER_GRADIENT_MAP: return SoftFilterGradientMap(info, n[0], n[1], pma);
    case GRAPH_FILTER_PREMULTIPLIED_ALPHA: return SoftFilterPremultipliedAlpha(info);
    case GRAPH_FILTER_INTERPOLATED_ALPHA: return SoftFilterInterpolatedAlpha(info);
    case GRAPH_FILTER_BICUBIC: return SoftFilterBicubic(info, n[0], n[1]);
    case GRAPH_FILTER_LANCZOS3: return SoftFilterLanczos3(info, n[0], n[1]);
    default: return SoftFilterYuvToRgb(info, n[0]);   // 12-15
    }
}

int ScaleFactorOf(int divisor) { return divisor <= 2 ? 2 : divisor <= 4 ? 4 : 8; }

// Cuts one axis of the area to the destination: false when nothing is left.
bool FitToDestination(int32_t &x1, int32_t &x2, int destPos, int destSize, int factor)
{
    int w = x2 - x1;
    if (w / factor + destPos > destSize) {
        w = (destSize - destPos) * factor;
        x2 = x1 + w;
    }
    return w > 0;
}

GRAPHDATA *DrawScreenIfMultisampled()
{
    const int target = GraphicsState.renderTargets[0];
    return GraphHasMultisample(target) ? LookupLoadedGraph(target) : nullptr;
}

// An in-place down-scale leaves zeros in every channel where its source
// area was, except under the result, which the zeros never cover.
void ClearAroundDownScale(const FilterCallRecord &info)
{
    const RECT area = {info.sourceRect[0], info.sourceRect[1], info.sourceRect[2], info.sourceRect[3]};
    const RECT result = {info.destX, info.destY, info.destX + (area.right - area.left) / info.scaleFactor,
                         info.destY + (area.bottom - area.top) / info.scaleFactor};
    // An output too small for one pixel wrote nothing, and nothing is cleared.
    if (result.right <= result.left || result.bottom <= result.top) return;
    BASEIMAGE zeros = {};
    if (CreateArgb8BaseImage(area.right - area.left, area.bottom - area.top, &zeros) < 0) return;
    std::memset(zeros.pixels, 0, static_cast<size_t>(zeros.pitch) * zeros.height);
    // The area less the result: the bands above and below it, and the parts
    // left and right of it between them.
    const LONG top = std::clamp(result.top, area.top, area.bottom), bottom = std::clamp(result.bottom, top, area.bottom);
    const LONG left = std::clamp(result.left, area.left, area.right), right = std::clamp(result.right, left, area.right);
    const RECT pieces[4] = {{area.left, area.top, area.right, top},
                            {area.left, bottom, area.right, area.bottom},
                            {area.left, top, left, bottom},
                            {right, top, area.right, bottom}};
    for (const RECT &piece : pieces) {
        if (piece.right <= piece.left || piece.bottom <= piece.top) continue;
        const RECT from = {0, 0, piece.right - piece.left, piece.bottom - piece.top};
        BltBitmapOrBaseImageToGraphAt(nullptr, nullptr, nullptr, 0, &zeros, nullptr, &from, piece.left, piece.top,
                                      info.destination);
    }
    FreeBaseImagePixels(&zeros);
}

} // namespace

int RunGraphFilterOrBlend(int kind, int source, int blendGraph, int destination, int ratio, int type, int x1, int y1,
                          int x2, int y2, int blendX, int blendY, int blendPosFlag, int destX, int destY,
                          va_list params, YuvRange yuvRange)
{
    int sourceW = 0, sourceH = 0, destW = 0, destH = 0;
    if (!FindFilterTarget(source, &sourceW, &sourceH) || !FindFilterTarget(destination, &destW, &destH)) return -1;
    if (x2 <= x1 || y2 <= y1) return -1;
    if (kind == 1) {
        if (LookupLoadedGraph(blendGraph) == nullptr || type < 0 || type >= GRAPH_BLEND_TYPE_COUNT) return -1;
    } else if (type < 0 || type >= GRAPH_FILTER_TYPE_COUNT) {
        return -1;
    }

    FilterCallRecord info = {};
    info.kind = kind;
    info.type = type;
    info.source = source;
    info.blendGraph = kind == 1 ? blendGraph : -1;
    info.destination = destination;
    info.blendRatio = static_cast<float>(std::clamp(ratio, 0, 255)) / 255.0f;
    info.yuvRange = yuvRange;

    // The source's negative corner moves the destination and blend positions;
    // a negative destination position moves the source and blend corner.
    if (x1 < 0) destX -= x1, blendX -= x1, x1 = 0;
    if (y1 < 0) destY -= y1, blendY -= y1, y1 = 0;
    if (destX < 0) x1 -= destX, blendX -= destX, destX = 0;
    if (destY < 0) y1 -= destY, blendY -= destY, destY = 0;
    if (x2 <= x1 || y2 <= y1) return 0;
    x2 = std::min(x2, sourceW);
    y2 = std::min(y2, sourceH);
    if (x1 >= sourceW || y1 >= sourceH || x2 <= 0 || y2 <= 0 || destX >= destW || destY >= destH) return 0;
    if (x2 - x1 <= 0 || y2 - y1 <= 0) return 0;

    info.scaleFactor = 1;
    if (kind == 0 && type == GRAPH_FILTER_DOWN_SCALE) {
        va_list peek;
        va_copy(peek, params);
        info.scaleFactor = ScaleFactorOf(va_arg(peek, int));
        va_end(peek);
        info.clearSource = 1;
    }
    info.sourceRect[0] = x1, info.sourceRect[1] = y1, info.sourceRect[2] = x2, info.sourceRect[3] = y2;
    if (!FitToDestination(info.sourceRect[0], info.sourceRect[2], destX, destW, info.scaleFactor) ||
        !FitToDestination(info.sourceRect[1], info.sourceRect[3], destY, destH, info.scaleFactor))
        return 0;
    info.blendX = blendX, info.blendY = blendY, info.blendPosFlag = blendPosFlag;
    info.destX = destX, info.destY = destY;
    info.sourceGraph = LookupLoadedGraph(source);
    info.destGraph = LookupLoadedGraph(destination);
    info.blendGraphData = kind == 1 ? LookupLoadedGraph(blendGraph) : nullptr;
    info.drawScreenGraph = DrawScreenIfMultisampled();

    GraphFilterParamBlock block = {};
    if (!ConvertParameters(info, block, sourceW, sourceH, params)) return -1;

    // One pass on the destination itself unless the back end says otherwise.
    info.passCount = 1;
    G_Hw_FilterBegin(&info, &block);
    const bool shaders = GraphicsState.shaderPipeline == 1;
    // The software functions finish their work in one call.
    const int passes = shaders ? info.passCount : std::min(info.passCount, 1);
    int passSource = source, work = -1, lastResult = 0, result = 0;
    for (int pass = 0; pass < passes; ++pass) {
        info.passIndex = pass;
        work = destination;
        if (G_Hw_FilterPrepareGraphs(&info, &passSource, &work) < 0 ||
            (LookupLoadedGraph(work) == nullptr && LookupShadowMap(work) == nullptr)) {
            result = -1;
            break;
        }
        info.source = passSource;
        info.destination = work;
        lastResult = CallTypeFunction(&info, block);
        passSource = work;
    }
    G_Hw_FilterEnd();
    info.source = source;
    info.destination = destination;
    G_Hw_FilterTransferResult(&info, work, lastResult);
    if (info.clearSource && source == destination && result == 0 && lastResult == 0) ClearAroundDownScale(info);
    // A type function that failed is a failed call.
    return result < 0 || lastResult < 0 ? -1 : 0;
}

// ---- Pixel access of the software functions -------------------------------------------------

int CopyGraphToBaseImage(int graph, BASEIMAGE *image, const RECT *rect)
{
    int width = 0, height = 0;
    if (LookupLoadedGraph(graph) == nullptr || QueryLoadedGraphSize(graph, &width, &height) != 0) return -1;
    const RECT area = rect != nullptr ? *rect : RECT{0, 0, width, height};
    if (CreateArgb8BaseImage(area.right - area.left, area.bottom - area.top, image) < 0) return -1;
    // What lies beyond the graph reads as zero.
    std::memset(image->pixels, 0, static_cast<size_t>(image->pitch) * image->height);
    const RECT inside = {std::max<LONG>(area.left, 0), std::max<LONG>(area.top, 0), std::min<LONG>(area.right, width),
                         std::min<LONG>(area.bottom, height)};
    if (inside.left >= inside.right || inside.top >= inside.bottom) return 0;
    BASEIMAGE view = {};
    if (LockTargetScreenPixels(&inside, &view, graph, 0, 0, 1, 0) < 0) {
        FreeBaseImagePixels(image);
        return -1;
    }
    const COLORFORMAT &f = view.format;
    const uint32_t opaque = f.alphaWidth == 0 ? 0xFF000000u : 0;
    // The usual 32-bit layouts are copied row by row, any other converted
    // pixel by pixel.
    const bool argb8 = f.compressedCode == 0 && f.bytesPerPixel == 4 && f.redMask == 0xFF0000u &&
                       f.greenMask == 0xFF00u && f.blueMask == 0xFFu && (f.alphaMask == 0xFF000000u || f.alphaWidth == 0);
    const int across = inside.right - inside.left;
    for (int y = 0; y < inside.bottom - inside.top; ++y) {
        uint8_t *row = static_cast<uint8_t *>(image->pixels) + (inside.top - area.top + y) * image->pitch +
                       (inside.left - area.left) * 4;
        if (argb8) {
            const uint8_t *from = static_cast<const uint8_t *>(view.pixels) + y * view.pitch;
            for (int x = 0; x < across; ++x) {
                uint32_t argb;
                std::memcpy(&argb, from + x * 4, 4);
                argb = opaque != 0 ? (argb & 0xFFFFFFu) | opaque : argb;
                std::memcpy(row + x * 4, &argb, 4);
            }
            continue;
        }
        for (int x = 0; x < across; ++x) {
            const uint32_t argb = GetBaseImagePixelArgb(&view, x, y) | opaque;
            std::memcpy(row + x * 4, &argb, 4);
        }
    }
    UnlockTargetScreenPixels();
    return 0;
}

namespace {

// The graph's own pixels under the area as a work image: a software graph
// whose store keeps 32-bit bytes blue, green, red, alpha, the area inside
// it. False for anything else.
bool OwnWorkImage(int graph, const RECT &area, BASEIMAGE *image)
{
    const GRAPHDATA *record = LookupLoadedGraph(graph);
    if (record == nullptr || record->image == nullptr || IsHardwareOrigImage(record->image)) return false;
    const MEMIMG &view = record->view;
    if (!IsMemImgValid(&view) || view.pixels == nullptr) return false;
    const MEMIMGSTORE &store = *view.store;
    const COLORFORMAT &f = *store.colorFormat;
    if (store.paletteFlag || f.compressedCode != 0 || f.channelCount != 0 || f.colorBits != 32 ||
        f.bytesPerPixel != 4 || f.redMask != 0xFF0000u || f.greenMask != 0xFF00u || f.blueMask != 0xFFu ||
        f.alphaMask != 0xFF000000u)
        return false;
    if (area.left < 0 || area.top < 0 || area.left >= area.right || area.top >= area.bottom ||
        area.right > std::min(record->width, view.width) || area.bottom > std::min(record->height, view.height))
        return false;
    *image = {};
    SetArgb8ColorFormat(&image->format);
    image->width = area.right - area.left;
    image->height = area.bottom - area.top;
    image->pitch = store.pitch;
    image->pixels = static_cast<uint8_t *>(view.pixels) + ptrdiff_t(area.top) * store.pitch + ptrdiff_t(area.left) * 4;
    return true;
}

bool SameWorkImage(const BASEIMAGE &a, const BASEIMAGE &b)
{
    return a.pixels == b.pixels && a.pitch == b.pitch && a.width == b.width && a.height == b.height;
}

// The bytes the two images span meet (side by side areas of one graph
// count as meeting).
bool WorkImagesMeet(const BASEIMAGE &a, const BASEIMAGE &b)
{
    const auto span = [](const BASEIMAGE &image) {
        const uint8_t *first = static_cast<const uint8_t *>(image.pixels);
        return std::make_pair(first, first + ptrdiff_t(image.height - 1) * image.pitch + ptrdiff_t(image.width) * 4);
    };
    const auto [a0, a1] = span(a);
    const auto [b0, b1] = span(b);
    return a0 < b1 && b0 < a1;
}

// Frees the copies among the images; the graphs' own pixels stay.
void ReleaseFilterImages(FilterCallRecord *info)
{
    const std::pair<BASEIMAGE *, int32_t> images[] = {
        {&info->sourceImage, FILTER_OWN_SOURCE}, {&info->blendImage, FILTER_OWN_BLEND}, {&info->destImage, FILTER_OWN_DEST}};
    for (const auto &[image, own] : images) {
        if ((info->ownImages & own) != 0) *image = {};
        else FreeBaseImagePixels(image);
    }
    info->ownImages = 0;
}

} // namespace

int LockGraphFilterImages(FilterCallRecord *info, FilterDestination destination, int width, int height,
                          const RECT *rect)
{
    const RECT area =
        rect != nullptr ? *rect : RECT{info->sourceRect[0], info->sourceRect[1], info->sourceRect[2], info->sourceRect[3]};
    int w = area.right - area.left, h = area.bottom - area.top;
    if (width >= 0 && height >= 0) w = width, h = height;
    info->workWidth = w;
    info->workHeight = h;
    info->sourceImage = info->blendImage = info->destImage = {};
    info->ownImages = 0;

    // The destination first: the others share the graphs' own pixels only
    // where they cannot meet its pixels at another place.
    const RECT destArea = {info->destX, info->destY, info->destX + w, info->destY + h};
    if (destination != FILTER_DEST_ZERO && OwnWorkImage(info->destination, destArea, &info->destImage))
        info->ownImages |= FILTER_OWN_DEST;
    const auto lockRead = [info](int graph, const RECT &from, BASEIMAGE *image, int32_t own) {
        BASEIMAGE pixels = {};
        if (OwnWorkImage(graph, from, &pixels) &&
            ((info->ownImages & FILTER_OWN_DEST) == 0 || SameWorkImage(pixels, info->destImage) ||
             !WorkImagesMeet(pixels, info->destImage))) {
            *image = pixels;
            info->ownImages |= own;
            return true;
        }
        return CopyGraphToBaseImage(graph, image, &from) == 0;
    };
    if (!lockRead(info->source, area, &info->sourceImage, FILTER_OWN_SOURCE)) return DropGraphFilterImages(info);
    if (info->kind == 1) {
        RECT blendArea = area;
        if (info->blendPosFlag == 1)
            blendArea = {info->blendX, info->blendY, info->blendX + (area.right - area.left),
                         info->blendY + (area.bottom - area.top)};
        if (!lockRead(info->blendGraph, blendArea, &info->blendImage, FILTER_OWN_BLEND))
            return DropGraphFilterImages(info);
    }
    if ((info->ownImages & FILTER_OWN_DEST) != 0) return 0;
    if (destination == FILTER_DEST_COPY) {
        if (CopyGraphToBaseImage(info->destination, &info->destImage, &destArea) < 0) return DropGraphFilterImages(info);
        return 0;
    }
    if (CreateArgb8BaseImage(w, h, &info->destImage) < 0) return DropGraphFilterImages(info);
    std::memset(info->destImage.pixels, 0, static_cast<size_t>(info->destImage.pitch) * h);
    return 0;
}

int UnlockGraphFilterImages(FilterCallRecord *info)
{
    if ((info->ownImages & FILTER_OWN_DEST) != 0) {
        // The pixels are in already; the graph only learns that they changed.
        GRAPHDATA *record = LookupLoadedGraph(info->destination);
        if (record != nullptr && record->image != nullptr)
            NoteMemImgRectUploaded(&record->image->soft, record->x + info->destX, record->y + info->destY,
                                   info->workWidth, info->workHeight, 0);
    } else if (info->destImage.pixels != nullptr) {
        const RECT whole = {0, 0, info->workWidth, info->workHeight};
        BltBaseImageRectToGraph(&whole, info->destX, info->destY, info->destination, &info->destImage, nullptr, 0, 0,
                                0, 0);
    }
    ReleaseFilterImages(info);
    return 0;
}

int DropGraphFilterImages(FilterCallRecord *info)
{
    ReleaseFilterImages(info);
    return -1;
}

// ---- Public entries -------------------------------------------------------------------------

int ResetGraphFilterShaderCache()
{
    std::fill(std::begin(GraphFilter.shaderCache), std::end(GraphFilter.shaderCache), -1);
    ResetGraphFilterShaderCachePlatform();
    return 0;
}

int RefreshGraphFilterPlatform()
{
    GraphFilterPlatformHook();
    return 0;
}

namespace {

struct GraphSize {
    int width = 0, height = 0;
};
// The graph's size; zero for anything but a graph, which the run refuses.
GraphSize SizeOf(int graph)
{
    GraphSize size;
    QueryGraphSize(graph, &size.width, &size.height);
    return size;
}

} // namespace

// The public entries differ only in the arguments they hand on with their
// own parameter list.
#define QN_RUN_FILTER_WITH_PARAMS(last, ...)                                                                           \
    va_list params;                                                                                                    \
    va_start(params, last);                                                                                            \
    const int result = RunGraphFilterOrBlend(__VA_ARGS__, params);                                                     \
    va_end(params);                                                                                                    \
    return result

namespace {

// A YUV conversion with a UV graph (the one parameter after the type) by
// the rule given.
int RunYuvConversion(YuvRange range, int source, int destination, int x2, int y2, int type, ...)
{
    va_list params;
    va_start(params, type);
    const int result =
        RunGraphFilterOrBlend(0, source, -1, destination, 0, type, 0, 0, x2, y2, 0, 0, 0, 0, 0, params, range);
    va_end(params);
    return result;
}

} // namespace

int ConvertMoviePlanesToGraph(int yGraph, int uvGraph, int destination, int width, int height, bool alphaPicture,
                              YuvRange range)
{
    return alphaPicture
               ? RunYuvConversion(range, yGraph, destination, width / 2, height, GRAPH_FILTER_Y2UV1_TO_RGB_RRA, uvGraph)
               : RunYuvConversion(range, yGraph, destination, width, height, GRAPH_FILTER_Y2UV1_TO_RGB, uvGraph);
}

int ApplyGraphFilter(int graph, int type, ...)
{
    const GraphSize size = SizeOf(graph);
    QN_RUN_FILTER_WITH_PARAMS(type, 0, graph, -1, graph, 0, type, 0, 0, size.width, size.height, 0, 0, 0, 0, 0);
}

int ApplyGraphFilterTo(int source, int destination, int type, ...)
{
    const GraphSize size = SizeOf(source);
    QN_RUN_FILTER_WITH_PARAMS(type, 0, source, -1, destination, 0, type, 0, 0, size.width, size.height, 0, 0, 0, 0, 0);
}

int ApplyGraphFilterRectTo(int source, int destination, int x1, int y1, int x2, int y2, int destX, int destY,
                           int type, ...)
{
    QN_RUN_FILTER_WITH_PARAMS(type, 0, source, -1, destination, 0, type, x1, y1, x2, y2, 0, 0, 0, destX, destY);
}

int ApplyGraphBlend(int graph, int blendGraph, int ratio, int type, ...)
{
    const GraphSize size = SizeOf(graph);
    QN_RUN_FILTER_WITH_PARAMS(type, 1, graph, blendGraph, graph, ratio, type, 0, 0, size.width, size.height, 0, 0, 0, 0,
                              0);
}

int ApplyGraphBlendTo(int source, int blendGraph, int destination, int ratio, int type, ...)
{
    const GraphSize size = SizeOf(source);
    QN_RUN_FILTER_WITH_PARAMS(type, 1, source, blendGraph, destination, ratio, type, 0, 0, size.width, size.height, 0,
                              0, 0, 0, 0);
}

int ApplyGraphBlendRectTo(int source, int blendGraph, int destination, int x1, int y1, int x2, int y2, int blendX,
                          int blendY, int destX, int destY, int ratio, int type, ...)
{
    QN_RUN_FILTER_WITH_PARAMS(type, 1, source, blendGraph, destination, ratio, type, x1, y1, x2, y2, blendX, blendY, 1,
                              destX, destY);
}

#undef QN_RUN_FILTER_WITH_PARAMS

void SwapFilterMixGraphs(FilterCallRecord *info)
{
    std::swap(info->source, info->blendGraph);
    if (info->blendPosFlag != 1) return;
    const int w = info->sourceRect[2] - info->sourceRect[0], h = info->sourceRect[3] - info->sourceRect[1];
    std::swap(info->sourceRect[0], info->blendX);
    std::swap(info->sourceRect[1], info->blendY);
    info->sourceRect[2] = info->sourceRect[0] + w;
    info->sourceRect[3] = info->sourceRect[1] + h;
}

} // namespace Quarn
