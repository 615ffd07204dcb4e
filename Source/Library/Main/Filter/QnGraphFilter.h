// The graph filter and blend area's engine-only half: the record of one call
// that the front end (QnGraphFilter.cpp) hands to every per-type function, to
// the lock functions and to the back ends' filter passes; the converted
// parameters the back ends receive at the start of a call; the shader slots
// the back ends fill; and the per-type software functions. The public entries
// are in Quarn/QnGraphFilter.h.
#pragma once

#include "Quarn/QnGraphFilter.h"
#include "Quarn/QnImage.h"

#include <cstdarg>
#include <cstdint>
#include <windows.h>

namespace Quarn {

struct GRAPHDATA;

// The rule a YUV conversion (filter types 12-15) follows: a program's own
// call converts full-range video, a movie's frames take the rule of the
// movie's own conversion, which is the limited-range one (luma 16-235,
// chroma 16-240), so that a movie looks alike on every renderer.
enum YuvRange : int32_t {
    YUV_RANGE_FULL = 0,
    YUV_RANGE_LIMITED = 1,
};

// One filter or blend call. Field order is the one the back ends read.
struct FilterCallRecord {
    int32_t kind;            // 0 filter, 1 blend
    int32_t type;            // GraphFilterType or GraphBlendType
    int32_t source;          // graph or shadow map read by this pass
    int32_t blendGraph;      // -1 for filters
    int32_t destination;     // graph or shadow map written by this pass
    int32_t clearSource;     // DownScale: the down-scale-in-place rule applies
    float blendRatio;        // 0.0 to 1.0
    int32_t passIndex;
    int32_t sourceRect[4];   // x1, y1, x2, y2 after clipping, right and bottom exclusive
    int32_t scaleFactor;     // 1, or DownScale's 2, 4 or 8
    int32_t blendX, blendY;  // the blend graph's area, moved with the source clipping
    int32_t blendPosFlag;    // the blend position was given by the caller
    int32_t destX, destY;    // where the result lands
    int32_t passCount;       // set by G_Hw_FilterBegin
    int32_t workCopy;        // set by G_Hw_FilterBegin for the back ends
    int32_t workWidth, workHeight;   // set by LockGraphFilterImages
    BASEIMAGE sourceImage;   // 32-bit copies: bytes blue, green, red, alpha; pitch width x 4
    BASEIMAGE blendImage;
    BASEIMAGE destImage;
    GRAPHDATA *sourceGraph;
    GRAPHDATA *destGraph;
    GRAPHDATA *blendGraphData;
    GRAPHDATA *drawScreenGraph;   // the draw screen when it is a multisampled graph
    int32_t ownImages;       // FILTER_OWN_* bits: images that are a graph's own pixels, not copies
    int32_t yuvRange;        // YuvRange of a YUV conversion
};

// The images of a call that LockGraphFilterImages handed out as the graph's
// own memory image.
constexpr int32_t FILTER_OWN_SOURCE = 1, FILTER_OWN_BLEND = 2, FILTER_OWN_DEST = 4;

// What the destination image holds when a filter function receives it.
enum FilterDestination {
    FILTER_DEST_COPY = 0,      // the destination graph's pixels: what the function leaves keeps them
    FILTER_DEST_ZERO = 1,      // zeros: what the function leaves becomes zero
    FILTER_DEST_WRITTEN = 2,   // anything: the function writes every byte of every pixel
};

// The converted parameters of one call, zero-filled; the back ends read them
// in G_Hw_FilterBegin.
struct GraphFilterParamBlock {
    int32_t ints[6];
    float floats[12];
    int32_t pma;
};

constexpr int GRAPH_FILTER_SHADER_SLOTS = 631;

// The back ends' pixel-shader slots (-1 not loaded); slots 27 and 28 are the
// level filter's gamma-curve graph and the gamma it was built for (float bits).
constexpr int LEVEL_GAMMA_GRAPH_SLOT = 27;
constexpr int LEVEL_GAMMA_GRAPH_GAMMA_SLOT = 28;
// A gamma no caller asks for, so that the first level filter builds its curve.
constexpr float LEVEL_GAMMA_UNBUILT = -10000000.0f;

// The software level filter's gamma curve and the gamma it was built for.
struct LevelGammaTableRecord {
    int32_t curve[256];
    float gamma = LEVEL_GAMMA_UNBUILT;
};

// The Gaussian blur's kernel: n = width / 2 normalised weights, w0 for the
// centre and wk for the four pixels at distances 2k - 1 and 2k, built for one
// parameter and width.
constexpr float GAUSS_KERNEL_UNBUILT = -10000000.0f;
struct GaussKernelCacheRecord {
    float parameter = GAUSS_KERNEL_UNBUILT;
    int32_t width = 0;   // 8, 16 or 32
    float weights[16] = {};
};

struct GraphFilterRecord {
    int32_t shaderCache[GRAPH_FILTER_SHADER_SLOTS];
    LevelGammaTableRecord levelGammaTable;
    GaussKernelCacheRecord gaussKernelCache;
    // The soft-light blend's target colour [blend][source], made by the first
    // soft-light blend: three powers per pixel are slower than any image.
    uint8_t softLightTable[256][256];
    int32_t softLightTableBuilt;
};
extern GraphFilterRecord GraphFilter;
// The cache's own name, for the back ends.
inline int32_t (&GraphFilterShaderCache())[GRAPH_FILTER_SHADER_SLOTS] { return GraphFilter.shaderCache; }

int RunGraphFilterOrBlend(int kind, int source, int blendGraph, int destination, int ratio, int type, int x1, int y1,
                          int x2, int y2, int blendX, int blendY, int blendPosFlag, int destX, int destY,
                          va_list params, YuvRange yuvRange = YUV_RANGE_FULL);

// A movie frame's luma and chroma graphs converted into the movie's graph
// by the YUV filter with the rule given: the area (0, 0)-(width, height) of
// the luma graph (filter type 13), or with alphaPicture its left half of
// that width, the alpha picture standing at the right of both graphs (type
// 15). 0, or -1 as ApplyGraphFilterRectTo.
int ConvertMoviePlanesToGraph(int yGraph, int uvGraph, int destination, int width, int height, bool alphaPicture,
                              YuvRange range);

// The three images of the record, 32-bit bytes blue, green, red, alpha: the
// area is the rectangle's size (or the source rectangle's), replaced by width
// and height when both are 0 or more. The destination image holds what
// `destination` says. A software graph that keeps exactly that layout hands
// out its own pixels instead of a copy, unless the image would overlap
// another of the call at a different place; a function that reads and
// writes one pixel at a time may meet the source and the destination as one
// image. 0 or -1 (nothing kept).
int LockGraphFilterImages(FilterCallRecord *info, FilterDestination destination, int width, int height,
                          const RECT *rect);
// Releases the images, writing the destination image into the destination
// graph at the destination position first (for the graph's own pixels only
// what an upload notes afterwards). 0.
int UnlockGraphFilterImages(FilterCallRecord *info);
// Releases the images without writing anything back: for a function that
// gives up before it wrote a pixel. -1.
int DropGraphFilterImages(FilterCallRecord *info);
// A new 32-bit copy of the graph's area (whole graph without a rectangle);
// parts beyond the graph read as zero. Shadow maps are refused. 0 or -1.
int CopyGraphToBaseImage(int graph, BASEIMAGE *image, const RECT *rect);

// ---- The per-type functions: 0, or -1 when the images could not be locked ----------------

int SoftBlendBasic(FilterCallRecord *info, int pma);
int SoftBlendRgbaMix(FilterCallRecord *info, int red, int green, int blue, int alpha, int pma);
int SoftFilterMono(FilterCallRecord *info, float cb, float cr);
int SoftFilterGauss(FilterCallRecord *info, int width, float strength);
int SoftFilterDownScale(FilterCallRecord *info, int factor);
int SoftFilterBrightClip(FilterCallRecord *info, int compare, float threshold, int fillFlag, const float *fillColor,
                         int pma);
int SoftFilterBrightnessScale(FilterCallRecord *info, int low, int high, int pma);
int SoftFilterHsb(FilterCallRecord *info, int kind, float hue, float saturation, float brightness, int pma);
int SoftFilterInvert(FilterCallRecord *info, int pma);
int SoftFilterLevel(FilterCallRecord *info, float inLow, float inHigh, float gamma, float outLow, float outHigh,
                    int pma);
int SoftFilterTwoColor(FilterCallRecord *info, float threshold, const float *lowColor, const float *highColor, int pma);
int SoftFilterGradientMap(FilterCallRecord *info, int gradient, int reverse, int pma);
int SoftFilterPremultipliedAlpha(FilterCallRecord *info);
int SoftFilterInterpolatedAlpha(FilterCallRecord *info);
int SoftFilterYuvToRgb(FilterCallRecord *info, int uvGraph);
int SoftFilterBicubic(FilterCallRecord *info, int value1, int value2);
int SoftFilterLanczos3(FilterCallRecord *info, int value1, int value2);

// Exchanges the source and the blend graph of a call, with their areas when
// the blend graph's has a place of its own: the hardware channel mixes take
// a mix drawn wholly from the blend graph as the same mix from the source.
void SwapFilterMixGraphs(FilterCallRecord *info);

// Platform hooks of the cache reset and of the second entry; both do nothing.
int ResetGraphFilterShaderCachePlatform();
int GraphFilterPlatformHook();

} // namespace Quarn
