// The font system: the "Font" handle type, creating fonts (at once or as a
// queued load), the default font that handle value -2 stands for, the start
// and end of the system and the re-creation of every font after a graphics
// device reset. Graphics start-up and end call SetupFontSystem and
// ShutdownFontSystem; the public creation functions and every function that
// is given -2 come through here. The settings and per-font queries are in
// QnFontSettings.cpp, the platform font in Windows/Font/QnFontWin.cpp.

#include "Font/QnFont.h"

#include "Base/QnASyncLoad.h"
#include "Base/QnCharWide.h"
#include "Graphics/QnGraphics.h"
#include "Base/QnLibraryFlags.h"
#include "Base/QnLog.h"
#include "Base/QnMemory.h"
#include "Base/QnRuntime.h"
#include "File/QnArchive_Codec.h"
#include "Graphics/QnGraph.h"
#include "System/QnWindow.h"

#include <cstring>
#include <cwchar>

namespace Quarn {

FontSystemRecord FontSystem = {0, {}, -1, -1, 0, 0, 0, {}, {}, nullptr, {}, {}, nullptr, 0};

// The creation block travels whole inside a queued creation.
template <> struct AsyncParam<FontCreateParams> {
    static int Put(AsyncParamBlock *b, int *o, FontCreateParams v) { return PutAsyncParamBlock(b, o, &v, sizeof v); }
    static FontCreateParams Get(const AsyncParamBlock *b, int *o)
    {
        FontCreateParams v;
        std::memcpy(&v, GetAsyncParamBlock(b, o), sizeof v);
        return v;
    }
};

namespace {

// Char set id -> GDI char set and the code page of the font's strings.
struct CharSetRow {
    int gdiCharSet;
    int codePage;
};
constexpr CharSetRow CharSetRows[] = {
    {DEFAULT_CHARSET, FONT_CODE_PAGE_NARROW},
    {SHIFTJIS_CHARSET, ENCODING_SHIFTJIS},
    {HANGUL_CHARSET, ENCODING_UHC},
    {CHINESEBIG5_CHARSET, ENCODING_BIG5},
    {GB2312_CHARSET, ENCODING_GB2312},
    {ANSI_CHARSET, ENCODING_WINDOWS_1252},
    {ANSI_CHARSET, ENCODING_SINGLE_BYTE_TABLE},
    {DEFAULT_CHARSET, ENCODING_UTF8},
};
constexpr int CHARSET_ID_COUNT = sizeof CharSetRows / sizeof CharSetRows[0];

constexpr uint32_t FontTypes[] = {
    FONT_TYPE_PLAIN,         FONT_TYPE_PLAIN_EDGE,         FONT_TYPE_ANTIALIAS,     FONT_TYPE_ANTIALIAS_EDGE,
    FONT_TYPE_ANTIALIAS_4X4, FONT_TYPE_ANTIALIAS_4X4_EDGE, FONT_TYPE_ANTIALIAS_8X8, FONT_TYPE_ANTIALIAS_8X8_EDGE,
};

int DefaultFontType() { return FontSystem.settings.forceAntialias ? FONT_TYPE_ANTIALIAS : FONT_TYPE_PLAIN; }

// The type a font of the given type becomes while anti-aliasing is forced.
int ForcedType(int type) { return FontSystem.settings.forceAntialias ? (type & 1) | FONT_TYPE_ANTIALIAS : type; }

void CopyFaceName(wchar_t *destination, const wchar_t *source)
{
    int i = 0;
    if (source != nullptr)
        for (; i < FONT_FACE_NAME_UNITS - 1 && source[i] != 0; ++i) destination[i] = source[i];
    destination[i] = 0;
}

int FontHandleCreateCallback(HandleHeader *header)
{
    FontRecord *font = reinterpret_cast<FontRecord *>(header);
    font->gdi = &font->gdiBlock;
    for (HandleValue &graph : font->quadGraphs) graph = -1;
    font->cacheGraph = -1;
    font->edgeGraph = -1;
    return 0;
}

int FontHandleDeleteCallback(HandleHeader *header)
{
    FontRecord *font = reinterpret_cast<FontRecord *>(header);
    ReleaseFontGlyphCache(font);
    ReleaseGdiFontObjects(font);
    ReleaseFontData(font);
    if (font->lostFlag != nullptr) *font->lostFlag = 1;
    return 0;
}

DefaultFontRequest AskedDefaultFont()
{
    const DefaultFontSettings &d = FontSystem.settings.defaults;
    DefaultFontRequest asked;
    asked.type = d.type < 0 ? DefaultFontType() : ForcedType(d.type);
    // A stored type of -1 counts as edged here, so that an edge size above 1
    // given with "any type" makes the default font edged.
    asked.edgeSize = (d.type & 1) != 0 ? d.edgeSize : -1;
    if (asked.edgeSize > 1) asked.type |= 1;
    asked.size = d.size < 0 ? 16 : d.size;
    asked.thickness = d.thickness < 0 ? 6 : d.thickness;
    if (asked.edgeSize < 0) asked.edgeSize = 1;
    return asked;
}

bool DefaultFontMatches(const FontRecord *font, const DefaultFontRequest &asked)
{
    const DefaultFontSettings &d = FontSystem.settings.defaults;
    if (d.faceName[0] != 0 && std::wcscmp(d.faceName, font->faceNameW) != 0) return false;
    return font->typeFlags == static_cast<uint32_t>(asked.type) && font->size == asked.size &&
           font->thickness == asked.thickness && font->italic == (d.italic != 0 ? 1 : 0) &&
           FontSystem.charsetChanged == 0 && ((asked.type & 1) == 0 || font->edgeSize == asked.edgeSize);
}

// Makes the handle the default font: its deletion clears the stored handle.
void AdoptDefaultFont(HandleValue handle)
{
    FontSystem.defaultHandle = handle;
    SetHandleDeleteFlagPointer(handle, &FontSystem.defaultHandle);
}

// Allocates a handle and makes the font in it at once; -1 (nothing left
// behind) on failure.
HandleValue CreateFontNow(const wchar_t *faceName, int size, int thickness, int type, int charSetId, int edgeSize,
                          int italic, HandleValue wished)
{
    FontCreateParams params;
    InitFontCreateParams(&params);
    WaitWhileInactive();
    const HandleValue handle = CreateHandle(HANDLE_TYPE_FONT, 0, wished);
    if (handle == -1) return -1;
    if (CreateFontCore(&params, handle, faceName, size, thickness, type, charSetId, edgeSize, italic, 0) != 0) {
        DeleteHandle(handle);
        return -1;
    }
    return handle;
}

using FontCreateArguments = AsyncLoadArguments<FontCreateParams, HandleValue, const wchar_t *, int32_t, int32_t,
                                               int32_t, int32_t, int32_t, int32_t>;

int CreateFontAsyncCallback(AsyncLoadItem *item)
{
    const auto [params, handle, faceName, size, thickness, type, charSetId, edgeSize, italic] =
        FontCreateArguments::Unpack(item);
    const int result = CreateFontCore(&params, handle, faceName, size, thickness, type, charSetId, edgeSize, italic, 1);
    // A failed creation must never become visible as a usable handle.
    if (result != 0) DeleteHandleWhenLoaded(handle);
    EndHandleAsyncLoad(handle);
    return result;
}

// ---- The built-in font ----------------------------------------------------------------------

bool BuiltInGraphsExist()
{
    for (const HandleValue graph : FontSystem.builtInGraphs)
        if (graph <= 0 || QueryGraphSize(graph, nullptr, nullptr) < 0) return false;
    return true;
}

void DeleteBuiltInGraphs()
{
    for (HandleValue &graph : FontSystem.builtInGraphs) {
        if (graph > 0) ReleaseGraph(graph, 0);
        graph = 0;
    }
}

// The glyph image, unpacked once: 128 x 128 pixels of X8R8G8B8.
const void *BuiltInGlyphImage()
{
    if (FontSystem.builtInPixels != nullptr) return FontSystem.builtInPixels;
    const int blockSize = DecodeBinaryText(FontBuiltInGlyphsPacked, nullptr);
    void *block = blockSize > 0 ? QN_ALLOC(static_cast<size_t>(blockSize)) : nullptr;
    if (block == nullptr) return nullptr;
    DecodeBinaryText(FontBuiltInGlyphsPacked, block);
    constexpr size_t bytes = size_t(FONT_BUILTIN_IMAGE_SIDE) * FONT_BUILTIN_IMAGE_SIDE * 4;
    void *pixels = QN_ALLOC(bytes);
    if (pixels != nullptr && DecodeArchiveLzBounded(block, static_cast<size_t>(blockSize), pixels, bytes) !=
                                 static_cast<int>(bytes)) {
        QN_FREE(pixels);
        pixels = nullptr;
    }
    QN_FREE(block);
    FontSystem.builtInPixels = pixels;
    return pixels;
}

// Cuts the 128 glyph graphs from the image unless they all exist; magenta
// is their transparent colour while they are made.
int MakeBuiltInGraphs()
{
    if (BuiltInGraphsExist()) return 0;
    DeleteBuiltInGraphs();
    const void *pixels = BuiltInGlyphImage();
    if (pixels == nullptr) return -1;
    BASEIMAGE image = {};
    SetXrgb8ColorFormat(&image.format);
    image.width = image.height = FONT_BUILTIN_IMAGE_SIDE;
    image.pitch = FONT_BUILTIN_IMAGE_SIDE * 4;
    image.pixels = const_cast<void *>(pixels);
    int red = 0, green = 0, blue = 0;
    GetTransparentColorRGB(&red, &green, &blue);
    SetTransparentColorKey(255, 0, 255);
    HandleValue *graphs = FontSystem.builtInGraphs;
    const int result = SplitBaseImageIntoGraphs(&image, nullptr, FONT_BUILTIN_GLYPH_COUNT,
                                                FONT_BUILTIN_IMAGE_SIDE / FONT_BUILTIN_GLYPH_WIDTH,
                                                FONT_BUILTIN_IMAGE_SIDE / FONT_BUILTIN_GLYPH_HEIGHT, 0,
                                                FONT_BUILTIN_GLYPH_WIDTH, float(FONT_BUILTIN_GLYPH_WIDTH),
                                                FONT_BUILTIN_GLYPH_HEIGHT, float(FONT_BUILTIN_GLYPH_HEIGHT), graphs, 0, 0);
    SetTransparentColorKey(red, green, blue);
    if (result != 0) {
        for (int i = 0; i < FONT_BUILTIN_GLYPH_COUNT; ++i) graphs[i] = 0;
        return -1;
    }
    for (HandleValue &graph : FontSystem.builtInGraphs) SetHandleDeleteFlagPointer(graph, &graph);
    return 0;
}

// The default font when no platform font could be made: the built-in font
// data with the 128 glyph graphs bound to their codes, advance 8.
int UseBuiltInDefaultFont(const DefaultFontRequest &asked)
{
    FontCreateParams params;
    InitFontCreateParams(&params);
    const HandleValue handle = LoadFontDataFromMemoryWithParams(&params, FontBuiltInFontData,
                                                                static_cast<int>(sizeof FontBuiltInFontData), 0, -1,
                                                                IsAsyncLoadEnabled());
    if (handle == -1) return -1;
    FontRecord *font = HandleRecordOfType<FontRecord>(handle, HANDLE_TYPE_FONT);
    if (font == nullptr || MakeBuiltInGraphs() != 0) {
        DeleteHandle(handle);
        return -1;
    }
    for (int code = 0; code < FONT_BUILTIN_GLYPH_COUNT; ++code)
        BindGlyphGraphToRecord(font, static_cast<uint32_t>(code), FontSystem.builtInGraphs[code], 0, 0,
                               FONT_BUILTIN_GLYPH_WIDTH);
    FontSystem.builtInFont = 1;
    FontSystem.builtInAsked = asked;
    CopyFaceName(FontSystem.builtInAskedFace, FontSystem.settings.defaults.faceName);
    AdoptDefaultFont(handle);
    return 0;
}

// The built-in default stays while its graphs exist and the default font
// is still asked to be what it stood in for.
bool BuiltInDefaultStands(const DefaultFontRequest &asked)
{
    const DefaultFontRequest &was = FontSystem.builtInAsked;
    return BuiltInGraphsExist() && FontSystem.charsetChanged == 0 && was.type == asked.type &&
           was.edgeSize == asked.edgeSize && was.size == asked.size && was.thickness == asked.thickness &&
           std::wcscmp(FontSystem.builtInAskedFace, FontSystem.settings.defaults.faceName) == 0;
}

} // namespace

CreateGdiFontFunction SetCreateGdiFontFunction(CreateGdiFontFunction function)
{
    const CreateGdiFontFunction previous = FontSystem.createGdiFont;
    FontSystem.createGdiFont = function;
    return previous;
}

int IsValidFontType(int type)
{
    for (const uint32_t valid : FontTypes)
        if (static_cast<uint32_t>(type) == valid) return 1;
    return 0;
}

int FontCharSetToGdi(int charSetId)
{
    return charSetId >= 0 && charSetId < CHARSET_ID_COUNT ? CharSetRows[charSetId].gdiCharSet : DEFAULT_CHARSET;
}

int FontCharSetCodePage(int charSetId)
{
    return charSetId >= 0 && charSetId < CHARSET_ID_COUNT ? CharSetRows[charSetId].codePage : FONT_CODE_PAGE_NARROW;
}

int InitFontCreateParams(FontCreateParams *params)
{
    *params = FontSystem.settings.create;
    return 0;
}

// ---- Creation ----------------------------------------------------------------------------------

int CreateFontToHandle(const char *faceName, int size, int thickness, int type, int charSetId, int edgeSize,
                       int italic, int handleToReuse)
{
    const WideText face(faceName);
    if (face.failed()) return -1;
    return CreateFontToHandleW(face.get(), size, thickness, type, charSetId, edgeSize, italic, handleToReuse);
}

int CreateFontToHandleW(const wchar_t *faceName, int size, int thickness, int type, int charSetId, int edgeSize,
                        int italic, int handleToReuse)
{
    FontCreateParams params;
    InitFontCreateParams(&params);
    return CreateFontToHandleWithParams(&params, faceName, size, thickness, type, charSetId, edgeSize, italic,
                                        handleToReuse, IsAsyncLoadEnabled());
}

int CreateFontToHandleWithParams(const FontCreateParams *params, const wchar_t *faceName, int size, int thickness,
                                 int type, int charSetId, int edgeSize, int italic, int handleToReuse, int async)
{
    if (!FontSystem.initialised) return -1;
    // A type no font can have is refused before a handle exists, so that a
    // queued creation never hands out a handle that is bound to fail.
    if (type >= 0 && !IsValidFontType(type)) return -1;
    WaitWhileInactive();
    const HandleValue handle = CreateHandle(HANDLE_TYPE_FONT, 0, handleToReuse);
    if (handle == -1) return -1;
    if (async) {
        AsyncLoadItem *item = FontCreateArguments::Pack(CreateFontAsyncCallback, *params, handle, faceName, size,
                                                        thickness, type, charSetId, edgeSize, italic);
        if (QueueHandleAsyncLoad(handle, item) != 0) {
            DeleteHandle(handle);
            return -1;
        }
        return handle;
    }
    if (CreateFontCore(params, handle, faceName, size, thickness, type, charSetId, edgeSize, italic, 0) != 0) {
        DeleteHandle(handle);
        return -1;
    }
    return handle;
}

int CreateFontCore(const FontCreateParams *params, HandleValue handle, const wchar_t *faceName, int size,
                   int thickness, int type, int charSetId, int edgeSize, int italic, int asyncData)
{
    // The record may still be loading: this runs as its own queued job.
    FontRecord *font = HandleRecordOfType<FontRecord>(handle, HANDLE_TYPE_FONT);
    if (font == nullptr) return -1;
    if (type < 0) type = DefaultFontType();
    if (!IsValidFontType(type)) return -1;
    if (size < 0) size = 16;
    if (thickness < 0) thickness = 6;
    if (edgeSize < 0) edgeSize = 1;

    // Any id outside 0-7 (the on-screen log passes -1) takes the narrow
    // encoding's char set, and the face is checked against it.
    int checkCharSet = 0;
    int codePage;
    if (charSetId < 0 || charSetId >= CHARSET_ID_COUNT) {
        GetNarrowTextEncoding();   // chooses the encoding, and its char set, when none was chosen yet
        charSetId = GetCharSetId();
        codePage = FONT_CODE_PAGE_NARROW;
        checkCharSet = 1;
    } else {
        codePage = FontCharSetCodePage(charSetId);
    }
    if ((type & 1) == 0) edgeSize = 0;
    type = ForcedType(type);
    // An 8-bit screen cannot show grey levels: every anti-aliased type falls
    // back to its plain twin (the supersampled ones too, which have no
    // meaning without anti-aliasing).
    if (QueryColorBitDepth() == 8) type &= 1;

    font->size = static_cast<uint16_t>(size);
    font->thickness = static_cast<uint16_t>(thickness);
    font->italic = static_cast<uint8_t>(italic != 0 ? 1 : 0);
    font->codePage = static_cast<uint16_t>(codePage);
    font->edgeSize = edgeSize;
    font->charSetId = static_cast<uint16_t>(charSetId);
    font->typeFlags = static_cast<uint32_t>(type);
    font->charSpacing = 0;
    font->lineSpacingSet = 0;
    font->lineSpacing = 0;
    font->textEncoding = -1;
    font->lostFlag = nullptr;
    font->fromDataFile = 0;
    CopyFaceName(font->faceNameW, faceName);

    const CreateGdiFontFunction createGdiFont =
        FontSystem.createGdiFont != nullptr ? FontSystem.createGdiFont : CreateGdiFont;
    if (createGdiFont(params, font, checkCharSet) != 0) return -1;
    TranscodeText(font->faceNameW, ENCODING_UTF16LE, font->faceName, sizeof font->faceName, GetNarrowTextEncoding());
    if (SetupFontGlyphCache(params, font, asyncData) != 0) {
        ReleaseGdiFont(font);
        return -1;
    }
    return 0;
}

int DeleteFontHandle(int font)
{
    if (!FontSystem.initialised || LookupHandleOfType(font, HANDLE_TYPE_FONT) == nullptr) return -1;
    return DeleteHandle(font);
}

// ---- The default font ----------------------------------------------------------------------------

int EnsureDefaultFont()
{
    if (!FontSystem.initialised) return -1;
    const DefaultFontRequest asked = AskedDefaultFont();
    const FontRecord *current = FontSystem.defaultHandle > 0
                                    ? HandleRecordOfType<FontRecord>(FontSystem.defaultHandle, HANDLE_TYPE_FONT)
                                    : nullptr;
    if (current != nullptr && (FontSystem.builtInFont ? BuiltInDefaultStands(asked) : DefaultFontMatches(current, asked)))
        return 0;

    if (FontSystem.defaultHandle > 0) DeleteHandle(FontSystem.defaultHandle);
    FontSystem.defaultHandle = -1;
    // The former default font a device reset re-created goes now, leaving a
    // slot for the new one.
    if (FontSystem.formerDefaultHandle != -1) {
        if (LookupHandleOfType(FontSystem.formerDefaultHandle, HANDLE_TYPE_FONT) != nullptr)
            DeleteHandle(FontSystem.formerDefaultHandle);
        FontSystem.formerDefaultHandle = -1;
    }
    const DefaultFontSettings &d = FontSystem.settings.defaults;
    const HandleValue handle = CreateFontNow(d.faceName, asked.size, asked.thickness, asked.type, d.charSetId,
                                             (asked.type & 1) != 0 ? d.edgeSize : -1, d.italic, -1);
    FontSystem.charsetChanged = 0;
    if (handle == -1) return UseBuiltInDefaultFont(asked);
    FontSystem.builtInFont = 0;
    SetFontCharSpacing(d.charSpacing, handle);
    if (d.lineSpacingGiven) SetFontLineSpacing(d.lineSpacing, handle);
    AdoptDefaultFont(handle);
    return 0;
}

// ---- Start, end and reset ------------------------------------------------------------------------

int ResetFontSystem(int keepNoDefault)
{
    WriteLogTextUtf16(L"フォントの初期化を行います\n");
    IncreaseLogIndent();
    // The default font is made again as it was, or from the stored values
    // when there was none.
    const DefaultFontSettings &d = FontSystem.settings.defaults;
    wchar_t faceName[FONT_FACE_NAME_UNITS];
    int size = d.size, thickness = d.thickness, charSetId = d.charSetId, italic = d.italic, edgeSize = d.edgeSize,
        type = d.type;
    CopyFaceName(faceName, d.faceName);
    bool fromStoredValues = true;
    if (const FontRecord *current = FontSystem.defaultHandle > 0 && !FontSystem.builtInFont
                                        ? HandleRecordOfType<FontRecord>(FontSystem.defaultHandle, HANDLE_TYPE_FONT)
                                        : nullptr) {
        CopyFaceName(faceName, current->faceNameW);
        size = current->size;
        thickness = current->thickness;
        charSetId = current->charSetId;
        italic = current->italic;
        edgeSize = current->edgeSize;
        type = static_cast<int>(current->typeFlags);
        fromStoredValues = false;
    }
    DeleteAllHandles(HANDLE_TYPE_FONT, nullptr);
    FontSystem.defaultHandle = -1;
    FontSystem.builtInFont = 0;
    FontSystem.formerDefaultHandle = -1;
    if (!keepNoDefault) {
        const HandleValue handle = CreateFontNow(faceName, size, thickness, type, charSetId, edgeSize, italic, -1);
        if (handle != -1) AdoptDefaultFont(handle);
        // A default font made from the stored values has their char set: a
        // change noted before (start-up notes one) is no reason to make it
        // again on its first use.
        if (handle != -1 && fromStoredValues) FontSystem.charsetChanged = 0;
    }
    DecreaseLogIndent();
    WriteLogTextUtf16(L"フォントの初期化は正常に終了しました\n");
    return 0;
}

int ReinitFontSystem()
{
    if (!FontSystem.initialised) return -1;
    return ResetFontSystem(0);
}

int SetupFontSystem()
{
    if (FontSystem.initialised) return -1;
    if (InitHandleType(HANDLE_TYPE_FONT, sizeof(FontRecord), FONT_HANDLE_MAXIMUM, FontHandleCreateCallback,
                       FontHandleDeleteCallback, L"Font") != 0)
        return -1;
    FontSystem.initialised = 1;
    FontSystem.fullWidthSpace = TranscodeChar(0x3000, ENCODING_UTF32LE, GetWideTextEncoding());

    // Values a program set before start-up are kept; the others start over.
    DefaultFontSettings &d = FontSystem.settings.defaults;
    const uint32_t set = FontSystem.settings.defaultsSet;
    if (!(set & DEFAULT_FONT_SET_FACE_NAME)) d.faceName[0] = 0;
    if (!(set & DEFAULT_FONT_SET_TYPE)) d.type = DefaultFontType();
    if (!(set & DEFAULT_FONT_SET_SIZE)) d.size = 16;
    if (!(set & DEFAULT_FONT_SET_THICKNESS)) d.thickness = 6;
    if (!(set & DEFAULT_FONT_SET_CHAR_SET)) {
        GetNarrowTextEncoding();
        d.charSetId = GetCharSetId();
        FontSystem.charsetChanged = 1;
    }
    if (!(set & DEFAULT_FONT_SET_EDGE_SIZE)) d.edgeSize = 1;
    if (!(set & DEFAULT_FONT_SET_ITALIC)) d.italic = 0;
    if (!(set & DEFAULT_FONT_SET_CHAR_SPACING)) d.charSpacing = 0;
    if (!(set & DEFAULT_FONT_SET_LINE_SPACING)) {
        d.lineSpacing = 0;
        d.lineSpacingGiven = 0;
    }
    FontSystem.settings.defaultsSet = 0;
    FontSystem.defaultHandle = -1;
    FontSystem.formerDefaultHandle = -1;

    ResetFontSystem(0);
    SetupFontPlatform();
    return 0;
}

int ShutdownFontSystem()
{
    if (!FontSystem.initialised) return -1;
    ResetFontSystem(1);
    TerminateHandleType(HANDLE_TYPE_FONT);
    QN_FREE(FontSystem.builtInPixels);
    FontSystem.builtInPixels = nullptr;
    DeleteBuiltInGraphs();
    FontSystem.builtInFont = 0;
    ShutdownFontPlatform();
    FontSystem.initialised = 0;
    return 0;
}

namespace {

// A font made again in its own handle from its creation values; -1 when
// that failed (the handle is gone then).
HandleValue RecreateGdiFont(const FontRecord *font)
{
    wchar_t faceName[FONT_FACE_NAME_UNITS];
    CopyFaceName(faceName, font->faceNameW);
    const HandleValue handle = font->header.handle;
    const int size = font->size, thickness = font->thickness, type = static_cast<int>(font->typeFlags),
              edgeSize = font->edgeSize, italic = font->italic;
    // A font that follows the narrow encoding keeps following it.
    const int charSetId =
        font->codePage == FONT_CODE_PAGE_NARROW && font->charSetId != FONT_CHARSET_DEFAULT ? -1 : font->charSetId;
    DeleteHandle(handle);
    return CreateFontNow(faceName, size, thickness, type, charSetId, edgeSize, italic, handle);
}

// The copy of a data font's file image that its re-creation parses, or null
// when the memory for it could not be had.
void *CopyFontDataImage(const FontRecord *font)
{
    if (FontSystem.imageCopyFailuresForTest > 0) {
        FontSystem.imageCopyFailuresForTest -= 1;
        return nullptr;
    }
    const size_t size = static_cast<size_t>(font->dataImageSize);
    void *copy = QN_ALLOC(size);
    if (copy != nullptr) std::memcpy(copy, font->dataBlock, size);
    return copy;
}

// A data font parsed again in its own handle from the copy of its file
// image, which it frees.
HandleValue RecreateDataFont(const FontRecord *font, void *image)
{
    const HandleValue handle = font->header.handle;
    const int size = font->dataImageSize, edgeSize = font->edgeSize;
    DeleteHandle(handle);
    FontCreateParams params;
    InitFontCreateParams(&params);
    const HandleValue again = LoadFontDataFromMemoryWithParams(&params, image, size, edgeSize, handle, 0);
    QN_FREE(image);
    return again;
}

} // namespace

int RecreateAllFontHandles()
{
    HandleTypeManager &manager = HandleTypeManagers[HANDLE_TYPE_FONT];
    if (!FontSystem.initialised || manager.setUp == 0) return -1;
    // Fonts are deleted and made again slot by slot; the used range is read
    // once, as deleting the highest slot shrinks it for a moment.
    const int lowest = manager.lowestSlot;
    const int highest = manager.highestSlot;
    for (int slot = lowest; slot <= highest && manager.count > 0; ++slot) {
        TrackedLockEnter(&manager.lock, __FILE__, __LINE__);
        const HandleHeader *header = manager.slots[slot];
        const HandleValue handle = header != nullptr ? header->handle : -1;
        TrackedLockLeave(&manager.lock);
        if (handle == -1) continue;
        // A queued creation finishes first, so that its values are complete.
        WaitHandleAsyncLoad(handle);
        const FontRecord *font = HandleRecordOfType<FontRecord>(handle, HANDLE_TYPE_FONT);
        if (font == nullptr) continue;
        const int charSpacing = font->charSpacing, lineSpacingSet = font->lineSpacingSet,
                  lineSpacing = font->lineSpacing, textEncoding = font->textEncoding;
        // A data font is parsed again from a copy of its file image, made
        // while the font still lives; without the copy the font is left as
        // it was, still usable, and the next one is taken.
        void *image = nullptr;
        if (font->fromDataFile) {
            image = CopyFontDataImage(font);
            if (image == nullptr) {
                WriteLogTextUtf16(L"フォントファイルイメージを一時的に保存するメモリ領域の確保に失敗しました\n");
                continue;
            }
        }
        const bool wasDefault = handle == FontSystem.defaultHandle;
        const HandleValue again = image != nullptr ? RecreateDataFont(font, image) : RecreateGdiFont(font);
        if (again == -1) continue;
        FontRecord *remade = HandleRecordOfType<FontRecord>(again, HANDLE_TYPE_FONT);
        remade->charSpacing = charSpacing;
        if (lineSpacingSet) {
            remade->lineSpacingSet = 1;
            remade->lineSpacing = lineSpacing;
        }
        remade->textEncoding = textEncoding;
        if (wasDefault) FontSystem.formerDefaultHandle = again;
    }
    return 0;
}

} // namespace Quarn
