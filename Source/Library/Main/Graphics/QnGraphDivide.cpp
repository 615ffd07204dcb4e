// Divided and derived graphs: sprite sheets read once into a temporary base
// graph and cut into cell graphs that share its image, the refill of existing
// cells, graphs derived from a rectangle of another graph, and deleting every
// graph that shares one image. The game's divided loads, the fonts' edge
// graphs and the restore after a device loss come through here.

#include "Graphics/QnGraph.h"

#include "Base/QnASyncLoad.h"
#include "Base/QnCharWide.h"
#include "Graphics/QnGraphicsState.h"
#include "Base/QnHandle.h"
#include "Base/QnLibraryFlags.h"
#include "Base/QnLog.h"
#include "Base/QnMemory.h"
#include "System/QnWindow.h"

#include <algorithm>
#include <cstring>

namespace Quarn {

namespace {

// Declared ahead so that LoadDividedGraphsCore can set it as the callback of a queued item before
// its body appears below.
int LoadDividedGraphsAsyncCallback(AsyncLoadItem *item);

// What a queued divided load carries, written by the one list below and read
// back in the same order: the block, the handle array, the absolute path, and
// the colour and alpha image records (records only, never pixels). Measures
// with a null buffer; -1 when a part does not fit.
int PutDividedLoadItem(AsyncParamBlock *buffer, int *offset, const GRAPHLOADPARAM *param, const wchar_t *fullPath)
{
    // A zero-filled record stands in for an absent image so that the layout stays the same five
    // parts either way; the callback tells absence from the original pointers in the copied block,
    // not from this record.
    const BASEIMAGE none = {};
    // The && chain stops at the first part that does not fit, so a measure or write never goes on
    // past a failure.
    const bool ok =
        PutAsyncParamBlock(buffer, offset, param, sizeof *param) >= 0 &&
        PutAsyncParamBlock(buffer, offset, param->handles, param->divCount * 4) >= 0 &&
        PutAsyncParamWideString(buffer, offset, param->path != nullptr ? fullPath : nullptr) >= 0 &&
        PutAsyncParamBlock(buffer, offset, param->colorImage != nullptr ? param->colorImage : &none, sizeof none) >= 0 &&
        PutAsyncParamBlock(buffer, offset, param->alphaImage != nullptr ? param->alphaImage : &none, sizeof none) >= 0;
    // On the measuring pass, offset ends holding the total size that AllocAsyncLoadItem is then
    // asked for.
    return ok ? 0 : -1;
}

// A division that makes at least one cell: count within across x down, and
// positive cell sizes in the form the cells use.
bool DivisionValid(int count, int across, int down, int floatFlag, int cellWidth, float cellWidthF, int cellHeight,
                   float cellHeightF)
{
    // The product is taken in 64 bits so that a large across and down cannot wrap; for example
    // count 10 with a 4 x 2 grid is refused because 10 > 8.
    if (count <= 0 || across <= 0 || down <= 0 || int64_t(count) > int64_t(across) * down) return false;
    if (cellWidth <= 0 || cellHeight <= 0) return false;
    // The float sizes are checked only when the cells use the float form; otherwise they are
    // ignored.
    return !floatFlag || (cellWidthF > 0.0f && cellHeightF > 0.0f);
}

// Same check, read from a load block's division fields.
bool DivisionValid(const GRAPHLOADPARAM *p)
{
    return DivisionValid(p->divCount, p->divAcross, p->divDown, p->floatFlag, p->cellWidth, p->cellWidthF,
                         p->cellHeight, p->cellHeightF);
}

// The top-left of cell k, the columns taken from the right with the mirror flag.
void CellOrigin(int k, int across, int mirror, int cellWidth, float cellWidthF, int cellHeight, float cellHeightF,
                int *x, float *xf, int *y, float *yf)
{
    // Cells run left to right, then top to bottom. For example, k = 5 with across 4 gives row 1
    // and column 1, or column 4 - 1 - 1 = 2 when mirrored, so x = 2 * cellWidth.
    const int row = k / across, column = mirror ? across - 1 - k % across : k % across;
    *x = column * cellWidth;
    *y = row * cellHeight;
    *xf = static_cast<float>(column) * cellWidthF;
    *yf = static_cast<float>(row) * cellHeightF;
}

// Ends the loading marks a worker holds on the cells and the base graph,
// deleting those asked for once their mark is gone.
void EndDividedHandles(const GRAPHLOADPARAM *p, bool removeCells, bool removeBase, int asyncFlag)
{
    // Each cell is ended before the base graph.
    for (int k = 0; k < p->divCount; ++k) EndGraphHandleLoad(p->handles[k], removeCells, asyncFlag);
    EndGraphHandleLoad(p->baseGraph, removeBase, asyncFlag);
}

// Runs on the worker, and reads the parts in the order PutDividedLoadItem wrote them.
int LoadDividedGraphsAsyncCallback(AsyncLoadItem *item)
{
    int offset = 0;
    GRAPHLOADPARAM block;
    // The block and the two image records are copied into locals so that their pointers can be
    // redirected at the item's copies below.
    std::memcpy(&block, GetAsyncParamBlock(item->parameters, &offset), sizeof block);
    const void *handleBlock = GetAsyncParamBlock(item->parameters, &offset);
    const wchar_t *path = GetAsyncParamWideString(item->parameters, &offset);
    BASEIMAGE color, alpha;
    std::memcpy(&color, GetAsyncParamBlock(item->parameters, &offset), sizeof color);
    std::memcpy(&alpha, GetAsyncParamBlock(item->parameters, &offset), sizeof alpha);
    // Up to 1024 handles fit on the stack; larger divisions take a heap array that is freed at the
    // end.
    int32_t handles[1024];
    int32_t *array = block.divCount <= 1024 ? handles
                                            : static_cast<int32_t *>(QN_ALLOC(sizeof(int32_t) * size_t(block.divCount)));
    if (array == nullptr) return 0;   // the marks stay: the cells cannot be told apart without the array
    std::memcpy(array, handleBlock, sizeof(int32_t) * static_cast<size_t>(block.divCount));
    block.handles = array;
    // Only pointers that were set on the caller's side are redirected, so a null path or image
    // stays null and the body still sees which inputs were absent.
    if (block.path != nullptr) block.path = path;
    if (block.colorImage != nullptr) block.colorImage = &color;
    if (block.alphaImage != nullptr) block.alphaImage = &alpha;
    // The body runs with asyncFlag 1, as the worker side of the load.
    const int result = LoadDividedGraphsBody(&block, 1);
    // New cells are deleted only if the body failed, while the new base graph is always deleted.
    // Reused cells keep their handles either way, and only their marks end.
    EndDividedHandles(&block, result != 0 && !block.reuse, !block.reuse, 1);
    if (array != handles) QN_FREE(array);
    // The result goes to the handles, not to the queue, so the callback reports 0 in every case.
    return 0;
}

} // namespace

// ---- Divided loads ----------------------------------------------------------------------------

// The head from the settings copied into a zero-filled block with the division.
void InitDividedLoadBlock(GRAPHLOADPARAM *block, const wchar_t *path, int count, int across, int down, int floatFlag,
                       int cellWidth, float cellWidthF, int cellHeight, float cellHeightF, int *handles, int ignored,
                       int mirror, int reuse)
{
    // The head is built in a scratch block and only the listed settings are taken from it, so
    // every other field of the caller's block starts at zero.
    GRAPHLOADPARAM head;
    std::memset(&head, 0, sizeof head);
    InitGraphLoadParamHead(&head);
    std::memset(block, 0, sizeof *block);
    block->imageParam = head.imageParam;
    block->movieParam = head.movieParam;
    block->createParam = head.createParam;
    block->noTransparentTransfer = head.noTransparentTransfer;
    block->keyToAlpha = head.keyToAlpha;
    block->topLeftKey = head.topLeftKey;
    block->noRestoreData = head.noRestoreData;
    block->reuse = reuse;
    // -1 marks the graph and base graph as not yet made.
    block->graph = -1;
    block->baseGraph = -1;
    block->path = path;
    block->divCount = count;
    block->divAcross = across;
    block->divDown = down;
    block->floatFlag = floatFlag;
    block->cellWidth = cellWidth;
    block->cellWidthF = cellWidthF;
    block->cellHeight = cellHeight;
    block->cellHeightF = cellHeightF;
    block->handles = handles;
    block->ignored = ignored;
    block->mirror = mirror;
}


// With asyncLoad set, and not already called with asyncFlag, the load is queued and 0 means only
// that it was queued. Otherwise it runs here. Either way, the handles array holds the cells on
// return.
int LoadDividedGraphsCore(GRAPHLOADPARAM *param, int asyncLoad, int asyncFlag)
{
    // Only the caller's side waits for the window to become active; a call with asyncFlag set goes
    // straight on.
    if (!asyncFlag) WaitWhileInactive();
    // A division without cells, or with more cells than the grid holds,
    // would leave handles that never receive an image: refused before any
    // handle is made.
    if (param->handles == nullptr || !DivisionValid(param)) return -1;
    // A reload makes no base graph, so it stays -1 for the ends below.
    param->baseGraph = -1;
    const int count = param->divCount;
    if (param->reuse) {
        // A reload is refused while any of its cells is still loading, so that two loads never
        // fill the same cells at once.
        for (int k = 0; k < count; ++k)
            if (IsHandleLoading(param->handles[k]) > 0) return -1;
        if (asyncFlag)
            for (int k = 0; k < count; ++k) BeginHandleAsyncLoad(param->handles[k], -1);
    } else {
        // The array is zeroed first, so after a failure the entries past the one that failed are
        // zero rather than stale values.
        std::memset(param->handles, 0, sizeof(int32_t) * static_cast<size_t>(count));
        bool made = true;
        // Making stops at the first handle that fails, and that entry holds -1.
        for (int k = 0; k < count && made; ++k) made = (param->handles[k] = AddGraphHandle(asyncFlag)) != -1;
        if (made) made = (param->baseGraph = AddGraphHandle(asyncFlag)) != -1;
        // Every handle made so far, including a base graph if one was made, is ended and deleted.
        if (!made) {
            EndDividedHandles(param, true, true, asyncFlag);
            return -1;
        }
    }
    // The item is queued only here on the caller's side; the worker's own call reaches
    // LoadDividedGraphsBody directly.
    if (asyncLoad && !asyncFlag) {
        wchar_t fullPath[GRAPH_PATH_BYTES / sizeof(wchar_t)];
        // fullPath is filled only when there is a path; otherwise PutDividedLoadItem writes a null
        // string in its place and never reads the buffer.
        if (param->path != nullptr) MakeFullPath(param->path, fullPath, sizeof fullPath, nullptr);
        // The cells and the base graph (a reload has none) are marked before
        // the item is queued, so that a fast worker cannot end a mark that
        // has not begun. No handle carries the item: a deletion of one while
        // it is pending waits for the worker instead of cancelling the item
        // under the others, whose marks would then never end.
        for (int k = 0; k < count; ++k) BeginHandleAsyncLoad(param->handles[k], -1);
        if (!param->reuse) BeginHandleAsyncLoad(param->baseGraph, -1);
        AsyncLoadItem *item = nullptr;
        int size = 0;
        // Two passes over the same list: the first measures with a null buffer, and the second
        // writes into the item sized from that measure.
        if (PutDividedLoadItem(nullptr, &size, param, fullPath) == 0 && (item = AllocAsyncLoadItem(size)) != nullptr) {
            item->callback = LoadDividedGraphsAsyncCallback;
            size = 0;
            PutDividedLoadItem(item->parameters, &size, param, fullPath);
        }
        // On success the marks stay up, and the callback's EndDividedHandles ends them.
        if (item != nullptr && QueueAsyncLoadItem(item) == 0) return 0;
        if (item != nullptr) QN_FREE(item);
        // If the item could not be made or queued, the marks begun above are undone here, and new
        // handles are then deleted. Reused cells are kept as they were.
        for (int k = 0; k < count; ++k) EndHandleAsyncLoad(param->handles[k]);
        if (!param->reuse) {
            EndHandleAsyncLoad(param->baseGraph);
            EndDividedHandles(param, true, true, 0);
        }
        return -1;
    }
    const int result = LoadDividedGraphsBody(param, asyncFlag);
    if (result == 0) {
        // On success the cells are kept, and a new base graph is deleted once its mark ends.
        EndDividedHandles(param, false, !param->reuse, asyncFlag);
        return 0;
    }
    // On failure new cells and base are deleted, while reused cells stay with their marks ended.
    EndDividedHandles(param, !param->reuse, !param->reuse, asyncFlag);
    return -1;
}

// Reads the images, then makes or refills the cells, then records how they can be rebuilt. It
// returns 0 only when the cells were made.
int LoadDividedGraphsBody(GRAPHLOADPARAM *param, int asyncFlag)
{
    BASEIMAGE color, alpha;
    int owned = 1;
    // A negative result is a failed read. A result of 0 means an alpha image came with the colour
    // one, and owned is passed on when the images are freed.
    const int read = ReadGraphLoadImages(param, &color, &alpha, &owned);
    if (read < 0) {
        if (param->path != nullptr) {
            wchar_t fullPath[GRAPH_PATH_BYTES / sizeof(wchar_t)];
            MakeFullPath(param->path, fullPath, sizeof fullPath, nullptr);
            // The log names the absolute path, not the one the caller gave.
            WriteLogFormatUtf16(L"画像ファイル %s のロードに失敗しました", fullPath);
        }
        return -1;
    }
    GRAPHCREATEPARAMSWITCHES switches = {param->createParam, param->noTransparentTransfer, param->keyToAlpha,
                                         param->topLeftKey};
    // The alpha image is passed on only when the read reported one; otherwise the cells get none.
    const BASEIMAGE *alphaImage = read == 0 ? &alpha : nullptr;
    const int result = CreateDivGraphFromGraphImage(&switches, param->reuse, param->baseGraph, &color, alphaImage,
                                                    param, param->handles, param->ignored, param->mirror, asyncFlag);
    if (result == 0) {
        // Only the first cell records the full source: path, file images, decoded images and
        // mirror. Every other cell records just the first cell's handle as its source.
        const int first = param->handles[0];
        SetGraphSource(param->noRestoreData, first, param->path, nullptr, nullptr, nullptr, param->fileImage,
                       param->fileImageSize, param->alphaFileImage, param->alphaFileImageSize, &color, alphaImage,
                       param->mirror, param->imageParam.premultiply, -1, asyncFlag);
        NoteGraphSourceAlphaLookup(first, param->createParam.noAlphaFile);
        for (int k = 1; k < param->divCount; ++k)
            SetGraphSource(param->noRestoreData, param->handles[k], nullptr, nullptr, nullptr, nullptr, nullptr, 0,
                           nullptr, 0, nullptr, nullptr, 0, 0, first, asyncFlag);
    }
    // The images are freed whether or not the cells were made, and only after a successful read,
    // since a failed read returns before this.
    FreeGraphLoadImages(param, &color, &alpha, owned);
    return result;
}

// For new cells, the image goes into the base graph and each cell is derived from a rectangle of
// it. For reused cells, the image is transferred into the cells that already exist.
int CreateDivGraphFromGraphImage(GRAPHCREATEPARAMSWITCHES *param, int reuse, int baseGraph, const BASEIMAGE *image,
                                 const BASEIMAGE *alpha, const GRAPHLOADPARAM *d, int *handles, int ignored,
                                 int mirror, int asyncFlag)
{
    if (!reuse) {
        // The base graph must take the image before any cell can share it.
        if (SetupGraphFromBaseImage(param, 0, baseGraph, image, alpha, ignored, asyncFlag) != 0) return -1;
        for (int k = 0; k < d->divCount; ++k) {
            int x, y;
            float xf, yf;
            CellOrigin(k, d->divAcross, mirror, d->cellWidth, d->cellWidthF, d->cellHeight, d->cellHeightF, &x, &xf,
                       &y, &yf);
            // Each cell's rectangle is clipped to the base graph by DeriveGraphRectChecked.
            if (DeriveGraphRectChecked(handles[k], d->floatFlag, x, xf, y, yf, d->cellWidth, d->cellWidthF,
                                       d->cellHeight, d->cellHeightF, baseGraph, asyncFlag) != 0)
                return WriteLogTextUtf16(L"グラフィックの分割に失敗しました in CreateDivGraphFromGraphImage\n");
        }
        return 0;
    }
    // Only the first cell is looked up here; RetransferDividedGraphs checks every cell.
    if (LookupGraph(handles[0], asyncFlag) == nullptr) return -1;
    // The whole grid must fit in the new image, computed in 64 bits; for example 4 columns of 32
    // need a width of at least 128.
    if (int64_t(d->divAcross) * d->cellWidth > image->width || int64_t(d->divDown) * d->cellHeight > image->height)
        return -1;
    // A separate alpha image must match the colour image's size exactly.
    if (alpha != nullptr && (alpha->width != image->width || alpha->height != image->height)) return -1;
    return RetransferDividedGraphs(image, alpha, d->divCount, d->divAcross, d->divDown, d->floatFlag, d->cellWidth,
                                   d->cellWidthF, d->cellHeight, d->cellHeightF, handles, mirror,
                                   param->noTransparentTransfer ? 0 : 1, asyncFlag);
}

// The count of rows and the float flag are not used here; the cell origins come from count, across
// and both size forms.
int RetransferDividedGraphs(const BASEIMAGE *image, const BASEIMAGE *alpha, int count, int across, int, int,
                            int cellWidth, float cellWidthF, int cellHeight, float cellHeightF, const int *handles,
                            int mirror, int transparent, int asyncFlag)
{
    // A count or across of zero or less is refused before any division by across in CellOrigin.
    if (count <= 0 || across <= 0) return -1;
    for (int k = 0; k < count; ++k)
        if (LookupGraph(handles[k], asyncFlag) == nullptr) return -1;
    // All cells are checked to exist first, so this lookup cannot return null.
    ORIGIMAGE *shared = LookupGraph(handles[0], asyncFlag)->image;
    bool allShare = shared != nullptr;
    for (int k = 0; k < count; ++k) {
        GRAPHDATA *cell = LookupGraph(handles[k], asyncFlag);
        // Each cell's source origin is rewritten from the grid, so a change of mirror flag moves
        // the cells within the image.
        CellOrigin(k, across, mirror, cellWidth, cellWidthF, cellHeight, cellHeightF, &cell->sourceX, &cell->sourceXF,
                   &cell->sourceY, &cell->sourceYF);
        allShare = allShare && cell->image == shared;
    }
    // When every cell shares the first cell's image, one transfer covering the whole of that image
    // refills them all.
    if (allShare) {
        const RECT whole = {0, 0, shared->width, shared->height};
        return BltBaseImageRectToGraph(&whole, 0, 0, handles[0], image, alpha, 0, transparent, 1, asyncFlag);
    }
    // Otherwise each cell is filled from its own rectangle of the image, using its origin and its
    // own size.
    for (int k = 0; k < count; ++k) {
        const GRAPHDATA *cell = LookupGraph(handles[k], asyncFlag);
        if (cell == nullptr) return -1;
        const RECT rect = {cell->sourceX, cell->sourceY, cell->sourceX + cell->width, cell->sourceY + cell->height};
        if (BltBaseImageRectToGraph(&rect, 0, 0, handles[k], image, alpha, 0, transparent, 0, asyncFlag) < 0)
            return -1;
    }
    return 0;
}

// ---- Public divided loads ------------------------------------------------------------------------

int LoadDividedGraphsBlockW(const wchar_t *path, int count, int across, int down, int floatFlag, int cellWidth,
                            float cellWidthF, int cellHeight, float cellHeightF, int *handles, int ignored, int mirror)
{
    // A null path is refused before any handle is made.
    if (path == nullptr) return -1;
    GRAPHLOADPARAM block;
    InitDividedLoadBlock(&block, path, count, across, down, floatFlag, cellWidth, cellWidthF, cellHeight, cellHeightF,
                      handles, ignored, mirror, 0);
    // New cells are always made here, and whether the load is queued follows the global
    // asynchronous setting.
    return LoadDividedGraphsCore(&block, IsAsyncLoadEnabled(), 0);
}

int LoadImageAsDividedGraphsEx(const char *path, int count, int across, int down, int cellWidth, int cellHeight,
                               int *handles, int ignored, int mirror)
{
    const WideText wide(path);
    // A path that cannot be converted to wide text is refused.
    if (wide.failed()) return -1;
    // The integer form passes float copies of the sizes as well, with the float flag off.
    return LoadDividedGraphsBlockW(wide.get(), count, across, down, 0, cellWidth, static_cast<float>(cellWidth),
                                   cellHeight, static_cast<float>(cellHeight), handles, ignored, mirror);
}

int LoadImageAsDividedGraphsExF(const char *path, int count, int across, int down, float cellWidth,
                                float cellHeight, int *handles, int ignored, int mirror)
{
    const WideText wide(path);
    if (wide.failed()) return -1;
    // The integer sizes are the truncated floats; for example 31.5 becomes 31, while the cells use
    // 31.5.
    return LoadDividedGraphsBlockW(wide.get(), count, across, down, 1, TruncFloatToInt(cellWidth), cellWidth,
                                   TruncFloatToInt(cellHeight), cellHeight, handles, ignored, mirror);
}

int LoadImageAsDividedGraphs(const char *path, int count, int across, int down, int cellWidth, int cellHeight,
                             int *handles, int flag)
{
    // The flag is inverted into ignored: a flag of 0 becomes 1, and any other value becomes 0.
    return LoadImageAsDividedGraphsEx(path, count, across, down, cellWidth, cellHeight, handles, flag == 0, 0);
}

int LoadImageAsDividedGraphsF(const char *path, int count, int across, int down, float cellWidth, float cellHeight,
                              int *handles, int flag)
{
    return LoadImageAsDividedGraphsExF(path, count, across, down, cellWidth, cellHeight, handles, flag == 0, 0);
}

int LoadMirroredDividedGraphs(const char *path, int count, int across, int down, int cellWidth, int cellHeight,
                              int *handles, int flag)
{
    // Same as the plain load but with the mirror flag set, so the columns are taken from the
    // right.
    return LoadImageAsDividedGraphsEx(path, count, across, down, cellWidth, cellHeight, handles, flag == 0, 1);
}

int LoadMirroredDividedGraphsF(const char *path, int count, int across, int down, float cellWidth, float cellHeight,
                               int *handles, int flag)
{
    return LoadImageAsDividedGraphsExF(path, count, across, down, cellWidth, cellHeight, handles, flag == 0, 1);
}

// ---- Divided graphs from base images --------------------------------------------------------------

namespace {

// The division of caller's images into new or existing cells; the mirror
// flag only reverses the columns here.
int SplitBaseImage(const BASEIMAGE *image, const BASEIMAGE *alpha, int count, int across, int down, int floatFlag,
                   int cellWidth, float cellWidthF, int cellHeight, float cellHeightF, int *handles, int ignored,
                   int mirror, int reuse)
{
    // The caller's images are checked before any handle is made.
    if (image == nullptr || handles == nullptr ||
        !DivisionValid(count, across, down, floatFlag, cellWidth, cellWidthF, cellHeight, cellHeightF))
        return -1;
    GRAPHLOADPARAM block;
    InitDividedLoadBlock(&block, nullptr, count, across, down, floatFlag, cellWidth, cellWidthF, cellHeight, cellHeightF,
                      handles, ignored, mirror, reuse);
    GRAPHCREATEPARAMSWITCHES switches = {block.createParam, block.noTransparentTransfer, block.keyToAlpha,
                                         block.topLeftKey};
    if (reuse) {
        // A refill needs every listed cell to exist, and it uses no base graph, so -1 is passed.
        for (int k = 0; k < count; ++k)
            if (LookupGraph(handles[k], 0) == nullptr) return -1;
        return CreateDivGraphFromGraphImage(&switches, 1, -1, image, alpha, &block, handles, ignored, mirror, 0);
    }
    // As in LoadDividedGraphsCore, entries left unmade after a failure stay zero.
    std::memset(handles, 0, sizeof(int32_t) * static_cast<size_t>(count));
    bool made = true;
    for (int k = 0; k < count && made; ++k) made = (handles[k] = AddGraphHandle(0)) != -1;
    if (made) made = (block.baseGraph = AddGraphHandle(0)) != -1;
    const int result =
        made ? CreateDivGraphFromGraphImage(&switches, 0, block.baseGraph, image, alpha, &block, handles, ignored,
                                            mirror, 0)
             : -1;
    // This runs on the caller's side with no queue, so the base graph is always deleted here and
    // the cells only on failure.
    EndDividedHandles(&block, result != 0, true, 0);
    return result;
}

} // namespace

int SplitBaseImageIntoGraphs(const BASEIMAGE *image, const BASEIMAGE *alpha, int count, int across, int down,
                             int floatFlag, int cellWidth, float cellWidthF, int cellHeight, float cellHeightF,
                             int *handles, int ignored, int mirror)
{
    return SplitBaseImage(image, alpha, count, across, down, floatFlag, cellWidth, cellWidthF, cellHeight, cellHeightF,
                          handles, ignored, mirror, 0);
}

int RefillSplitGraphsFromBaseImage(const BASEIMAGE *image, const BASEIMAGE *alpha, int count, int across, int down,
                                   int floatFlag, int cellWidth, float cellWidthF, int cellHeight,
                                   float cellHeightF, int *handles, int ignored, int mirror)
{
    return SplitBaseImage(image, alpha, count, across, down, floatFlag, cellWidth, cellWidthF, cellHeight, cellHeightF,
                          handles, ignored, mirror, 1);
}

// ---- Derived graphs ----------------------------------------------------------------------------------

int DeriveGraphRectChecked(int graph, int floatFlag, int x, float xf, int y, float yf, int width, float widthF,
                           int height, float heightF, int source, int asyncFlag)
{
    const GRAPHDATA *from = LookupGraph(source, asyncFlag);
    // The source must hold an image for the new graph to share.
    if (from == nullptr || from->image == nullptr) return -1;
    // Both origin forms must lie inside the source. The negated float test also refuses NaN, since
    // every comparison with NaN is false.
    if (x < 0 || x >= from->width || y < 0 || y >= from->height) return -1;
    if (!(xf >= 0.0f && xf < from->widthF && yf >= 0.0f && yf < from->heightF)) return -1;
    // The size is clipped to what remains of the source; for example a source 100 wide with x 90
    // and width 32 gives width 10.
    width = std::min(width, from->width - x);
    height = std::min(height, from->height - y);
    widthF = std::min(widthF, from->widthF - xf);
    heightF = std::min(heightF, from->heightF - yf);
    // After clipping, a size of zero or less in either form is refused.
    if (width <= 0 || height <= 0 || !(widthF > 0.0f) || !(heightF > 0.0f)) return -1;
    return ShareGraphImageRect(graph, floatFlag, x, xf, y, yf, width, widthF, height, heightF, source, asyncFlag);
}

int DeriveGraphFromRectF(int floatFlag, int x, float xf, int y, float yf, int width, float widthF, int height,
                         float heightF, int source, int asyncFlag)
{
    // The source is checked first so that a bad source makes no handle.
    if (LookupGraph(source, asyncFlag) == nullptr) return -1;
    const int graph = AddGraphHandle(asyncFlag);
    if (graph == -1) return -1;
    const int result =
        DeriveGraphRectChecked(graph, floatFlag, x, xf, y, yf, width, widthF, height, heightF, source, asyncFlag);
    // The new handle is deleted if the derive failed, and it is returned only when ending its load
    // returns 0.
    return EndGraphHandleLoad(graph, result != 0, asyncFlag) == 0 ? graph : -1;
}

int DeriveGraphFromRect(int x, int y, int width, int height, int source)
{
    // The integer form passes float copies and turns the float flag off.
    return DeriveGraphFromRectF(0, x, static_cast<float>(x), y, static_cast<float>(y), width,
                                static_cast<float>(width), height, static_cast<float>(height), source, 0);
}

int DeriveGraphFromFloatRect(float x, float y, float width, float height, int source)
{
    // The integer origin and size are the truncated floats, while the new graph uses the float
    // values.
    return DeriveGraphFromRectF(1, TruncFloatToInt(x), x, TruncFloatToInt(y), y, TruncFloatToInt(width), width,
                                TruncFloatToInt(height), height, source, 0);
}

int DeleteGraphsSharingImage(int graph)
{
    const GRAPHDATA *record = LookupGraph(graph, 0);
    // A graph without an image is refused, since no other graph can share it.
    if (record == nullptr || record->image == nullptr) return -1;
    const ORIGIMAGE *image = record->image;
    const HandleTypeManager &manager = HandleTypeManagers[HANDLE_TYPE_GRAPH];
    // The scan covers the slots in use and stops once the manager holds no graphs.
    for (int slot = manager.lowestSlot; slot <= manager.highestSlot && manager.count != 0; ++slot) {
        const GRAPHDATA *other = reinterpret_cast<const GRAPHDATA *>(manager.slots[slot]);
        // Empty slots and graphs holding other images are skipped, and the scan also reaches the
        // graph that was passed in.
        if (other == nullptr || other->image != image) continue;
        // The image goes with its last reference: nothing after it can share it.
        const bool last = image->referenceCount == 1;
        DeleteHandle(other->header.handle);
        if (last) break;
    }
    return 0;
}

} // namespace Quarn
