// Giving graphs their image and their pixels: the creation parameters taken
// from the settings, the set-up core that makes an ORIGIMAGE (texture pieces
// through the back end, or one memory image in software), blank and drawable
// graphs, the set-up from a BASEIMAGE with its transparent-colour processing,
// the transfer of image rectangles, filling graphs and copying draw targets
// into graphs. Every way of making a graph ends here: loads, divided graphs,
// fonts, filters, movies and the back ends.

#include "Graphics/QnGraph.h"

#include "Base/QnASyncLoad.h"
#include "Image/QnBaseImage.h"
#include "Graphics/QnGraphicsHw.h"
#include "Graphics/QnGraphicsState.h"
#include "Base/QnHandle.h"
#include "Base/QnLibraryFlags.h"
#include "Base/QnLog.h"
#include "Image/QnMemImg.h"
#include "Base/QnMemory.h"
#include "System/QnWindow.h"

#include <algorithm>
#include <cstring>

namespace Quarn {

namespace {

// Only codes 1 to 5 count as 4 x 4 block formats here. They set the piece grid's block flag and
// round transfer rectangles up to multiples of 4. Other nonzero compression codes do neither.
bool IsBlockCompressed(int code) { return code >= 1 && code <= 5; }
int ClampByte(int value) { return std::clamp(value, 0, 255); }
// Rounds up to a multiple of 4 by adding 3 and clearing the low two bits. For example, 5 gives 8,
// 8 stays 8 and 0 stays 0.
int RoundUp4(int value) { return (value + 3) & ~3; }

// Larger sizes are refused by the division or by the memory image.
bool GraphSizeValid(int width, int height) { return width > 0 && height > 0; }

// Frees the record's image only while its reference count is zero, so an image that a handle still
// counts is left alone. The pointer is cleared afterwards so that nothing later reaches the freed
// block through the record.
void ReleaseOrigImageAllocation(GRAPHDATA *record)
{
    if (record != nullptr && record->image != nullptr && record->image->referenceCount == 0) {
        // A failed memory-image set-up may leave its store attached.
        if (!IsHardwareOrigImage(record->image) && record->image->soft.store != nullptr &&
            !IsMemImgValid(&record->image->soft))
            QN_FREE(record->image->soft.store);
        QN_FREE(record->image);
        record->image = nullptr;
    }
}

// Makes the software image. A blend graph gets an 8-bit single-channel memory image and keeps
// format index 0 from the zero-filled allocation. Every other image is 16 or 32-bit, with or
// without alpha, and its format index is set to match.
int SetupSoftImage(ORIGIMAGE *image, const GRAPHCREATEPARAM *param, int width, int height, int palette)
{
    const TEXFORMATREQUEST &r = image->request;
    if (r.blendGraph) {
        if (SetupMemImg(&image->soft, width, height, -1, 0, MEMIMG_SINGLE_CHANNEL_8, 0, 0, 0, nullptr) != 0)
            return WriteLogTextUtf16(L"ブレンド画像用メモリイメージの作成に失敗しました\n");
        return 0;
    }
    const bool alpha = r.alphaChannel != 0, deep = r.colorBits != 16;
    // The four software indices sit next to each other. 32-bit with alpha gives 52, 32-bit without
    // alpha gives 51, 16-bit with alpha gives 50, and 16-bit without alpha gives 49.
    image->formatIndex = SOFT_FORMAT_32_ALPHA - (alpha ? 0 : 1) - (deep ? 0 : 2);
    const int type = deep ? MEMIMG_COLOR_32 : MEMIMG_COLOR_16;
    // A paletted image gets no packed key here. Its transparent index is found after each transfer
    // by FindTransparentPaletteIndex.
    uint32_t key = 0xFFFF;
    if (!palette) {
        const uint32_t c = param->colorKey;
        // The key is packed into the image's own pixel format with alpha 255, so it can be
        // compared with stored pixels directly.
        key = PackFormatColor(GetMemImgColorFormat(type, alpha, 0), int(c >> 16 & 0xFF), int(c >> 8 & 0xFF),
                              int(c & 0xFF), 255);
    }
    if (SetupMemImg(&image->soft, width, height, -1, key, type, palette, alpha, 1, nullptr) != 0)
        return WriteLogTextUtf16(L"メモリイメージの作成に失敗しました\n");
    return 0;
}

// The transparent colour's index in a palette store: the first entry equal
// to it (low 24 bits of 32-bit entries), else 0.
void FindTransparentPaletteIndex(MEMIMGSTORE *store, uint32_t colorKey)
{
    // Entries are pixels of the store's kind without the palette.
    const uint32_t key = PackFormatColor(GetMemImgColorFormat(store->colorType, 0, 0), int(colorKey >> 16 & 0xFF),
                                         int(colorKey >> 8 & 0xFF), int(colorKey & 0xFF), 255);
    // When no entry matches, index 0 is kept, so the first palette entry becomes the transparent
    // one.
    uint32_t index = 0;
    for (uint32_t i = 0; i < 256; ++i) {
        // 16-bit entries are compared whole. 32-bit entries are compared on their colour bits
        // only, so an entry's alpha byte does not stop a match.
        const bool match = store->colorType == MEMIMG_COLOR_16
                               ? static_cast<const uint16_t *>(store->palette)[i] == (key & 0xFFFF)
                               : (static_cast<const uint32_t *>(store->palette)[i] & 0xFFFFFF) == (key & 0xFFFFFF);
        if (match) {
            index = i;
            break;
        }
    }
    store->transparentColor = index;
}

// The key colour turned into alpha 0, and each keyed pixel beside an opaque
// one takes that pixel's colour, so filtering at the edge does not bleed the
// key colour in.
int MakeKeyToAlphaCopy(const BASEIMAGE *source, uint32_t key, BASEIMAGE *copy)
{
    // The copy is always 32-bit ARGB, whatever the source format is. The caller frees its pixels.
    // The only failure is the allocation of the copy, which returns -1.
    if (CreateArgb8BaseImage(source->width, source->height, copy) < 0) return -1;
    const bool hasAlpha = source->format.alphaWidth != 0;
    const int w = source->width, h = source->height;
    auto rgb = [&](int x, int y) { return GetBaseImagePixelArgb(source, x, y) & 0xFFFFFFu; };
    auto put = [&](int x, int y, uint32_t argb) {
        std::memcpy(static_cast<uint8_t *>(copy->pixels) + size_t(y) * copy->pitch + size_t(x) * 4, &argb, 4);
    };
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint32_t argb = GetBaseImagePixelArgb(source, x, y);
            // Key pixels keep their colour but get alpha 0. Other pixels keep the source alpha, or
            // are made fully opaque when the source has no alpha channel.
            if ((argb & 0xFFFFFFu) == key) put(x, y, argb & 0xFFFFFFu);
            else put(x, y, hasAlpha ? argb : (argb | 0xFF000000u));
        }
    }
    constexpr int dx[4] = {-1, 0, 1, 0}, dy[4] = {0, -1, 0, 1};
    // The second pass reads the source, not the copy, so a pixel that was recoloured does not
    // spread further. Only the four direct neighbours of a non-key pixel are touched. When a key
    // pixel borders several non-key pixels, the last one in scan order wins.
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint32_t own = rgb(x, y);
            if (own == key) continue;
            for (int k = 0; k < 4; ++k) {
                const int nx = x + dx[k], ny = y + dy[k];
                if (nx < 0 || ny < 0 || nx >= w || ny >= h || rgb(nx, ny) != key) continue;
                // The neighbour takes the colour of the non-key pixel but stays at alpha 0,
                // because own holds only the low 24 bits.
                put(nx, ny, own);
            }
        }
    }
    return 0;
}

// The argument tuple's order (parameters, graph, width, height, ignored, palette, palette bits,
// alpha) must match the Pack call in CreateGraphFromParams field for field.
int CreateGraphAsyncCallback(AsyncLoadItem *item);
using CreateGraphArguments =
    AsyncLoadArguments<GRAPHCREATEPARAM, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t>;

int CreateGraphAsyncCallback(AsyncLoadItem *item)
{
    // Runs on a worker, so the set-up gets asyncFlag 1, no compression and a full mip chain.
    const auto [param, graph, width, height, ignored, palette, paletteBits, alpha] = CreateGraphArguments::Unpack(item);
    const int result = SetupGraphImage(&param, graph, width, height, ignored, alpha, palette, paletteBits, 0, -1, 1);
    // The callback returns 0 whatever the set-up gave. A failure shows only as the handle being
    // deleted when the loading mark ends.
    EndGraphHandleLoad(graph, result != 0, 1);
    return 0;
}

// A new graph's handle, or -1 with the handle deleted when its set-up failed.
int FinishWorkerGraph(int graph, int result, int asyncFlag)
{
    // EndGraphHandleLoad returns -1 when it deleted the graph, and it deletes the graph exactly
    // when the set-up result was nonzero.
    return EndGraphHandleLoad(graph, result != 0, asyncFlag) == 0 ? graph : -1;
}

} // namespace

// ---- Creation parameters ---------------------------------------------------------------------

int InitGraphCreateParams(GRAPHCREATEPARAM *param)
{
    // Copies the creation settings. Two settings are stored inverted: managed is the opposite of
    // the unmanaged setting, and renderTargetDepth is the opposite of the no-depth setting.
    // floatFlag, channelCount, reserved and mipCount stay zero.
    const GraphicsStateRecord &g = GraphicsState;
    *param = {};
    param->colorKey = g.transparentColor;
    param->colorBits = g.createColorBits;
    param->channelBits = g.createChannelBits;
    param->alphaTest = g.createAlphaTest;
    param->alphaChannel = g.createAlpha;
    param->cubeMap = g.createCubeMap;
    param->blendGraph = g.createBlendGraph;
    param->managed = g.createUnmanagedTexture == 0 ? 1 : 0;
    param->textureOption = g.createTextureOption;
    param->renderTarget = g.createRenderTarget;
    param->renderTargetAlpha = g.createRenderTargetAlpha;
    param->renderTargetFloat = g.createRenderTargetFloat;
    param->renderTargetDepth = g.createRenderTargetNoDepth == 0 ? 1 : 0;
    param->renderTargetMipCount = g.createRenderTargetMipCount;
    param->renderTargetChannelCount = g.createRenderTargetChannelCount;
    param->renderTargetDepthBits = g.createRenderTargetDepthBits;
    param->multisampleCount = g.createMultisampleCount;
    param->multisampleQuality = g.createMultisampleQuality;
    param->maxTextureSize = g.createMaxTextureSize;
    param->spare = g.createSpare;
    param->noAlphaFile = g.createNoAlphaFile;
    param->noPalette = g.createNoPalette;
    param->keep = g.createKeep;
    return 0;
}

// Ignores the settings. It uses the fixed key 0xFF00FF, a managed texture, a single mip level and
// no alpha-file lookup.
int InitPlainGraphCreateParams(GRAPHCREATEPARAM *param, int colorBits, int alphaChannel, int alphaTest)
{
    *param = {};
    param->colorKey = 0xFF00FF;
    param->colorBits = colorBits;
    param->alphaChannel = alphaChannel;
    param->alphaTest = alphaTest;
    param->managed = 1;
    param->mipCount = 1;
    param->spare = 1;
    param->noAlphaFile = 1;
    return 0;
}

// Leaves managed and renderTargetDepth at zero. Because SetupGraphImage needs renderTargetDepth to
// make a depth buffer, these drawable graphs get none.
int InitDrawableGraphCreateParams(GRAPHCREATEPARAM *param, int colorBits, int alphaChannel)
{
    *param = {};
    param->colorKey = 0xFF00FF;
    param->colorBits = colorBits;
    param->alphaChannel = alphaChannel;
    param->renderTarget = 1;
    param->renderTargetAlpha = alphaChannel;
    param->mipCount = 1;
    param->spare = 1;
    param->noAlphaFile = 1;
    return 0;
}

int InitGraphCreateParamsWithSwitches(GRAPHCREATEPARAMSWITCHES *param)
{
    InitGraphCreateParams(&param->param);
    param->noTransparentTransfer = GraphicsState.noTransparentTransfer;
    param->keyToAlpha = GraphicsState.keyToAlpha;
    param->topLeftKey = GraphicsState.topLeftKey;
    return 0;
}

// Fills only the head of the load block. Source, division and handle fields are left as they are,
// so the caller must set them.
int InitGraphLoadParamHead(GRAPHLOADPARAM *param)
{
    InitImageLoadParam(&param->imageParam, 0);
    InitMovieOpenParams(&param->movieParam);
    InitGraphCreateParams(&param->createParam);
    param->noTransparentTransfer = GraphicsState.noTransparentTransfer;
    param->keyToAlpha = GraphicsState.keyToAlpha;
    param->topLeftKey = GraphicsState.topLeftKey;
    param->noRestoreData = GraphicsState.noRestoreData;
    return 0;
}

// ---- The set-up core ----------------------------------------------------------------------------

int SetupGraphImage(const GRAPHCREATEPARAM *param, int graph, int width, int height, int, int alphaChannel,
                    int palette, int paletteBits, int compression, int mipCount, int asyncFlag)
{
    // LookupGraph(graph, 1) accepts a graph that is still loading, because workers set up graphs
    // they hold a loading mark on.
    if (!GraphSizeValid(width, height) || LookupGraph(graph, 1) == nullptr) return -1;
    TEXFORMATREQUEST request;
    BuildTextureFormatRequest(&request, param, width, height, alphaChannel, palette, paletteBits, compression,
                              mipCount);
    const int blockFlag = IsBlockCompressed(request.compression) ? 1 : 0;
    const bool hardware = request.software == 0;
    int pieceCount = 0;
    size_t bytes = sizeof(ORIGIMAGE);
    if (hardware) {
        // The first call passes null only to count the pieces, so the single allocation can hold
        // the record, the pieces and one back-end block per piece. On a 64-bit build each piece
        // adds 32 + 72 = 104 bytes.
        pieceCount = BuildTexturePieceGrid(width, height, param->maxTextureSize, blockFlag, nullptr);
        if (pieceCount <= 0) return -1;
        bytes += size_t(pieceCount) * (sizeof(TEXTUREPIECE) + GRAPH_BACKEND_BLOCK_WORDS * sizeof(void *));
    }
    ORIGIMAGE *image = static_cast<ORIGIMAGE *>(QN_ALLOC_ZEROED(bytes));
    if (image == nullptr)
        return WriteLogTextUtf16(L"グラフィックのオリジナル画像データ保存用メモリの確保に失敗しました\n");
    GRAPHDATA *record = LookupGraph(graph, 1);
    record->image = image;
    image->request = request;
    // The request marks every software image a render target, so only the parameters' flag
    // together with the request decides whether the graph is a draw target.
    image->drawable = param->renderTarget != 0 && request.renderTarget != 0;
    image->colorKey = param->colorKey;
    record->keep = param->keep;
    record->x = record->y = 0;
    record->xF = record->yF = 0.0f;
    record->width = width;
    record->height = height;
    record->widthF = static_cast<float>(width);
    record->heightF = static_cast<float>(height);
    image->width = width;
    image->height = height;

    if (hardware) {
        TEXTUREPIECE *pieces = OrigImagePieces(image);
        // Same arguments as the counting call, so the same number of pieces is written into the
        // space that follows the record.
        BuildTexturePieceGrid(width, height, param->maxTextureSize, blockFlag, pieces);
        // The back-end blocks start right after the last piece. Each piece gets its own nine-word
        // slice of them.
        void **blocks = reinterpret_cast<void **>(pieces + pieceCount);
        for (int i = 0; i < pieceCount; ++i) pieces[i].deviceObjects = blocks + i * GRAPH_BACKEND_BLOCK_WORDS;
        image->formatIndex = SelectTextureFormatIndex(&request);
        image->hardware.pieceCount = pieceCount;
        image->hardware.mipCount = request.mipCount;
        if (request.renderTarget && param->renderTargetDepth) {
            image->depthBuffer = 1;
            // Any other depth-bit setting falls back to format 0. For example, 24 gives 1, 32
            // gives 2, and 0 or 16 gives 0.
            image->depthFormat = param->renderTargetDepthBits == 24 ? 1 : param->renderTargetDepthBits == 32 ? 2 : 0;
        }
        // The count is set before the back end runs. If the back end fails, the function returns
        // -1 with the image still attached to the record with count 1.
        image->referenceCount = 1;
        if (G_Hw_CreateGraphTextures(image, asyncFlag) < 0) return -1;
    } else {
        image->referenceCount = 1;
        if (SetupSoftImage(image, param, width, height, palette) != 0) {
            // Nothing of the image exists: the deletion must not release a store.
            image->referenceCount = 0;
            ReleaseOrigImageAllocation(record);
            return -1;
        }
    }
    // The draw list is built from the whole-image rectangle just written into the record.
    return BuildGraphDrawList(graph, 0, asyncFlag);
}

int CreateGraphFromParams(const GRAPHCREATEPARAM *param, int width, int height, int ignored, int paletted,
                          int paletteBits, int asyncLoad, int asyncFlag)
{
    if (!GraphSizeValid(width, height)) return -1;
    // Only the main thread waits while the application is inactive. Workers never block here.
    if (!asyncFlag) WaitWhileInactive();
    const int graph = AddGraphHandle(asyncFlag);
    if (graph == -1) return -1;
    // Builds the graph straight away when no asynchronous load is wanted or when already on a
    // worker. Otherwise it queues the build and returns the handle at once, and the handle stays
    // marked as loading until the callback ends that mark.
    if (!asyncLoad || asyncFlag) {
        const int result = SetupGraphImage(param, graph, width, height, ignored, param->alphaChannel, paletted,
                                           paletteBits, 0, -1, asyncFlag);
        return FinishWorkerGraph(graph, result, asyncFlag);
    }
    AsyncLoadItem *item = CreateGraphArguments::Pack(CreateGraphAsyncCallback, *param, graph, width, height, ignored,
                                                     paletted, paletteBits, param->alphaChannel);
    if (QueueHandleAsyncLoad(graph, item) != 0) {
        // If queuing fails, the new handle is deleted, so the caller never sees a handle that has
        // no image and nothing to build one.
        DeleteHandle(graph);
        return -1;
    }
    return graph;
}

int CreateBlankGraph(int width, int height, int ignored)
{
    GRAPHCREATEPARAM param;
    InitGraphCreateParams(&param);
    return CreateGraphFromParams(&param, width, height, ignored, 0, 0, IsAsyncLoadEnabled(), 0);
}

int CreateScreenGraph(int width, int height, int alphaChannel)
{
    // A screen graph with alpha is refused without hardware. Screen graphs are always built
    // synchronously.
    if (alphaChannel && !GraphicsState.hardware) return -1;
    GRAPHCREATEPARAM param;
    InitGraphCreateParams(&param);
    param.renderTarget = 1;
    param.renderTargetAlpha = alphaChannel;
    param.alphaChannel = alphaChannel;
    return CreateGraphFromParams(&param, width, height, 0, 0, 0, 0, 0);
}

// ---- Set-up from base images -------------------------------------------------------------------------

int SetupGraphForBaseImage(GRAPHCREATEPARAM *param, int graph, const BASEIMAGE *image, const BASEIMAGE *alpha,
                           int ignored, int asyncFlag)
{
    if (!asyncFlag) WaitWhileInactive();
    // A separate alpha image must be exactly the colour image's size.
    if (alpha != nullptr && (alpha->width != image->width || alpha->height != image->height)) return -1;
    // cubeMap is written into the caller's parameters. The channel overrides below go only into
    // the local copy.
    param->cubeMap = image->faceCount == 6 ? 1 : 0;
    const COLORFORMAT &f = image->format;
    const bool hasAlpha = f.alphaWidth != 0;
    // A palette is used only for uncompressed 1-byte pixels with no separate alpha image and
    // palettes allowed. In software, a palette is also refused when the image has its own alpha
    // channel.
    const bool palette = f.compressedCode == 0 && f.bytesPerPixel == 1 && !(!GraphicsState.hardware && hasAlpha) &&
                         alpha == nullptr && param->noPalette == 0;
    GRAPHCREATEPARAM local = *param;
    // Images with channel-based formats carry their float flag and channel count into the
    // render-target fields or the plain fields, depending on which kind of graph is being made.
    if (f.channelCount != 0 && f.channelBits != 0) {
        local.channelBits = f.channelBits;
        if (local.renderTarget) {
            local.renderTargetFloat = f.floatFlag;
            local.renderTargetChannelCount = f.channelCount;
        } else {
            local.floatFlag = f.floatFlag;
            local.channelCount = f.channelCount;
        }
    }
    // An image with no mip levels asks for a full chain (-1). The palette depth is always 8 bits.
    return SetupGraphImage(&local, graph, image->width, image->height, ignored, hasAlpha || alpha != nullptr,
                           palette ? 1 : 0, 8, f.compressedCode, image->mipCount == 0 ? -1 : image->mipCount,
                           asyncFlag);
}

int SetupGraphFromBaseImage(GRAPHCREATEPARAMSWITCHES *param, int reuse, int graph, const BASEIMAGE *image,
                            const BASEIMAGE *alpha, int ignored, int asyncFlag)
{
    if (image == nullptr || image->pixels == nullptr) return -1;
    // These are shallow copies, so the format updates below change only the copies and never the
    // caller's images. Their pixels are still shared with the caller's images.
    BASEIMAGE color = *image, alphaCopy = alpha != nullptr ? *alpha : BASEIMAGE{};
    BASEIMAGE keyed = {};
    // Key-to-alpha processing applies only to new graphs, with transparent transfer on and plain
    // uncompressed colour images.
    const bool keying = !reuse && param->keyToAlpha && !param->noTransparentTransfer &&
                        image->format.compressedCode == 0 && image->format.channelCount == 0;
    if (keying) {
        if (MakeKeyToAlphaCopy(image, param->param.colorKey & 0xFFFFFFu, &keyed) < 0) return -1;
        color = keyed;
    }
    UpdateColorFormatUnusedBits(&color.format);
    if (alpha != nullptr) UpdateColorFormatUnusedBits(&alphaCopy.format);
    const BASEIMAGE *alphaImage = alpha != nullptr ? &alphaCopy : nullptr;
    const int transparent = param->noTransparentTransfer ? 0 : 1;
    int result = -1;
    if (reuse) {
        const GRAPHDATA *record = LookupGraph(graph, asyncFlag);
        // Re-transfer works only into a graph of exactly the image's size. Any mismatch leaves
        // result at -1 without touching the graph.
        const bool sizeMatches = record != nullptr && record->width == color.width && record->height == color.height &&
                                 (alpha == nullptr || (alpha->width == color.width && alpha->height == color.height));
        if (sizeMatches) result = BltBaseImageToGraph(&color, alphaImage, 0, 0, graph, transparent, asyncFlag);
    } else {
        // The top-left pixel replaces the key only after keying has already used the old key. The
        // new key is then the one stored on the image.
        if (param->topLeftKey) param->param.colorKey = GetBaseImagePixelArgb(&color, 0, 0) & 0xFFFFFFu;
        result = SetupGraphForBaseImage(&param->param, graph, &color, alphaImage, ignored, asyncFlag);
        if (result == 0) result = BltBaseImageToGraph(&color, alphaImage, 0, 0, graph, transparent, asyncFlag);
    }
    if (keying) FreeBaseImagePixels(&keyed);
    return result;
}

int NewGraphFromBaseImage(const BASEIMAGE *image, const BASEIMAGE *alpha, int ignored, int asyncFlag)
{
    if (image == nullptr) return -1;
    const int graph = AddGraphHandle(asyncFlag);
    if (graph == -1) return -1;
    GRAPHCREATEPARAMSWITCHES param;
    InitGraphCreateParamsWithSwitches(&param);
    return FinishWorkerGraph(graph, SetupGraphFromBaseImage(&param, 0, graph, image, alpha, ignored, asyncFlag),
                             asyncFlag);
}

// Sets up the image without transferring any pixels. It always runs synchronously on the calling
// thread.
int NewGraphForBaseImage(const BASEIMAGE *image, const BASEIMAGE *alpha, int ignored)
{
    if (image == nullptr) return -1;
    const int graph = AddGraphHandle(0);
    if (graph == -1) return -1;
    GRAPHCREATEPARAM param;
    InitGraphCreateParams(&param);
    return FinishWorkerGraph(graph, SetupGraphForBaseImage(&param, graph, image, alpha, ignored, 0), 0);
}

int ReTransferBaseImageToGraph(const BASEIMAGE *image, const BASEIMAGE *alpha, int graph, int ignored)
{
    if (image == nullptr || LookupGraph(graph, 0) == nullptr) return -1;
    GRAPHCREATEPARAMSWITCHES param;
    InitGraphCreateParamsWithSwitches(&param);
    return SetupGraphFromBaseImage(&param, 1, graph, image, alpha, ignored, 0);
}

// ---- Transfers ----------------------------------------------------------------------------------------------

int BltBaseImageRectToGraph(const RECT *sourceRect, int x, int y, int graph, const BASEIMAGE *image,
                            const BASEIMAGE *alpha, int blendGraphFlag, int transparent, int wholeImage,
                            int asyncFlag)
{
    GRAPHDATA *record = LookupGraph(graph, asyncFlag);
    // The image and alpha copies below are shallow. Only their sizes may change, and pixels are
    // replaced only when decompressed.
    if (record == nullptr || record->image == nullptr || image == nullptr || sourceRect == nullptr) return -1;
    ORIGIMAGE *orig = record->image;
    BASEIMAGE color = *image, alphaCopy = alpha != nullptr ? *alpha : BASEIMAGE{};
    BASEIMAGE *alphaImage = alpha != nullptr ? &alphaCopy : nullptr;
    for (BASEIMAGE *copy : {&color, alphaImage}) {
        if (copy != nullptr && IsBlockCompressed(copy->format.compressedCode)) {
            // Block-compressed images are treated as covering whole 4 x 4 blocks. For example, a 6
            // x 5 image counts as 8 x 8.
            copy->width = RoundUp4(copy->width);
            copy->height = RoundUp4(copy->height);
        }
    }
    // Cube images and cube graphs only take transfers of their own kind.
    if ((color.faceCount != 0) != (orig->request.cubeMap != 0)) return -1;
    RECT r = *sourceRect;
    if (IsBlockCompressed(color.format.compressedCode)) {
        r = {RoundUp4(r.left), RoundUp4(r.top), RoundUp4(r.right), RoundUp4(r.bottom)};
    }
    int width = r.right - r.left, height = r.bottom - r.top;
    // An empty rectangle is a success that copies nothing. A rectangle clipped to nothing later on
    // gives -1 instead.
    if (width < 1 || height < 1) return 0;

    bool decompressColor = false, decompressAlpha = false;
    if (IsHardwareOrigImage(orig)) {
        // The hardware path decompresses only when the back end reports that the compressed
        // formats differ from the textures. The software path always decompresses compressed
        // sources.
        const int differs = G_Hw_CheckDxtFormats(orig, color.format.compressedCode,
                                                 alphaImage != nullptr ? alphaImage->format.compressedCode : -1);
        decompressColor = differs != 0 && color.format.compressedCode != 0;
        decompressAlpha = differs != 0 && alphaImage != nullptr && alphaImage->format.compressedCode != 0;
    } else {
        decompressColor = color.format.compressedCode != 0;
        decompressAlpha = alphaImage != nullptr && alphaImage->format.compressedCode != 0;
    }
    auto release = [&]() {
        if (decompressColor) FreeBaseImagePixels(&color);
        if (decompressAlpha) FreeBaseImagePixels(alphaImage);
    };
    if ((decompressColor && DecompressDxtBaseImage(&color, 0) < 0) ||
        (decompressAlpha && DecompressDxtBaseImage(alphaImage, 0) < 0)) {
        // When decompression failed, pixels that still point at the caller's image must not be
        // freed. Only buffers the decompression allocated are released.
        if (decompressColor && color.pixels == image->pixels) decompressColor = false;
        if (decompressAlpha && alphaImage->pixels == alpha->pixels) decompressAlpha = false;
        release();
        return WriteLogTextUtf16(L"標準イメージ用のメモリ確保に失敗しました\n");
    }

    int result = 0;
    if (IsHardwareOrigImage(orig)) {
        // A blend graph's texture keeps the blend value in its alpha, taken
        // from the image's red as the software renderer's blend image takes
        // it, whichever transfer fills it.
        const int blendImage = blendGraphFlag != 0 || orig->request.blendGraph != 0 ? 1 : 0;
        result = G_Hw_BltImageToGraph(&r, x, y, graph, &color, alphaImage, blendImage, transparent, wholeImage,
                                      asyncFlag) < 0
                     ? -1
                     : 0;
    } else {
        // Clipped to the image or to the graph, and to the source image.
        int destX = x, destY = y, srcX = r.left, srcY = r.top;
        // The whole-image transfer clips against the shared image. Otherwise it clips against the
        // graph's own rectangle, which is then offset into the image.
        const int limitWidth = wholeImage ? orig->width : record->width;
        const int limitHeight = wholeImage ? orig->height : record->height;
        // Each negative start shifts the other side and shrinks the size. For example, x = -3 with
        // left 0 and width 10 gives destination 0, source 3 and width 7.
        if (destX < 0) { srcX -= destX; width += destX; destX = 0; }
        if (destY < 0) { srcY -= destY; height += destY; destY = 0; }
        if (srcX < 0) { destX -= srcX; width += srcX; srcX = 0; }
        if (srcY < 0) { destY -= srcY; height += srcY; srcY = 0; }
        width = std::min({width, limitWidth - destX, color.width - srcX});
        height = std::min({height, limitHeight - destY, color.height - srcY});
        if (!wholeImage) {
            // For a graph sharing a larger image, its origin is added. A graph at x 16 writing at
            // 2 lands at 18 in the image.
            destX += record->x;
            destY += record->y;
        }
        if (width <= 0 || height <= 0) {
            result = -1;
        } else {
            if (alphaImage != nullptr) {
                // The alpha image may be smaller than the colour image, so the copy is clipped to
                // it as well.
                width = std::min(width, alphaImage->width - srcX);
                height = std::min(height, alphaImage->height - srcY);
            }
            result = CopyBaseImageToMemImg(&color, alphaImage, &orig->soft, srcX, srcY, width, height, destX, destY,
                                           transparent) < 0
                         ? -1
                         : 0;
        }
        MEMIMGSTORE *store = orig->soft.store;
        // After a successful software transfer into a paletted store, the transparent index is
        // recomputed and the run table rebuilt.
        if (result == 0 && store->paletteFlag && store->palette != nullptr) {
            // The upload classified the pixels against the old index.
            FindTransparentPaletteIndex(store, orig->colorKey);
            RebuildMemImgRunTable(store);
        }
    }
    release();
    return result;
}

int BltBaseImageToGraph(const BASEIMAGE *image, const BASEIMAGE *alpha, int sourceX, int sourceY, int graph,
                        int transparent, int asyncFlag)
{
    GRAPHDATA *record = LookupGraph(graph, asyncFlag);
    if (record == nullptr || image == nullptr) return -1;
    // Records where the image sits relative to the graph as the graph's source offset. The
    // rectangle then starts there in the image and is the image's size.
    record->sourceX = sourceX;
    record->sourceY = sourceY;
    record->sourceXF = static_cast<float>(sourceX);
    record->sourceYF = static_cast<float>(sourceY);
    const RECT source = {sourceX, sourceY, sourceX + image->width, sourceY + image->height};
    return BltBaseImageRectToGraph(&source, 0, 0, graph, image, alpha, 0, transparent, 0, asyncFlag);
}

int BltBaseImageToGraphAt(const BASEIMAGE *image, const BASEIMAGE *alpha, const RECT *source, int x, int y,
                          int graph, int transparent, int asyncFlag)
{
    GRAPHDATA *record = LookupGraph(graph, asyncFlag);
    if (record == nullptr || image == nullptr || source == nullptr) return -1;
    // The stored offset is the source rectangle's origin minus the destination. A left of 10 drawn
    // at x 4 gives 6.
    record->sourceX = source->left - x;
    record->sourceY = source->top - y;
    record->sourceXF = static_cast<float>(record->sourceX);
    record->sourceYF = static_cast<float>(record->sourceY);
    return BltBaseImageRectToGraph(source, x, y, graph, image, alpha, 0, transparent, 0, asyncFlag);
}

// ---- Filling and copying ------------------------------------------------------------------------------------------

int FillGraphColor(int graph, int red, int green, int blue, int alpha, int asyncFlag)
{
    GRAPHDATA *record = LookupGraph(graph, asyncFlag);
    if (record == nullptr || record->image == nullptr) return -1;
    // Channels are clamped into 0 to 255, so 300 becomes 255 and -5 becomes 0.
    red = ClampByte(red);
    green = ClampByte(green);
    blue = ClampByte(blue);
    alpha = ClampByte(alpha);
    if (!IsHardwareOrigImage(record->image)) {
        // The graph's own pixel value in every pixel of its view, whatever
        // clip and blend the last software draw left behind.
        MEMIMG *view = &record->view;
        if (!IsMemImgValid(view)) return -1;
        MEMIMGSTORE *store = view->store;
        // The software fill always packs alpha as 255, so the alpha argument has no effect here.
        const uint32_t value = PackFormatColor(store->colorFormat, red, green, blue, 255);
        FillMemImgRect(view, nullptr, value);
        return 0;
    }
    const int answer = G_Hw_FillGraphSolid(record, red, green, blue, alpha, asyncFlag);
    // An answer of 2 from the back end asks for the fallback. A filled ARGB image of the graph's
    // size is transferred without transparency and recorded as the graph's restore source.
    if (answer == 2) {
        BASEIMAGE filled = {};
        if (CreateArgb8BaseImage(record->width, record->height, &filled) < 0) return -1;
        FillBaseImage(&filled, red, green, blue, alpha);
        int result = BltBaseImageToGraph(&filled, nullptr, 0, 0, graph, 0, asyncFlag);
        if (result == 0)
            SetGraphSourceFull(graph, nullptr, nullptr, 0, nullptr, 0, &filled, nullptr, 0, 0, -1, asyncFlag);
        FreeBaseImagePixels(&filled);
        return result;
    }
    // Any other non-negative answer means the back end filled the graph itself.
    return answer < 0 ? -1 : 0;
}

int PaintGraphColor(int graph, int red, int green, int blue, int alpha)
{
    // A public entry on the main thread: a graph that is still loading is refused.
    if (LookupGraph(graph, 0) == nullptr) return -1;
    return FillGraphColor(graph, red, green, blue, alpha, 0);
}

int BltScreenToGraph(int source, int surface, int mip, int x1, int y1, int x2, int y2, int destX, int destY,
                     int destGraph)
{
    GRAPHDATA *dest = LookupGraph(destGraph, 0);
    if (dest == nullptr || dest->image == nullptr) return -1;
    GRAPHDATA *from = nullptr;
    int sourceWidth = 0, sourceHeight = 0;
    // A non-negative source is a graph. A negative source means the current draw target.
    if (source >= 0) {
        from = LookupGraph(source, 0);
        if (from == nullptr || from->image == nullptr) return -1;
        sourceWidth = from->width;
        sourceHeight = from->height;
    } else if (QueryDrawTargetSize(&sourceWidth, &sourceHeight) < 0) {
        return -1;
    }
    // The source rectangle must lie inside the source and be at least one pixel wide and tall.
    if (x1 < 0 || x1 >= x2 || x2 > sourceWidth || y1 < 0 || y1 >= y2 || y2 > sourceHeight) return -1;
    // The widening to 64 bits keeps a huge destX from wrapping around. For example, destX 40 with
    // a 64-wide rectangle into a 100-wide graph reaches 104 and is refused.
    if (destX < 0 || destY < 0 || int64_t(destX) + (x2 - x1) > dest->width || int64_t(destY) + (y2 - y1) > dest->height)
        return -1;
    if (!GraphicsState.hardware) {
        if (IsHardwareOrigImage(dest->image)) return -1;
        const MEMIMG *image = nullptr;
        if (from != nullptr) {
            image = &from->view;
        } else {
            // With no graph source, the first render target's memory image is used, or the screen
            // image when that target has none.
            const MEMIMG *targetImage = GetGraphMemImg(GraphicsState.renderTargets[0]);
            image = targetImage != nullptr ? targetImage : &GraphicsState.screenImage;
        }
        const RECT rect = {x1, y1, x2, y2};
        return CopyMemImgRect(&dest->view, image, &rect, destX, destY) < 0 ? -1 : 0;
    }
    // surface and mip reach only the back end. The software path ignores them.
    return G_Hw_CopyGraphRect(dest, from, source, surface, mip, sourceWidth, sourceHeight, x1, y1, x2, y2, destX,
                              destY) < 0
               ? -1
               : 0;
}

int BltGraphToGraph(int source, int x1, int y1, int x2, int y2, int destX, int destY, int destGraph)
{
    // Checking the handle first means an invalid or negative source is refused here. Without this
    // check, BltScreenToGraph would treat a negative source as the draw target.
    if (LookupGraph(source, 0) == nullptr) return -1;
    return BltScreenToGraph(source, 0, 0, x1, y1, x2, y2, destX, destY, destGraph);
}

int CopyGraphDepthBuffer(int source, int destination)
{
    GRAPHDATA *from = LookupGraph(source, 0), *to = LookupGraph(destination, 0);
    // Both graphs must have hardware images, because only the back end holds depth buffers.
    if (from == nullptr || to == nullptr || from->image == nullptr || to->image == nullptr ||
        !IsHardwareOrigImage(from->image) || !IsHardwareOrigImage(to->image))
        return -1;
    return G_Hw_CopyZBufferImage(from, to) < 0 ? -1 : 0;
}

} // namespace Quarn
