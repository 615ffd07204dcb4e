// Test helpers of the graph-drawing tests on the started software library:
// a fixture that draws on the back screen filled with a colour no pattern
// pixel has, with the default draw state and a 32 x 32 pattern graph, and
// leaves no graph behind; and a scope that dresses a software graph as one
// living in a device texture, so that its draws reach the hardware
// dispatchers and find a draw piece to read.
#pragma once

#include "QnGraphicsPatternGraph.h"

#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphicsState.h"
#include "Filter/QnMask.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace QnTest {

constexpr uint16_t PATTERN_BACKGROUND = 0x4208;   // no pattern pixel has this value

class PatternGraphScreen : public testing::Test {
protected:
    void SetUp() override
    {
        Quarn::SetNewGraphColorDepth(16);
        ASSERT_EQ(Quarn::SelectDrawTarget(Quarn::SCREEN_BACK), 0);
        ASSERT_EQ(Quarn::ResetDrawClipRect(), 0);
        ClearScreen();
        graph_ = MakePatternGraph(32, 32);
        ASSERT_GT(graph_, 0);
    }
    void TearDown() override
    {
        Quarn::MaskScreenState.maskActive = 0;
        Quarn::ResetDrawClipRect();
        Quarn::ReleaseAllGraphs(0);
    }
    static void ClearScreen() { Quarn::FillMemImgRect(&Quarn::GraphicsState.screenImage, nullptr, PATTERN_BACKGROUND); }
    static uint16_t ScreenPixel(int x, int y)
    {
        return static_cast<uint16_t>(Quarn::GetMemImgPixel(&Quarn::GraphicsState.screenImage, x, y));
    }
    static bool ScreenUntouched()
    {
        const Quarn::MEMIMG &screen = Quarn::GraphicsState.screenImage;
        for (int y = 0; y < screen.height; ++y)
            for (int x = 0; x < screen.width; ++x)
                if (ScreenPixel(x, y) != PATTERN_BACKGROUND) return false;
        return true;
    }

    int graph_ = -1;
};

// The graph's image counts as device textures and its draw list holds one
// piece of a texture of the given size, for the scope.
class PretendTexturedGraph {
public:
    PretendTexturedGraph(int graph, int textureWidth, int textureHeight)
        : record_(Quarn::LookupLoadedGraph(graph)), saved_(*record_)
    {
        record_->image->request.software = 0;
        std::memset(&record_->drawList, 0, sizeof record_->drawList);
        piece_.textureWidth = textureWidth;
        piece_.textureHeight = textureHeight;
        piece_.usedWidth = record_->width;
        piece_.usedHeight = record_->height;
        record_->drawList.count = 1;
        record_->drawList.pieces[0].piece = &piece_;
    }
    ~PretendTexturedGraph()
    {
        *record_ = saved_;
        record_->image->request.software = 1;
    }
    PretendTexturedGraph(const PretendTexturedGraph &) = delete;
    PretendTexturedGraph &operator=(const PretendTexturedGraph &) = delete;

    Quarn::GRAPHDATA *record() const { return record_; }
    Quarn::GRAPHDRAWPIECE &firstPiece() const { return record_->drawList.pieces[0]; }
    Quarn::TEXTUREPIECE &texture() { return piece_; }

private:
    Quarn::GRAPHDATA *record_;
    Quarn::GRAPHDATA saved_;
    Quarn::TEXTUREPIECE piece_ = {};
};

} // namespace QnTest
