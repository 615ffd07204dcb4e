// The library ended, or its graphics and sounds released or made again, while
// asynchronous loads are queued and running, on the software renderer, on
// Direct3D 9 and on Direct3D 11, in a window with sound: graphs, graphs kept
// through the release of every graph, divided graphs and sounds (plain and
// kept) queued by the hundred, and one load that cannot finish without the
// main thread. The end cancels what has not started and waits for what runs
// while the devices and sound buffers still exist; a release of everything,
// a screen-mode change, graphics ended and started again and the window
// closed by the user all leave the loads a device they can use. Each case
// ends the library and finds no tracked block left.

#include "Base/QnASyncLoadTestSupport.h"
#include "Graphics/QnGraphTestImage.h"
#include "Graphics/QnGraphics.h"
#include "Graphics/QnGraphicsHw.h"
#include "Graphics/QnGraphicsState.h"
#include "QnLogCapture.h"
#include "Sound/QnSoundTestWave.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

using namespace Quarn;

namespace {

constexpr int PICTURE_SIZE = 64;
constexpr int CELLS = 16;   // a 4 x 4 sheet of 16-pixel cells
constexpr int ROUNDS = 40;  // each queues a graph, a kept graph, a divided sheet and two sounds

struct RendererCase {
    const char *name;
    int api;
    int kinds[2];   // the device kinds the choice may bring
};

const RendererCase RENDERERS[] = {
    {"Software", GRAPHICS_API_SOFTWARE, {GRAPHICS_API_KIND_NONE, GRAPHICS_API_KIND_NONE}},
    {"Direct3D9", GRAPHICS_API_D3D9_EXTENDED, {GRAPHICS_API_KIND_D3D9, GRAPHICS_API_KIND_D3D9EX}},
    {"Direct3D11", GRAPHICS_API_ANY, {GRAPHICS_API_KIND_D3D11, GRAPHICS_API_KIND_D3D11}},
};

uint32_t Texel(int x, int y) { return 0xFF000000u | uint32_t(x * 4) << 16 | uint32_t(y * 4) << 8 | 0x40u; }

// A load without a handle that asks the main thread for a turn and notes
// what still existed when the main thread served it: graphics started, and
// sound output ready. Nothing cancels it, so every end serves it.
struct MainThreadTurn {
    MainThreadRequest header;
    volatile LONG served;
    volatile LONG graphicsStarted;
    volatile LONG soundReady;
};
MainThreadTurn Turn;

int NoteWhatExists(MainThreadRequest *request)
{
    MainThreadTurn *turn = reinterpret_cast<MainThreadTurn *>(request);
    turn->graphicsStarted = GraphicsState.started;
    turn->soundReady = IsSoundOutputReady();
    turn->served = 1;
    return 0;
}

int AskForATurn(AsyncLoadItem *item)
{
    RunOnMainThread(&static_cast<MainThreadTurn *>(QnTest::ReadTestLoad(item).context)->header);
    return 0;
}

class EndWhileLoading : public testing::TestWithParam<RendererCase> {
protected:
    static void SetUpTestSuite()
    {
        Folder() = new QnTest::TemporaryFolder;
        BASEIMAGE image = QnTest::MakePatternImage(PICTURE_SIZE, PICTURE_SIZE, Texel);
        ASSERT_EQ(SaveBaseImageAsPng(PicturePath().c_str(), &image, 6), 0);
        FreeBaseImagePixels(&image);
        const QnTest::Bytes wave = QnTest::WaveImage()
                                       .Chunk("fmt ", QnTest::PcmFormat(2, 22050, 16))
                                       .Chunk("data", QnTest::Bytes(22050 * 4, 0x11))
                                       .Build();
        const HANDLE file = CreateFileW(SoundPath().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        WriteFile(file, wave.data(), DWORD(wave.size()), &written, nullptr);
        CloseHandle(file);
        ASSERT_EQ(written, wave.size());
    }
    static void TearDownTestSuite()
    {
        delete Folder();
        Folder() = nullptr;
    }
    static QnTest::TemporaryFolder *&Folder()
    {
        static QnTest::TemporaryFolder *folder = nullptr;
        return folder;
    }
    static std::wstring PicturePath() { return Folder()->file(L"picture.png"); }
    static std::wstring SoundPath() { return Folder()->file(L"sound.wav"); }

    void SetUp() override
    {
        SetAllowDoubleStart(1);
        SetRunWhileInactive(1);
        ChangeWindowMode(1);
        ASSERT_EQ(SelectGraphicsApi(GetParam().api), 0);
        ASSERT_EQ(RequestScreenMode(320, 240, 32, 0), 0);
        ASSERT_EQ(InitLibraryLocked(), 0);
        started_ = true;
        const int kind = G_Hw_GetApiKind();
        ASSERT_TRUE(kind == GetParam().kinds[0] || kind == GetParam().kinds[1]) << "device kind " << kind;
        ASSERT_EQ(IsSoundOutputReady(), 1);
        Turn = {{NoteWhatExists, 0, 0}, 0, 0, 0};
    }
    void TearDown() override
    {
        if (started_) EndLibraryLocked();
        SetAsyncLoadEnabled(0);
        SetNewGraphKeep(0);
        SetCreateSoundKeep(0);
        SelectGraphicsApi(GRAPHICS_API_SOFTWARE);
        ClearQuitRequested();
        EXPECT_EQ(GetAllocationCount(), 0) << "tracked blocks left after the end";
    }

    // Queues ROUNDS rounds of loads and the load that needs the main thread;
    // on return none of them has been served by the main thread yet.
    void QueueLoads()
    {
        SetAsyncLoadEnabled(1);
        ASSERT_GE(QnTest::QueueTestLoad(AskForATurn, -1, &Turn), 0);
        for (int round = 0; round < ROUNDS; ++round) {
            const int graph = LoadImageAsGraphW(PicturePath().c_str(), 0);
            SetNewGraphKeep(1);
            const int kept = LoadImageAsGraphW(PicturePath().c_str(), 0);
            SetNewGraphKeep(0);
            int cells[CELLS] = {};
            const int divided = LoadDividedGraphsBlockW(PicturePath().c_str(), CELLS, 4, 4, 0, 16, 0.0f, 16, 0.0f,
                                                        cells, 0, 0);
            const int sound = LoadSoundFileW(SoundPath().c_str(), 1, -1);
            SetCreateSoundKeep(1);
            const int keptSound = LoadSoundFileW(SoundPath().c_str(), 2, -1);
            SetCreateSoundKeep(0);
            ASSERT_GT(graph, 0);
            ASSERT_GT(kept, 0);
            ASSERT_EQ(divided, 0);
            ASSERT_NE(sound, -1);
            ASSERT_NE(keptSound, -1);
            keptGraphs_.push_back(kept);
            keptSounds_.push_back(keptSound);
        }
        SetAsyncLoadEnabled(0);
        EXPECT_EQ(Turn.served, 0);
        EXPECT_GT(GetPendingAsyncLoadCount(), 0);
    }

    // The library's end, checked: it ends, and the waiting load was served
    // while graphics and sound still existed.
    void EndAndCheck()
    {
        started_ = false;
        EXPECT_EQ(EndLibraryLocked(), 0);
        EXPECT_EQ(IsLibraryInitialised(), 0);
        EXPECT_EQ(Turn.served, 1);
        EXPECT_EQ(Turn.graphicsStarted, 1) << "served after the graphics ended";
        EXPECT_EQ(Turn.soundReady, 1) << "served after the sound ended";
    }

    // A frame drawn and shown with every kept graph, once all have loaded.
    void DrawKeptGraphs()
    {
        for (int graph : keptGraphs_) {
            EXPECT_EQ(WaitHandleAsyncLoad(graph), 0);
            EXPECT_EQ(PutGraph(0, 0, graph, 1), 0);
        }
        EXPECT_EQ(PresentScreenDirect(), 0);
    }

    bool started_ = false;
    std::vector<int> keptGraphs_, keptSounds_;
};

INSTANTIATE_TEST_SUITE_P(Renderers, EndWhileLoading, testing::ValuesIn(RENDERERS),
                         [](const testing::TestParamInfo<RendererCase> &info) { return std::string(info.param.name); });

} // namespace

TEST_P(EndWhileLoading, TheLibraryEndsAtOnce)
{
    QueueLoads();
    EndAndCheck();
}

TEST_P(EndWhileLoading, EverythingReleasedLeavesTheKeptLoadsToFinish)
{
    QueueLoads();
    EXPECT_EQ(ReleaseAllGraphs(), 0);
    EXPECT_EQ(DeleteAllSoundHandles(), 0);
    DrawKeptGraphs();
    for (int sound : keptSounds_) {
        EXPECT_EQ(WaitHandleAsyncLoad(sound), 0);
        EXPECT_EQ(PlaySoundHandle(sound, 1, 1), 0);   // in the background
    }
    EXPECT_EQ(ReleaseAllGraphs(), 0);
    EndAndCheck();
}

TEST_P(EndWhileLoading, AScreenModeChangeMakesTheDeviceAgainUnderTheLoads)
{
    QueueLoads();
    EXPECT_EQ(ChangeScreenMode(640, 480, 32, 0, 60), 0);
    EXPECT_EQ(GetPendingAsyncLoadCount(), 0) << "the change waits for every load";
    EXPECT_EQ(Turn.graphicsStarted, 1);
    EXPECT_EQ(PresentScreenDirect(), 0);
    EndAndCheck();
}

TEST_P(EndWhileLoading, TheDeviceResetUnderTheLoadsWaitsForThem)
{
    QueueLoads();
    SetScreenModeChangeOption(0);   // 0 asks for a device reset that keeps every handle
    EXPECT_EQ(ChangeScreenMode(640, 480, 32, 0, 60), 0);
    SetScreenModeChangeOption(1);
    EXPECT_EQ(GetPendingAsyncLoadCount(), 0);
    DrawKeptGraphs();
    EndAndCheck();
}

TEST_P(EndWhileLoading, GraphicsEndedAndStartedAgainUnderTheLoads)
{
    QueueLoads();
    EXPECT_EQ(ShutdownGraphics(), 0);
    EXPECT_EQ(GetPendingAsyncLoadCount(), 0) << "the graphics end waits for every load";
    EXPECT_EQ(Turn.graphicsStarted, 1);
    ASSERT_EQ(StartupGraphics(), 0);
    EXPECT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
    EXPECT_EQ(PresentScreenDirect(), 0);
    EndAndCheck();
}

TEST_P(EndWhileLoading, TheWindowClosedByTheUserEndsTheProgram)
{
    QueueLoads();
    ASSERT_TRUE(PostMessageW(GetMainHwnd(), WM_SYSCOMMAND, SC_CLOSE, 0));
    int pumped = 0;
    while (PumpWindowMessagesLocked() == 0 && ++pumped < 1000) {
    }
    EXPECT_LT(pumped, 1000) << "the pump never reported the closed window";
    EndAndCheck();
}
