// The game's screens drawn by Direct3D 9 and by Direct3D 11 against the
// same screens drawn by the software renderer: the title's menu while it
// fades in and once the fade is over; the generated stage 1 at its busiest
// view with thirty player cells, the foreground and the half-transparent
// black bar over the top rows; the whole game played from the committed
// "clear" input script, every 120th frame; and the pause screen of the
// "continue" script. Every engine starts as the game starts it (320 x 240
// at magnification 2 in a window under Xvfb, the generated archive, the
// flip scaled by point sampling); the software picture is its back screen,
// the Direct3D 9 picture its render target read back through a
// system-memory surface (a screenshot taken while a Direct3D 9 window
// exists silences the program's output under Wine), the Direct3D 11
// picture the back screen read through the engine's draw-target lock. All
// are reduced to 5-6-5 before they are compared. Last, the bilinear flip of
// Direct3D 11, read back from the swap chain, against the mix computed from
// the point-scaled picture.

#include "GameActor.h"
#include "GameMain.h"
#include "GameRandom.h"
#include "GameRunState.h"
#include "GameScene.h"
#include "GameSceneTable.h"
#include "GameSeams.h"
#include "GameStage.h"
#include "GameTitle.h"

#include "D3D9/QnD3D9TestDevice.h"
#include "Graphics/QnGraphicsHw.h"
#include "Windows/D3D11/QnD3D11.h"
#include "Windows/D3D11/QnD3D11Screen.h"
#include "Windows/D3D11/QnD3D11State.h"
#include "Windows/D3D11/QnD3D11Texture.h"
#include "Image/QnMemImg.h"
#include "QnBenchGameView.h"
#include "QnGameRealEngine.h"
#include "QnGameRenderers.h"
#include "QnGameScript.h"
#include "QnGameTestSupport.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using QnGameTest::ChooseRenderer;
using QnGameTest::DrawsWith;
using QnGameTest::GameRun;
using QnGameTest::NameOf;
using QnGameTest::Renderer;
using QnGameTest::RENDERERS;

constexpr int WIDTH = 320;
constexpr int HEIGHT = 240;
constexpr int TOP_BAR_ROWS = 20;   // the black bar drawn at half strength over the stage and the HUD
constexpr int SCRIPT_STEP = 120;   // every 120th frame of a replay is compared

// A picture reduced to 5-6-5, one entry a pixel.
using Picture = std::vector<uint16_t>;

// The back screen read through the engine's draw-target lock, 0xRRGGBB a
// pixel; empty when it cannot be read.
std::vector<uint32_t> ReadScreenRgb()
{
    std::vector<uint32_t> pixels;
    Quarn::FlushVertexBatchNow();
    Quarn::BASEIMAGE image = {};
    if (Quarn::CreateXrgb8BaseImage(WIDTH, HEIGHT, &image) != 0) return pixels;
    if (Quarn::CopyScreenRectToBaseImage(0, 0, WIDTH, HEIGHT, &image) == 0) {
        pixels.resize(size_t(WIDTH) * HEIGHT);
        for (int y = 0; y < HEIGHT; ++y) {
            const auto *row = static_cast<const uint8_t *>(image.pixels) + size_t(y) * image.pitch;
            for (int x = 0; x < WIDTH; ++x) {
                uint32_t pixel;
                std::memcpy(&pixel, row + 4 * x, 4);
                pixels[size_t(y) * WIDTH + x] = pixel & 0xFFFFFFu;
            }
        }
    }
    Quarn::FreeBaseImagePixels(&image);
    return pixels;
}

// The back screen as it stands, the pending draws flushed; empty when it
// cannot be read.
Picture ReadBackScreen()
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
    if (Quarn::G_Hw_GetApiKind() == Quarn::GRAPHICS_API_KIND_D3D11) {
        const std::vector<uint32_t> pixels = ReadScreenRgb();
        if (pixels.empty()) return {};
        std::transform(pixels.begin(), pixels.end(), picture.begin(), QnGameTest::ToR5G6B5);
        return picture;
    }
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

// The engine started as the game starts it on the renderer asked for, the
// back screen cleared to black.
class Engine {
public:
    explicit Engine(Renderer renderer, bool pointFlip = true)
    {
        folder_ = std::make_unique<QnGameTest::WorkFolder>(QN_GAME_DIR);
        Quarn::SetLogFileOutput(0);
        Quarn::SetUseArchive(1);
        Quarn::SetSkipSound(1);
        Quarn::ChangeWindowMode(1);
        Quarn::RequestScreenMode(WIDTH, HEIGHT, 16, 60);
        Quarn::SetWindowExtendRate(2.0, -1.0);
        ChooseRenderer(renderer);
        if (!pointFlip) Quarn::SetScalingFilter(0, 0);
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
        Quarn::ClearQuitRequested();
        Quarn::SetUseArchive(0);
        Quarn::SetSkipSound(0);
        Quarn::SetWindowExtendRate(1.0, -1.0);
        Quarn::SetScalingFilter(0, 0);
        Quarn::SelectGraphicsApi(0);
        folder_.reset();
    }
    bool Started() const { return started_; }

private:
    std::unique_ptr<QnGameTest::WorkFolder> folder_;
    bool started_ = false;
};

// How many 5-6-5 steps two pixels lie apart in their most distant channel.
int PixelSteps(uint16_t a, uint16_t b)
{
    return std::max({std::abs((a >> 11) - (b >> 11)), std::abs(((a >> 5) & 63) - ((b >> 5) & 63)),
                     std::abs((a & 31) - (b & 31))});
}

// The two pictures agree when the rows drawn half-transparent over what was
// below (the top `blendedRows`) differ by at most one 5-6-5 step in any
// channel, since the software renderer blends the 5-6-5 screen while the
// device blends eight bits a channel, and the rest differ in at most 0.5 %
// of their pixels, none by more than that step.
testing::AssertionResult SamePicture(const Picture &device, const Picture &software, int blendedRows)
{
    if (device.size() != software.size() || software.empty())
        return testing::AssertionFailure() << "no picture to compare";
    int differing = 0, wide = 0;
    size_t firstWide = 0;
    for (size_t i = 0; i < software.size(); ++i) {
        const int a = device[i], b = software[i];
        if (a == b) continue;
        if (int(i / WIDTH) >= blendedRows) ++differing;
        if (PixelSteps(uint16_t(a), uint16_t(b)) > 1 && wide++ == 0) firstWide = i;
    }
    const int allowed = (HEIGHT - blendedRows) * WIDTH / 200;
    if (wide == 0 && differing <= allowed) return testing::AssertionSuccess();
    char first[64] = "";
    if (wide > 0)
        std::snprintf(first, sizeof first, ", the first wide one at (%d, %d): %04X for %04X",
                      int(firstWide % WIDTH), int(firstWide / WIDTH), device[firstWide], software[firstWide]);
    return testing::AssertionFailure() << differing << " unblended pixels differ (at most " << allowed << "), "
                                       << wide << " by more than one step" << first;
}

// A frame to compare and the number of its top rows drawn half-transparent.
struct Shot {
    int frame;
    int blendedRows;
};

// Each hardware renderer's pictures against the software renderer's, shot
// by shot.
void ExpectSamePictures(const std::vector<std::vector<Picture>> &pictures, const std::vector<Shot> &shots)
{
    for (size_t r = 1; r < pictures.size(); ++r) {
        ASSERT_EQ(pictures[r].size(), shots.size()) << NameOf(RENDERERS[r]);
        for (size_t i = 0; i < shots.size(); ++i)
            EXPECT_TRUE(SamePicture(pictures[r][i], pictures[0][i], shots[i].blendedRows))
                << NameOf(RENDERERS[r]) << ", frame " << shots[i].frame;
    }
}

// The scene made by `makeScene` on each renderer, software first: the
// frame function it returns owns the scene and draws frame n (from 1); the
// pictures after each of `frames` are compared.
void CompareFrames(const std::function<std::function<void(int)>()> &makeScene, const std::vector<Shot> &shots)
{
    std::vector<std::vector<Picture>> pictures;
    for (Renderer renderer : RENDERERS) {
        Engine engine(renderer);
        ASSERT_TRUE(engine.Started()) << NameOf(renderer);
        ASSERT_TRUE(DrawsWith(renderer)) << "the renderer chosen draws: " << NameOf(renderer);
        std::vector<Picture> &taken = pictures.emplace_back();
        std::function<void(int)> frame = makeScene();
        for (int n = 1, next = 0; next < int(shots.size()); ++n) {
            frame(n);
            if (n == shots[size_t(next)].frame) {
                Picture picture = ReadBackScreen();
                if (renderer == Renderer::Software && !picture.empty()) {
                    EXPECT_LT(size_t(std::count(picture.begin(), picture.end(), picture[0])), picture.size())
                        << "frame " << n << " shows nothing";
                }
                taken.push_back(std::move(picture));
                ++next;
            }
            Quarn::PresentScreenDirect();
        }
    }
    ExpectSamePictures(pictures, shots);
}

// ---- The whole game from an input script ---------------------------------------------------------------

using QnGameTest::LoadScript;

// Stage 1 at the game-stage benchmark's view, as the game scene draws its
// world: the tile animation step, the background, the wall and chip layers,
// thirty cells of the player's sheet, the foreground and the HUD's
// half-transparent black bar over the top rows.
std::function<void(int)> MakeStageScene()
{
    struct World {
        std::unique_ptr<Stage> stage;
        std::vector<std::unique_ptr<Actor>> actors;
    };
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
    CompareFrames(MakeStageScene, {{1, TOP_BAR_ROWS}, {30, TOP_BAR_ROWS}});
}

// The largest difference of two pictures in any 5-6-5 channel over rows
// [top, bottom).
int StepsApart(const Picture &a, const Picture &b, int top, int bottom)
{
    int most = 0;
    for (size_t i = size_t(top) * WIDTH; i < size_t(bottom) * WIDTH && i < a.size() && i < b.size(); ++i)
        most = std::max(most, PixelSteps(a[i], b[i]));
    return most;
}

// How many pixels of two pictures lie more than one 5-6-5 step apart in any
// channel.
int BeyondOneStep(const Picture &a, const Picture &b)
{
    int count = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        count += PixelSteps(a[i], b[i]) > 1;
    return count;
}

// The "clear" script replayed whole on each renderer: the opening, the
// title, stage 1 through both gates and the boss, the clear, the ending and
// the title again, every 120th frame compared. Fades, flashes, warning
// tapes, the half-transparent foreground and effects blend much of the
// screen, each blend rounded by the devices where the software renderer
// floors, so which pixels differ by a step is not held here: every pixel
// lies within two steps of the software renderer's (two where blends lie
// over each other), and at most 0.5 % of a frame more than one.
TEST(GameD3D9Screen, EveryHundredAndTwentiethFrameOfTheClearScriptMatchesTheSoftwareRenderer)
{
    const std::vector<QnGameScript::ScriptLine> script = LoadScript(L"clear");
    ASSERT_FALSE(script.empty());
    std::vector<std::vector<Picture>> pictures;
    std::vector<std::vector<int>> scenes;
    std::vector<int> frames;
    for (Renderer renderer : RENDERERS) {
        GameRun run(renderer);
        ASSERT_TRUE(run.Started()) << NameOf(renderer);
        ASSERT_TRUE(DrawsWith(renderer)) << "the renderer chosen draws: " << NameOf(renderer);
        std::vector<Picture> &taken = pictures.emplace_back();
        std::vector<int> &seen = scenes.emplace_back();
        run.Replay(script, INT_MAX, [&](int frame) {
            if ((frame + 1) % SCRIPT_STEP != 0) return true;
            taken.push_back(ReadBackScreen());
            seen.push_back(RunState.scene);
            if (renderer == Renderer::Software) frames.push_back(frame);
            return true;
        });
        for (const std::string &text : QnGameTest::Messages.texts) ADD_FAILURE() << "message box: " << text;
        QnGameTest::Messages.texts.clear();
    }
    // The game that ended on Direct3D 11 (last) left no object of the device alive.
    int alive = 0;
    for (const int count : Quarn::D3D11DeviceState.objectCounts) alive += std::max(count, 0);
    EXPECT_EQ(alive, 0) << "Direct3D 11 objects left by the game";
    ASSERT_GE(frames.size(), size_t(80)) << "the script runs past frame 10,000";
    for (size_t r = 1; r < scenes.size(); ++r)
        EXPECT_EQ(scenes[r], scenes[0]) << NameOf(RENDERERS[r]) << " played another game";
    for (size_t r = 1; r < pictures.size(); ++r) {
        ASSERT_EQ(pictures[r].size(), frames.size()) << NameOf(RENDERERS[r]);
        for (size_t i = 0; i < frames.size(); ++i) {
            const Picture &device = pictures[r][i], &software = pictures[0][i];
            ASSERT_EQ(device.size(), size_t(WIDTH) * HEIGHT) << NameOf(RENDERERS[r]) << ", frame " << frames[i];
            ASSERT_EQ(software.size(), device.size()) << "frame " << frames[i];
            EXPECT_LE(StepsApart(device, software, 0, HEIGHT), 2) << NameOf(RENDERERS[r]) << ", frame " << frames[i];
            EXPECT_LE(BeyondOneStep(device, software), WIDTH * HEIGHT / 200)
                << NameOf(RENDERERS[r]) << ", frame " << frames[i];
        }
    }
}

// The pause sign over the frozen stage, five frames after the "continue"
// script pauses the game. The pause shades the whole screen, so every pixel
// is blended: within one step of the software renderer's, two in the HUD's
// bar, where the shade falls on the bar's own blend (each rounded by the
// devices where the software renderer floors). Both devices draw it alike.
TEST(GameD3D9Screen, PauseScreenMatchesTheSoftwareRenderer)
{
    const std::vector<QnGameScript::ScriptLine> script = LoadScript(L"continue");
    ASSERT_FALSE(script.empty());
    std::vector<Picture> pictures;
    for (Renderer renderer : RENDERERS) {
        GameRun run(renderer);
        ASSERT_TRUE(run.Started()) << NameOf(renderer);
        ASSERT_TRUE(DrawsWith(renderer)) << "the renderer chosen draws: " << NameOf(renderer);
        int paused = -1;
        run.Replay(script, INT_MAX, [&](int frame) {
            // The game scene of this run (an earlier run's may still be kept).
            const GameScene *scene = RunState.scene == SCENE_GAME ? GameSceneObject() : nullptr;
            if (paused < 0 && scene != nullptr && scene->paused) paused = frame;
            if (paused < 0 || frame < paused + 5) return true;
            EXPECT_TRUE(scene != nullptr && scene->paused) << NameOf(renderer);
            pictures.push_back(ReadBackScreen());
            return false;
        });
        ASSERT_GT(paused, 0) << NameOf(renderer) << ": the script pauses the game";
    }
    ASSERT_EQ(pictures.size(), 3u);
    ASSERT_EQ(pictures[0].size(), size_t(WIDTH) * HEIGHT);
    for (size_t r = 1; r < pictures.size(); ++r) {
        ASSERT_EQ(pictures[r].size(), pictures[0].size()) << NameOf(RENDERERS[r]);
        EXPECT_LE(StepsApart(pictures[r], pictures[0], 0, TOP_BAR_ROWS), 2) << NameOf(RENDERERS[r]) << ", the bar";
        EXPECT_LE(StepsApart(pictures[r], pictures[0], TOP_BAR_ROWS, HEIGHT), 1) << NameOf(RENDERERS[r]);
    }
    EXPECT_EQ(pictures[1], pictures[2]) << "the two devices draw the pause alike";
}

// With the default bilinear flip, the magnified window of Direct3D 11 shows
// each screen pixel mixed 3/4 : 1/4 with its neighbour on the side of the
// window pixel, in both directions (the window's outer ring, which the
// sampler clamps, is left out). The swap chain's buffer is gone once
// presented, so the flip's transfer of the screen is made once more, with
// the filter the flip takes from the setting, into a window-sized texture
// that is read back.
TEST(GameD3D9Screen, Direct3D11BilinearFlipMixesNeighboursThreeToOne)
{
    using namespace Quarn;
    Engine engine(Renderer::Direct3D11, false);
    ASSERT_TRUE(engine.Started());
    ASSERT_TRUE(DrawsWith(Renderer::Direct3D11));
    ASSERT_EQ(GraphicsState.scalingFilter, 0) << "the default filter";
    MakeStageScene()(1);
    const std::vector<uint32_t> screen = ReadScreenRgb();
    ASSERT_EQ(screen.size(), size_t(WIDTH) * HEIGHT);
    ASSERT_EQ(PresentScreenDirect(), 0);
    const D3D11OutputWindow &out = D3D11DeviceState.outputWindows[0];
    ASSERT_EQ(out.backBufferDesc.Width, UINT(2 * WIDTH)) << "the window holds the magnified screen";
    std::vector<uint32_t> window(size_t(4) * WIDTH * HEIGHT);
    {
        D3D11_TEXTURE2D_DESC desc = {};
        desc.Width = 2 * WIDTH;
        desc.Height = 2 * HEIGHT;
        desc.MipLevels = desc.ArraySize = 1;
        desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        desc.SampleDesc = {1, 0};
        desc.Usage = D3D11_USAGE_DEFAULT;
        desc.BindFlags = D3D11_BIND_RENDER_TARGET;
        ID3D11Texture2D *texture = nullptr;
        ID3D11RenderTargetView *view = nullptr;
        ASSERT_EQ(G_D3D11_ApiCreateTexture2D(&desc, nullptr, &texture), S_OK);
        ASSERT_EQ(G_D3D11_ApiCreateRenderTargetView(texture, nullptr, &view), S_OK);
        const RECT source = {0, 0, WIDTH, HEIGHT}, whole = {0, 0, 2 * WIDTH, 2 * HEIGHT};
        const D3D11ScreenBuffersRecord &s = D3D11ScreenBuffers;
        EXPECT_EQ(G_D3D11_SimpleTransfer(s.subTexture, s.subSrv, &source, texture, view, &whole,
                                         GraphicsState.scalingFilter == 0 ? 1 : 0, 0, nullptr, nullptr, nullptr,
                                         nullptr, nullptr, nullptr),
                  0);
        G_D3D11_FlushVertexBatch(-1, 0);
        BASEIMAGE image = {};
        ID3D11Texture2D *staging = nullptr;
        EXPECT_EQ(G_D3D11_ReadBackTexture(texture, nullptr, 0, 0, &whole, &image, &staging), 0);
        for (int y = 0; staging != nullptr && y < 2 * HEIGHT; ++y)
            for (int x = 0; x < 2 * WIDTH; ++x) {
                int r = 0, g = 0, b = 0, a = 0;
                GetBaseImagePixelRgba(&image, x, y, &r, &g, &b, &a);
                window[size_t(y) * 2 * WIDTH + x] = uint32_t(r << 16 | g << 8 | b);
            }
        if (staging != nullptr) G_D3D11_ReleaseReadBackTexture(staging);
        G_D3D11_ApiReleaseRenderTargetView(view);
        G_D3D11_ApiReleaseTexture2D(texture);
        G_Hw_RefreshAllStates();
    }
    auto channel = [](uint32_t p, int shift) { return int((p >> shift) & 0xFF); };
    int wrong = 0, checked = 0;
    std::string first;
    for (int wy = 1; wy < 2 * HEIGHT - 1; ++wy)
        for (int wx = 1; wx < 2 * WIDTH - 1; ++wx) {
            const int x = wx / 2, y = wy / 2;
            const int nx = wx % 2 == 0 ? x - 1 : x + 1, ny = wy % 2 == 0 ? y - 1 : y + 1;
            const uint32_t a = screen[size_t(y) * WIDTH + x], b = screen[size_t(y) * WIDTH + nx];
            const uint32_t c = screen[size_t(ny) * WIDTH + x], d = screen[size_t(ny) * WIDTH + nx];
            uint32_t mix = 0;
            for (int shift : {0, 8, 16}) {
                const int v = 9 * channel(a, shift) + 3 * channel(b, shift) + 3 * channel(c, shift) + channel(d, shift);
                mix |= uint32_t((v + 8) / 16) << shift;
            }
            const uint32_t got = window[size_t(wy) * 2 * WIDTH + wx];
            bool within = true;
            for (int shift : {0, 8, 16}) within = within && std::abs(channel(got, shift) - channel(mix, shift)) <= 1;
            ++checked;
            if (!within && wrong++ == 0) {
                char text[96];
                std::snprintf(text, sizeof text, "(%d, %d): %06X for %06X", wx, wy, unsigned(got), unsigned(mix));
                first = text;
            }
        }
    EXPECT_EQ(wrong, 0) << "of " << checked << " window pixels, the first at " << first;
}
