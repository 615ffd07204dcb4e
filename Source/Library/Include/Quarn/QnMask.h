// Public header of the mask: the mask screen (one byte per pixel deciding
// where 2D drawing lands) and "Mask" handles, rectangles of mask bytes made
// blank, read from image files, memory images, tiles of a larger image,
// bitmaps, raw bytes or the mask screen, and combined, tiled or written as
// text into the mask screen. With the normal test a drawn pixel shows where
// the mask screen byte is 0.
#pragma once

#include <windows.h>

namespace Quarn {

// ---- The mask screen ------------------------------------------------------------------------

int OpenMaskScreen();
int CloseMaskScreen();
int PaintMaskScreen(int flag);          // every byte 0xFF (flag non-zero) or 0
int EnableMaskDraw(int flag);
int IsMaskDrawEnabled();
int SetMaskTestReversed(int value);     // 1: drawing shows where the byte is non-zero
int SetMaskSourceGraph(int graph);      // hardware path; -1 for none
int SetMaskSourceGraphChannel(int channel);

// ---- Mask handles ---------------------------------------------------------------------------

// Each returns the new handle, 0 for the tile forms (the handles come back in
// the array, tile i at column i mod columns, row i div columns), or -1. With
// asynchronous loading on the handles come back at once and stay loading
// until the read ends; a failed read deletes them.
int NewBlankMask(int width, int height);
int ReadMaskFile(const char *path);
int ReadMaskFileW(const wchar_t *path);
int ReadMaskFileTiles(const char *path, int count, int columns, int rows, int tileWidth, int tileHeight,
                      int *handles);
int ReadMaskFileTilesW(const wchar_t *path, int count, int columns, int rows, int tileWidth, int tileHeight,
                       int *handles);
// The memory must stay valid until an asynchronous read has ended.
int ReadMaskMemory(const void *data, int size);
int ReadMaskMemoryTiles(const void *data, int size, int count, int columns, int rows, int tileWidth,
                        int tileHeight, int *handles);

// A 24-bit DIB section only; the rectangle (x, y, mask size) must lie inside
// it. Rows are taken in the bitmap's memory order.
int ReadMaskFromBitmap(HBITMAP bitmap, int x, int y, int mask);
// The block must be exactly the mask's size (width bytes per row); null
// copies nothing.
int WriteMaskBytes(int width, int height, const void *bytes, int mask);
// The clipped rectangle must be exactly the mask's size.
int ReadMaskScreenRect(int x1, int y1, int x2, int y2, int mask);
int QueryMaskSize(int *width, int *height, int mask);
int FreeMask(int mask);
int FreeAllMasks();

// ---- Drawing into the mask screen -------------------------------------------------------------

// Combine modes of PutMaskOnScreen; any other mode changes nothing.
constexpr int MASK_COMBINE_AND = 0;
constexpr int MASK_COMBINE_OR = 1;
constexpr int MASK_COMBINE_COPY = 2;
// Modes of PutBytesOnScreen; any other mode writes nothing.
constexpr int MASK_BYTES_NON_ZERO = 0;
constexpr int MASK_BYTES_ALL = 2;

// All clip to the draw area and return 0 when there is no mask screen.
int PutMaskOnScreen(int x, int y, int mask, int mode);
int TileMaskOnScreen(int x1, int y1, int x2, int y2, int mask);
int PutBytesOnScreen(int x, int y, int width, int height, const void *bytes, int mode);
int TileBytesOnScreen(int x1, int y1, int x2, int y2, int width, int height, const void *bytes);

// Text written into the mask screen as 0xFF (flag non-zero) or 0 bytes; -1
// without a mask screen, else the font drawing's result.
int DrawMaskTextFontW(int x, int y, int flag, int font, const wchar_t *text);
int DrawMaskTextW(int x, int y, int flag, const wchar_t *text);
int DrawMaskTextFont(int x, int y, int flag, int font, const char *text);
int DrawMaskText(int x, int y, int flag, const char *text);
int DrawMaskTextFormatFontW(int x, int y, int flag, int font, const wchar_t *format, ...);
int DrawMaskTextFormatW(int x, int y, int flag, const wchar_t *format, ...);
int DrawMaskTextFormatFont(int x, int y, int flag, int font, const char *format, ...);
int DrawMaskTextFormat(int x, int y, int flag, const char *format, ...);

} // namespace Quarn
