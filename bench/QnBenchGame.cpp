// The game workloads' shared start, end and frame measure (see QnBenchGame.h).

#include "QnBenchGame.h"

#include "GameMain.h"
#include "QnBench.h"
#include "Quarn.h"

#include <string>

namespace QnBench {

namespace {

// The 320 x 240 screen requested at 16 bits; StartGameEngine doubles it on the window through the
// extend rate of 2.
constexpr int WIDTH = 320;
constexpr int HEIGHT = 240;

// Holds the caller's current folder, saved by EnterGameFolderFor and put back by every failing
// start and by EndGameEngine.
struct GameBenchRecord {
    wchar_t savedFolder[MAX_PATH];
};

GameBenchRecord GameBench;

bool EnterGameFolder()
{
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    // A length of MAX_PATH means the path was cut short, so it is refused rather than trimmed.
    if (length == 0 || length >= MAX_PATH) return false;
    std::wstring folder(path, length);
    // The first trim drops the program's file name, the second keeps the parent up to its
    // separator: "C:\a\bench\x.exe" gives "C:\a\bench", then "C:\a\", then "C:\a\game".
    folder.resize(folder.find_last_of(L"\\/"));
    folder.resize(folder.find_last_of(L"\\/") + 1);
    return SetCurrentDirectoryW((folder + L"game").c_str()) != 0;
}

// Remembers the caller's folder and enters the game's; false (said) when
// the game's folder is missing.
bool EnterGameFolderFor(const char *workload)
{
    GetCurrentDirectoryW(MAX_PATH, GameBench.savedFolder);
    if (EnterGameFolder()) return true;
    std::printf("%s: the game's folder is missing\n", workload);
    return false;
}

// The renderer chosen before start-up, as a game chooses it.
void ChooseRenderer(GameRenderer renderer)
{
    // The software renderer turns Direct3D rendering off; the device renderers keep it on and pick
    // API 2 or 3.
    Quarn::EnableDirect3DRendering(renderer == GameRenderer::Software ? 0 : 1);
    if (renderer == GameRenderer::Direct3D9)
        Quarn::SelectGraphicsApi(2);
    else if (renderer == GameRenderer::Direct3D11)
        Quarn::SelectGraphicsApi(3);
    Quarn::EnableVSyncWait(0);
}

// False (said) when a device renderer was asked for and did not start.
bool RendererStarted(const char *workload, GameRenderer renderer)
{
    // The software renderer needs no device, so only a device request is checked against
    // IsHardwareRendering.
    if (renderer == GameRenderer::Software || Quarn::IsHardwareRendering() != 0) return true;
    std::printf("%s: %s did not start\n", workload, renderer == GameRenderer::Direct3D9 ? "Direct3D 9" : "Direct3D 11");
    return false;
}

} // namespace

bool StartGameEngine(const char *workload, bool sound, GameRenderer renderer)
{
    if (!EnterGameFolderFor(workload)) return false;
    // No log file in the game's folder, and no refusal while a game runs.
    Quarn::SetLogFileOutput(0);
    Quarn::SetAllowDoubleStart(1);
    Quarn::SetSkipSound(sound ? 0 : 1);
    Quarn::SetSkipInput(1);
    Quarn::SetRunWhileInactive(1);
    Quarn::SetUseArchive(1);
    Quarn::ChangeWindowMode(1);
    Quarn::SetWindowExtendRate(2.0, -1.0);
    Quarn::RequestScreenMode(WIDTH, HEIGHT, 16, 60);
    ChooseRenderer(renderer);
    // Before the library runs, only the folder needs putting back.
    if (Quarn::InitLibraryLocked() < 0) {
        std::printf("%s: the engine did not start\n", workload);
        SetCurrentDirectoryW(GameBench.savedFolder);
        return false;
    }
    // The library is running by now, so the failure goes through EndGameEngine, which ends it and
    // returns to the saved folder.
    if (!RendererStarted(workload, renderer)) {
        EndGameEngine();
        return false;
    }
    Quarn::SelectDrawTarget(Quarn::SCREEN_BACK);
    return true;
}

void EndGameEngine()
{
    Quarn::EndLibraryLocked();
    // Puts back the API choice, the archive, sound and the extend rate that the start changed.
    Quarn::SelectGraphicsApi(0);
    Quarn::SetUseArchive(0);
    Quarn::SetSkipSound(0);
    Quarn::SetWindowExtendRate(1.0, -1.0);
    SetCurrentDirectoryW(GameBench.savedFolder);
}

bool StartWholeGame(const char *workload, GameRenderer renderer)
{
    if (!EnterGameFolderFor(workload)) return false;
    Quarn::SetAllowDoubleStart(1);
    Quarn::SetRunWhileInactive(1);
    ChooseRenderer(renderer);
    if (StartGame() != 0) {
        std::printf("%s: the game did not start\n", workload);
        // StartGame failed, so the API choice and Direct3D rendering set by ChooseRenderer are put
        // back here by hand.
        Quarn::SelectGraphicsApi(0);
        Quarn::EnableDirect3DRendering(1);
        SetCurrentDirectoryW(GameBench.savedFolder);
        return false;
    }
    if (!RendererStarted(workload, renderer)) {
        EndWholeGame();
        return false;
    }
    return true;
}

void EndWholeGame()
{
    // The path is relative to the game's folder, so this must run before EndGameEngine returns to
    // the caller's folder.
    RemoveFontResourceExA("font\\PixelMplus10-Regular.ttf", FR_PRIVATE, nullptr);
    EndGameEngine();
    // Undoes the software renderer's choice, which EndGameEngine leaves as it is.
    Quarn::EnableDirect3DRendering(1);
}

void MeasureGameFrames(const std::string &name, const std::string &what, GameFrameCounts counts,
                       const std::function<void()> &frame)
{
    for (int i = 0; i < counts.warmUps; ++i) frame();
    // BestOf gives the loop's seconds; 120 frames in 0.6 s make 5 ms per frame and 200 frames per
    // second below.
    const double frames = BestOf(1, [&] {
        for (int i = 0; i < counts.frames; ++i) frame();
    });
    // The floor: the screen as the last frame left it, presented again.
    for (int i = 0; i < counts.warmUps; ++i) Quarn::PresentScreenDirect();
    // The same number of presents as frames, so both figures divide by counts.frames and compare
    // per frame.
    const double presents = BestOf(1, [&] {
        for (int i = 0; i < counts.frames; ++i) Quarn::PresentScreenDirect();
    });
    const double frameMs = frames * 1000.0 / counts.frames;
    const double presentMs = presents * 1000.0 / counts.frames;
    PrintCompared(name + " frame (" + what + ")", frameMs, "PresentScreenDirect alone", presentMs, "ms/frame");
    PrintFigure(name + " frames per second", 1000.0 / frameMs, "fps");
}

} // namespace QnBench
