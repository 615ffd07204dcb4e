// What the enemy behaviour tests share, in the recording program of the
// game scene: each kind made from its generated template on a painted floor
// (feet at y 255), a scripted player position, and the enemy's share of a
// game frame in the scene's order (its update, its move through the map,
// the drawing that moves its slots); sounds are read from the call log.
#pragma once

#include "GameEnemy.h"
#include "GamePlayer.h"
#include "GameRunState.h"
#include "GameScene.h"
#include "QnGameCharacterSupport.h"
#include "QnGameRecordingEngine.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace QnGameTest {

constexpr int32_t FLOOR_FEET = 255;

class EnemyBehaviourTest : public testing::Test {
protected:
    void SetUp() override
    {
        ResetRecordingEngine();
        RunState = {};
        ResetRunState();
        CommonSounds = {};
        CommonEffects = {};
        map = std::make_unique<PaintedStage>();
        map->Fill(0, 256, MAP_COLUMNS * MAP_CELL, 288, 1);
    }
    void TearDown() override { RunState = {}; }
    // Row 0 makes a spawned enemy, which never respawns.
    std::unique_ptr<Enemy> Make(int32_t kind, int32_t x, int32_t facing = 1, int32_t row = 3, int32_t feet = FLOOR_FEET)
    {
        type = std::make_unique<EnemyType>();
        LoadEnemyType(*type, kind, 5);
        camX = x - 160;
        return std::make_unique<Enemy>(kind, row, row == 0 ? 0 : 5, type->sheet, type->animations, type->sounds, x,
                                       feet, facing);
    }
    // The enemy's update with the player at (px, py).
    bool Step(Enemy &e)
    {
        Stage &s = *map->stage;
        return e.Update(TruncToInt(s.MediumAt(e.x, e.TopY())), TruncToInt(s.MediumAt(e.x, e.y)), px, py, camX, camY,
                        s.TileAttributeAt(e.FrontEdgeX(), e.y - 8.0f), s.TileAttributeAt(e.FrontEdgeX(), e.y + 8.0f));
    }
    // Its move and the drawing that moves its slots.
    void Move(Enemy &e)
    {
        RunMoveProtocol(e, none, *map->stage);
        e.DrawCharacter(camX, camY);
        e.DrawCommonEffects(e.commonEffects, CommonEffects, camX, camY);
        e.DrawProjectiles(camX, camY);
    }
    bool Frame(Enemy &e)
    {
        CallLog.calls.clear();
        const bool finished = Step(e);
        Move(e);
        return finished;
    }
    static bool PlayedSound(const Enemy &e, int n)
    {
        const std::string call = "PlaySoundHandle " + std::to_string(e.sounds[n]) + ",1,1";
        for (const std::string &c : CallLog.calls)
            if (c == call) return true;
        return false;
    }
    int FramesUntilState(Enemy &e, int32_t state, int limit = 400)
    {
        for (int f = 0; f < limit; ++f) {
            Frame(e);
            if (e.GetStateNo() == state) return f;
        }
        return -1;
    }
    // Frames spent in the state it is in, from the one that entered it,
    // which has run already; it is then in its next state.
    int FramesInState(Enemy &e, int limit = 400)
    {
        const int32_t state = e.GetStateNo();
        int frames = 1;
        for (; frames < limit; ++frames) {
            Frame(e);
            if (e.GetStateNo() != state) break;
        }
        return frames;
    }
    // The shot in the slot, told it landed or aged, bursts on its next
    // frame: harmless and still on the burst animation, freed at its end.
    void ExpectBurst(Enemy &e, int slot, int32_t burstNumber)
    {
        const ProjectileSlot &p = e.projectiles[slot];
        Frame(e);
        EXPECT_EQ(p.step, 1);
        EXPECT_EQ(e.effectAnimations[p.anim].number, burstNumber);
        EXPECT_FALSE(p.hit.active);
        EXPECT_EQ(p.vx, 0.0f);
        int frames = 0;
        for (; frames < 100 && p.active; ++frames) Frame(e);
        EXPECT_LT(frames, 100) << "freed at the burst's end";
    }
    static int ActiveProjectiles(const Enemy &e)
    {
        int n = 0;
        for (const ProjectileSlot &p : e.projectiles) n += p.active ? 1 : 0;
        return n;
    }

    std::unique_ptr<PaintedStage> map;
    std::unique_ptr<EnemyType> type;
    ObstacleSlots none;
    float px = 0.0f;
    float py = static_cast<float>(FLOOR_FEET);
    int32_t camX = 0;
    int32_t camY = 100;
};


} // namespace QnGameTest
