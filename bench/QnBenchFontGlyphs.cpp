// Glyphs of the game's kind of text, a line of Latin, kana and kanji in
// IPAGothic 16 (char set 1), for the 1-bit type 0 and the grey type 2:
// - font-glyphs: filling a font's memory cache with the line's 15 distinct
//   characters from an emptied cache, against bare GetGlyphOutlineW of the
//   same codes with the same font (a size query, then the fetch);
// - glyph-drawing: the line drawn 14 times down the 320 x 240 16-bit software
//   screen of a started library with DrawFontTextW, warm (glyphs cached) and
//   cold (cache emptied before each pass), against GDI's TextOutW of the same
//   lines with an HFONT of the engine font's LOGFONT into a 565 DIB section
//   (warm) and a pass of the bare fetches (cold).

#include "QnBench.h"

#include "Font/QnFont.h"
#include "Base/QnLateBoundApi.h"
#include "Quarn.h"

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

// "HP 100/100 スコア 012345 残り3" without repeats.
constexpr uint32_t LineCodes[] = {0x48, 0x50, 0x20, 0x31, 0x30, 0x2F, 0x30B9, 0x30B3,
                                  0x30A2, 0x32, 0x33, 0x34, 0x35, 0x6B8B, 0x308A};
constexpr int CODE_COUNT = sizeof LineCodes / sizeof LineCodes[0];
constexpr MAT2 Identity = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};

// The two figures: the game's 1-bit kind and the grey kind, with the GDI
// quality and glyph format of their references.
struct GlyphFigure {
    const char *name;
    int type;
    BYTE quality;
    UINT format;
};
constexpr GlyphFigure Figures[] = {
    {"A, type 0 (1-bit)", Quarn::FONT_TYPE_PLAIN, NONANTIALIASED_QUALITY, GGO_BITMAP},
    {"B, type 2 (GGO_GRAY4)", Quarn::FONT_TYPE_ANTIALIAS, ANTIALIASED_QUALITY, GGO_GRAY4_BITMAP},
};

// Passes per second of `pass`, run until at least `seconds` have gone by.
template <class Pass> double PassRate(double seconds, Pass &&pass)
{
    long long passes = 0;
    const double start = QnBench::Seconds();
    double elapsed = 0;
    do {
        pass();
        ++passes;
        elapsed = QnBench::Seconds() - start;
    } while (elapsed < seconds);
    return static_cast<double>(passes) / elapsed;
}

// One bare fetch of each distinct code: the size query, then the bitmap.
void BareFetchPass(HDC dc, UINT format, std::vector<unsigned char> &buffer)
{
    for (const uint32_t code : LineCodes) {
        GLYPHMETRICS metrics;
        const DWORD size = GetGlyphOutlineW(dc, code, format, &metrics, 0, nullptr, &Identity);
        if (size != GDI_ERROR && size != 0 && size <= buffer.size())
            GetGlyphOutlineW(dc, code, format, &metrics, size, buffer.data(), &Identity);
    }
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
    std::vector<unsigned char> buffer(1 << 16);
    for (const GlyphFigure &figure : Figures) {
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
            engine = std::max(engine, CODE_COUNT * PassRate(seconds, [&] {
                                          ResetFontGlyphCache(record, 0);
                                          AddFontGlyphs(CODE_COUNT, LineCodes, record, 1);
                                      }));
            reference = std::max(reference, CODE_COUNT * PassRate(seconds, [&] {
                                                BareFetchPass(dc, figure.format, buffer);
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

// The line itself: 25 code points.
constexpr wchar_t Line[] = L"HP 100/100 \u30B9\u30B3\u30A2 012345 \u6B8B\u308A3";
constexpr int LINE_LENGTH = sizeof Line / sizeof Line[0] - 1;
constexpr int LINES = 14;
constexpr uint32_t WHITE16 = 0xFFFF;

// A 320 x 240 R5G6B5 DIB section with a font selected, for TextOutW.
class GdiScreen {
public:
    explicit GdiScreen(HFONT font)
    {
        struct {
            BITMAPINFOHEADER header;
            DWORD masks[3];
        } info = {};
        info.header.biSize = sizeof info.header;
        info.header.biWidth = 320;
        info.header.biHeight = -240;
        info.header.biPlanes = 1;
        info.header.biBitCount = 16;
        info.header.biCompression = BI_BITFIELDS;
        info.masks[0] = 0xF800;
        info.masks[1] = 0x07E0;
        info.masks[2] = 0x001F;
        dc_ = CreateCompatibleDC(nullptr);
        void *bits = nullptr;
        dib_ = CreateDIBSection(dc_, reinterpret_cast<BITMAPINFO *>(&info), DIB_RGB_COLORS, &bits, nullptr, 0);
        oldBitmap_ = SelectObject(dc_, dib_);
        oldFont_ = SelectObject(dc_, font);
        SetBkMode(dc_, TRANSPARENT);
        SetTextColor(dc_, RGB(255, 255, 255));
    }
    ~GdiScreen()
    {
        SelectObject(dc_, oldFont_);
        SelectObject(dc_, oldBitmap_);
        DeleteObject(dib_);
        DeleteDC(dc_);
    }
    GdiScreen(const GdiScreen &) = delete;
    GdiScreen &operator=(const GdiScreen &) = delete;

    void Pass() const
    {
        for (int k = 0; k < LINES; ++k) TextOutW(dc_, 2, 16 * k, Line, LINE_LENGTH);
        GdiFlush();
    }
    HDC dc() const { return dc_; }

private:
    HDC dc_ = nullptr;
    HBITMAP dib_ = nullptr;
    HGDIOBJ oldBitmap_ = nullptr, oldFont_ = nullptr;
};

void RunGlyphDrawing(const QnBench::Options &options)
{
    using namespace Quarn;
    SetSkipSound(1);
    SetSkipInput(1);
    ChangeWindowMode(1);
    SelectGraphicsApi(0);
    RequestScreenMode(320, 240, 16, 60);
    if (InitLibraryLocked() != 0) {
        std::printf("glyph drawing: the library did not start\n");
        return;
    }
    SelectDrawTarget(SCREEN_BACK);
    SelectBlendMode(BLEND_NONE, 255);
    SetBrightColor(255, 255, 255);
    ResetDrawClipRect();

    const double seconds = options.quick ? 0.02 : 0.4;
    const int rounds = options.quick ? 1 : 3;
    std::vector<unsigned char> buffer(1 << 16);
    for (const GlyphFigure &figure : Figures) {
        const int font = CreateFontToHandleW(L"IPAGothic", 16, 6, figure.type, FONT_CHARSET_SHIFTJIS);
        const FontRecord *record = LookupFontRecord(font);
        if (record == nullptr) {
            std::printf("glyph drawing: IPAGothic could not be made\n");
            continue;
        }
        LOGFONTW logFont = {};
        GetObjectW(record->gdi->font, sizeof logFont, &logFont);
        logFont.lfQuality = figure.quality;
        HFONT reference = CreateFontIndirectW(&logFont);
        {
            const GdiScreen gdi(reference);
            const auto enginePass = [&] {
                for (int k = 0; k < LINES; ++k) DrawFontTextW(2, 16 * k, Line, WHITE16, font, 0, 0);
            };
            const auto barePass = [&] { BareFetchPass(gdi.dc(), figure.format, buffer); };
            enginePass();
            gdi.Pass();
            double warm = 0, textOut = 0, cold = 0, bare = 0;
            // Alternating rounds, best of each, so that both see the same machine.
            for (int round = 0; round < rounds; ++round) {
                warm = std::max(warm, PassRate(seconds, enginePass));
                textOut = std::max(textOut, PassRate(seconds, [&] { gdi.Pass(); }));
                cold = std::max(cold, PassRate(seconds, [&] {
                                    ClearFontGlyphCache(font);
                                    enginePass();
                                }));
                bare = std::max(bare, PassRate(seconds, barePass));
            }
            const double characters = LINES * LINE_LENGTH;
            QnBench::PrintCompared(std::string("glyph drawing warm ") + figure.name, warm * characters / 1e6,
                                   "GDI TextOutW", textOut * characters / 1e6, "M characters/s");
            if (figure.type == FONT_TYPE_PLAIN)
                QnBench::PrintCompared(std::string("glyph drawing warm ") + figure.name, warm * characters / 1e6,
                                       "SDL2_ttf anchor (measured elsewhere)", 8.26, "M characters/s");
            QnBench::PrintCompared(std::string("glyph drawing cold ") + figure.name, cold, "bare GetGlyphOutlineW pass",
                                   bare, "passes/s");
        }
        DeleteObject(reference);
        DeleteFontHandle(font);
    }
    EndLibraryLocked();
    SetSkipSound(0);
    SetSkipInput(0);
}

QnBench::Register glyphDrawing("glyph-drawing", RunGlyphDrawing);


} // namespace
