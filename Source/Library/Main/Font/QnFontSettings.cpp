// Font settings and queries: the library-wide settings every new font copies,
// the values the default font is made from, and the per-font setters and
// queries programs and the text functions call. Every function given a font
// handle goes through ReadyFont (-2 = the default font) and answers -1, null
// or 0 for anything that is not a ready "Font" handle.

#include "Font/QnFont.h"

#include "Base/QnCharWide.h"
#include "Base/QnRuntime.h"

#include <cstring>

namespace Quarn {

namespace {

FontSettingsRecord &Settings() { return FontSystem.settings; }

// The record of a ready font handle; -2 makes or refreshes the default font.
FontRecord *ReadyFont(int font)
{
    // Before start-up no handle counts as ready, so even -2 gives null rather than building the
    // default font early.
    if (!FontSystem.initialised) return nullptr;
    if (font == FONT_DEFAULT_HANDLE) {
        // EnsureDefaultFont builds or refreshes the default font, and any nonzero result makes the
        // lookup fail, so callers answer -1, null or 0.
        if (EnsureDefaultFont() != 0) return nullptr;
        font = FontSystem.defaultHandle;
    }
    // A record comes back only for a handle tagged as a font; a handle of any other type gives
    // null.
    return ReadyHandleRecord<FontRecord>(font, HANDLE_TYPE_FONT);
}

// Runs a query on a ready font; `bad` for any other handle.
template <class Result, class Query> Result WithFont(int font, Result bad, Query &&query)
{
    FontRecord *record = ReadyFont(font);
    // The query runs only with a non-null record, so the lambdas below need no null check; `bad`
    // is returned unchanged, for example null for the name query.
    return record != nullptr ? query(record) : bad;
}

// A default-font setter's ending: after start-up the default font follows
// the new value at once; before, start-up is told to keep it.
int AfterDefaultChange(uint32_t setBit)
{
    // Once running, the result of rebuilding the default font is the setter's result, so a failed
    // rebuild is reported as nonzero.
    if (FontSystem.initialised) return EnsureDefaultFont();
    // Before start-up the bit only records which default fields the program chose; nothing is
    // built here.
    Settings().defaultsSet |= setBit;
    return 0;
}

int StoreDefaultCharSet(int charSetId)
{
    DefaultFontSettings &d = Settings().defaults;
    // An unchanged id returns early, so charsetChanged is raised only when the stored id really
    // changes.
    if (charSetId == d.charSetId) return 0;
    d.charSetId = charSetId;
    FontSystem.charsetChanged = 1;
    // Unlike AfterDefaultChange, this never rebuilds the default font by itself; its callers end
    // with their own rebuild or bit setting.
    if (!FontSystem.initialised) Settings().defaultsSet |= DEFAULT_FONT_SET_CHAR_SET;
    return 0;
}

void StoreDefaultFaceName(const wchar_t *faceName)
{
    wchar_t *stored = Settings().defaults.faceName;
    int i = 0;
    if (faceName != nullptr)
        for (; i < FONT_FACE_NAME_UNITS - 1 && faceName[i] != 0; ++i) stored[i] = faceName[i];
    stored[i] = 0;
}

} // namespace

// ---- Settings of new fonts ---------------------------------------------------------------

int SetFontTextureCacheFlag(int flag)
{
    // The record keeps the inverse: flag 0 sets noTextureCache, and any nonzero flag clears it.
    Settings().create.noTextureCache = flag == 0;
    return 0;
}
int SetFontTextureCacheFlagTwin(int flag) { return SetFontTextureCacheFlag(flag); }
int IsFontTextureCacheEnabled() { return Settings().create.noTextureCache == 0; }
int CheckFontTextureCacheEnabled() { return IsFontTextureCacheEnabled(); }

int SetFontCacheTextureBits(int bits)
{
    // Only 16 selects 16-bit; any other value, for example 24, is stored as the 32-bit case and
    // reported back as 32.
    Settings().create.no32BitCache = bits == 16;
    return 0;
}
int QueryFontCacheTextureBits() { return Settings().create.no32BitCache ? 16 : 32; }

int SetFontCacheCharCount(int count)
{
    // Stored as given, with no range check.
    Settings().create.cacheCharCount = count;
    return 0;
}
int QueryFontCacheCharCount() { return Settings().create.cacheCharCount; }

int SetFontCachePremultiplied(int flag)
{
    Settings().create.premultipliedCache = flag != 0;
    return 0;
}
int IsFontCachePremultiplied() { return Settings().create.premultipliedCache; }

int SetFontLeadingCompensation(int flag)
{
    Settings().create.noLeadingCompensation = flag == 0;
    return 0;
}
int QueryFontLeadingCompensation() { return Settings().create.noLeadingCompensation == 0; }

int SetFontForceAntialias(int flag)
{
    // Kept raw, not turned into 0 or 1; only its being nonzero matters when -1 asks for the
    // default type.
    Settings().forceAntialias = flag;
    return 0;
}

// ---- The default font ------------------------------------------------------------------------

int SetDefaultFontName(const char *faceName, int charSetId)
{
    const WideText face(faceName);
    // A failed conversion returns -1 before any default setting changes.
    if (face.failed()) return -1;
    return SetDefaultFontNameW(face.get(), charSetId);
}

int SetDefaultFontNameW(const wchar_t *faceName, int charSetId)
{
    // The name and the char set are both stored before a single ending; AfterDefaultChange adds
    // only the face-name bit, while StoreDefaultCharSet sets its own bit before start-up.
    StoreDefaultFaceName(faceName);
    StoreDefaultCharSet(charSetId);
    return AfterDefaultChange(DEFAULT_FONT_SET_FACE_NAME);
}

int SetDefaultFontSize(int size)
{
    // Only -1 means the built-in 16; any other value, even another negative, is stored as given.
    Settings().defaults.size = size == -1 ? 16 : size;
    return AfterDefaultChange(DEFAULT_FONT_SET_SIZE);
}

int SetDefaultFontThickness(int thickness)
{
    // Only -1 means the built-in 6; other values are stored unchanged.
    Settings().defaults.thickness = thickness == -1 ? 6 : thickness;
    return AfterDefaultChange(DEFAULT_FONT_SET_THICKNESS);
}

int SetDefaultFontType(int type)
{
    // An invalid type other than -1 is refused before anything changes; -1 picks antialias or
    // plain from forceAntialias as it stands at this call.
    if (type != -1 && !IsValidFontType(type)) return -1;
    Settings().defaults.type = type == -1 ? (Settings().forceAntialias ? FONT_TYPE_ANTIALIAS : FONT_TYPE_PLAIN) : type;
    return AfterDefaultChange(DEFAULT_FONT_SET_TYPE);
}

int ConfigureDefaultFont(const char *faceName, int size, int thickness, int type, int charSetId, int edgeSize,
                         int italic)
{
    const WideText face(faceName);
    if (face.failed()) return -1;
    return ConfigureDefaultFontW(face.get(), size, thickness, type, charSetId, edgeSize, italic);
}

int ConfigureDefaultFontW(const wchar_t *faceName, int size, int thickness, int type, int charSetId, int edgeSize,
                          int italic)
{
    if (type >= 0 && !IsValidFontType(type)) return -1;
    // A negative type picks plain or antialias by forceAntialias, and an edge size over 1 also
    // raises bit 0; for example, edgeSize 2 with forceAntialias 0 gives FONT_TYPE_PLAIN | 1.
    if (type < 0) {
        type = Settings().forceAntialias ? FONT_TYPE_ANTIALIAS : FONT_TYPE_PLAIN;
        if (edgeSize > 1) type |= 1;
    }
    DefaultFontSettings &d = Settings().defaults;
    StoreDefaultFaceName(faceName);
    StoreDefaultCharSet(charSetId);
    d.type = type;
    // Any negative size, thickness or edge size falls back to 16, 6 or 1, while italic is kept as
    // given.
    d.size = size < 0 ? 16 : size;
    d.thickness = thickness < 0 ? 6 : thickness;
    d.edgeSize = edgeSize < 0 ? 1 : edgeSize;
    d.italic = italic;
    // After start-up one rebuild covers every field; before it, all seven bits are set together.
    if (FontSystem.initialised) return EnsureDefaultFont();
    Settings().defaultsSet |= DEFAULT_FONT_SET_FACE_NAME | DEFAULT_FONT_SET_TYPE | DEFAULT_FONT_SET_SIZE |
                              DEFAULT_FONT_SET_THICKNESS | DEFAULT_FONT_SET_CHAR_SET | DEFAULT_FONT_SET_EDGE_SIZE |
                              DEFAULT_FONT_SET_ITALIC;
    return 0;
}

int SetDefaultFontCharSpacing(int spacing)
{
    Settings().defaults.charSpacing = spacing;
    if (!FontSystem.initialised) {
        Settings().defaultsSet |= DEFAULT_FONT_SET_CHAR_SPACING;
        return 0;
    }
    // The default font is not built here: only an existing default handle is updated, so with
    // handle -1 just the stored value changes.
    if (FontSystem.defaultHandle != -1) SetFontCharSpacing(spacing, FontSystem.defaultHandle);
    return 0;
}

int SetDefaultFontLineSpacing(int spacing)
{
    Settings().defaults.lineSpacing = spacing;
    // Marks that a spacing was chosen, kept apart from the value itself.
    Settings().defaults.lineSpacingGiven = 1;
    if (!FontSystem.initialised) {
        Settings().defaultsSet |= DEFAULT_FONT_SET_LINE_SPACING;
        return 0;
    }
    if (FontSystem.defaultHandle != -1) SetFontLineSpacing(spacing, FontSystem.defaultHandle);
    return 0;
}

// Going through -2 means that after start-up this can build the default font; before start-up it
// returns -1 and nothing is stored.
int SetDefaultFontTextEncoding(int encoding) { return SetFontTextEncoding(encoding, FONT_DEFAULT_HANDLE); }

// Gives -1 when no default font exists, the value the two spacing setters above test for.
int QueryDefaultFontHandle() { return FontSystem.defaultHandle; }

// ---- Per-font settings and queries ---------------------------------------------------------------

FontRecord *LookupFontRecord(int font) { return ReadyFont(font); }
FontRecord *GetFontRecord(int font) { return ReadyFont(font); }

int SetFontCharSpacing(int spacing, int font)
{
    // The lambda returns 0 for success; a handle that is not ready gives -1 from WithFont without
    // touching any record.
    return WithFont(font, -1, [&](FontRecord *f) {
        f->charSpacing = spacing;
        return 0;
    });
}

int QueryFontCharSpacing(int font)
{
    return WithFont(font, -1, [](const FontRecord *f) { return f->charSpacing; });
}
int QueryDefaultFontCharSpacing() { return QueryFontCharSpacing(FONT_DEFAULT_HANDLE); }

int SetFontLineSpacing(int spacing, int font)
{
    return WithFont(font, -1, [&](FontRecord *f) {
        f->lineSpacing = spacing;
        // lineSpacingSet makes QueryFontLineHeight and the text core use this spacing instead of
        // the font's height.
        f->lineSpacingSet = 1;
        return 0;
    });
}

int QueryFontLineHeight(int font)
{
    // For example, height 20 with no spacing set gives 20; after SetFontLineSpacing(24, font) it
    // gives 24.
    return WithFont(font, -1, [](const FontRecord *f) { return f->lineSpacingSet ? f->lineSpacing : f->height; });
}
int QueryDefaultFontLineHeight() { return QueryFontLineHeight(FONT_DEFAULT_HANDLE); }

int SetFontTextEncoding(int encoding, int font)
{
    return WithFont(font, -1, [&](FontRecord *f) {
        f->textEncoding = encoding;
        return 0;
    });
}

int QueryFontTextEncoding(int font)
{
    // -2 is not the default font here: text functions ask with the handle
    // they already resolved.
    if (!FontSystem.initialised) return -1;
    // A plain handle lookup, so it never builds or refreshes the default font.
    const FontRecord *f = ReadyHandleRecord<FontRecord>(font, HANDLE_TYPE_FONT);
    if (f == nullptr) return -1;
    // In order of precedence: an encoding set on the font, then a code page other than the narrow
    // marker, then the library's narrow encoding.
    if (f->textEncoding >= 0) return f->textEncoding;
    if (f->codePage != FONT_CODE_PAGE_NARROW) return f->codePage;
    return GetNarrowTextEncoding();
}

int QueryFontSize(int font)
{
    return WithFont(font, -1, [](const FontRecord *f) { return static_cast<int>(f->size); });
}
int QueryDefaultFontSize() { return QueryFontSize(FONT_DEFAULT_HANDLE); }

int QueryFontMaxWidth(int font)
{
    return WithFont(font, -1, [](const FontRecord *f) { return static_cast<int>(f->cellSize); });
}
int QueryDefaultFontMaxWidth() { return QueryFontMaxWidth(FONT_DEFAULT_HANDLE); }

int QueryFontAscent(int font)
{
    return WithFont(font, -1, [](const FontRecord *f) { return static_cast<int>(f->ascent); });
}
int QueryDefaultFontAscent() { return QueryFontAscent(FONT_DEFAULT_HANDLE); }

int QueryFontEdgeSize(int font)
{
    return WithFont(font, -1, [](const FontRecord *f) { return f->edgeSize; });
}
int QueryDefaultFontEdgeSize() { return QueryFontEdgeSize(FONT_DEFAULT_HANDLE); }

const char *QueryFontName(int font)
{
    // Returns a pointer into the font record itself; it is null for a handle that is not ready.
    return WithFont(font, static_cast<const char *>(nullptr), [](const FontRecord *f) { return f->faceName; });
}
const char *QueryDefaultFontName() { return QueryFontName(FONT_DEFAULT_HANDLE); }

int GetFontHandleInfoW(wchar_t *faceName, int *size, int *thickness, int font, int *type, int *charSetId,
                       int *edgeSize, int *italic)
{
    return WithFont(font, -1, [&](const FontRecord *f) {
        // The whole faceNameW array is copied, so the caller's buffer must hold its full size, not
        // just the name.
        if (faceName != nullptr) std::memcpy(faceName, f->faceNameW, sizeof f->faceNameW);
        if (size != nullptr) *size = f->size;
        if (thickness != nullptr) *thickness = f->thickness;
        if (type != nullptr) *type = static_cast<int>(f->typeFlags);
        if (charSetId != nullptr) *charSetId = f->charSetId;
        if (edgeSize != nullptr) *edgeSize = f->edgeSize;
        if (italic != nullptr) *italic = f->italic;
        return 0;
    });
}

int GetFontHandleInfo(char *faceName, int *size, int *thickness, int font, int *type, int *charSetId,
                      int *edgeSize, int *italic)
{
    wchar_t wide[FONT_FACE_NAME_UNITS];
    if (GetFontHandleInfoW(wide, size, thickness, font, type, charSetId, edgeSize, italic) != 0) return -1;
    // Looked up again so that the record's own handle can be passed on; with a -2 request this is
    // the resolved default handle, which QueryFontTextEncoding needs because it does not treat -2
    // as the default font.
    const FontRecord *f = ReadyFont(font);
    // The output room is FONT_FACE_NAME_UNITS * 2 bytes, two for each wide unit.
    if (faceName != nullptr && f != nullptr)
        TranscodeText(wide, ENCODING_UTF16LE, faceName, FONT_FACE_NAME_UNITS * 2,
                      QueryFontTextEncoding(f->header.handle));
    return 0;
}

int IsFontTextureCached(int font)
{
    return WithFont(font, -1, [](const FontRecord *f) { return f->textureCache ? 1 : 0; });
}
int CheckFontTextureCached(int font) { return IsFontTextureCached(font); }

// With -2 after start-up, this check also builds the default font.
int IsFontHandleValid(int font) { return ReadyFont(font) != nullptr ? 1 : 0; }

int AttachFontLostFlag(int font, int *lostFlag)
{
    return WithFont(font, -1, [&](FontRecord *f) {
        // Stores the caller's pointer and clears the flag at once; a null pointer detaches it.
        f->lostFlag = lostFlag;
        if (lostFlag != nullptr) *lostFlag = 0;
        return 0;
    });
}

int IsMultiByteCharInCharSet(const char *text, int charSetId)
{
    // Only ids from 0 through FONT_CHARSET_UTF8 are accepted; a null text or any other id gives
    // -1.
    if (text == nullptr || charSetId < 0 || charSetId > FONT_CHARSET_UTF8) return -1;
    // FONT_CHARSET_DEFAULT is read as Shift-JIS; every other id maps through FontCharSetCodePage.
    const int codePage = charSetId == FONT_CHARSET_DEFAULT ? ENCODING_SHIFTJIS : FontCharSetCodePage(charSetId);
    // Gives 1 when the first character of text takes more than one byte in that code page, and 0
    // when it takes a single byte.
    return CharByteLength(text, codePage) > 1 ? 1 : 0;
}

} // namespace Quarn
