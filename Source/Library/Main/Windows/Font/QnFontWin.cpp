// The Windows half of the fonts: the GDI font (HFONT) of a FontRecord and
// its metrics, single glyphs fetched as bitmaps (outline fonts through
// GetGlyphOutlineW, raster fonts drawn into a DIB section) and handed to the
// glyph cache, private registration of font files and font images, and the
// listing of installed font families. The font system (QnFont.cpp) creates
// and releases the platform font; the glyph cache fetches glyphs in batches
// between BeginGlyphFetch and EndGlyphFetch, one batch at a time.

#include "Font/QnFont.h"

#include "Base/QnCharWide.h"
#include "File/QnFile.h"
#include "Base/QnLateBoundApi.h"
#include "Base/QnLog.h"
#include "Base/QnMemory.h"
#include "System/QnWindow.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <initializer_list>

namespace Quarn {

namespace {

// The face asked for when a font names none: "ＭＳ ゴシック".
constexpr wchar_t DefaultFaceName[] = L"\uFF2D\uFF33\u0020\u30B4\u30B7\u30C3\u30AF";
constexpr MAT2 IdentityTransform = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};
constexpr int FACE_CHECK_NAMES = 16;
constexpr int FACE_FILTER_UNITS = LF_FACESIZE - 1;
constexpr size_t RASTER_BITMAP_INFO_BYTES = 1068;   // header, 256 colours and slack

// The glyph DC is made by the first batch and kept until the font system
// ends (making one per batch costs as much as a few glyphs); the font and
// the text metrics are those of the batch's font.
struct GlyphFetchRecord {
    HDC dc;
    HGDIOBJ previousFont;
    HGDIOBJ previousBitmap;
    TEXTMETRICA metrics;
};

// Glyphs are first asked for straight into this buffer: one GDI request
// instead of a size query and a fetch, for every glyph that fits.
constexpr DWORD GLYPH_PROBE_BYTES = 16384;

const wchar_t *ReportedScript(const ENUMLOGFONTEXW *font) { return font->elfScript; }

struct FontPlatformRecord {
    GlyphFetchRecord fetch;
    GlyphOutlineFunction glyphOutline;
    FontScriptFunction script;
    uint8_t probe[GLYPH_PROBE_BYTES];
};
FontPlatformRecord FontPlatform = {{}, GetGlyphOutlineW, ReportedScript, {}};

// The bytes of a glyph bitmap as GDI lays it out: rows of whole DWORDs, one
// bit or one byte per pixel.
DWORD GlyphBitmapBytes(UINT format, const GLYPHMETRICS &metrics)
{
    const DWORD width = metrics.gmBlackBoxX, rows = metrics.gmBlackBoxY;
    const DWORD pitch = (format & ~GGO_GLYPH_INDEX) == GGO_BITMAP ? (width + 31) / 32 * 4 : (width + 3) & ~3u;
    return pitch * rows;
}

int SupersampleFactor(uint32_t type)
{
    switch (type & 0xF0) {
    case 0x10: return 4;
    case 0x20: return 8;
    default: return 1;
    }
}

HFONT MakeGdiFont(int height, const FontRecord *font, int charSet, const wchar_t *face)
{
    return CreateFontW(height, 0, 0, 0, font->thickness * 100, font->italic, 0, 0, static_cast<DWORD>(charSet),
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY, FIXED_PITCH, face);
}

// Whether the face exists for the char set (a leading "@" of vertical faces
// is not part of the family name).
bool FaceHasCharSet(const wchar_t *face, int charSetId)
{
    if (face[0] == L'@') ++face;
    wchar_t names[FACE_CHECK_NAMES][FONT_ENUM_NAME_UNITS] = {};
    const int count = ListFontFaceNamesW(names[0], FACE_CHECK_NAMES, face, charSetId);
    for (int i = 0; i < count; ++i)
        if (std::wcscmp(names[i], face) == 0) return true;
    return false;
}

void CopyLogFontFace(FontRecord *font)
{
    LOGFONTW logFont = {};
    GetObjectW(font->gdi->font, sizeof logFont, &logFont);
    static_assert(LF_FACESIZE <= FONT_FACE_NAME_UNITS);
    std::memcpy(font->faceNameW, logFont.lfFaceName, sizeof logFont.lfFaceName);
    font->faceNameW[LF_FACESIZE - 1] = 0;
}

// The HFONT of the creation values at the given height, with the char-set
// fallbacks; null (logged) when none can be made.
HFONT CreateFontAtHeight(FontRecord *font, int height, int checkCharSet)
{
    if (font->faceNameW[0] != 0) {
        if (checkCharSet && !FaceHasCharSet(font->faceNameW, font->charSetId)) font->charSetId = FONT_CHARSET_DEFAULT;
        for (const int charSet : {FontCharSetToGdi(font->charSetId), DEFAULT_CHARSET, SHIFTJIS_CHARSET})
            if (HFONT made = MakeGdiFont(height, font, charSet, font->faceNameW)) return made;
        WriteLogTextUtf16(L"指定のフォントの作成に失敗しました\n");
        return nullptr;
    }
    HFONT made = MakeGdiFont(height, font, FontCharSetToGdi(font->charSetId), DefaultFaceName);
    if (made == nullptr) made = MakeGdiFont(height, font, DEFAULT_CHARSET, DefaultFaceName);
    if (made == nullptr) made = MakeGdiFont(height, font, DEFAULT_CHARSET, nullptr);
    if (made == nullptr) WriteLogTextUtf16(L"フォントの作成に失敗しました\n");
    return made;
}

void ReleaseDc(HDC dc, HGDIOBJ previousFont)
{
    SelectObject(dc, previousFont);
    DeleteDC(dc);
}

// A raster font draws its glyphs into a top-down 8-bit DIB section of one
// cell. The cell is measured from the widest character here, before the
// glyph cache sizes it; a font taller than that width gets a square of its
// line height, so that no glyph is cut short.
int CreateRasterDib(FontRecord *font, HDC dc)
{
    GdiFontBlock &g = *font->gdi;
    auto *info = static_cast<BITMAPINFO *>(QN_ALLOC_ZEROED(RASTER_BITMAP_INFO_BYTES));
    if (info == nullptr) return WriteLogTextUtf16(L"メモリの確保に失敗しました in CFont");
    const LONG side = std::max<LONG>(font->cellSize, font->height);
    info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info->bmiHeader.biWidth = side;
    info->bmiHeader.biHeight = -side;
    info->bmiHeader.biPlanes = 1;
    info->bmiHeader.biBitCount = 8;
    info->bmiHeader.biCompression = BI_RGB;
    info->bmiHeader.biSizeImage = static_cast<DWORD>(side) * static_cast<DWORD>(side);
    for (int i = 0; i < 256; ++i)
        info->bmiColors[i] = {static_cast<BYTE>(i), 0, static_cast<BYTE>(i), 0};
    void *bits = nullptr;
    g.dib = CreateDIBSection(dc, info, DIB_PAL_COLORS, &bits, nullptr, 0);
    QN_FREE(info);
    if (g.dib == nullptr) return WriteLogTextUtf16(L"メモリの確保に失敗しました in CFont");
    g.dibBits = static_cast<uint8_t *>(bits);
    BITMAP bitmap = {};
    GetObjectW(g.dib, sizeof bitmap, &bitmap);
    g.dibPitch = bitmap.bmWidthBytes;
    return 0;
}

bool InUnicodeRanges(const GLYPHSET *set, uint32_t code)
{
    for (DWORD i = 0; i < set->cRanges; ++i) {
        const uint32_t low = set->ranges[i].wcLow;
        if (code >= low && code < low + set->ranges[i].cGlyphs) return true;
    }
    return false;
}

int CALLBACK EnumFontNameProc(const LOGFONTW *logFont, const TEXTMETRICW *, DWORD fontType, LPARAM parameter)
{
    auto *context = reinterpret_cast<FontEnumContext *>(parameter);
    const auto *full = reinterpret_cast<const ENUMLOGFONTEXW *>(logFont);
    const wchar_t *name = full->elfFullName;
    if (context->japaneseOnly != 0 && context->japaneseOnly != 1) return 0;
    if (name[0] == L'@') return 1;
    if (context->japaneseOnly) {
        if ((fontType & TRUETYPE_FONTTYPE) == 0) return 1;
        const wchar_t *script = FontPlatform.script(full);
        if (std::wcscmp(script, L"日本語") != 0 && std::wcscmp(script, L"日文") != 0) return 1;
    }
    return AddFontEnumName(context, name) ? 1 : 0;
}

int CALLBACK EnumFontNameCheckProc(const LOGFONTW *logFont, const TEXTMETRICW *, DWORD, LPARAM parameter)
{
    auto *context = reinterpret_cast<FontEnumContext *>(parameter);
    const wchar_t *name = reinterpret_cast<const ENUMLOGFONTEXW *>(logFont)->elfFullName;
    if (context->list == nullptr) {
        if (context->faceFilter != nullptr && std::wcscmp(name, context->faceFilter) == 0) context->found = 1;
        return 1;
    }
    if (name[0] == L'@') return 1;
    return AddFontEnumName(context, name) ? 1 : 0;
}

} // namespace

FontScriptFunction SetFontScriptFunction(FontScriptFunction function)
{
    const FontScriptFunction previous = FontPlatform.script;
    FontPlatform.script = function != nullptr ? function : ReportedScript;
    return previous;
}

GlyphOutlineFunction SetGlyphOutlineFunction(GlyphOutlineFunction function)
{
    const GlyphOutlineFunction previous = FontPlatform.glyphOutline;
    FontPlatform.glyphOutline = function != nullptr ? function : GetGlyphOutlineW;
    return previous;
}

int SetupFontPlatform() { return 0; }

int ShutdownFontPlatform()
{
    if (FontPlatform.fetch.dc != nullptr) DeleteDC(FontPlatform.fetch.dc);
    FontPlatform.fetch = {};
    return 0;
}

// ---- The platform font -----------------------------------------------------------------------

int CreateGdiFont(const FontCreateParams *params, FontRecord *font, int checkCharSet)
{
    if (WindowState.windowDestroyed) return -1;
    if (font->fromDataFile) return 0;
    GdiFontBlock &g = *font->gdi;
    const int factor = SupersampleFactor(font->typeFlags);
    const int wanted = factor * font->size;
    int extra = 0;
    int firstHeight = 0;
    bool compensated = false;
    HDC dc = nullptr;
    HGDIOBJ previousFont = nullptr;
    TEXTMETRICA metrics = {};
    for (int pass = 0;; ++pass) {
        if (g.font != nullptr) DeleteObject(g.font);
        g.font = CreateFontAtHeight(font, wanted + extra, pass == 0 ? checkCharSet : 0);
        if (g.font == nullptr) return -1;
        CopyLogFontFace(font);
        dc = CreateCompatibleDC(nullptr);
        if (dc == nullptr) return WriteLogTextUtf16(L"デバイスコンテキストの取得に失敗しました\n");
        previousFont = SelectObject(dc, g.font);
        GetTextMetricsA(dc, &metrics);
        // Leading shrinks the letters inside the asked height: the font is made
        // once more, tall enough that its letters fill the asked size.
        const int leading = metrics.tmInternalLeading + metrics.tmExternalLeading;
        if (pass == 0 && params->noLeadingCompensation == 0 && leading > 0 && leading < metrics.tmHeight) {
            const float scaled = static_cast<float>(wanted) /
                                 (1.0f - static_cast<float>(leading) / static_cast<float>(metrics.tmHeight));
            extra = static_cast<int>(scaled) - wanted;
            firstHeight = metrics.tmHeight;
            compensated = true;
            ReleaseDc(dc, previousFont);
            continue;
        }
        break;
    }
    font->leadingExtra = static_cast<uint16_t>(compensated ? (metrics.tmHeight - firstHeight) / factor : 0);
    font->cellSize = static_cast<uint16_t>(font->italic ? (metrics.tmMaxCharWidth * 135 / factor + 540) / 100
                                                        : metrics.tmMaxCharWidth / factor + 4);
    font->height = static_cast<uint16_t>(metrics.tmHeight / factor + 1);
    font->ascent = static_cast<uint16_t>(metrics.tmAscent / factor + (metrics.tmAscent % factor >= factor / 2 ? 1 : 0));

    GLYPHMETRICS glyph;
    if (FontPlatform.glyphOutline(dc, L' ', GGO_BITMAP, &glyph, 0, nullptr, &IdentityTransform) == GDI_ERROR) {
        g.rasterFont = 1;
        font->cacheBits = 16;
    }
    if (auto *ranges = LateBoundApi.GetFontUnicodeRanges) {
        const DWORD bytes = ranges(dc, nullptr);
        if (bytes != 0) {
            g.unicodeRanges = static_cast<GLYPHSET *>(QN_ALLOC(bytes));
            if (g.unicodeRanges == nullptr) {
                ReleaseDc(dc, previousFont);
                DeleteObject(g.font);
                g.font = nullptr;
                return WriteLogTextUtf16(L"フォントが持つ文字の情報を格納するメモリの確保に失敗しました");
            }
            ranges(dc, g.unicodeRanges);
        }
    }
    if (g.rasterFont) {
        // Raster fonts have no grey levels.
        font->typeFlags &= 1;
        if (CreateRasterDib(font, dc) != 0) {
            ReleaseDc(dc, previousFont);
            return -1;
        }
    }
    ReleaseDc(dc, previousFont);
    return 0;
}

int ReleaseGdiFont(FontRecord *font)
{
    // Cleared as well, so that the font's deletion cannot delete the same
    // GDI handle again once the system has given it to another object.
    if (font->gdi->font != nullptr) DeleteObject(font->gdi->font);
    font->gdi->font = nullptr;
    return 0;
}

int ReleaseGdiFontObjects(FontRecord *font)
{
    GdiFontBlock &g = *font->gdi;
    QN_FREE(g.outlineBuffer);
    g.outlineBuffer = nullptr;
    g.outlineBufferSize = 0;
    ReleaseGdiFont(font);
    if (g.dib != nullptr) DeleteObject(g.dib);
    g.dib = nullptr;
    g.dibBits = nullptr;
    QN_FREE(g.unicodeRanges);
    g.unicodeRanges = nullptr;
    return 0;
}

// ---- Glyph fetching ---------------------------------------------------------------------------

int BeginGlyphFetch(FontRecord *font)
{
    GlyphFetchRecord &fetch = FontPlatform.fetch;
    if (fetch.dc == nullptr) fetch.dc = CreateCompatibleDC(nullptr);
    if (fetch.dc != nullptr) {
        fetch.previousFont = SelectObject(fetch.dc, font->gdi->font);
        if (fetch.previousFont != nullptr && GetTextMetricsA(fetch.dc, &fetch.metrics)) {
            if (font->gdi->rasterFont) {
                fetch.previousBitmap = SelectObject(fetch.dc, font->gdi->dib);
                SetTextColor(fetch.dc, RGB(255, 255, 255));
                SetBkColor(fetch.dc, RGB(0, 0, 0));
                SetBkMode(fetch.dc, OPAQUE);
            }
            return 0;
        }
        if (fetch.previousFont != nullptr) SelectObject(fetch.dc, fetch.previousFont);
    }
    return WriteLogTextUtf16(L"テキストキャッシュサーフェスのデバイスコンテキストの取得に失敗しました");
}

int EndGlyphFetch(FontRecord *font)
{
    GlyphFetchRecord &fetch = FontPlatform.fetch;
    if (fetch.dc == nullptr) return 0;
    SelectObject(fetch.dc, fetch.previousFont);
    if (font->gdi->rasterFont) SelectObject(fetch.dc, fetch.previousBitmap);
    return 0;
}

int FetchGdiGlyph(FontRecord *font, FontGlyphEntry *entry, uint32_t code, int uploadNow)
{
    GdiFontBlock &g = *font->gdi;
    GlyphFetchRecord &fetch = FontPlatform.fetch;
    const int isSpace = code == 0x20 || code == FontSystem.fullWidthSpace;
    // A code the font lacks fails quietly when substitution fonts can supply it.
    if (!isSpace && font->substitutionCount > 0 && g.unicodeRanges != nullptr && !InUnicodeRanges(g.unicodeRanges, code))
        return -1;
    wchar_t units[8] = {};
    const int unitCount = EncodeCharBounded(code, ENCODING_UTF16LE, units, 16) / 2;

    if (g.rasterFont) {
        SIZE extent = {};
        GetTextExtentPoint32W(fetch.dc, units, unitCount, &extent);
        TextOutW(fetch.dc, 0, 0, units, unitCount);
        GdiFlush();
        // The DIB holds one cell as the font was made: a wider or taller
        // character is cut to it.
        BITMAP dib = {};
        GetObjectW(g.dib, sizeof dib, &dib);
        const int width = std::min<int>(extent.cx, std::abs(dib.bmWidth));
        const int height = std::min<int>(extent.cy, std::abs(dib.bmHeight));
        return StoreGlyphInCache(font, entry, code, isSpace, GLYPH_KIND_RASTER, g.dibBits, width, height, g.dibPitch, 0,
                                 0, extent.cx, uploadNow);
    }

    UINT format = GGO_BITMAP;
    int kind = GLYPH_KIND_BITS;
    switch (font->typeFlags) {
    case FONT_TYPE_ANTIALIAS_4X4:
    case FONT_TYPE_ANTIALIAS_4X4_EDGE: kind = GLYPH_KIND_BITS_4X4; break;
    case FONT_TYPE_ANTIALIAS_8X8:
    case FONT_TYPE_ANTIALIAS_8X8_EDGE: kind = GLYPH_KIND_BITS_8X8; break;
    case FONT_TYPE_ANTIALIAS:
    case FONT_TYPE_ANTIALIAS_EDGE:
        if (font->textureCache && font->cacheBits == 32) {
            format = GGO_GRAY8_BITMAP;
            kind = GLYPH_KIND_LEVELS_64;
        } else {
            format = GGO_GRAY4_BITMAP;
            kind = GLYPH_KIND_LEVELS_16;
        }
        break;
    default: break;
    }
    UINT glyphId = code;
    if (code > 0xFFFF) {
        WORD glyphs[2] = {};
        GCP_RESULTSW placement = {};
        placement.lStructSize = sizeof placement;
        placement.lpGlyphs = reinterpret_cast<LPWSTR>(glyphs);
        placement.nGlyphs = 2;
        if (GetCharacterPlacementW(fetch.dc, units, unitCount, 0, &placement, GCP_GLYPHSHAPE) == 0)
            return WriteLogTextUtf16(L"Win32API GetCharacterPlacement が失敗しました\n");
        glyphId = glyphs[0];
        format |= GGO_GLYPH_INDEX;
    }
    GLYPHMETRICS metrics = {};
    // A glyph too large for the probe, or a failed request, takes the size
    // query and the second request; so does a success whose value is not
    // the bitmap's size (GDI promises only a positive value there).
    DWORD size = FontPlatform.glyphOutline(fetch.dc, glyphId, format, &metrics, GLYPH_PROBE_BYTES, FontPlatform.probe,
                                           &IdentityTransform);
    const bool probed = size != GDI_ERROR && size <= GLYPH_PROBE_BYTES && (size == 0 || size == GlyphBitmapBytes(format, metrics));
    if (!probed) {
        metrics = {};
        size = FontPlatform.glyphOutline(fetch.dc, glyphId, format, &metrics, 0, nullptr, &IdentityTransform);
    }
    if (size == GDI_ERROR) return WriteLogTextUtf16(L"Win32API GetGlyphOutline が失敗しました\n");
    if (isSpace) return StoreGlyphInCache(font, entry, code, 1, kind, nullptr, 0, 0, 0, 0, 0, metrics.gmCellIncX, 0);
    const int rows = static_cast<int>(metrics.gmBlackBoxY);
    if (size == 0 || rows == 0) return StoreGlyphInCache(font, entry, code, 0, kind, nullptr, 0, 0, 0, 0, 0, 0, 0);

    // Zeroed rows above the bitmap let the supersampling grid start above it.
    const int rowBytes = static_cast<int>(size / static_cast<DWORD>(rows)) & ~3;
    const int64_t need = static_cast<int64_t>(size) + static_cast<int64_t>(rows + 2) * rowBytes;
    if (need > INT32_MAX) return WriteLogTextUtf16(L"アンチエイリアス文字取得用バッファの確保に失敗しました");
    if (g.outlineBufferSize < need) {
        QN_FREE(g.outlineBuffer);
        g.outlineBuffer = static_cast<uint8_t *>(QN_ALLOC(static_cast<size_t>(need)));
        g.outlineBufferSize = g.outlineBuffer != nullptr ? static_cast<int32_t>(need) : 0;
        if (g.outlineBuffer == nullptr)
            return WriteLogTextUtf16(L"アンチエイリアス文字取得用バッファの確保に失敗しました");
    }
    std::memset(g.outlineBuffer, 0, static_cast<size_t>(need));
    uint8_t *image = g.outlineBuffer + static_cast<size_t>(rows + 1) * rowBytes;
    if (probed)
        std::memcpy(image, FontPlatform.probe, size);
    else if (FontPlatform.glyphOutline(fetch.dc, glyphId, format, &metrics, size, image, &IdentityTransform) == GDI_ERROR)
        return WriteLogTextUtf16(L"Win32API GetGlyphOutline が失敗しました\n");
    return StoreGlyphInCache(font, entry, code, 0, kind, image, static_cast<int>(metrics.gmBlackBoxX), rows, rowBytes,
                             metrics.gmptGlyphOrigin.x, fetch.metrics.tmAscent - metrics.gmptGlyphOrigin.y,
                             metrics.gmCellIncX, uploadNow);
}

// ---- Registered faces ----------------------------------------------------------------------------

HANDLE AddFontFile(const char *path)
{
    const WideText wide(path);
    if (wide.failed()) return nullptr;
    return AddFontFileW(wide.get());
}

HANDLE AddFontFileW(const wchar_t *path)
{
    if (path == nullptr) return nullptr;
    wchar_t fullPath[2048];
    fullPath[0] = 0;
    MakeFullPath(path, fullPath, sizeof fullPath, nullptr);
    const intptr_t file = FileAccessOpen(path, 0, 1, 0);
    if (file == 0) {
        WriteLogFormatUtf16(L"Font File Open Error : %s", fullPath);
        return nullptr;
    }
    FileAccessSeek(file, 0, 0, SEEK_END);
    const int64_t size = FileAccessTell(file);
    FileAccessSeek(file, 0, 0, SEEK_SET);
    // An empty file is no font, and GDI takes sizes in 32 bits.
    if (size <= 0 || size > INT32_MAX) {
        FileAccessClose(file);
        return nullptr;
    }
    void *image = QN_ALLOC(static_cast<size_t>(size));
    if (image == nullptr) {
        FileAccessClose(file);
        WriteLogFormatUtf16(L"Font File Memory Alloc Error : %s", fullPath);
        return nullptr;
    }
    const size_t read = FileAccessRead(image, static_cast<size_t>(size), 1, file);
    FileAccessClose(file);
    const HANDLE registration = read == 1 ? AddFontMemory(image, static_cast<int>(size)) : nullptr;
    QN_FREE(image);
    return registration;
}

HANDLE AddFontMemory(const void *data, int size)
{
    if (LateBoundApi.AddFontMemResourceEx == nullptr || data == nullptr || size <= 0) return nullptr;
    DWORD count = 0;
    return LateBoundApi.AddFontMemResourceEx(const_cast<void *>(data), static_cast<DWORD>(size), nullptr, &count);
}

int RemoveFontMemory(HANDLE registration)
{
    if (LateBoundApi.RemoveFontMemResourceEx == nullptr) return -1;
    return LateBoundApi.RemoveFontMemResourceEx(registration) ? 0 : -1;
}

// ---- Listing faces -------------------------------------------------------------------------------

int EnumerateFontNames(FontEnumContext *context, int charSetMode, int charSetId)
{
    HDC dc = GetDC(nullptr);
    LOGFONTW logFont = {};
    logFont.lfCharSet = static_cast<BYTE>(charSetMode && charSetId >= 0 ? FontCharSetToGdi(charSetId) : DEFAULT_CHARSET);
    if (context->faceFilter != nullptr)
        for (int i = 0; i < FACE_FILTER_UNITS && context->faceFilter[i] != 0; ++i)
            logFont.lfFaceName[i] = context->faceFilter[i];
    EnumFontFamiliesExW(dc, &logFont, charSetMode ? EnumFontNameCheckProc : EnumFontNameProc,
                        reinterpret_cast<LPARAM>(context), 0);
    ReleaseDC(nullptr, dc);
    return 0;
}

} // namespace Quarn
