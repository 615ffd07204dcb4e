// Graph textures of the Direct3D 11 back end, read only by the sources of
// this folder and the back end's tests: the device objects of one texture
// piece and of one shadow map, the index format of an index buffer, the
// staging record (the main thread's conversion buffer), the creation,
// release and fill of graph textures (QnD3D11Texture.cpp), the uploads of
// memory images into them (QnD3D11Upload.cpp) and the read-back of texture
// pixels with the locks and pixel reads built on it (QnD3D11ReadBack.cpp). The front end reaches them
// through the twins of the hardware list.
#pragma once

#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphicsBuffer.h"
#include "Graphics/QnGraphicsShadowMap.h"
#include "Windows/D3D11/QnD3D11.h"

#include <cstdint>

namespace Quarn {

// ---- Texture pieces -----------------------------------------------------------------------------------

// The back-end block of one TEXTUREPIECE; every field starts null and is
// created only where missing.
struct D3D11TexturePieceObjects {
    ID3D11Texture2D *multisampleTexture;          // a multisampled render target's drawing surface
    ID3D11Texture2D *texture;                     // what every draw samples
    ID3D11ShaderResourceView *shaderResourceView; // 2D or cube view, every mip level
    ID3D11RenderTargetView **renderTargetViews;   // faces x mip levels, face-major; render targets only
    ID3D11Texture2D *depthTexture;                // the piece's own depth, when it needs one
    ID3D11DepthStencilView **depthStencilViews;   // one per mip level
};
static_assert(sizeof(D3D11TexturePieceObjects) <= GRAPH_BACKEND_BLOCK_WORDS * sizeof(void *),
              "the piece objects fit in the piece's back-end block");
inline D3D11TexturePieceObjects *D3D11PieceObjects(const TEXTUREPIECE *piece)
{
    return reinterpret_cast<D3D11TexturePieceObjects *>(piece->deviceObjects);
}

// ---- Shadow maps (QnD3D11ShadowMap.cpp) ----------------------------------------------------------------

// The back-end block of one SHADOWMAPDATA; a field is created only where missing.
struct D3D11ShadowMapObjects {
    ID3D11Texture2D *texture;                     // one-channel colour, drawn into and sampled
    ID3D11ShaderResourceView *shaderResourceView;
    ID3D11RenderTargetView *renderTargetView;
    ID3D11Texture2D *depthTexture;
    ID3D11DepthStencilView *depthStencilView;
};
static_assert(sizeof(D3D11ShadowMapObjects) <= sizeof(SHADOWMAPBACKENDDATA),
              "the shadow map's objects fit in its back-end block");
inline D3D11ShadowMapObjects *D3D11MapObjects(const SHADOWMAPDATA *map)
{
    return reinterpret_cast<D3D11ShadowMapObjects *>(map->backEnd);
}

// ---- Vertex and index buffers (QnD3D11Buffer.cpp) -------------------------------------------------------

// The index format a draw reads the buffer with: 32-bit for type 1, else 16-bit.
DXGI_FORMAT G_D3D11_IndexFormat(const INDEXBUFFERDATA *record);

// ---- The staging record -----------------------------------------------------------------------------

struct D3D11TextureStagingRecord {
    // The conversion buffer of uploads on the main thread; it only grows.
    // Uploads of an asynchronous-load worker allocate their own.
    void *commonBuffer;
    int32_t commonBufferSize;
};
extern D3D11TextureStagingRecord D3D11TextureStaging;

// ---- Creation and release (QnD3D11Texture.cpp) --------------------------------------------------------

// The DXGI format of the image's colour-format index (0 when none).
DXGI_FORMAT G_D3D11_ImageFormat(const ORIGIMAGE *image);
// Each out flag (written when not null) is 1 when that source must be
// decoded before the upload; 0. The list's form answers 1 when either must.
int G_D3D11_CheckDxtFormats(ORIGIMAGE *image, int colorKind, int *colorFlag, int alphaKind, int *alphaFlag);
// Unbinds the view from every pixel-shader slot that holds it (forgetting
// the draw texture when one did), then releases it; 0.
int G_D3D11_ReleaseShaderResourceView(ID3D11ShaderResourceView *view);
// The objects of the first piece the graph draws (what it is drawn into as
// a render target), or null for a graph with none.
D3D11TexturePieceObjects *G_D3D11_FirstDrawnPiece(const GRAPHDATA *graph);
// The entry of face `surface`, level `mip` in a piece's render-target views
// (face-major), or -1 when the image has no such face or level.
int G_D3D11_TargetViewIndex(const ORIGIMAGE *image, int surface, int mip);
// The shader view of the first piece the graph draws; null for a graph with none.
ID3D11ShaderResourceView *G_D3D11_GetGraphSrv(const GRAPHDATA *graph);
// The multisample texture's subresource resolved into the texture's; 0.
int G_D3D11_ResolvePieceTexture(TEXTUREPIECE *piece, int subresource, DXGI_FORMAT format);

// ---- Uploads (QnD3D11Upload.cpp) -----------------------------------------------------------------------

// Grows the common buffer to at least size bytes; 0, or -1 after logging.
int Graphics_D3D11_Texture_SetupCommonBuffer(int size);
int G_D3D11_ReleaseCommonBuffer();
// One piece, single level: the source rectangle converted into the
// destination rectangle with the piece's unused edge repeating the image's
// last column and row, or a whole DXT texture copied as it is; 0 or -1.
int Graphics_D3D11_BltBmpOrBaseImageToGraph3_NoMipMapBlt(ORIGIMAGE *image, const RECT *source,
                                                         const RECT *destination, ID3D11Texture2D *texture,
                                                         int textureWidth, int textureHeight, int usedWidth,
                                                         int usedHeight, const BASEIMAGE *color,
                                                         const BASEIMAGE *alpha, const COLORFORMAT *format,
                                                         int blendImage, int makeAlpha, int async);
// One piece, every level: ready levels copied as they are, else level 0
// converted and each further level halved from the one before; 0 or -1.
int G_D3D11_MipBltToTexture(ORIGIMAGE *image, const RECT *source, const RECT *destination, ID3D11Texture2D *texture,
                            int textureWidth, int textureHeight, const BASEIMAGE *color, const BASEIMAGE *alpha,
                            const COLORFORMAT *format, int blendImage, int makeAlpha, int async);

// ---- Read-back (QnD3D11ReadBack.cpp) -------------------------------------------------------------------

// One level of one array slice copied into a new staging texture that stays
// mapped; the image describes the rectangle of the mapping. 0 or -1.
int G_D3D11_ReadBackTexture(ID3D11Texture2D *texture, ID3D11ShaderResourceView *view, int slice, int mip,
                            const RECT *rect, BASEIMAGE *image, ID3D11Texture2D **staging);
int G_D3D11_ReleaseReadBackTexture(ID3D11Texture2D *staging);

} // namespace Quarn
