// Graph textures of the Direct3D 9 back end and the staging pools their
// uploads borrow from: the nine device-object slots of a texture piece, the
// explicit creation formats, the two pools of system-memory surfaces and
// textures (QnD3D9Staging.cpp), the creation, release, fill and copy of
// graph textures (QnD3D9Texture.cpp) and the uploads of memory images into
// them (QnD3D9Upload.cpp). The front end reaches them through the twins of
// the hardware list; the draw-target reads borrow staging surfaces too.
#pragma once

#include "Graphics/QnGraph.h"
#include "Windows/D3D9/QnD3D9.h"

#include <cstdint>
#include <d3d9.h>

namespace Quarn {

// ---- Texture pieces -------------------------------------------------------------------------

// The back-end block of one TEXTUREPIECE: null where an object is absent.
struct D3D9TexturePieceObjects {
    IDirect3DBaseTexture9 *texture;    // 0: IDirect3DTexture9, or IDirect3DCubeTexture9 for a cube map
    IDirect3DSurface9 *faces[6];       // 1-6: level 0 of each face; a plain texture has face 0 only
    IDirect3DSurface9 *multisample;    // 7: multisampled render target
    IDirect3DSurface9 *depth;          // 8: the piece's own depth-stencil surface
};
static_assert(sizeof(D3D9TexturePieceObjects) == GRAPH_BACKEND_BLOCK_WORDS * sizeof(void *),
              "the piece objects fill the piece's back-end block");
inline D3D9TexturePieceObjects *D3D9PieceObjects(const TEXTUREPIECE *piece)
{
    return reinterpret_cast<D3D9TexturePieceObjects *>(piece->deviceObjects);
}

// The creation format of an image's explicit format number 1-22 (0: none).
constexpr int D3D9_EXPLICIT_FORMAT_COUNT = 23;
extern const D3DFORMAT D3D9ExplicitFormatTable[D3D9_EXPLICIT_FORMAT_COUNT];

// The table format every upload and staging object of the image uses.
D3DFORMAT G_D3D9_ImageTableFormat(const ORIGIMAGE *image);
// DXT kind 1-5 of a four-character format, else 0.
int G_D3D9_DxtKindOfFormat(D3DFORMAT format);

// Each out flag (written when not null) is 1 when that source must be
// decoded before the upload; 0. The list's form answers 1 when either must.
int G_D3D9_CheckDxtFormats(ORIGIMAGE *image, int colorKind, int *colorFlag, int alphaKind, int *alphaFlag);

// ---- Staging pools (QnD3D9Staging.cpp) ------------------------------------------------------

constexpr int D3D9_STAGING_ENTRIES = 2048;
constexpr int D3D9_STAGING_KEY_MAX = 16;         // entries of one key in one table
constexpr int32_t D3D9_STAGING_IDLE_MS = 2000;   // idle time after which a trim releases

struct D3D9StagingSurfaceEntry {
    uint8_t occupied;
    uint8_t inUse;                     // lent out
    int16_t width;
    int16_t height;
    D3DFORMAT format;
    uint32_t useCount;                 // 1 at creation, +1 per later loan
    uint32_t lastReturn;               // GetMillisecondCount at the last return
    IDirect3DSurface9 *surface;
};

struct D3D9StagingTextureEntry {
    uint8_t occupied;
    uint8_t inUse;
    uint8_t cubeMap;
    uint8_t levels;
    int16_t width;                     // a cube map's edge length
    int16_t height;
    D3DFORMAT format;
    uint32_t useCount;
    uint32_t lastReturn;
    IDirect3DBaseTexture9 *texture;    // IDirect3DTexture9 or IDirect3DCubeTexture9
};

struct D3D9StagingPoolRecord {
    D3D9StagingSurfaceEntry surfaces[D3D9_STAGING_ENTRIES];
    int32_t surfaceCount;              // occupied surface entries
    D3D9StagingTextureEntry textures[D3D9_STAGING_ENTRIES];
    int32_t textureCount;
    int32_t surfaceReportWritten;      // the full failure report is written once per run
    int32_t textureReportWritten;
};
extern D3D9StagingPoolRecord D3D9StagingPool;

// An index lent to the caller, or -1 when none can be had now. With async
// the acquire or return runs on the main thread.
int G_D3D9_AcquireStagingSurface(int width, int height, D3DFORMAT format, int async);
int G_D3D9_AcquireStagingTexture(int cubeMap, int width, int height, int levels, D3DFORMAT format, int async);
int G_D3D9_AcquirePieceStagingTexture(const ORIGIMAGE *image, const TEXTUREPIECE *piece, int async);
int G_D3D9_ReleaseStagingSurface(int index, int async);
int G_D3D9_ReleaseStagingTexture(int index, int async);
// Releases every entry, or only the idle ones; 0.
int G_D3D9_ReleaseAllStagingSurfaces(int onlyIdle);
int G_D3D9_ReleaseAllStagingTextures(int onlyIdle);
// Creates the entry's object from its key (also after a device reset); 0 or -1.
int G_D3D9_CreateStagingSurfaceObject(D3D9StagingSurfaceEntry *entry);
int G_D3D9_CreateStagingTextureObject(D3D9StagingTextureEntry *entry);
// Borrows with waiting: the main thread pumps messages, a worker sleeps,
// 1 ms between tries; -1 once the program is ending.
int G_D3D9_WaitStagingSurface(int width, int height, D3DFORMAT format, int async);
int G_D3D9_WaitPieceStagingTexture(const ORIGIMAGE *image, const TEXTUREPIECE *piece, int async);

// ---- Uploads (QnD3D9Upload.cpp) -------------------------------------------------------------

// One level (or every level) of one piece from the colour image's source
// rectangle into the destination rectangle of the texture; 0, -1, or 1 when
// a DXT texture refused a plain image and was left as it was (the caller
// then sends nothing on). With staging the rectangle travels through a
// staging surface; else the texture (a managed or staging one) is locked
// itself.
int G_D3D9_UploadImageToTexture(ORIGIMAGE *image, const RECT *source, const RECT *destination, int staging,
                                IDirect3DBaseTexture9 *texture, int textureWidth, int textureHeight, int usedWidth,
                                int usedHeight, const BASEIMAGE *color, const BASEIMAGE *alpha,
                                const COLORFORMAT *textureFormat, int blendImage, int fillAlpha, int async);
int G_D3D9_UploadMipImageToTexture(ORIGIMAGE *image, const RECT *source, const RECT *destination, int staging,
                                   IDirect3DBaseTexture9 *texture, int textureWidth, int textureHeight,
                                   const BASEIMAGE *color, const BASEIMAGE *alpha, const COLORFORMAT *textureFormat,
                                   int blendImage, int fillAlpha, int async);

} // namespace Quarn
