// What a program reads of one graph and the direct access it gets to it: the
// mip count, the file a graph was loaded from, the full-colour block, locking
// a graph's (or the software screen's) pixels for writing in place, and the
// palettes of software palette images (the working one used for drawing and
// the one kept as loaded). Programs call these.

#include "Graphics/QnGraph.h"

#include "Base/QnCharWide.h"
#include "Base/QnLog.h"
#include "Base/QnMemory.h"
#include "Graphics/QnGraphicsHw.h"
#include "Graphics/QnGraphicsState.h"

#include <cstring>

namespace Quarn {

namespace {

// The store of a software graph whose pixels are palette indices with 16- or
// 32-bit entries, else null.
MEMIMGSTORE *PaletteStore(int graph)
{
    const GRAPHDATA *record = LookupGraph(graph, 0);
    if (record == nullptr || record->image == nullptr || IsHardwareOrigImage(record->image)) return nullptr;
    MEMIMGSTORE *store = record->view.store;
    if (store == nullptr || !store->paletteFlag || store->palette == nullptr || store->paletteCopy == nullptr)
        return nullptr;
    return store->colorType == MEMIMG_COLOR_16 || store->colorType == MEMIMG_COLOR_32 ? store : nullptr;
}

uint32_t ReadPaletteEntry(const MEMIMGSTORE *store, const void *palette, int index)
{
    return store->colorType == MEMIMG_COLOR_32 ? static_cast<const uint32_t *>(palette)[index]
                                               : static_cast<const uint16_t *>(palette)[index];
}

int GetPaletteEntryOf(int graph, int index, bool loaded, int *red, int *green, int *blue)
{
    const MEMIMGSTORE *store = PaletteStore(graph);
    if (store == nullptr || index < 0 || index > 255) return -1;
    const uint32_t entry = ReadPaletteEntry(store, loaded ? store->paletteCopy : store->palette, index);
    int r = 0, g = 0, b = 0, a = 0;
    UnpackFormatColor(store->colorFormat, entry, &r, &g, &b, &a);
    if (red != nullptr) *red = r;
    if (green != nullptr) *green = g;
    if (blue != nullptr) *blue = b;
    return 0;
}

} // namespace

// ---- Queries ---------------------------------------------------------------------------------------------

int GetGraphMipCount(int graph)
{
    const GRAPHDATA *record = LookupGraph(graph, 0);
    if (record == nullptr || record->image == nullptr) return -1;
    return IsHardwareOrigImage(record->image) ? record->image->hardware.mipCount : 1;
}

int GetGraphFilePathW(int graph, wchar_t *buffer)
{
    const GRAPHDATA *record = LookupGraph(graph, 0);
    if (record == nullptr || record->source == nullptr || record->source->path == nullptr) return -1;
    const wchar_t *path = record->source->path;
    const int length = WideTextLength(path);
    if (buffer != nullptr) std::memcpy(buffer, path, (size_t(length) + 1) * sizeof(wchar_t));
    return length;
}

int GetGraphFilePath(int graph, char *buffer)
{
    const GRAPHDATA *record = LookupGraph(graph, 0);
    if (record == nullptr || record->source == nullptr || record->source->path == nullptr) return -1;
    char narrow[GRAPH_PATH_BYTES];
    if (PathToNarrow(record->source->path, narrow, sizeof narrow) == nullptr) return -1;
    const size_t length = std::strlen(narrow);
    if (buffer != nullptr) std::memcpy(buffer, narrow, length + 1);
    return static_cast<int>(length);
}

// The block is zero-filled: for a graph without a movie nothing is ever
// written into it. A movie graph's block receives the current frame.
void *GetGraphFullColorImage(int graph)
{
    GRAPHDATA *record = LookupGraph(graph, 0);
    if (record == nullptr) return nullptr;
    if (record->fullColorImage == nullptr) {
        record->fullColorImage = QN_ALLOC_ZEROED(size_t(record->width) * size_t(record->height) * 4);
        if (record->fullColorImage == nullptr) {
            WriteLogTextUtf16(L"フルカラーの画像イメージデータを格納するメモリ領域を確保出来ませんでした。");
            return nullptr;
        }
    }
    if (record->movie != -1 && CopyMovieFrameToFullColorImage(record) != 0) return nullptr;
    return record->fullColorImage;
}

// ---- Locks -------------------------------------------------------------------------------------------------

int LockGraphImage(int graph, int *pitch, void **pixels, const COLORFORMAT **format, int flag)
{
    const MEMIMG *view = nullptr;
    GRAPHDATA *record = nullptr;
    if (graph == SCREEN_BACK || graph == SCREEN_FRONT) {
        // Only the software screen is a memory image a program may write.
        if (GraphicsState.hardware || !IsMemImgValid(&GraphicsState.screenImage)) return -1;
        view = &GraphicsState.screenImage;
    } else {
        record = LookupGraph(graph, 0);
        if (record == nullptr || record->image == nullptr || record->locked) return -1;
        if (IsHardwareOrigImage(record->image)) {
            const COLORFORMAT *hardwareFormat = nullptr;
            if (G_Hw_LockGraphPixels(record, &hardwareFormat, flag) < 0) return -1;
            record->locked = 1;
            if (pitch != nullptr) *pitch = record->lockPitch;
            if (pixels != nullptr) *pixels = record->lockPixels;
            if (format != nullptr) *format = hardwareFormat;
            return 0;
        }
        view = &record->view;
        record->locked = 1;
    }
    if (pitch != nullptr) *pitch = view->store->pitch;
    if (pixels != nullptr) *pixels = view->pixels;
    if (format != nullptr) *format = view->store->colorFormat;
    return 0;
}

int UnlockGraphImage(int graph)
{
    GRAPHDATA *record = LookupGraph(graph, 0);
    if (record == nullptr || record->image == nullptr || !record->locked) return -1;
    record->locked = 0;
    if (IsHardwareOrigImage(record->image)) return G_Hw_UnlockGraphPixels(record) < 0 ? -1 : 0;
    // The program wrote the pixels: what the draws derived from them is stale.
    MEMIMGSTORE *store = record->view.store;
    store->premultipliedValid = 0;
    store->runTableValid = 0;
    return 0;
}

// ---- Palettes ------------------------------------------------------------------------------------------------

int GetGraphPaletteEntry(int graph, int index, int *red, int *green, int *blue)
{
    return GetPaletteEntryOf(graph, index, false, red, green, blue);
}

int GetGraphLoadedPaletteEntry(int graph, int index, int *red, int *green, int *blue)
{
    return GetPaletteEntryOf(graph, index, true, red, green, blue);
}

int SetGraphPaletteEntry(int graph, int index, uint32_t color)
{
    MEMIMGSTORE *store = PaletteStore(graph);
    if (store == nullptr || index < 0 || index > 255) return -1;
    int r = 0, g = 0, b = 0;
    UnpackScreenColor(color, &r, &g, &b);
    const COLORFORMAT &f = *store->colorFormat;
    const auto channel = [](int value, int width, int shift) {
        return width == 0 ? 0u : (uint32_t(value) >> (8 - width)) << shift;
    };
    const uint32_t entry = channel(b, f.blueWidth, f.blueShift) | channel(g, f.greenWidth, f.greenShift) |
                           channel(r, f.redWidth, f.redShift) | f.spareMask;
    if (store->colorType == MEMIMG_COLOR_32) static_cast<uint32_t *>(store->palette)[index] = entry;
    else static_cast<uint16_t *>(store->palette)[index] = static_cast<uint16_t>(entry);
    return 0;
}

int ResetGraphPalette(int graph)
{
    MEMIMGSTORE *store = PaletteStore(graph);
    if (store == nullptr) return -1;
    std::memcpy(store->palette, store->paletteCopy, store->colorType == MEMIMG_COLOR_32 ? 256 * 4 : 256 * 2);
    return 0;
}

} // namespace Quarn
