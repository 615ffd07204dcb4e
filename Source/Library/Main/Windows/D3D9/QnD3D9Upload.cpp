// Uploads of memory images into graph textures on Direct3D 9: the front
// end's transfer (G_D3D9_BltImageToGraph) clips the source to every texture
// piece it touches and writes each part through one of three routes: a
// staging texture sent whole with UpdateTexture, a staging surface sent as a
// rectangle with UpdateSurface, or a lock of a managed texture itself; a
// default-pool texture is never locked. Render targets get the whole source
// staged once per face. The single-level upload repeats the last column and
// row into the texture's unused edge so that filtering at the image's border
// reads the image; the mip-mapped upload copies DXT and ready-made levels as
// they are and otherwise generates the levels by halving.

#include "Windows/D3D9/QnD3D9Texture.h"

#include "Graphics/QnGraphUpload.h"

#include "Quarn/QnMemory.h"
#include "Graphics/QnGraphicsHw.h"
#include "Quarn/QnImage.h"

#include <algorithm>
#include <cstring>

namespace Quarn {

namespace {

// One level of one face being written: through a staging surface of the
// level's size, or in the texture's own level.
class LevelWriter {
public:
    // A writer serves one level of one face: call Open, fill the area through Bits and Pitch, then
    // call Close once. Close after a failed Open does nothing, because a failed Open leaves
    // neither a lock nor a staging index behind.
    LevelWriter(IDirect3DBaseTexture9 *texture, int cube, int face, int level, int async)
        : texture_(texture), cube_(cube), face_(face), level_(level), async_(async)
    {
    }
    // 0, -1 for a failed lock, -2 when no staging surface could be had.
    int Open(const RECT &rect, int staging, int levelWidth, int levelHeight, D3DFORMAT format)
    {
        rect_ = rect;
        if (staging) {
            // The staging surface spans the whole level and only rect is locked in it. The same
            // coordinates therefore name the same pixels in both, and Close sends rect to
            // (rect.left, rect.top): {64,0,128,32} lands at (64,0).
            index_ = G_D3D9_WaitStagingSurface(levelWidth, levelHeight, format, async_);
            // -2 sets a missing staging surface apart from a failed lock, which gives -1.
            if (index_ < 0) return -2;
            surface_ = D3D9StagingPool.surfaces[index_].surface;
            // On a failed lock the surface goes straight back to the pool and index_ is cleared,
            // so Close will neither unlock nor send it.
            if (FAILED(G_D3D9_ApiSurfaceLockRect(surface_, &locked_, &rect_, D3DLOCK_DISCARD, async_))) {
                G_D3D9_ReleaseStagingSurface(index_, async_);
                index_ = -1;
                return -1;
            }
            return 0;
        }
        // Without staging, the texture's own level is locked at rect, and direct_ makes Close
        // unlock it instead of sending anything.
        const HRESULT result =
            cube_
                ? G_D3D9_ApiCubeTextureLockRect(Cube(), Face(), static_cast<UINT>(level_), &locked_, &rect_, 0, async_)
                : G_D3D9_ApiTextureLockRect(Plain(), static_cast<UINT>(level_), &locked_, &rect_, 0, async_);
        if (FAILED(result)) return -1;
        direct_ = true;
        return 0;
    }
    uint8_t *Bits() const { return static_cast<uint8_t *>(locked_.pBits); }
    int Pitch() const { return locked_.Pitch; }
    // Unlocks; through a staging surface the rectangle is sent on when send is set.
    void Close(bool send)
    {
        if (direct_) {
            if (cube_) G_D3D9_ApiCubeTextureUnlockRect(Cube(), Face(), static_cast<UINT>(level_), async_);
            else G_D3D9_ApiTextureUnlockRect(Plain(), static_cast<UINT>(level_), async_);
            direct_ = false;
            return;
        }
        if (index_ < 0) return;
        G_D3D9_ApiSurfaceUnlockRect(surface_, async_);
        IDirect3DSurface9 *destination = nullptr;
        // The level's surface is fetched at Close time; its reference is dropped whether or not
        // the copy ran.
        const HRESULT got =
            cube_ ? G_D3D9_ApiCubeTextureGetCubeMapSurface(Cube(), Face(), static_cast<UINT>(level_), &destination,
                                                           async_)
                  : G_D3D9_ApiTextureGetSurfaceLevel(Plain(), static_cast<UINT>(level_), &destination, async_);
        // With send false, or when the level surface cannot be had, the staged pixels are dropped
        // and only the staging surface goes back.
        if (send && SUCCEEDED(got) && destination != nullptr) {
            const POINT at = {rect_.left, rect_.top};
            G_D3D9_ApiUpdateSurface(surface_, &rect_, destination, &at, async_);
        }
        if (destination != nullptr) G_D3D9_ApiRelease(destination, async_);
        // The staging surface returns to the pool only after UpdateSurface has been issued from
        // it.
        G_D3D9_ReleaseStagingSurface(index_, async_);
        index_ = -1;
    }

private:
    IDirect3DCubeTexture9 *Cube() const { return static_cast<IDirect3DCubeTexture9 *>(texture_); }
    IDirect3DTexture9 *Plain() const { return static_cast<IDirect3DTexture9 *>(texture_); }
    D3DCUBEMAP_FACES Face() const { return static_cast<D3DCUBEMAP_FACES>(face_); }

    IDirect3DBaseTexture9 *texture_;
    int cube_, face_, level_, async_;
    RECT rect_ = {};
    int index_ = -1;
    IDirect3DSurface9 *surface_ = nullptr;
    bool direct_ = false;
    D3DLOCKED_RECT locked_ = {};
};

// Every field that shapes a pixel's bytes must match before ready-made levels are copied byte for
// byte.
bool SameColorFormat(const COLORFORMAT &a, const COLORFORMAT &b)
{
    return a.compressedCode == b.compressedCode && a.bytesPerPixel == b.bytesPerPixel &&
           a.channelCount == b.channelCount && a.channelBits == b.channelBits && a.floatFlag == b.floatFlag &&
           a.redMask == b.redMask && a.greenMask == b.greenMask && a.blueMask == b.blueMask &&
           a.alphaMask == b.alphaMask;
}

} // namespace

// ---- One level ----------------------------------------------------------------------------------

// 1 when a DXT texture was left unchanged (the caller then sends nothing).
int G_D3D9_UploadImageToTexture(ORIGIMAGE *image, const RECT *source, const RECT *destination, int staging,
                                IDirect3DBaseTexture9 *texture, int textureWidth, int textureHeight, int usedWidth,
                                int usedHeight, const BASEIMAGE *color, const BASEIMAGE *alpha,
                                const COLORFORMAT *textureFormat, int blendImage, int fillAlpha, int async)
{
    const D3DFORMAT format = G_D3D9_ImageTableFormat(image);
    const int textureKind = G_D3D9_DxtKindOfFormat(format), colorKind = color->format.compressedCode;
    const bool whole = destination->left == 0 && destination->top == 0 && destination->right == textureWidth &&
                       destination->bottom == textureHeight;
    // A DXT5 texture, a colour image of compressed code 5 and a destination covering the whole
    // texture copy the blocks as they are. A partial rectangle or a different kind does not.
    const bool passThrough = whole && IsDxtKind(colorKind) && textureKind == colorKind;
    // Any other upload into a DXT texture is refused: it is logged, the texture is left unchanged,
    // and the answer is 1.
    if (!passThrough && textureKind != 0) {
        WriteLogTextUtf16(DXT_UPLOAD_REFUSED);
        return 1;
    }
    // Converting needs the texture's colour layout; without it the upload fails.
    if (!passThrough && textureFormat == nullptr) return -1;

    // The unused edge repeats the image's last column and row.
    RECT rect = *destination;
    // With usedWidth 100 in a 128-wide texture and the rectangle ending at 100, the rectangle
    // widens to 101 for the repeated column. A rectangle ending earlier is not widened.
    const bool extraColumn = usedWidth < textureWidth && rect.right == usedWidth;
    const bool extraRow = usedHeight < textureHeight && rect.bottom == usedHeight;
    if (extraColumn) ++rect.right;
    if (extraRow) ++rect.bottom;
    const int cube = image->request.cubeMap ? 1 : 0;
    // Pass-through data is copied untouched, so no alpha fill applies to it.
    const int fill = passThrough ? 0 : UploadMakeAlphaFlag(fillAlpha, textureFormat, alpha);
    // A cube map writes six faces from the image's six faces, each through its own writer.
    for (int face = 0; face < (cube ? 6 : 1); ++face) {
        LevelWriter writer(texture, cube, face, 0, async);
        // A staging surface of the full texture size is borrowed for each face.
        const int opened = writer.Open(rect, staging, textureWidth, textureHeight, format);
        // A lock failure is logged here; a missing staging surface (-2) fails without a further
        // message.
        if (opened == -1) return WriteLogTextUtf16(L"テクスチャのロックに失敗しました\n");
        if (opened < 0) return -1;
        if (passThrough) {
            // Source rows step by the larger of the packed block-row size and the image's pitch,
            // so a smaller pitch never makes block rows overlap.
            const int fromPitch = DxtBlocks(color->width) * DxtBlockBytes(colorKind);
            CopyDxtBlocks(writer.Bits(), writer.Pitch(), textureWidth, textureHeight, BaseImageFacePixels(color, face),
                       std::max(fromPitch, color->pitch), color->width, color->height, colorKind);
        } else {
            ConvertImageFace(writer.Bits(), writer.Pitch(), textureFormat, color, alpha, face, *source, fill,
                        image->colorKey, blendImage);
            // Only the converted rectangle's size is passed; the two flags say whether a column
            // and a row beyond it are filled too.
            ExtendUploadEdges(writer.Bits(), writer.Pitch(), RectWidth(*source), RectHeight(*source),
                              textureFormat->bytesPerPixel, extraColumn, extraRow);
        }
        // Sends the rectangle on when it went through staging, then returns the staging surface.
        writer.Close(true);
    }
    return 0;
}

// ---- Every level ---------------------------------------------------------------------------------

int G_D3D9_UploadMipImageToTexture(ORIGIMAGE *image, const RECT *source, const RECT *destination, int staging,
                                   IDirect3DBaseTexture9 *texture, int textureWidth, int textureHeight,
                                   const BASEIMAGE *color, const BASEIMAGE *alpha, const COLORFORMAT *textureFormat,
                                   int blendImage, int fillAlpha, int async)
{
    const D3DFORMAT format = G_D3D9_ImageTableFormat(image);
    const int textureKind = G_D3D9_DxtKindOfFormat(format), colorKind = color->format.compressedCode;
    // A mipCount below 1 still writes level 0.
    const int levels = std::max(image->hardware.mipCount, 1);
    const int cube = image->request.cubeMap ? 1 : 0, faces = cube ? 6 : 1;
    const bool whole = destination->left == 0 && destination->top == 0 && destination->right == textureWidth &&
                       destination->bottom == textureHeight;
    const bool sameSize = color->width == textureWidth && color->height == textureHeight;
    const wchar_t *cubeFailure = L"キューブマップミップマップテクスチャのロックに失敗しました\n";
    const wchar_t *plainFailure = L"ミップマップテクスチャのロックに失敗しました\n";

    // Levels copied as they are: DXT data of the texture's kind, or ready
    // levels in the texture's own format, size and packed rows. The image's
    // levels follow one another face by face, as many as the image has.
    const bool dxtLevels = IsDxtKind(colorKind) && colorKind == textureKind;
    // Ready levels must also have rows packed without padding, because each level is found by
    // adding up packed level sizes.
    const bool plainLevels = !IsDxtKind(colorKind) && textureKind == 0 && textureFormat != nullptr && sameSize &&
                             SameColorFormat(color->format, *textureFormat) &&
                             color->pitch == color->width * textureFormat->bytesPerPixel;
    // Copying needs the whole texture as destination and at least as many image levels as the
    // texture has. Anything else falls through to refusal or generation.
    if (whole && color->mipCount >= levels && (dxtLevels || plainLevels)) {
        auto sourcePitch = [&](int level) {
            const int w = MipLevelSide(color->width, level);
            return dxtLevels ? DxtBlocks(w) * DxtBlockBytes(colorKind) : w * textureFormat->bytesPerPixel;
        };
        auto sourceRows = [&](int level) {
            const int h = MipLevelSide(color->height, level);
            return dxtLevels ? DxtBlocks(h) : h;
        };
        // faceBytes counts every level the image holds, not only those copied, so each face starts
        // after all of the previous face's levels. If the levels come to 64, 16 and 4 bytes, face
        // 1 starts 84 bytes in.
        size_t faceBytes = 0;
        for (int level = 0; level < color->mipCount; ++level)
            faceBytes += size_t(sourcePitch(level)) * sourceRows(level);
        for (int face = 0; face < faces; ++face) {
            const uint8_t *from = static_cast<const uint8_t *>(color->pixels) + faceBytes * face;
            for (int level = 0; level < levels; ++level) {
                const int w = MipLevelSide(textureWidth, level), h = MipLevelSide(textureHeight, level);
                const RECT rect = {0, 0, w, h};
                LevelWriter writer(texture, cube, face, level, async);
                // When staging is set, each level borrows its own staging surface of that level's
                // size.
                const int opened = writer.Open(rect, staging, w, h, format);
                if (opened == -1) return WriteLogTextUtf16(cube ? cubeFailure : plainFailure);
                if (opened < 0) return -1;
                const int pitch = sourcePitch(level), rows = sourceRows(level);
                if (dxtLevels) {
                    CopyDxtBlocks(writer.Bits(), writer.Pitch(), w, h, from, pitch, MipLevelSide(color->width, level),
                               MipLevelSide(color->height, level), colorKind);
                } else {
                    // Copied row by row because the locked pitch can exceed the packed source
                    // pitch.
                    for (int y = 0; y < rows; ++y)
                        std::memcpy(writer.Bits() + size_t(writer.Pitch()) * y, from + size_t(pitch) * y,
                                    size_t(pitch));
                }
                writer.Close(true);
                // Steps past this level; image levels beyond the texture's count are skipped by
                // the next face's faceBytes offset.
                from += size_t(pitch) * rows;
            }
        }
        return 0;
    }
    // A DXT texture cannot take generated levels, so it is refused as in the single-level upload.
    if (textureKind != 0) {
        WriteLogTextUtf16(DXT_UPLOAD_REFUSED);
        return 1;
    }
    // Levels cannot be generated from DXT data or without a colour layout.
    if (textureFormat == nullptr || IsDxtKind(colorKind)) return -1;

    // Levels generated: level 0 converted into one half of the work buffer,
    // each further level halved from the previous one into the other half.
    const int width = RectWidth(*destination), height = RectHeight(*destination);
    // p and q round the destination size up to powers of two: a 100x60 rectangle gives 128x64, so
    // each halving divides evenly down to 1.
    int p = 1, q = 1;
    while (p < width) p <<= 1;
    while (q < height) q <<= 1;
    const int bpp = textureFormat->bytesPerPixel, bufferPitch = p * bpp;
    const size_t half = size_t(bufferPitch) * q;
    // Zeroed so the padding between the converted image and the power-of-two size reads as zero
    // when levels are halved.
    uint8_t *buffer = static_cast<uint8_t *>(QN_ALLOC_ZEROED(half * 2));
    if (buffer == nullptr)
        return WriteLogTextUtf16(L"テクスチャへ転送する画像を一時的に格納するメモリ領域の確保に失敗しました\n");
    const int fill = UploadMakeAlphaFlag(fillAlpha, textureFormat, alpha);
    int result = 0;
    // The first failure ends the face loop; the buffer is still freed below.
    for (int face = 0; face < faces && result == 0; ++face) {
        // Level 0 of each face is converted into the first half, the half level 0 reads.
        ConvertImageFace(buffer, bufferPitch, textureFormat, color, alpha, face, *source, fill, image->colorKey, blendImage);
        for (int level = 0; level < levels; ++level) {
            // Levels alternate halves: levels 0 and 2 use the first, levels 1 and 3 the second, so
            // each halving reads the previous level from the other half.
            uint8_t *current = buffer + half * (level & 1);
            if (level > 0) {
                // The previous level's block is p>>(level-1) by q>>(level-1), at least 1; with p
                // at 128, level 1 halves 128 columns into 64.
                HalveImagePixels(textureFormat, current, bufferPitch, buffer + half * ((level - 1) & 1), bufferPitch,
                                 0, 0, 0, 0, std::max(p >> (level - 1), 1), std::max(q >> (level - 1), 1));
            }
            // The destination shrinks with the level: {10,6,110,66} at level 2 becomes
            // {2,1,27,16}.
            RECT rect = {destination->left >> level, destination->top >> level, destination->right >> level,
                         destination->bottom >> level};
            // A rectangle that shrank to nothing is widened to one pixel so every level is
            // written.
            if (rect.right <= rect.left) rect.right = rect.left + 1;
            if (rect.bottom <= rect.top) rect.bottom = rect.top + 1;
            const int levelWidth = MipLevelSide(textureWidth, level), levelHeight = MipLevelSide(textureHeight, level);
            LevelWriter writer(texture, cube, face, level, async);
            const int opened = writer.Open(rect, staging, levelWidth, levelHeight, format);
            if (opened == -2) {
                result = WriteLogTextUtf16(L"ミップマップテクスチャ用のメモリサーフェスの取得に失敗しました\n");
                break;
            }
            if (opened < 0) {
                // The cube message is used only when a cube texture was locked directly; staged
                // cube levels report with the plain message.
                result = WriteLogTextUtf16(cube && !staging ? cubeFailure : plainFailure);
                break;
            }
            // Never past the level's block of the buffer.
            const int copyWidth = std::min(RectWidth(rect), std::max(p >> level, 1));
            const int copyHeight = std::min(RectHeight(rect), std::max(q >> level, 1));
            for (int y = 0; y < copyHeight; ++y)
                std::memcpy(writer.Bits() + size_t(writer.Pitch()) * y, current + size_t(bufferPitch) * y,
                            size_t(copyWidth) * bpp);
            writer.Close(true);
        }
    }
    // Reached both on success and after a failed level, since both leave the loops here.
    QN_FREE(buffer);
    return result;
}

// ---- The transfer ---------------------------------------------------------------------------------

int G_D3D9_BltImageToGraph(const RECT *sourceRect, int x, int y, int graph, const BASEIMAGE *color,
                           const BASEIMAGE *alphaImage, int blendImage, int fillAlpha, int imageCoordinates,
                           int async)
{
    if (D3D9DeviceState.device == nullptr) return -1;
    // Batched vertices are drawn before any texture they may sample changes.
    G_Hw_FlushVertexBatch(async);
    // A source partly outside the images is clipped; the destination moves with it.
    GraphUploadRequest request;
    const int begun = BeginGraphUpload(sourceRect, x, y, graph, color, alphaImage, async, &request);
    // A result of 0 or below from BeginGraphUpload is returned as it is, with nothing uploaded.
    if (begun <= 0) return begun;
    const auto &[record, image, alpha, source, width, height, toX, toY] = request;

    const int block = IsDxtKind(color->format.compressedCode) ? 1 : 0;
    // A faceCount of 0 counts as one face.
    const int faces = color->faceCount != 0 ? color->faceCount : 1;
    const D3DFORMAT format = G_D3D9_ImageTableFormat(image);
    // Can be null. The render-target path and the converting uploads fail on that, while DXT
    // pass-through does not need it.
    const COLORFORMAT *textureFormat = G_D3D9_GetFormatColorData(format);
    const bool target = image->request.renderTarget != 0;
    const int walkImage = imageCoordinates == 1;
    const int pieceCount = UploadPieceCount(record, walkImage);
    TEXTUREPIECE *pieces = OrigImagePieces(image);
    const POINT offset = {source.left, source.top};

    // One system-memory surface per face holds the whole clipped source. releaseStaged drops them
    // and nulls each slot, so it can run more than once.
    IDirect3DSurface9 *staged[6] = {};
    auto releaseStaged = [&]() {
        for (IDirect3DSurface9 *&surface : staged) {
            if (surface != nullptr) G_D3D9_ApiRelease(surface, async);
            surface = nullptr;
        }
    };
    if (target) {
        // The whole source once per face, then a rectangle of it per piece.
        if (textureFormat == nullptr) return -1;
        const int fill = UploadMakeAlphaFlag(fillAlpha, textureFormat, alpha);
        bool made = true;
        for (int face = 0; face < faces && made; ++face) {
            D3DLOCKED_RECT locked = {};
            // Each face is converted once at the full clipped size; rectangles of it go to every
            // piece in the loop below.
            if (FAILED(G_D3D9_ApiCreateOffscreenPlainSurface(static_cast<UINT>(width), static_cast<UINT>(height),
                                                             format, D3DPOOL_SYSTEMMEM, &staged[face], nullptr,
                                                             async)) ||
                staged[face] == nullptr) {
                // Nulled so releaseStaged skips it; the loop stops, and the fallback below takes
                // over.
                staged[face] = nullptr;
                made = false;
                break;
            }
            if (FAILED(G_D3D9_ApiSurfaceLockRect(staged[face], &locked, nullptr, D3DLOCK_DISCARD, async))) {
                releaseStaged();
                return -1;
            }
            ConvertImageFace(locked.pBits, locked.Pitch, textureFormat, color, alpha, face, source, fill, image->colorKey,
                        blendImage);
            G_D3D9_ApiSurfaceUnlockRect(staged[face], async);
        }
        if (!made) {
            releaseStaged();
            constexpr wchar_t failure[] = L"画像転送用のシステムメモリテクスチャの作成に失敗しました\n";
            // The fallback handles only one face on one piece; anything larger is logged and
            // fails.
            if (faces > 1 || image->hardware.pieceCount > 1) return WriteLogTextUtf16(failure);
            // One face, one piece: a system-memory texture of the piece's size
            // takes the part that falls on the piece and replaces the texture.
            const TEXTUREPIECE *piece = &pieces[0];
            RECT pieceRect, pieceSource;
            // A source that misses the piece leaves nothing to do, which is success.
            if (IntersectOrigTexturePiece(piece, &offset, width, height, toX, toY, &pieceRect, &pieceSource,
                                          block) < 0)
                return 0;
            IDirect3DTexture9 *system = nullptr;
            if (FAILED(G_D3D9_ApiCreateTexture(static_cast<UINT>(piece->textureWidth),
                                               static_cast<UINT>(piece->textureHeight), 1, 0, format,
                                               D3DPOOL_SYSTEMMEM, &system, nullptr, async)) ||
                system == nullptr)
                return WriteLogTextUtf16(failure);
            D3DLOCKED_RECT locked = {};
            int result = -1;
            // Only pieceRect is locked, which marks it dirty, so UpdateTexture sends that part
            // into the piece texture.
            if (SUCCEEDED(G_D3D9_ApiTextureLockRect(system, 0, &locked, &pieceRect, 0, async))) {
                ConvertImageFace(locked.pBits, locked.Pitch, textureFormat, color, alpha, 0, pieceSource, fill,
                            image->colorKey, blendImage);
                G_D3D9_ApiTextureUnlockRect(system, 0, async);
                G_D3D9_ApiUpdateTexture(system, D3D9PieceObjects(piece)->texture, async);
                result = 0;
            }
            // Released either way; the result stays -1 when the lock failed.
            G_D3D9_ApiRelease(system, async);
            return result;
        }
    }

    int result = 0;
    // Stops at the first failure; pieces that UploadPiece passes over are skipped.
    for (int i = 0; i < pieceCount && result == 0; ++i) {
        RECT destination, pieceSource;
        const TEXTUREPIECE *piece =
            UploadPiece(record, walkImage, i, offset, width, height, toX, toY, block, &destination, &pieceSource);
        if (piece == nullptr) continue;
        D3D9TexturePieceObjects *objects = D3D9PieceObjects(piece);
        if (target) {
            // Staged surfaces start at the clipped source's corner, so the piece's source
            // rectangle is shifted by it: with source left 50, piece columns 50 to 178 read staged
            // columns 0 to 128.
            const RECT from = {pieceSource.left - source.left, pieceSource.top - source.top,
                               pieceSource.right - source.left, pieceSource.bottom - source.top};
            const POINT at = {destination.left, destination.top};
            for (int face = 0; face < faces; ++face) {
                // Each face goes to the piece's matching level-0 surface. When walking the image,
                // send failures are ignored and face 0 also goes to the multisampled surface;
                // otherwise a failure is logged and ends the upload.
                const HRESULT sent = G_D3D9_ApiUpdateSurface(staged[face], &from, objects->faces[face], &at, async);
                if (walkImage) {
                    if (face == 0 && objects->multisample != nullptr)
                        G_D3D9_ApiUpdateSurface(staged[0], &from, objects->multisample, &at, async);
                } else if (FAILED(sent)) {
                    result = WriteLogTextUtf16(L"描画可能テクスチャへの画像の転送に失敗しました\n");
                    break;
                }
            }
            continue;
        }

        // A whole texture through a pooled staging texture, a part through a
        // staging surface, a managed texture locked itself.
        const bool whole = destination.left == 0 && destination.top == 0 &&
                           destination.right == piece->textureWidth && destination.bottom == piece->textureHeight;
        const bool managed = image->request.managed != 0;
        int stagingTexture = -1;
        IDirect3DBaseTexture9 *into = objects->texture;
        // Only the partial, non-managed case sets staging. The whole case locks the borrowed
        // staging texture directly, and the managed case locks the piece texture.
        if (whole && !managed) {
            stagingTexture = G_D3D9_WaitPieceStagingTexture(image, piece, async);
            if (stagingTexture < 0) {
                result = -1;
                break;
            }
            into = D3D9StagingPool.textures[stagingTexture].texture;
        }
        const int staging = !whole && !managed ? 1 : 0;
        // More than one mip level selects the every-level upload.
        const int uploaded =
            image->hardware.mipCount > 1
                ? G_D3D9_UploadMipImageToTexture(image, &pieceSource, &destination, staging, into, piece->textureWidth,
                                                 piece->textureHeight, color, alpha, textureFormat, blendImage,
                                                 fillAlpha, async)
                : G_D3D9_UploadImageToTexture(image, &pieceSource, &destination, staging, into, piece->textureWidth,
                                              piece->textureHeight, piece->usedWidth, piece->usedHeight, color, alpha,
                                              textureFormat, blendImage, fillAlpha, async);
        if (stagingTexture >= 0) {
            // Only a successful write is sent to the piece texture. After a refusal (1) or a
            // failure the piece keeps its contents, and the staging texture is returned in both
            // cases.
            if (uploaded == 0) G_D3D9_ApiUpdateTexture(into, objects->texture, async);
            G_D3D9_ReleaseStagingTexture(stagingTexture, async);
        }
        // A refusal (1) is not an error, so the loop goes on.
        if (uploaded < 0) result = -1;
    }
    // The render-target staging surfaces are dropped here, after all pieces have been sent.
    releaseStaged();
    return result;
}

} // namespace Quarn
