// Internal side of the memory images: the software renderer's draw state and
// the blend tables it reads. The memory-image setters are the only writers of
// MemImgDrawState (apart from the blits' own palette work copies); the
// software blits and the graphics front end read both records.
#pragma once

#include "Quarn/QnMemImg.h"

#include <cstdint>

namespace Quarn {

struct MemImgDrawStateRecord {
    uint8_t blendGraphTable[256];   // blend-graph value -> opacity g
    int32_t defaultColorType;       // what CreateMemImg uses for -1
    RECT clipRect;                  // x2, y2 exclusive; empty at start, so nothing draws
    int32_t blendMode;              // BlendModeId
    int32_t blendParam;             // 0-255
    uint32_t brightColor;           // 0x00RRGGBB
    uint8_t paletteWork[256 * 4];   // palette copy of the unscaled blit
    uint8_t paletteWorkScaled[256 * 4];   // palette copy of the stretched blit
};
extern MemImgDrawStateRecord MemImgDrawState;

// Tables that replace the divisions by 63 and 255 in the pixel loops.
struct MemImgBlendTablesRecord {
    uint8_t blend6[64][64][64];     // [k][s][d] = (s k + d (63 - k)) / 63
    int32_t mul[256][256];          // [a][b] = a b / 255
    int32_t diff[256][512];         // [a][d + 255] = a d / 255, truncated toward zero
};
extern MemImgBlendTablesRecord MemImgBlendTables;

// Bytes per pixel of a store: 1 with a palette, else the format's.
inline int MemImgBytesPerPixel(const MEMIMGSTORE &store) { return store.colorFormat->bytesPerPixel; }

// The transparent-run table's block: the run codes, (width + 5) x height
// bytes, then from the next multiple of 8 the table's pixel masks, which
// the upload writes with the codes: per row and per 64 pixels from its
// first, a word whose bit i is set where pixel i lies in a drawn run (kind 1
// or 2) and one where it lies in a translucent run (kind 2). They describe
// the codes, not the pixels, so a stale table's masks are stale alike; the
// vector run walks read them in place of the codes. Last, one 8-byte
// word, 1 where no 64-pixel step of any row has a pixel translucent in both
// of its first two 16-pixel quarters, or in both of its last two, else 0:
// the walks at full strength then scale each such pair of quarters in one
// register.
inline size_t MemImgRunCodeBytes(int width, int height) { return size_t((int64_t(width) + 5) * height); }
inline size_t MemImgRunMaskOffset(int width, int height) { return (MemImgRunCodeBytes(width, height) + 7) & ~size_t(7); }
inline int MemImgRunMaskWords(int width) { return (width + 63) / 64 * 2; }   // per row
inline size_t MemImgRunQuartersOffset(int width, int height)
{
    return MemImgRunMaskOffset(width, height) + size_t(MemImgRunMaskWords(width)) * 8 * size_t(height);
}
inline size_t MemImgRunTableBytes(int width, int height) { return MemImgRunQuartersOffset(width, height) + 8; }

// Every write into a memory image's pixels other than a whole upload calls
// this: the premultiplied plane and the run table no longer describe the
// pixels, and the blits stop reading them until the next whole upload.
void MarkMemImgPixelsChanged(MEMIMG *image);
// What an upload does after its pixels are in: the rectangle (in the
// store's own coordinates when target is the whole store) now holds new
// pixels. The whole store rebuilds the premultiplied plane and the run
// table, anything less marks them stale; without an alpha channel the
// transparency flag becomes the store's transparent-colour switch. Writers
// that put the pixels in themselves call it as the upload does.
void NoteMemImgRectUploaded(MEMIMG *target, int destX, int destY, int width, int height, int transparency);
// After the transparent colour of a store changed (a palette's key index
// found once the palette arrived): the run table, when it was valid, is
// built again from the pixels.
void RebuildMemImgRunTable(MEMIMGSTORE *store);

} // namespace Quarn

namespace Quarn {

// The unscaled blit (QnMemImgDrawFunction3.cpp): draws source at (x, y) of
// dest, clipped to MemImgDrawState's clip rectangle and the destination, in
// the current blend mode. blendGraph (an 8-bit single-channel image at least
// the source's size) supplies a per-pixel opacity through the blend-graph
// table, or is null.
void MemImageBlit(MEMIMG *dest, const MEMIMG *source, int x, int y, int transparent, const MEMIMG *blendGraph);

// The scaled blit (QnMemImgDrawFunction3.cpp): the whole source stretched or
// shrunk by nearest pixel into rect (right and bottom exclusive); a corner
// pair given reversed mirrors that axis. The source's own size unmirrored
// is MemImageBlit at the rectangle's corner. Refused (nothing drawn) as
// MemImageBlit refuses, and for extents or source sizes of 65,536 or more.
void MemImageBlitScaled(MEMIMG *dest, const MEMIMG *source, const RECT *rect, int transparent,
                        const MEMIMG *blendGraph);
void MemImageBlitRect(MEMIMG *dest, const MEMIMG *source, int x1, int y1, int x2, int y2, int transparent,
                      const MEMIMG *blendGraph);
// The source at its own size at (x, y), mirrored on the axes whose flag is set.
void MemImageBlitFlipped(MEMIMG *dest, const MEMIMG *source, int flipX, int flipY, int x, int y, int transparent,
                         const MEMIMG *blendGraph);

} // namespace Quarn
