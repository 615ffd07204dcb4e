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

// The draw bright colour of the software renderer or the device.
void ApplyDrawBright(uint32_t bright)
{
    if (GraphicsState.hardware) G_Hw_RefreshDrawColor(bright);
    else SetMemImgDrawBright(bright);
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

int RenderFontTextCore(int draw, int x, int y, float xf, float yf, int intPosition, int scaled, double scaleX,
                       double scaleY, int rotated, float centreX, float centreY, double angle, const wchar_t *string,
                       uint32_t colour, MEMIMG *target, const RECT *clip, int transparent, FontRecord *font,
                       uint32_t edgeColour, int length, int vertical, int *outSize, int *outLineCount,
                       FontTextCharInfo *charInfo, int charInfoCapacity, int *outCharCount, int layer)
{
    if (font->textureCache && !G_Hw_HasDevice()) return -1;
    const TextDrawingFlag drawing;
    if (outSize != nullptr) outSize[0] = outSize[1] = 0;
    if (outLineCount != nullptr) *outLineCount = 0;

    // Only a texture cache drawn straight to the screen knows float
    // positions, scales and rotation.
    bool integer = true;
    if (target == nullptr && font->textureCache) {
        integer = intPosition != 0;
        if (!scaled) scaleX = scaleY = 1.0;
    } else {
        if (scaled || rotated) return -1;
        scaleX = scaleY = 1.0;
    }

    FontGlyphPlacement place = {};
    place.intPosition = integer;
    place.scaled = scaled;
    place.scaleX = scaleX;
    place.scaleY = scaleY;
    place.vertical = vertical;
    place.layer = layer;
    place.cosine = 1.0f;
    if (rotated) {
        place.rotated = 1;
        FastSinCos(static_cast<float>(vertical ? angle + QUARTER_TURN : angle), &place.sine, &place.cosine);
        place.centreX = centreX;
        place.centreY = centreY;
    }
    const double alongScale = vertical ? scaleY : scaleX;
    const double lineStep = (font->lineSpacingSet ? font->lineSpacing : font->height) * (vertical ? scaleX : scaleY);
    const double ownShift = LeadingShift(font, scaleY, integer);

    const FontTextColors colors = PrepareFontTextColors(colour, edgeColour);
    // Collecting keeps the glyphs for a later write, which is only safe while
    // the cache holds still: a fetch during the walk could reuse the cell of
    // a glyph already kept.
    FontTextScratchRecord &scratch = FontSystem.textScratch;
    const bool collecting = draw && transparent == FONT_GLYPH_COLLECT;
    if (collecting) {
        scratch.placedCount = 0;
        scratch.placedComplete = 1;
    }
    if (string == nullptr || string[0] == 0) return 0;

    if (length < 0) length = WideStringLength(string);
    uint32_t *const fixed[1] = {scratch.codes};
    const CodeLists lists(length, 1, fixed);
    if (lists.failed()) return -1;
    uint32_t *codes = lists[0];
    int count = 0;
    if (PrepareFontTextCodes(font, string, length, codes, &count) != 0) return -1;

    const uint32_t savedBright = GraphicsState.brightColor & WHITE;
    const bool switchBright = draw && (font->typeFlags & 1) == 0 && colors.bright != savedBright;
    if (switchBright) ApplyDrawBright(colors.bright);

    // The memory-image writer of the font, and of the last substitution
    // font that supplied a glyph.
    FontGlyphWriter ownWriter = {}, otherWriter = {};
    const bool writes = draw && target != nullptr && !collecting;
    if (writes) PrepareFontGlyphWriter(font, vertical, target, clip, transparent, colors.pixel, colors.edgePixel, &ownWriter);

    double advance = 0.0, lineOffset = 0.0, maxAdvance = 0.0;
    int lineFeeds = 0, records = 0;
    for (int n = 0; n < count; ++n) {
        const uint32_t code = codes[n];
        FontRecord *holder = font;
        int offsetX = 0, offsetY = 0;
        const FontGlyphEntry *glyph = nullptr;
        // A code the font's own table holds, with no bound glyphs to look
        // at first, is found without the full lookup.
        // A line feed is never drawn; only the drawing walk looks it up, for
        // the offsets of its record.
        if (code <= 0xFFFF && font->boundGlyphCount == 0 && font->codeTable[code].present) {
            glyph = font->codeTable[code].entry;
        } else if ((draw && !collecting) || code != LINE_FEED) {
            glyph = FindFontGlyph(font, code, &holder, &offsetX, &offsetY, 1, 0);
            if (collecting) scratch.placedComplete = 0;
        }
        if (glyph == nullptr) holder = font;

        // The pen: the origin moved by the holder's substitution offsets and
        // leading shift.
        double penX = integer ? x : static_cast<double>(xf);
        double penY = integer ? y : static_cast<double>(yf);
        double shift = ownShift;
        if (holder != font) {
            double dx = vertical ? offsetY * scaleY : offsetX * scaleX;
            double dy = vertical ? offsetX * scaleX : offsetY * scaleY;
            if (integer) {
                dx = TruncDoubleToInt(dx);
                dy = TruncDoubleToInt(dy);
            }
            penX += dx;
            penY += dy;
            shift = LeadingShift(holder, scaleY, integer);
        }
        if (vertical) penX -= shift;
        else penY -= shift;

        if (draw && glyph != nullptr && code != LINE_FEED && code != SPACE && code != FontSystem.fullWidthSpace &&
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
                    DrawBoundGlyphToMemImg(glyph, place.penX, place.penY, advance, lineOffset, vertical, target, clip,
                                           colors.bright);
            } else if (collecting) {
                if (scratch.placedCount < FONT_TEXT_STATIC_UNITS)
                    scratch.placed[scratch.placedCount++] = {glyph, place.penX, place.penY, advance, lineOffset};
                else
                    scratch.placedComplete = 0;
            } else if (writes) {
                if (holder != font && otherWriter.font != holder)
                    PrepareFontGlyphWriter(holder, vertical, target, clip, transparent, colors.pixel, colors.edgePixel,
                                           &otherWriter);
                WriteFontGlyph(holder == font ? ownWriter : otherWriter, glyph, place.penX, place.penY, advance,
                               lineOffset);
            }
        }

        const double step = code == LINE_FEED ? 0.0
                            : glyph != nullptr ? (glyph->advance + holder->charSpacing) * alongScale
                                               : font->charSpacing * alongScale;
        if (charInfo != nullptr && records < charInfoCapacity) {
            FontTextCharInfo &info = charInfo[records++];
            std::memset(info.text, 0, 3);
            const int narrow = GetNarrowTextEncoding();
            const int written = EncodeCharBounded(TranscodeChar(code, GetWideTextEncoding(), narrow), narrow,
                                                  info.text, static_cast<int>(sizeof info.text));
            info.byteCount = static_cast<uint8_t>(written);
            const double a = penX + advance, b = penY + lineOffset;
            info.x = static_cast<float>(vertical ? b : a);
            info.y = static_cast<float>(vertical ? a : b);
            info.width = static_cast<float>(vertical ? lineStep : step);
            info.height = static_cast<float>(vertical ? step : lineStep);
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
    const double across = font->height * (vertical ? scaleX : scaleY) + lineOffset;
    if (switchBright) ApplyDrawBright(savedBright);

    if (outSize != nullptr) {
        outSize[0] = TruncDoubleToInt(vertical ? across : maxAdvance);
        outSize[1] = TruncDoubleToInt(vertical ? maxAdvance : across);
    }
    if (outLineCount != nullptr) *outLineCount = lineFeeds + 1;
    if (outCharCount != nullptr) *outCharCount = count;
    return TruncDoubleToInt(maxAdvance);
}

} // namespace Quarn
