// The records behind "Graph" handles: the handle type's creation and deletion
// callbacks, the lookups every graph operation starts with, the division of a
// large image into texture pieces, each graph's draw list (hardware) or memory
// image view (software), sharing an image between graphs, the restore source,
// and releasing graphs one by one or in bulk. Graphics start-up registers the
// type; the creation, loading and drawing areas, the fonts and the back ends
// read the records.

#include "Graphics/QnGraph.h"

#include "Graphics/QnGraphics.h"
#include "Graphics/QnGraphicsHw.h"
#include "Graphics/QnGraphicsObjects.h"
#include "Graphics/QnGraphicsState.h"
#include "Base/QnHandle.h"
#include "Base/QnLog.h"
#include "Base/QnMemory.h"
#include "Movie/QnMovie.h"
#include "System/QnWindow.h"
#include "Quarn/QnFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Quarn {

GraphStateRecord GraphState = {-1, {{-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}}, 0, {}};

namespace {

// Size of the base record, registered by GraphHandleRecordInfo; BuildGraphDrawList grows a record
// past it only when a graph needs more draw entries than GRAPH_RECORD_DRAW_PIECES.
constexpr int GRAPH_RECORD_SIZE = static_cast<int>(sizeof(GRAPHDATA));
constexpr size_t SOURCE_ALIGN = 16;

// Rounds up to a multiple of 16 by adding 15 and masking the low four bits, for example 17 → 32,
// 16 → 16 and 0 → 0; StoreGraphSource sizes and places each part of a source block with it.
size_t AlignUp(size_t value) { return (value + SOURCE_ALIGN - 1) & ~(SOURCE_ALIGN - 1); }

int AtomicAdd(int32_t *value, int delta)
{
    // InterlockedExchangeAdd returns the value before the add, so adding delta again gives the
    // value after it; callers test for 0 after adding -1 to know they dropped the last reference.
    return static_cast<int>(InterlockedExchangeAdd(reinterpret_cast<volatile LONG *>(value), delta)) + delta;
}

void DropGraphSource(GRAPHDATA *graph)
{
    // The graph is detached before the count drops, so it never keeps a pointer to a freed block;
    // the path, file images or BASEIMAGE copies live inside the same allocation, so one QN_FREE
    // releases all of them.
    GRAPHSOURCE *source = graph->source;
    graph->source = nullptr;
    if (source != nullptr && AtomicAdd(&source->referenceCount, -1) == 0) QN_FREE(source);
}

int BaseImageCopyBytes(const BASEIMAGE *image)
{
    // Bytes for the pixels of one face times the face count, counting a face count of 0 or less as
    // one face. For example 1,000,000 bytes × 6 faces gives 6,000,000. The product is formed in 64
    // bits, and a negative size or a product above INT32_MAX gives -1.
    const int size = GetBaseImageDataSize(image);
    if (size < 0) return -1;
    const int64_t faces = image->faceCount > 0 ? image->faceCount : 1;
    return size * faces > INT32_MAX ? -1 : static_cast<int>(size * faces);
}

// Copies a BASEIMAGE record and its pixels to place; returns the bytes used.
size_t PlaceBaseImageCopy(uint8_t *place, const BASEIMAGE *image, BASEIMAGE **out)
{
    // The pixels start at the header size rounded up to 16 bytes. With no source pixels they are
    // left as the block's zeroed bytes. The return covers header and pixels, both aligned, so a
    // second copy placed after it also starts on a 16-byte boundary.
    BASEIMAGE *copy = reinterpret_cast<BASEIMAGE *>(place);
    *copy = *image;
    const size_t pixels = static_cast<size_t>(BaseImageCopyBytes(image));
    uint8_t *bits = place + AlignUp(sizeof(BASEIMAGE));
    if (image->pixels != nullptr) std::memcpy(bits, image->pixels, pixels);
    copy->pixels = bits;
    *out = copy;
    return AlignUp(sizeof(BASEIMAGE)) + AlignUp(pixels);
}

// Whether [a, a + al) and [b, b + bl) overlap: either start lies inside the other span.
template <class T> bool SpansOverlap(T a, T al, T b, T bl) { return (a >= b && a < b + bl) || (b >= a && b < a + al); }

// One axis of a draw-list entry, integer form.
void PlaceAxisInt(int graphPos, int graphSize, int piecePos, int pieceUsed, int *dest, int *texture, int *size)
{
    // Two cases per axis. If the piece starts inside the graph, the entry starts that far into the
    // graph, at texel 0. Otherwise it starts at the graph's edge, that far into the piece. Example
    // with graph x 100, width 300: a piece at 256 using 256 gives dest 156, texture 0, size
    // min(256, 144) = 144; a piece at 0 using 256 gives dest 0, texture 100, size min(300, 156) =
    // 156.
    if (piecePos > graphPos) {
        *dest = piecePos - graphPos;
        *texture = 0;
        *size = std::min(pieceUsed, graphPos + graphSize - piecePos);
    } else {
        *dest = 0;
        *texture = graphPos - piecePos;
        *size = std::min(graphSize, piecePos + pieceUsed - graphPos);
    }
}

// The same two cases as the integer form, kept in floats so a sub-pixel graph position or size
// reaches the entry unrounded.
void PlaceAxisFloat(float graphPos, float graphSize, float piecePos, float pieceUsed, float *dest, float *texture,
                    float *size)
{
    if (piecePos > graphPos) {
        *dest = piecePos - graphPos;
        *texture = 0.0f;
        *size = std::min(pieceUsed, graphPos + graphSize - piecePos);
    } else {
        *dest = 0.0f;
        *texture = graphPos - piecePos;
        *size = std::min(graphSize, piecePos + pieceUsed - graphPos);
    }
}

// The integer size of a float entry: the truncated span from the truncated
// texture position, one more for a fraction above 0.01, kept inside the piece.
int FloatEntrySize(float size, float texture, int textureInt, int used)
{
    // Example: size 10.5 at texture 3.7, truncated to 3, gives a span of 11.2. That is 11 plus one
    // for the 0.2 fraction, 12. If the piece uses only 14 texels, 3 + 12 > 14 cuts it to 11.
    const float span = size + texture - static_cast<float>(textureInt);
    int result = TruncFloatToInt(span);
    // A fraction of 0.01 or less, such as the 0.004 in 11.004, adds no texel.
    if (span - static_cast<float>(result) > 0.01f) ++result;
    if (textureInt + result > used) result = used - textureInt;
    return result;
}

void FillDrawPiece(GRAPHDRAWPIECE *entry, const GRAPHDATA *graph, TEXTUREPIECE *piece, int floatFlag)
{
    *entry = {};
    // The integer path copies its results into the float fields and the float path truncates into
    // the integer fields, so readers of either set see the same entry.
    if (!floatFlag) {
        PlaceAxisInt(graph->x, graph->width, piece->x, piece->usedWidth, &entry->destX, &entry->textureX,
                     &entry->width);
        PlaceAxisInt(graph->y, graph->height, piece->y, piece->usedHeight, &entry->destY, &entry->textureY,
                     &entry->height);
        entry->destXF = static_cast<float>(entry->destX);
        entry->destYF = static_cast<float>(entry->destY);
        entry->textureXF = static_cast<float>(entry->textureX);
        entry->textureYF = static_cast<float>(entry->textureY);
        entry->widthF = static_cast<float>(entry->width);
        entry->heightF = static_cast<float>(entry->height);
    } else {
        PlaceAxisFloat(graph->xF, graph->widthF, static_cast<float>(piece->x), static_cast<float>(piece->usedWidth),
                       &entry->destXF, &entry->textureXF, &entry->widthF);
        PlaceAxisFloat(graph->yF, graph->heightF, static_cast<float>(piece->y),
                       static_cast<float>(piece->usedHeight), &entry->destYF, &entry->textureYF, &entry->heightF);
        entry->destX = TruncFloatToInt(entry->destXF);
        entry->destY = TruncFloatToInt(entry->destYF);
        entry->textureX = TruncFloatToInt(entry->textureXF);
        entry->textureY = TruncFloatToInt(entry->textureYF);
        entry->width = FloatEntrySize(entry->widthF, entry->textureXF, entry->textureX, piece->usedWidth);
        entry->height = FloatEntrySize(entry->heightF, entry->textureYF, entry->textureY, piece->usedHeight);
    }
    // Corners are in graph-relative positions. The texture coordinates divide by the whole texture
    // size, not the used size, since a piece's texture can be larger than the part in use. For
    // example textureXF 0 and widthF 144 on a 256-wide texture give u2 = 0.5625.
    const float left = entry->destXF, right = left + entry->widthF;
    const float top = entry->destYF, bottom = top + entry->heightF;
    const float tw = static_cast<float>(piece->textureWidth), th = static_cast<float>(piece->textureHeight);
    const float u1 = entry->textureXF / tw, u2 = (entry->textureXF + entry->widthF) / tw;
    const float v1 = entry->textureYF / th, v2 = (entry->textureYF + entry->heightF) / th;
    // Each row is x, y, u, v; the order is top-left, top-right, bottom-left, bottom-right.
    const float corners[4][4] = {{left, top, u1, v1}, {right, top, u2, v1}, {left, bottom, u1, v2},
                                 {right, bottom, u2, v2}};
    std::memcpy(entry->vertices, corners, sizeof corners);
    for (int i = 0; i < 4; ++i) {
        const float x = corners[i][0], y = corners[i][1];
        // Marks a corner 1 when it lies on or above the line from (0, heightF) to (widthF, 0). In
        // a 100×50 graph the line is y = 50 − 0.5x, so corner (0, 0) gets 1 and corner (100, 50)
        // gets 0.
        entry->diagonal[i] = y <= graph->heightF - (graph->heightF / graph->widthF) * x ? 1 : 0;
    }
    // The pointer goes into the piece table of the graph's ORIGIMAGE, which the graph holds a
    // reference to.
    entry->piece = piece;
}

// Clips the transfer rectangle (x, y, width, height) to the area and returns -1 if they do not
// meet. pieceRect is given in texture texels (area-relative, plus textureX/Y), sourceRect in
// source pixels (transfer-relative, plus sourceOffset). The edges are computed in 64 bits so that
// x + width cannot overflow.
int IntersectPieceArea(int areaX, int areaY, int areaWidth, int areaHeight, int textureX, int textureY,
                       const POINT *sourceOffset, int width, int height, int x, int y, RECT *pieceRect,
                       RECT *sourceRect, int blockFlag)
{
    // Example: an area at (256, 0), 256×256, texture origin 0, and a transfer at (200, 10) of
    // 100×20 with offset (0, 0). This clips to 256..300 by 10..30, giving pieceRect (0, 10, 44,
    // 30) and sourceRect (56, 0, 100, 20).
    const int64_t left = std::max<int64_t>(x, areaX), top = std::max<int64_t>(y, areaY);
    const int64_t right = std::min<int64_t>(int64_t(x) + width, int64_t(areaX) + areaWidth);
    const int64_t bottom = std::min<int64_t>(int64_t(y) + height, int64_t(areaY) + areaHeight);
    if (left >= right || top >= bottom) return -1;
    // With blockFlag, every edge is rounded up to a multiple of 4, for example 10 → 12, while 44
    // stays 44.
    auto round = [blockFlag](int64_t v) { return static_cast<LONG>(blockFlag ? (v + 3) & ~int64_t(3) : v); };
    pieceRect->left = round(left - areaX + textureX);
    pieceRect->top = round(top - areaY + textureY);
    pieceRect->right = round(right - areaX + textureX);
    pieceRect->bottom = round(bottom - areaY + textureY);
    sourceRect->left = round(left - x + sourceOffset->x);
    sourceRect->top = round(top - y + sourceOffset->y);
    sourceRect->right = round(right - x + sourceOffset->x);
    sourceRect->bottom = round(bottom - y + sourceOffset->y);
    return 0;
}

int KeepUnlessSystemGraph(HandleHeader *record)
{
    const GRAPHDATA *graph = reinterpret_cast<GRAPHDATA *>(record);
    // Serves as the keep test that ReleaseSystemGraphs gives DeleteAllHandles, where
    // ReleaseAllGraphs passes IsGraphKept. It returns 0 only for a graph with an image and
    // engineCreated set; every other graph gets 1.
    return graph->image != nullptr && graph->engineCreated ? 0 : 1;
}

// A new or shared restore source for a graph that has none.
int StoreGraphSource(int graph, const wchar_t *path, const void *fileImage, int fileImageSize,
                     const void *alphaFileImage, int alphaFileImageSize, const BASEIMAGE *colorImage,
                     const BASEIMAGE *alphaImage, int mirror, int premultiply, int shareGraph, int asyncFlag)
{
    GRAPHDATA *record = nullptr;
    // A share target other than -1 or 0 takes precedence over every other source kind. The graph
    // takes the other graph's block and adds a reference. If that graph has no source, this graph
    // gets none, and the call still returns 0.
    if (shareGraph != -1 && shareGraph != 0) {
        GRAPHDATA *share = LookupGraph(shareGraph, asyncFlag);
        record = LookupGraph(graph, 1);
        if (share == nullptr || share->source == nullptr) return 0;
        record->source = share->source;
        AtomicAdd(&share->source->referenceCount, 1);
        return 0;
    }

    // The block holds the header followed by exactly one kind of data, chosen in this order: full
    // path, then file image(s), then BASEIMAGE copies. Each part is rounded to 16 bytes. With none
    // of them given, no source is stored.
    size_t bytes = AlignUp(sizeof(GRAPHSOURCE));
    wchar_t fullPath[GRAPH_PATH_BYTES / sizeof(wchar_t)];
    const wchar_t *failure = nullptr;
    if (path != nullptr) {
        MakeFullPath(path, fullPath, sizeof fullPath, nullptr);
        // Counts the expanded path, the same text copied below, plus its terminator.
        bytes += (static_cast<size_t>(WideStringLength(fullPath)) + 1) * sizeof(wchar_t);
        failure = L"転送する画像ファイルのファイル名を保存するメモリ領域の確保に失敗しました\n";
    } else if (fileImage != nullptr) {
        bytes += AlignUp(static_cast<size_t>(fileImageSize));
        if (alphaFileImage != nullptr) bytes += AlignUp(static_cast<size_t>(alphaFileImageSize));
        failure = L"転送する画像データを保存するメモリ領域の確保に失敗しました\n";
    } else if (colorImage != nullptr) {
        const int colorBytes = BaseImageCopyBytes(colorImage);
        const int alphaBytes = alphaImage != nullptr ? BaseImageCopyBytes(alphaImage) : 0;
        // An image whose size cannot be computed fails before anything is allocated.
        if (colorBytes < 0 || alphaBytes < 0) return -1;
        bytes += AlignUp(sizeof(BASEIMAGE)) + AlignUp(static_cast<size_t>(colorBytes));
        if (alphaImage != nullptr) bytes += AlignUp(sizeof(BASEIMAGE)) + AlignUp(static_cast<size_t>(alphaBytes));
        failure = L"転送する基本イメージを保存するメモリ領域の確保に失敗しました\n";
    } else {
        return 0;
    }
    // The block is zeroed, so the pointer fields of the kinds not chosen stay null, and
    // ReloadAllGraphs tells the kinds apart by which pointer is set.
    uint8_t *block = static_cast<uint8_t *>(QN_ALLOC_ZEROED(bytes));
    if (block == nullptr) return WriteLogTextUtf16(failure);
    GRAPHSOURCE *source = reinterpret_cast<GRAPHSOURCE *>(block);
    uint8_t *place = block + AlignUp(sizeof(GRAPHSOURCE));
    if (path != nullptr) {
        source->path = reinterpret_cast<wchar_t *>(place);
        std::memcpy(place, fullPath, (static_cast<size_t>(WideStringLength(fullPath)) + 1) * sizeof(wchar_t));
    } else if (fileImage != nullptr) {
        source->fileImage = place;
        source->fileImageSize = fileImageSize;
        std::memcpy(place, fileImage, static_cast<size_t>(fileImageSize));
        place += AlignUp(static_cast<size_t>(fileImageSize));
        if (alphaFileImage != nullptr) {
            source->alphaFileImage = place;
            source->alphaFileImageSize = alphaFileImageSize;
            std::memcpy(place, alphaFileImage, static_cast<size_t>(alphaFileImageSize));
        }
    } else {
        // place moves past the color copy, so the alpha copy starts on the next aligned offset
        // within the space counted above.
        place += PlaceBaseImageCopy(place, colorImage, &source->colorImage);
        if (alphaImage != nullptr) PlaceBaseImageCopy(place, alphaImage, &source->alphaImage);
    }
    source->mirror = mirror;
    source->premultiply = premultiply;
    // The count starts at 1 for this graph; each graph sharing the block adds one, and
    // DropGraphSource frees the block when the count reaches 0.
    source->referenceCount = 1;
    record = LookupGraph(graph, 1);
    record->source = source;
    return 0;
}

} // namespace

// ---- The handle type ------------------------------------------------------------------------------

GraphicsHandleRecordInfo GraphHandleRecordInfo()
{
    GetColorFormatByIndex(0);   // the format table is built before any worker may read it
    // The record size and the two callbacks the handle layer runs when a record is created or
    // deleted.
    return {GRAPH_RECORD_SIZE, InitGraphRecord, FreeGraphRecord};
}

int InitGraphRecord(HandleHeader *record)
{
    // -1 marks "no movie"; FreeGraphRecord deletes a movie only when this is not -1.
    reinterpret_cast<GRAPHDATA *>(record)->movie = -1;
    return 0;
}

int FreeGraphRecord(HandleHeader *record)
{
    GRAPHDATA *graph = reinterpret_cast<GRAPHDATA *>(record);
    GraphicsStateRecord &g = GraphicsState;
    const int handle = record->handle;
    if (graph->movie != -1) DeleteMovieHandle(graph->movie);
    graph->movie = -1;

    // Slot 0 falls back to the front screen. If selecting it fails, the slot is still set to
    // SCREEN_FRONT, so it does not keep naming the deleted handle. Other slots are cleared only in
    // hardware mode.
    for (int slot = 0; slot < RENDER_TARGET_SLOTS; ++slot) {
        if (g.renderTargets[slot] != handle) continue;
        if (slot == 0) {
            if (SelectDrawTarget(SCREEN_FRONT) < 0) g.renderTargets[0] = SCREEN_FRONT;
        } else if (g.hardware) {
            g.renderTargets[slot] = -1;
            g.renderTargetSurface[slot] = 0;
            g.renderTargetMip[slot] = 0;
            G_Hw_RefreshTargetAlpha();
            G_Hw_SetRenderTargetSlot(slot, -1, 0, 0);
        }
    }
    // Falls back to the back screen's depth buffer only when the graphics are started and the
    // check on SCREEN_BACK succeeds.
    if (g.depthGraph == handle && g.started) {
        WaitWhileInactive();
        if (G_Hw_CheckDepthBufferGraph(SCREEN_BACK, nullptr) >= 0) {
            g.depthGraph = SCREEN_BACK;
            G_Hw_BindDepthBuffer();
        }
    }
    // Drawing with a deleted blend graph would read a freed image.
    if (g.blendGraph == handle) {
        g.blendGraph = -1;
        g.softBlendGraphImage = nullptr;
    }

    // The image is shared by reference count. The graph's own memory view is released for software
    // images only. The last holder releases the textures or the software image before freeing the
    // ORIGIMAGE.
    ORIGIMAGE *image = graph->image;
    graph->image = nullptr;
    if (image != nullptr && !IsHardwareOrigImage(image)) ReleaseMemImg(&graph->view);
    if (image != nullptr && AtomicAdd(&image->referenceCount, -1) == 0) {
        if (IsHardwareOrigImage(image)) G_Hw_ReleaseGraphTextures(image);
        else ReleaseMemImg(&image->soft);
        QN_FREE(image);
    }
    QN_FREE(graph->fullColorImage);
    graph->fullColorImage = nullptr;
    QN_FREE(graph->lockPixels);
    graph->lockPixels = nullptr;
    DropGraphSource(graph);
    // Tells whoever attached the flag with AttachGraphLostFlag that the graph is gone.
    if (graph->lostFlag != nullptr) *graph->lostFlag = 1;
    return 0;
}

int AddGraphHandle(int asyncFlag) { return CreateHandle(HANDLE_TYPE_GRAPH, asyncFlag, -1); }

int EndGraphHandleLoad(int graph, int remove, int asyncFlag)
{
    // Handles -1 and 0 are rejected before anything is deleted. Otherwise the result is -1 when
    // the graph was removed and 0 when it stays.
    if (graph == -1 || graph == 0) return -1;
    if (remove) {
        // On a worker the deletion waits for the mark to end.
        if (asyncFlag) DeleteHandleWhenLoaded(graph);
        else DeleteHandle(graph);
    }
    if (asyncFlag) EndHandleAsyncLoad(graph);
    return remove ? -1 : 0;
}

GRAPHDATA *LookupGraph(int graph, int loadingAllowed)
{
    HandleHeader *record = LookupHandleOfType(graph, HANDLE_TYPE_GRAPH);
    // With loadingAllowed 0, a graph whose asynchronous load is still running counts as missing.
    // The setters used while loading pass 1 instead.
    if (record == nullptr || (!loadingAllowed && record->asyncLoadCount != 0)) return nullptr;
    return reinterpret_cast<GRAPHDATA *>(record);
}

GRAPHDATA *LookupLoadedGraph(int graph) { return LookupGraph(graph, 0); }
int IsGraphHandleValid(int graph) { return LookupGraph(graph, 0) != nullptr ? 1 : 0; }
// The keep test that ReleaseAllGraphs passes to DeleteAllHandles.
int IsGraphKept(HandleHeader *record) { return GetGraphKeepFlag(reinterpret_cast<GRAPHDATA *>(record)); }
int GetGraphKeepFlag(GRAPHDATA *graph) { return graph->keep; }

int SetGraphKeep(int graph, int flag)
{
    // A load still running would set the flag it was started with.
    if (WaitHandleAsyncLoad(graph) != 0) return -1;
    GRAPHDATA *record = LookupGraph(graph, 0);
    if (record == nullptr) return -1;
    // Any nonzero flag is stored as 1.
    record->keep = flag != 0 ? 1 : 0;
    return 0;
}

int IsDrawableGraph(int graph)
{
    const GRAPHDATA *record = LookupGraph(graph, 0);
    return record != nullptr && record->image != nullptr && record->image->drawable ? 1 : 0;
}

int QueryGraphRecordSize(int graph, int *width, int *height)
{
    // Answers even while the graph is still loading; QueryLoadedGraphSize checks the loaded lookup
    // first.
    const GRAPHDATA *record = LookupGraph(graph, 1);
    if (record == nullptr) return -1;
    if (width != nullptr) *width = record->width;
    if (height != nullptr) *height = record->height;
    return 0;
}

int QueryGraphRecordSizeF(int graph, float *width, float *height)
{
    const GRAPHDATA *record = LookupGraph(graph, 1);
    if (record == nullptr) return -1;
    if (width != nullptr) *width = record->widthF;
    if (height != nullptr) *height = record->heightF;
    return 0;
}

int QueryLoadedGraphSize(int graph, int *width, int *height)
{
    if (LookupGraph(graph, 0) == nullptr) return -1;
    return QueryGraphRecordSize(graph, width, height);
}

int QueryGraphTextureSize(int graph, int *width, int *height)
{
    // Shadow-map handles are answered first. For a hardware image, the size reported is that of
    // its first texture piece, which can be larger than the graph; otherwise it is the graph's own
    // size.
    if (QueryShadowMapSize(graph, width, height) == 0) return 0;
    GRAPHDATA *record = LookupGraph(graph, 0);
    if (record == nullptr) return -1;
    if (record->image != nullptr && IsHardwareOrigImage(record->image) && record->image->hardware.pieceCount > 0) {
        const TEXTUREPIECE &first = OrigImagePieces(record->image)[0];
        *width = first.textureWidth;
        *height = first.textureHeight;
    } else {
        *width = record->width;
        *height = record->height;
    }
    return 0;
}

MEMIMG *GetGraphMemImg(int graph)
{
    GRAPHDATA *record = LookupGraph(graph, 0);
    // Only a software image has a memory view, and an invalid view gives null as well.
    if (record == nullptr || record->image == nullptr || IsHardwareOrigImage(record->image)) return nullptr;
    return IsMemImgValid(&record->view) ? &record->view : nullptr;
}

int CalcMipLevelSize(int size, int mip)
{
    // Halves with integer division, stopping at 1. For example 300 at level 3 gives 150, 75, then
    // 37, and 5 at level 4 stops at 1. A size of 0 or less gives 1.
    for (int level = 0; level < mip && size > 1; ++level) size /= 2;
    return size < 1 ? 1 : size;
}

int CalcMipLevelSize(int width, int height, int level, int *outWidth, int *outHeight)
{
    *outWidth = CalcMipLevelSize(width, level);
    *outHeight = CalcMipLevelSize(height, level);
    return 0;
}

int QueryMaxTextureSize()
{
    const GraphicsStateRecord &g = GraphicsState;
    // When both the width and height limits are known, the smaller of them wins; otherwise the
    // single limit is used.
    if (g.maxTextureWidth > 0 && g.maxTextureHeight > 0) return std::min(g.maxTextureWidth, g.maxTextureHeight);
    return g.maxTextureSize;
}

int IsPalettedTextureInUse() { return GraphicsState.palette4Textures; }

int GetGraphCount() { return HandleTypeManagers[HANDLE_TYPE_GRAPH].count; }

int GraphHasMultisample(int graph)
{
    const GRAPHDATA *record = LookupGraph(graph, 0);
    return record != nullptr && record->image != nullptr && IsHardwareOrigImage(record->image) &&
                   record->image->request.multisampleCount != 0
               ? 1
               : 0;
}

int CheckBlendGraphSize(const GRAPHDATA *graph)
{
    const GraphicsStateRecord &g = GraphicsState;
    // Hardware mode accepts any size. In software, blendGraphPosMode 1 is refused, as is a blend
    // graph narrower or shorter than the graph; a blend handle that does not resolve is accepted.
    if (g.hardware) return 0;
    if (g.blendGraphPosMode == 1) return -1;
    if (g.blendGraph != -1) {
        const GRAPHDATA *blend = LookupGraph(g.blendGraph, 0);
        if (blend != nullptr && (blend->width < graph->width || blend->height < graph->height)) return -1;
    }
    return 0;
}

// ---- Texture division ----------------------------------------------------------------------------------

int DivideTextureSize(int size, uint16_t *list, int singlePreferred, int forcePowerOfTwo, int maximum, int blockFlag)
{
    const GraphicsStateRecord &g = GraphicsState;
    // Returns the number of texture sizes, whose sum covers the size, and writes them to list when
    // list is not null. It returns -1 for a size or maximum of 0 or less, for more than
    // GRAPH_DIVIDE_MAX parts, or for any part above 0xFFFF, which would not fit a uint16_t.
    const int max = maximum != 0 ? maximum : QueryMaxTextureSize();
    const int min = blockFlag ? 4 : 1;
    if (size <= 0 || max <= 0) return -1;
    int entries[GRAPH_DIVIDE_MAX];
    int count = 0;
    auto finish = [&]() {
        for (int i = 0; i < count; ++i) {
            if (entries[i] > 0xFFFF) return -1;
            if (list != nullptr) list[i] = static_cast<uint16_t>(entries[i]);
        }
        return count;
    };
    // When sizes that are not powers of two are usable and the size fits, a single exact entry is
    // used, for example 300 → 300; with blockFlag, 301 rounds up to 304.
    if (!forcePowerOfTwo && (!g.pow2TexturesOnly || g.nonPow2Conditional) && size <= max) {
        entries[count++] = blockFlag ? (size + 3) & ~3 : size;
        return finish();
    }
    if (size <= min) {
        entries[count++] = min;
        return finish();
    }
    // e is max halved until it is at most the size. Example: max 4096 and size 300 give 256.
    int e = max;
    while (e > min && e > size) e /= 2;
    // Splits when doubling e would pass max, or when single textures are not preferred and either
    // a maximum was given or the size exceeds graphWidth.
    bool split = int64_t(e) * 2 > max;
    if (!singlePreferred && (maximum != 0 || size > g.graphWidth)) split = true;
    if (!split) {
        // With no split, one texture covers the size: for example 300 gets 512, while 256 stays
        // 256.
        entries[count++] = e < size ? e * 2 : e;
        return finish();
    }
    // Example with maximum 256 and size 300: 256 leaves 44, so e halves to 32, which leaves 12;
    // then 8, which leaves 4; then 4. The result is 256, 32, 8, 4.
    for (;;) {
        if (count == GRAPH_DIVIDE_MAX) return -1;
        entries[count] = e;
        size -= e;
        if (size <= 0) {
            ++count;
            break;
        }
        // A remainder above three quarters of e ends the list with e doubled rather than further
        // small pieces. With size 500 and max 256: 256 leaves 244, e drops to 128, and since 244 >
        // 192 ends the list... no, 116 > 96 after 128, so the entry becomes 256, giving 256, 256.
        if (size > e * 3 / 4 && e < max) {
            entries[count++] = e * 2;
            break;
        }
        while (e > min && e > size) e /= 2;
        ++count;
    }
    // Two equal trailing entries merge into one of twice the size if that still fits max.
    if (count >= 2 && entries[count - 1] == entries[count - 2] && int64_t(entries[count - 1]) * 2 <= max) {
        entries[count - 2] *= 2;
        --count;
    }
    return finish();
}

int BuildTexturePieceGrid(int width, int height, int maximum, int blockFlag, TEXTUREPIECE *pieces)
{
    uint16_t widths[GRAPH_DIVIDE_MAX], heights[GRAPH_DIVIDE_MAX];
    // Example on a device limited to power-of-two sizes with maximum 256: a 300×200 image gets
    // widths 256, 32, 8, 4 and one height of 256. That is four pieces at x 0, 256, 288 and 296,
    // each with a used height of 200.
    const int across = DivideTextureSize(width, widths, 1, 0, maximum, blockFlag);
    const int down = DivideTextureSize(height, heights, 1, 0, maximum, blockFlag);
    if (across <= 0 || down <= 0) return -1;
    TEXTUREPIECE grid[GRAPH_PIECE_MAX];
    int count = 0;
    int y = 0;
    for (int row = 0; row < down; ++row) {
        int x = 0;
        for (int column = 0; column < across; ++column) {
            if (count == GRAPH_PIECE_MAX) return -1;
            grid[count++] = {nullptr, x, y, 0, 0, widths[column], heights[row]};
            x += widths[column];
        }
        y += heights[row];
    }
    // Square-only devices split each non-square piece along its longer side into squares of the
    // shorter side. For example a 256×64 piece becomes four 64×64 pieces, at x, x+64, x+128 and
    // x+192.
    if (GraphicsState.squareTexturesOnly) {
        const int gridCount = count;
        for (int i = 0; i < gridCount; ++i) {
            TEXTUREPIECE &piece = grid[i];
            const int w = piece.textureWidth, h = piece.textureHeight;
            if (w == h) continue;
            const int side = std::min(w, h);
            const int parts = std::max(w, h) / side;
            piece.textureWidth = piece.textureHeight = side;
            for (int k = 1; k < parts; ++k) {
                if (count == GRAPH_PIECE_MAX) return -1;
                TEXTUREPIECE extra = piece;
                if (w > h) extra.x = piece.x + k * side;
                else extra.y = piece.y + k * side;
                grid[count++] = extra;
            }
        }
    }
    for (int i = 0; i < count; ++i) {
        // Clips each piece to the image, for example the piece at x 296 with a 4-wide texture in a
        // 300-wide image uses 4. A piece lying wholly past the edge uses 0.
        grid[i].usedWidth = std::max(0, std::min(grid[i].textureWidth, width - grid[i].x));
        grid[i].usedHeight = std::max(0, std::min(grid[i].textureHeight, height - grid[i].y));
        if (pieces != nullptr) pieces[i] = grid[i];
    }
    return count;
}

// ---- Draw lists and sharing ---------------------------------------------------------------------------------

int BuildGraphDrawList(int graph, int floatFlag, int)
{
    GRAPHDATA *record = LookupGraph(graph, 1);
    // A software image has no pieces: the graph's memory view is derived again as its rectangle of
    // the shared image.
    if (record == nullptr || record->image == nullptr) return -1;
    ORIGIMAGE *image = record->image;
    if (!IsHardwareOrigImage(image)) {
        ReleaseMemImg(&record->view);
        DeriveMemImgRect(&record->view, &image->soft, record->x, record->y, record->width, record->height);
        return IsMemImgValid(&record->view) ? 0 : -1;
    }
    TEXTUREPIECE *pieces = OrigImagePieces(image);
    const int pieceCount = image->hardware.pieceCount;
    auto overlaps = [&](const TEXTUREPIECE &p) {
        if (floatFlag) {
            return SpansOverlap(record->xF, record->widthF, float(p.x), float(p.usedWidth)) &&
                   SpansOverlap(record->yF, record->heightF, float(p.y), float(p.usedHeight));
        }
        return SpansOverlap(record->x, record->width, p.x, p.usedWidth) &&
               SpansOverlap(record->y, record->height, p.y, p.usedHeight);
    };
    int count = 0;
    // Both passes use the same overlap test, so the entries filled match the count stored.
    for (int i = 0; i < pieceCount; ++i) count += overlaps(pieces[i]) ? 1 : 0;
    if (count == 0) return WriteLogTextUtf16(L"テクスチャ描画情報の作成に失敗しました\n");
    if (count > GRAPH_RECORD_DRAW_PIECES) {
        const int size = GRAPH_RECORD_SIZE + (count - GRAPH_RECORD_DRAW_PIECES) * static_cast<int>(sizeof(GRAPHDRAWPIECE));
        if (ResizeHandleRecord(graph, size) < 0)
            return WriteLogTextUtf16(L"画像描画情報格納用メモリの確保に失敗しました\n");
        // The record pointer is fetched again after the resize, so the writes below go to the
        // record that the handle names now.
        record = LookupGraph(graph, 1);
    }
    record->drawList.count = count;
    GRAPHDRAWPIECE *entries = GraphDrawPieces(record);
    int next = 0;
    for (int i = 0; i < pieceCount; ++i)
        if (overlaps(pieces[i])) FillDrawPiece(&entries[next++], record, &pieces[i], floatFlag);
    return 0;
}

int ShareGraphImageRect(int graph, int floatFlag, int x, float xf, int y, float yf, int width, float widthF,
                        int height, float heightF, int source, int asyncFlag)
{
    // Positions are added to the source graph's own offsets, so a share of a share still points
    // into the first image. For example a source at x 64 with x 32 gives 96.
    GRAPHDATA *from = LookupGraph(source, asyncFlag);
    GRAPHDATA *record = LookupGraph(graph, 1);
    if (from == nullptr || record == nullptr || from->image == nullptr) return -1;
    record->image = from->image;
    AtomicAdd(&from->image->referenceCount, 1);
    // Drops any source this graph had and shares the source graph's restore source, if it has one.
    SetGraphSourceShared(graph, nullptr, 0, 0, source, asyncFlag);
    record->x = from->x + x;
    record->y = from->y + y;
    record->xF = from->xF + xf;
    record->yF = from->yF + yf;
    record->sourceX = from->sourceX + x;
    record->sourceY = from->sourceY + y;
    record->sourceXF = from->sourceXF + xf;
    record->sourceYF = from->sourceYF + yf;
    record->width = width;
    record->height = height;
    record->widthF = widthF;
    record->heightF = heightF;
    record->keep = from->keep;
    return BuildGraphDrawList(graph, floatFlag, asyncFlag);
}

// ---- Restore sources ------------------------------------------------------------------------------------------

// Bitmaps are read through views of their bits in the given format (or
// copies, for formats the view cannot describe). A handle GDI does not know,
// or one without bits of its own (not a DIB section), gives nothing.
int ViewBitmapAsBaseImage(const BITMAPINFO *info, HBITMAP bitmap, BASEIMAGE *image)
{
    *image = {};
    // Returns 0 for a view of the bitmap's bits, 1 for a copy that the caller must free, or -1.
    BITMAP object = {};
    if (bitmap == nullptr || info == nullptr || GetObjectA(bitmap, sizeof object, &object) == 0 ||
        object.bmBits == nullptr)
        return -1;
    // A header that describes more rows or wider rows than the bitmap has
    // would read past its bits.
    const BITMAPINFOHEADER &h = info->bmiHeader;
    const int64_t rows = h.biHeight < 0 ? -int64_t(h.biHeight) : int64_t(h.biHeight);
    // Example: a 100-pixel-wide 24-bit header needs 2400 bits per row, so the bitmap's
    // bmWidthBytes must be at least 300.
    if (rows > object.bmHeight || int64_t(h.biWidth) * h.biBitCount > int64_t(object.bmWidthBytes) * 8) return -1;
    const int made = ConvertDibToBaseImage(info, object.bmBits, image, 0);
    // A view takes its row pitch from the bitmap's row bytes, rounded up to a multiple of 4.
    if (made == 0) image->pitch = (object.bmWidthBytes + 3) & ~3;
    return made < 0 ? -1 : made;
}

int SetGraphSource(int suppress, int graph, const wchar_t *path, const BITMAPINFO *info, HBITMAP bitmap,
                   HBITMAP alphaBitmap, const void *fileImage, int fileImageSize, const void *alphaFileImage,
                   int alphaFileImageSize, const BASEIMAGE *colorImage, const BASEIMAGE *alphaImage, int mirror,
                   int premultiply, int shareGraph, int asyncFlag)
{
    GRAPHDATA *record = LookupGraph(graph, 1);
    if (record == nullptr) return -1;
    // The old source is always dropped; with suppress set, the graph is left with none, and
    // ReloadAllGraphs then skips it.
    DropGraphSource(record);

    BASEIMAGE bitmapImages[2] = {};
    bool copied[2] = {false, false};
    HBITMAP bitmaps[2] = {bitmap, alphaBitmap};
    for (int i = 0; i < 2; ++i) copied[i] = ViewBitmapAsBaseImage(info, bitmaps[i], &bitmapImages[i]) == 1;
    // A color bitmap that yields pixels replaces any BASEIMAGE arguments; the alpha bitmap is used
    // only alongside it.
    if (bitmapImages[0].pixels != nullptr) {
        colorImage = &bitmapImages[0];
        alphaImage = bitmapImages[1].pixels != nullptr ? &bitmapImages[1] : nullptr;
    }
    const int result = suppress ? 0
                                : StoreGraphSource(graph, path, fileImage, fileImageSize, alphaFileImage,
                                                   alphaFileImageSize, colorImage, alphaImage, mirror, premultiply,
                                                   shareGraph, asyncFlag);
    // Freeing the copies here is possible because StoreGraphSource has already copied their pixels
    // into its own block.
    for (int i = 0; i < 2; ++i)
        if (copied[i]) FreeBaseImagePixels(&bitmapImages[i]);
    return result;
}

int SetGraphSourceFull(int graph, const wchar_t *path, const void *fileImage, int fileImageSize,
                       const void *alphaFileImage, int alphaFileImageSize, const BASEIMAGE *colorImage,
                       const BASEIMAGE *alphaImage, int mirror, int premultiply, int shareGraph, int asyncFlag)
{
    // Like the call below, this stores nothing when GraphicsState.noRestoreData is set.
    return SetGraphSource(GraphicsState.noRestoreData, graph, path, nullptr, nullptr, nullptr, fileImage,
                          fileImageSize, alphaFileImage, alphaFileImageSize, colorImage, alphaImage, mirror,
                          premultiply, shareGraph, asyncFlag);
}

int SetGraphSourceShared(int graph, const wchar_t *path, int mirror, int premultiply, int shareGraph, int asyncFlag)
{
    return SetGraphSource(GraphicsState.noRestoreData, graph, path, nullptr, nullptr, nullptr, nullptr, 0, nullptr,
                          0, nullptr, nullptr, mirror, premultiply, shareGraph, asyncFlag);
}

int NoteGraphSourceAlphaLookup(int graph, int noAlphaFile)
{
    GRAPHDATA *record = LookupGraph(graph, 1);
    if (record == nullptr || record->source == nullptr) return -1;
    // RestoreCache::read skips the alpha picture when this is set.
    record->source->noAlphaFile = noAlphaFile;
    return 0;
}

// ---- Transfer rectangles ----------------------------------------------------------------------------------------

int IntersectDrawTexturePiece(const GRAPHDRAWPIECE *entry, const POINT *sourceOffset, int width, int height, int x,
                              int y, RECT *pieceRect, RECT *sourceRect, int blockFlag)
{
    // The area is the entry's graph-relative rectangle, with texture origin at the entry's texel
    // offset.
    return IntersectPieceArea(entry->destX, entry->destY, entry->width, entry->height, entry->textureX,
                              entry->textureY, sourceOffset, width, height, x, y, pieceRect, sourceRect, blockFlag);
}

int IntersectOrigTexturePiece(const TEXTUREPIECE *piece, const POINT *sourceOffset, int width, int height, int x,
                              int y, RECT *pieceRect, RECT *sourceRect, int blockFlag)
{
    // The area is the piece's rectangle in image coordinates, with texture origin 0.
    return IntersectPieceArea(piece->x, piece->y, piece->usedWidth, piece->usedHeight, 0, 0, sourceOffset, width,
                              height, x, y, pieceRect, sourceRect, blockFlag);
}

// ---- Releasing ----------------------------------------------------------------------------------------------------

int ReleaseGraph(int graph, int)
{
    // Only graph handles are deleted; a handle of another type gives -1.
    if (LookupHandleOfType(graph, HANDLE_TYPE_GRAPH) == nullptr) return -1;
    return DeleteHandle(graph);
}

int ReleaseAllGraphs(int)
{
    // Graphs with the keep flag survive, every shadow map is deleted, and the result returned is
    // that of the shadow-map deletion.
    DeleteAllHandles(HANDLE_TYPE_GRAPH, IsGraphKept);
    const int result = DeleteAllHandles(HANDLE_TYPE_SHADOWMAP, nullptr);
    G_Hw_ReleaseStagingPool();
    return result;
}

int ReleaseSystemGraphs()
{
    // Deletes only engine-created graphs that have an image; see KeepUnlessSystemGraph.
    DeleteAllHandles(HANDLE_TYPE_GRAPH, KeepUnlessSystemGraph);
    return 0;
}

int SetGraphSystemFlag(int graph, int flag)
{
    GRAPHDATA *record = LookupGraph(graph, 1);
    if (record == nullptr) return -1;
    // Any nonzero flag is stored as 1.
    record->engineCreated = flag != 0 ? 1 : 0;
    return 0;
}

int AttachGraphLostFlag(int graph, int32_t *flag)
{
    GRAPHDATA *record = LookupGraph(graph, 1);
    if (record == nullptr) return -1;
    record->lostFlag = flag;
    // The flag starts at 0 and becomes 1 when FreeGraphRecord deletes the graph.
    if (flag != nullptr) *flag = 0;
    return 0;
}

} // namespace Quarn
