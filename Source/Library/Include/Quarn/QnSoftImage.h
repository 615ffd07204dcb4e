// Public header of "SoftImage" handles: images in main memory behind a
// handle, which a program makes, loads, edits pixel by pixel, draws into,
// copies between, draws to the screen and saves, without a graphics device.
// Every operation refuses an invalid handle, a handle of another type and a
// handle whose asynchronous load has not ended, with -1 (null for the pixel
// pointer), and otherwise returns the result of the image operation it runs.
// Graphs made from soft images are declared with the graphs (Quarn/QnGraph.h).
#pragma once

#include "Quarn/QnImage.h"

#include <cstdint>

namespace Quarn {

// ---- Making, loading and deleting ----

// A new image of width x height in the named pixel format (contents
// undefined); -1 for sizes of 0 or less. MakeSoftImage makes A8R8G8B8.
int MakeSoftImage(int width, int height);
int MakeArgb8SoftImage(int width, int height);
int MakeXrgb8SoftImage(int width, int height);
int MakeRgb8SoftImage(int width, int height);
int MakeR5g6b5SoftImage(int width, int height);
int MakeX1r5g5b5SoftImage(int width, int height);
int MakeA1r5g5b5SoftImage(int width, int height);
int MakeArgb4SoftImage(int width, int height);
int MakeR5g5b5a1SoftImage(int width, int height);
int MakeRgba16fSoftImage(int width, int height);
int MakeRgba32fSoftImage(int width, int height);
int MakeRgb332PaletteSoftImage(int width, int height, int alphaFlag);

// Any image file the readers take. With asynchronous loading on the handle
// comes back at once and is deleted when its load fails; a memory image must
// then stay valid until the load ended.
int LoadSoftImage(const wchar_t *path);
int LoadSoftImageA(const char *path);
int LoadSoftImageFromMemory(const void *memImage, int size);
int DeleteSoftImage(int softImage);

// ---- Questions ----

// Either out may be null.
int GetSoftImageSize(int softImage, int *width, int *height);
int GetSoftImagePitch(int softImage);
void *GetSoftImagePixels(int softImage);
// 1 when the image has an alpha channel (and more than one byte per pixel).
int CheckSoftImageAlpha(int softImage);
// 1 when the image has one byte per pixel (a palette image).
int CheckSoftImagePalette(int softImage);
// 0 no alpha channel, 1 all opaque, 2 only 0 and opaque, 3 values in between.
int ClassifySoftImageAlpha(int softImage);

// ---- Pixels ----

int ClearSoftImageRect(int softImage, int x, int y, int width, int height);
int FillSoftImage(int softImage, int r, int g, int b, int a);
int SetSoftImagePixel(int softImage, int x, int y, int r, int g, int b, int a);
int SetSoftImagePixelF(int softImage, int x, int y, float r, float g, float b, float a);
int SetSoftImagePixelIndex(int softImage, int x, int y, int index);
int GetSoftImagePixel(int softImage, int x, int y, int *r, int *g, int *b, int *a);
int GetSoftImagePixelF(int softImage, int x, int y, float *r, float *g, float *b, float *a);
int GetSoftImagePixelIndex(int softImage, int x, int y);
int SetSoftImagePaletteEntry(int softImage, int index, int r, int g, int b, int a);
int GetSoftImagePaletteEntry(int softImage, int index, int *r, int *g, int *b, int *a);

// Unchecked, for speed: the handle must be a live soft image of 4 bytes per
// pixel and (x, y) inside it. The Argb forms store and read a << 24 | r << 16
// | g << 8 | b, the Xrgb form stores r << 16 | g << 8 | b.
void SetSoftImagePixelArgb32Fast(int softImage, int x, int y, int r, int g, int b, int a);
void SetSoftImagePixelXrgb32Fast(int softImage, int x, int y, int r, int g, int b);
void GetSoftImagePixelArgb32Fast(int softImage, int x, int y, int *r, int *g, int *b, int *a);
void GetSoftImagePixelRgb32Fast(int softImage, int x, int y, int *r, int *g, int *b);

// ---- Drawing into soft images and copying between them ----

int DrawLineSoftImage(int softImage, int x1, int y1, int x2, int y2, int r, int g, int b, int a);
int DrawCircleSoftImage(int softImage, int x, int y, int radius, int r, int g, int b, int a, int fill);
// width x height from (sourceX, sourceY) of one image to (destX, destY) of
// another, converted; both handles are checked before either image is touched.
int BltSoftImage(int sourceX, int sourceY, int width, int height, int source, int destX, int destY, int dest);
int BltSoftImageWithAlphaBlend(int sourceX, int sourceY, int width, int height, int source, int destX, int destY,
                               int dest, int opacity);
// Source pixels of the colour (r, g, b, a) are not copied.
int BltSoftImageWithTransColor(int sourceX, int sourceY, int width, int height, int source, int destX, int destY,
                               int dest, int r, int g, int b, int a);
int TurnSoftImage180(int softImage);
int MirrorSoftImage(int softImage);
int FlipSoftImageVertically(int softImage);
// Text of a font with a texture cache; edgeSoftImage -1 for no edge image.
int DrawFontTextToSoftImage(int x, int y, const wchar_t *text, int softImage, int edgeSoftImage, int font,
                            int vertical = 0);
int DrawFontTextToSoftImageA(int x, int y, const char *text, int softImage, int edgeSoftImage, int font,
                             int vertical = 0);
int DrawDefaultFontTextToSoftImage(int x, int y, const wchar_t *text, int softImage, int edgeSoftImage,
                                   int vertical = 0);
int DrawDefaultFontTextToSoftImageA(int x, int y, const char *text, int softImage, int edgeSoftImage,
                                    int vertical = 0);

// ---- The screen, the desktop and the window ----

// The image drawn at (x, y) of the draw target.
int DrawSoftImage(int x, int y, int softImage);
int CopyScreenRectToSoftImage(int x1, int y1, int x2, int y2, int softImage);
int CopyScreenRectToSoftImageAt(int x1, int y1, int x2, int y2, int softImage, int destX, int destY);
int CaptureDesktopToSoftImage(int x1, int y1, int x2, int y2, int softImage, int destX, int destY);
int ShowSoftImageOnLayeredWindow(int softImage);
int ShowSoftImageRectOnLayeredWindow(int softImage, int x1, int y1, int x2, int y2);
int ShowSoftImageOnLayeredWindowKeyed(int softImage);
int ShowSoftImageRectOnLayeredWindowKeyed(int softImage, int x1, int y1, int x2, int y2);

// ---- Saving ----

int SaveSoftImageAsBmp(const wchar_t *path, int softImage);
int SaveSoftImageAsBmpA(const char *path, int softImage);
// One level, never a cube map, whatever the image holds.
int SaveSoftImageAsDds(const wchar_t *path, int softImage);
int SaveSoftImageAsDdsA(const char *path, int softImage);
int SaveSoftImageAsJpeg(const wchar_t *path, int softImage, int quality, int reserved);
int SaveSoftImageAsJpegA(const char *path, int softImage, int quality, int reserved);
int SaveSoftImageAsPng(const wchar_t *path, int softImage, int level);
int SaveSoftImageAsPngA(const char *path, int softImage, int level);

} // namespace Quarn
