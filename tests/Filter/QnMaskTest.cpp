// The mask screen with the real window in software, on 320 x 240 screens of
// 16 and 32 bits: what the put-back lets through for each mask and test
// sense, the nesting of the draw bracket and its clipping, the life of the
// mask screen (open, enable, free and restore, close, the module's end), its
// growth with the draw target and the failures while growing, random
// rectangles against a draw target larger than the mask screen, and the mask
// dispatchers against the recording back end. Last, a screenshot of the
// window with half the screen masked and a full-screen graph drawn over it.

#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphics.h"
#include "Graphics/QnGraphicsRecordingBackEnd.h"
#include "Graphics/QnGraphicsShape.h"
#include "Graphics/QnGraphicsState.h"
#include "QnLogCapture.h"
#include "Filter/QnMask.h"
#include "Image/QnMemImg.h"
#include "QnScreenshot.h"
#include "System/QnWindow.h"
#include "QnSoftwareScreen.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace Quarn;

namespace {

// Every test asks for this screen size, and Wrong and the full-screen loops walk exactly this
// area. The 400 x 300 graphs of the growth tests are therefore larger than it in both directions.
constexpr int SCREEN_W = 320;
constexpr int SCREEN_H = 240;

// The library started in software at 320 x 240 with the given depth,
// drawing on the back screen.
class MaskScreen : public testing::TestWithParam<int> {
protected:
    uint32_t old_ = 0;    // what the target holds before a draw
    uint32_t ink_ = 0;    // what the draw paints

    // Sound and input are skipped and the window runs at scale 1. Graphics API 0 is selected
    // before the screen mode, and the library is started only after both. The depth comes from the
    // suite parameter, 16 or 32.
    void SetUp() override
    {
        SetSkipSound(1);
        SetSkipInput(1);
        ChangeWindowMode(1);
        SetWindowExtendRate(1.0, -1.0);
        ASSERT_EQ(SelectGraphicsApi(0), 0);
        ASSERT_EQ(RequestScreenMode(SCREEN_W, SCREEN_H, GetParam(), 60), 0);
        ASSERT_EQ(InitLibraryLocked(), 0);
        ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
        // Blue and yellow packed in the screen's own format, so they differ at both depths. A
        // pixel that a draw wrongly reaches or misses shows up as the other value.
        old_ = PackScreenColor(0, 0, 255);
        ink_ = PackScreenColor(255, 255, 0);
        // A null rectangle fills the whole image, so every test begins with the entire target
        // holding old_.
        FillMemImgRect(&GraphicsState.screenImage, nullptr, old_);
    }
    // Ending the library must take the mask screen down too, because most tests leave it open. The
    // two checks demand that the buffer is freed and the work image is unmade.
    void TearDown() override
    {
        QnTest::EndSoftwareScreen();
        EXPECT_EQ(MaskScreenState.buffer, nullptr);
        EXPECT_EQ(MaskScreenState.maskImageMade, 0);
    }

    // Reads through the memory-image call, so values compare in the screen's packed format: 16-bit
    // values at one depth, 32-bit at the other.
    static uint32_t At(int x, int y) { return GetMemImgPixel(&GraphicsState.screenImage, x, y); }
    // Writes raw bytes and bypasses every draw function and the mask. Only bytesPerPixel bytes of
    // v are copied, so at 16 bits v must fit in 16 bits. For example, pixel (3, 2) with pitch 640
    // lands at byte 2 * 640 + 6 = 1286.
    static void Put(MEMIMG &image, int x, int y, uint32_t v)
    {
        const int bytes = image.store->colorFormat->bytesPerPixel;
        std::memcpy(static_cast<uint8_t *>(image.pixels) + static_cast<size_t>(image.store->pitch) * y + x * bytes, &v,
                    static_cast<size_t>(bytes));
    }
    // The mask holds one byte per pixel, with rows pitch bytes apart. The reference lets tests
    // both read and write the mask directly, but it is valid only while the buffer exists.
    static uint8_t &MaskByte(int x, int y)
    {
        return MaskScreenState.buffer[static_cast<size_t>(MaskScreenState.pitch) * y + x];
    }
    // The pixels of rect that do not hold `inside`, plus those outside it
    // that do not hold `outside`.
    static int Wrong(const RECT &rect, uint32_t inside, uint32_t outside)
    {
        int wrong = 0;
        for (int y = 0; y < SCREEN_H; ++y)
            for (int x = 0; x < SCREEN_W; ++x) {
                const bool in = x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
                wrong += At(x, y) != (in ? inside : outside);
            }
        return wrong;
    }
};

// The generator names each instance after its depth, giving suffixes 16Bit and 32Bit.
INSTANTIATE_TEST_SUITE_P(Depths, MaskScreen, testing::Values(16, 32),
                         [](const testing::TestParamInfo<int> &info) { return std::to_string(info.param) + "Bit"; });

// ---- What passes ------------------------------------------------------------------------------------

TEST_P(MaskScreen, NewMaskLetsDrawsThroughAndPaintAndReverseDecide)
{
    // One row of the table: the value painted over the whole mask, the test sense, and whether a
    // draw then reaches the target.
    struct Case {
        int paint;
        int reverse;
        bool passes;
    };
    // In this table only a sense of 1 reverses. Senses 0, 2 and -1 let a draw through over zero
    // bytes and block it over bytes painted 1. This is the same rule the pixel model uses further
    // down.
    const Case cases[] = {{0, 0, true}, {1, 0, false}, {0, 1, false}, {1, 1, true}, {0, 2, true}, {1, 2, false},
                          {0, -1, true}};
    // Opening the mask screen turns masking on and sends software draws to the mask's work image
    // instead of the target.
    ASSERT_EQ(OpenMaskScreen(), 0);
    EXPECT_EQ(MaskScreenState.maskActive, 1);
    EXPECT_EQ(GraphicsState.softDrawImage, &MaskScreenState.maskImage);
    const RECT box = {10, 20, 50, 45};
    for (const Case &c : cases) {
        // Refilling before each case stops ink left by an earlier passing case from hiding a
        // blocked draw.
        FillMemImgRect(&GraphicsState.screenImage, nullptr, old_);
        EXPECT_EQ(PaintMaskScreen(c.paint), 0);
        EXPECT_EQ(SetMaskTestReversed(c.reverse), 0);
        EXPECT_EQ(FillRectangle(box.left, box.top, box.right, box.bottom, ink_), 0);
        EXPECT_EQ(Wrong(box, c.passes ? ink_ : old_, old_), 0) << "paint " << c.paint << ", reverse " << c.reverse;
        // FillRectangle opens and closes its own save and put-back bracket, so the depth is back
        // at 0 after each draw.
        EXPECT_EQ(MaskScreenState.depth, 0);
    }
    // Half the screen masked: the old content left of x = 160, the draw right of it.
    SetMaskTestReversed(0);
    PaintMaskScreen(0);
    // Writing 160 bytes from the row's first byte sets x 0 to 159 to 0xFF. With the sense at 0,
    // those bytes block the draw there.
    for (int y = 0; y < SCREEN_H; ++y) std::memset(&MaskByte(0, y), 0xFF, 160);
    FillMemImgRect(&GraphicsState.screenImage, nullptr, old_);
    EXPECT_EQ(FillRectangle(0, 0, SCREEN_W, SCREEN_H, ink_), 0);
    EXPECT_EQ(Wrong({160, 0, SCREEN_W, SCREEN_H}, ink_, old_), 0);
}

// ---- The bracket ------------------------------------------------------------------------------------

TEST_P(MaskScreen, OnlyTheOuterBracketActsAndRectanglesClipToTheDrawArea)
{
    ASSERT_EQ(OpenMaskScreen(), 0);
    MEMIMG &work = MaskScreenState.maskImage;
    const uint32_t other = PackScreenColor(0, 255, 0);
    // Green marks the work image, so the pixels the save copies in, which hold old_, stand out
    // from the ones it left alone.
    FillMemImgRect(&work, nullptr, other);

    EXPECT_EQ(SaveMaskAreaBeforeDraw(20, 10, 10, 30), 0);   // corners in any order
    // The corners are normalised to x 10 to 19 and y 10 to 29. Pixel (20, 10) keeps green because
    // the right edge is exclusive.
    EXPECT_EQ(GetMemImgPixel(&work, 10, 10), old_);
    EXPECT_EQ(GetMemImgPixel(&work, 19, 29), old_);
    EXPECT_EQ(GetMemImgPixel(&work, 20, 10), other);
    // A save nested inside another only raises the depth; it does not copy the target again.
    EXPECT_EQ(SaveMaskAreaBeforeDraw(0, 0, SCREEN_W, SCREEN_H), 0);
    EXPECT_EQ(GetMemImgPixel(&work, 0, 0), other) << "the inner save copied";
    EXPECT_EQ(MaskScreenState.depth, 2);

    // Stands in for the draw: the whole work image now holds ink.
    FillMemImgRect(&work, nullptr, ink_);
    // The inner put-back only lowers the depth from 2 to 1, and the target stays entirely old_.
    EXPECT_EQ(ApplyMaskAfterDraw(0, 0, SCREEN_W, SCREEN_H), 0);
    EXPECT_EQ(Wrong({}, 0, old_), 0) << "the inner put-back copied";
    // The outer put-back copies the work image back over its own rectangle. Every mask byte is 0
    // and the sense is 0, so all of it passes.
    EXPECT_EQ(ApplyMaskAfterDraw(20, 10, 10, 30), 0);
    EXPECT_EQ(Wrong({10, 10, 20, 30}, ink_, old_), 0);
    EXPECT_EQ(MaskScreenState.depth, 0);

    // An after-draw hook without its save keeps the depth at 0, so the next
    // bracket still acts.
    EXPECT_EQ(ApplyMaskAfterDraw(0, 0, 5, 5), 0);
    EXPECT_EQ(MaskScreenState.depth, 0);

    // A rectangle outside the draw area copies nothing either way.
    FillMemImgRect(&GraphicsState.screenImage, nullptr, old_);
    FillMemImgRect(&work, nullptr, other);
    // The draw area becomes 0 to 99 on both axes, so rectangles from 150 to 200 lie wholly outside
    // it.
    ASSERT_EQ(SetDrawClipRect(0, 0, 100, 100), 0);
    SaveMaskAreaBeforeDraw(150, 150, 200, 200);
    EXPECT_EQ(GetMemImgPixel(&work, 150, 150), other);
    ApplyMaskAfterDraw(150, 150, 200, 200);
    EXPECT_EQ(Wrong({}, 0, old_), 0);
    // One reaching into it acts on the part inside only.
    SaveMaskAreaBeforeDraw(90, 90, 200, 200);
    FillMemImgRect(&work, nullptr, ink_);
    ApplyMaskAfterDraw(90, 90, 200, 200);
    // The clipped part is x 90 to 99 and y 90 to 99, so exactly 100 pixels hold ink.
    EXPECT_EQ(Wrong({90, 90, 100, 100}, ink_, old_), 0);
}

// The put-back's vector groups against a pixel-by-pixel model: masks of
// runs of every length (zero bytes, and non-zero ones that are not 0xFF),
// each test sense, rectangles with any left edge and width, every pixel of
// the work image and of the target different, so a pixel copied or kept
// wrongly shows.
TEST_P(MaskScreen, PutBackMatchesAPixelByPixelModel)
{
    ASSERT_EQ(OpenMaskScreen(), 0);
    MEMIMG &work = MaskScreenState.maskImage;
    MEMIMG &screen = GraphicsState.screenImage;
    // Masking random values to the low 16 bits keeps what Put writes equal to what At reads back
    // at 16 bits.
    const uint32_t valueMask = GetParam() == 16 ? 0xFFFFu : 0xFFFFFFFFu;
    // A fixed seed makes every run produce the same 60 rounds, so a failing round number can be
    // reproduced.
    std::mt19937 rng(4402);
    for (int round = 0; round < 60; ++round) {
        // Runs of one kind of byte, long and short.
        for (int y = 0; y < SCREEN_H; ++y)
            for (int x = 0; x < SCREEN_W;) {
                // One round in three uses runs of 1 to 3 bytes; the others use runs of 1 to 40.
                // The mix covers runs shorter and longer than a vector group, starting at any
                // offset.
                const int run = 1 + static_cast<int>(rng() % (round % 3 == 0 ? 3 : 40));
                // About half the runs are zero bytes. The rest take any value from 1 to 255, so
                // non-zero bytes other than 0xFF occur.
                const uint8_t value = rng() % 2 ? 0 : static_cast<uint8_t>(1 + rng() % 255);
                for (int i = 0; i < run && x < SCREEN_W; ++i, ++x) MaskByte(x, y) = value;
            }
        const int reverse = static_cast<int>(rng() % 3);
        const int x1 = static_cast<int>(rng() % 40), y1 = static_cast<int>(rng() % 20);
        // x2 runs from x1 + 1 up to 320, so the width is at least 1 and never passes the screen.
        // For example, x1 = 5 gives x2 between 6 and 320. y2 stays at most 49.
        const int x2 = x1 + 1 + static_cast<int>(rng() % (SCREEN_W - x1)), y2 = y1 + 1 + static_cast<int>(rng() % 30);
        SetMaskTestReversed(reverse);
        std::vector<uint32_t> before(size_t(SCREEN_W) * SCREEN_H);
        for (int y = 0; y < SCREEN_H; ++y)
            for (int x = 0; x < SCREEN_W; ++x) {
                before[size_t(y) * SCREEN_W + x] = static_cast<uint32_t>(rng()) & valueMask;
                Put(screen, x, y, before[size_t(y) * SCREEN_W + x]);
            }
        ASSERT_EQ(SaveMaskAreaBeforeDraw(x1, y1, x2, y2), 0);
        // The draw: a new value for every pixel of the work image.
        for (int y = 0; y < SCREEN_H; ++y)
            for (int x = 0; x < SCREEN_W; ++x) Put(work, x, y, ~before[size_t(y) * SCREEN_W + x] & valueMask);
        ASSERT_EQ(ApplyMaskAfterDraw(x1, y1, x2, y2), 0);
        int wrong = 0;
        for (int y = 0; y < SCREEN_H; ++y)
            for (int x = 0; x < SCREEN_W; ++x) {
                const bool inside = x >= x1 && x < x2 && y >= y1 && y < y2;
                // The model: a pixel passes when its mask byte is non-zero exactly when the sense
                // is 1. A sense of 2 behaves like 0.
                const bool passes = (MaskByte(x, y) != 0) == (reverse == 1);
                const uint32_t old = before[size_t(y) * SCREEN_W + x];
                wrong += At(x, y) != (inside && passes ? ~old & valueMask : old);
            }
        ASSERT_EQ(wrong, 0) << "round " << round << " reverse " << reverse << " rect " << x1 << ", " << y1 << ", "
                            << x2 << ", " << y2;
    }
}

// ---- Life of the mask screen ------------------------------------------------------------------------

TEST_P(MaskScreen, EnableNeedsAMaskScreenAndFreeRestoreKeepsTheFlags)
{
    // Clearing the use field starts the test with no mask screen, so enabling and painting are
    // both refused with -1.
    MaskScreenState.useMask = 0;
    EXPECT_EQ(EnableMaskDraw(1), -1);
    EXPECT_EQ(IsMaskDrawEnabled(), 0);
    EXPECT_EQ(MaskScreenState.maskActive, 0);
    EXPECT_EQ(PaintMaskScreen(1), -1);

    ASSERT_EQ(OpenMaskScreen(), 0);
    EXPECT_EQ(MaskScreenState.maskScreenCreated, 1);
    EXPECT_EQ(MaskScreenState.width, SCREEN_W);
    EXPECT_EQ(MaskScreenState.height, SCREEN_H);
    // The pitch is a multiple of 4, which for 320 one-byte pixels allows a pitch of exactly 320.
    EXPECT_EQ(MaskScreenState.pitch % 4, 0);
    EXPECT_EQ(IsMaskDrawEnabled(), 1);

    // The use field, not the active one.
    EXPECT_EQ(EnableMaskDraw(0), 0);
    // Turning the use field off also stops masking and points software draws back at the target.
    EXPECT_EQ(MaskScreenState.maskActive, 0);
    EXPECT_EQ(GraphicsState.softDrawImage, &GraphicsState.screenImage);
    EXPECT_EQ(EnableMaskDraw(1), 0);
    EXPECT_EQ(GraphicsState.softDrawImage, &MaskScreenState.maskImage);

    ASSERT_EQ(PaintMaskScreen(1), 0);
    // Freeing drops only the buffer. The created and enabled flags stay set, but painting is
    // refused until the buffer returns.
    EXPECT_EQ(FreeMaskScreenMemory(), 0);
    EXPECT_EQ(MaskScreenState.buffer, nullptr);
    EXPECT_EQ(IsMaskDrawEnabled(), 1);
    EXPECT_EQ(MaskScreenState.maskScreenCreated, 1);
    EXPECT_EQ(PaintMaskScreen(0), -1);
    // The hooks in between touch nothing.
    SaveMaskAreaBeforeDraw(0, 0, SCREEN_W, SCREEN_H);
    ApplyMaskAfterDraw(0, 0, SCREEN_W, SCREEN_H);

    // Restoring makes a fresh buffer that is all zero; the earlier paint of 1 is not kept. Masking
    // becomes active again, so an 8 x 8 draw lands in full.
    EXPECT_EQ(RestoreMaskScreen(), 0);
    ASSERT_NE(MaskScreenState.buffer, nullptr);
    int nonZero = 0;
    for (int y = 0; y < SCREEN_H; ++y)
        for (int x = 0; x < SCREEN_W; ++x) nonZero += MaskByte(x, y) != 0;
    EXPECT_EQ(nonZero, 0);
    EXPECT_EQ(MaskScreenState.maskActive, 1);
    EXPECT_EQ(FillRectangle(0, 0, 8, 8, ink_), 0);
    EXPECT_EQ(Wrong({0, 0, 8, 8}, ink_, old_), 0);

    // Closing clears the buffer and both flags and gives drawing back to the target.
    EXPECT_EQ(CloseMaskScreen(), 0);
    EXPECT_EQ(MaskScreenState.buffer, nullptr);
    EXPECT_EQ(MaskScreenState.maskScreenCreated, 0);
    EXPECT_EQ(MaskScreenState.maskActive, 0);
    EXPECT_EQ(IsMaskDrawEnabled(), 0);
    EXPECT_EQ(GraphicsState.softDrawImage, &GraphicsState.screenImage);
}

TEST_P(MaskScreen, SettingsAndEveryOperationOutsideTheModule)
{
    struct Channel {
        int channel;
        int result;
    };
    // Channels 0 to 3 are accepted and stored. Rejected ones, including INT_MIN, leave the
    // previous value of 2 in place.
    for (const Channel c : {Channel{0, 0}, Channel{3, 0}, Channel{4, -1}, Channel{-1, -1}, Channel{INT_MIN, -1}}) {
        MaskScreenState.maskGraphChannel = 2;
        EXPECT_EQ(SetMaskSourceGraphChannel(c.channel), c.result) << c.channel;
        EXPECT_EQ(MaskScreenState.maskGraphChannel, c.result == 0 ? c.channel : 2) << c.channel;
    }
    // The software renderer has no graph a hardware mask can come from.
    const int graph = CreateScreenGraph(16, 16, 0);
    ASSERT_GE(graph, 0);
    EXPECT_EQ(SetMaskSourceGraph(graph), -1);
    EXPECT_EQ(SetMaskSourceGraph(12345), -1);
    // Passing -1 clears the source graph: the 7 written here becomes 0.
    MaskScreenState.maskGraph = 7;
    EXPECT_EQ(SetMaskSourceGraph(-1), 0);
    EXPECT_EQ(MaskScreenState.maskGraph, 0);

    ASSERT_EQ(OpenMaskScreen(), 0);
    // A second init while the module is up is refused.
    EXPECT_EQ(InitMaskModule(), -1);
    EXPECT_EQ(TermMaskModule(), 0);
    EXPECT_EQ(MaskScreenState.buffer, nullptr);
    EXPECT_EQ(MaskScreenState.maskActive, 0);
    // After the module ends, a second end and every mask operation return -1, and the hooks do
    // nothing. Drawing reaches the target directly until init runs again, which also hands
    // TearDown a working module.
    EXPECT_EQ(TermMaskModule(), -1);
    EXPECT_EQ(OpenMaskScreen(), -1);
    EXPECT_EQ(CloseMaskScreen(), -1);
    EXPECT_EQ(PaintMaskScreen(1), -1);
    EXPECT_EQ(EnableMaskDraw(1), -1);
    EXPECT_EQ(SetMaskSourceGraph(-1), -1);
    EXPECT_EQ(RestoreMaskScreen(), -1);
    SaveMaskAreaBeforeDraw(0, 0, SCREEN_W, SCREEN_H);
    ApplyMaskAfterDraw(0, 0, SCREEN_W, SCREEN_H);
    EXPECT_EQ(FillRectangle(0, 0, 4, 4, ink_), 0);
    EXPECT_EQ(Wrong({0, 0, 4, 4}, ink_, old_), 0);
    EXPECT_EQ(InitMaskModule(), 0);
}

// ---- Growth -----------------------------------------------------------------------------------------

TEST_P(MaskScreen, ALargerDrawTargetGrowsTheMaskAndKeepsItsContents)
{
    ASSERT_EQ(OpenMaskScreen(), 0);
    // Marks the first pixel, the last pixel of the 320 x 240 mask and one inner byte, so growth
    // can be checked to keep each of them at the same x and y.
    MaskByte(0, 0) = 1;
    MaskByte(SCREEN_W - 1, SCREEN_H - 1) = 2;
    MaskByte(100, 50) = 3;
    const uint32_t marked = PackScreenColor(255, 0, 0);
    FillMemImgRect(&MaskScreenState.maskImage, nullptr, old_);
    // The rectangle covers x 5 to 6 and y 6 to 7. That is why (7, 8) must still hold old_ after
    // the growth.
    const RECT dot = {5, 6, 7, 8};
    FillMemImgRect(&MaskScreenState.maskImage, &dot, marked);

    const int graph = CreateScreenGraph(400, 300, 0);
    ASSERT_GE(graph, 0);
    // Selecting a 400 x 300 target grows the mask screen to the target's size. Masking stays
    // active and draws still go to the work image.
    ASSERT_EQ(SelectDrawTarget(graph), 0);
    EXPECT_EQ(MaskScreenState.width, 400);
    EXPECT_EQ(MaskScreenState.height, 300);
    EXPECT_GE(MaskScreenState.pitch, 400);
    EXPECT_EQ(MaskScreenState.pitch % 4, 0);
    EXPECT_EQ(MaskScreenState.maskActive, 1);
    EXPECT_EQ(GraphicsState.softDrawImage, &MaskScreenState.maskImage);
    int wrong = 0;
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x) {
            const uint8_t want = x == 0 && y == 0 ? 1 : x == SCREEN_W - 1 && y == SCREEN_H - 1 ? 2
                                                    : x == 100 && y == 50                       ? 3
                                                                                                : 0;
            // Old bytes sit at the same x and y under the new pitch, and every byte outside the
            // old 320 x 240 area is 0.
            wrong += MaskByte(x, y) != want;
        }
    EXPECT_EQ(wrong, 0);
    const MEMIMG &work = MaskScreenState.maskImage;
    ASSERT_EQ(work.width, 400);
    EXPECT_EQ(GetMemImgPixel(&work, 5, 6), marked);
    EXPECT_EQ(GetMemImgPixel(&work, 7, 8), old_);
    EXPECT_EQ(GetMemImgPixel(&work, SCREEN_W - 1, SCREEN_H - 1), old_);

    // Back to the screen: the mask never shrinks.
    ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
    EXPECT_EQ(MaskScreenState.width, 400);

    // A buffer that cannot be made leaves the old mask screen whole.
    uint8_t *const buffer = MaskScreenState.buffer;
    // A 100000 x 100000 one-byte mask would need 10^10 bytes. Failing to make it leaves the buffer
    // pointer, the sizes, the mask bytes and the work image as they were.
    EXPECT_EQ(CreateMaskScreenBuffer(1, 100000, 100000), -1);
    EXPECT_EQ(MaskScreenState.buffer, buffer);
    EXPECT_EQ(MaskScreenState.width, 400);
    EXPECT_EQ(MaskScreenState.height, 300);
    EXPECT_EQ(MaskByte(100, 50), 3);
    EXPECT_EQ(IsMemImgValid(&MaskScreenState.maskImage), 1);
    EXPECT_EQ(GetMemImgPixel(&MaskScreenState.maskImage, 5, 6), marked);
    // Asked for 1000 x 1000 with this first argument, the call returns 0 and the width stays 400.
    EXPECT_EQ(CreateMaskScreenBuffer(0, 1000, 1000), 0);
    EXPECT_EQ(MaskScreenState.width, 400);
}

TEST_P(MaskScreen, AWorkImageThatCannotBeMadeIsLoggedAndRefused)
{
    QnTest::LogCapture log;
    const int colorType = MemImgDrawState.defaultColorType;
    // This colour type makes building the mask work image fail. It is put back at once so that the
    // following lines and tests are unaffected.
    MemImgDrawState.defaultColorType = 77;
    EXPECT_EQ(OpenMaskScreen(), -1);
    MemImgDrawState.defaultColorType = colorType;
    EXPECT_EQ(MaskScreenState.maskScreenCreated, 0);
    EXPECT_EQ(MaskScreenState.maskActive, 0);
    EXPECT_EQ(MaskScreenState.maskImageMade, 0);
    bool logged = false;
    // The entry must match exactly, trailing newline included.
    for (const std::wstring &entry : log.entries()) logged |= entry == L"マスク用 MEMIMG の作成に失敗しました\n";
    EXPECT_TRUE(logged);
    // Drawing still reaches the target directly.
    EXPECT_EQ(FillRectangle(0, 0, 4, 4, ink_), 0);
    EXPECT_EQ(Wrong({0, 0, 4, 4}, ink_, old_), 0);
    // Closing succeeds even after the failed open, and a new open works once the colour type is
    // restored.
    EXPECT_EQ(CloseMaskScreen(), 0);
    EXPECT_EQ(OpenMaskScreen(), 0);
}

// A draw target larger than the mask screen, selected before it was made:
// random brackets, paints and draws never reach past the mask screen.
TEST_P(MaskScreen, RandomRectanglesStayInsideTheMaskScreen)
{
    const int graph = CreateScreenGraph(400, 300, 0);
    ASSERT_GE(graph, 0);
    ASSERT_EQ(SelectDrawTarget(graph), 0);
    MEMIMG *target = GetGraphMemImg(graph);
    ASSERT_NE(target, nullptr);
    FillMemImgRect(target, nullptr, old_);
    // The target was selected first, so the mask screen is made at the screen's 320 x 240 while
    // the draw area is 400 wide.
    ASSERT_EQ(OpenMaskScreen(), 0);
    ASSERT_EQ(MaskScreenState.width, SCREEN_W);
    ASSERT_EQ(GraphicsState.drawArea.right, 400);

    std::mt19937 rng(4401);
    // Four kinds of coordinate: far outside, near the target's edges (-20 to 419), the int
    // extremes, and 300 to 379. The last kind lies just past the mask screen's edges but inside
    // the target.
    const auto coordinate = [&rng] {
        switch (rng() % 4) {
        case 0: return static_cast<int>(rng() % 200001) - 100000;
        case 1: return static_cast<int>(rng() % 440) - 20;
        case 2: return static_cast<int>(rng() % 2) ? INT_MAX : INT_MIN;
        default: return static_cast<int>(rng() % 80) + 300;
        }
    };
    for (int round = 0; round < 2000; ++round) {
        const int x1 = coordinate(), y1 = coordinate(), x2 = coordinate(), y2 = coordinate();
        // Choices 4 and 5 both draw, so fills come twice as often as each other operation.
        switch (rng() % 6) {
        case 0: SaveMaskAreaBeforeDraw(x1, y1, x2, y2); break;
        case 1: ApplyMaskAfterDraw(x1, y1, x2, y2); break;
        case 2: PaintMaskScreen(static_cast<int>(rng() % 2)); break;
        case 3: SetMaskTestReversed(static_cast<int>(rng() % 3)); break;
        default: FillRectangle(x1, y1, x2, y2, ink_); break;
        }
    }
    while (MaskScreenState.depth > 0) ApplyMaskAfterDraw(0, 0, 400, 300);
    int reached = 0;
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x)
            if (x >= SCREEN_W || y >= SCREEN_H) reached += GetMemImgPixel(target, x, y) != old_;
    EXPECT_EQ(reached, 0);
    ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
}

// ---- The dispatchers --------------------------------------------------------------------------------

TEST_P(MaskScreen, HardwarePathReachesTheMaskDispatchers)
{
    for (int kind : {1, 2}) {
        QnTest::ScopedRecordingBackEnds backEnds(true, true);
        // Back ends 1 and 2 are recorded in turn, and the hardware flag sends the mask calls to
        // the dispatchers.
        GraphicsPlatformState.backEnd = kind;
        GraphicsState.hardware = 1;
        ASSERT_EQ(OpenMaskScreen(), 0);
        // A request of 400 x 200 grows only the width; the height keeps its larger 240. No
        // software work image is made on this path.
        ASSERT_EQ(CreateMaskScreenBuffer(1, 400, 200), 0);
        EXPECT_EQ(MaskScreenState.width, 400);
        EXPECT_EQ(MaskScreenState.height, SCREEN_H);
        EXPECT_FALSE(IsMemImgValid(&MaskScreenState.maskImage));
        ASSERT_EQ(SetDrawClipRect(10, 10, 100, 100), 0);
        QnTest::RecordingState().calls.clear();
        // Only outer brackets reach the back end, with rectangles clipped to the draw area of 10
        // to 99. (0, 50, 200, 60) becomes 10,50,100,60, and the nested pair records nothing.
        SaveMaskAreaBeforeDraw(0, 50, 200, 60);
        SaveMaskAreaBeforeDraw(0, 0, 5, 5);
        ApplyMaskAfterDraw(0, 0, 5, 5);
        ApplyMaskAfterDraw(0, 50, 200, 60);
        ApplyMaskAfterDraw(0, 0, 5, 5);   // unbalanced, outside: nothing
        // Clipped to the draw area, this rectangle becomes the empty 10,10,10,10. The expected
        // list shows a begin recorded for it and no end.
        SaveMaskAreaBeforeDraw(0, 0, 5, 5);
        ApplyMaskAfterDraw(0, 0, 5, 5);
        PaintMaskScreen(1);
        CloseMaskScreen();
        ResetDrawClipRect();
        GraphicsState.hardware = 0;

        std::vector<std::string> seen;
        for (const QnTest::HwCall &call : QnTest::RecordingState().calls) {
            // rfind at position 0 is a prefix test, keeping only the operations whose names start
            // with "Mask".
            if (call.op.rfind("Mask", 0) != 0) continue;
            std::string text = std::to_string(call.kind) + " " + call.op;
            for (const RECT &r : call.rects)
                text += " " + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) +
                        "," + std::to_string(r.bottom);
            // Arguments are printed only for calls that carry no rectangles, such as the fill
            // value 1.
            if (call.rects.empty())
                for (uint64_t a : call.args) text += " " + std::to_string(static_cast<int64_t>(a));
            seen.push_back(text);
        }
        const std::string k = std::to_string(kind) + " ";
        const std::vector<std::string> expected = {
            k + "MaskBeginDraw 10,50,100,60", k + "MaskEndDraw 10,50,100,60", k + "MaskBeginDraw 10,10,10,10",
            k + "MaskFillScreen 1",           k + "MaskSetDrawTarget",        k + "MaskReleaseSurfaces"};
        EXPECT_EQ(seen, expected) << "kind " << kind;
    }
}

TEST_P(MaskScreen, HardwareGrowthRunsTheSetUpStepsInOrder)
{
    for (int kind : {1, 2}) {
        QnTest::ScopedRecordingBackEnds backEnds(true, true);
        GraphicsPlatformState.backEnd = kind;
        GraphicsState.hardware = 1;
        // Each setup step answers 0 at first. Step 1 is switched to -1 only before the 500 x 300
        // request, which must fail and leave the buffer and the width at 400.
        QnTest::RecordingState().answers[{kind, "MaskScreenSetupStep1"}] = 0;
        QnTest::RecordingState().answers[{kind, "MaskScreenSetupStep2"}] = 0;
        ASSERT_EQ(OpenMaskScreen(), 0);
        ASSERT_EQ(CreateMaskScreenBuffer(1, 400, 200), 0);
        // No larger than the current 400 x 240 in either direction, so this request adds nothing
        // to the recorded steps.
        ASSERT_EQ(CreateMaskScreenBuffer(1, 300, 200), 0);   // no larger: nothing set aside
        QnTest::RecordingState().answers[{kind, "MaskScreenSetupStep1"}] = -1;
        uint8_t *const buffer = MaskScreenState.buffer;
        EXPECT_EQ(CreateMaskScreenBuffer(1, 500, 300), -1);
        EXPECT_EQ(MaskScreenState.buffer, buffer);
        EXPECT_EQ(MaskScreenState.width, 400);
        CloseMaskScreen();
        GraphicsState.hardware = 0;

        std::vector<std::string> seen;
        for (const QnTest::HwCall &call : QnTest::RecordingState().calls) {
            if (call.op.rfind("MaskScreenSetup", 0) != 0) continue;
            std::string text = call.op;
            for (uint64_t a : call.args) text += " " + std::to_string(static_cast<int64_t>(a));
            seen.push_back(text);
        }
        // The argument pairs show heights never shrinking: the growth to 400 keeps 240. Only the
        // last request asks for 500 x 300.
        const std::vector<std::string> expected = {
            "MaskScreenSetupStep1 320 240", "MaskScreenSetupStep0", "MaskScreenSetupStep1 400 240",
            "MaskScreenSetupStep2 320 240", "MaskScreenSetupStep1 400 240", "MaskScreenSetupStep0",
            "MaskScreenSetupStep1 500 300"};
        EXPECT_EQ(seen, expected) << "kind " << kind;
    }
    // Without a back end every dispatcher answers 0.
    QnTest::ScopedRecordingBackEnds backEnds(true, true);
    // With back end 0, each dispatcher returns 0 and none of them records a call.
    GraphicsPlatformState.backEnd = 0;
    const RECT r = {0, 0, 1, 1};
    EXPECT_EQ(G_Hw_MaskScreenSetupStep0(), 0);
    EXPECT_EQ(G_Hw_MaskScreenSetupStep1(1, 1), 0);
    EXPECT_EQ(G_Hw_MaskScreenSetupStep2(1, 1), 0);
    EXPECT_EQ(G_Hw_MaskBeginDraw(&r), 0);
    EXPECT_EQ(G_Hw_MaskEndDraw(&r), 0);
    EXPECT_EQ(G_Hw_MaskFillScreen(1), 0);
    EXPECT_EQ(G_Hw_MaskReleaseSurfaces(), 0);
    EXPECT_EQ(G_Hw_MaskSetDrawTarget(), 0);
    EXPECT_EQ(G_Hw_MaskUpdateTexture(&r), 0);
    EXPECT_TRUE(QnTest::RecordingState().calls.empty());
}

// Last in the program: output written after the screenshot program has run
// does not always reach the test log.
TEST_P(MaskScreen, ScreenshotShowsTheTargetWhereTheMaskBlocks)
{
    // A single depth is enough, because the check reads the window's pixels rather than the memory
    // image.
    if (GetParam() != 16) GTEST_SKIP() << "one screen depth is enough for the window";
    FillMemImgRect(&GraphicsState.screenImage, nullptr, PackScreenColor(0, 0, 255));
    ASSERT_EQ(OpenMaskScreen(), 0);
    // The first 160 bytes of each row are set to 0xFF, so with the default sense the left half of
    // the screen is blocked.
    for (int y = 0; y < SCREEN_H; ++y)
        std::memset(MaskScreenState.buffer + static_cast<size_t>(MaskScreenState.pitch) * y, 0xFF, 160);
    // A graph as large as the screen: white with a red diagonal band.
    BASEIMAGE picture = {};
    ASSERT_EQ(CreateXrgb8BaseImage(SCREEN_W, SCREEN_H, &picture), 0);
    for (int y = 0; y < SCREEN_H; ++y)
        for (int x = 0; x < SCREEN_W; ++x) {
            // The band holds x from y to y + 39. For example, row 10 is red for x 10 to 49 and
            // white elsewhere.
            const uint32_t v = x >= y && x < y + 40 ? 0xFF0000u : 0xFFFFFFu;
            std::memcpy(static_cast<uint8_t *>(picture.pixels) + y * picture.pitch + x * 4, &v, 4);
        }
    const int graph = NewGraphFromBaseImage(&picture, nullptr);
    DiscardBaseImage(&picture);
    ASSERT_GT(graph, 0);
    EXPECT_EQ(PutGraph(0, 0, graph, 0), 0);
    ReleaseGraph(graph);
    // The frame is presented and the window is pumped, so the screenshot sees the drawn result.
    ASSERT_EQ(PresentScreenDirect(), 0);
    QnTest::PumpWindowFor(60);

    QnTest::Screenshot shot;
    const bool taken = QnTest::TakeScreenshot(&shot);
    POINT origin = {0, 0};
    // The screenshot covers the whole screen, so the client origin is turned into screen
    // coordinates to find the window's pixels.
    ClientToScreen(GetMainHwnd(), &origin);
    ASSERT_TRUE(taken) << "no screenshot of the X screen";
    ASSERT_LE(origin.x + SCREEN_W, shot.width);
    ASSERT_LE(origin.y + SCREEN_H, shot.height);
    int wrong = 0;
    for (int y = 0; y < SCREEN_H; ++y)
        for (int x = 0; x < SCREEN_W; ++x) {
            // The left half keeps the blue that was there before the graph was drawn; the right
            // half shows the graph.
            const uint32_t want = x < 160 ? 0x0000FF : x >= y && x < y + 40 ? 0xFF0000 : 0xFFFFFF;
            const uint32_t seen = shot.at(origin.x + x, origin.y + y);
            // The top 5, 6 and 5 bits of red, green and blue.
            if ((seen & 0xF8FCF8) != (want & 0xF8FCF8) && wrong++ < 5)
                ADD_FAILURE() << "(" << x << ", " << y << "): " << std::hex << seen << " on the screen, " << want
                              << " expected";
        }
    EXPECT_EQ(wrong, 0);
}

} // namespace
