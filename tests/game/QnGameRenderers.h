// The game's whole-frame runs on each renderer: the device choice a program
// makes for the software renderer, Direct3D 9 or Direct3D 11, the check that
// the started engine draws with it, and the game started as the program
// starts it on that renderer, replaying an input script frame by frame. The
// program defines QN_GAME_DIR, the folder of Game.exe.
#pragma once

#include "GameMain.h"
#include "GameRandom.h"
#include "GameSeams.h"
#include "Graphics/QnGraphicsHw.h"
#include "QnGameRealEngine.h"
#include "QnGameScript.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace QnGameTest {

enum class Renderer { Software, Direct3D9, Direct3D11 };
constexpr Renderer RENDERERS[] = {Renderer::Software, Renderer::Direct3D9, Renderer::Direct3D11};

inline const char *NameOf(Renderer renderer)
{
    return renderer == Renderer::Software ? "software" : renderer == Renderer::Direct3D9 ? "Direct3D 9" : "Direct3D 11";
}

// The device choice a program makes for the renderer: Direct3D 11 is what
// start-up finds with nothing chosen.
inline void ChooseRenderer(Renderer renderer)
{
    Quarn::SelectGraphicsApi(renderer == Renderer::Software ? 0 : renderer == Renderer::Direct3D9 ? 1 : 3);
    Quarn::SetScalingFilter(1, 0);   // point sampling: every screen pixel shows as a 2 x 2 block
}

// True when the started engine draws with the renderer asked for.
inline bool DrawsWith(Renderer renderer)
{
    const int kind = Quarn::G_Hw_GetApiKind();
    switch (renderer) {
    case Renderer::Software:
        return Quarn::IsHardwareRendering() == 0;
    case Renderer::Direct3D9:
        return kind == Quarn::GRAPHICS_API_KIND_D3D9 || kind == Quarn::GRAPHICS_API_KIND_D3D9EX;
    default:
        return kind == Quarn::GRAPHICS_API_KIND_D3D11;
    }
}

// The game as the program starts it, on the renderer asked for, in a copy of
// its folder (magnification 2 from its settings file), its random numbers
// started as the program's are and its input held by the script's buttons,
// frames unpaced.
class GameRun {
public:
    explicit GameRun(Renderer renderer)
    {
        folder_ = std::make_unique<WorkFolder>(QN_GAME_DIR);
        PrepareGameRun();
        GameRandomState = {1};
        QnGameScript::HeldButtons = 0;
        GameSeams.readKeyState = QnGameScript::ReadHeldKeys;
        ChooseRenderer(renderer);
        started_ = StartGame() == 0;
    }
    ~GameRun()
    {
        if (started_) EndGame();
        Quarn::ClearQuitRequested();
        ResetGameSeams();
        Quarn::SetScalingFilter(0, 0);
        Quarn::SelectGraphicsApi(0);
        folder_.reset();
    }
    bool Started() const { return started_; }
    // The game's loop ended during a replay, and the game was ended as the
    // program ends it.
    bool Ended() const { return ended_; }

    // Replays the script from its first frame to its last, `last` or the
    // loop's end; after each frame `watch` sees its number and returns
    // false to stop.
    void Replay(const std::vector<QnGameScript::ScriptLine> &script, int last,
                const std::function<bool(int frame)> &watch)
    {
        size_t next = 0;
        uint32_t held = 0;
        const int end = script.empty() ? 0 : last < script.back().frame ? last + 1 : script.back().frame;
        for (int frame = 0; frame < end && !testing::Test::HasFatalFailure(); ++frame) {
            while (next < script.size() && script[next].frame <= frame) held = script[next++].buttons;
            QnGameScript::HeldButtons = held | extra_;
            extra_ = 0;
            if (!RunGameFrame()) {
                EndGame();
                started_ = false;
                ended_ = true;
                return;
            }
            if (!watch(frame)) return;
        }
    }

    // Buttons held in the coming frame of a replay besides the script's.
    void AddButtons(uint32_t buttons) { extra_ |= buttons; }

private:
    std::unique_ptr<WorkFolder> folder_;
    bool started_ = false;
    bool ended_ = false;
    uint32_t extra_ = 0;
};

} // namespace QnGameTest
