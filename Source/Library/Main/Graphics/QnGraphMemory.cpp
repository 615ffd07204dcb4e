// Graphs from pictures already in memory: image files held in memory, DIBs,
// BASEIMAGEs and rectangles of them, and raw 24-bit pixel rows, each as one
// new graph, new divided graphs, or a refill of existing graphs that keeps
// their handles. Every form fills a load block with its source and runs the
// load core (QnGraphLoad.cpp) or the divided core (QnGraphDivide.cpp), so it
// honours the asynchronous-load setting and keeps copies of its source for
// the restore after a device loss; the caller's memory is never taken over.
// Programs, the resource loaders (QnGraphicsWinBitmap.cpp), the filters and
// the screen capture come through here.

#include "Graphics/QnGraph.h"

#include "Base/QnLibraryFlags.h"
#include "Base/QnMemory.h"

#include <cstring>

namespace Quarn {

namespace {

// Where a load's pixels come from; the first non-null of file image, DIB
// and colour image is the source.
struct MemorySource {
    // A file image wins over a DIB or colour image set alongside it, since valid() tests it first
    // and fill() passes all three on.
    const void *fileImage = nullptr;
    // Must be above zero for the source to count; no upper bound is checked here.
    int fileImageSize = 0;
    const void *alphaFileImage = nullptr;
    // Counts only when alphaFileImage is set; fill() hands the core a size of 0 otherwise.
    int alphaFileImageSize = 0;
    // Counts as the source only together with dibBits; an info without bits makes valid() fail.
    const BITMAPINFO *dibInfo = nullptr;
    const void *dibBits = nullptr;
    // DibSource sets this pair both or neither, so the core never gets an alpha header without
    // alpha rows or the reverse.
    const BITMAPINFO *alphaDibInfo = nullptr;
    const void *alphaDibBits = nullptr;
    // The last choice: valid() looks at it only when neither a file image nor a DIB info is set.
    const BASEIMAGE *colorImage = nullptr;
    const BASEIMAGE *alphaImage = nullptr;

    // Checks only the pieces of the chosen source. A file image of size 0 or less is refused, as
    // is a set alpha file image whose size is 0 or less. A DIB needs its bits. The alpha DIB and
    // the alpha BASEIMAGE are not checked here, so a null alpha simply means colour only.
    bool valid() const
    {
        if (fileImage != nullptr) return fileImageSize > 0 && (alphaFileImage == nullptr || alphaFileImageSize > 0);
        if (dibInfo != nullptr) return dibBits != nullptr;
        return colorImage != nullptr;
    }
    // Writes all ten source fields, unused ones included, so whatever an earlier init step put in
    // those fields is replaced by this source.
    void fill(GRAPHLOADPARAM *block) const
    {
        block->fileImage = fileImage;
        block->fileImageSize = fileImageSize;
        block->alphaFileImage = alphaFileImage;
        // Example: alphaFileImage null with alphaFileImageSize 500 gives the core a size of 0, not
        // 500.
        block->alphaFileImageSize = alphaFileImage != nullptr ? alphaFileImageSize : 0;
        block->dibInfo = dibInfo;
        block->dibBits = dibBits;
        block->alphaDibInfo = alphaDibInfo;
        block->alphaDibBits = alphaDibBits;
        block->colorImage = colorImage;
        block->alphaImage = alphaImage;
    }
};

// Pointers and sizes are kept as given; refusing a bad size is left to valid().
MemorySource FileImageSource(const void *image, int size, const void *alpha, int alphaSize)
{
    MemorySource s;
    s.fileImage = image;
    s.fileImageSize = size;
    s.alphaFileImage = alpha;
    s.alphaFileImageSize = alphaSize;
    return s;
}

// Example: alphaInfo set but alphaBits null drops both, and the load runs without alpha; the same
// happens with bits set and no info.
MemorySource DibSource(const BITMAPINFO *info, const void *bits, const BITMAPINFO *alphaInfo, const void *alphaBits)
{
    MemorySource s;
    s.dibInfo = info;
    s.dibBits = bits;
    s.alphaDibInfo = alphaBits != nullptr ? alphaInfo : nullptr;
    s.alphaDibBits = alphaInfo != nullptr ? alphaBits : nullptr;
    return s;
}

// Either pointer may be null: a null image makes valid() fail, a null alpha loads colour only.
MemorySource BaseImageSource(const BASEIMAGE *image, const BASEIMAGE *alpha)
{
    MemorySource s;
    s.colorImage = image;
    s.alphaImage = alpha;
    return s;
}

// The cell size of a divided form: the float forms truncate for the integer
// sizes, the integer forms give the same sizes as floats.
struct CellSize {
    // 0 from IntCells, 1 from FloatCells; MakeDividedGraphsFromDibLoad passes the caller's flag
    // and four sizes through untouched.
    int floatFlag;
    int width;
    float widthF;
    int height;
    float heightF;
};

CellSize IntCells(int width, int height)
{
    // Example: IntCells(48, 32) gives {0, 48, 48.0f, 32, 32.0f}, so the integer and float sizes
    // match whichever the core reads.
    return {0, width, static_cast<float>(width), height, static_cast<float>(height)};
}

CellSize FloatCells(float width, float height)
{
    // The integer sizes are TruncFloatToInt of the same floats, and the flag of 1 marks the floats
    // as the sizes given.
    return {1, TruncFloatToInt(width), width, TruncFloatToInt(height), height};
}

// One graph: a new one (graph ignored) or a refill of graph.
int LoadFromMemory(const MemorySource &source, int reuse, int graph, int ignored, int mirror, int asyncLoad)
{
    // An invalid source returns -1 before any block is built or the load core is called.
    if (!source.valid()) return -1;
    GRAPHLOADPARAM block;
    // Zeroed before the head is set up, so any field neither InitGraphLoadParamHead nor the lines
    // below set reaches the core as zero.
    std::memset(&block, 0, sizeof block);
    InitGraphLoadParamHead(&block);
    block.reuse = reuse;
    // A new load carries graph -1 whatever the caller passed, so only a refill names an existing
    // handle.
    block.graph = reuse ? graph : -1;
    // baseGraph -1 and movieFlag 0 are the same for every form in this file.
    block.baseGraph = -1;
    source.fill(&block);
    block.ignored = ignored;
    block.mirror = mirror;
    block.movieFlag = 0;
    // Returns what LoadGraphCore returns; asyncLoad is passed through as the public form chose it.
    return LoadGraphCore(&block, asyncLoad, 0);
}

int LoadDividedFromMemory(const MemorySource &source, int count, int across, int down, const CellSize &cells,
                          int *handles, int ignored, int mirror, int reuse, int asyncLoad)
{
    // A null handles array is refused here, before it is written into the block.
    if (!source.valid() || handles == nullptr) return -1;
    GRAPHLOADPARAM block;
    // Unlike LoadFromMemory, the block is not zeroed first; InitDividedLoadBlock gets it as
    // declared, along with the counts, the cell sizes, handles and the reuse flag.
    InitDividedLoadBlock(&block, nullptr, count, across, down, cells.floatFlag, cells.width, cells.widthF,
                         cells.height, cells.heightF, handles, ignored, mirror, reuse);
    // Filled after the init, so the source fields hold this source whatever the init left in them.
    source.fill(&block);
    return LoadDividedGraphsCore(&block, asyncLoad, 0);
}

// A view of a rectangle of an image: its format and pitch, the rectangle's
// size and first pixel. The rectangle lies wholly inside the image; block-
// compressed pixels have no byte address per pixel and are refused.
bool MakeRectView(const BASEIMAGE *image, int x, int y, int width, int height, BASEIMAGE *view)
{
    // A null image, an image without pixels or any non-zero compressedCode is refused.
    if (image == nullptr || image->pixels == nullptr || image->format.compressedCode != 0) return false;
    // Written as x > width - w, not x + w > width, so the sum cannot overflow int. Example: image
    // 100 wide, width 20: x 80 fits exactly, x 90 gives 90 > 80 and is refused.
    if (width <= 0 || height <= 0 || x < 0 || y < 0 || x > image->width - width || y > image->height - height)
        return false;
    *view = *image;
    view->width = width;
    view->height = height;
    // The pitch stays the full image's, so each view row steps over the pixels outside the
    // rectangle. Example: x 3, y 2, 4 bytes per pixel, pitch 400 gives 12 + 800 = 812 bytes in.
    // The 64-bit products keep large offsets from overflowing int.
    view->pixels = static_cast<uint8_t *>(image->pixels) + int64_t(x) * image->format.bytesPerPixel +
                   int64_t(y) * image->pitch;
    // Only the rectangle of the main level is described; the mip and face counts of the full image
    // are cleared.
    view->mipCount = 0;
    view->faceCount = 0;
    return true;
}

// Raw 24-bit rows as a top-down DIB. The rows are used in place when their
// pitch already is the DIB's (a multiple of 4), else copied into blocks that
// live as long as this record.
class RgbBitsDib {
public:
    // On any refusal below, the header stays zeroed and ready_ stays false, so callers must check
    // ready() before using source().
    RgbBitsDib(int width, int height, int pitch, const void *bits, const void *alphaBits)
    {
        std::memset(&info_, 0, sizeof info_);
        // A pitch of 0 means rows packed with no gap between them; a negative pitch, a null colour
        // row pointer or a size of zero is refused.
        if (width <= 0 || height <= 0 || bits == nullptr || pitch < 0) return;
        const int64_t rowBytes = int64_t(width) * 3;
        // 24-bit DIB rows are padded to a multiple of 4 bytes. Example: width 10 gives rowBytes 30
        // and dibPitch 32; width 4 gives 12 and 12.
        const int64_t dibPitch = (rowBytes + 3) / 4 * 4;
        // Example: width 10, pitch 0 becomes 30, which is not 32, so the rows are copied; width 4
        // becomes 12 and the rows are used in place. A row past INT32_MAX becomes 0 and fails the
        // check below.
        if (pitch == 0) pitch = static_cast<int>(rowBytes > INT32_MAX ? 0 : rowBytes);
        // Rows shorter than their pixels, or sizes past 2 GB, would read or
        // write outside the blocks.
        if (pitch < rowBytes || dibPitch * height > INT32_MAX || int64_t(pitch) * height > INT32_MAX) return;
        BITMAPINFOHEADER &h = info_.bmiHeader;
        h.biSize = sizeof(BITMAPINFOHEADER);
        h.biWidth = width;
        // The negative height makes the DIB top-down, so the first row of bits becomes the top row
        // of the graph.
        h.biHeight = -height;
        h.biPlanes = 1;
        h.biBitCount = 24;
        h.biCompression = BI_RGB;
        // Colour and alpha rows share this one header and the caller's single pitch.
        const void *sources[2] = {bits, alphaBits};
        for (int i = 0; i < 2; ++i) {
            // A null alpha stays null, and rows already at the DIB pitch are pointed to, not
            // copied.
            if (sources[i] == nullptr || pitch == dibPitch) {
                rows_[i] = sources[i];
                continue;
            }
            // Zeroed so the padding past rowBytes in each row is zero; only rowBytes are copied
            // per row.
            auto *copy = static_cast<uint8_t *>(QN_ALLOC_ZEROED(size_t(dibPitch * height)));
            // A failed allocation leaves ready_ false; a colour copy made before it sits in
            // copies_[0] and is freed by the destructor.
            if (copy == nullptr) return;
            copies_[i] = copy;
            for (int y = 0; y < height; ++y)
                std::memcpy(copy + int64_t(y) * dibPitch, static_cast<const uint8_t *>(sources[i]) + int64_t(y) * pitch,
                            size_t(rowBytes));
            rows_[i] = copy;
        }
        ready_ = true;
    }
    // Frees only the blocks this record allocated; rows used in place belong to the caller.
    ~RgbBitsDib()
    {
        QN_FREE(copies_[0]);
        QN_FREE(copies_[1]);
    }
    // Copying is deleted because two records would free the same blocks.
    RgbBitsDib(const RgbBitsDib &) = delete;
    RgbBitsDib &operator=(const RgbBitsDib &) = delete;

    bool ready() const { return ready_; }
    // The pointers stay good only while this record lives; DibSource drops the alpha header when
    // rows_[1] is null.
    MemorySource source() const { return DibSource(&info_, rows_[0], &info_, rows_[1]); }

private:
    BITMAPINFO info_;
    const void *rows_[2] = {nullptr, nullptr};
    void *copies_[2] = {nullptr, nullptr};
    // Set only at the end of the constructor, after every needed copy succeeded.
    bool ready_ = false;
};

} // namespace

// The raw-row forms and the resource loaders hand the load blocks that live
// only for the call: they load at once whatever the asynchronous setting, or
// a worker would read freed memory.

// ---- New graphs ----------------------------------------------------------------------------------------

int MakeGraphFromFileImage(const void *fileImage, int size, const void *alphaFileImage, int alphaSize, int ignored,
                           int mirror)
{
    // A new graph: reuse 0 and graph -1, loading asynchronously when the setting is on.
    return LoadFromMemory(FileImageSource(fileImage, size, alphaFileImage, alphaSize), 0, -1, ignored, mirror,
                          IsAsyncLoadEnabled());
}

// The one single-graph form here whose caller picks synchronous or asynchronous loading;
// MakeGraphFromDib forwards the global setting to it.
int MakeGraphFromDibLoad(const BITMAPINFO *info, const void *bits, const BITMAPINFO *alphaInfo, const void *alphaBits,
                         int ignored, int mirror, int asyncLoad)
{
    return LoadFromMemory(DibSource(info, bits, alphaInfo, alphaBits), 0, -1, ignored, mirror, asyncLoad);
}

int MakeGraphFromDib(const BITMAPINFO *info, const void *bits, const BITMAPINFO *alphaInfo, const void *alphaBits,
                     int ignored, int mirror)
{
    return MakeGraphFromDibLoad(info, bits, alphaInfo, alphaBits, ignored, mirror, IsAsyncLoadEnabled());
}

int MakeGraphFromBaseImageEx(const BASEIMAGE *image, const BASEIMAGE *alpha, int ignored, int mirror)
{
    return LoadFromMemory(BaseImageSource(image, alpha), 0, -1, ignored, mirror, IsAsyncLoadEnabled());
}

// Defaults ignored to 1 and mirror to 0, the values the rectangle and raw-row forms also pass.
int MakeGraphFromBaseImage(const BASEIMAGE *image) { return MakeGraphFromBaseImageEx(image, nullptr, 1, 0); }

int MakeGraphFromBaseImageOpt(const BASEIMAGE *image, int ignored, int mirror)
{
    return MakeGraphFromBaseImageEx(image, nullptr, ignored, mirror);
}

// An out-of-range or block-compressed rectangle returns -1 with nothing loaded.
int MakeGraphFromBaseImageRect(const BASEIMAGE *image, int x, int y, int width, int height)
{
    BASEIMAGE view;
    if (!MakeRectView(image, x, y, width, height, &view)) return -1;
    return MakeGraphFromBaseImageEx(&view, nullptr, 1, 0);
}

// The DIB is built first; a bad size or pitch, or a failed copy, returns -1 without calling the
// core.
int MakeGraphFromRgbBits(int width, int height, int pitch, const void *bits, const void *alphaBits, int graph)
{
    const RgbBitsDib dib(width, height, pitch, bits, alphaBits);
    if (!dib.ready()) return -1;
    // graph -1 makes a new graph; any other handle is refilled with reuse 1.
    if (graph == -1) return LoadFromMemory(dib.source(), 0, -1, 1, 0, 0);
    return LoadFromMemory(dib.source(), 1, graph, 1, 0, 0);
}

// ---- New divided graphs ----------------------------------------------------------------------------------

int CreateDividedGraphsFromMemory(const void *fileImage, int size, int count, int across, int down, int cellWidth,
                                  int cellHeight, int *handles, int ignored, int mirror, const void *alphaFileImage,
                                  int alphaSize)
{
    // Integer cell sizes and reuse 0, so the cells become new graphs rather than a refill.
    return LoadDividedFromMemory(FileImageSource(fileImage, size, alphaFileImage, alphaSize), count, across, down,
                                 IntCells(cellWidth, cellHeight), handles, ignored, mirror, 0, IsAsyncLoadEnabled());
}

int CreateDividedGraphsFromMemoryF(const void *fileImage, int size, int count, int across, int down,
                                   float cellWidth, float cellHeight, int *handles, int ignored, int mirror,
                                   const void *alphaFileImage, int alphaSize)
{
    // The float cell sizes go through FloatCells, which sets the flag and derives the integer
    // sizes.
    return LoadDividedFromMemory(FileImageSource(fileImage, size, alphaFileImage, alphaSize), count, across, down,
                                 FloatCells(cellWidth, cellHeight), handles, ignored, mirror, 0,
                                 IsAsyncLoadEnabled());
}

// Takes the cell sizes raw, so the caller must keep floatFlag and the integer and float sizes in
// agreement; nothing here derives one from the other.
int MakeDividedGraphsFromDibLoad(const BITMAPINFO *info, const void *bits, int count, int across, int down,
                                 int floatFlag, int cellWidth, float cellWidthF, int cellHeight, float cellHeightF,
                                 int *handles, int ignored, int mirror, const BITMAPINFO *alphaInfo,
                                 const void *alphaBits, int asyncLoad)
{
    const CellSize cells = {floatFlag, cellWidth, cellWidthF, cellHeight, cellHeightF};
    return LoadDividedFromMemory(DibSource(info, bits, alphaInfo, alphaBits), count, across, down, cells, handles,
                                 ignored, mirror, 0, asyncLoad);
}

int MakeDividedGraphsFromDib(const BITMAPINFO *info, const void *bits, int count, int across, int down, int cellWidth,
                             int cellHeight, int *handles, int ignored, int mirror, const BITMAPINFO *alphaInfo,
                             const void *alphaBits)
{
    return LoadDividedFromMemory(DibSource(info, bits, alphaInfo, alphaBits), count, across, down,
                                 IntCells(cellWidth, cellHeight), handles, ignored, mirror, 0, IsAsyncLoadEnabled());
}

int MakeDividedGraphsFromDibF(const BITMAPINFO *info, const void *bits, int count, int across, int down,
                              float cellWidth, float cellHeight, int *handles, int ignored, int mirror,
                              const BITMAPINFO *alphaInfo, const void *alphaBits)
{
    return LoadDividedFromMemory(DibSource(info, bits, alphaInfo, alphaBits), count, across, down,
                                 FloatCells(cellWidth, cellHeight), handles, ignored, mirror, 0, IsAsyncLoadEnabled());
}

int MakeDividedGraphsFromBaseImage(const BASEIMAGE *image, const BASEIMAGE *alpha, int count, int across, int down,
                                   int cellWidth, int cellHeight, int *handles, int ignored, int mirror)
{
    return LoadDividedFromMemory(BaseImageSource(image, alpha), count, across, down, IntCells(cellWidth, cellHeight),
                                 handles, ignored, mirror, 0, IsAsyncLoadEnabled());
}

int MakeDividedGraphsFromBaseImageF(const BASEIMAGE *image, const BASEIMAGE *alpha, int count, int across, int down,
                                    float cellWidth, float cellHeight, int *handles, int ignored, int mirror)
{
    return LoadDividedFromMemory(BaseImageSource(image, alpha), count, across, down,
                                 FloatCells(cellWidth, cellHeight), handles, ignored, mirror, 0, IsAsyncLoadEnabled());
}

int MakeDividedGraphsFromBaseImageSimple(const BASEIMAGE *image, int count, int across, int down, int cellWidth,
                                         int cellHeight, int *handles)
{
    // No alpha, ignored 1 and mirror 0, forwarded to the full form with the same cell sizes.
    return MakeDividedGraphsFromBaseImage(image, nullptr, count, across, down, cellWidth, cellHeight, handles, 1, 0);
}

int MakeDividedGraphsFromBaseImageSimpleF(const BASEIMAGE *image, int count, int across, int down, float cellWidth,
                                          float cellHeight, int *handles)
{
    return MakeDividedGraphsFromBaseImageF(image, nullptr, count, across, down, cellWidth, cellHeight, handles, 1, 0);
}

int MakeDividedGraphsFromBaseImageOpt(const BASEIMAGE *image, int count, int across, int down, int cellWidth,
                                      int cellHeight, int *handles, int ignored, int mirror)
{
    // No alpha image; ignored and mirror are passed through.
    return MakeDividedGraphsFromBaseImage(image, nullptr, count, across, down, cellWidth, cellHeight, handles,
                                          ignored, mirror);
}

int MakeDividedGraphsFromBaseImageOptF(const BASEIMAGE *image, int count, int across, int down, float cellWidth,
                                       float cellHeight, int *handles, int ignored, int mirror)
{
    return MakeDividedGraphsFromBaseImageF(image, nullptr, count, across, down, cellWidth, cellHeight, handles,
                                           ignored, mirror);
}

// Same defaults as the single raw-row form: ignored 1, mirror 0, reuse 0; the copies in dib are
// freed when the call returns.
int MakeDividedGraphsFromRgbBits(int width, int height, int pitch, const void *bits, int count, int across, int down,
                                 int cellWidth, int cellHeight, int *handles, const void *alphaBits)
{
    const RgbBitsDib dib(width, height, pitch, bits, alphaBits);
    if (!dib.ready()) return -1;
    return LoadDividedFromMemory(dib.source(), count, across, down, IntCells(cellWidth, cellHeight), handles, 1, 0, 0,
                                 0);
}

int MakeDividedGraphsFromRgbBitsF(int width, int height, int pitch, const void *bits, int count, int across,
                                  int down, float cellWidth, float cellHeight, int *handles, const void *alphaBits)
{
    // Differs from the integer form only in taking its cells from FloatCells.
    const RgbBitsDib dib(width, height, pitch, bits, alphaBits);
    if (!dib.ready()) return -1;
    return LoadDividedFromMemory(dib.source(), count, across, down, FloatCells(cellWidth, cellHeight), handles, 1, 0,
                                 0, 0);
}

// ---- Refills ------------------------------------------------------------------------------------------------

int RefillGraphFromFileImage(const void *fileImage, int size, int graph, const void *alphaFileImage, int alphaSize,
                             int ignored, int mirror)
{
    // reuse 1 makes graph the target. Unlike the raw-row refill, -1 is not refused here and
    // reaches the core as the graph to refill.
    return LoadFromMemory(FileImageSource(fileImage, size, alphaFileImage, alphaSize), 1, graph, ignored, mirror,
                          IsAsyncLoadEnabled());
}

int RefillGraphFromDib(const BITMAPINFO *info, const void *bits, int graph, const BITMAPINFO *alphaInfo,
                       const void *alphaBits, int ignored, int mirror)
{
    return LoadFromMemory(DibSource(info, bits, alphaInfo, alphaBits), 1, graph, ignored, mirror,
                          IsAsyncLoadEnabled());
}

int RefillGraphFromBaseImageEx(const BASEIMAGE *image, const BASEIMAGE *alpha, int graph, int ignored, int mirror)
{
    // The alpha image may be null, in which case only colour is refilled.
    return LoadFromMemory(BaseImageSource(image, alpha), 1, graph, ignored, mirror, IsAsyncLoadEnabled());
}

int RefillGraphFromBaseImageOpt(const BASEIMAGE *image, int graph, int ignored, int mirror)
{
    return RefillGraphFromBaseImageEx(image, nullptr, graph, ignored, mirror);
}

int RefillGraphFromBaseImage(const BASEIMAGE *image, int graph)
{
    return RefillGraphFromBaseImageEx(image, nullptr, graph, 1, 0);
}

// Same view as the new-graph rectangle form, refilled with ignored 1 and mirror 0.
int RefillGraphFromBaseImageRect(const BASEIMAGE *image, int x, int y, int width, int height, int graph)
{
    BASEIMAGE view;
    if (!MakeRectView(image, x, y, width, height, &view)) return -1;
    return RefillGraphFromBaseImageEx(&view, nullptr, graph, 1, 0);
}

int RefillGraphFromRgbBits(int width, int height, int pitch, const void *bits, int graph, const void *alphaBits)
{
    // Needed because MakeGraphFromRgbBits reads -1 as a request for a new graph, so a refill of -1
    // would create one instead of failing.
    if (graph == -1) return -1;
    return MakeGraphFromRgbBits(width, height, pitch, bits, alphaBits, graph);
}

int RefillDividedGraphsFromFileImage(const void *fileImage, int size, int count, int across, int down,
                                     int cellWidth, int cellHeight, int *handles, int ignored, int mirror,
                                     const void *alphaFileImage, int alphaSize)
{
    // reuse 1: the cells refill the graphs already named in handles instead of making new ones.
    return LoadDividedFromMemory(FileImageSource(fileImage, size, alphaFileImage, alphaSize), count, across, down,
                                 IntCells(cellWidth, cellHeight), handles, ignored, mirror, 1, IsAsyncLoadEnabled());
}

int RefillDividedGraphsFromFileImageF(const void *fileImage, int size, int count, int across, int down,
                                      float cellWidth, float cellHeight, int *handles, int ignored, int mirror,
                                      const void *alphaFileImage, int alphaSize)
{
    return LoadDividedFromMemory(FileImageSource(fileImage, size, alphaFileImage, alphaSize), count, across, down,
                                 FloatCells(cellWidth, cellHeight), handles, ignored, mirror, 1,
                                 IsAsyncLoadEnabled());
}

int RefillDividedGraphsFromDib(const BITMAPINFO *info, const void *bits, int count, int across, int down,
                               int cellWidth, int cellHeight, int *handles, int ignored, int mirror,
                               const BITMAPINFO *alphaInfo, const void *alphaBits)
{
    return LoadDividedFromMemory(DibSource(info, bits, alphaInfo, alphaBits), count, across, down,
                                 IntCells(cellWidth, cellHeight), handles, ignored, mirror, 1, IsAsyncLoadEnabled());
}

int RefillDividedGraphsFromDibF(const BITMAPINFO *info, const void *bits, int count, int across, int down,
                                float cellWidth, float cellHeight, int *handles, int ignored, int mirror,
                                const BITMAPINFO *alphaInfo, const void *alphaBits)
{
    return LoadDividedFromMemory(DibSource(info, bits, alphaInfo, alphaBits), count, across, down,
                                 FloatCells(cellWidth, cellHeight), handles, ignored, mirror, 1, IsAsyncLoadEnabled());
}

int RefillDividedGraphsFromBaseImage(const BASEIMAGE *image, const BASEIMAGE *alpha, int count, int across, int down,
                                     int cellWidth, int cellHeight, int *handles, int ignored, int mirror)
{
    // The alpha image may be null; reuse 1 as in the other divided refills.
    return LoadDividedFromMemory(BaseImageSource(image, alpha), count, across, down, IntCells(cellWidth, cellHeight),
                                 handles, ignored, mirror, 1, IsAsyncLoadEnabled());
}

int RefillDividedGraphsFromBaseImageF(const BASEIMAGE *image, const BASEIMAGE *alpha, int count, int across,
                                      int down, float cellWidth, float cellHeight, int *handles, int ignored,
                                      int mirror)
{
    return LoadDividedFromMemory(BaseImageSource(image, alpha), count, across, down,
                                 FloatCells(cellWidth, cellHeight), handles, ignored, mirror, 1, IsAsyncLoadEnabled());
}

int RefillDividedGraphsFromBaseImageOpt(const BASEIMAGE *image, int count, int across, int down, int cellWidth,
                                        int cellHeight, int *handles, int ignored, int mirror)
{
    // No alpha image; otherwise the full divided refill with the caller's ignored and mirror.
    return RefillDividedGraphsFromBaseImage(image, nullptr, count, across, down, cellWidth, cellHeight, handles,
                                            ignored, mirror);
}

int RefillDividedGraphsFromBaseImageOptF(const BASEIMAGE *image, int count, int across, int down, float cellWidth,
                                         float cellHeight, int *handles, int ignored, int mirror)
{
    return RefillDividedGraphsFromBaseImageF(image, nullptr, count, across, down, cellWidth, cellHeight, handles,
                                             ignored, mirror);
}

} // namespace Quarn
