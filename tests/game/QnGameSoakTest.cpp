// The whole game under random input on the real engine: seeded buttons held
// for random lengths through every scene (the title's options and key
// configuration included, Esc now and then), in a copy of the game's
// folder, driven only through the per-frame key and pad seam. When the
// program's loop ends the game is ended, the engine's tracked allocations
// must be back to none, and the game starts again. After every scene change
// the live graph and sound handles may not outnumber those of the previous
// visit to the same scene. Some runs first remap every button in the key
// configuration and must still reach play with the new keys.
//
// The frames of all runs together come from QN_SOAK_FRAMES when it is set
// (the long form, behind the QUARN_LONG_SOAK option); QN_SOAK_RUN=i runs
// only the table's i-th run, with its third of those frames, so that the
// long form's runs can go side by side.

#include "Base/QnHandle.h"
#include "GameInput.h"
#include "GameMain.h"
#include "GameRunState.h"
#include "QnGameRealEngine.h"
#include "QnTestRandom.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <psapi.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

namespace {

constexpr int SHORT_FORM_FRAMES = 30000;   // over all runs of the table
constexpr int ESCAPE_ODDS = 1500;          // one frame in this many presses Esc

// One run of the table: its seed and whether it opens with the remapping.
struct SoakRun {
    uint64_t seed;
    bool remaps;
};

const SoakRun RUNS[] = {{0x50A4001, false}, {0x50A4002, true}, {0x50A4003, false}};

// Scan codes the remapping run assigns: Q W E R T Y U I O for left, up,
// down, right, attack, jump, dash, pause, item (the configuration's order).
constexpr int REMAP_CODES[9] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18};
constexpr int NEW_UP = 0x11;
constexpr int NEW_ATTACK = 0x14;
constexpr int NEW_JUMP = 0x15;
constexpr int NEW_PAUSE = 0x17;

struct Press {
    int frame;   // loop iterations since the start
    int key;     // a scan code, or -button for the button's current key
};

// From the start: attack skips the opening, down twice and attack open the
// options, attack opens the key configuration; nine new keys, the new pause
// commits them; the new jump leaves the options, the new up twice and the
// new attack start the game.
const Press REMAP_SCRIPT[] = {
    {4, -BUTTON_ATTACK}, {29, -BUTTON_DOWN}, {31, -BUTTON_DOWN}, {33, -BUTTON_ATTACK}, {65, -BUTTON_ATTACK},
    {97, REMAP_CODES[0]}, {99, REMAP_CODES[1]}, {101, REMAP_CODES[2]}, {103, REMAP_CODES[3]},
    {105, REMAP_CODES[4]}, {107, REMAP_CODES[5]}, {109, REMAP_CODES[6]}, {111, REMAP_CODES[7]},
    {113, REMAP_CODES[8]}, {115, NEW_PAUSE}, {147, NEW_JUMP}, {179, NEW_UP}, {181, NEW_UP}, {183, NEW_ATTACK},
};
constexpr int REMAP_SCRIPT_END = 184;
constexpr int REMAP_PLAY_BY = REMAP_SCRIPT_END + 200;   // the game scene past its banner by then

// The runs of the table this program makes: all, or the one QN_SOAK_RUN names.
std::vector<const SoakRun *> ChosenRuns()
{
    const char *text = std::getenv("QN_SOAK_RUN");
    const int chosen = text != nullptr ? std::atoi(text) : 0;
    std::vector<const SoakRun *> runs;
    for (const SoakRun &run : RUNS)
        if (chosen <= 0 || &run - RUNS == chosen - 1) runs.push_back(&run);
    return runs;
}

int FramesPerRun()
{
    const char *text = std::getenv("QN_SOAK_FRAMES");
    const int frames = text != nullptr ? std::atoi(text) : 0;
    return (frames > 0 ? frames : SHORT_FORM_FRAMES) / static_cast<int>(sizeof RUNS / sizeof RUNS[0]);
}

// Random holds: each button, once released, draws whether it goes down and
// for how long; attack and jump are pressed more often than the rest.
class RandomHands {
public:
    explicit RandomHands(uint64_t seed) : state_(seed) {}

    void Next()
    {
        for (int b = BUTTON_LEFT; b <= BUTTON_ITEM; ++b) {
            if (left_[b] > 0) {
                --left_[b];
                continue;
            }
            const int odds = b == BUTTON_ATTACK || b == BUTTON_JUMP || b == BUTTON_RIGHT ? 3 : 8;
            down_[b] = Below(odds) == 0;
            left_[b] = 1 + Below(down_[b] ? 40 : 20);
            pad_[b] = Below(4) == 0;
        }
        escape_ = Below(ESCAPE_ODDS) == 0;
    }
    // Presses the buttons through their keys of the moment (and now and then
    // their pad bits), so a remapping is followed.
    void Apply() const
    {
        QnGameTest::ScriptedInput = {};
        for (int b = BUTTON_LEFT; b <= BUTTON_ITEM; ++b) {
            if (!down_[b]) continue;
            if (pad_[b]) {
                QnGameTest::ScriptedInput.padBits |= 1u << (GameInput.assignment.padBits[b] & 31);
            } else {
                const int code = GameInput.assignment.keyCodes[b];
                if (code > 0 && code < 256) QnGameTest::ScriptedInput.keys[code] = 1;
            }
        }
        if (escape_) QnGameTest::ScriptedInput.keys[KEY_CODE_ESCAPE] = 1;
    }

private:
    int Below(int n) { return static_cast<int>(((QnTest::SplitMix(state_) >> 32) * static_cast<uint64_t>(n)) >> 32); }

    uint64_t state_;
    bool down_[ASSIGNMENT_SIZE]{};
    bool pad_[ASSIGNMENT_SIZE]{};
    int left_[ASSIGNMENT_SIZE]{};
    bool escape_ = false;
};

struct HandleCounts {
    int graphs;
    int sounds;
};

// The process's resident size in KiB (its working set), for the run's line.
unsigned long long ResidentKib()
{
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    if (!K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
    return counters.WorkingSetSize / 1024;
}

HandleCounts LiveHandles()
{
    return {Quarn::GetGraphCount(), Quarn::HandleTypeManagers[Quarn::HANDLE_TYPE_SOUND].count};
}

class GameSoakTest : public QnGameTest::RealGameTest {
protected:
    // Ends the game and checks that nothing of it is left; false when it
    // cannot start again.
    bool Restart()
    {
        EndGame();
        started_ = false;
        EXPECT_EQ(Quarn::GetAllocationCount(), 0) << "tracked blocks left by the game";
        visits_.clear();
        RunState = {};
        GameLoop = {};
        GameInput = {};
        QnGameTest::ScriptedInput = {};
        Quarn::EnableDirect3DRendering(0);
        Quarn::SetAllowDoubleStart(1);
        Quarn::SetRunWhileInactive(1);
        if (StartGame() != 0) return false;
        started_ = true;
        return true;
    }
    // On a scene change: no more live handles than the last visit had.
    void CheckVisit(int32_t scene, int frame)
    {
        const HandleCounts now = LiveHandles();
        const auto last = visits_.find(scene);
        if (last != visits_.end()) {
            EXPECT_LE(now.graphs, last->second.graphs) << "graphs of scene " << scene << ", frame " << frame;
            EXPECT_LE(now.sounds, last->second.sounds) << "sounds of scene " << scene << ", frame " << frame;
        }
        visits_[scene] = now;
    }

    std::map<int32_t, HandleCounts> visits_;
};

} // namespace

TEST_F(GameSoakTest, RandomHandsThroughEverySceneLeaveNothingBehind)
{
    const int frames = FramesPerRun();
    const std::vector<const SoakRun *> runs = ChosenRuns();
    ASSERT_FALSE(runs.empty()) << "QN_SOAK_RUN names no run";
    int allEnds = 0;
    for (const SoakRun *chosen : runs) {
        const SoakRun &run = *chosen;
        SCOPED_TRACE(testing::Message() << "seed " << std::hex << run.seed);
        if (chosen != runs.front()) {
            ASSERT_TRUE(Restart());
        }
        RandomHands hands(run.seed);
        const unsigned long long residentAtStart = ResidentKib();
        int sinceStart = 0;
        int ends = 0;
        bool played = !run.remaps;
        std::vector<int32_t> scenes;
        int32_t scene = RunState.scene;
        for (int frame = 0; frame < frames; ++frame, ++sinceStart) {
            const bool scripted = run.remaps && ends == 0 && sinceStart < REMAP_SCRIPT_END;
            if (scripted) {
                QnGameTest::ScriptedInput = {};
                for (const Press &p : REMAP_SCRIPT)
                    if (p.frame == sinceStart)
                        QnGameTest::ScriptedInput.keys[p.key < 0 ? GameInput.assignment.keyCodes[-p.key] : p.key] = 1;
            } else {
                hands.Next();
                hands.Apply();
            }
            if (!RunGameFrame()) {
                // Esc on the title ended the program: it starts again.
                ++ends;
                ASSERT_TRUE(Restart()) << "frame " << frame;
                sinceStart = -1;
                scene = RunState.scene;
                continue;
            }
            if (run.remaps && ends == 0 && sinceStart == REMAP_SCRIPT_END) {
                // By button number: the configuration asks down before right.
                const int expected[10] = {0, 0x10, 0x11, 0x13, 0x12, 0x14, 0x15, 0x16, 0x17, 0x18};
                for (int b = BUTTON_LEFT; b <= BUTTON_ITEM; ++b)
                    EXPECT_EQ(GameInput.assignment.keyCodes[b], expected[b]) << "button " << b;
            }
            if (!played && RunState.scene == SCENE_GAME && !RunState.freeze) played = true;
            if (run.remaps && ends == 0 && sinceStart == REMAP_PLAY_BY) {
                EXPECT_TRUE(played) << "the remapped keys reached play";
            }
            if (RunState.scene != scene) {
                scene = RunState.scene;
                scenes.push_back(scene);
                CheckVisit(scene, frame);
            }
        }
        // What the hands reached; the title and the game scene at least.
        std::map<int32_t, int> seen;
        for (int32_t s : scenes) seen[s] += 1;
        std::printf("seed %llx: %d frames, %d program ends, resident %llu KiB at the start and %llu KiB at the end, "
                    "scene changes:",
                    static_cast<unsigned long long>(run.seed), frames, ends, residentAtStart, ResidentKib());
        for (const auto &[s, n] : seen) std::printf(" %d x%d", s, n);
        std::printf("\n");
        EXPECT_GT(seen[SCENE_TITLE], 0);
        EXPECT_GT(seen[SCENE_GAME], 0);
        allEnds += ends;
    }
    EXPECT_GT(allEnds, 0) << "the end and the fresh start were exercised";
    for (const std::string &text : QnGameTest::Messages.texts) ADD_FAILURE() << "message box: " << text;
}
