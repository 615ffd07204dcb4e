// The text core: every text draw and measure ends in RenderFontTextCore. It
// turns a UTF-16 string into character codes (PrepareFontTextCodes, which
// also caches every missing glyph in one batch), prepares the colours once,
// walks the characters with a pen, hands each glyph to the drawer of its
// cache kind (the memory-image writer in QnFontTextMemImg.cpp, or the
// texture drawer), and reports the extent, size, lines, characters and the
// per-character records. The draw paths (QnFontTextPath.cpp) and the
// measuring functions call it; it keeps its code lists in FontSystem, so it
// is not reentrant.

#include "Font/QnFont.h"

#include "Graphics/QnGraphics.h"
#include "Graphics/QnGraphicsHw.h"
#include "Base/QnLibraryFlags.h"
#include "Image/QnMemImg.h"
#include "Base/QnMemory.h"
#include "Base/QnRuntime.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Quarn {

namespace {

constexpr uint32_t LINE_FEED = 10;
constexpr uint32_t SPACE = 32;
constexpr uint32_t WHITE = 0xFFFFFF;
constexpr double QUARTER_TURN = 1.57079632679489661923;

// Lists of a call: the fixed ones, or one allocation for longer texts.
class CodeLists {
public:
    CodeLists(int length, int listCount, uint32_t *const *fixed) : count_(listCount)
    {
        if (length <= FONT_TEXT_STATIC_UNITS) {
            for (int i = 0; i < listCount; ++i) lists_[i] = fixed[i];
            return;
        }
        block_ = static_cast<uint32_t *>(QN_ALLOC(sizeof(uint32_t) * static_cast<size_t>(length) * listCount));
        for (int i = 0; i < listCount && block_ != nullptr; ++i) lists_[i] = block_ + static_cast<size_t>(length) * i;
    }
    ~CodeLists()
    {
        if (block_ != nullptr) QN_FREE(block_);
    }
    CodeLists(const CodeLists &) = delete;
    CodeLists &operator=(const CodeLists &) = delete;

    bool failed() const { return count_ > 0 && lists_[0] == nullptr; }
    uint32_t *operator[](int i) const { return lists_[i]; }

private:
    uint32_t *lists_[2] = {nullptr, nullptr};
    uint32_t *block_ = nullptr;
    int count_;
};

bool HasBoundGlyph(const FontRecord *font, uint32_t code)
{
    for (int i = 0; i < font->boundGlyphCount; ++i)
        if (font->boundGlyphs[i].code == code) return true;
    return false;
}

bool WideCodeCached(const FontRecord *font, uint32_t code)
{
    for (int i = 0; i < font->wideCodeCount; ++i)
        if (font->wideCodes[i]->code == code) return true;
    return false;
}

// Half a font's leading extra, scaled: truncated and halved toward zero in
// the integer-position mode.
double LeadingShift(const FontRecord *font, double scaleY, bool intPosition)
{
    if (intPosition) return static_cast<double>(TruncDoubleToInt(font->leadingExtra * scaleY) / 2);
    return 0.5 * (font->leadingExtra * scaleY);
}

// The text-drawing flag stays up exactly while the core runs.
struct TextDrawingFlag {
    TextDrawingFlag() { GraphicsState.textDrawing = 1; }
    ~TextDrawingFlag() { GraphicsState.textDrawing = 0; }
    TextDrawingFlag(const TextDrawingFlag &) = delete;
    TextDrawingFlag &operator=(const TextDrawingFlag &) = delete;
};

uint32_t Channel(uint32_t value, uint32_t mask, int shift, int width)
{
    if (width <= 0) return 0;
    return ((value & mask) >> shift) * 255 / ((1u << width) - 1);
}

uint32_t Reduce(uint32_t channel, int shift, int width)
{
    if (width <= 0) return 0;
    return (channel >> (8 - width)) << shift;
}

} // namespace

// ---- Colours -------------------------------------------------------------------------------------

// The devices make their draw colour from the front end's bright colour, so
// it is stored before it is handed on.
void ApplyFontDrawBright(uint32_t bright)
{
    GraphicsState.brightColor = bright;
    if (GraphicsState.hardware) G_Hw_RefreshDrawColor(bright);
    else SetMemImgDrawBright(bright);
}

FontTextColors PrepareFontTextColors(uint32_t colour, uint32_t edgeColour)
{
    const uint32_t bright = GraphicsState.brightColor & WHITE;
    const bool hardware = GraphicsState.hardware != 0;
    const COLORFORMAT *format =
        hardware ? nullptr : GetMemImgColorFormat(QueryColorBitDepth() != 16 ? MEMIMG_COLOR_32 : MEMIMG_COLOR_16, 0, 0);
    const uint32_t noChannel = hardware ? 0xFF000000u : format->spareMask;

    const auto prepare = [&](uint32_t value, uint32_t *pixel, uint32_t *brightValue) {
        uint32_t r, g, b;
        if (hardware) {
            r = value >> 16 & 0xFF;
            g = value >> 8 & 0xFF;
            b = value & 0xFF;
        } else {
            r = Channel(value, format->redMask, format->redShift, format->redWidth);
            g = Channel(value, format->greenMask, format->greenShift, format->greenWidth);
            b = Channel(value, format->blueMask, format->blueShift, format->blueWidth);
        }
        if (bright != WHITE) {
            r = r * (bright >> 16 & 0xFF) / 255;
            g = g * (bright >> 8 & 0xFF) / 255;
            b = b * (bright & 0xFF) / 255;
            value = hardware ? 0xFF000000u | r << 16 | g << 8 | b
                             : Reduce(r, format->redShift, format->redWidth) |
                                   Reduce(g, format->greenShift, format->greenWidth) |
                                   Reduce(b, format->blueShift, format->blueWidth);
        }
        *pixel = value & ~noChannel;
        *brightValue = r << 16 | g << 8 | b;
    };
    FontTextColors colors = {};
    prepare(colour, &colors.pixel, &colors.bright);
    prepare(edgeColour, &colors.edgePixel, &colors.edgeBright);
    return colors;
}

// ---- Codes ---------------------------------------------------------------------------------------

int PrepareFontTextCodes(FontRecord *font, const wchar_t *string, int length, uint32_t *codes, int *outCount)
{
    if (length < 0) length = WideStringLength(string);
    FontTextScratchRecord &scratch = FontSystem.textScratch;
    uint32_t *const fixed[2] = {scratch.newCodes, scratch.preparedCodes};
    const CodeLists lists(length, codes != nullptr ? 1 : 2, fixed);
    if (lists.failed()) return -1;
    uint32_t *newCodes = lists[0];
    if (codes == nullptr) codes = lists[1];

    InitDefaultTextEncoding();
    const int wide = GetWideTextEncoding();
    const int usable = std::max(font->cellCount, 0);
    const uint8_t *at = reinterpret_cast<const uint8_t *>(string);
    int consumed = 0, count = 0, newCount = 0;
    while (consumed < length) {
        int bytes = 2;
        const uint32_t code = DecodeUtf16CharCode(at, wide, &bytes);
        at += bytes;
        consumed += bytes / 2;
        codes[count++] = code;
        if (newCount >= usable || HasBoundGlyph(font, code)) continue;
        if (code <= 0xFFFF) {
            if (font->codeTable[code].present) continue;
            // Raised for the rest of the scan so that a repeated code is
            // added once; lowered again before the batch.
            font->codeTable[code].present = 1;
        } else if (WideCodeCached(font, code) || std::find(newCodes, newCodes + newCount, code) != newCodes + newCount) {
            continue;
        }
        newCodes[newCount++] = code;
    }
    for (int i = 0; i < newCount; ++i)
        if (newCodes[i] <= 0xFFFF) font->codeTable[newCodes[i]].present = 0;
    if (newCount > 0) AddFontGlyphs(newCount, newCodes, font, 1);
    if (outCount != nullptr) *outCount = count;
    return 0;
}

// ---- The core ------------------------------------------------------------------------------------

// Takes the record by value: the scales are overridden where they do not apply.
int RenderFontTextCore(FontTextCoreParams p)
{
    if (p.font->textureCache && !G_Hw_HasDevice()) return -1;
    const TextDrawingFlag drawing;
    if (p.outSize != nullptr) p.outSize[0] = p.outSize[1] = 0;
    if (p.outLineCount != nullptr) *p.outLineCount = 0;

    // Only a texture cache drawn straight to the screen knows float
    // positions, scales and rotation.
    bool integer = true;
    if (p.target == nullptr && p.font->textureCache) {
        integer = p.intPosition != 0;
        if (!p.scaled) p.scaleX = p.scaleY = 1.0;
    } else {
        if (p.scaled || p.rotated) return -1;
        p.scaleX = p.scaleY = 1.0;
    }

    FontGlyphPlacement place = {};
    place.intPosition = integer;
    place.scaled = p.scaled;
    place.scaleX = p.scaleX;
    place.scaleY = p.scaleY;
    place.vertical = p.vertical;
    place.layer = p.layer;
    place.cosine = 1.0f;
    if (p.rotated) {
        place.rotated = 1;
        FastSinCos(static_cast<float>(p.vertical ? p.angle + QUARTER_TURN : p.angle), &place.sine, &place.cosine);
        place.centreX = p.centreX;
        place.centreY = p.centreY;
    }
    const double alongScale = p.vertical ? p.scaleY : p.scaleX;
    const double lineStep =
        (p.font->lineSpacingSet ? p.font->lineSpacing : p.font->height) * (p.vertical ? p.scaleX : p.scaleY);
    const double ownShift = LeadingShift(p.font, p.scaleY, integer);

    const FontTextColors colors = PrepareFontTextColors(p.colour, p.edgeColour);
    // Collecting keeps the glyphs for a later write, which is only safe while
    // the cache holds still: a fetch during the walk could reuse the cell of
    // a glyph already kept.
    FontTextScratchRecord &scratch = FontSystem.textScratch;
    const bool collecting = p.draw && p.transparent == FONT_GLYPH_COLLECT;
    if (collecting) {
        scratch.placedCount = 0;
        scratch.placedComplete = 1;
    }
    if (p.string == nullptr || p.string[0] == 0) return 0;

    if (p.length < 0) p.length = WideStringLength(p.string);
    uint32_t *const fixed[1] = {scratch.codes};
    const CodeLists lists(p.length, 1, fixed);
    if (lists.failed()) return -1;
    uint32_t *codes = lists[0];
    int count = 0;
    if (PrepareFontTextCodes(p.font, p.string, p.length, codes, &count) != 0) return -1;

    const uint32_t savedBright = GraphicsState.brightColor & WHITE;
    const bool switchBright = p.draw && (p.font->typeFlags & 1) == 0 && colors.bright != savedBright;
    if (switchBright) ApplyFontDrawBright(colors.bright);

    // The memory-image writer of the font, and of the last substitution
    // font that supplied a glyph.
    FontGlyphWriter ownWriter = {}, otherWriter = {};
    const bool writes = p.draw && p.target != nullptr && !collecting;
    if (writes)
        PrepareFontGlyphWriter(p.font, p.vertical, p.target, p.clip, p.transparent, colors.pixel, colors.edgePixel,
                               &ownWriter);

    double advance = 0.0, lineOffset = 0.0, maxAdvance = 0.0;
    int lineFeeds = 0, records = 0;
    for (int n = 0; n < count; ++n) {
        const uint32_t code = codes[n];
        FontRecord *holder = p.font;
        int offsetX = 0, offsetY = 0;
        const FontGlyphEntry *glyph = nullptr;
        // A code the font's own table holds, with no bound glyphs to look
        // at first, is found without the full lookup.
        // A line feed is never drawn; only the drawing walk looks it up, for
        // the offsets of its record.
        if (code <= 0xFFFF && p.font->boundGlyphCount == 0 && p.font->codeTable[code].present) {
            glyph = p.font->codeTable[code].entry;
        } else if ((p.draw && !collecting) || code != LINE_FEED) {
            glyph = FindFontGlyph(p.font, code, &holder, &offsetX, &offsetY, 1, 0);
            if (collecting) scratch.placedComplete = 0;
        }
        if (glyph == nullptr) holder = p.font;

        // The pen: the origin moved by the holder's substitution offsets and
        // leading shift.
        double penX = integer ? p.x : static_cast<double>(p.xf);
        double penY = integer ? p.y : static_cast<double>(p.yf);
        double shift = ownShift;
        if (holder != p.font) {
            double dx = p.vertical ? offsetY * p.scaleY : offsetX * p.scaleX;
            double dy = p.vertical ? offsetX * p.scaleX : offsetY * p.scaleY;
            if (integer) {
                dx = TruncDoubleToInt(dx);
                dy = TruncDoubleToInt(dy);
            }
            penX += dx;
            penY += dy;
            shift = LeadingShift(holder, p.scaleY, integer);
        }
        if (p.vertical) penX -= shift;
        else penY -= shift;

        if (p.draw && glyph != nullptr && code != LINE_FEED && code != SPACE && code != FontSystem.fullWidthSpace &&
            (glyph->width != 0 || glyph->height != 0)) {
            // A pen pushed past the int range stays at its end, off the image.
            place.penX = static_cast<int>(std::clamp(penX, -2147483648.0, 2147483647.0));
            place.penY = static_cast<int>(std::clamp(penY, -2147483648.0, 2147483647.0));
            place.penXf = static_cast<float>(penX);
            place.penYf = static_cast<float>(penY);
            place.advance = advance;
            place.lineOffset = lineOffset;
            if (holder->textureCache) {
                DrawFontGlyphThroughTexture(glyph, holder, place, colors);
            } else if (glyph->userBound) {
                // Seen by the full lookup, so a collecting run is incomplete
                // already and writes again.
                if (writes)
                    DrawBoundGlyphToMemImg(glyph, place.penX, place.penY, advance, lineOffset, p.vertical, p.target,
                                           p.clip, colors.bright);
            } else if (collecting) {
                if (scratch.placedCount < FONT_TEXT_STATIC_UNITS)
                    scratch.placed[scratch.placedCount++] = {glyph, place.penX, place.penY, advance, lineOffset};
                else
                    scratch.placedComplete = 0;
            } else if (writes) {
                if (holder != p.font && otherWriter.font != holder)
                    PrepareFontGlyphWriter(holder, p.vertical, p.target, p.clip, p.transparent, colors.pixel,
                                           colors.edgePixel, &otherWriter);
                WriteFontGlyph(holder == p.font ? ownWriter : otherWriter, glyph, place.penX, place.penY, advance,
                               lineOffset);
            }
        }

        const double step = code == LINE_FEED ? 0.0
                            : glyph != nullptr ? (glyph->advance + holder->charSpacing) * alongScale
                                               : p.font->charSpacing * alongScale;
        if (p.charInfo != nullptr && records < p.charInfoCapacity) {
            FontTextCharInfo &info = p.charInfo[records++];
            std::memset(info.text, 0, 3);
            const int narrow = GetNarrowTextEncoding();
            const int written = EncodeCharBounded(TranscodeChar(code, GetWideTextEncoding(), narrow), narrow,
                                                  info.text, static_cast<int>(sizeof info.text));
            info.byteCount = static_cast<uint8_t>(written);
            const double a = penX + advance, b = penY + lineOffset;
            info.x = static_cast<float>(p.vertical ? b : a);
            info.y = static_cast<float>(p.vertical ? a : b);
            info.width = static_cast<float>(p.vertical ? lineStep : step);
            info.height = static_cast<float>(p.vertical ? step : lineStep);
        }
        if (code == LINE_FEED) {
            ++lineFeeds;
            lineOffset += lineStep;
            advance = 0.0;
        } else {
            advance += step;
        }
        maxAdvance = std::max(maxAdvance, advance);
    }
    // The first line's height scales with the lines, across the writing
    // direction, as the line steps do.
    const double across = p.font->height * (p.vertical ? p.scaleX : p.scaleY) + lineOffset;
    if (switchBright) ApplyFontDrawBright(savedBright);

    if (p.outSize != nullptr) {
        p.outSize[0] = TruncDoubleToInt(p.vertical ? across : maxAdvance);
        p.outSize[1] = TruncDoubleToInt(p.vertical ? maxAdvance : across);
    }
    if (p.outLineCount != nullptr) *p.outLineCount = lineFeeds + 1;
    if (p.outCharCount != nullptr) *p.outCharCount = count;
    return TruncDoubleToInt(maxAdvance);
}

} // namespace Quarn
