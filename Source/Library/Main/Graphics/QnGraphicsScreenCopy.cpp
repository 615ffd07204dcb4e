// Copying pixels out of the current draw target: a rectangle of the screen,
// or of the graph drawn into, copied into a graph of exactly its size or into
// a BASEIMAGE; and a rectangle of the target or of a graph saved as a BMP,
// JPEG, PNG or DDS file. Programs call these for screenshots and to keep a
// picture of what they drew; the game passes CopyScreenToGraph a sixth
// argument that is not read. Everything reads through the draw-target lock
// (LockTargetScreenPixels), which gives a view of the pixels with either back
// end and with the software renderer; the desktop capture lives in the
// Windows half (QnGraphicsWinCapture.cpp).

#include "Graphics/QnGraphics.h"

#include "Base/QnCharWide.h"
#include "Base/QnLog.h"
#include "Base/QnMemory.h"
#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphicsState.h"
#include "Quarn/QnImageCodec.h"

#include <cstdint>

namespace Quarn {

int CopyScreenToGraph(int x1, int y1, int x2, int y2, int graph, int)
{
    const GRAPHDATA *record = LookupLoadedGraph(graph);
    if (record == nullptr) return -1;
    if (int64_t{x2} - x1 != record->width || int64_t{y2} - y1 != record->height) return -1;
    const GraphicsStateRecord &g = GraphicsState;
    return BltScreenToGraph(g.renderTargets[0], g.renderTargetSurface[0], g.renderTargetMip[0], x1, y1, x2, y2, 0, 0,
                            graph);
}

int CopyScreenRectToBaseImage(int x1, int y1, int x2, int y2, BASEIMAGE *image)
{
    return CopyScreenRectToBaseImageAt(x1, y1, x2, y2, image, 0, 0);
}

int CopyScreenRectToBaseImageAt(int x1, int y1, int x2, int y2, BASEIMAGE *image, int destX, int destY)
{
    if (image == nullptr || image->pixels == nullptr) return -1;
    if (!(0 <= x1 && x1 < x2 && 0 <= y1 && y1 < y2)) return -1;
    if (int64_t{x2} - x1 + destX > image->width || int64_t{y2} - y1 + destY > image->height) return -1;
    const RECT rect = {x1, y1, x2, y2};
    BASEIMAGE view{};
    if (LockTargetScreenPixels(&rect, &view, -1, 0, 0, 1, 0) != 0) return -1;
    const int copied = CopyBaseImageWhole(destX, destY, &view, image);
    UnlockTargetScreenPixels();
    return copied < 0 ? -1 : 0;
}

// ---- Saving ---------------------------------------------------------------------------------

namespace {

enum SaveType { SAVE_BMP = 0, SAVE_JPEG = 1, SAVE_PNG = 2, SAVE_DDS = 3 };

// A type no writer takes saves nothing, so it is refused before the target
// is locked.
bool IsSaveType(int type) { return type >= SAVE_BMP && type <= SAVE_DDS; }

struct SaveOptions {
    int type;
    int quality;    // JPEG
    int sampling;   // JPEG
    int level;      // PNG
};

int WriteImage(const wchar_t *path, BASEIMAGE *image, const SaveOptions &options)
{
    switch (options.type) {
    case SAVE_BMP: return SaveBaseImageAsBmp(path, image);
    case SAVE_JPEG: return SaveBaseImageAsJpeg(path, image, options.quality, options.sampling);
    case SAVE_PNG: return SaveBaseImageAsPng(path, image, options.level);
    case SAVE_DDS: return SaveBaseImageAsDds(path, image, 0, 1);
    default: return -1;
    }
}

// Locks the rectangle of a target read-only, hands the view to the writer and
// unlocks. A writer's failure is the caller's failure: a program must not take
// a file that was not written for a saved picture.
int SaveTargetRect(const RECT &rect, int target, const wchar_t *path, const SaveOptions &options)
{
    if (path == nullptr || !IsSaveType(options.type)) return -1;
    BASEIMAGE view{};
    if (LockTargetScreenPixels(&rect, &view, target, 0, 0, 1, 0) != 0) return -1;
    const int written = WriteImage(path, &view, options);
    UnlockTargetScreenPixels();
    return written < 0 ? -1 : 0;
}

// Frees the pixels of the first count images and the array.
void FreeSavedImages(BASEIMAGE *images, int count)
{
    for (int i = 0; i < count; ++i) FreeBaseImagePixels(&images[i]);
    QN_FREE(images);
}

// A hardware graph saved whole as DDS keeps every face and mip level: each is
// locked in turn and copied out, face by face, levels from the largest down,
// the order the DDS writer takes them in.
int SaveWholeHardwareGraphAsDds(int graph, const ORIGIMAGE *image, const wchar_t *path)
{
    const int faces = image->request.cubeMap ? 6 : 1;
    const int levels = image->hardware.mipCount > 0 ? image->hardware.mipCount : 1;
    const int count = faces * levels;
    auto *images = static_cast<BASEIMAGE *>(QN_ALLOC_ZEROED(sizeof(BASEIMAGE) * static_cast<size_t>(count)));
    if (images == nullptr)
        return WriteLogTextUtf16(L"描画対象にできるグラフィックハンドル保存処理で使用する BASEIMAGE "
                                 L"構造体配列を保存するためのメモリの確保に失敗しました\n");
    int made = 0;
    for (int face = 0; face < faces; ++face) {
        for (int level = 0; level < levels; ++level) {
            RECT rect = {0, 0, 0, 0};
            int width = 0, height = 0;
            CalcMipLevelSize(image->width, image->height, level, &width, &height);
            rect.right = width;
            rect.bottom = height;
            BASEIMAGE view{};
            if (LockTargetScreenPixels(&rect, &view, graph, face, level, 1, 0) != 0) {
                FreeSavedImages(images, made);
                return -1;
            }
            BASEIMAGE *next = &images[made];
            if (CreateBaseImageOfFormat(view.width, view.height, &view.format, next) != 0) {
                UnlockTargetScreenPixels();
                FreeSavedImages(images, made);
                return WriteLogTextUtf16(L"描画対象にできるグラフィックハンドル保存処理で使用するメモリの確保に失敗しました\n");
            }
            ++made;
            CopyBaseImageWhole(0, 0, &view, next);
            UnlockTargetScreenPixels();
        }
    }
    const int written = SaveBaseImageAsDds(path, images, image->request.cubeMap ? 1 : 0, levels);
    FreeSavedImages(images, made);
    return written;
}

int SaveScreenRectWithOptions(int x1, int y1, int x2, int y2, const wchar_t *path, const SaveOptions &options)
{
    const GraphicsStateRecord &g = GraphicsState;
    if (!(0 <= x1 && x1 < x2 && x2 <= g.targetWidth && 0 <= y1 && y1 < y2 && y2 <= g.targetHeight)) return -1;
    return SaveTargetRect(RECT{x1, y1, x2, y2}, -1, path, options);
}

int SaveGraphRectWithOptions(int x1, int y1, int x2, int y2, int graph, const wchar_t *path,
                             const SaveOptions &options)
{
    const GRAPHDATA *record = LookupLoadedGraph(graph);
    if (record == nullptr || record->image == nullptr || path == nullptr) return -1;
    if (x1 == 0 && y1 == 0 && x2 == record->width && y2 == record->height && options.type == SAVE_DDS &&
        IsHardwareOrigImage(record->image))
        return SaveWholeHardwareGraphAsDds(graph, record->image, path);
    if (!(0 <= x1 && x1 < x2 && x2 <= record->width && 0 <= y1 && y1 < y2 && y2 <= record->height)) return -1;
    return SaveTargetRect(RECT{x1, y1, x2, y2}, graph, path, options);
}

// The format entries' fixed settings: JPEG quality 80 with sampling, and the
// PNG writer's default level, whatever a PNG entry is given.
constexpr int ENTRY_JPEG_QUALITY = 80;
constexpr int ENTRY_JPEG_SAMPLING = 1;
constexpr int ENTRY_PNG_LEVEL = -1;

constexpr SaveOptions AsBmp() { return {SAVE_BMP, ENTRY_JPEG_QUALITY, ENTRY_JPEG_SAMPLING, ENTRY_PNG_LEVEL}; }
constexpr SaveOptions AsDds() { return {SAVE_DDS, ENTRY_JPEG_QUALITY, ENTRY_JPEG_SAMPLING, ENTRY_PNG_LEVEL}; }
constexpr SaveOptions AsJpeg(int quality, int sampling) { return {SAVE_JPEG, quality, sampling, ENTRY_PNG_LEVEL}; }
constexpr SaveOptions AsPng() { return {SAVE_PNG, ENTRY_JPEG_QUALITY, ENTRY_JPEG_SAMPLING, ENTRY_PNG_LEVEL}; }

// Narrow entries convert the path and run the wide twin's body.
template <class Save> int WithWidePath(const char *path, Save save)
{
    if (path == nullptr) return -1;
    const WideText wide(path);
    if (wide.get() == nullptr) return -1;
    return save(wide.get());
}

} // namespace

int SaveScreenRectW(int x1, int y1, int x2, int y2, const wchar_t *path, int saveType, int jpegQuality,
                    int jpegSampling, int pngLevel)
{
    return SaveScreenRectWithOptions(x1, y1, x2, y2, path, {saveType, jpegQuality, jpegSampling, pngLevel});
}

int SaveScreenRect(int x1, int y1, int x2, int y2, const char *path, int saveType, int jpegQuality,
                   int jpegSampling, int pngLevel)
{
    return WithWidePath(path, [&](const wchar_t *wide) {
        return SaveScreenRectW(x1, y1, x2, y2, wide, saveType, jpegQuality, jpegSampling, pngLevel);
    });
}

int SaveGraphRectW(int x1, int y1, int x2, int y2, int graph, const wchar_t *path, int saveType, int jpegQuality,
                   int jpegSampling, int pngLevel)
{
    return SaveGraphRectWithOptions(x1, y1, x2, y2, graph, path, {saveType, jpegQuality, jpegSampling, pngLevel});
}

int SaveGraphRect(int x1, int y1, int x2, int y2, int graph, const char *path, int saveType, int jpegQuality,
                  int jpegSampling, int pngLevel)
{
    return WithWidePath(path, [&](const wchar_t *wide) {
        return SaveGraphRectW(x1, y1, x2, y2, graph, wide, saveType, jpegQuality, jpegSampling, pngLevel);
    });
}

// ---- One entry per format --------------------------------------------------------------------

int SaveScreenRectAsBmpW(int x1, int y1, int x2, int y2, const wchar_t *path)
{
    return SaveScreenRectWithOptions(x1, y1, x2, y2, path, AsBmp());
}

int SaveScreenRectAsDdsW(int x1, int y1, int x2, int y2, const wchar_t *path)
{
    return SaveScreenRectWithOptions(x1, y1, x2, y2, path, AsDds());
}

int SaveScreenRectAsJpegW(int x1, int y1, int x2, int y2, const wchar_t *path, int quality, int sampling)
{
    return SaveScreenRectWithOptions(x1, y1, x2, y2, path, AsJpeg(quality, sampling));
}

int SaveScreenRectAsPngW(int x1, int y1, int x2, int y2, const wchar_t *path, int)
{
    return SaveScreenRectWithOptions(x1, y1, x2, y2, path, AsPng());
}

int SaveGraphRectAsBmpW(int x1, int y1, int x2, int y2, int graph, const wchar_t *path)
{
    return SaveGraphRectWithOptions(x1, y1, x2, y2, graph, path, AsBmp());
}

int SaveGraphRectAsDdsW(int x1, int y1, int x2, int y2, int graph, const wchar_t *path)
{
    return SaveGraphRectWithOptions(x1, y1, x2, y2, graph, path, AsDds());
}

int SaveGraphRectAsJpegW(int x1, int y1, int x2, int y2, int graph, const wchar_t *path, int quality, int sampling)
{
    return SaveGraphRectWithOptions(x1, y1, x2, y2, graph, path, AsJpeg(quality, sampling));
}

int SaveGraphRectAsPngW(int x1, int y1, int x2, int y2, int graph, const wchar_t *path, int)
{
    return SaveGraphRectWithOptions(x1, y1, x2, y2, graph, path, AsPng());
}

int SaveScreenRectAsBmp(int x1, int y1, int x2, int y2, const char *path)
{
    return WithWidePath(path, [&](const wchar_t *wide) { return SaveScreenRectAsBmpW(x1, y1, x2, y2, wide); });
}

int SaveScreenRectAsDds(int x1, int y1, int x2, int y2, const char *path)
{
    return WithWidePath(path, [&](const wchar_t *wide) { return SaveScreenRectAsDdsW(x1, y1, x2, y2, wide); });
}

int SaveScreenRectAsJpeg(int x1, int y1, int x2, int y2, const char *path, int quality, int sampling)
{
    return WithWidePath(path, [&](const wchar_t *wide) {
        return SaveScreenRectAsJpegW(x1, y1, x2, y2, wide, quality, sampling);
    });
}

int SaveScreenRectAsPng(int x1, int y1, int x2, int y2, const char *path, int level)
{
    return WithWidePath(path, [&](const wchar_t *wide) { return SaveScreenRectAsPngW(x1, y1, x2, y2, wide, level); });
}

int SaveGraphRectAsBmp(int x1, int y1, int x2, int y2, int graph, const char *path)
{
    return WithWidePath(path, [&](const wchar_t *wide) { return SaveGraphRectAsBmpW(x1, y1, x2, y2, graph, wide); });
}

int SaveGraphRectAsDds(int x1, int y1, int x2, int y2, int graph, const char *path)
{
    return WithWidePath(path, [&](const wchar_t *wide) { return SaveGraphRectAsDdsW(x1, y1, x2, y2, graph, wide); });
}

int SaveGraphRectAsJpeg(int x1, int y1, int x2, int y2, int graph, const char *path, int quality, int sampling)
{
    return WithWidePath(path, [&](const wchar_t *wide) {
        return SaveGraphRectAsJpegW(x1, y1, x2, y2, graph, wide, quality, sampling);
    });
}

int SaveGraphRectAsPng(int x1, int y1, int x2, int y2, int graph, const char *path, int level)
{
    return WithWidePath(path, [&](const wchar_t *wide) {
        return SaveGraphRectAsPngW(x1, y1, x2, y2, graph, wide, level);
    });
}

} // namespace Quarn
