// The graph area's engine-only half: the records behind a "Graph" handle
// (GRAPHDATA, the shared ORIGIMAGE with its texture pieces, the draw list and
// the restore source), the creation parameters and the texture-format request,
// the load block, and the functions fonts, masks, filters, movies, the draw
// state and the back ends build on. QnGraphRecord.cpp owns the records and the
// handle type, QnGraphCreate.cpp the image set-up and transfers,
// QnGraphSettings.cpp the creation settings and formats, QnGraphLoad.cpp the
// loads from files and the divided and derived graphs.
#pragma once

#include "Graphics/QnGraphics.h"
#include "Base/QnHandle.h"
#include "Quarn/QnGraph.h"
#include "Quarn/QnImage.h"
#include "Quarn/QnImageRead.h"
#include "Quarn/QnMemImg.h"
#include "Movie/QnMovie.h"

#include <windows.h>

#include <cstdint>

namespace Quarn {

// ---- Texture-format request ----------------------------------------------------

// 19 bytes on both triplets; the back ends read it byte by byte.
struct TEXFORMATREQUEST {
    uint8_t hardware;
    uint8_t cubeMap;
    uint8_t alphaChannel;
    uint8_t renderTarget;
    uint8_t software;
    uint8_t managed;
    uint8_t reserved;          // 1 for movie graphs and the fonts' glyph caches
    uint8_t textureOption;
    uint8_t compression;       // 1-9 a compressed source; 0 none
    uint8_t mipCount;
    uint8_t alphaTest;
    uint8_t floatFlag;
    uint8_t colorBits;
    uint8_t channelCount;
    uint8_t channelBits;
    uint8_t blendGraph;
    uint8_t palette;
    uint8_t multisampleCount;
    uint8_t multisampleQuality;
};
static_assert(sizeof(TEXFORMATREQUEST) == 19, "the texture-format request is 19 bytes");

// Colour-format indices of the software renderer's images, outside the table.
constexpr int SOFT_FORMAT_16 = 49;
constexpr int SOFT_FORMAT_16_ALPHA = 50;
constexpr int SOFT_FORMAT_32 = 51;
constexpr int SOFT_FORMAT_32_ALPHA = 52;
constexpr int COLOR_FORMAT_TABLE_SIZE = 47;

// ---- Creation parameters ------------------------------------------------------------

struct GRAPHCREATEPARAM {
    uint32_t colorKey;             // 0x00RRGGBB
    int32_t colorBits;             // 16 or 32; 0 the screen's
    int32_t floatFlag;
    int32_t channelCount;
    int32_t channelBits;
    int32_t alphaTest;
    int32_t alphaChannel;
    int32_t cubeMap;
    int32_t blendGraph;
    int32_t managed;
    int32_t reserved;              // movie graphs and the fonts' glyph caches
    int32_t textureOption;
    int32_t renderTarget;
    int32_t renderTargetAlpha;
    int32_t renderTargetFloat;
    int32_t renderTargetDepth;
    int32_t renderTargetMipCount;
    int32_t renderTargetChannelCount;
    int32_t renderTargetDepthBits;
    int32_t multisampleCount;
    int32_t multisampleQuality;
    int32_t mipCount;              // -1 full chain
    int32_t maxTextureSize;        // 0 the device's
    int32_t spare;
    int32_t noAlphaFile;
    int32_t noPalette;
    int32_t keep;                  // ReleaseAllGraphs leaves the graph alone
};

// The parameters with the three switches that act on transfers.
struct GRAPHCREATEPARAMSWITCHES {
    GRAPHCREATEPARAM param;
    int32_t noTransparentTransfer;
    int32_t keyToAlpha;
    int32_t topLeftKey;
};

// ---- Records ---------------------------------------------------------------------------

// Nine pointer-sized words per piece that belong to the active back end.
constexpr int GRAPH_BACKEND_BLOCK_WORDS = 9;
constexpr int GRAPH_DIVIDE_MAX = 32;      // textures per side
constexpr int GRAPH_PIECE_MAX = 256;      // pieces per image
constexpr int GRAPH_RECORD_DRAW_PIECES = 4;
constexpr int GRAPH_PATH_BYTES = 2048;    // absolute paths of loads and restore sources

struct TEXTUREPIECE {
    void **deviceObjects;
    int32_t x;
    int32_t y;
    int32_t usedWidth;
    int32_t usedHeight;
    int32_t textureWidth;
    int32_t textureHeight;
};

struct ORIGIMAGEHARDWARE {
    int32_t mipCount;
    int32_t pieceCount;
};

// With hardware the pieces follow the record, then one back-end block per
// piece, in the same zero-filled allocation.
struct ORIGIMAGE {
    int32_t referenceCount;
    int32_t formatIndex;
    TEXFORMATREQUEST request;
    uint32_t colorKey;
    int32_t width;
    int32_t height;
    int32_t depthBuffer;
    int32_t depthFormat;          // 0 16-bit, 1 24-bit, 2 32-bit
    // 1 = made drawable (the creation parameters' render-target flag, not a
    // blend graph): a draw target. The software renderer's format request
    // marks every image but a blend graph a render target, so the request
    // does not tell.
    int32_t drawable;
    union {
        ORIGIMAGEHARDWARE hardware;
        MEMIMG soft;              // a blend graph's is an 8-bit single-channel image
    };
};
inline TEXTUREPIECE *OrigImagePieces(ORIGIMAGE *image) { return reinterpret_cast<TEXTUREPIECE *>(image + 1); }
inline bool IsHardwareOrigImage(const ORIGIMAGE *image) { return image->request.software == 0; }

struct GRAPHDRAWPIECE {
    int32_t destX;
    int32_t destY;
    float destXF;
    float destYF;
    int32_t textureX;
    int32_t textureY;
    float textureXF;
    float textureYF;
    int32_t width;
    int32_t height;
    float widthF;
    float heightF;
    float vertices[4][4];         // top-left, top-right, bottom-left, bottom-right: x, y, u, v
    uint8_t diagonal[4];
    TEXTUREPIECE *piece;
};

struct GRAPHDRAWLIST {
    int32_t count;
    GRAPHDRAWPIECE pieces[GRAPH_RECORD_DRAW_PIECES];   // more when the record was enlarged
};

struct GRAPHSOURCE {
    wchar_t *path;
    BASEIMAGE *colorImage;
    BASEIMAGE *alphaImage;
    void *fileImage;
    int32_t fileImageSize;
    void *alphaFileImage;
    int32_t alphaFileImageSize;
    int32_t mirror;
    int32_t premultiply;
    int32_t referenceCount;
    int32_t noAlphaFile;          // the load looked for no alpha file: neither does the restore
};

struct GRAPHDATA {
    HandleHeader header;
    int32_t *lostFlag;
    int32_t movie;
    GRAPHSOURCE *source;
    int32_t sourceX;
    int32_t sourceY;
    float sourceXF;
    float sourceYF;
    ORIGIMAGE *image;
    int32_t x;
    int32_t y;
    float xF;
    float yF;
    int32_t width;
    int32_t height;
    float widthF;
    float heightF;
    void *fullColorImage;
    int32_t locked;
    void *lockPixels;
    int32_t lockPitch;
    int32_t keep;
    int32_t engineCreated;
    union {
        MEMIMG view;              // software: the graph's rectangle of the image
        GRAPHDRAWLIST drawList;   // hardware
    };
};
inline GRAPHDRAWPIECE *GraphDrawPieces(GRAPHDATA *graph) { return graph->drawList.pieces; }

// ---- The load block ---------------------------------------------------------------------

struct GRAPHLOADPARAM {
    IMAGELOADPARAM imageParam;
    MovieOpenParams movieParam;
    GRAPHCREATEPARAM createParam;
    int32_t noTransparentTransfer;
    int32_t keyToAlpha;
    int32_t topLeftKey;
    int32_t noRestoreData;
    int32_t reuse;
    int32_t graph;
    int32_t baseGraph;
    const wchar_t *path;
    const void *fileImage;
    int32_t fileImageSize;
    const void *alphaFileImage;
    int32_t alphaFileImageSize;
    const BITMAPINFO *dibInfo;
    const void *dibBits;
    const BITMAPINFO *alphaDibInfo;
    const void *alphaDibBits;
    const BASEIMAGE *colorImage;
    const BASEIMAGE *alphaImage;
    int32_t divCount;
    int32_t divAcross;
    int32_t divDown;
    int32_t floatFlag;
    int32_t cellWidth;
    float cellWidthF;
    int32_t cellHeight;
    float cellHeightF;
    int32_t *handles;
    int32_t ignored;
    int32_t mirror;
    int32_t movieFlag;
};

// The engine-created textures, cached until deleted (their handles' delete
// flags reset the cache).
struct GraphStateRecord {
    int32_t whiteTexture;
    int32_t patternGraphs[4][2];   // outline 16, ring 16, line 8, square 8; straight, premultiplied
    int32_t formatTableBuilt;
    COLORFORMAT formatTable[COLOR_FORMAT_TABLE_SIZE];
};
extern GraphStateRecord GraphState;

// ---- Records and the handle type (QnGraphRecord.cpp) ---------------------------------------

GraphicsHandleRecordInfo GraphHandleRecordInfo();
int InitGraphRecord(HandleHeader *record);
int FreeGraphRecord(HandleHeader *record);
int AddGraphHandle(int asyncFlag);
// Ends the loading mark a worker holds on a graph it made or loads into (no
// mark on the main thread), deleting the graph first when asked: 0, or -1
// when it was deleted.
int EndGraphHandleLoad(int graph, int remove, int asyncFlag);
int IsGraphHandleValid(int graph);
GRAPHDATA *LookupGraph(int graph, int loadingAllowed);
// Graphs the program asked to keep survive ReleaseAllGraphs and the end of graphics.
int IsGraphKept(HandleHeader *record);
int GetGraphKeepFlag(GRAPHDATA *graph);
// A live graph that is not loading, else null.
GRAPHDATA *LookupLoadedGraph(int graph);
// A live graph, not loading, made drawable.
int IsDrawableGraph(int graph);
// A live graph's size (it may still be loading); -1 for anything else.
int QueryGraphRecordSize(int graph, int *width, int *height);
int QueryGraphRecordSizeF(int graph, float *width, float *height);
// The same for a graph that is not loading.
int QueryLoadedGraphSize(int graph, int *width, int *height);
// The graph's memory image (software renderer), or null.
MEMIMG *GetGraphMemImg(int graph);
// A level's size: halved per mip level, at least 1.
int CalcMipLevelSize(int size, int mip);
int CalcMipLevelSize(int width, int height, int level, int *outWidth, int *outHeight);
// The largest texture side the device takes.
int QueryMaxTextureSize();
// Whether textures are made with 4-bit palettes.
int IsPalettedTextureInUse();

int DivideTextureSize(int size, uint16_t *list, int singlePreferred, int forcePowerOfTwo, int maximum, int blockFlag);
// The piece grid of an image; the number of pieces, or -1 beyond 256 pieces
// or 32 sizes per side. pieces may be null to count only.
int BuildTexturePieceGrid(int width, int height, int maximum, int blockFlag, TEXTUREPIECE *pieces);
int BuildGraphDrawList(int graph, int floatFlag, int asyncFlag);
int ShareGraphImageRect(int graph, int floatFlag, int x, float xf, int y, float yf, int width, float widthF,
                        int height, float heightF, int source, int asyncFlag);
// A bitmap's bits as a BASEIMAGE: 0 a view of them, 1 a copy the caller
// frees, -1 nothing (unknown handle, no bits of its own, a header the
// conversion refuses).
int ViewBitmapAsBaseImage(const BITMAPINFO *info, HBITMAP bitmap, BASEIMAGE *image);
int SetGraphSource(int suppress, int graph, const wchar_t *path, const BITMAPINFO *info, HBITMAP bitmap,
                   HBITMAP alphaBitmap, const void *fileImage, int fileImageSize, const void *alphaFileImage,
                   int alphaFileImageSize, const BASEIMAGE *colorImage, const BASEIMAGE *alphaImage, int mirror,
                   int premultiply, int shareGraph, int asyncFlag);
int SetGraphSourceFull(int graph, const wchar_t *path, const void *fileImage, int fileImageSize,
                       const void *alphaFileImage, int alphaFileImageSize, const BASEIMAGE *colorImage,
                       const BASEIMAGE *alphaImage, int mirror, int premultiply, int shareGraph, int asyncFlag);
int SetGraphSourceShared(int graph, const wchar_t *path, int mirror, int premultiply, int shareGraph, int asyncFlag);
// Records on the graph's source that its load looked for no alpha file.
int NoteGraphSourceAlphaLookup(int graph, int noAlphaFile);
int IntersectDrawTexturePiece(const GRAPHDRAWPIECE *entry, const POINT *sourceOffset, int width, int height, int x,
                              int y, RECT *pieceRect, RECT *sourceRect, int blockFlag);
int IntersectOrigTexturePiece(const TEXTUREPIECE *piece, const POINT *sourceOffset, int width, int height, int x,
                              int y, RECT *pieceRect, RECT *sourceRect, int blockFlag);
int GraphHasMultisample(int graph);
int CheckBlendGraphSize(const GRAPHDATA *graph);
int AttachGraphLostFlag(int graph, int32_t *flag);
int QueryGraphTextureSize(int graph, int *width, int *height);

// ---- Creating graphs and transfers (QnGraphCreate.cpp) ---------------------------------------

int InitGraphCreateParams(GRAPHCREATEPARAM *param);
int InitPlainGraphCreateParams(GRAPHCREATEPARAM *param, int colorBits, int alphaChannel, int alphaTest);
int InitDrawableGraphCreateParams(GRAPHCREATEPARAM *param, int colorBits, int alphaChannel);
int InitGraphCreateParamsWithSwitches(GRAPHCREATEPARAMSWITCHES *param);
int InitGraphLoadParamHead(GRAPHLOADPARAM *param);
int SetupGraphImage(const GRAPHCREATEPARAM *param, int graph, int width, int height, int ignored, int alphaChannel,
                    int palette, int paletteBits, int compression, int mipCount, int asyncFlag);
int CreateGraphFromParams(const GRAPHCREATEPARAM *param, int width, int height, int ignored, int paletted,
                          int paletteBits, int asyncLoad, int asyncFlag);
int SetupGraphForBaseImage(GRAPHCREATEPARAM *param, int graph, const BASEIMAGE *image, const BASEIMAGE *alpha,
                           int ignored, int asyncFlag);
int SetupGraphFromBaseImage(GRAPHCREATEPARAMSWITCHES *param, int reuse, int graph, const BASEIMAGE *image,
                            const BASEIMAGE *alpha, int ignored, int asyncFlag);
int BltBaseImageRectToGraph(const RECT *source, int x, int y, int graph, const BASEIMAGE *image,
                            const BASEIMAGE *alpha, int blendGraphFlag, int transparent, int wholeImage,
                            int asyncFlag);
int BltBaseImageToGraphAt(const BASEIMAGE *image, const BASEIMAGE *alpha, const RECT *source, int x, int y,
                          int graph, int transparent, int asyncFlag = 0);
// The graph's own pixel value everywhere in its rectangle (software), or the
// back end's fill.
int FillGraphColor(int graph, int red, int green, int blue, int alpha, int asyncFlag);

// ---- Settings and formats (QnGraphSettings.cpp) -------------------------------------------------

int BuildTextureFormatRequest(TEXFORMATREQUEST *request, const GRAPHCREATEPARAM *param, int width, int height,
                              int alphaChannel, int palette, int paletteBits, int compression, int mipCount);
int SelectTextureFormatIndex(const TEXFORMATREQUEST *request);
int SelectDrawableGraphFormatIndex();
const COLORFORMAT *GetColorFormatByIndex(int index);
const COLORFORMAT *GetTextureColorFormat(const TEXFORMATREQUEST *request);
COLORFORMAT QueryTextureColorFormat(int alphaChannel, int alphaTest, int is32Bit, int renderTarget);

// ---- Loads (QnGraphLoad.cpp) ----------------------------------------------------------------------

int LoadGraphCore(GRAPHLOADPARAM *param, int asyncLoad, int asyncFlag);
int LoadGraphBody(GRAPHLOADPARAM *param, int asyncFlag);
int LoadGraphFromPathBlock(const GRAPHLOADPARAM *head, int reuse, int graph, const wchar_t *path, int ignored,
                           int mirror, int movieFlag, int asyncLoad);
// Reads the block's source (path, file image, DIB or BASEIMAGEs, first
// present wins): -1 nothing read, 0 colour and alpha, 1 colour only. owned
// says whether the images are the load's to free.
int ReadGraphLoadImages(const GRAPHLOADPARAM *param, BASEIMAGE *color, BASEIMAGE *alpha, int *owned);
int FreeGraphLoadImages(const GRAPHLOADPARAM *param, BASEIMAGE *color, BASEIMAGE *alpha, int owned);
// A divided load block: the head from the settings, the path (or none) and
// the division; the other source fields are zero.
void InitDividedLoadBlock(GRAPHLOADPARAM *block, const wchar_t *path, int count, int across, int down, int floatFlag,
                          int cellWidth, float cellWidthF, int cellHeight, float cellHeightF, int *handles, int ignored,
                          int mirror, int reuse);
int LoadDividedGraphsCore(GRAPHLOADPARAM *param, int asyncLoad, int asyncFlag);
int LoadDividedGraphsBody(GRAPHLOADPARAM *param, int asyncFlag);
int CreateDivGraphFromGraphImage(GRAPHCREATEPARAMSWITCHES *param, int reuse, int baseGraph, const BASEIMAGE *image,
                                 const BASEIMAGE *alpha, const GRAPHLOADPARAM *division, int *handles, int ignored,
                                 int mirror, int asyncFlag);
int RetransferDividedGraphs(const BASEIMAGE *image, const BASEIMAGE *alpha, int count, int across, int down,
                            int floatFlag, int cellWidth, float cellWidthF, int cellHeight, float cellHeightF,
                            const int *handles, int mirror, int transparent, int asyncFlag);
int DeriveGraphFromRectF(int floatFlag, int x, float xf, int y, float yf, int width, float widthF, int height,
                         float heightF, int source, int asyncFlag);
int DeriveGraphRectChecked(int graph, int floatFlag, int x, float xf, int y, float yf, int width, float widthF,
                           int height, float heightF, int source, int asyncFlag);

// ---- Movie graphs (QnGraphMovie.cpp) --------------------------------------------------------------

// The movie's frame-update callback; the user value is the graph handle.
void UpdateMovieGraphFrame(MovieRecord *movie, void *userValue);
// The movie's current frame into the graph's full-colour block, which exists;
// -1 without a frame to copy.
int CopyMovieFrameToFullColorImage(GRAPHDATA *graph);

// ---- Graphs from memory (QnGraphMemory.cpp) -------------------------------------------------------

// The DIB forms with the load's asynchronous flag given: 0 for DIBs that
// live only for the call (resources copied out).
int MakeGraphFromDibLoad(const BITMAPINFO *info, const void *bits, const BITMAPINFO *alphaInfo, const void *alphaBits,
                         int ignored, int mirror, int asyncLoad);
int MakeDividedGraphsFromDibLoad(const BITMAPINFO *info, const void *bits, int count, int across, int down,
                                 int floatFlag, int cellWidth, float cellWidthF, int cellHeight, float cellHeightF,
                                 int *handles, int ignored, int mirror, const BITMAPINFO *alphaInfo,
                                 const void *alphaBits, int asyncLoad);

// The engine's own textures, made on first use and cached until deleted: an
// 8 x 8 opaque white texture, and the anti-aliased shapes' pattern graphs
// (premultiplied: every channel the pattern byte; else white with that alpha).
int GetWhiteTextureGraph();
int GetOutlinePatternGraph16(int premultiplied);
int GetRingPatternGraph16(int premultiplied);
int GetLinePatternGraph8(int premultiplied);
int GetSquarePatternGraph8(int premultiplied);

} // namespace Quarn
