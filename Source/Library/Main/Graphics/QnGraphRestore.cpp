// Putting graphs' pixels back: the restore run after a device reset (the
// program's restore handler, by default ReloadAllGraphs, then the fonts), the
// default handler that refills every graph from the restore source it kept
// at load time (a file read again, a kept file image read again, or kept
// BASEIMAGE copies transferred again), and the reloads of another file into
// existing graphs at the program's request. The back ends and the window's
// mode changes call the restore; programs call the reloads.

#include "Graphics/QnGraph.h"

#include "Base/QnCharWide.h"
#include "Base/QnHandle.h"
#include "Base/QnLibraryFlags.h"
#include "Base/QnLog.h"
#include "Font/QnFont.h"
#include "Graphics/QnGraphicsState.h"

#include <cstring>
#include <cwchar>

namespace Quarn {

namespace {

// The pictures last read for a restore source, reused by the following
// graphs whose sources name the same picture (the cells of a divided load,
// one after the other in slot order).
class RestoreCache {
public:
    ~RestoreCache() { clear(); }

    void clear()
    {
        FreeBaseImagePixels(&color_);
        FreeBaseImagePixels(&alpha_);
        color_ = alpha_ = {};
        hasAlpha_ = false;
        readFor_ = nullptr;
        filled_ = false;
    }
    // Whether the cache holds the picture of source; same reads the kinds'
    // own key (path text, or file-image pointers).
    bool holds(const GRAPHSOURCE *source, bool (*same)(const GRAPHSOURCE *, const GRAPHSOURCE *)) const
    {
        return filled_ && readFor_ != nullptr && readFor_->mirror == source->mirror &&
               readFor_->premultiply == source->premultiply && readFor_->noAlphaFile == source->noAlphaFile &&
               same(readFor_, source);
    }
    // Reads the source's picture from its path or its file image: 0, or -1
    // with the cache empty.
    int read(const GRAPHSOURCE *source)
    {
        clear();
        IMAGELOADPARAM param;
        InitImageLoadParam(&param, 0);
        param.premultiply = source->premultiply;
        BASEIMAGE *alphaOut = source->noAlphaFile ? nullptr : &alpha_;
        int result;
        if (source->path != nullptr)
            result = ReadColorAndAlphaImagesWithParam(&param, source->path, nullptr, 0, 0, nullptr, 0, 0, &color_,
                                                      alphaOut, source->mirror);
        else
            result = ReadColorAndAlphaImagesWithParam(&param, nullptr, source->fileImage, source->fileImageSize, 1,
                                                      source->alphaFileImage, source->alphaFileImageSize, 1, &color_,
                                                      source->alphaFileImage != nullptr ? alphaOut : nullptr,
                                                      source->mirror);
        if (result < 0) {
            clear();
            return -1;
        }
        hasAlpha_ = result == 0;
        readFor_ = source;
        filled_ = true;
        return 0;
    }
    const BASEIMAGE *color() const { return &color_; }
    const BASEIMAGE *alpha() const { return hasAlpha_ ? &alpha_ : nullptr; }

private:
    BASEIMAGE color_ = {};
    BASEIMAGE alpha_ = {};
    bool hasAlpha_ = false;
    const GRAPHSOURCE *readFor_ = nullptr;
    bool filled_ = false;
};

bool SamePath(const GRAPHSOURCE *a, const GRAPHSOURCE *b) { return std::wcscmp(a->path, b->path) == 0; }

bool SameFileImage(const GRAPHSOURCE *a, const GRAPHSOURCE *b)
{
    return a->fileImage == b->fileImage && a->alphaFileImage == b->alphaFileImage;
}

int RefillGraph(const GRAPHDATA *graph, const BASEIMAGE *color, const BASEIMAGE *alpha)
{
    return BltBaseImageToGraph(color, alpha, graph->sourceX, graph->sourceY, graph->header.handle,
                               GraphicsState.noTransparentTransfer ? 0 : 1, 0);
}

} // namespace

// ---- The restore run ------------------------------------------------------------------------------------

int RestoreGraphicsResources()
{
    // Every load the handler and the fonts start runs now, on this thread.
    const int async = IsAsyncLoadEnabled();
    SetAsyncLoadEnabled(0);
    if (GraphicsState.graphRestoreHandler != nullptr) GraphicsState.graphRestoreHandler();
    RecreateAllFontHandles();
    SetAsyncLoadEnabled(async);
    return 0;
}

int SetGraphRestoreHandler(int (*handler)())
{
    GraphicsState.graphRestoreHandler = handler != nullptr ? handler : ReloadAllGraphs;
    return 0;
}

int ReloadAllGraphs()
{
    WriteLogTextUtf16(L"グラフィックを復帰します");
    RestoreCache files, memory;
    const HandleTypeManager &manager = HandleTypeManagers[HANDLE_TYPE_GRAPH];
    for (int slot = manager.lowestSlot; manager.slots != nullptr && slot <= manager.highestSlot; ++slot) {
        const GRAPHDATA *graph = reinterpret_cast<const GRAPHDATA *>(manager.slots[slot]);
        // Graphs without a source (render targets, blank graphs, those made
        // without restore data) and graphs still loading are left alone.
        if (graph == nullptr || graph->source == nullptr || graph->header.asyncLoadCount != 0) continue;
        const GRAPHSOURCE *source = graph->source;
        if (source->path != nullptr) {
            if (!files.holds(source, SamePath) && files.read(source) != 0) {
                WriteLogFormatUtf16(L"Image File Load Error : %s", source->path);
                continue;
            }
            RefillGraph(graph, files.color(), files.alpha());
        } else if (source->fileImage != nullptr) {
            if (!memory.holds(source, SameFileImage) && memory.read(source) != 0) {
                WriteLogTextUtf16(L"メモリからの画像データのローができませんでした");
                continue;
            }
            RefillGraph(graph, memory.color(), memory.alpha());
        } else if (source->colorImage != nullptr) {
            RefillGraph(graph, source->colorImage, source->alphaImage);
        }
    }
    files.clear();
    memory.clear();
    WriteLogTextUtf16(L"グラフィックの復帰が完了しました");
    return 0;
}

int ReloadAllGraphsNow()
{
    ReloadAllGraphs();
    return 0;
}

// ---- Reloads into existing graphs -----------------------------------------------------------------------

int ReloadFileIntoGraphW(const wchar_t *path, int graph, int mirror)
{
    GRAPHLOADPARAM head;
    std::memset(&head, 0, sizeof head);
    InitGraphLoadParamHead(&head);
    return LoadGraphFromPathBlock(&head, 1, graph, path, 1, mirror, 0, IsAsyncLoadEnabled());
}

int ReloadFileIntoGraph(const char *path, int graph, int mirror)
{
    const WideText wide(path);
    if (wide.failed()) return -1;
    return ReloadFileIntoGraphW(wide.get(), graph, mirror);
}

int ReloadMirroredFileIntoGraphW(const wchar_t *path, int graph) { return ReloadFileIntoGraphW(path, graph, 1); }
int ReloadMirroredFileIntoGraph(const char *path, int graph) { return ReloadFileIntoGraph(path, graph, 1); }

int ReloadFileIntoDividedGraphsBlockW(const wchar_t *path, int count, int across, int down, int floatFlag,
                                      int cellWidth, float cellWidthF, int cellHeight, float cellHeightF,
                                      int *handles, int mirror)
{
    if (path == nullptr) return -1;
    GRAPHLOADPARAM block;
    InitDividedLoadBlock(&block, path, count, across, down, floatFlag, cellWidth, cellWidthF, cellHeight, cellHeightF,
                         handles, 1, mirror, 1);
    return LoadDividedGraphsCore(&block, IsAsyncLoadEnabled(), 0);
}

int ReloadFileIntoDividedGraphs(const char *path, int count, int across, int down, int cellWidth, int cellHeight,
                                int *handles, int mirror)
{
    const WideText wide(path);
    if (wide.failed()) return -1;
    return ReloadFileIntoDividedGraphsBlockW(wide.get(), count, across, down, 0, cellWidth,
                                             static_cast<float>(cellWidth), cellHeight,
                                             static_cast<float>(cellHeight), handles, mirror);
}

int ReloadFileIntoDividedGraphsF(const char *path, int count, int across, int down, float cellWidth,
                                 float cellHeight, int *handles, int mirror)
{
    const WideText wide(path);
    if (wide.failed()) return -1;
    return ReloadFileIntoDividedGraphsBlockW(wide.get(), count, across, down, 1, TruncFloatToInt(cellWidth),
                                             cellWidth, TruncFloatToInt(cellHeight), cellHeight, handles, mirror);
}

int ReloadMirroredFileIntoDividedGraphs(const char *path, int count, int across, int down, int cellWidth,
                                        int cellHeight, int *handles)
{
    return ReloadFileIntoDividedGraphs(path, count, across, down, cellWidth, cellHeight, handles, 1);
}

int ReloadMirroredFileIntoDividedGraphsF(const char *path, int count, int across, int down, float cellWidth,
                                         float cellHeight, int *handles)
{
    return ReloadFileIntoDividedGraphsF(path, count, across, down, cellWidth, cellHeight, handles, 1);
}

} // namespace Quarn
