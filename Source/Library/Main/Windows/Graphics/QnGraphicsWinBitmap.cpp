// Graphs and GDI: transfers of GDI bitmaps (DIB sections) or BASEIMAGEs
// straight into existing graphs, whole, at a position or cut into divided
// cells, without a load block; and graphs made from the program's own
// resources (BITMAP resources and image files stored as resources). Programs
// call these; the pixels go through the front end's transfers and loads
// (QnGraphCreate.cpp, QnGraphMemory.cpp), so the graphs' images and restore
// sources are kept as for any other transfer.

#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphicsState.h"

#include "Base/QnCharWide.h"
#include "Base/QnMemory.h"
#include "System/QnWindow.h"

namespace Quarn {

namespace {

// The colour and alpha images of a direct transfer: views of the bitmaps'
// bits (or 24-bit copies of bottom-up ones), or the caller's images.
class TransferImages {
public:
    // With bitmapFlag 0 the caller's images are used as they are: a null colour image leaves the
    // record not ready, and a null alpha stays null. Otherwise the colour bitmap, and the alpha
    // bitmap when given, are viewed through ViewBitmapAsBaseImage. A negative result leaves the
    // record not ready, and a result of 1 marks a view whose pixels the destructor must free.
    TransferImages(const BITMAPINFO *info, HBITMAP bitmap, HBITMAP alphaBitmap, int bitmapFlag,
                   const BASEIMAGE *image, const BASEIMAGE *alpha)
    {
        if (!bitmapFlag) {
            if (image == nullptr) return;
            color_ = image;
            alpha_ = alpha;
            ready_ = true;
            return;
        }
        const int made = ViewBitmapAsBaseImage(info, bitmap, &views_[0]);
        if (made < 0) return;
        // This is set before the alpha view is tried, so a failed alpha view still frees a copied
        // colour view when the record goes.
        copied_[0] = made == 1;
        color_ = &views_[0];
        if (alphaBitmap != nullptr) {
            const int alphaMade = ViewBitmapAsBaseImage(info, alphaBitmap, &views_[1]);
            if (alphaMade < 0) return;
            copied_[1] = alphaMade == 1;
            alpha_ = &views_[1];
        }
        // Reached only when each view asked for was made; the callers read color() and alpha()
        // only after checking ready().
        ready_ = true;
    }
    // Frees only the views marked as copies. Views that point at a bitmap's own bits, and the
    // caller's images, are left alone.
    ~TransferImages()
    {
        for (int i = 0; i < 2; ++i)
            if (copied_[i]) FreeBaseImagePixels(&views_[i]);
    }
    // A copy would carry the copied_ marks and free the same pixels twice, so copying is deleted.
    TransferImages(const TransferImages &) = delete;
    TransferImages &operator=(const TransferImages &) = delete;

    bool ready() const { return ready_; }
    const BASEIMAGE *color() const { return color_; }
    const BASEIMAGE *alpha() const { return alpha_; }

private:
    // Index 0 is the colour view and index 1 the alpha view; copied_ uses the same order.
    BASEIMAGE views_[2] = {};
    bool copied_[2] = {false, false};
    const BASEIMAGE *color_ = nullptr;
    const BASEIMAGE *alpha_ = nullptr;
    bool ready_ = false;
};

// The transfer flag passed to every transfer in this file: 1 unless
// GraphicsState.noTransparentTransfer is set, then 0.
int TransparentTransfer() { return GraphicsState.noTransparentTransfer ? 0 : 1; }

// Shared by the integer and float divided transfers. floatFlag tells RetransferDividedGraphs which
// cell size to use, the int or the float one. All count handles are written first. Only after that
// succeeds does handles[0] get the full source, with mirror, and every other handle shares
// handles[0]'s source.
int BltToDivGraph(const BITMAPINFO *info, HBITMAP bitmap, HBITMAP alphaBitmap, int bitmapFlag, const BASEIMAGE *image,
                  const BASEIMAGE *alpha, int count, int across, int down, int floatFlag, int cellWidth,
                  float cellWidthF, int cellHeight, float cellHeightF, const int *handles, int mirror)
{
    // These checks come first, so a bad call never builds views or copies of the bitmaps.
    if (!GraphicsState.started || handles == nullptr || count <= 0) return -1;
    const TransferImages images(info, bitmap, alphaBitmap, bitmapFlag, image, alpha);
    if (!images.ready()) return -1;
    // Any nonzero result becomes -1, and the graphs' sources are then left as they were before the
    // call.
    if (RetransferDividedGraphs(images.color(), images.alpha(), count, across, down, floatFlag, cellWidth, cellWidthF,
                                cellHeight, cellHeightF, handles, mirror, TransparentTransfer(), 0) != 0)
        return -1;
    // Recorded only after the pixels were transferred, so a graph never names a source whose
    // transfer failed.
    SetGraphSourceFull(handles[0], nullptr, nullptr, 0, nullptr, 0, images.color(), images.alpha(), mirror, 0, -1, 0);
    for (int k = 1; k < count; ++k) SetGraphSourceShared(handles[k], nullptr, 0, 0, handles[0], 0);
    return 0;
}

} // namespace

// ---- Direct transfers ------------------------------------------------------------------------------------------

int BltBitmapOrBaseImageToGraph(const BITMAPINFO *info, HBITMAP bitmap, HBITMAP alphaBitmap, int bitmapFlag,
                                const BASEIMAGE *image, const BASEIMAGE *alpha, int sourceX, int sourceY, int graph)
{
    // Returns -1 before the graphics are started, when the images cannot be viewed, or when the
    // transfer fails. In every failed case the graph's recorded source stays as it was.
    if (!GraphicsState.started) return -1;
    const TransferImages images(info, bitmap, alphaBitmap, bitmapFlag, image, alpha);
    if (!images.ready()) return -1;
    if (BltBaseImageToGraph(images.color(), images.alpha(), sourceX, sourceY, graph, TransparentTransfer(), 0) != 0)
        return -1;
    // The mirror argument is 0 here, unlike the divided transfer, which records its caller's
    // mirror.
    SetGraphSourceFull(graph, nullptr, nullptr, 0, nullptr, 0, images.color(), images.alpha(), 0, 0, -1, 0);
    return 0;
}

int BltBitmapToGraph(const BITMAPINFO *info, HBITMAP bitmap, HBITMAP alphaBitmap, int sourceX, int sourceY, int graph)
{
    // The bitmap-only form: bitmapFlag 1 with no BASEIMAGEs, so the bitmaps themselves are viewed.
    return BltBitmapOrBaseImageToGraph(info, bitmap, alphaBitmap, 1, nullptr, nullptr, sourceX, sourceY, graph);
}

int BltBitmapOrBaseImageToGraphAt(const BITMAPINFO *info, HBITMAP bitmap, HBITMAP alphaBitmap, int bitmapFlag,
                                  const BASEIMAGE *image, const BASEIMAGE *alpha, const RECT *source, int destX,
                                  int destY, int graph)
{
    // source is the rectangle of the image to take. A null rectangle is refused before any view is
    // made.
    if (!GraphicsState.started || source == nullptr) return -1;
    const TransferImages images(info, bitmap, alphaBitmap, bitmapFlag, image, alpha);
    if (!images.ready()) return -1;
    // Maps the transfer's result to 0 for zero and -1 for anything else.
    return BltBaseImageToGraphAt(images.color(), images.alpha(), source, destX, destY, graph, TransparentTransfer(),
                                 0) != 0
               ? -1
               : 0;
}

int BltBitmapOrBaseImageToDivGraph(const BITMAPINFO *info, HBITMAP bitmap, HBITMAP alphaBitmap, int bitmapFlag,
                                   const BASEIMAGE *image, const BASEIMAGE *alpha, int count, int across, int down,
                                   int cellWidth, int cellHeight, const int *handles, int mirror)
{
    // The integer cell size is also passed as floats, so both sizes that reach BltToDivGraph
    // describe the same cell, for example 32 and 32.0f.
    return BltToDivGraph(info, bitmap, alphaBitmap, bitmapFlag, image, alpha, count, across, down, 0, cellWidth,
                         static_cast<float>(cellWidth), cellHeight, static_cast<float>(cellHeight), handles, mirror);
}

int BltBitmapOrBaseImageToDivGraphF(const BITMAPINFO *info, HBITMAP bitmap, HBITMAP alphaBitmap, int bitmapFlag,
                                    const BASEIMAGE *image, const BASEIMAGE *alpha, int count, int across, int down,
                                    float cellWidth, float cellHeight, const int *handles, int mirror)
{
    // floatFlag 1 selects the float cell size. The integer sizes beside it come from
    // TruncFloatToInt of the same values.
    return BltToDivGraph(info, bitmap, alphaBitmap, bitmapFlag, image, alpha, count, across, down, 1,
                         TruncFloatToInt(cellWidth), cellWidth, TruncFloatToInt(cellHeight), cellHeight, handles,
                         mirror);
}

int BltBitmapToDivGraph(const BITMAPINFO *info, HBITMAP bitmap, HBITMAP alphaBitmap, int count, int across, int down,
                        int cellWidth, int cellHeight, const int *handles, int mirror)
{
    // The bitmap-only divided form: bitmapFlag 1 and no BASEIMAGEs.
    return BltBitmapOrBaseImageToDivGraph(info, bitmap, alphaBitmap, 1, nullptr, nullptr, count, across, down,
                                          cellWidth, cellHeight, handles, mirror);
}

// ---- Resources ---------------------------------------------------------------------------------------------------

namespace {

// A BITMAP resource's header and pixels, copied out by the resource layer
// and freed with this record.
class BitmapResource {
public:
    // When the load reports an error, or either block comes back null, both blocks are freed and
    // both pointers set to null. A null info() is then the only sign of failure the callers need
    // to check.
    explicit BitmapResource(int id)
    {
        if (LoadBitmapResource(id, &header_, &pixels_) != 0 || header_ == nullptr || pixels_ == nullptr) {
            QN_FREE(header_);
            QN_FREE(pixels_);
            header_ = pixels_ = nullptr;
        }
    }
    // Frees both blocks when the record goes out of scope, so every return path of the callers
    // releases the copies.
    ~BitmapResource()
    {
        QN_FREE(header_);
        QN_FREE(pixels_);
    }
    BitmapResource(const BitmapResource &) = delete;
    BitmapResource &operator=(const BitmapResource &) = delete;

    // The header block is read as a BITMAPINFO. The pixels come separately, for the DIB loads that
    // take header and bits apart.
    const BITMAPINFO *info() const { return static_cast<const BITMAPINFO *>(header_); }
    const void *pixels() const { return pixels_; }

private:
    void *header_ = nullptr;
    void *pixels_ = nullptr;
};

// Shared by the integer and float forms. floatFlag and the two cell sizes pass unchanged to
// MakeDividedGraphsFromDibLoad.
int DividedGraphsFromBitmapResource(int id, int count, int across, int down, int floatFlag, int cellWidth,
                                    float cellWidthF, int cellHeight, float cellHeightF, int *handles)
{
    const BitmapResource resource(id);
    if (resource.info() == nullptr) return -1;
    // The copies die with this call: the load runs now.
    return MakeDividedGraphsFromDibLoad(resource.info(), resource.pixels(), count, across, down, floatFlag, cellWidth,
                                        cellWidthF, cellHeight, cellHeightF, handles, 1, 0, nullptr, nullptr, 0);
}

} // namespace

// Returns the new graph's handle from MakeGraphFromDibLoad, or -1 when the resource cannot be
// loaded. The copied header and pixels are freed on return.
int LoadGraphFromBitmapResource(int id)
{
    const BitmapResource resource(id);
    if (resource.info() == nullptr) return -1;
    return MakeGraphFromDibLoad(resource.info(), resource.pixels(), nullptr, nullptr, 1, 0, 0);
}

int LoadDividedGraphsFromBitmapResource(int id, int count, int across, int down, int cellWidth, int cellHeight,
                                        int *handles)
{
    // floatFlag 0, with the integer cell size repeated as floats.
    return DividedGraphsFromBitmapResource(id, count, across, down, 0, cellWidth, static_cast<float>(cellWidth),
                                           cellHeight, static_cast<float>(cellHeight), handles);
}

int LoadDividedGraphsFromBitmapResourceF(int id, int count, int across, int down, float cellWidth, float cellHeight,
                                         int *handles)
{
    // floatFlag 1. The integer cell size is taken through TruncFloatToInt of the floats given.
    return DividedGraphsFromBitmapResource(id, count, across, down, 1, TruncFloatToInt(cellWidth), cellWidth,
                                           TruncFloatToInt(cellHeight), cellHeight, handles);
}

namespace {

// A narrow resource name or type for the wide calls: an id (at most 0xFFFF)
// passes unchanged, a text is converted.
class WideResourceName {
public:
    // text_ is declared before id_ and is initialised first. For an id, text_ gets null and id_
    // gets the same pointer value read as wide, since an id is a number and not text.
    explicit WideResourceName(const char *name)
        : text_(IS_INTRESOURCE(name) ? nullptr : name),
          id_(IS_INTRESOURCE(name) ? reinterpret_cast<const wchar_t *>(name) : nullptr)
    {
    }
    // A null name passes IS_INTRESOURCE with id_ left null, so get() falls back to text_'s result.
    const wchar_t *get() const { return id_ != nullptr ? id_ : text_.get(); }
    // Only a text conversion can fail. An id never sets failed().
    bool failed() const { return text_.failed(); }

private:
    WideText text_;
    const wchar_t *id_;
};

} // namespace

// The resource data belong to the module and stay mapped: the loads may run
// on a worker and nothing is freed.
int LoadGraphFromResourceW(const wchar_t *name, const wchar_t *type)
{
    void *data = nullptr;
    int size = 0;
    // Any nonzero result from LoadResourceDataW becomes -1, and no graph is made.
    if (LoadResourceDataW(name, type, &data, &size) != 0) return -1;
    // The resource bytes are handed over as an image file held in memory, so any format the file
    // loads accept can be stored as a resource.
    return MakeGraphFromFileImage(data, size, nullptr, 0, 1, 0);
}

int LoadGraphFromResource(const char *name, const char *type)
{
    // Both the name and the type are converted before the call. If either conversion fails, the
    // call returns -1 without touching the resources.
    const WideResourceName wideName(name), wideType(type);
    if (wideName.failed() || wideType.failed()) return -1;
    return LoadGraphFromResourceW(wideName.get(), wideType.get());
}

int LoadDividedGraphsFromResourceW(const wchar_t *name, const wchar_t *type, int count, int across, int down,
                                   int cellWidth, int cellHeight, int *handles)
{
    void *data = nullptr;
    int size = 0;
    if (LoadResourceDataW(name, type, &data, &size) != 0) return -1;
    // The bytes go to the same divided load from memory that programs call directly with their own
    // buffers.
    return CreateDividedGraphsFromMemory(data, size, count, across, down, cellWidth, cellHeight, handles, 1, 0,
                                         nullptr, 0);
}

int LoadDividedGraphsFromResource(const char *name, const char *type, int count, int across, int down, int cellWidth,
                                  int cellHeight, int *handles)
{
    // Same conversion and failure rule as LoadGraphFromResource, for the divided form.
    const WideResourceName wideName(name), wideType(type);
    if (wideName.failed() || wideType.failed()) return -1;
    return LoadDividedGraphsFromResourceW(wideName.get(), wideType.get(), count, across, down, cellWidth, cellHeight,
                                          handles);
}

int LoadDividedGraphsFromResourceFW(const wchar_t *name, const wchar_t *type, int count, int across, int down,
                                    float cellWidth, float cellHeight, int *handles)
{
    void *data = nullptr;
    int size = 0;
    if (LoadResourceDataW(name, type, &data, &size) != 0) return -1;
    // The float divided load from memory takes the float cell sizes as they are.
    return CreateDividedGraphsFromMemoryF(data, size, count, across, down, cellWidth, cellHeight, handles, 1, 0,
                                          nullptr, 0);
}

int LoadDividedGraphsFromResourceF(const char *name, const char *type, int count, int across, int down,
                                   float cellWidth, float cellHeight, int *handles)
{
    // Converts both strings, then calls the wide float form; either conversion failing gives -1.
    const WideResourceName wideName(name), wideType(type);
    if (wideName.failed() || wideType.failed()) return -1;
    return LoadDividedGraphsFromResourceFW(wideName.get(), wideType.get(), count, across, down, cellWidth,
                                           cellHeight, handles);
}

} // namespace Quarn
