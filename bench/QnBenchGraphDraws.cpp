// Graph draws: PutGraph of 16-, 32- and 64-pixel sprites, PutGraphRect of
// 16 x 16 cells of a sprite sheet and PutChipMap of a map of such cells on
// the started engine's back screen, against the memory-image blit called
// directly on the same images in the same run: what the draw bracket and the
// bridge cost on the game's road.

#include "QnBench.h"
#include "QnBenchSprites.h"
#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphicsState.h"
#include "Image/QnMemImg.h"
#include "System/QnWindow.h"
#include "Quarn.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using Quarn::BASEIMAGE;
using Quarn::MEMIMG;

constexpr int kDestW = QnBench::kBlitDestW, kDestH = QnBench::kBlitDestH, kDraws = QnBench::kBlitDraws;
using QnBench::Rgb565;

enum SpriteKind { ALPHA16, KEY16, OPAQUE32 };

// A graph of the size-square centre crop of the sprite, made from a base
// image in the screen memory image's own format so that nothing converts.
int MakeSpriteGraph(SpriteKind kind, int size, const std::vector<uint32_t> &words)
{
    const bool alpha = kind == ALPHA16;
    const int type = kind == OPAQUE32 ? 1 : 0;
    BASEIMAGE base{};
    Quarn::CreateBaseImageOfFormat(size, size, Quarn::GetMemImgColorFormat(type, alpha, 0), &base);
    const int offset = (64 - size) / 2, bytes = base.format.bytesPerPixel;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const uint32_t w = words[size_t(y + offset) * 64 + x + offset], a = w >> 24;
            const uint32_t c565 = Rgb565(w >> 16 & 0xFF, w >> 8 & 0xFF, w & 0xFF);
            const uint32_t v = kind == ALPHA16 ? a << 16 | c565 : kind == KEY16 ? (a < 128 ? 0xF81Fu : c565) : w;
            std::memcpy(static_cast<uint8_t *>(base.pixels) + y * base.pitch + x * bytes, &v, size_t(bytes));
        }
    Quarn::SetNewGraphAlpha(alpha ? 1 : 0);
    const int graph = Quarn::NewGraphFromBaseImage(&base, nullptr);
    Quarn::DiscardBaseImage(&base);
    return graph;
}

// The 256 x 256 sheet of 16 x 16 cells in the 16-bit screen's format: keyed
// where (x & 15) + (y & 15) < 6, else the image-like data.
BASEIMAGE MakeSheetImage()
{
    const std::vector<unsigned char> data = QnBench::ImageLikeData();
    BASEIMAGE base{};
    Quarn::CreateBaseImageOfFormat(256, 256, Quarn::GetMemImgColorFormat(0, 0, 0), &base);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            const unsigned char *p = &data[(size_t(y) * 1024 + x) * 4];
            const uint16_t v = (x & 15) + (y & 15) < 6 ? uint16_t(0xF81F) : uint16_t(Rgb565(p[0], p[1], p[2]));
            std::memcpy(static_cast<uint8_t *>(base.pixels) + y * base.pitch + x * 2, &v, 2);
        }
    return base;
}

int MakeSheetGraph()
{
    BASEIMAGE base = MakeSheetImage();
    Quarn::SetNewGraphAlpha(0);
    const int graph = Quarn::NewGraphFromBaseImage(&base, nullptr);
    Quarn::DiscardBaseImage(&base);
    return graph;
}

// The engine as the game starts it, with the screen at the given depth.
bool StartEngine(int bits)
{
    Quarn::SetWindowExtendRate(2, 2);
    Quarn::ChangeWindowMode(1);
    Quarn::SetRunWhileInactive(1);
    Quarn::SelectGraphicsApi(0);
    Quarn::RequestScreenMode(kDestW, kDestH, bits, 60);
    if (Quarn::InitLibraryLocked() != 0) return false;
    Quarn::SelectDrawTarget(Quarn::SCREEN_BACK);
    Quarn::SelectBlendMode(0, 255);
    Quarn::SetBrightColor(255, 255, 255);
    Quarn::SetDrawClipRect(0, 0, kDestW, kDestH);
    return true;
}

// Engine and reference alternate three times on the same refilled screen;
// the best rate of each counts, so that a busy moment of the machine hurts
// neither side alone.
void Compare(const std::string &title, MEMIMG *screen, double pixels, int draws, const std::function<void(int)> &engine,
             const std::function<void(int)> &reference, bool quick)
{
    double bestEngine = 0, bestReference = 0;
    for (int round = 0; round < (quick ? 1 : 3); ++round) {
        QnBench::FillBlitBackground(screen);
        bestEngine = std::max(bestEngine, QnBench::BlitRate(pixels, draws, engine, quick));
        QnBench::FillBlitBackground(screen);
        bestReference = std::max(bestReference, QnBench::BlitRate(pixels, draws, reference, quick));
    }
    QnBench::PrintCompared(title, bestEngine, "MemImageBlit direct", bestReference, "Mpix/s");
}

void RunSprites(SpriteKind kind, const char *kindName, bool quick)
{
    if (!StartEngine(kind == OPAQUE32 ? 32 : 16)) {
        std::printf("Graph draws %s: the engine did not start\n", kindName);
        return;
    }
    const std::vector<QnBench::BlitPosition> positions = QnBench::BlitPositions();
    const std::vector<uint32_t> words = QnBench::SpriteWords();
    Quarn::SetTransparentColorKey(255, 0, 255);   // 0xF81F on the 16-bit screen
    MEMIMG *screen = &Quarn::GraphicsState.screenImage;
    const int trans = kind == OPAQUE32 ? 0 : 1;
    for (const int size : {64, 32, 16}) {
        const int graph = MakeSpriteGraph(kind, size, words);
        const MEMIMG *image = Quarn::GetGraphMemImg(graph);
        if (graph <= 0 || image == nullptr) {
            std::printf("Graph draws %s %d: no graph\n", kindName, size);
            continue;
        }
        Compare("Graph draws " + std::string(kindName) + " " + std::to_string(size) + "x" + std::to_string(size), screen,
                double(size) * size, kDraws,
                [&](int i) { Quarn::PutGraph(positions[i].x64, positions[i].y64, graph, trans); },
                [&](int i) { Quarn::MemImageBlit(screen, image, positions[i].x64, positions[i].y64, trans, nullptr); },
                quick);
        Quarn::ReleaseGraph(graph);
    }
    if (kind == KEY16) {
        // The game's road: one 16 x 16 cell of a sheet per PutGraphRect.
        const int sheet = MakeSheetGraph();
        const MEMIMG *sheetImage = Quarn::GetGraphMemImg(sheet);
        const std::vector<QnBench::TileCell> cells = QnBench::TileCells();
        if (sheet > 0 && sheetImage != nullptr) {
            Compare(
                "Graph draws key16 cells of a 256x256 sheet", screen, 256, 300,
                [&](int k) {
                    const QnBench::TileCell &c = cells[size_t(k)];
                    Quarn::PutGraphRect(c.dx, c.dy, c.sx, c.sy, 16, 16, sheet, 1, 0);
                },
                [&](int k) {
                    const QnBench::TileCell &c = cells[size_t(k)];
                    const RECT area = {c.dx, c.dy, c.dx + 16, c.dy + 16};
                    Quarn::SetMemImgDrawArea(&area);
                    Quarn::MemImageBlit(screen, sheetImage, c.dx - c.sx, c.dy - c.sy, 1, nullptr);
                },
                quick);
            const RECT all = {0, 0, kDestW, kDestH};
            Quarn::SetMemImgDrawArea(&all);
        }
        Quarn::ReleaseGraph(sheet);
    }
    Quarn::EndLibraryLocked();
}

// A 20 x 15 map of the sheet's 256 cells as divided graphs, drawn by one
// PutChipMap per pass, against one MemImageBlit per cell of the same chips.
void RunChipMap(const QnBench::Options &options)
{
    if (!StartEngine(16)) {
        std::printf("Chip map: the engine did not start\n");
        return;
    }
    Quarn::SetTransparentColorKey(255, 0, 255);
    BASEIMAGE sheet = MakeSheetImage();
    int32_t table[256];
    const int made = Quarn::MakeDividedGraphsFromBaseImageSimple(&sheet, 256, 16, 16, 16, 16, table);
    Quarn::DiscardBaseImage(&sheet);
    if (made < 0) {
        std::printf("Chip map: no chips\n");
        Quarn::EndLibraryLocked();
        return;
    }
    int32_t map[20 * 15];
    QnBench::SplitMix64 rng(0xC41F);
    for (int32_t &cell : map) cell = int32_t(rng.Below(256));
    const MEMIMG *chips[256];
    for (int i = 0; i < 256; ++i) chips[i] = Quarn::GetGraphMemImg(table[i]);
    MEMIMG *screen = &Quarn::GraphicsState.screenImage;
    Compare(
        "Chip map 20x15 of 16x16 chips", screen, 76800, 1,
        [&](int) { Quarn::PutChipMap(0, 0, 20, 15, map, 20, 20, table, 1); },
        [&](int) {
            for (int k = 0; k < 20 * 15; ++k)
                Quarn::MemImageBlit(screen, chips[map[k]], 16 * (k % 20), 16 * (k / 20), 1, nullptr);
        },
        options.quick);
    Quarn::ReleaseAllGraphs(0);
    Quarn::EndLibraryLocked();
}

void Run(const QnBench::Options &options)
{
    RunSprites(ALPHA16, "alpha16", options.quick);
    RunSprites(KEY16, "key16", options.quick);
    RunSprites(OPAQUE32, "opaque32", options.quick);
}

QnBench::Register registration("graph-draws", Run);
QnBench::Register chipMapRegistration("chip-map", RunChipMap);

} // namespace
