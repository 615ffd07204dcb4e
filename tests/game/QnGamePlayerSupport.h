// What the player tests share: the recording engine's answers for the player
// (QnGamePlayerEngine.cpp), scripted buttons counted as the game
// counts them, and the player's share of one game frame in the game
// scene's order: item use, Update with the four map readings, movement
// through the map with the player's event checks, the camera, and
// DrawPlayer through it.
#pragma once

#include "GameInput.h"
#include "GamePlayer.h"
#include "GameRunState.h"
#include "GameStage.h"

#include "QnGameCharacterSupport.h"
#include "QnGameRecordingEngine.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace QnGameTest {

constexpr int BODY_GRAPH = 31;
constexpr int EFFECT_GRAPH = 32;
constexpr int SLASH_GRAPH = 33;
constexpr int SOUND_BASE = 500;   // the player's nine sounds are 500-508 in slot order

// What the player's scripted engine calls answer (QnGamePlayerEngine.cpp):
// the three sheets above by path, the sounds from SOUND_BASE in load order.
struct PlayerEngineRecord {
    std::set<int> playing;   // what IsSoundHandlePlaying reports as playing
    int soundsLoaded = 0;
};
extern PlayerEngineRecord PlayerEngine;

// A fresh recording engine answering for the player.
void ScriptPlayerEngine();

// The recorded calls starting with the prefix, in order.
inline std::vector<std::string> CallsStartingWith(const std::string &prefix)
{
    std::vector<std::string> found;
    for (const std::string &c : CallLog.calls)
        if (c.compare(0, prefix.size(), prefix) == 0) found.push_back(c);
    return found;
}

inline std::string PlayOf(int handle)
{
    return "PlaySoundHandle " + std::to_string(handle) + ",1,1";
}

inline std::string PlayerSoundPlay(int slot)
{
    return PlayOf(SOUND_BASE + slot);
}

// Button bits for Press.
enum : unsigned {
    B_LEFT = 1u << 0,
    B_UP = 1u << 1,
    B_RIGHT = 1u << 2,
    B_DOWN = 1u << 3,
    B_ATTACK = 1u << 4,
    B_JUMP = 1u << 5,
    B_DASH = 1u << 6,
    B_PAUSE = 1u << 7,
    B_ITEM = 1u << 8,
};

// One frame of input: held buttons count up, released ones drop to 0, and
// the attack history shifts, as the game's merge does.
inline void Press(unsigned held)
{
    GameButtons &b = GameInput.buttons;
    int32_t *counters[] = {&b.left, &b.up, &b.right, &b.down, &b.attack, &b.jump, &b.dash, &b.pause, &b.item};
    for (int i = 0; i < 9; ++i) *counters[i] = (held & (1u << i)) != 0 ? *counters[i] + 1 : 0;
    for (int i = ATTACK_HISTORY_SIZE - 1; i > 0; --i) b.attackHistory[i] = b.attackHistory[i - 1];
    b.attackHistory[0] = b.attack;
}

// A bot for the generated stage 1: it holds right and jumps (holding the
// button while it rises) when a wall is ahead or the floor 16 pixels ahead
// is missing or hurts. Buttons gives this frame's held buttons for Press.
struct StageBot {
    bool jumping = false;

    unsigned Buttons(const Player &p, const Stage &s)
    {
        unsigned held = B_RIGHT;
        const int32_t ahead = s.TileAttributeAt(p.x + 16.0f * static_cast<float>(p.facing), p.y + 1.0f);
        const bool floorAhead = ahead != 0 && ahead < 20;
        if (jumping && (p.GetStateNo() == PLAYER_JUMP_SQUAT || (p.IsAirborne() && p.vy < 0.0f))) {
            held |= B_JUMP;
        } else if (!jumping && !p.IsAirborne() && (p.wallFront != 0 || !floorAhead)) {
            held |= B_JUMP;
            jumping = true;
        } else {
            jumping = false;
        }
        return held;
    }
};

// A player on a painted stage, a clean run state and input, and the frame
// helper.
class PlayerTest : public testing::Test {
protected:
    void SetUp() override
    {
        RunState = {};
        GameInput = {};
        ScriptPlayerEngine();
        CommonSounds = {};
        for (int i = 0; i < COMMON_SOUND_COUNT; ++i) CommonSounds.handles[i] = COMMON_BASE + i;
        map = std::make_unique<PaintedStage>();
        map->Fill(0, 256, MAP_COLUMNS * MAP_CELL, 288, 1);   // flat floor: feet at 255
        player = std::make_unique<Player>(160, 255, 1);
        CallLog.calls.clear();
    }
    void TearDown() override
    {
        RunState = {};
        GameInput = {};
    }

    // The player's share of one game frame; returns Update's result.
    bool Frame(unsigned held = 0)
    {
        Press(held);
        Player &p = *player;
        Stage &s = *map->stage;
        const GameButtons &b = GameInput.buttons;
        if (RunState.items > 0 && p.GetLife() < p.GetMaxLife() && b.item == 1 && !RunState.nineLives) {
            p.AddLife(p.GetMaxLife());
            RunState.items -= 1;
        }
        const bool finished = p.Update(TruncToInt(s.MediumAt(p.x, p.TopY())), TruncToInt(s.MediumAt(p.x, p.y)),
                                       s.TileAttributeAt(p.x, p.y), s.TileAttributeAt(p.x, p.y + 1.0f));
        lastCheck = RunMoveProtocol(p, noObstacles, s, 1);
        s.UpdateCamera(p.x, p.TopY());
        p.DrawPlayer(s.CameraX(), s.CameraY());
        RunState.frameCounter += 1;
        return finished;
    }

    static constexpr int COMMON_BASE = 700;
    std::unique_ptr<PaintedStage> map;
    std::unique_ptr<Player> player;
    ObstacleSlots noObstacles;
    MapHitCheck lastCheck{};
};

} // namespace QnGameTest
