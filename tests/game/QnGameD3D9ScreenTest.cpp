// The game's screens drawn by Direct3D 9 against the same screens drawn by
// the software renderer: the title's menu while it fades in and once the
// fade is over, and the generated stage 1 at its busiest view with thirty
// player cells, the foreground and the half-transparent black bar over the
// top rows. Both engines start as the game starts them (320 x 240 at
// magnification 2 in a window under Xvfb, the generated archive); the
// software picture is its back screen, the Direct3D 9 picture its render
// target read back through a system-memory surface (a screenshot taken
// while a Direct3D 9 window exists silences the program's output under
// Wine). Both are reduced to 5-6-5 before they are compared.

#include "GameActor.h"
#include "GameRunState.h"
#include "GameStage.h"
#include "GameTitle.h"

#include "D3D9/QnD3D9TestDevice.h"
#include "Image/QnMemImg.h"
#include "QnBenchGameView.h"
#include "QnGameTestSupport.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int WIDTH = 320;
constexpr int HEIGHT = 240;
constexpr int TOP_BAR_ROWS = 20;   // the black bar drawn at half strength over the stage

// A picture reduced to 5-6-5, one entry a pixel.
using Picture = std::vector<uint16_t>;

// The engine started as the game starts it on the renderer asked for, the
// scene made and drawn by `draw` for each of the frames wanted (counted
// from 1), the back screen read after those frames; empty pictures when the
// engine did not start on that renderer.
class Engine {
public:
    explicit Engine(bool direct3D9)
    {
        folder_ = std::make_unique<QnGameTest::WorkFolder>(QN_GAME_DIR);
        Quarn::SetLogFileOutput(0);
        Quarn::SetUseArchive(1);
        Quarn::SetSkipSound(1);
        Quarn::ChangeWindowMode(1);
        Quarn::RequestScreenMode(WIDTH, HEIGHT, 16, 60);
        Quarn::SetWindowExtendRate(2.0, -1.0);
        Quarn::SelectGraphicsApi(direct3D9 ? 1 : 0);
        Quarn::SetAllowDoubleStart(1);
        Quarn::SetRunWhileInactive(1);
        Quarn::EnableVSyncWait(0);
        started_ = Quarn::InitLibraryLocked() == 0;
        if (!started_) return;
        Quarn::SelectDrawTarget(Quarn::SCREEN_BACK);
        Quarn::SetScreenClearColor(0, 0, 0);
        Quarn::ClearTargetScreen(nullptr);
    }
    ~Engine()
    {
        if (started_) Quarn::EndLibraryLocked();
        Quarn::SetUseArchive(0);
        Quarn::SetSkipSound(0);
        Quarn::SetWindowExtendRate(1.0, -1.0);
        Quarn::SelectGraphicsApi(0);
        folder_.reset();
    }
    bool Started() const { return started_; }

    // The back screen as it stands, the pending draws flushed.
    Picture Read() const
    {
        Picture picture(size_t(WIDTH) * HEIGHT);
        if (!Quarn::IsHardwareRendering()) {
            // The software screen of this mode holds 5-6-5 pixels already.
            const Quarn::MEMIMG &screen = Quarn::GraphicsState.screenImage;
            const bool wide = Quarn::MemImgBytesPerPixel(*screen.store) == 4;
            for (int y = 0; y < HEIGHT; ++y)
                for (int x = 0; x < WIDTH; ++x) {
                    const uint32_t pixel = Quarn::GetMemImgPixel(&screen, x, y);
                    picture[size_t(y) * WIDTH + x] = wide ? QnGameTest::ToR5G6B5(pixel) : uint16_t(pixel);
                }
            return picture;
        }
        Quarn::FlushVertexBatchNow();
        IDirect3DSurface9 *target = QnTest::BoundD3D9Target();
        if (target == nullptr) return {};
        D3DSURFACE_DESC desc = {};
        target->GetDesc(&desc);
        const int width = int(desc.Width), height = int(desc.Height);
        if (width < WIDTH || height < HEIGHT) return {};
        const std::vector<uint32_t> pixels = QnTest::ReadD3D9Surface(target, width, height);
        const int step = width / WIDTH;   // 2 when the back buffer holds the magnified screen
        for (int y = 0; y < HEIGHT; ++y)
            for (int x = 0; x < WIDTH; ++x)
                picture[size_t(y) * WIDTH + x] =
                    QnGameTest::ToR5G6B5(pixels[size_t(y) * step * width + size_t(x) * step] & 0xFFFFFFu);
        return picture;
    }

private:
    std::unique_ptr<QnGameTest::WorkFolder> folder_;
    bool started_ = false;
};

// The two pictures agree when the rows drawn half-transparent over what was
// below (the top `blendedRows`) differ by at most one 5-6-5 step in any
// channel, since the software renderer blends the 5-6-5 screen while the
// device blends eight bits a channel, and the rest differ in at most 0.5 %
// of their pixels, none by more than that step.
testing::AssertionResult SamePicture(const Picture &direct3D9, const Picture &software, int blendedRows)
{
    if (direct3D9.size() != software.size() || software.empty())
        return testing::AssertionFailure() << "no picture to compare";
    int differing = 0, wide = 0;
    size_t firstWide = 0;
    for (size_t i = 0; i < software.size(); ++i) {
        const int a = direct3D9[i], b = software[i];
        if (a == b) continue;
        if (int(i / WIDTH) >= blendedRows) ++differing;
        const bool withinStep = std::abs((a >> 11) - (b >> 11)) <= 1 &&
                                std::abs(((a >> 5) & 63) - ((b >> 5) & 63)) <= 1 && std::abs((a & 31) - (b & 31)) <= 1;
        if (!withinStep && wide++ == 0) firstWide = i;
    }
    const int allowed = (HEIGHT - blendedRows) * WIDTH / 200;
    if (wide == 0 && differing <= allowed) return testing::AssertionSuccess();
    char first[64] = "";
    if (wide > 0)
        std::snprintf(first, sizeof first, ", the first wide one at (%d, %d): %04X for %04X",
                      int(firstWide % WIDTH), int(firstWide / WIDTH), direct3D9[firstWide], software[firstWide]);
    return testing::AssertionFailure() << differing << " unblended pixels differ (at most " << allowed << "), "
                                       << wide << " by more than one step" << first;
}

// A frame to compare and the number of its top rows drawn half-transparent.
struct Shot {
    int frame;
    int blendedRows;
};

// The scene made by `makeScene` on each renderer, software first: the
// frame function it returns owns the scene and draws frame n (from 1); the
// pictures after each of `frames` are compared.
void CompareFrames(const std::function<std::function<void(int)>()> &makeScene, const std::vector<Shot> &shots)
{
    std::vector<Picture> software, direct3D9;
    for (bool hardware : {false, true}) {
        Engine engine(hardware);
        ASSERT_TRUE(engine.Started());
        ASSERT_EQ(hardware ? 1 : 0, Quarn::IsHardwareRendering()) << "the renderer chosen draws";
        std::function<void(int)> frame = makeScene();
        for (int n = 1, next = 0; next < int(shots.size()); ++n) {
            frame(n);
            if (n == shots[size_t(next)].frame) {
                Picture picture = engine.Read();
                if (!hardware && !picture.empty()) {
                    EXPECT_LT(size_t(std::count(picture.begin(), picture.end(), picture[0])), picture.size())
                        << "frame " << n << " shows nothing";
                }
                (hardware ? direct3D9 : software).push_back(std::move(picture));
                ++next;
            }
            Quarn::PresentScreenDirect();
        }
    }
    for (size_t i = 0; i < shots.size(); ++i)
        EXPECT_TRUE(SamePicture(direct3D9[i], software[i], shots[i].blendedRows)) << "frame " << shots[i].frame;
}

} // namespace

TEST(GameD3D9Screen, TitleMenuFadingInAndShownMatchesTheSoftwareRenderer)
{
    CompareFrames(
        [] {
            auto scene = std::make_shared<TitleScene>();
            return [scene](int) {
                Quarn::ClearTargetScreen(nullptr);
                scene->Update();
            };
        },
        {{5, HEIGHT}, {11, 0}, {12, 0}});   // the fade-in darkens the whole screen
}

TEST(GameD3D9Screen, StageOneBusiestViewWithCellsForegroundAndBarMatchesTheSoftwareRenderer)
{
    struct World {
        std::unique_ptr<Stage> stage;
        std::vector<std::unique_ptr<Actor>> actors;
    };
    CompareFrames(
        [] {
            auto world = std::make_shared<World>();
            const RunStateRecord saved = RunState;
            RunState.stage = 1;
            RunState.progress = 0;
            world->stage = std::make_unique<Stage>();
            RunState = saved;
            QnBench::BusiestStageView(*world->stage, WIDTH, HEIGHT, &world->stage->cameraX, &world->stage->cameraY);
            const int sheet = Quarn::LoadImageAsGraph("GameData/img/player/akane.png", 0);
            for (int i = 0; i < 30; ++i) {
                auto a = std::make_unique<Actor>();
                LoadAnimation(a->animations, "GameData/data/player/playeranim.csv",
                              "GameData/data/player/animelem.csv");
                a->SetAnimation(0);
                a->sheet = sheet;
                a->cellWidth = 64;
                a->cellHeight = 64;
                a->x = float(16 + 48 * (i % 6));
                a->y = float(16 + 48 * (i / 6));
                a->facing = (i % 6 + i / 6) % 2 == 0 ? 1 : -1;
                world->actors.push_back(std::move(a));
            }
            return [world](int) {
                Stage &s = *world->stage;
                Quarn::ClearTargetScreen(nullptr);
                s.StepTileAnimations();
                s.DrawBackground();
                s.DrawWallLayer();
                s.DrawChipLayer();
                for (auto &a : world->actors) a->Draw(0, 0);
                s.DrawForegroundLayer();
                Quarn::SelectBlendMode(Quarn::BLEND_ALPHA, 128);
                Quarn::DrawRectangle(0, 0, WIDTH, TOP_BAR_ROWS, Quarn::PackScreenColor(0, 0, 0), 1);
                Quarn::SelectBlendMode(Quarn::BLEND_NONE, 255);
            };
        },
        {{1, TOP_BAR_ROWS}, {30, TOP_BAR_ROWS}});
}
