// The font area's engine-only half. A "Font" handle owns one FontRecord: the
// creation values, the platform font (Windows/Font/QnFontWin.cpp), the glyph
// cache and the per-handle drawing settings. FontSystem holds what is
// process-wide: whether the font system is up, the settings every new font
// copies, the default font (handle value -2 in every public call) and the
// values it is made from. Graphics start-up and end run SetupFontSystem and
// ShutdownFontSystem; the graphics device reset runs RecreateAllFontHandles;
// the text functions read records through LookupFontRecord.
#pragma once

#include "Quarn/QnFont.h"
#include "Quarn/QnImage.h"
#include "Base/QnHandle.h"
#include "Quarn/QnMemImg.h"

#include <windows.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// The built-in default font (made at build time, PackedData/QnFontBuiltIn.cpp):
// its glyph image as an archive LZ block in packed binary text, and its font
// data file.
extern const char FontBuiltInGlyphsPacked[];
extern const unsigned char FontBuiltInFontData[79];

namespace Quarn {

constexpr int FONT_HANDLE_MAXIMUM = 40;
constexpr int FONT_DEFAULT_HANDLE = -2;
constexpr int FONT_FACE_NAME_UNITS = 256;
// The face name in the narrow encoding: room for the worst case, four bytes
// for each UTF-16 unit (a UTF-32 narrow encoding), so it is never cut.
constexpr int FONT_FACE_NAME_NARROW_BYTES = FONT_FACE_NAME_UNITS * 4;
constexpr int FONT_GLYPH_ENTRY_COUNT = 2025;   // the last one is a sentinel
constexpr int FONT_CACHE_CELL_MAXIMUM = 2024;
constexpr int FONT_WIDE_CODE_MAXIMUM = 1024;   // cached codes above 0xFFFF
constexpr int FONT_BOUND_GLYPH_MAXIMUM = 256;
constexpr int FONT_SUBSTITUTION_MAXIMUM = 16;
constexpr int FONT_CODE_TABLE_SIZE = 65536;
constexpr uint16_t FONT_CODE_PAGE_NARROW = 0xFFFF;   // strings use the narrow encoding

// Creation values copied from the library-wide settings at every creation.
struct FontCreateParams {
    int32_t noTextureCache;
    int32_t no32BitCache;
    int32_t cacheCharCount;   // 0 = sized automatically
    int32_t premultipliedCache;
    int32_t noLeadingCompensation;
};

struct FontGlyphEntry;

// One pair of the direct code table.
struct FontCodeSlot {
    int32_t present;
    FontGlyphEntry *entry;
};

struct FontGlyphEntry {
    uint32_t code;
    uint8_t valid;
    uint8_t userBound;
    int16_t xOffset;   // from the pen position
    int16_t yOffset;   // from the line top
    int16_t advance;
    uint16_t width;
    uint16_t height;
    int32_t cell;      // a user-bound glyph keeps its graph handle here
    int32_t column;
    int32_t row;
    FontCodeSlot *slot;   // null above 0xFFFF and for user-bound glyphs
};

struct FontSubstitution {
    HandleValue font;
    int32_t xOffset;
    int32_t yOffset;
};

// The platform font of a record.
struct GdiFontBlock {
    int32_t rasterFont;   // no outlines: glyphs are drawn into the DIB section
    HBITMAP dib;
    uint8_t *dibBits;
    int32_t dibPitch;
    HFONT font;
    GLYPHSET *unicodeRanges;   // null when the system cannot tell
    uint8_t *outlineBuffer;
    int32_t outlineBufferSize;
};

struct FontRecord {
    HandleHeader header;
    GdiFontBlock *gdi;
    int32_t *lostFlag;   // the program's int, set to 1 when the handle goes
    int32_t fromDataFile;

    // Font data file contents (Font/QnFontData.cpp): one block holding the
    // file's copy, its unpacked header, the code table and the list above
    // 0xFFFF, and the decode buffer of compressed images.
    void *dataBlock;
    int32_t dataImageSize;   // the file's size
    void *dataHeader;
    void *dataGlyphs;
    void *dataImage;
    int32_t dataImageBytes;  // from dataImage to the file's end
    int32_t dataImageKind;
    void *dataCodeTable;
    void *dataWideGlyphs;
    int32_t dataWideCount;
    void *dataWork;
    int32_t dataWorkSize;

    // Glyph cache.
    FontGlyphEntry glyphs[FONT_GLYPH_ENTRY_COUNT];
    FontCodeSlot codeTable[FONT_CODE_TABLE_SIZE];
    int32_t wideCodeCount;
    FontGlyphEntry *wideCodes[FONT_WIDE_CODE_MAXIMUM];
    int32_t nextSlot;
    int32_t cellCount;
    uint8_t *memoryPixels;
    int32_t memoryPitch;
    int32_t memoryBits;
    int32_t boundGlyphCount;
    FontGlyphEntry boundGlyphs[FONT_BOUND_GLYPH_MAXIMUM];

    int32_t substitutionCount;
    FontSubstitution substitutions[FONT_SUBSTITUTION_MAXIMUM];

    char faceName[FONT_FACE_NAME_NARROW_BYTES];
    wchar_t faceNameW[FONT_FACE_NAME_UNITS];
    uint16_t thickness;
    uint16_t size;
    uint16_t height;
    uint16_t leadingExtra;
    uint8_t italic;
    uint16_t cellSize;
    uint16_t charSetId;
    uint16_t codePage;
    uint16_t ascent;

    int32_t textEncoding;   // -1 = no override
    int32_t charSpacing;
    int32_t lineSpacingSet;
    int32_t lineSpacing;
    uint32_t typeFlags;     // a FontType
    int32_t edgeSize;

    // Cache geometry and resources.
    int32_t cacheWidth;
    int32_t cacheHeight;
    int32_t cellsPerColumn;
    uint8_t *workBuffer;
    int32_t workBufferSize;
    HandleValue quadGraphs[4];
    HandleValue cacheGraph;
    HandleValue edgeGraph;
    int32_t cacheGraphNeedsCreation;
    BASEIMAGE cacheImage;
    int32_t cacheBits;
    int32_t premultiplied;
    int32_t textureWidth;
    int32_t textureHeight;
    float textureWidthInverse;
    float textureHeightInverse;
    int32_t uploadPending;
    RECT uploadRect;
    int32_t textureCache;

    GdiFontBlock gdiBlock;
};

// The values the default font is made from.
struct DefaultFontSettings {
    wchar_t faceName[FONT_FACE_NAME_UNITS];
    int32_t size;
    int32_t thickness;
    int32_t type;
    int32_t charSetId;
    int32_t edgeSize;
    int32_t italic;
    int32_t charSpacing;
    int32_t lineSpacing;
    int32_t lineSpacingGiven;
};

// The bits of FontSettingsRecord::defaultsSet: which default values a
// program set before the font system started, so that start-up keeps them.
constexpr uint32_t DEFAULT_FONT_SET_FACE_NAME = 1u << 0;
constexpr uint32_t DEFAULT_FONT_SET_SIZE = 1u << 1;
constexpr uint32_t DEFAULT_FONT_SET_THICKNESS = 1u << 2;
constexpr uint32_t DEFAULT_FONT_SET_TYPE = 1u << 3;
constexpr uint32_t DEFAULT_FONT_SET_CHAR_SET = 1u << 4;
constexpr uint32_t DEFAULT_FONT_SET_EDGE_SIZE = 1u << 5;
constexpr uint32_t DEFAULT_FONT_SET_ITALIC = 1u << 6;
constexpr uint32_t DEFAULT_FONT_SET_CHAR_SPACING = 1u << 7;
constexpr uint32_t DEFAULT_FONT_SET_LINE_SPACING = 1u << 8;

// Everything a program sets that outlives the font system's start and end.
struct FontSettingsRecord {
    FontCreateParams create;
    int32_t forceAntialias;
    DefaultFontSettings defaults;
    uint32_t defaultsSet;   // DEFAULT_FONT_SET_... bits, cleared by start-up
};

// A glyph the core placed but, collecting, did not write: what
// WriteFontGlyph takes besides the writer.
struct FontGlyphPlaced {
    const FontGlyphEntry *glyph;
    int penX, penY;
    double advance, lineOffset;
};

// A glyph's rectangle on a target, right and bottom exclusive.
struct FontGlyphBox {
    int64_t left, top, right, bottom;
};

// The text core's fixed lists: texts of up to 1,024 UTF-16 units are laid
// out without allocating, which also makes the core not reentrant.
constexpr int FONT_TEXT_STATIC_UNITS = 1024;
struct FontTextScratchRecord {
    uint32_t codes[FONT_TEXT_STATIC_UNITS];          // the core's code buffer
    uint32_t preparedCodes[FONT_TEXT_STATIC_UNITS];  // codes of a caller that keeps none
    uint32_t newCodes[FONT_TEXT_STATIC_UNITS];       // codes the batch adds to the cache
    // The glyphs of a collecting core run (FONT_GLYPH_COLLECT), and whether
    // they are all of it: none came through a cache fetch or a substitution
    // font, and they fitted. Only then may they be written after the run.
    FontGlyphPlaced placed[FONT_TEXT_STATIC_UNITS];
    int32_t placedCount;
    int32_t placedComplete;
    FontGlyphBox placedBoxes[FONT_TEXT_STATIC_UNITS];   // the grey text path's overlap test
    int16_t placedOrder[FONT_TEXT_STATIC_UNITS];
    // The bright colour the texture glyph drawer last gave the renderer, so
    // that edge and body passes send it only when it changes.
    uint32_t glyphBright;
};

// What the default font is asked to be, from the stored default values.
struct DefaultFontRequest {
    int type;
    int edgeSize;   // -1 for an unedged type
    int size;
    int thickness;
};

// The built-in default font: 128 glyphs of 8 x 16 pixels, codes 0-127.
constexpr int FONT_BUILTIN_GLYPH_COUNT = 128;
constexpr int FONT_BUILTIN_GLYPH_WIDTH = 8;
constexpr int FONT_BUILTIN_GLYPH_HEIGHT = 16;
constexpr int FONT_BUILTIN_IMAGE_SIDE = 128;

// The platform font's creation as the font system calls it: replaceable so
// that a failing creation can be had where every face exists.
using CreateGdiFontFunction = int (*)(const FontCreateParams *params, FontRecord *font, int checkCharSet);

struct FontSystemRecord {
    int32_t initialised;
    FontSettingsRecord settings;
    HandleValue defaultHandle;         // -1 after the default font was deleted
    // A former default font that the device reset re-created: deleted when
    // the next default font is made, so resets do not pile fonts up.
    HandleValue formerDefaultHandle;
    int32_t charsetChanged;
    int32_t builtInFont;
    uint32_t fullWidthSpace;           // U+3000 in the wide encoding
    FontTextScratchRecord textScratch;
    // The built-in font's glyph graphs (each slot the graph's delete flag)
    // and their decoded image; what the default font was asked to be when
    // the built-in font stood in for it, and the face name asked for.
    HandleValue builtInGraphs[FONT_BUILTIN_GLYPH_COUNT];
    void *builtInPixels;
    DefaultFontRequest builtInAsked;
    wchar_t builtInAskedFace[FONT_FACE_NAME_UNITS];
    CreateGdiFontFunction createGdiFont;   // null: CreateGdiFont
    // Copies of data fonts' file images still to refuse in the re-creation
    // after a device reset, for tests of the failure path.
    int32_t imageCopyFailuresForTest;
};
extern FontSystemRecord FontSystem;

// ---- Font system (QnFont.cpp) ------------------------------------------------------

int SetupFontSystem();
int ShutdownFontSystem();
int ResetFontSystem(int keepNoDefault);
int RecreateAllFontHandles();
int InitFontCreateParams(FontCreateParams *params);
int CreateFontToHandleWithParams(const FontCreateParams *params, const wchar_t *faceName, int size, int thickness,
                                 int type, int charSetId, int edgeSize, int italic, int handleToReuse, int async);
int CreateFontCore(const FontCreateParams *params, HandleValue handle, const wchar_t *faceName, int size,
                   int thickness, int type, int charSetId, int edgeSize, int italic, int asyncData);
int EnsureDefaultFont();
// Replaces the platform font's creation (null: CreateGdiFont); the previous
// function.
CreateGdiFontFunction SetCreateGdiFontFunction(CreateGdiFontFunction function);
// The record of a ready font (-2: the default font, made on demand), else null.
FontRecord *LookupFontRecord(int font);
FontRecord *GetFontRecord(int font);
int IsValidFontType(int type);
// GDI char set and string code page of a char set id 0-7; ids outside that
// range have neither (they stand for the narrow encoding's char set).
int FontCharSetToGdi(int charSetId);
int FontCharSetCodePage(int charSetId);

// ---- Glyph cache (QnFontCache.cpp) and rasteriser (QnFontRaster.cpp) ----------------

// Sizes, allocates and empties the cache of a new font (the last step of its
// creation). Cells are cellSize squares numbered down each column.
int SetupFontGlyphCache(const FontCreateParams *params, FontRecord *font, int asyncData);
// Makes the cache graph while its needs-creation flag is up (set-up, and
// after a lost device took the graph).
int CreateFontCacheGraph(FontRecord *font, int asyncData);
// Frees the cache's pixels, buffers and graphs (the font's deletion).
int ReleaseFontGlyphCache(FontRecord *font);
int ResetFontGlyphCache(FontRecord *font, int asyncData);
// Binds a graph to a code in the record, whether or not the font is still
// loading; -1 when the font holds 256 bound glyphs or the graph is bad.
int BindGlyphGraphToRecord(FontRecord *font, uint32_t code, int graph, int xOffset, int yOffset, int advance);
// The glyph of a code: bound glyphs first when asked, then the cache, then a
// fetch, then the substitution fonts (outFont, outX and outY say which font
// holds it and the summed offsets). Null when nothing supplies it.
FontGlyphEntry *FindFontGlyph(FontRecord *font, uint32_t code, FontRecord **outFont, int *outX, int *outY,
                              int useBoundGlyphs, int logFailure);
FontGlyphEntry *LookupFontGlyph(FontRecord *font, uint32_t code, FontRecord **outFont, int *outX, int *outY,
                                int useBoundGlyphs, int logFailure);
// Fetches a batch into the next cells; the entry of the last code, or null
// when that one was not stored.
FontGlyphEntry *AddFontGlyphs(int count, const uint32_t *codes, FontRecord *font, int uploadNow);
int MarkFontCacheDirty(FontRecord *font, const RECT *cell);
int FlushFontCacheTexture(FontRecord *font);
// Stores one glyph bitmap of the given source kind into the entry's cell and
// registers the entry; -1 when the kind does not fit a memory cache.
int StoreGlyphInCache(FontRecord *font, FontGlyphEntry *entry, uint32_t code, int isSpace, int kind,
                      const uint8_t *image, int width, int height, int pitch, int xOrigin, int yOffset, int advance,
                      int uploadNow);

// Source image kinds StoreGlyphInCache takes.
enum GlyphImageKind : int32_t {
    GLYPH_KIND_BITS = 0,
    GLYPH_KIND_BITS_4X4 = 1,
    GLYPH_KIND_BITS_8X8 = 2,
    GLYPH_KIND_NIBBLES = 4,
    GLYPH_KIND_RASTER = 5,
    GLYPH_KIND_LEVELS_16 = 6,
    GLYPH_KIND_LEVELS_64 = 7,
    GLYPH_KIND_LEVELS_256 = 8,
};

// ---- Font data files (QnFontData.cpp) ----------------------------------------------------

int LoadFontDataFileWithParams(const FontCreateParams *params, const wchar_t *path, int edgeSize, int async);
// The image is only referenced until the (possibly queued) parse has run.
int LoadFontDataFromMemoryWithParams(const FontCreateParams *params, const void *image, int size, int edgeSize,
                                     int handleToReuse, int async);
int LoadFontDataFileCore(const FontCreateParams *params, HandleValue handle, const wchar_t *path, int edgeSize,
                         int asyncData);
// Fills the record of the handle from a file image checked against its
// length; 0, or -1 with nothing kept.
int ParseFontDataFile(const FontCreateParams *params, HandleValue handle, const void *image, int size, int edgeSize,
                      int asyncData);
struct AsyncLoadItem;
int LoadFontDataFileAsyncCallback(AsyncLoadItem *item);
int LoadFontDataMemAsyncCallback(AsyncLoadItem *item);
// The glyph of a code from the file into the entry's cell; -1 when the file
// has none.
int FetchFontDataGlyph(FontRecord *font, FontGlyphEntry *entry, uint32_t code, int uploadNow);
void ReleaseFontData(FontRecord *font);

// ---- Text core (QnFontText.cpp) -------------------------------------------------------

// The text colours of one draw: the pixel values the memory-image writer
// stores (modulated by the draw bright colour, bits of no channel cleared)
// and the 0xRRGGBB bright values the texture drawer tints with.
struct FontTextColors {
    uint32_t pixel;
    uint32_t edgePixel;
    uint32_t bright;
    uint32_t edgeBright;
};
FontTextColors PrepareFontTextColors(uint32_t colour, uint32_t edgeColour);

// Makes bright (0xRRGGBB) the draw bright colour and hands it to the
// software renderer or the device, whose draw colour is made from it.
void ApplyFontDrawBright(uint32_t bright);

// What the writer does with a glyph pixel (the core's transparent
// argument): 0 stores an empty pixel as 0 and 1 leaves it; both store the
// others as raw values. FONT_GLYPH_BLEND serves anti-aliased fonts on a
// screen-format target without alpha: each pixel is blended onto the target
// exactly as the mode-0 blit of the alpha work image would blend it.
// FONT_GLYPH_COLLECT, for the core only, writes nothing and keeps the
// placed glyphs in FontSystem.textScratch.
constexpr int FONT_GLYPH_BLEND = 2;
constexpr int FONT_GLYPH_COLLECT = 3;

// What one pass of the text core is asked: a caller names only the fields
// it needs; the rest keep a plain measure of the whole string at integer
// positions, unscaled and unrotated.
struct FontTextCoreParams {
    int draw = 0;
    int x = 0, y = 0;                 // integer-position mode
    float xf = 0.0f, yf = 0.0f;       // float positions (texture cache to the screen only)
    int intPosition = 1;
    int scaled = 0;
    double scaleX = 1.0, scaleY = 1.0;
    int rotated = 0;
    float centreX = 0.0f, centreY = 0.0f;
    double angle = 0.0;
    const wchar_t *string = nullptr;
    uint32_t colour = 0;
    MEMIMG *target = nullptr;         // the memory image written into, or null
    const RECT *clip = nullptr;
    int transparent = 0;              // or FONT_GLYPH_BLEND / FONT_GLYPH_COLLECT
    FontRecord *font = nullptr;
    uint32_t edgeColour = 0;
    int length = -1;                  // < 0: the whole string
    int vertical = 0;
    int *outSize = nullptr;           // two ints
    int *outLineCount = nullptr;
    FontTextCharInfo *charInfo = nullptr;
    int charInfoCapacity = 0;
    int *outCharCount = nullptr;
    int layer = 0;
};

// Lays a UTF-16 text out with a font and, with draw set, hands each glyph to
// the drawer of its cache kind; with a target the memory-image writer draws
// into it, clipped to clip. Returns the extent of the longest line in whole
// pixels (0 for an empty text), -1 on failure. Every output pointer may be
// null.
int RenderFontTextCore(FontTextCoreParams params);
// The codes of the first length units (length < 0: the whole string) into
// codes (an internal list when null), their number into outCount, and every
// glyph missing from the cache added in one batch; 0, or -1 without memory.
int PrepareFontTextCodes(FontRecord *font, const wchar_t *string, int length, uint32_t *codes, int *outCount);

// One placed glyph as the core hands it to a drawer.
struct FontGlyphPlacement {
    int penX, penY;          // integer-position mode
    float penXf, penYf;      // float-position mode
    double advance;          // along the line, scaled
    double lineOffset;       // across the lines, scaled
    int intPosition;
    int scaled;
    double scaleX, scaleY;
    int rotated;
    float sine, cosine, centreX, centreY;
    int vertical;
    int layer;
};

// The memory-image glyph writer (QnFontTextMemImg.cpp): copies the glyph's
// cache pixels into target as raw pixel values of the screen's format,
// clipped to clip. The target, clip, colours and the loop that fits the
// font's cache kind are prepared once per text (PrepareFontGlyphWriter, -1
// when nothing can be written); WriteFontGlyphToMemImg does both for one
// glyph.
// What one glyph's loop reads: the source rows and columns written, the
// destination of the first of them and how the destination moves per glyph
// column and row.
struct FontGlyphJob {
    const uint8_t *source;   // the cache row of the first written glyph row
    ptrdiff_t sourcePitch;
    int sourceColumn;        // the glyph's first column within the cache row
    int i0, i1, j0, j1;      // glyph columns and rows written
    int safeI0, safeI1;      // horizontal: glyph columns whose destination lies inside the clip
    uint8_t *dest;           // where glyph pixel (i0, j0) goes
    ptrdiff_t destPitch;
    uint32_t c, e;
};
using FontGlyphWriterFunction = void (*)(const FontGlyphJob &);
struct FontGlyphWriter {
    const FontRecord *font;
    FontGlyphWriterFunction write;   // null: nothing is written
    int64_t clipLeft, clipTop, clipRight, clipBottom;
    uint8_t *pixels;
    ptrdiff_t pitch;
    int bytes;
    bool vertical;
    uint32_t c, e;
};
int PrepareFontGlyphWriter(const FontRecord *font, int vertical, MEMIMG *target, const RECT *clip, int transparent,
                           uint32_t pixel, uint32_t edgePixel, FontGlyphWriter *out);
void WriteFontGlyph(const FontGlyphWriter &writer, const FontGlyphEntry *glyph, int penX, int penY, double advance,
                    double lineOffset);
// The part of a glyph WriteFontGlyph would write, inside the writer's clip;
// false when nothing.
bool FontGlyphClippedBox(const FontGlyphWriter &writer, const FontGlyphEntry *glyph, int penX, int penY,
                         double advance, double lineOffset, FontGlyphBox *out);
void WriteFontGlyphToMemImg(const FontGlyphEntry *glyph, const FontRecord *font, int penX, int penY, double advance,
                            double lineOffset, int vertical, MEMIMG *target, const RECT *clip, int transparent,
                            uint32_t pixel, uint32_t edgePixel);

// A glyph bound to a graph, drawn from the graph's memory image at the pen
// plus the glyph's offsets, transparent, tinted by bright (0xRRGGBB) and
// clipped to clip. Nothing when the graph is gone.
void DrawBoundGlyphToMemImg(const FontGlyphEntry *glyph, int penX, int penY, double advance, double lineOffset,
                            int vertical, MEMIMG *target, const RECT *clip, uint32_t bright);

// The texture glyph drawer: one glyph of a texture-cached font through the
// front end's graph drawing.
void DrawFontGlyphThroughTexture(const FontGlyphEntry *glyph, FontRecord *font, const FontGlyphPlacement &place,
                                 const FontTextColors &colors);

// ---- Text draw paths (QnFontTextPath.cpp) -----------------------------------------------

// The texture paths (QnFontTextTexture.cpp): the text core straight onto
// the draw target, plain, scaled or rotated (0, also when the font has no
// texture cache); the quadrangle path draws the text into the font's
// text-image graphs first and maps them onto the corners (top left, top
// right, bottom right, bottom left), -1 when the text is empty or the graphs
// cannot be made.
int DrawFontTextTexturePath(int x, int y, float xf, float yf, int intPosition, const wchar_t *string,
                            uint32_t colour, FontRecord *font, uint32_t edgeColour, int vertical);
int DrawFontTextScaledTexturePath(int x, int y, float xf, float yf, int intPosition, double scaleX, double scaleY,
                                  const wchar_t *string, uint32_t colour, FontRecord *font, uint32_t edgeColour,
                                  int vertical);
int DrawFontTextRotatedTexturePath(int x, int y, float xf, float yf, int intPosition, double scaleX, double scaleY,
                                   double centreX, double centreY, double angle, const wchar_t *string,
                                   uint32_t colour, FontRecord *font, uint32_t edgeColour, int vertical);
int DrawFontTextQuadTexturePath(const int (&corners)[8], const float (&cornersF)[8], int intPosition,
                                const wchar_t *string, uint32_t colour, FontRecord *font, uint32_t edgeColour,
                                int vertical);
int DrawFontTextMemoryPath(int x, int y, const wchar_t *string, uint32_t colour, FontRecord *font,
                           uint32_t edgeColour, int vertical);
// The transforming memory-image paths: the text rendered into the work image
// and stretched, turned or mapped onto the corners (top left, top right,
// bottom right, bottom left) with the software renderer. Always 0.
int DrawFontTextScaledMemoryPath(int x, int y, double scaleX, double scaleY, const wchar_t *string, uint32_t colour,
                                 FontRecord *font, uint32_t edgeColour, int vertical);
int DrawFontTextRotatedMemoryPath(int x, int y, double scaleX, double scaleY, double centreX, double centreY,
                                  double angle, const wchar_t *string, uint32_t colour, FontRecord *font,
                                  uint32_t edgeColour, int vertical);
int DrawFontTextQuadMemoryPath(const int (&corners)[8], const wchar_t *string, uint32_t colour, FontRecord *font,
                               uint32_t edgeColour, int vertical);
// The draw area of both the front end and the software renderer, taken as
// given: the paths set it for their own drawing and put the caller's back.
void SetFontTextDrawArea(const RECT &area);
// The memory path's general form: the text rendered into the work image of
// the font's kind and blitted in the draw state. The memory path takes it
// whenever it cannot write straight into the target.
int DrawFontTextThroughWorkImage(int x, int y, const wchar_t *string, uint32_t colour, FontRecord *font,
                                 uint32_t edgeColour, int vertical);
// Renders the whole text into the work image of the font's kind at its top
// left for the scaled, rotated and quadrangle paths. The draw area and
// bright colour in force are stored in the outputs; the draw area is left at
// the text rectangle and the bright colour at white for the blit that
// follows.
int RenderFontTextToWorkImage(FontRecord *font, const wchar_t *string, uint32_t colour, uint32_t edgeColour,
                              int vertical, MEMIMG **outImage, int *outSize, RECT *outTextRect, RECT *outSavedArea,
                              uint32_t *outSavedBright);

// ---- Narrow text of the text functions (QnFontTextDraw.cpp) ---------------------------------

// A narrow text argument of the font's text functions as UTF-16: the font
// (-2: the default font, made sure of) gives the encoding; texts of up to
// 504 units convert on the stack, longer ones into a tracked allocation of
// units x 2 + 32 bytes (UTF-32 text: its worst case). ok() is false for a
// bad handle or when memory runs out; text() is null for a null string.
class FontWideText {
public:
    FontWideText(int font, const char *string);
    ~FontWideText();
    FontWideText(const FontWideText &) = delete;
    FontWideText &operator=(const FontWideText &) = delete;
    bool ok() const { return ok_; }
    int font() const { return font_; }
    const wchar_t *text() const { return text_; }

private:
    alignas(wchar_t) char stack_[1024];
    void *allocated_ = nullptr;
    const wchar_t *text_ = nullptr;
    int font_ = -1;
    bool ok_ = false;
};

// printf into the font's text encoding, at most bufferBytes bytes, for the
// narrow Format members; -2 becomes the default font's handle in *font. -1
// for a bad handle.
constexpr int FONT_FORMAT_BUFFER_BYTES = 2048;
constexpr int FONT_FORMAT_BUFFER_UNITS = 2048;
int FormatFontTextNarrow(int *font, char *buffer, int bufferBytes, const char *format, va_list args);

// ---- Text into in-memory images (QnFontTextImage.cpp) -------------------------------------------

// Writes text with a memory-cached font straight into the pixels of target
// (8, 16 or 32 bits; no draw state): glyph pixels take colour or edgeColour
// as raw values of the target's format, grey fonts blend by coverage into 16
// and 32 bits (into 8 bits they write nothing), clipped to clip within the
// image (null: the whole image). Vertical text keeps its glyphs upright.
// font -2 is the default font. outSize (two ints, or null) receives the
// longest line and the extent across the lines (vertical: across, then
// along). The length of the last line, 0 for an empty text, -1 for an
// invalid or texture-cached font, a bad image, or a glyph that cannot be
// had (outSize is then not written). The mask screen's text goes through it.
int DrawFontTextToMemImageW(int x, int y, const wchar_t *text, uint32_t colour, uint32_t edgeColour,
                            const BASEIMAGE *target, const RECT *clip, int font, int vertical, int *outSize);
int DrawFontTextToMemImage(int x, int y, const char *text, uint32_t colour, uint32_t edgeColour,
                           const BASEIMAGE *target, const RECT *clip, int font, int vertical, int *outSize);

// ---- Platform half (Windows/Font/QnFontWin.cpp) ----------------------------------------------

// The names an enumeration gathers: entries of 64 UTF-16 units, grown as
// names arrive (QnFontNames.cpp owns the memory).
constexpr int FONT_ENUM_NAME_UNITS = 64;
struct FontNameList {
    wchar_t (*names)[FONT_ENUM_NAME_UNITS];
    int32_t capacity;
    int32_t failed;   // memory ran out
};
// Adds a name not listed yet; false when the enumeration is to stop (the
// maximum reached, or no memory).
struct FontEnumContext;
bool AddFontEnumName(FontEnumContext *context, const wchar_t *name);

// Filled by EnumerateFontNames.
struct FontEnumContext {
    FontNameList *list;   // null: only whether faceFilter exists (found)
    int32_t count;
    int32_t maximum;   // 0 = unlimited
    int32_t japaneseOnly;
    int32_t found;
    const wchar_t *faceFilter;
};

// The script name the all-char-sets listing checks for Japanese faces, as
// the system reports it; replaceable where the system's names are English.
using FontScriptFunction = const wchar_t *(*)(const ENUMLOGFONTEXW *font);
FontScriptFunction SetFontScriptFunction(FontScriptFunction function);

int CreateGdiFont(const FontCreateParams *params, FontRecord *font, int checkCharSet);
int ReleaseGdiFont(FontRecord *font);
int ReleaseGdiFontObjects(FontRecord *font);
int BeginGlyphFetch(FontRecord *font);
int FetchGdiGlyph(FontRecord *font, FontGlyphEntry *entry, uint32_t code, int uploadNow);
int EndGlyphFetch(FontRecord *font);
int EnumerateFontNames(FontEnumContext *context, int charSetMode, int charSetId);
int SetupFontPlatform();
int ShutdownFontPlatform();

// GetGlyphOutlineW as the glyph source calls it. Replaceable so that the
// raster-font path can be reached where every font has outlines; returns the
// previous function.
using GlyphOutlineFunction = DWORD(WINAPI *)(HDC, UINT, UINT, LPGLYPHMETRICS, DWORD, LPVOID, const MAT2 *);
GlyphOutlineFunction SetGlyphOutlineFunction(GlyphOutlineFunction function);

} // namespace Quarn
