// Mask put-back: the draw bracket's save and put-back over a whole 320 x 240
// screen of 16 and 32 bits through an 8 x 8 checker mask (half its bytes 0),
// against memcpy of the same rows twice (save and put-back) in the same run.
// Mask combine: a 320 x 240 mask handle ANDed at (0, 0) and ORed at (3, 1)
// into the mask screen, and a 16 x 16 mask tiled over it, against memcpy of
// the covered rows. The mask screen is set up directly in its state record,
// as the start-up would leave it with mask drawing active, so no window is
// needed.

#include "QnBench.h"
#include "Graphics/QnGraphicsState.h"
#include "Filter/QnMask.h"
#include "Image/QnMemImg.h"
#include "Quarn.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 320, kHeight = 240;

// Points the mask screen at a 320 x 240 buffer of pitch 320 on the software
// path, drawing into the whole screen.
void UseMaskScreenBuffer(uint8_t *buffer)
{
    using namespace Quarn;
    MaskScreenStateRecord &m = MaskScreenState;
    m.buffer = buffer;
    m.width = kWidth;
    m.height = kHeight;
    m.pitch = kWidth;
    GraphicsState.hardware = 0;
    GraphicsState.drawArea = {0, 0, kWidth, kHeight};
}

void RunMaskPutBack(const QnBench::Options &options)
{
    using namespace Quarn;
    const int rounds = options.quick ? 2 : 41;
    const int repeats = options.quick ? 5 : 50;
    std::vector<uint8_t> mask(size_t(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) mask[size_t(y) * kWidth + x] = ((x >> 3) + (y >> 3)) & 1 ? 0xFF : 0;

    const MaskScreenStateRecord savedMask = MaskScreenState;
    const GraphicsStateRecord savedGraphics = GraphicsState;
    for (const int colorType : {0, 1}) {
        MEMIMG work = {}, target = {};
        if (CreateMemImg(&work, kWidth, kHeight, colorType) < 0 || CreateMemImg(&target, kWidth, kHeight, colorType) < 0)
            return;
        FillMemImgRect(&work, nullptr, 0x1234);
        FillMemImgRect(&target, nullptr, 0x5678);

        UseMaskScreenBuffer(mask.data());
        MaskScreenStateRecord &m = MaskScreenState;
        m.reverse = 0;
        m.useMask = m.maskScreenCreated = m.maskActive = 1;
        m.depth = 0;
        m.maskImage = work;
        m.maskImageMade = 1;
        GraphicsState.renderTargets[0] = SCREEN_BACK;
        GraphicsState.screenImage = target;

        const size_t rowBytes = size_t(kWidth) * (colorType == 1 ? 4 : 2);
        const int pitch = target.store->pitch;
        const QnBench::PairedFigures figures = QnBench::TimePairs(
            rounds, double(kWidth) * kHeight * repeats / 1e6,
            [&] {
                for (int i = 0; i < repeats; ++i) {
                    SaveMaskAreaBeforeDraw(0, 0, kWidth, kHeight);
                    ApplyMaskAfterDraw(0, 0, kWidth, kHeight);
                }
            },
            [&] {
                for (int i = 0; i < repeats; ++i)
                    for (int copy = 0; copy < 2; ++copy)
                        for (int y = 0; y < kHeight; ++y) {
                            uint8_t *to = static_cast<uint8_t *>(copy ? target.pixels : work.pixels) + size_t(pitch) * y;
                            const uint8_t *from =
                                static_cast<const uint8_t *>(copy ? work.pixels : target.pixels) + size_t(pitch) * y;
                            std::memcpy(to, from, rowBytes);
                        }
            });
        MaskScreenState = savedMask;
        GraphicsState = savedGraphics;
        ReleaseMemImg(&work);
        ReleaseMemImg(&target);
        QnBench::PrintPaired(std::string("Mask put-back 320x240 ") + (colorType == 1 ? "32-bit" : "16-bit"), figures,
                             "memcpy of the rows twice", "Mpix/s");
    }
}

QnBench::Register maskReg("mask-putback", RunMaskPutBack);

void RunMaskCombine(const QnBench::Options &options)
{
    using namespace Quarn;
    const int passes = options.quick ? 2 : 20;
    const int repeats = options.quick ? 5 : 500;
    // The mask's bytes: one draw of the generator per 8 bytes, little-endian.
    std::vector<uint8_t> bytes(size_t(kWidth) * kHeight);
    QnBench::SplitMix64 random(0xA5C);
    for (size_t i = 0; i < bytes.size(); i += 8) {
        const uint64_t draw = random.Next();
        for (size_t k = 0; k < 8; ++k) bytes[i + k] = uint8_t(draw >> (8 * k));
    }
    std::vector<uint8_t> screen(size_t(kWidth) * kHeight, 0x5A);

    const bool started = MaskScreenState.initialised == 0;
    if (started && InitMaskModule() != 0) return;
    const MaskScreenStateRecord savedMask = MaskScreenState;
    const GraphicsStateRecord savedGraphics = GraphicsState;
    UseMaskScreenBuffer(screen.data());
    const int mask = NewBlankMask(kWidth, kHeight);
    const int pattern = NewBlankMask(16, 16);
    WriteMaskBytes(kWidth, kHeight, bytes.data(), mask);
    WriteMaskBytes(16, 16, bytes.data(), pattern);

    struct Figure {
        const char *name;
        int x, y;
        std::function<void()> draw;
    };
    const Figure figures[] = {
        {"Mask AND 320x240 at (0, 0)", 0, 0, [&] { PutMaskOnScreen(0, 0, mask, 0); }},
        {"Mask OR 320x240 at (3, 1)", 3, 1, [&] { PutMaskOnScreen(3, 1, mask, 1); }},
        {"Mask tile 16x16 over 320x240", 0, 0, [&] { TileMaskOnScreen(0, 0, kWidth, kHeight, pattern); }},
    };
    for (const Figure &f : figures) {
        const int w = kWidth - f.x, h = kHeight - f.y;
        const double engine = QnBench::BestOf(passes, [&] {
            for (int i = 0; i < repeats; ++i) f.draw();
        });
        const double reference = QnBench::BestOf(passes, [&] {
            for (int i = 0; i < repeats; ++i)
                for (int y = 0; y < h; ++y)
                    std::memcpy(screen.data() + size_t(kWidth) * (f.y + y) + f.x, bytes.data() + size_t(kWidth) * y,
                                size_t(w));
        });
        const double covered = double(w) * h * repeats / 1e6;
        QnBench::PrintCompared(f.name, covered / engine, "memcpy of the covered rows", covered / reference, "Mpix/s");
    }
    FreeMask(mask);
    FreeMask(pattern);
    MaskScreenState = savedMask;
    GraphicsState = savedGraphics;
    if (started) TermMaskModule();
}

QnBench::Register maskCombineReg("mask-combine", RunMaskCombine);

} // namespace
