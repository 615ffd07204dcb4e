// Graph textures on Direct3D 9: the device objects of every texture piece of
// an ORIGIMAGE (texture, level-0 surfaces, and for render targets the
// multisampled surface and the piece's own depth surface), their release, the
// check that tells the front end which DXT sources to decode first, and the
// fill and the rectangle copy of render-target graphs. The front end's graph
// creation, transfers and fills call these through the hardware list; a
// device reset calls the creation again to remake what it released.

#include "Windows/D3D9/QnD3D9Texture.h"

#include "Graphics/QnGraphicsHw.h"
#include "Graphics/QnGraphicsState.h"
#include "Quarn/QnGraphics.h"

namespace Quarn {

// Indexed by the image's textureOption. The creation takes an entry only for indices 1 to 22, so
// slot 0 is never chosen; textureOption 2, for example, creates D3DFMT_A8R8G8B8 whatever the
// device's format table holds.
const D3DFORMAT D3D9ExplicitFormatTable[D3D9_EXPLICIT_FORMAT_COUNT] = {
    D3DFMT_UNKNOWN,       D3DFMT_R8G8B8,        D3DFMT_A8R8G8B8,      D3DFMT_X8R8G8B8,      D3DFMT_R5G6B5,
    D3DFMT_X1R5G5B5,      D3DFMT_A1R5G5B5,      D3DFMT_A4R4G4B4,      D3DFMT_R3G3B2,        D3DFMT_A8R3G3B2,
    D3DFMT_X4R4G4B4,      D3DFMT_A2B10G10R10,   D3DFMT_G16R16,        D3DFMT_A8B8G8R8,      D3DFMT_X8B8G8R8,
    D3DFMT_A2R10G10B10,   D3DFMT_A16B16G16R16,  D3DFMT_R16F,          D3DFMT_G16R16F,       D3DFMT_A16B16G16R16F,
    D3DFMT_R32F,          D3DFMT_G32R32F,       D3DFMT_A32B32G32R32F,
};

namespace {

// Indexed by DXT kind, so kind 3 is D3DFMT_DXT3. The kind search skips slot 0, so D3DFMT_UNKNOWN
// answers 0, and the whole table is handed to the shared DXT checks.
constexpr D3DFORMAT DxtFormats[6] = {D3DFMT_UNKNOWN, D3DFMT_DXT1, D3DFMT_DXT2, D3DFMT_DXT3, D3DFMT_DXT4, D3DFMT_DXT5};

// Once the device is gone, so is "d3d9.dll": its objects are only forgotten.
template <class Object> void ReleaseSlot(Object *&slot)
{
    // The pointer is cleared in every case, so a second release does nothing, and the creation
    // functions, which fill only null slots, remake the object next time.
    if (slot != nullptr && D3D9DeviceState.device != nullptr) G_D3D9_ApiReleaseDirect(slot);
    slot = nullptr;
}

// Slot 7 and slot 8 of one render-target piece; 0 or -1 after logging.
int CreateTargetSurfaces(ORIGIMAGE *image, D3D9TexturePieceObjects *objects, const TEXTUREPIECE *piece,
                         D3DFORMAT format, int async)
{
    const UINT width = static_cast<UINT>(piece->textureWidth), height = static_cast<UINT>(piece->textureHeight);
    int count = image->request.multisampleCount, quality = image->request.multisampleQuality;
    // The query can rewrite count and quality through their pointers. Whatever it leaves is stored
    // back into the request, so a later creation, such as the one after a device reset, starts
    // from those values.
    if (count != 0) G_D3D9_ApiFindMultiSampleQuality(G_D3D9_ImageTableFormat(image), &count, &quality, 0, async);
    image->request.multisampleCount = static_cast<uint8_t>(count);
    image->request.multisampleQuality = static_cast<uint8_t>(quality);
    // Made only when the slot is empty, so calling again for a piece that has one keeps it.
    if (count != 0 && objects->multisample == nullptr &&
        FAILED(G_D3D9_ApiCreateRenderTarget(width, height, format, static_cast<D3DMULTISAMPLE_TYPE>(count),
                                            static_cast<DWORD>(quality), FALSE, &objects->multisample, nullptr,
                                            async))) {
        objects->multisample = nullptr;
        return WriteLogTextUtf16(L"書き込み専用サーフェスの作成に失敗しました\n");
    }
    // A piece needs its own depth surface when its sampling differs in kind
    // from the screen's, or when the image asks for one; remade every time.
    const bool screenSamples = GraphicsState.backBufferSamples != 0;
    // With a 4-sample back buffer and a piece asking for no samples, the kinds differ and a depth
    // surface is made. With both multisampled, one is made only if depthBuffer is set.
    const bool needed = (count != 0) != screenSamples || image->depthBuffer != 0;
    // Released before the decision, so a depth surface from an earlier sampling setup never
    // survives into a piece that needs none or needs another.
    ReleaseSlot(objects->depth);
    if (!needed) return 0;
    // A depthFormat outside the device's depth table falls back to entry 0.
    const int depthIndex =
        image->depthFormat >= 0 && image->depthFormat < D3D9_DEPTH_FORMAT_COUNT ? image->depthFormat : 0;
    // Same size, sample count and quality as the piece's multisampled surface.
    if (FAILED(G_D3D9_ApiCreateDepthStencilSurface(width, height, D3D9DeviceState.depthFormats[depthIndex],
                                                   static_cast<D3DMULTISAMPLE_TYPE>(count),
                                                   static_cast<DWORD>(quality), FALSE, &objects->depth, nullptr,
                                                   async))) {
        objects->depth = nullptr;
        return WriteLogTextUtf16(L"書き込み専用マルチサンプル深度サーフェスの作成に失敗しました\n");
    }
    return 0;
}

// Slot 0 and the level-0 surfaces of one piece; 0 or -1 after logging.
int CreateTextureObjects(ORIGIMAGE *image, D3D9TexturePieceObjects *objects, const TEXTUREPIECE *piece,
                         D3DFORMAT format, int async)
{
    const TEXFORMATREQUEST &r = image->request;
    // Passed straight as the Levels argument; Direct3D 9 reads 0 as a full chain down to 1x1.
    const UINT levels = static_cast<UINT>(image->hardware.mipCount);
    if (objects->texture == nullptr) {
        const DWORD usage = r.renderTarget ? D3DUSAGE_RENDERTARGET : 0;
        // Render targets always go to the default pool, as render-target usage requires there.
        // Other images use the managed pool only when the request asks for it.
        const D3DPOOL pool = r.managed && !r.renderTarget ? D3DPOOL_MANAGED : D3DPOOL_DEFAULT;
        if (r.cubeMap) {
            IDirect3DCubeTexture9 *cube = nullptr;
            // A cube map takes the piece width as its edge length; the height is not used.
            if (FAILED(G_D3D9_ApiCreateCubeTexture(static_cast<UINT>(piece->textureWidth), levels, usage, format, pool,
                                                   &cube, nullptr, async)) ||
                cube == nullptr)
                return WriteLogTextUtf16(L"キューブマップテクスチャの作成に失敗しました\n");
            objects->texture = cube;
        } else {
            IDirect3DTexture9 *plain = nullptr;
            if (FAILED(G_D3D9_ApiCreateTexture(static_cast<UINT>(piece->textureWidth),
                                               static_cast<UINT>(piece->textureHeight), levels, usage, format, pool,
                                               &plain, nullptr, async)) ||
                plain == nullptr)
                return WriteLogTextUtf16(L"テクスチャの作成に失敗しました\n");
            objects->texture = plain;
        }
    }
    // Surfaces are fetched only for empty slots, so a repeated call fills in just the missing
    // ones. Each one holds a reference that the release drops.
    if (r.cubeMap) {
        auto *cube = static_cast<IDirect3DCubeTexture9 *>(objects->texture);
        for (int face = 0; face < 6; ++face) {
            if (objects->faces[face] != nullptr) continue;
            if (FAILED(G_D3D9_ApiCubeTextureGetCubeMapSurface(cube, static_cast<D3DCUBEMAP_FACES>(face), 0,
                                                              &objects->faces[face], async))) {
                objects->faces[face] = nullptr;
                return WriteLogTextUtf16(L"キューブテクスチャのサーフェスアドレスの取得に失敗しました\n");
            }
        }
    } else if (objects->faces[0] == nullptr) {
        auto *plain = static_cast<IDirect3DTexture9 *>(objects->texture);
        if (FAILED(G_D3D9_ApiTextureGetSurfaceLevel(plain, 0, &objects->faces[0], async))) {
            objects->faces[0] = nullptr;
            return WriteLogTextUtf16(L"テクスチャのサーフェスアドレスの取得に失敗しました\n");
        }
    }
    return 0;
}

} // namespace

D3DFORMAT G_D3D9_ImageTableFormat(const ORIGIMAGE *image)
{
    return FormatAtIndex(D3D9DeviceState.textureFormats.formats, image->formatIndex);
}

int G_D3D9_DxtKindOfFormat(D3DFORMAT format)
{
    // A linear search over kinds 1 to 5: D3DFMT_DXT5 gives 5, and any other format, D3DFMT_UNKNOWN
    // included, gives 0.
    for (int kind = 1; kind <= 5; ++kind)
        if (DxtFormats[kind] == format) return kind;
    return 0;
}

// ---- DXT check ----------------------------------------------------------------------------------

int G_D3D9_CheckDxtFormats(ORIGIMAGE *image, int colorKind, int *colorFlag, int alphaKind, int *alphaFlag)
{
    // Gives the shared check this back end's DXT table and the image's table format, not the
    // explicit creation format.
    return CheckDxtSources(image, colorKind, colorFlag, alphaKind, alphaFlag, DxtFormats, G_D3D9_ImageTableFormat);
}

int G_D3D9_CheckDxtFormats(ORIGIMAGE *image, int colorKind, int alphaKind)
{
    return DxtSourcesMustDecode(image, colorKind, alphaKind, DxtFormats, G_D3D9_ImageTableFormat);
}

// ---- Creating and releasing ---------------------------------------------------------------------

int G_D3D9_CreateGraphTextures(ORIGIMAGE *image, int asyncFlag)
{
    // With no device, -1 is returned before any piece is touched.
    if (D3D9DeviceState.device == nullptr) return -1;
    // Images not asking for hardware textures have nothing to create, which counts as success.
    if (!image->request.hardware) return 0;
    const D3DFORMAT tableFormat = G_D3D9_ImageTableFormat(image);
    if (tableFormat == D3DFMT_UNKNOWN)
        return WriteLogTextUtf16(L"指定のフォーマットで作成できるテクスチャフォーマットがありませんでした\n");
    TEXTUREPIECE *pieces = OrigImagePieces(image);
    for (int i = 0; i < image->hardware.pieceCount; ++i) {
        // The extended device has no managed pool: its textures live in the
        // default pool and every upload goes through the staging pools.
        if (D3D9DeviceState.objectEx != nullptr) image->request.managed = 0;
        // A textureOption of 0, a negative one, or 23 and above keeps the table format. Values 1
        // to 22 replace it for creation only; uploads still use the table format.
        const int explicitFormat = image->request.textureOption;
        const D3DFORMAT format = explicitFormat > 0 && explicitFormat < D3D9_EXPLICIT_FORMAT_COUNT
                                     ? D3D9ExplicitFormatTable[explicitFormat]
                                     : tableFormat;
        D3D9TexturePieceObjects *objects = D3D9PieceObjects(&pieces[i]);
        const bool target = image->request.renderTarget != 0;
        // Cube-map targets get no multisampled or depth surface. Any failure stops the whole
        // creation with -1 and leaves objects already made in their slots for the release to free.
        if (target && !image->request.cubeMap &&
            CreateTargetSurfaces(image, objects, &pieces[i], format, asyncFlag) != 0)
            return -1;
        if (CreateTextureObjects(image, objects, &pieces[i], format, asyncFlag) != 0) return -1;
        if (target) {
            // A new drawable graph reads transparent black.
            for (IDirect3DSurface9 *face : objects->faces)
                if (face != nullptr) G_D3D9_ApiColorFill(face, nullptr, 0, asyncFlag);
        }
    }
    return 0;
}

int G_D3D9_ReleaseGraphTextures(ORIGIMAGE *image)
{
    if (!image->request.hardware) return 0;
    TEXTUREPIECE *pieces = OrigImagePieces(image);
    for (int i = 0; i < image->hardware.pieceCount; ++i) {
        D3D9TexturePieceObjects *objects = D3D9PieceObjects(&pieces[i]);
        if (objects == nullptr) continue;
        // The level surfaces and the multisampled and depth surfaces go before the texture. Each
        // slot ends null, which lets the next creation remake the piece.
        for (IDirect3DSurface9 *&face : objects->faces) ReleaseSlot(face);
        ReleaseSlot(objects->multisample);
        ReleaseSlot(objects->depth);
        ReleaseSlot(objects->texture);
    }
    return 0;
}

// ---- Fill and copy --------------------------------------------------------------------------------

int G_D3D9_FillGraphSolid(GRAPHDATA *graph, int red, int green, int blue, int alpha, int asyncFlag)
{
    if (D3D9DeviceState.device == nullptr) return -1;
    // Only render targets can be filled; any other graph gets 2 and is left as it was.
    if (!graph->image->request.renderTarget) return 2;
    // Batched vertices are drawn and any open scene is ended first, so draws issued before the
    // fill land under it.
    G_Hw_FlushVertexBatch(asyncFlag);
    G_D3D9_EndSceneIfNeeded();
    // Channels pack as ARGB: red 255, green 0, blue 0 and alpha 128 give 0x80FF0000.
    const D3DCOLOR color = static_cast<D3DCOLOR>(alpha) << 24 | static_cast<D3DCOLOR>(red) << 16 |
                           static_cast<D3DCOLOR>(green) << 8 | static_cast<D3DCOLOR>(blue);
    const GRAPHDRAWLIST &list = graph->drawList;
    // Each draw-list entry names a piece and the rectangle the graph uses in it. An entry at
    // texture (0,64) sized 256x128 fills {0,64,256,192} on that piece's face 0.
    for (int i = 0; i < list.count; ++i) {
        const GRAPHDRAWPIECE &entry = list.pieces[i];
        IDirect3DSurface9 *surface = D3D9PieceObjects(entry.piece)->faces[0];
        if (surface == nullptr) continue;
        const RECT rect = {entry.textureX, entry.textureY, entry.textureX + entry.width,
                           entry.textureY + entry.height};
        G_D3D9_ApiColorFill(surface, &rect, color, asyncFlag);
    }
    return 0;
}

int G_D3D9_CopyGraphRect(GRAPHDATA *destination, GRAPHDATA *source, int sourceId, int surface, int mip, int,
                         int, int x1, int y1, int x2, int y2, int destinationX, int destinationY)
{
    // The two unnamed arguments are ignored. Pending vertices are flushed synchronously before
    // either copy route runs.
    G_Hw_FlushVertexBatch(0);
    G_D3D9_EndSceneIfNeeded();
    // A render-target destination is copied on the device with StretchRect; any other destination
    // goes through the screen-pixel lock below.
    if (destination->image->request.renderTarget) {
        IDirect3DSurface9 *from = nullptr;
        if (source != nullptr) {
            const D3D9TexturePieceObjects *objects = D3D9PieceObjects(OrigImagePieces(source->image));
            // Only the source's first piece is read. Its multisampled surface is chosen when
            // present, else the requested face; a face outside 0 to 5 is read as face 0.
            from = objects->multisample != nullptr ? objects->multisample
                                                   : objects->faces[surface >= 0 && surface < 6 ? surface : 0];
        } else {
            // With no source graph the screen is read: the sub back buffer when one exists, else
            // the back buffer.
            from = D3D9DeviceState.subBackBufferSurface != nullptr ? D3D9DeviceState.subBackBufferSurface
                                                                   : D3D9DeviceState.backBuffer;
        }
        IDirect3DSurface9 *to = D3D9PieceObjects(OrigImagePieces(destination->image))->faces[0];
        if (from == nullptr || to == nullptr) return -1;
        const RECT sourceRect = {x1, y1, x2, y2};
        // The destination keeps the source's size, so nothing is scaled: source {10,20,110,70} to
        // (5,5) gives {5,5,105,55}.
        const RECT destinationRect = {destinationX, destinationY, destinationX + (x2 - x1),
                                      destinationY + (y2 - y1)};
        // The StretchRect result is not checked; 0 is returned either way.
        G_D3D9_ApiStretchRect(from, &sourceRect, to, &destinationRect, D3DTEXF_NONE);
        return 0;
    }
    const RECT rect = {x1, y1, x2, y2};
    BASEIMAGE pixels = {};
    // The rectangle of the target named by sourceId is locked as a memory image; a negative result
    // fails before anything is written.
    if (LockTargetScreenPixels(&rect, &pixels, sourceId, surface, mip, 1, 0) < 0) return -1;
    // The locked image holds only the rectangle, so all of it is sent, placed at the destination
    // point.
    const RECT whole = {0, 0, pixels.width, pixels.height};
    BltBaseImageRectToGraph(&whole, destinationX, destinationY, static_cast<int>(destination->header.handle),
                            &pixels, nullptr, 0, 0, 0, 0);
    UnlockTargetScreenPixels();
    return 0;
}

} // namespace Quarn
