// Masked drawing as both device back ends show it, one suite run on
// Direct3D 9 and on Direct3D 11 (QnEveryRenderer.h's library started on
// each in turn), read back from the screen through the front end: a hard
// mask lets the draw through where its byte is 0 (reversed: where it is
// not), a mask graph blends the draw by its alpha or red channel, as it is
// or reversed, and a mask graph that is gone falls back to the mask bytes.
// The back ends' own mask tests (D3D9/, D3D11/) keep how each makes, grows
// and updates its textures, the shaders and targets it binds.

#include "QnEveryRenderer.h"
#include "Graphics/QnGraphTestImage.h"
#include "Filter/QnMask.h"
#include "Filter/QnMaskTestSupport.h"
#include "Graphics/QnGraph.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

using namespace Quarn;

namespace {

constexpr int W = 320, H = 240;

// The pixels whose channels differ from the expected by more than the
// tolerance; the first few reported.
int Differing(const std::vector<uint32_t> &got, uint32_t (*want)(int, int), int tolerance, const std::string &what)
{
    if (got.size() != static_cast<size_t>(W * H)) {
        ADD_FAILURE() << what << ": " << got.size() << " pixels read";
        return W * H;
    }
    int differing = 0;
    for (int i = 0; i < W * H; ++i) {
        const uint32_t expected = want(i % W, i / W), pixel = got[static_cast<size_t>(i)];
        for (int shift = 0; shift < 24; shift += 8)
            if (std::abs(int(pixel >> shift & 0xFF) - int(expected >> shift & 0xFF)) > tolerance) {
                if (++differing <= 5)
                    ADD_FAILURE() << what << " at " << i % W << "," << i / W << std::hex << ": " << pixel
                                  << " expected " << expected;
                break;
            }
    }
    return differing;
}

std::vector<uint32_t> Screen() { return QnTest::ScreenPixels(0, 0, W, H); }

uint32_t RedLeft(int x, int) { return x < W / 2 ? 0xFF0000u : 0u; }
uint32_t RedRight(int x, int) { return x < W / 2 ? 0u : 0xFF0000u; }

// The mask graph: alpha rising to the right, red rising downwards.
uint32_t MaskGraphTexel(int x, int y) { return uint32_t(x * 255 / (W - 1)) << 24 | uint32_t(y * 255 / (H - 1)) << 16; }

// Red drawn over blue through the graph's channel: the drawn colour's share
// is 1 - the channel (reversed: the channel).
template <int Channel, int Reversed> uint32_t Blended(int x, int y)
{
    const uint32_t texel = MaskGraphTexel(x, y);
    const double weight = (Channel == 0 ? texel >> 24 : texel >> 16 & 0xFF) / 255.0;
    const double drawn = Reversed ? weight : 1.0 - weight;
    const auto channel = [](double v) { return static_cast<uint32_t>(std::lround(v * 255.0)); };
    return channel(drawn) << 16 | channel(1.0 - drawn);
}

// The library on the suite's device; each test starts without a mask
// screen, the whole screen as draw area, black.
template <class Renderer> class MaskOnEveryDevice : public QnTest::LibraryOnEveryRenderer<Renderer> {
protected:
    void SetUp() override
    {
        QnTest::LibraryOnEveryRenderer<Renderer>::SetUp();
        this->PlainBlackScreen();
    }
    void TearDown() override
    {
        QnTest::EndMasking(W, H);
        QnTest::LibraryOnEveryRenderer<Renderer>::TearDown();
    }

    // The mask screen open and the mask in use: every byte 0 (left of
    // `split`) or 0xFF (from it on).
    static void OpenSplitMask(int split)
    {
        ASSERT_EQ(OpenMaskScreen(), 0);
        ASSERT_EQ(PaintMaskScreen(0), 0);
        const std::vector<uint8_t> blocked(static_cast<size_t>((W - split) * H), 0xFF);
        ASSERT_EQ(PutBytesOnScreen(split, 0, W - split, H, blocked.data(), MASK_BYTES_ALL), 0);
        ASSERT_EQ(EnableMaskDraw(1), 0);
    }
};
TYPED_TEST_SUITE(MaskOnEveryDevice, QnTest::EveryDevice, QnTest::RendererName);

} // namespace

TYPED_TEST(MaskOnEveryDevice, AHardMaskShowsTheDrawOnlyWhereItsByteIs0OrReversedWhereNot)
{
    struct Case {
        int reversed;
        uint32_t (*want)(int, int);
    };
    for (const Case &c : {Case{0, RedLeft}, Case{1, RedRight}}) {
        this->OpenSplitMask(W / 2);
        SetMaskTestReversed(c.reversed);
        ASSERT_EQ(FillRectangle(0, 0, W, H, PackScreenColor(255, 0, 0)), 0);
        EXPECT_EQ(Differing(Screen(), c.want, 0, "reversed " + std::to_string(c.reversed)), 0);
        SetMaskTestReversed(0);
        CloseMaskScreen();
        ASSERT_EQ(FillRectangle(0, 0, W, H, PackScreenColor(0, 0, 0)), 0);
    }
}

TYPED_TEST(MaskOnEveryDevice, AMaskGraphBlendsTheDrawByItsChannel)
{
    BASEIMAGE image = QnTest::MakePatternImage(W, H, MaskGraphTexel);
    const int graph = this->Keep(CreateScreenGraph(W, H, 1));
    ASSERT_GT(graph, 0);
    ASSERT_EQ(BltBaseImageToGraph(&image, nullptr, 0, 0, graph, 0), 0);
    FreeBaseImagePixels(&image);
    struct Case {
        const char *name;
        int channel, reversed;
        uint32_t (*want)(int, int);
    };
    const Case cases[] = {
        {"alpha", 0, 0, Blended<0, 0>},
        {"red", 1, 0, Blended<1, 0>},
        {"alpha reversed", 0, 1, Blended<0, 1>},
        {"red reversed", 1, 1, Blended<1, 1>},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(FillRectangle(0, 0, W, H, PackScreenColor(0, 0, 255)), 0);
        // The mask screen's own bytes would hold everything back.
        this->OpenSplitMask(0);
        ASSERT_EQ(SetMaskSourceGraph(graph), 0);
        ASSERT_EQ(SetMaskSourceGraphChannel(c.channel), 0);
        SetMaskTestReversed(c.reversed);
        ASSERT_EQ(FillRectangle(0, 0, W, H, PackScreenColor(255, 0, 0)), 0);
        EXPECT_EQ(Differing(Screen(), c.want, 1, c.name), 0);
        EXPECT_EQ(MaskScreenState.maskGraph, graph) << c.name;
        SetMaskSourceGraph(-1);
        SetMaskTestReversed(0);
        CloseMaskScreen();
    }
}

TYPED_TEST(MaskOnEveryDevice, AMaskGraphThatIsGoneFallsBackToTheMaskBytes)
{
    struct Case {
        const char *name;
        bool deleteBetween;   // else the setting names no graph at all
    };
    for (const Case &c : {Case{"deleted between begin and end", true}, Case{"not a graph", false}}) {
        const int graph = CreateScreenGraph(W, H, 1);
        ASSERT_GT(graph, 0);
        this->OpenSplitMask(W / 2);
        if (c.deleteBetween)
            ASSERT_EQ(SetMaskSourceGraph(graph), 0);
        else
            MaskScreenState.maskGraph = 0x7FFF1234;
        ASSERT_EQ(SaveMaskAreaBeforeDraw(0, 0, W, H), 0);
        ASSERT_EQ(FillRectangle(0, 0, W, H, PackScreenColor(255, 0, 0)), 0);
        if (c.deleteBetween) ReleaseGraph(graph);
        ASSERT_EQ(ApplyMaskAfterDraw(0, 0, W, H), 0);
        EXPECT_EQ(MaskScreenState.maskGraph, 0) << c.name;
        EXPECT_EQ(Differing(Screen(), RedLeft, 0, c.name), 0);
        CloseMaskScreen();
        if (!c.deleteBetween) ReleaseGraph(graph);
        ASSERT_EQ(FillRectangle(0, 0, W, H, PackScreenColor(0, 0, 0)), 0);
    }
}
