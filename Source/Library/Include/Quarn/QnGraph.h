// Public header of "Graph" handles: the pictures a program loads, creates,
// divides and draws. Loading from files (whole, mirrored, divided into
// cells), blank and drawable graphs, graphs derived from a rectangle of
// another, graphs from pictures in memory, DIBs, GDI bitmaps and resources,
// filling and copying into graphs, releasing them, and the settings
// that shape every graph made afterwards.
#pragma once

#include "Quarn/QnImage.h"

#include <cstdint>
#include <windows.h>

namespace Quarn {

// ---- Loading from files ---------------------------------------------------------------

int LoadImageAsGraph(const char *path, int flag = 0);
int LoadImageAsGraphW(const wchar_t *path, int flag = 0);
int LoadImageAsGraphEx(const char *path, int ignored, int mirror, int movieFlag);
int LoadImageAsGraphExW(const wchar_t *path, int ignored, int mirror, int movieFlag);
int LoadMirroredGraph(const char *path, int flag = 0);
int LoadMirroredGraphW(const wchar_t *path, int flag = 0);
int LoadImageAsBlendGraph(const char *path);
int LoadImageAsBlendGraphW(const wchar_t *path);
int LoadGraphWithMovieFlag(const char *path, int flag);
int LoadGraphWithMovieFlagW(const wchar_t *path, int flag);

// Cells row by row, count at most across x down; the handles land in handles.
int LoadImageAsDividedGraphs(const char *path, int count, int across, int down, int cellWidth, int cellHeight,
                             int *handles, int flag = 0);
int LoadImageAsDividedGraphsF(const char *path, int count, int across, int down, float cellWidth, float cellHeight,
                              int *handles, int flag = 0);
int LoadMirroredDividedGraphs(const char *path, int count, int across, int down, int cellWidth, int cellHeight,
                              int *handles, int flag = 0);
int LoadMirroredDividedGraphsF(const char *path, int count, int across, int down, float cellWidth,
                               float cellHeight, int *handles, int flag = 0);
int LoadImageAsDividedGraphsEx(const char *path, int count, int across, int down, int cellWidth, int cellHeight,
                               int *handles, int ignored, int mirror);
int LoadImageAsDividedGraphsExF(const char *path, int count, int across, int down, float cellWidth,
                                float cellHeight, int *handles, int ignored, int mirror);
int LoadDividedGraphsBlockW(const wchar_t *path, int count, int across, int down, int floatFlag, int cellWidth,
                            float cellWidthF, int cellHeight, float cellHeightF, int *handles, int ignored,
                            int mirror);
// Divided graphs from images in memory (no restore source), and the refill.
int SplitBaseImageIntoGraphs(const BASEIMAGE *image, const BASEIMAGE *alpha, int count, int across, int down,
                             int floatFlag, int cellWidth, float cellWidthF, int cellHeight, float cellHeightF,
                             int *handles, int ignored, int mirror);
int RefillSplitGraphsFromBaseImage(const BASEIMAGE *image, const BASEIMAGE *alpha, int count, int across, int down,
                                   int floatFlag, int cellWidth, float cellWidthF, int cellHeight,
                                   float cellHeightF, int *handles, int ignored, int mirror);

// ---- Graphs from memory, DIBs, bitmaps and resources ----------------------------------------

// The caller's memory stays the caller's: the graph keeps copies for its
// restore, and with asynchronous loading on the memory must stay valid until
// the load has ended. ignored is not read; mirror turns the picture left to
// right.
int MakeGraphFromFileImage(const void *fileImage, int size, const void *alphaFileImage = nullptr, int alphaSize = 0,
                           int ignored = 1, int mirror = 0);
int MakeGraphFromDib(const BITMAPINFO *info, const void *bits, const BITMAPINFO *alphaInfo = nullptr,
                     const void *alphaBits = nullptr, int ignored = 1, int mirror = 0);
int MakeGraphFromBaseImageEx(const BASEIMAGE *image, const BASEIMAGE *alpha, int ignored, int mirror);
int MakeGraphFromBaseImage(const BASEIMAGE *image);
int MakeGraphFromBaseImageOpt(const BASEIMAGE *image, int ignored, int mirror);
// The rectangle lies wholly inside the image, else -1.
int MakeGraphFromBaseImageRect(const BASEIMAGE *image, int x, int y, int width, int height);
// Raw B, G, R rows (pitch 0: width x 3); graph -1 makes a new graph, any
// other handle is refilled (0). Loads at once whatever the asynchronous setting.
int MakeGraphFromRgbBits(int width, int height, int pitch, const void *bits, const void *alphaBits = nullptr,
                         int graph = -1);

int CreateDividedGraphsFromMemory(const void *fileImage, int size, int count, int across, int down, int cellWidth,
                                  int cellHeight, int *handles, int ignored = 1, int mirror = 0,
                                  const void *alphaFileImage = nullptr, int alphaSize = 0);
int CreateDividedGraphsFromMemoryF(const void *fileImage, int size, int count, int across, int down,
                                   float cellWidth, float cellHeight, int *handles, int ignored = 1, int mirror = 0,
                                   const void *alphaFileImage = nullptr, int alphaSize = 0);
int MakeDividedGraphsFromDib(const BITMAPINFO *info, const void *bits, int count, int across, int down, int cellWidth,
                             int cellHeight, int *handles, int ignored = 1, int mirror = 0,
                             const BITMAPINFO *alphaInfo = nullptr, const void *alphaBits = nullptr);
int MakeDividedGraphsFromDibF(const BITMAPINFO *info, const void *bits, int count, int across, int down,
                              float cellWidth, float cellHeight, int *handles, int ignored = 1, int mirror = 0,
                              const BITMAPINFO *alphaInfo = nullptr, const void *alphaBits = nullptr);
int MakeDividedGraphsFromBaseImage(const BASEIMAGE *image, const BASEIMAGE *alpha, int count, int across, int down,
                                   int cellWidth, int cellHeight, int *handles, int ignored, int mirror);
int MakeDividedGraphsFromBaseImageF(const BASEIMAGE *image, const BASEIMAGE *alpha, int count, int across, int down,
                                    float cellWidth, float cellHeight, int *handles, int ignored, int mirror);
int MakeDividedGraphsFromBaseImageSimple(const BASEIMAGE *image, int count, int across, int down, int cellWidth,
                                         int cellHeight, int *handles);
int MakeDividedGraphsFromBaseImageSimpleF(const BASEIMAGE *image, int count, int across, int down, float cellWidth,
                                          float cellHeight, int *handles);
int MakeDividedGraphsFromBaseImageOpt(const BASEIMAGE *image, int count, int across, int down, int cellWidth,
                                      int cellHeight, int *handles, int ignored, int mirror);
int MakeDividedGraphsFromBaseImageOptF(const BASEIMAGE *image, int count, int across, int down, float cellWidth,
                                       float cellHeight, int *handles, int ignored, int mirror);
int MakeDividedGraphsFromRgbBits(int width, int height, int pitch, const void *bits, int count, int across, int down,
                                 int cellWidth, int cellHeight, int *handles, const void *alphaBits = nullptr);
int MakeDividedGraphsFromRgbBitsF(int width, int height, int pitch, const void *bits, int count, int across,
                                  int down, float cellWidth, float cellHeight, int *handles,
                                  const void *alphaBits = nullptr);

// Refills keep the handles and change the pixels: the picture must have the
// graph's size, and a graph still loading is refused.
int RefillGraphFromFileImage(const void *fileImage, int size, int graph, const void *alphaFileImage = nullptr,
                             int alphaSize = 0, int ignored = 1, int mirror = 0);
int RefillGraphFromDib(const BITMAPINFO *info, const void *bits, int graph, const BITMAPINFO *alphaInfo = nullptr,
                       const void *alphaBits = nullptr, int ignored = 1, int mirror = 0);
int RefillGraphFromBaseImageEx(const BASEIMAGE *image, const BASEIMAGE *alpha, int graph, int ignored, int mirror);
int RefillGraphFromBaseImageOpt(const BASEIMAGE *image, int graph, int ignored, int mirror);
int RefillGraphFromBaseImage(const BASEIMAGE *image, int graph);
int RefillGraphFromBaseImageRect(const BASEIMAGE *image, int x, int y, int width, int height, int graph);
int RefillGraphFromRgbBits(int width, int height, int pitch, const void *bits, int graph,
                           const void *alphaBits = nullptr);
int RefillDividedGraphsFromFileImage(const void *fileImage, int size, int count, int across, int down,
                                     int cellWidth, int cellHeight, int *handles, int ignored = 1, int mirror = 0,
                                     const void *alphaFileImage = nullptr, int alphaSize = 0);
int RefillDividedGraphsFromFileImageF(const void *fileImage, int size, int count, int across, int down,
                                      float cellWidth, float cellHeight, int *handles, int ignored = 1,
                                      int mirror = 0, const void *alphaFileImage = nullptr, int alphaSize = 0);
int RefillDividedGraphsFromDib(const BITMAPINFO *info, const void *bits, int count, int across, int down,
                               int cellWidth, int cellHeight, int *handles, int ignored = 1, int mirror = 0,
                               const BITMAPINFO *alphaInfo = nullptr, const void *alphaBits = nullptr);
int RefillDividedGraphsFromDibF(const BITMAPINFO *info, const void *bits, int count, int across, int down,
                                float cellWidth, float cellHeight, int *handles, int ignored = 1, int mirror = 0,
                                const BITMAPINFO *alphaInfo = nullptr, const void *alphaBits = nullptr);
int RefillDividedGraphsFromBaseImage(const BASEIMAGE *image, const BASEIMAGE *alpha, int count, int across, int down,
                                     int cellWidth, int cellHeight, int *handles, int ignored, int mirror);
int RefillDividedGraphsFromBaseImageF(const BASEIMAGE *image, const BASEIMAGE *alpha, int count, int across,
                                      int down, float cellWidth, float cellHeight, int *handles, int ignored,
                                      int mirror);
int RefillDividedGraphsFromBaseImageOpt(const BASEIMAGE *image, int count, int across, int down, int cellWidth,
                                        int cellHeight, int *handles, int ignored, int mirror);
int RefillDividedGraphsFromBaseImageOptF(const BASEIMAGE *image, int count, int across, int down, float cellWidth,
                                         float cellHeight, int *handles, int ignored, int mirror);

// From "SoftImage" handles (Quarn/QnSoftImage.h): the soft image's picture
// as the BASEIMAGE forms above take it; -1 for a soft image that is not
// there or still loading. The blend form makes a blend graph.
int MakeGraphFromSoftImage(int softImage);
int MakeGraphFromSoftImageRect(int softImage, int x, int y, int width, int height);
int MakeBlendGraphFromSoftImage(int softImage);
int MakeDividedGraphsFromSoftImage(int softImage, int count, int across, int down, int cellWidth, int cellHeight,
                                   int *handles);
int MakeDividedGraphsFromSoftImageF(int softImage, int count, int across, int down, float cellWidth,
                                    float cellHeight, int *handles);
int RefillGraphFromSoftImage(int softImage, int graph);
int RefillGraphFromSoftImageRect(int softImage, int x, int y, int width, int height, int graph);

// Direct transfers into existing graphs (-1 before graphics start). With the
// bitmap flag the DIB sections' bits are read in the BITMAPINFO's format,
// otherwise the images are used. The whole and divided forms make the
// transferred pictures the graphs' restore source; the At form leaves it.
int BltBitmapOrBaseImageToGraph(const BITMAPINFO *info, HBITMAP bitmap, HBITMAP alphaBitmap, int bitmapFlag,
                                const BASEIMAGE *image, const BASEIMAGE *alpha, int sourceX, int sourceY, int graph);
int BltBitmapToGraph(const BITMAPINFO *info, HBITMAP bitmap, HBITMAP alphaBitmap, int sourceX, int sourceY,
                     int graph);
int BltBitmapOrBaseImageToGraphAt(const BITMAPINFO *info, HBITMAP bitmap, HBITMAP alphaBitmap, int bitmapFlag,
                                  const BASEIMAGE *image, const BASEIMAGE *alpha, const RECT *source, int destX,
                                  int destY, int graph);
int BltBitmapOrBaseImageToDivGraph(const BITMAPINFO *info, HBITMAP bitmap, HBITMAP alphaBitmap, int bitmapFlag,
                                   const BASEIMAGE *image, const BASEIMAGE *alpha, int count, int across, int down,
                                   int cellWidth, int cellHeight, const int *handles, int mirror);
int BltBitmapOrBaseImageToDivGraphF(const BITMAPINFO *info, HBITMAP bitmap, HBITMAP alphaBitmap, int bitmapFlag,
                                    const BASEIMAGE *image, const BASEIMAGE *alpha, int count, int across, int down,
                                    float cellWidth, float cellHeight, const int *handles, int mirror);
int BltBitmapToDivGraph(const BITMAPINFO *info, HBITMAP bitmap, HBITMAP alphaBitmap, int count, int across, int down,
                        int cellWidth, int cellHeight, const int *handles, int mirror);

// The program's own resources: names and types are texts or ids (at most
// 0xFFFF, MAKEINTRESOURCE).
int LoadGraphFromBitmapResource(int id);
int LoadDividedGraphsFromBitmapResource(int id, int count, int across, int down, int cellWidth, int cellHeight,
                                        int *handles);
int LoadDividedGraphsFromBitmapResourceF(int id, int count, int across, int down, float cellWidth, float cellHeight,
                                         int *handles);
int LoadGraphFromResource(const char *name, const char *type);
int LoadGraphFromResourceW(const wchar_t *name, const wchar_t *type);
int LoadDividedGraphsFromResource(const char *name, const char *type, int count, int across, int down, int cellWidth,
                                  int cellHeight, int *handles);
int LoadDividedGraphsFromResourceW(const wchar_t *name, const wchar_t *type, int count, int across, int down,
                                   int cellWidth, int cellHeight, int *handles);
int LoadDividedGraphsFromResourceF(const char *name, const char *type, int count, int across, int down,
                                   float cellWidth, float cellHeight, int *handles);
int LoadDividedGraphsFromResourceFW(const wchar_t *name, const wchar_t *type, int count, int across, int down,
                                    float cellWidth, float cellHeight, int *handles);

// ---- Restore and reload ------------------------------------------------------------------------

// After a device reset: the restore handler with asynchronous loading off,
// then the fonts. 0.
int RestoreGraphicsResources();
// The default handler: every graph with a restore source is refilled from it.
int ReloadAllGraphs();
int ReloadAllGraphsNow();
// Another file into existing graphs of the same size; the graphs' restore
// source becomes the new file.
int ReloadFileIntoGraph(const char *path, int graph, int mirror);
int ReloadFileIntoGraphW(const wchar_t *path, int graph, int mirror);
int ReloadMirroredFileIntoGraph(const char *path, int graph);
int ReloadMirroredFileIntoGraphW(const wchar_t *path, int graph);
int ReloadFileIntoDividedGraphs(const char *path, int count, int across, int down, int cellWidth, int cellHeight,
                                int *handles, int mirror);
int ReloadFileIntoDividedGraphsF(const char *path, int count, int across, int down, float cellWidth,
                                 float cellHeight, int *handles, int mirror);
int ReloadFileIntoDividedGraphsBlockW(const wchar_t *path, int count, int across, int down, int floatFlag,
                                      int cellWidth, float cellWidthF, int cellHeight, float cellHeightF,
                                      int *handles, int mirror);
int ReloadMirroredFileIntoDividedGraphs(const char *path, int count, int across, int down, int cellWidth,
                                        int cellHeight, int *handles);
int ReloadMirroredFileIntoDividedGraphsF(const char *path, int count, int across, int down, float cellWidth,
                                         float cellHeight, int *handles);

// ---- Queries, locks and palettes ----------------------------------------------------------------

int GetGraphMipCount(int graph);
// The file a graph was loaded from; the length in the buffer's units (the
// narrow form needs 2,048 bytes), -1 without one.
int GetGraphFilePath(int graph, char *buffer);
int GetGraphFilePathW(int graph, wchar_t *buffer);
// width x height x 4 bytes kept with the graph until it is deleted.
void *GetGraphFullColorImage(int graph);
// A graph's pixels (or the software screen's, SCREEN_BACK / SCREEN_FRONT) for
// writing in place until UnlockGraphImage; each output may be null.
int LockGraphImage(int graph, int *pitch, void **pixels, const COLORFORMAT **format, int flag);
int UnlockGraphImage(int graph);
// Software palette images: the working palette, the palette as loaded.
int GetGraphPaletteEntry(int graph, int index, int *red, int *green, int *blue);
int GetGraphLoadedPaletteEntry(int graph, int index, int *red, int *green, int *blue);
// color: a screen colour code (PackScreenColor).
int SetGraphPaletteEntry(int graph, int index, uint32_t color);
int ResetGraphPalette(int graph);

// ---- Movie graphs -------------------------------------------------------------------------

// A graph loaded from a movie file plays through these. Each returns -1 for
// a bad or loading graph, 0 (doing nothing) for a graph without a movie,
// else the movie call's result.
int StartGraphMovie(int graph, int playType = -1, int resumeOnly = 0);
int PauseGraphMovie(int graph, int keepPlayState = 0);
int GetGraphMovieState(int graph);   // 1 playing
int GetGraphMovieFrameCount(int graph);
int64_t GetGraphMovieFrameTimeUs(int graph);
// The current frame, null also for a bad graph or one without a movie.
BASEIMAGE *GetGraphMovieFrameImage(int graph, int *frameChanged, int noImage);
// When the frame last changed, in milliseconds of the play clock; -1 without a movie.
int64_t GetGraphMovieLastChangeMs(int graph);
int SeekGraphMovieTime(int graph, int milliseconds);
int SeekGraphMovieFrame(int graph, int frame);
int StepGraphMovieFrames(int graph, int count);
int SetGraphMovieRate(int graph, double rate);
int GetGraphMovieTimeMs(int graph);
int GetGraphMovieFrameIndex(int graph);
int SetGraphMovieVolumeRaw(int volume, int graph);   // 0..10000
int SetGraphMovieVolume(int volume, int graph);      // 0..255
// Plays a movie file centred on the back screen, scale times its size, until
// it ends; cancelMode 0 lets a key pressed meanwhile stop it. -1 when the file
// is no movie.
int PlayMovieFullScreen(const char *path, int scale, int cancelMode);
int PlayMovieFullScreenW(const wchar_t *path, int scale, int cancelMode);

// ---- Derived graphs ----------------------------------------------------------------------

int DeriveGraphFromRect(int x, int y, int width, int height, int source);
int DeriveGraphFromFloatRect(float x, float y, float width, float height, int source);
int DeleteGraphsSharingImage(int graph);

// ---- Creating and filling --------------------------------------------------------------------

// The third argument is not read: the alpha channel follows SetNewGraphAlpha.
int CreateBlankGraph(int width, int height, int ignored = 0);
// A graph that can be a draw target.
int CreateScreenGraph(int width, int height, int alphaChannel);
int NewGraphFromBaseImage(const BASEIMAGE *image, const BASEIMAGE *alpha, int ignored = 0, int asyncFlag = 0);
int NewGraphForBaseImage(const BASEIMAGE *image, const BASEIMAGE *alpha, int ignored = 0);
int ReTransferBaseImageToGraph(const BASEIMAGE *image, const BASEIMAGE *alpha, int graph, int ignored = 0);
int BltBaseImageToGraph(const BASEIMAGE *image, const BASEIMAGE *alpha, int sourceX, int sourceY, int graph,
                        int transparent, int asyncFlag = 0);
int PaintGraphColor(int graph, int red, int green, int blue, int alpha);
// Source: a graph, or a screen id for the current draw target.
int BltScreenToGraph(int source, int surface, int mip, int x1, int y1, int x2, int y2, int destX, int destY,
                     int destGraph);
int BltGraphToGraph(int source, int x1, int y1, int x2, int y2, int destX, int destY, int destGraph);
int CopyGraphDepthBuffer(int source, int destination);

// ---- Releasing --------------------------------------------------------------------------------------

int ReleaseGraph(int graph, int ignored = 0);
// Every graph not kept; the argument is not read.
int ReleaseAllGraphs(int ignored = 0);
// Graphs made while the flag is set are kept (0 at start); one graph's flag
// is changed once its load has ended (the call waits for it).
int SetNewGraphKeep(int flag);
int SetGraphKeep(int graph, int flag);
int ReleaseSystemGraphs();
int SetGraphSystemFlag(int graph, int flag);
int GetGraphCount();

// ---- Creation settings -------------------------------------------------------------------------------

int SetNewGraphColorDepth(int bits);
int SetNewGraphColorDepthAlt(int bits);
int GetNewGraphColorDepth();
int GetNewGraphColorDepthAlt();
int SetNewGraphChannelDepth(int bits);
int GetNewGraphChannelDepth();
int SetNewGraphAlpha(int flag);
int SetNewGraphAlphaChannel(int flag);
int SetNewGraphTransparency(int flag);
int SetNewGraphTransparentColorUse(int flag);
int SetNewGraphCubeMap(int flag);
int GetNewGraphCubeMap();
int SetNewGraphBlendImage(int flag);
int SetNewGraphUnmanaged(int flag);
int SetNewGraphTextureOption(int value);
int SetNewGraphRenderTarget(int flag);
int SetNewGraphRenderTargetAlt(int flag);
int GetNewGraphRenderTarget();
int SetNewGraphRenderTargetAlpha(int flag);
int GetNewGraphRenderTargetAlpha();
int SetNewGraphRenderTargetFloat(int flag);
int GetNewGraphRenderTargetFloat();
int SetNewGraphRenderTargetDepthBuffer(int flag);
int GetNewGraphRenderTargetDepthBuffer();
int SetNewGraphRenderTargetMipCount(int count);
int GetNewGraphRenderTargetMipCount();
int SetNewGraphRenderTargetChannelCount(int count);
int GetNewGraphRenderTargetChannelCount();
int SetNewGraphRenderTargetDepthBits(int bits);
int GetNewGraphRenderTargetDepthBits();
int SetNewGraphMultisample(int count, int quality);
int SetNewGraphMultisampleAlt(int count, int quality);
int SetNewGraphMaxTextureSize(int size);
int SetNewGraphSpareSetting(int flag);
int SetNewGraphAlphaFileLookup(int flag);
int SetNewGraphPalette(int flag);
int SetNewGraphTransparentTransfer(int flag);
int SetNewGraphKeyToAlpha(int flag);
int SetNewGraphTopLeftKey(int flag);
int SetNewGraphRestoreData(int flag);
int GetNoRestoreDataSetting(int *out);
int GetNewGraphZeroSetting();
int SetTransparentColorKey(int red, int green, int blue);
// 1 (the default 0 given): a screen-mode change resets the device and keeps
// every handle.
int SetScreenModeChangeOption(int flag);
// The depth every 2D draw writes.
int SetDrawDepth2D(float depth);
// Before library start-up only: the part of the screen that is presented; an
// empty rectangle switches it off (-1).
int SetScreenDisplayRect(int x1, int y1, int x2, int y2);
int GetTransparentColorRGB(int *red, int *green, int *blue);

} // namespace Quarn
