// Cold glyphs: filling a font's memory cache with the 15 distinct characters
// of the glyph-drawing line (IPAGothic 16, char set 1) from an emptied cache,
// against bare GetGlyphOutlineW of the same codes with the same font (a size
// query, then the fetch), for the game's 1-bit type 0 and the grey type 2.

#include "QnBench.h"

#include "QnFont.h"
#include "QnLateBoundApi.h"
#include "Quarn.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// "HP 100/100 スコア 012345 残り3" without repeats.
constexpr uint32_t LineCodes[] = {0x48, 0x50, 0x20, 0x31, 0x30, 0x2F, 0x30B9, 0x30B3,
                                  0x30A2, 0x32, 0x33, 0x34, 0x35, 0x6B8B, 0x308A};
constexpr int CODE_COUNT = sizeof LineCodes / sizeof LineCodes[0];
constexpr MAT2 Identity = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};

// Runs passes of `fill` until at least `seconds` have gone by; glyphs/s.
template <class Fill> double GlyphRate(double seconds, Fill &&fill)
{
    long long glyphs = 0;
    const double start = QnBench::Seconds();
    double elapsed = 0;
    do {
        fill();
        glyphs += CODE_COUNT;
        elapsed = QnBench::Seconds() - start;
    } while (elapsed < seconds);
    return static_cast<double>(glyphs) / elapsed;
}

void RunFontGlyphs(const QnBench::Options &options)
{
    using namespace Quarn;
    LoadLateBoundApis();
    if (SetupFontSystem() != 0) {
        std::printf("font glyphs: the font system did not start\n");
        return;
    }
    const double seconds = options.quick ? 0.02 : 0.5;
    const int rounds = options.quick ? 1 : 3;
    struct Figure {
        const char *name;
        int type;
        UINT format;
    };
    const Figure figures[] = {{"A, type 0 (1-bit)", FONT_TYPE_PLAIN, GGO_BITMAP},
                              {"B, type 2 (GGO_GRAY4)", FONT_TYPE_ANTIALIAS, GGO_GRAY4_BITMAP}};
    std::vector<unsigned char> buffer(1 << 16);
    for (const Figure &figure : figures) {
        const int font = CreateFontToHandleW(L"IPAGothic", 16, 6, figure.type, FONT_CHARSET_SHIFTJIS);
        FontRecord *record = LookupFontRecord(font);
        if (record == nullptr) {
            std::printf("font glyphs: IPAGothic could not be made\n");
            continue;
        }
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ previous = SelectObject(dc, record->gdi->font);
        double engine = 0, reference = 0;
        // Alternating rounds, best of each, so that both see the same machine.
        for (int round = 0; round < rounds; ++round) {
            engine = std::max(engine, GlyphRate(seconds, [&] {
                                  ResetFontGlyphCache(record, 0);
                                  AddFontGlyphs(CODE_COUNT, LineCodes, record, 1);
                              }));
            reference = std::max(reference, GlyphRate(seconds, [&] {
                                     for (const uint32_t code : LineCodes) {
                                         GLYPHMETRICS metrics;
                                         const DWORD size =
                                             GetGlyphOutlineW(dc, code, figure.format, &metrics, 0, nullptr, &Identity);
                                         if (size != GDI_ERROR && size != 0 && size <= buffer.size())
                                             GetGlyphOutlineW(dc, code, figure.format, &metrics, size, buffer.data(),
                                                              &Identity);
                                     }
                                 }));
        }
        SelectObject(dc, previous);
        DeleteDC(dc);
        QnBench::PrintCompared(std::string("cold glyph cache fill ") + figure.name, engine / 1e3,
                               "bare GetGlyphOutlineW", reference / 1e3, "K glyphs/s");
        DeleteFontHandle(font);
    }
    ShutdownFontSystem();
    FreeLateBoundApis();
}

QnBench::Register reg("font-glyphs", RunFontGlyphs);

} // namespace
