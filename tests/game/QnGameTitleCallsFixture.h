// The title scene's recording fixture, shared by the title's call tests:
// a fresh recording engine (handles from 100) and run state, a title scene
// made anew, frames that keep their calls, button taps and holds, and
// readings of the calls a frame made. The program defines GameSeams and the
// scene table's three functions.
#pragma once

#include "GameInput.h"
#include "GameRunState.h"
#include "GameTitle.h"
#include "QnGameRecordingEngine.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using QnGameTest::CallLog;
using QnGameTest::Engine;

// The log without the white colour every plain draw leaves behind, as the
// title's checks read it.
inline std::vector<std::string> Logged()
{
    std::vector<std::string> kept;
    for (const std::string &call : CallLog.calls)
        if (call != "SetBrightColor 255,255,255") kept.push_back(call);
    return kept;
}

inline uint32_t Packed(int red, int green, int blue) { return static_cast<uint32_t>(0x01000000 | red << 16 | green << 8 | blue); }

} // namespace

namespace {

// ---- Fixture -----------------------------------------------------------------------

const char *const TitleSounds[] = {"GameData/se/title/cursor00.wav", "GameData/se/title/cursor01.wav",
                                   "GameData/se/title/cursor02.wav", "GameData/se/title/cursor03.wav",
                                   "GameData/se/title/cursor04.wav"};

class TitleCalls : public testing::Test {
protected:
    void SetUp() override
    {
        QnGameTest::ResetRecordingEngine(100);
        // Handle 0 (a slot nobody loaded) reports 2: only 1 counts as playing.
        Engine.script.IsSoundHandlePlaying = [](int handle) {
            return handle == 0 ? 2 : Engine.playing.count(handle) != 0 ? 1 : 0;
        };
        RunState = {};
        GameInput = {};
        frame = 0;
        scene.reset();
        scene = std::make_unique<TitleScene>();
        loads = Logged();
        CallLog.calls.clear();
    }
    void TearDown() override
    {
        scene.reset();
        QnGameTest::ResetRecordingEngine();
    }

    // One frame; the calls it made are in `calls`.
    bool Frame()
    {
        CallLog.calls.clear();
        ++frame;
        const bool done = scene->Update();
        calls = Logged();
        return done;
    }
    // Frames until the fade-in is over (frame 10), without input.
    void PastFadeIn()
    {
        while (frame < 10) Frame();
    }
    // A button's counter for the next frame: held one frame longer, or let go.
    static void Hold(int32_t &counter, bool down) { counter = down ? counter + 1 : 0; }
    // Presses and lets go of a button in one frame.
    bool Tap(int32_t GameButtons::*button)
    {
        GameInput.buttons.*button = 1;
        const bool done = Frame();
        GameInput.buttons.*button = 0;
        return done;
    }
    bool Has(const std::string &call) const
    {
        for (const std::string &c : calls)
            if (c == call) return true;
        return false;
    }
    // The frame's calls that play or stop a sound or change a volume.
    std::vector<std::string> SoundCalls() const
    {
        std::vector<std::string> out;
        for (const std::string &c : calls)
            if (c.rfind("PlaySoundHandle ", 0) == 0 || c.rfind("StopSoundHandle ", 0) == 0 ||
                c.rfind("SetSoundHandleVolume ", 0) == 0)
                out.push_back(c);
        return out;
    }
    std::string PlayedSound(int sound) const
    {
        const std::string h = std::to_string(scene->titleSounds[sound]);
        return "StopSoundHandle " + h + "|PlaySoundHandle " + h + ",1,1";
    }
    static std::string Joined(const std::vector<std::string> &parts)
    {
        std::string out;
        for (const std::string &p : parts) out += (out.empty() ? "" : "|") + p;
        return out;
    }

    std::unique_ptr<TitleScene> scene;
    std::vector<std::string> loads;
    std::vector<std::string> calls;
    int frame = 0;
};

} // namespace
