// Loading graphs: the load block every single-graph load fills, the core that
// runs a load now or queues it on an asynchronous-load worker, the body that
// reads the image (and its "_a" alpha image), sets the graph up and keeps the
// restore source, the movie fallback for files no image reader takes, the
// public load forms, and the engine's own white texture and pattern graphs.
// The game, the restore after a device loss and the divided loads
// (QnGraphDivide.cpp) come through here.

#include "Graphics/QnGraph.h"

#include "Base/QnASyncLoad.h"
#include "Base/QnCharWide.h"
#include "File/QnFile.h"
#include "Graphics/QnGraphicsState.h"
#include "Base/QnHandle.h"
#include "Base/QnLibraryFlags.h"
#include "Base/QnLog.h"
#include "Base/QnMemory.h"
#include "System/QnWindow.h"

#include <cstring>

namespace Quarn {

namespace {

int LoadGraphAsyncCallback(AsyncLoadItem *item);
// The block, the absolute path, and the colour and alpha image records with
// flags saying whether the block had them.
using LoadGraphArguments = AsyncLoadArguments<GRAPHLOADPARAM, const wchar_t *, BASEIMAGE, BASEIMAGE, int32_t, int32_t>;

int OpenGraphMovie(GRAPHLOADPARAM *param, int graph, const wchar_t *path, const void *fileImage, int fileImageSize,
                   int ignored, int movieFlag, int asyncFlag)
{
    int width = 0, height = 0;
    const int movie = OpenMovieHandle(&param->movieParam, path, fileImage, fileImageSize, &width, &height, movieFlag,
                                      asyncFlag);
    // On an open failure the path, or an empty string when there is none, goes to the log, and the
    // log call's result becomes this function's result.
    if (movie == -1) return WriteLogFormatUtf16(L"Image File Load Error : %s ", path != nullptr ? path : L"");
    GRAPHCREATEPARAM &c = param->createParam;
    // A colour depth of 0 in the graphics state falls back to 16 bits.
    c.colorBits = GraphicsState.colorBits != 0 ? GraphicsState.colorBits : 16;
    // The chained assignment clears every listed option at once, so the graph starts with no
    // channel override, alpha test, cube map, managed texture, texture option or mips.
    c.channelCount = c.channelBits = c.alphaTest = c.cubeMap = c.managed = c.textureOption = c.mipCount = 0;
    c.spare = 1;
    c.reserved = 1;
    const MovieOpenParams &open = param->movieParam;
    const MovieRecord *opened = GetMovieRecord(movie);
    const bool theora = opened->theora != 0;
    // A platform movie whose frames keep their own alpha (32-bit RGB with the
    // use-frame-alpha setting) gives the graph an alpha channel, and the
    // frames reach it as images: such a graph is never a render target.
    const bool frameAlpha = open.alphaFromFrame != 0 && opened->frameKind == 1;
    int alpha = frameAlpha && !theora ? 1 : 0;
    // A side-by-side movie carries colour in one half and alpha in the other, so the graph is half
    // the movie's width (640 gives 320) and always has alpha.
    if (open.colorAndAlphaSideBySide) {
        width /= 2;
        alpha = 1;
    }
    // The graph is a render target when it is a Theora movie with movie textures on, or when it is
    // not side-by-side, the shader pipeline is on and the frames keep no alpha of their own.
    const bool renderTarget = (theora && GraphicsState.movieTextures != 0) ||
                              (open.colorAndAlphaSideBySide == 0 && GraphicsState.shaderPipeline != 0 && !frameAlpha);
    if (renderTarget) {
        // Only a Theora graph on Direct3D 9 is a render target with alpha:
        // its right half's alpha must survive the conversion pass.
        c.renderTarget = 1;
        c.renderTargetAlpha = alpha;
        // The render-target options beyond alpha are cleared, so the target has no float format,
        // depth, mips or channel override.
        c.renderTargetFloat = c.renderTargetDepth = c.renderTargetMipCount = 0;
        c.renderTargetChannelCount = c.renderTargetDepthBits = 0;
    }
    // If setup fails, the movie handle is deleted so that no movie stays open without a graph.
    if (SetupGraphImage(&c, graph, width, height, ignored, alpha, 0, 0, 0, -1, asyncFlag) != 0) {
        DeleteMovieHandle(movie);
        return WriteLogFormatUtf16(L"Graph Handle Setup Error : %s", path != nullptr ? path : L"");
    }
    GRAPHDATA *record = LookupGraph(graph, 1);
    record->movie = movie;
    // The callback's context is the graph handle itself, cast to a pointer, not the record's
    // address.
    SetMovieUpdateCallback(movie, UpdateMovieGraphFrame, reinterpret_cast<void *>(static_cast<intptr_t>(graph)));
    return 0;
}

int LoadGraphAsyncCallback(AsyncLoadItem *item)
{
    auto [block, path, color, alpha, hasColor, hasAlpha] = LoadGraphArguments::Unpack(item);
    // The packed path replaces the block's own pointer. That pointer was LoadGraphCore's stack
    // buffer, which is gone by the time the worker runs; a block without a path keeps null.
    if (block.path != nullptr) block.path = path;
    // Likewise, the caller's image pointers are swapped for the copies packed with the item.
    if (hasColor) block.colorImage = &color;
    if (hasAlpha) block.alphaImage = &alpha;
    const int result = LoadGraphBody(&block, 1);
    // A failed load that made a new handle has it deleted here. The callback reports 0 either way,
    // so the outcome travels only through the handle.
    EndGraphHandleLoad(block.graph, result != 0 && !block.reuse, 1);
    return 0;
}

} // namespace

// ---- Reading the source ---------------------------------------------------------------------

int ReadGraphLoadImages(const GRAPHLOADPARAM *param, BASEIMAGE *color, BASEIMAGE *alpha, int *owned)
{
    *color = {};
    *alpha = {};
    *owned = 1;
    // With noAlphaFile set, no alpha output is passed, so no "_a" image is looked for.
    BASEIMAGE *alphaOut = param->createParam.noAlphaFile ? nullptr : alpha;
    int result = -1;
    if (param->path != nullptr) {
        result = ReadColorAndAlphaImagesWithParam(&param->imageParam, param->path, nullptr, 0, 0, nullptr, 0, 0, color,
                                                  alphaOut, 0);
    } else if (param->fileImage != nullptr) {
        // A file image fills the alpha output only when a separate alpha file image is also given.
        result = ReadColorAndAlphaImagesWithParam(&param->imageParam, nullptr, param->fileImage, param->fileImageSize,
                                                  1, param->alphaFileImage, param->alphaFileImageSize, 1, color,
                                                  param->alphaFileImage != nullptr ? alphaOut : nullptr, 0);
    } else if (param->dibInfo != nullptr) {
        if (ConvertDibToBaseImage(param->dibInfo, param->dibBits, color, 1) < 0) return -1;
        result = 1;
        if (param->alphaDibInfo != nullptr && param->alphaDibBits != nullptr) {
            if (ConvertDibToBaseImage(param->alphaDibInfo, param->alphaDibBits, alpha, 1) < 0) {
                FreeBaseImagePixels(color);
                return -1;
            }
            // The result is 0 when both images exist and 1 for colour only. With none of the four
            // sources set, it stays -1.
            result = 0;
        }
    } else if (param->colorImage != nullptr) {
        *owned = 0;
        *color = *param->colorImage;
        // The caller's images are taken by value with owned cleared, so their pixels are never
        // freed here.
        result = 1;
        if (param->alphaImage != nullptr) {
            *alpha = *param->alphaImage;
            result = 0;
        }
    }
    if (result < 0) {
        FreeBaseImagePixels(color);
        FreeBaseImagePixels(alpha);
        return -1;
    }
    // For a colour-only result, any alpha pixels the reader made are freed when owned. The record
    // is then cleared, so the later pixel checks see null.
    if (result == 1 && *owned) FreeBaseImagePixels(alpha);
    if (result == 1) *alpha = {};
    // Mirroring works in place, even on the caller's images; FreeGraphLoadImages turns them back.
    if (param->mirror) {
        MirrorBaseImageHorizontally(color);
        if (alpha->pixels != nullptr) MirrorBaseImageHorizontally(alpha);
    }
    return result;
}

int FreeGraphLoadImages(const GRAPHLOADPARAM *param, BASEIMAGE *color, BASEIMAGE *alpha, int owned)
{
    // Must be called with the owned flag ReadGraphLoadImages returned, after all use of the
    // images.
    if (owned) {
        FreeBaseImagePixels(color);
        FreeBaseImagePixels(alpha);
    } else if (param->mirror) {
        // The caller's images are turned back as they were given.
        MirrorBaseImageHorizontally(color);
        if (alpha->pixels != nullptr) MirrorBaseImageHorizontally(alpha);
    }
    return 0;
}

// ---- Core and body ----------------------------------------------------------------------------

int LoadGraphBody(GRAPHLOADPARAM *param, int asyncFlag)
{
    BASEIMAGE color, alpha;
    int owned = 1;
    const int read = ReadGraphLoadImages(param, &color, &alpha, &owned);
    if (read >= 0) {
        GRAPHCREATEPARAMSWITCHES switches = {param->createParam, param->noTransparentTransfer, param->keyToAlpha,
                                             param->topLeftKey};
        // The alpha image goes on only when the read found one (result 0).
        const BASEIMAGE *alphaImage = read == 0 ? &alpha : nullptr;
        int result = SetupGraphFromBaseImage(&switches, param->reuse, param->graph, &color, alphaImage,
                                             param->ignored, asyncFlag);
        if (result == 0) {
            SetGraphSource(param->noRestoreData, param->graph, param->path, nullptr, nullptr, nullptr,
                           param->fileImage, param->fileImageSize, param->alphaFileImage, param->alphaFileImageSize,
                           &color, alphaImage, param->mirror, param->imageParam.premultiply, -1, asyncFlag);
            NoteGraphSourceAlphaLookup(param->graph, param->createParam.noAlphaFile);
        }
        FreeGraphLoadImages(param, &color, &alpha, owned);
        return result;
    }
    // A reused handle never falls back to a movie; any failed read of it fails the load.
    if (param->reuse) return -1;
    // DIB and caller-image sources have no movie form, so their read failures end here.
    if (param->path == nullptr && param->fileImage == nullptr) return -1;
    if (param->path != nullptr) {
        // The file is only opened and closed to see whether it exists. A missing file logs its
        // full path and returns the log call's result.
        const intptr_t file = FileAccessOpen(param->path, 0, 0, 0);
        if (file == 0) {
            wchar_t fullPath[GRAPH_PATH_BYTES / sizeof(wchar_t)];
            MakeFullPath(param->path, fullPath, sizeof fullPath, nullptr);
            return WriteLogFormatUtf16(L"画像ファイル %s がありません", fullPath);
        }
        FileAccessClose(file);
    }
    if (OpenGraphMovie(param, param->graph, param->path, param->fileImage, param->fileImageSize, param->ignored,
                       param->movieFlag, asyncFlag) != 0)
        return -1;
    // After a movie opens, the graph is filled with all four colour arguments 0 until the first
    // frame arrives.
    FillGraphColor(param->graph, 0, 0, 0, 0, asyncFlag);
    return 0;
}

int LoadGraphCore(GRAPHLOADPARAM *param, int asyncLoad, int asyncFlag)
{
    // Only a call outside the worker waits for the application to become active.
    if (!asyncFlag) WaitWhileInactive();
    if (param->reuse) {
        // A reload needs an existing graph that is not still loading.
        if (LookupGraph(param->graph, 1) == nullptr || IsHandleLoading(param->graph) > 0) return -1;
        if (asyncFlag) BeginHandleAsyncLoad(param->graph, -1);
    } else {
        param->graph = AddGraphHandle(asyncFlag);
        if (param->graph == -1) return -1;
        // Kept from the start: a release of all graphs while it still loads
        // leaves it as it leaves it once loaded.
        LookupGraph(param->graph, 1)->keep = param->createParam.keep;
    }
    // A new graph returns its handle and a reload returns 0; both failure paths return -1.
    const int success = param->reuse ? 0 : param->graph;
    // The load is queued only when asynchronous loading is asked for and the call is not already
    // on the worker. The worker runs the body with asyncFlag 1.
    if (asyncLoad && !asyncFlag) {
        wchar_t fullPath[GRAPH_PATH_BYTES / sizeof(wchar_t)];
        // The absolute path is built now and packed with the item, so the worker never reads this
        // stack buffer.
        if (param->path != nullptr) MakeFullPath(param->path, fullPath, sizeof fullPath, nullptr);
        const BASEIMAGE none = {};
        AsyncLoadItem *item = LoadGraphArguments::Pack(
            LoadGraphAsyncCallback, *param, param->path != nullptr ? fullPath : nullptr,
            param->colorImage != nullptr ? *param->colorImage : none,
            param->alphaImage != nullptr ? *param->alphaImage : none, param->colorImage != nullptr ? 1 : 0,
            param->alphaImage != nullptr ? 1 : 0);
        // If queueing fails, a handle made here is deleted, but a reused one is left as it was.
        if (QueueHandleAsyncLoad(param->graph, item) != 0) {
            if (!param->reuse) {
                DeleteHandle(param->graph);
                param->graph = -1;
            }
            return -1;
        }
        return success;
    }
    if (LoadGraphBody(param, asyncFlag) == 0) {
        EndGraphHandleLoad(param->graph, 0, asyncFlag);
        return success;
    }
    // A failed new graph is deleted and its handle in the block reset to -1; a reused one is only
    // marked as no longer loading.
    EndGraphHandleLoad(param->graph, !param->reuse, asyncFlag);
    if (!param->reuse) param->graph = -1;
    return -1;
}

int LoadGraphFromPathBlock(const GRAPHLOADPARAM *head, int reuse, int graph, const wchar_t *path, int ignored,
                           int mirror, int movieFlag, int asyncLoad)
{
    if (path == nullptr) return -1;
    GRAPHLOADPARAM block;
    // Zeroing first leaves every source other than the path, and every field not copied from the
    // head, empty.
    std::memset(&block, 0, sizeof block);
    block.imageParam = head->imageParam;
    block.movieParam = head->movieParam;
    block.createParam = head->createParam;
    block.noTransparentTransfer = head->noTransparentTransfer;
    block.keyToAlpha = head->keyToAlpha;
    block.topLeftKey = head->topLeftKey;
    block.noRestoreData = head->noRestoreData;
    block.reuse = reuse;
    // A new load starts with no handle; LoadGraphCore adds one.
    block.graph = reuse ? graph : -1;
    block.baseGraph = -1;
    block.path = path;
    block.ignored = ignored;
    block.mirror = mirror;
    block.movieFlag = movieFlag;
    return LoadGraphCore(&block, asyncLoad, 0);
}

// ---- Public loads -----------------------------------------------------------------------------------

int LoadImageAsGraphExW(const wchar_t *path, int ignored, int mirror, int movieFlag)
{
    GRAPHLOADPARAM head;
    std::memset(&head, 0, sizeof head);
    InitGraphLoadParamHead(&head);
    // The asynchronous choice comes from the library's current setting, not from an argument.
    return LoadGraphFromPathBlock(&head, 0, -1, path, ignored, mirror, movieFlag, IsAsyncLoadEnabled());
}

int LoadImageAsGraphEx(const char *path, int ignored, int mirror, int movieFlag)
{
    // A path that cannot be converted to wide text fails with -1 before any handle is made.
    const WideText wide(path);
    if (wide.failed()) return -1;
    return LoadImageAsGraphExW(wide.get(), ignored, mirror, movieFlag);
}

// The flag is handed on negated as the ignored argument, which nothing reads.
int LoadImageAsGraphW(const wchar_t *path, int flag) { return LoadImageAsGraphExW(path, flag == 0, 0, 0); }
int LoadImageAsGraph(const char *path, int flag) { return LoadImageAsGraphEx(path, flag == 0, 0, 0); }
int LoadMirroredGraphW(const wchar_t *path, int flag) { return LoadImageAsGraphExW(path, flag == 0, 1, 0); }
int LoadMirroredGraph(const char *path, int flag) { return LoadImageAsGraphEx(path, flag == 0, 1, 0); }
// A nonzero flag becomes movie flag 2; any other value becomes 0.
int LoadGraphWithMovieFlagW(const wchar_t *path, int flag) { return LoadImageAsGraphExW(path, 0, 0, flag ? 2 : 0); }
int LoadGraphWithMovieFlag(const char *path, int flag) { return LoadImageAsGraphEx(path, 0, 0, flag ? 2 : 0); }

int LoadImageAsBlendGraphW(const wchar_t *path)
{
    const int previous = GraphicsState.createBlendGraph;
    // The blend-graph switch is on only for this call and is put back afterwards, whether or not
    // the load succeeds.
    GraphicsState.createBlendGraph = 1;
    const int result = LoadImageAsGraphExW(path, 1, 0, 0);
    GraphicsState.createBlendGraph = previous;
    return result;
}

int LoadImageAsBlendGraph(const char *path)
{
    const WideText wide(path);
    if (wide.failed()) return -1;
    return LoadImageAsBlendGraphW(wide.get());
}

// ---- The engine's own textures ----------------------------------------------------------------------

namespace {

// 8 x 8 opaque white: a run-length true-colour TGA, eight runs of eight
// pixels, and the version 2 footer.
constexpr uint8_t WhiteTextureTga[84] = {
    0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 8, 0, 32, 8,
    0x87, 0xFF, 0xFF, 0xFF, 0xFF, 0x87, 0xFF, 0xFF, 0xFF, 0xFF, 0x87, 0xFF, 0xFF, 0xFF, 0xFF,
    0x87, 0xFF, 0xFF, 0xFF, 0xFF, 0x87, 0xFF, 0xFF, 0xFF, 0xFF, 0x87, 0xFF, 0xFF, 0xFF, 0xFF,
    0x87, 0xFF, 0xFF, 0xFF, 0xFF, 0x87, 0xFF, 0xFF, 0xFF, 0xFF,
    0, 0, 0, 0, 0, 0, 0, 0, 'T', 'R', 'U', 'E', 'V', 'I', 'S', 'I', 'O', 'N', '-', 'X', 'F', 'I', 'L', 'E', '.', 0,
};
static_assert(sizeof WhiteTextureTga == 84, "the white texture is an 84-byte TGA");

// Marks a made engine texture and lets its deletion reset the cache.
int KeepEngineTexture(int graph, int32_t *cache)
{
    // A failed creation passes -1 through without touching the cache.
    if (graph == -1) return -1;
    SetGraphSystemFlag(graph, 1);
    *cache = graph;
    SetHandleDeleteFlagPointer(graph, cache);
    return graph;
}

// The kinds index the first dimension of the pattern cache; the first two are 16 pixels square and
// the others 8.
enum PatternKind { PATTERN_OUTLINE_16, PATTERN_RING_16, PATTERN_LINE_8, PATTERN_SQUARE_8 };

// Examples: the outline covers only the border of the square from 2 to 13, and the ring covers
// that square minus the 4 x 4 centre from 6 to 9. The line covers column 2 for rows 2 to 5, and
// the square covers 2 to 5 on both axes.
bool PatternCovers(int kind, int x, int y)
{
    switch (kind) {
    case PATTERN_OUTLINE_16:
        return (x >= 2 && x <= 13 && y >= 2 && y <= 13) && (x == 2 || x == 13 || y == 2 || y == 13);
    case PATTERN_RING_16:
        return (x >= 2 && x <= 13 && y >= 2 && y <= 13) && !(x >= 6 && x <= 9 && y >= 6 && y <= 9);
    case PATTERN_LINE_8: return x == 2 && y >= 2 && y <= 5;
    default: return x >= 2 && x <= 5 && y >= 2 && y <= 5;
    }
}

int GetPatternGraph(int kind, int premultiplied)
{
    // One cached graph per kind, plus a separate one for the premultiplied form.
    int32_t &cache = GraphState.patternGraphs[kind][premultiplied ? 1 : 0];
    if (LookupGraph(cache, 0) != nullptr) return cache;
    const int side = kind <= PATTERN_RING_16 ? 16 : 8;
    BASEIMAGE image = {};
    if (CreateArgb8BaseImage(side, side, &image) < 0) return -1;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const int v = PatternCovers(kind, x, y) ? 0xFF : 0;
            // In the premultiplied form, coverage fills all four channels, so an uncovered pixel
            // is 0,0,0,0. The plain form is white with coverage only in alpha (255,255,255,0 when
            // uncovered).
            if (premultiplied) SetBaseImagePixelRgba(&image, x, y, v, v, v, v);
            else SetBaseImagePixelRgba(&image, x, y, 255, 255, 255, v);
        }
    }
    GRAPHCREATEPARAMSWITCHES param = {};
    InitPlainGraphCreateParams(&param.param, 16, 1, 0);
    param.param.colorKey = 0xFF00FF;
    int graph = AddGraphHandle(0);
    // A handle whose setup fails is deleted, so the cache never holds a half-made graph.
    if (graph != -1 && SetupGraphFromBaseImage(&param, 0, graph, &image, nullptr, 0, 0) != 0) {
        DeleteHandle(graph);
        graph = -1;
    }
    // The base image is freed whether or not setup succeeded.
    FreeBaseImagePixels(&image);
    return KeepEngineTexture(graph, &cache);
}

} // namespace

int GetWhiteTextureGraph()
{
    GraphStateRecord &g = GraphState;
    // The white texture is built once and reused while its handle lives; deleting it clears the
    // cache through KeepEngineTexture.
    if (LookupGraph(g.whiteTexture, 0) != nullptr) return g.whiteTexture;
    GRAPHLOADPARAM block;
    std::memset(&block, 0, sizeof block);
    InitGraphLoadParamHead(&block);
    InitPlainGraphCreateParams(&block.createParam, 16, 1, 0);
    block.graph = -1;
    block.baseGraph = -1;
    block.fileImage = WhiteTextureTga;
    block.fileImageSize = sizeof WhiteTextureTga;
    block.ignored = 1;
    // It is loaded at once from the embedded file image, never queued, so the handle is ready on
    // return.
    const int graph = LoadGraphCore(&block, 0, 0);
    return KeepEngineTexture(graph, &g.whiteTexture);
}

// The four getters differ only in the pattern kind; each caches its graph per premultiplied
// choice.
int GetOutlinePatternGraph16(int premultiplied) { return GetPatternGraph(PATTERN_OUTLINE_16, premultiplied); }
int GetRingPatternGraph16(int premultiplied) { return GetPatternGraph(PATTERN_RING_16, premultiplied); }
int GetLinePatternGraph8(int premultiplied) { return GetPatternGraph(PATTERN_LINE_8, premultiplied); }
int GetSquarePatternGraph8(int premultiplied) { return GetPatternGraph(PATTERN_SQUARE_8, premultiplied); }

} // namespace Quarn
