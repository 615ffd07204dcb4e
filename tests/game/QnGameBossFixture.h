// The boss's fixture for the recording program of the game scene: boss 0
// made from the generated files on a painted arena (floor under feet at
// y 255), run in the game scene's order (its update, its minions' updates
// and moves through the map, its own move, the drawing that moves its
// slots), with the shared sounds and the explosion recorded, and the
// game's random numbers followed beside the game.
#pragma once

#include "GameBoss.h"
#include "GamePlayer.h"
#include "GameRandom.h"
#include "GameRunState.h"
#include "QnGameCharacterSupport.h"
#include "QnGameRecordingEngine.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace QnGameTest {

constexpr int32_t FLOOR_FEET = 255;
constexpr int COMMON_BASE = 700;   // CommonSounds entry i is handle 700 + i
constexpr int32_t EXPLOSION_FRAMES = 12;

// The game's generator, run beside the game's.
struct Draws {
    uint32_t state;
    int32_t Next()
    {
        state = state * 214013u + 2531011u;
        return static_cast<int32_t>((state >> 16) & 0x7FFF);
    }
};

class BossTest : public testing::Test {
protected:
    void SetUp() override
    {
        QnGameTest::ResetRecordingEngine();
        RunState = {};
        ResetRunState();
        for (int i = 0; i < COMMON_SOUND_COUNT; ++i) CommonSounds.handles[i] = COMMON_BASE + i;
        CommonEffects = {};
        CommonEffects.animations[1].number = 1;
        CommonEffects.animations[1].frames[0] = {0, 0, EXPLOSION_FRAMES};
        CommonEffects.animations[1].frames[1] = {FRAME_LIST_END, 0, 1};
        CommonEffects.animations[1].totalTime = EXPLOSION_FRAMES;
        GameRandomState.state = 1;
        map = std::make_unique<QnGameTest::PaintedStage>();
        map->Fill(0, 256, MAP_COLUMNS * MAP_CELL, 288, 1);
    }
    void TearDown() override
    {
        boss.reset();
        RunState = {};
        CommonSounds = {};
        CommonEffects = {};
        GameRandomState.state = 1;
    }
    // Boss 0, standing in the arena unless a height is given.
    Boss &Make(int32_t x = 250, int32_t y = FLOOR_FEET, int32_t facing = -1)
    {
        boss = std::make_unique<Boss>(0, x, y, facing);
        return *boss;
    }
    // Landed and waiting, as the game scene finds it when the fight starts.
    Boss &Waiting(int32_t x = 250, int32_t facing = -1)
    {
        Boss &b = Make(x, FLOOR_FEET, facing);
        for (int f = 0; f < 200 && b.GetStateNo() != STATE_PARKED; ++f) Frame();
        EXPECT_EQ(b.GetStateNo(), STATE_PARKED);
        return b;
    }
    // One frame in the game scene's order; true when the boss is to be deleted.
    bool Frame()
    {
        QnGameTest::CallLog.calls.clear();
        Stage &s = *map->stage;
        Boss &b = *boss;
        if (b.Update(TruncToInt(s.MediumAt(b.x, b.TopY())), TruncToInt(s.MediumAt(b.x, b.y)), px, py, camX, camY,
                     s.TileAttributeAt(b.FrontEdgeX(), b.y - 8.0f), s.TileAttributeAt(b.FrontEdgeX(), b.y + 8.0f)))
            return true;
        for (int32_t slot = 0; slot < BOSS_MINION_COUNT; ++slot) {
            if (!b.MinionAlive(slot)) continue;
            const float ahead = b.FrontEdgeX(slot);
            if (b.UpdateMinion(slot, TruncToInt(s.MediumAt(b.X(slot), b.TopY(slot))),
                               TruncToInt(s.MediumAt(b.X(slot), b.Y(slot))), px, py, camX, camY,
                               s.TileAttributeAt(ahead, b.Y(slot) - 8.0f), s.TileAttributeAt(ahead, b.Y(slot) + 8.0f)))
                b.DeleteMinion(slot);
        }
        QnGameTest::RunMoveProtocol(b, none, s);
        for (BossMinion *minion : b.minions)
            if (minion != nullptr) QnGameTest::RunMoveProtocol(*minion, none, s);
        b.DrawWithMinions(camX, camY);
        b.DrawProjectiles(camX, camY);
        b.DrawCommonEffects(b.commonEffects, CommonEffects, camX, camY);
        return false;
    }
    bool Called(const std::string &call) const
    {
        for (const std::string &c : QnGameTest::CallLog.calls)
            if (c == call) return true;
        return false;
    }
    static std::string Play(int handle) { return "PlaySoundHandle " + std::to_string(handle) + ",1,1"; }
    static std::string Stop(int handle) { return "StopSoundHandle " + std::to_string(handle); }
    int Minions() const
    {
        int n = 0;
        for (int32_t slot = 0; slot < BOSS_MINION_COUNT; ++slot) n += boss->MinionAlive(slot) ? 1 : 0;
        return n;
    }
    int TotalTime(int32_t number) const { return boss->animations[boss->FindAnimationSlot(number)].totalTime; }
    static HitRecord Stroke(int32_t damage, int32_t attackId, int32_t priority = 1)
    {
        return QnGameTest::StrokeHit(damage, attackId, priority);
    }
    // A stroke the size of the whole arena at the boss's feet.
    ProjectileSlot StrokeOver(const Boss &b, HitRecord hit) const
    {
        ProjectileSlot p{};
        p.active = true;
        p.facing = 1;
        p.x = b.x;
        p.y = b.y;
        p.hit = hit;
        return p;
    }
    static Animation Everywhere()
    {
        Animation a{};
        a.number = 1;
        a.frames[0] = {0, 0, 4};
        a.frames[1] = {FRAME_LIST_END, 0, 1};
        a.boxes[0][0] = {-400, -400, 400, 400};
        a.totalTime = 4;
        return a;
    }
    // Sends the boss into its defeat with a killing stroke; the frame of the
    // stroke is its defeat's timer 0.
    void Defeat(bool severs = false)
    {
        HitRecord killing = Stroke(boss->GetLife(), 77);
        killing.severs = severs;
        boss->pendingHit = killing;
        Frame();
        ASSERT_EQ(boss->GetStateNo(), STATE_DYING);
    }

    std::unique_ptr<QnGameTest::PaintedStage> map;
    std::unique_ptr<Boss> boss;
    QnGameTest::ObstacleSlots none;
    float px = 40.0f;
    float py = static_cast<float>(FLOOR_FEET);
    int32_t camX = 0;
    int32_t camY = 100;
};

} // namespace QnGameTest
