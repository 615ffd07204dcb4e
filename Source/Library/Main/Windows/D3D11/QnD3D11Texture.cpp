// Graph textures on Direct3D 11: the device objects of every texture piece
// of an ORIGIMAGE (texture, shader view, and for render targets the
// multisample texture, one render-target view per face and level and the
// piece's own depth texture with its views), created only where missing so
// that a device re-creation completes an image; their release, which first
// unbinds the shader view from every slot that holds it; the check that
// tells the front end which DXT sources to decode first; the fill of
// render-target graphs; and the front end's questions about graph objects,
// screen formats and multisample levels. The front end's graph creation,
// transfers and fills call these through the hardware list.

#include "Windows/D3D11/QnD3D11Texture.h"

#include "Windows/D3D11/QnD3D11State.h"

#include "Graphics/QnGraphicsState.h"
#include "Quarn/QnLog.h"
#include "Quarn/QnMemory.h"

namespace Quarn {

D3D11TextureStagingRecord D3D11TextureStaging = {};

namespace {

// The BC format a DXT kind goes into unchanged, or 0 where none exists
// (the premultiplied kinds 2 and 4 have no Direct3D 11 twin).
constexpr DXGI_FORMAT DXT_FORMATS[6] = {DXGI_FORMAT_UNKNOWN,   DXGI_FORMAT_BC1_UNORM, DXGI_FORMAT_UNKNOWN,
                                        DXGI_FORMAT_BC2_UNORM, DXGI_FORMAT_UNKNOWN,   DXGI_FORMAT_BC3_UNORM};

// Six faces for a cube map and one otherwise. Together with MipCount this sizes every view array
// and every face-by-level index in this file.
int FaceCount(const ORIGIMAGE *image) { return image->request.cubeMap ? 6 : 1; }
// Never below 1, so an image whose hardware mip count is 0 or 1 still gets one level, one
// render-target view per face and one depth view.
int MipCount(const ORIGIMAGE *image) { return image->hardware.mipCount > 1 ? image->hardware.mipCount : 1; }

// The view arrays of a piece: entries released, the array freed.
template <class View, class Release> void ReleaseViewArray(View **&views, int count, Release release)
{
    // A null array is left alone, so releasing twice is harmless. The count must be the one the
    // array was allocated with: faces × levels for render-target views, levels for depth views.
    if (views == nullptr) return;
    for (int i = 0; i < count; ++i) ReleaseInto(views[i], release);
    QN_FREE(views);
    views = nullptr;
}

template <class View> int AllocateViewArray(View **&views, int count, const wchar_t *failure)
{
    // An existing array is kept, so a second creation pass fills only its null entries. A new
    // array is zeroed so every entry starts null. A failure returns what the log call returns, and
    // callers test that against 0.
    if (views != nullptr) return 0;
    views = static_cast<View **>(QN_ALLOC_ZEROED(sizeof(View *) * static_cast<size_t>(count)));
    return views != nullptr ? 0 : WriteLogTextUtf16(failure);
}

void ReleaseDepthObjects(D3D11TexturePieceObjects *objects, int mips)
{
    // Views go before the texture they view. Both pointers end up null, so a later creation starts
    // from nothing.
    ReleaseViewArray(objects->depthStencilViews, mips, G_D3D11_ApiReleaseDepthStencilView);
    ReleaseInto(objects->depthTexture, G_D3D11_ApiReleaseTexture2D);
}

// What one image's pieces share: the texture description and sampling.
struct PieceSetup {
    D3D11_TEXTURE2D_DESC desc;   // Width and Height set per piece
    int faces;
    int mips;
    // The count after the device check has adjusted it; 1 means no multisample texture is made.
    int samples;
    int quality;
    // True for render-target images: only these get render-target views, their own depth and the
    // clear.
    bool target;
    bool cube;
};

// Level m of face f of a render-target piece; the view is of the
// multisample texture when there is one.
int CreateTargetViews(D3D11TexturePieceObjects *objects, const PieceSetup &s, int async)
{
    // Entry face × mips + mip, the same index G_D3D11_TargetViewIndex returns. For a cube with 3
    // levels, face 2 level 1 is entry 7.
    if (AllocateViewArray(objects->renderTargetViews, s.faces * s.mips,
                          L"テクスチャ用レンダーターゲットビューのアドレスを保存するためのメモリの確保に失敗しました\n") !=
        0)
        return -1;
    // Drawing goes into the multisample texture when there is one. G_D3D11_ResolvePieceTexture
    // later copies it into the plain texture that the shader view reads.
    ID3D11Texture2D *resource = objects->multisampleTexture != nullptr ? objects->multisampleTexture : objects->texture;
    for (int face = 0; face < s.faces; ++face) {
        for (int mip = 0; mip < s.mips; ++mip) {
            ID3D11RenderTargetView *&view = objects->renderTargetViews[face * s.mips + mip];
            // Views that already exist are kept, so only missing ones are made.
            if (view != nullptr) continue;
            D3D11_RENDER_TARGET_VIEW_DESC desc = {};
            desc.Format = s.desc.Format;
            // Cube images are never multisampled here, because creation sets samples only for
            // non-cube images. Each face is a one-slice array view at level mip.
            if (s.cube) {
                desc.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2DARRAY;
                desc.Texture2DArray.MipSlice = static_cast<UINT>(mip);
                desc.Texture2DArray.FirstArraySlice = static_cast<UINT>(face);
                desc.Texture2DArray.ArraySize = 1;
            } else if (s.samples < 2) {
                desc.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
                desc.Texture2D.MipSlice = static_cast<UINT>(mip);
            } else {
                desc.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2DMS;
            }
            if (G_D3D11_ApiCreateRenderTargetViewPosted(resource, &desc, &view, async) != S_OK) {
                // On failure the entry is reset to null while earlier views stay in place, so a
                // later call makes only what is still missing.
                view = nullptr;
                return WriteLogFormatUtf16(
                    L"テクスチャ用レンダーターゲットビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n",
                    static_cast<int>(s.desc.Format), static_cast<int>(s.desc.Width), static_cast<int>(s.desc.Height));
            }
        }
    }
    return 0;
}

// The piece's own depth: made again every time it is needed, released when not.
int CreateDepthObjects(const ORIGIMAGE *image, D3D11TexturePieceObjects *objects, const PieceSetup &s, int async)
{
    // Depth must match the colour's sampling: a screen without multisampling
    // has no depth for a multisampled graph, and the reverse.
    const int screen = GraphicsState.backBufferSamples;
    // Own depth is made when the image asks for it, or when its sampling differs from the
    // screen's. A graph with 4 samples on a 1-sample screen gets one. A 4-sample graph on a
    // 4-sample screen without the request gets none.
    const bool own = image->depthBuffer != 0 || (screen <= 1 && s.samples > 1) || (screen > 1 && s.samples == 1);
    ReleaseDepthObjects(objects, s.mips);
    if (!own) return 0;
    // A format index outside the table falls back to entry 0.
    const int index = image->depthFormat >= 0 && image->depthFormat < D3D11_DEPTH_FORMAT_COUNT ? image->depthFormat : 0;
    // The colour description is copied for its size. ArraySize 1 gives a cube's faces one shared
    // depth texture, one view per level.
    D3D11_TEXTURE2D_DESC desc = s.desc;
    desc.ArraySize = 1;
    // A multisampled depth texture has a single level, like the multisample colour texture.
    desc.MipLevels = s.samples > 1 ? 1 : static_cast<UINT>(s.mips);
    desc.Format = D3D11DeviceState.depthFormats.resourceFormats[index];
    desc.SampleDesc = {static_cast<UINT>(s.samples), static_cast<UINT>(s.quality)};
    // The colour's shader-resource and render-target flags and the cube flag are replaced, so the
    // depth texture is usable only as depth.
    desc.BindFlags = D3D11_BIND_DEPTH_STENCIL;
    desc.MiscFlags = 0;
    if (G_D3D11_ApiCreateTexture2DPosted(&desc, nullptr, &objects->depthTexture, async) != S_OK) {
        objects->depthTexture = nullptr;
        return WriteLogTextUtf16(L"書き込み専用マルチサンプル深度テクスチャの作成に失敗しました\n");
    }
    // Always a fresh array, since ReleaseDepthObjects has just freed the old one.
    if (AllocateViewArray(objects->depthStencilViews, s.mips,
                          L"深度バッファ用深度ステンシルビューのアドレスを保存するためのメモリの確保に失敗しました\n") !=
        0)
        return -1;
    for (int mip = 0; mip < s.mips; ++mip) {
        D3D11_DEPTH_STENCIL_VIEW_DESC view = {};
        view.Format = D3D11DeviceState.depthFormats.viewFormats[index];
        if (s.samples < 2) {
            view.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2D;
            view.Texture2D.MipSlice = static_cast<UINT>(mip);
        } else {
            view.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2DMS;
        }
        if (G_D3D11_ApiCreateDepthStencilViewPosted(objects->depthTexture, &view, &objects->depthStencilViews[mip],
                                                    async) != S_OK) {
            // On failure the texture and earlier views are kept. The next call releases them
            // before anything else.
            objects->depthStencilViews[mip] = nullptr;
            return WriteLogTextUtf16(L"深度バッファ用深度ステンシルビューの作成に失敗しました\n");
        }
    }
    return 0;
}

int CreatePieceObjects(const ORIGIMAGE *image, const TEXTUREPIECE *piece, PieceSetup s, int async)
{
    // Width and Height are set on the by-value copy, so each piece is sized on its own.
    D3D11TexturePieceObjects *objects = D3D11PieceObjects(piece);
    s.desc.Width = static_cast<UINT>(piece->textureWidth);
    s.desc.Height = static_cast<UINT>(piece->textureHeight);
    // Made once. A piece that already has one keeps it.
    if (s.samples > 1 && objects->multisampleTexture == nullptr) {
        D3D11_TEXTURE2D_DESC desc = s.desc;
        // A multisampled texture has one level: its views name no level.
        desc.MipLevels = 1;
        desc.SampleDesc = {static_cast<UINT>(s.samples), static_cast<UINT>(s.quality)};
        if (G_D3D11_ApiCreateTexture2DPosted(&desc, nullptr, &objects->multisampleTexture, async) != S_OK) {
            objects->multisampleTexture = nullptr;
            return WriteLogTextUtf16(L"マルチサンプルテクスチャの作成に失敗しました\n");
        }
    }
    // An existing plain texture is kept together with its contents.
    if (objects->texture == nullptr &&
        G_D3D11_ApiCreateTexture2DPosted(&s.desc, nullptr, &objects->texture, async) != S_OK) {
        objects->texture = nullptr;
        return WriteLogTextUtf16(L"テクスチャの作成に失敗しました\n");
    }
    // The target views come first because they view the textures made above. The depth objects
    // take the piece's size from s.desc.
    if (s.target) {
        if (CreateTargetViews(objects, s, async) != 0) return -1;
        if (CreateDepthObjects(image, objects, s, async) != 0) return -1;
    }
    // The shader view is always of the plain texture, never the multisample one, so sampling reads
    // only resolved data.
    if (objects->shaderResourceView == nullptr) {
        D3D11_SHADER_RESOURCE_VIEW_DESC desc = {};
        desc.Format = s.desc.Format;
        // A cube view spans all six faces at every level.
        if (s.cube) {
            desc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURECUBE;
            desc.TextureCube.MipLevels = static_cast<UINT>(s.mips);
        } else {
            desc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
            desc.Texture2D.MipLevels = static_cast<UINT>(s.mips);
        }
        if (G_D3D11_ApiCreateShaderResourceViewPosted(objects->texture, &desc, &objects->shaderResourceView, async) !=
            S_OK) {
            objects->shaderResourceView = nullptr;
            return WriteLogFormatUtf16(
                L"テクスチャ用シェーダーリソースビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n",
                static_cast<int>(s.desc.Format), static_cast<int>(s.desc.Width), static_cast<int>(s.desc.Height));
        }
    }
    if (s.target) {
        // A new drawable graph reads transparent black, its depth far away.
        static const FLOAT black[4] = {0, 0, 0, 0};
        // This runs on every call for a render target, not only when objects are new. It reaches
        // every face and level, through the multisample views where these exist.
        for (int i = 0; i < s.faces * s.mips; ++i)
            G_D3D11_ApiClearRenderTargetViewPosted(objects->renderTargetViews[i], black, async);
        // Null when the piece has no depth of its own.
        if (objects->depthStencilViews != nullptr)
            for (int mip = 0; mip < s.mips; ++mip)
                G_D3D11_ApiClearDepthStencilViewPosted(objects->depthStencilViews[mip], D3D11_CLEAR_DEPTH, 1.0f, 0,
                                                       async);
    }
    return 0;
}

} // namespace

DXGI_FORMAT G_D3D11_ImageFormat(const ORIGIMAGE *image)
{
    // Looks the image's format index up in the device's colour-format table. Callers treat
    // DXGI_FORMAT_UNKNOWN as "no usable format".
    return FormatAtIndex(D3D11DeviceState.colorFormats.formats, image->formatIndex);
}

// ---- Creating and releasing ------------------------------------------------------------------------

int G_D3D11_CreateGraphTextures(ORIGIMAGE *image, int asyncFlag)
{
    if (!G_D3D11_ApiHasDevice()) return -1;
    // Images without a hardware request get no device objects; this returns 0, not an error.
    if (!image->request.hardware) return 0;
    const DXGI_FORMAT format = G_D3D11_ImageFormat(image);
    if (format == DXGI_FORMAT_UNKNOWN)
        return WriteLogTextUtf16(L"指定のフォーマットで作成できるテクスチャフォーマットがありませんでした\n");
    const TEXFORMATREQUEST &r = image->request;
    PieceSetup s = {};
    s.faces = FaceCount(image);
    s.mips = MipCount(image);
    s.target = r.renderTarget != 0;
    s.cube = r.cubeMap != 0;
    s.samples = 1;
    s.quality = 0;
    // Multisampling is asked for only on non-cube images at feature level 10_0 or above. Count and
    // quality go to the check by pointer.
    if (r.multisampleCount != 0 && !s.cube && D3D11DeviceState.featureLevel >= D3D_FEATURE_LEVEL_10_0) {
        s.samples = r.multisampleCount;
        s.quality = r.multisampleQuality;
        G_D3D11_ApiCheckMultiSampleParamPosted(format, &s.samples, &s.quality, 0, asyncFlag);
    }
    s.desc.MipLevels = static_cast<UINT>(s.mips);
    s.desc.ArraySize = static_cast<UINT>(s.faces);
    s.desc.Format = format;
    // The plain texture is always single-sampled. Any multisampled copy gets its own description
    // in CreatePieceObjects.
    s.desc.SampleDesc = {1, 0};
    s.desc.Usage = D3D11_USAGE_DEFAULT;
    s.desc.BindFlags = D3D11_BIND_SHADER_RESOURCE | (s.target ? D3D11_BIND_RENDER_TARGET : 0);
    s.desc.MiscFlags = s.cube ? D3D11_RESOURCE_MISC_TEXTURECUBE : 0;
    TEXTUREPIECE *pieces = OrigImagePieces(image);
    // This stops at the first failing piece, and earlier pieces keep their objects. Creation skips
    // what exists, so a later call completes the rest.
    for (int i = 0; i < image->hardware.pieceCount; ++i)
        if (CreatePieceObjects(image, &pieces[i], s, asyncFlag) != 0) return -1;
    return 0;
}

int G_D3D11_ReleaseGraphTextures(ORIGIMAGE *image)
{
    if (!image->request.hardware) return 0;
    // Recomputed from the image as it is now. It must equal the faces × levels that creation used.
    const int views = FaceCount(image) * MipCount(image);
    TEXTUREPIECE *pieces = OrigImagePieces(image);
    for (int i = 0; i < image->hardware.pieceCount; ++i) {
        D3D11TexturePieceObjects *objects = D3D11PieceObjects(&pieces[i]);
        if (objects == nullptr) continue;
        ReleaseViewArray(objects->renderTargetViews, views, G_D3D11_ApiReleaseRenderTargetView);
        // The shader view goes through G_D3D11_ReleaseShaderResourceView so that it is unbound
        // from every slot before it is released.
        if (objects->shaderResourceView != nullptr) G_D3D11_ReleaseShaderResourceView(objects->shaderResourceView);
        objects->shaderResourceView = nullptr;
        ReleaseInto(objects->multisampleTexture, G_D3D11_ApiReleaseTexture2D);
        ReleaseInto(objects->texture, G_D3D11_ApiReleaseTexture2D);
        ReleaseDepthObjects(objects, MipCount(image));
    }
    return 0;
}

int G_D3D11_ReleaseShaderResourceView(ID3D11ShaderResourceView *view)
{
    D3D11BoundStateRecord &b = D3D11BoundState;
    bool held = false;
    // Every slot is searched, since one view can be bound in several.
    for (int slot = 0; slot < D3D11_SRV_SLOTS; ++slot) {
        if (b.shaderResources[slot] != view) continue;
        // Flushes only once, before the first unbind, so pending vertices are drawn while the view
        // is still bound.
        if (!held) G_D3D11_FlushVertexBatch(-1, 0);
        held = true;
        ID3D11ShaderResourceView *none = nullptr;
        G_D3D11_StateSetShaderResources(slot, 1, &none);
    }
    // The batch must not bind a released view again on its next draw.
    D3D11DrawModeRecord &m = D3D11DrawMode;
    // The draw texture is dropped when this view was bound and a draw texture is set (or
    // everything is being sent again), or when the draw mode's own view is this one.
    if ((held && (m.drawTexture != nullptr || b.refreshAll)) || m.drawTextureView == view)
        G_D3D11_SetDrawTexture(nullptr, nullptr);
    if (m.blendTextureView == view) G_D3D11_SetBlendTexture(nullptr, nullptr, 0, 0);
    G_D3D11_ApiReleaseShaderResourceView(view);
    return 0;
}

int G_D3D11_ResolvePieceTexture(TEXTUREPIECE *piece, int subresource, DXGI_FORMAT format)
{
    D3D11TexturePieceObjects *objects = D3D11PieceObjects(piece);
    if (objects->multisampleTexture == nullptr || objects->texture == nullptr) return 0;
    // The same subresource index is used in both textures. Nothing happens for a piece without a
    // multisample texture.
    G_D3D11_ApiResolveSubresource(objects->texture, static_cast<UINT>(subresource), objects->multisampleTexture,
                                  static_cast<UINT>(subresource), format);
    return 0;
}

// ---- DXT check -----------------------------------------------------------------------------------------

int G_D3D11_CheckDxtFormats(ORIGIMAGE *image, int colorKind, int *colorFlag, int alphaKind, int *alphaFlag)
{
    // The overload with out-flags. Both overloads pass DXT_FORMATS, which is indexed by DXT kind 0
    // to 5.
    return CheckDxtSources(image, colorKind, colorFlag, alphaKind, alphaFlag, DXT_FORMATS, G_D3D11_ImageFormat);
}

int G_D3D11_CheckDxtFormats(ORIGIMAGE *image, int colorKind, int alphaKind)
{
    return DxtSourcesMustDecode(image, colorKind, alphaKind, DXT_FORMATS, G_D3D11_ImageFormat);
}

// ---- Fill and the front end's questions -------------------------------------------------------------------

int G_D3D11_FillGraphSolid(GRAPHDATA *graph, int red, int green, int blue, int alpha, int asyncFlag)
{
    if (!G_D3D11_ApiHasDevice()) return -1;
    // A graph that is not a render target gets 2, which is kept apart from the -1 for no device.
    if (!graph->image->request.renderTarget) return 2;
    // Batched draws go out first so they land before the fill, not over it.
    G_D3D11_FlushVertexBatch(-1, asyncFlag);
    const FLOAT color[4] = {red / 255.0f, green / 255.0f, blue / 255.0f, alpha / 255.0f};
    const GRAPHDRAWLIST &list = graph->drawList;
    for (int i = 0; i < list.count; ++i) {
        const D3D11TexturePieceObjects *objects = D3D11PieceObjects(list.pieces[i].piece);
        // Only entry 0, face 0 level 0, of each drawn piece is filled. Pieces without views are
        // skipped.
        if (objects->renderTargetViews == nullptr || objects->renderTargetViews[0] == nullptr) continue;
        G_D3D11_ApiClearRenderTargetViewPosted(objects->renderTargetViews[0], color, asyncFlag);
    }
    return 0;
}

D3D11TexturePieceObjects *G_D3D11_FirstDrawnPiece(const GRAPHDATA *graph)
{
    // Only the first drawn piece is considered. The result is null for a null graph, an empty draw
    // list or a null first piece.
    if (graph == nullptr || graph->drawList.count <= 0 || graph->drawList.pieces[0].piece == nullptr) return nullptr;
    return D3D11PieceObjects(graph->drawList.pieces[0].piece);
}

int G_D3D11_TargetViewIndex(const ORIGIMAGE *image, int surface, int mip)
{
    const int mips = MipCount(image);
    // For a plain image with 4 levels, surface 0 level 3 gives 3. Surface 1 gives -1 because such
    // an image has one face.
    if (surface < 0 || surface >= FaceCount(image) || mip < 0 || mip >= mips) return -1;
    return surface * mips + mip;
}

const void *G_D3D11_GetGraphTexture(GRAPHDATA *graph)
{
    const D3D11TexturePieceObjects *objects = G_D3D11_FirstDrawnPiece(graph);
    return objects != nullptr ? objects->texture : nullptr;
}

ID3D11ShaderResourceView *G_D3D11_GetGraphSrv(const GRAPHDATA *graph)
{
    const D3D11TexturePieceObjects *objects = G_D3D11_FirstDrawnPiece(graph);
    return objects != nullptr ? objects->shaderResourceView : nullptr;
}

const void *G_D3D11_GetGraphRtv(GRAPHDATA *graph)
{
    const D3D11TexturePieceObjects *objects = G_D3D11_FirstDrawnPiece(graph);
    // Entry 0 is face 0 at level 0.
    return objects != nullptr && objects->renderTargetViews != nullptr ? objects->renderTargetViews[0] : nullptr;
}

const COLORFORMAT *G_D3D11_GetScreenColorData() { return G_D3D11_GetFormatColorData(D3D11DeviceState.screenFormat); }

// Always R8G8B8A8_UNORM, whatever format the screen uses.
const COLORFORMAT *G_D3D11_GetDisplayColorData() { return G_D3D11_GetFormatColorData(DXGI_FORMAT_R8G8B8A8_UNORM); }

int G_D3D11_QueryMultiSampleLevels(int samples)
{
    if (!G_D3D11_ApiHasDevice()) return -1;
    const int index = SelectDrawableGraphFormatIndex();
    if (index < 0 || index >= D3D11_COLOR_FORMAT_COUNT) return -1;
    const DXGI_FORMAT format = D3D11DeviceState.colorFormats.formats[index];
    if (format == DXGI_FORMAT_UNKNOWN) return -1;
    // The requested count is capped at 16. Quality starts at 10000 as the bound handed to the
    // check, and its adjusted value is returned.
    int count = samples > 16 ? 16 : samples;
    int quality = 10000;
    if (G_D3D11_ApiCheckMultiSampleParam(format, &count, &quality, 1) < 0) return -1;
    return quality;
}

int G_D3D11_CopyMovieFrame(GRAPHDATA *, void *) { return 0; }

} // namespace Quarn
