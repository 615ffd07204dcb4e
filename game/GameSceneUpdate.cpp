// The game scene's frame (see GameScene.h): the stage-start banner and the
// pause, the world step (item use, the player, the enemies in slot order
// with their spawn requests, the boss and its minions, blocking and map
// collision, the hits, the camera and the tiles), the phase machine, the
// drawing, the fades and the frame counter. The order is behaviour: a lower
// enemy slot moves, blocks and attacks first, and the phase machine runs
// also while the world is frozen.

#include "GameInput.h"
#include "GameRunState.h"
#include "GameScene.h"
#include "GameScreen.h"

#include "Quarn.h"

namespace {

// bannerTimer starts at 1 and the banner ends once it passes this value, so the banner runs 140
// frames.
constexpr int32_t BANNER_END = 140;
// On this banner frame the second start sound plays and sign 5 goes away, so sign 5 shows from
// frame 31 to 99.
constexpr int32_t BANNER_SECOND_SOUND = 100;
// Signs 0-4 are the letters and this slot is the sign after them. Letter i appears once t exceeds
// 6 * i, so letter 4 shows from frame 25.
constexpr int32_t BANNER_SIGN_LAST = 5;
// Index of the pause sign in signs.
constexpr int32_t SIGN_PAUSE = 6;
// Music volume while paused; resuming sets it back to 255.
constexpr int32_t PAUSED_VOLUME = 127;
// Fade-in alpha is fadeIn * 25, e.g. fadeIn 4 gives 100, and it drops by 25 each frame.
constexpr int32_t FADE_IN_STEP = 25;
// Fade-out alpha is fadeOut * 8.5, truncated: 1 gives 8 and 30 gives 255. The music volume is 255
// minus that alpha.
constexpr float FADE_OUT_STEP = 8.5f;
// RunFades returns true once fadeOut passes 30, after 30 drawn fade frames.
constexpr int32_t FADE_OUT_FRAMES = 30;
constexpr int COMMON_SOUND_START00 = 4;
constexpr int COMMON_SOUND_START01 = 5;
constexpr int COMMON_SOUND_PAUSE = 6;

// True only on the frame the counter equals 1, so a counter that keeps rising past 1 acts once.
bool Pressed(int32_t counter)
{
    return counter == 1;
}

// Stopping first makes the sound start over when it is already playing.
void RestartCommonSound(int index)
{
    Quarn::StopSoundHandle(CommonSounds.handles[index]);
    Quarn::PlaySoundHandle(CommonSounds.handles[index], 1, 1);
}

// A fresh record: the body's speed, no contacts, no solid body stood on.
MapHitCheck FreshCheck(const Character &c)
{
    MapHitCheck check{};
    check.moveX = c.vx;
    check.moveY = c.vy;
    // -1 means no body is stood on. BlockMover can set -2, which blockBy replaces with the
    // blocker's slot.
    check.standingOn = -1.0f;
    return check;
}

// What an enemy, the boss or a minion is given each frame.
struct Readings {
    int32_t head, feet;
    int32_t ahead, below;
};

Readings ReadingsOf(const Stage &s, const Character &c)
{
    // The mediums at the top and at y, then the tile attributes 8 pixels above and below y at the
    // front edge.
    return {TruncToInt(s.MediumAt(c.x, c.TopY())), TruncToInt(s.MediumAt(c.x, c.y)),
            s.TileAttributeAt(c.FrontEdgeX(), c.y - 8.0f), s.TileAttributeAt(c.FrontEdgeX(), c.y + 8.0f)};
}

// One enemy's or the boss's update with its readings. A finishing one is
// deleted before its spawn request could be read; a live one's request is
// made at once, so an enemy spawned into a later slot runs in this pass.
template <typename Body> void UpdateBody(GameScene &scene, Body *&body)
{
    const Stage &s = *scene.stage;
    const Readings r = ReadingsOf(s, *body);
    // A true result means the body is done.
    if (body->Update(r.head, r.feet, scene.player->x, scene.player->y, s.CameraX(), s.CameraY(), r.ahead, r.below)) {
        delete body;
        body = nullptr;
        return;
    }
    const Generater request = body->GetSpawnRequest();
    if (request.kind > KIND_NONE) scene.SpawnEnemy(request.kind, request.x, request.y, request.facing);
}

} // namespace

bool GameScene::Update()
{
    RunBanner();
    RunPause();
    // Banner and pause run first, so a freeze they set or clear takes effect in this same frame.
    if (!RunState.freeze) StepWorld();
    if (RunState.phase > PHASE_PLAY) {
        switch (RunState.phase) {
        case PHASE_SECTION_TRANSITION: RunSectionTransition(); break;
        case PHASE_BOSS_ENTRANCE: RunBossEntrance(); break;
        case PHASE_AFTER_BOSS: RunAfterBoss(); break;
        case PHASE_STAGE_CLEAR: RunStageClear(); break;
        default: break;
        }
        // phaseTimer counts only the frames outside PHASE_PLAY.
        RunState.phaseTimer += 1;
    }
    // Preloading and spawning are tried only while no boss exists; the second check skips the
    // spawn once the boss is there.
    if (boss == nullptr) PreloadBossIfNear(false);
    if (boss == nullptr) SpawnBossIfDue();
    // Progress is checked only during play, after the world has stepped.
    if (RunState.phase == PHASE_PLAY) CheckProgress();
    DrawWorld();
    if (fadeIn > 0) {
        FadeScreen(0, 0, 0, fadeIn * FADE_IN_STEP);
        fadeIn -= 1;
        // The banner starts on the next frame, because RunBanner has already run in this one.
        if (fadeIn == 0) bannerTimer = 1;
    }
    // Checked again on every frame while the player is dying.
    if (player->GetStateNo() == PLAYER_DYING) StopAllMusic();
    const bool over = RunFades();
    // Counts every frame, including paused and frozen ones.
    RunState.frameCounter += 1;
    return over;
}

void GameScene::RunBanner()
{
    if (bannerTimer <= 0) return;
    const int32_t t = bannerTimer;
    // Every sign is hidden first and the ones due at t are shown again, so visibility depends on t
    // alone.
    for (ControlSign *sign : signs)
        if (sign != nullptr) sign->SetVisible(false);
    if (t == 1) RestartCommonSound(COMMON_SOUND_START00);
    if (t == BANNER_SECOND_SOUND) RestartCommonSound(COMMON_SOUND_START01);
    // The letters come in six frames apart, then the sign.
    for (int32_t letter = 0; letter < BANNER_SIGN_LAST; ++letter)
        if (t > 6 * letter && signs[letter] != nullptr) signs[letter]->SetVisible(true);
    if (t > 30 && t < BANNER_SECOND_SOUND && signs[BANNER_SIGN_LAST] != nullptr)
        signs[BANNER_SIGN_LAST]->SetVisible(true);
    bannerTimer += 1;
    if (bannerTimer > BANNER_END) {
        for (ControlSign *sign : signs)
            if (sign != nullptr) sign->SetVisible(false);
        bannerTimer = 0;
        // The end of the banner unfreezes the world and starts music loop 0.
        RunState.freeze = false;
        PlayMusicLoop(0);
    }
}

void GameScene::RunPause()
{
    const GameButtons &b = GameInput.buttons;
    ControlSign *sign = signs[SIGN_PAUSE];
    if (paused) {
        // Shown again on each paused frame.
        if (sign != nullptr) sign->SetVisible(true);
        // Either the pause button or the item button resumes.
        if (Pressed(b.pause) || Pressed(b.item)) {
            if (sign != nullptr) sign->SetVisible(false);
            RunState.freeze = false;
            paused = false;
            SetMusicVolume(255);
        }
        // Returning here stops the press that resumed from pausing again in this frame.
        return;
    }
    // Pausing needs an unfrozen world, a living player and the play phase.
    if (!RunState.freeze && player->GetLife() > 0 && RunState.phase == PHASE_PLAY && Pressed(b.pause)) {
        RestartCommonSound(COMMON_SOUND_PAUSE);
        SetMusicVolume(PAUSED_VOLUME);
        RunState.freeze = true;
        paused = true;
    }
}

void GameScene::StepWorld()
{
    Player &p = *player;
    Stage &s = *stage;
    // An item refills life only when life is below max, not during nineLives, and only before the
    // player has finished.
    if (!playerFinished && RunState.items > 0 && p.GetLife() < p.GetMaxLife() && Pressed(GameInput.buttons.item) &&
        !RunState.nineLives) {
        p.AddLife(p.GetMaxLife());
        RunState.items -= 1;
    }
    // The player gets the mediums at its top and at y, and the tile attributes at y and one pixel
    // below. A true result starts the fade-out in RunFades.
    playerFinished = p.Update(TruncToInt(s.MediumAt(p.x, p.TopY())), TruncToInt(s.MediumAt(p.x, p.y)),
                              s.TileAttributeAt(p.x, p.y), s.TileAttributeAt(p.x, p.y + 1.0f));
    UpdateEnemies();
    UpdateBoss();
    CollideBodies();
    HitWithProjectiles();
    AttackThePlayer();
    // The camera follows after all movement and hits, so DrawWorld uses this frame's positions.
    s.UpdateCamera(p.x, p.TopY());
    s.StepTileAnimations();
}

void GameScene::UpdateEnemies()
{
    // Slot order: a lower slot moves first.
    for (Enemy *&enemy : enemies)
        if (enemy != nullptr) UpdateBody(*this, enemy);
}

void GameScene::UpdateBoss()
{
    if (boss == nullptr) return;
    UpdateBody(*this, boss);
    if (boss == nullptr) return;   // gone, and its minions with it
    const Stage &s = *stage;
    const Player &p = *player;
    for (int32_t slot = 0; slot < BOSS_MINION_COUNT; ++slot) {
        if (!boss->MinionAlive(slot)) continue;
        // Each minion gets the same readings that ReadingsOf gives a body, taken from its own
        // slot.
        const float mx = boss->X(slot);
        const float my = boss->Y(slot);
        const float ahead = boss->FrontEdgeX(slot);
        if (boss->UpdateMinion(slot, TruncToInt(s.MediumAt(mx, boss->TopY(slot))), TruncToInt(s.MediumAt(mx, my)),
                               p.x, p.y, s.CameraX(), s.CameraY(), s.TileAttributeAt(ahead, my - 8.0f),
                               s.TileAttributeAt(ahead, my + 8.0f)))
            boss->DeleteMinion(slot);
    }
}

void GameScene::MoveMinionsThroughMap()
{
    Stage &s = *stage;
    // Minions go through the map only: enemies never block them.
    for (int32_t slot = 0; slot < BOSS_MINION_COUNT; ++slot) {
        if (!boss->MinionAlive(slot)) continue;
        // The move fields stay zero; the minion's velocity goes to MapCollide directly instead of
        // through the record.
        MapHitCheck check{};
        check.standingOn = -1.0f;
        const float xs[2] = {boss->LeftEdgeX(slot), boss->RightEdgeX(slot)};
        const float ys[2] = {boss->TopY(slot), boss->Y(slot)};
        const float mx = boss->X(slot);
        const float my = boss->Y(slot);
        // Map collision mode 0, as for enemies; the player passes 1.
        s.MapCollide(0, check, xs, ys, mx, my, boss->VelocityX(slot), boss->VelocityY(slot),
                     static_cast<uint8_t>(boss->IsAirborne(slot)), static_cast<uint8_t>(boss->IsOnSlope(slot)));
        boss->ApplyMinionMove(slot, check, s.MediumAt(mx, my));
    }
}

// Each enemy, in slot order, is blocked by the other solid enemies where they stand at that
// moment, so a lower slot has already moved and a higher one has not. It then meets the map. Only
// enemies act as blockers, never the boss.
void GameScene::CollideBodies()
{
    Stage &s = *stage;
    Player &p = *player;
    MapHitCheck playerCheck = FreshCheck(p);
    const float playerXs[2] = {p.LeftEdgeX(), p.RightEdgeX()};
    const float playerYs[2] = {p.TopY(), p.BottomY()};
    // Blocks the mover's record by the solid body in slot j.
    auto blockBy = [&](int32_t j, Character &mover, MapHitCheck &check, const float xs[2], const float ys[2]) {
        Enemy &blocker = *enemies[j];
        // BlockMover returns the horizontal move left after blocking, which replaces moveX for the
        // next blocker.
        check.moveX = blocker.BlockMover(blocker.solidKind, blocker.stoodOn, mover.IsTouching(j), check, xs, ys,
                                         mover.x, mover.y, check.moveX, check.moveY, mover.IsAirborne());
        // -2 marks that the mover now stands on this blocker, and the slot number replaces it.
        if (check.standingOn == -2.0f) check.standingOn = static_cast<float>(j);
    };
    auto moveThroughMap = [&](Character &mover) {
        MapHitCheck check = FreshCheck(mover);
        const float xs[2] = {mover.LeftEdgeX(), mover.RightEdgeX()};
        const float ys[2] = {mover.TopY(), mover.BottomY()};
        // A mover never blocks itself, and non-solid enemies block nothing.
        for (int32_t j = 0; j < ENEMY_SLOT_COUNT; ++j)
            if (enemies[j] != nullptr && enemies[j] != &mover && enemies[j]->solidKind != SOLID_NONE)
                blockBy(j, mover, check, xs, ys);
        // MapCollide's result becomes the final horizontal move.
        check.moveX = s.MapCollide(0, check, xs, ys, mover.x, mover.y, check.moveX, check.moveY,
                                   static_cast<uint8_t>(mover.IsAirborne()),
                                   static_cast<uint8_t>(mover.IsOnSlope()));
        // MediumAt is read at the position from before ApplyMove.
        mover.ApplyMove(check, s.MediumAt(mover.x, mover.y));
    };
    for (int32_t i = 0; i < ENEMY_SLOT_COUNT; ++i) {
        if (enemies[i] == nullptr) continue;
        moveThroughMap(*enemies[i]);
        // A solid enemy blocks the player where it now stands.
        if (enemies[i]->solidKind != SOLID_NONE) blockBy(i, p, playerCheck, playerXs, playerYs);
    }
    if (boss != nullptr) {
        moveThroughMap(*boss);
        MoveMinionsThroughMap();
    }
    // The player goes through the map last, with the blocks of every solid enemy gathered in its
    // record. Its edges, taken at the start, still hold because it has not moved yet.
    playerCheck.moveX = s.MapCollide(1, playerCheck, playerXs, playerYs, p.x, p.y, playerCheck.moveX,
                                     playerCheck.moveY, static_cast<uint8_t>(p.IsAirborne()),
                                     static_cast<uint8_t>(p.IsOnSlope()));
    p.ApplyMove(playerCheck, s.MediumAt(p.x, p.y));
}

void GameScene::HitWithProjectiles()
{
    const Player &p = *player;
    // A generic lambda serves both enemies and the boss, and every active projectile slot is
    // offered to each target.
    auto hitAll = [&](auto &target) {
        for (int32_t k = 0; k < CHARACTER_SLOT_COUNT; ++k) {
            if (!p.IsProjectileActive(k)) continue;
            const ProjectileSlot projectile = p.GetProjectile(k);
            target.TakeProjectileHit(projectile, p.GetSlashAnimation(projectile.anim));
        }
    };
    for (Enemy *enemy : enemies)
        if (enemy != nullptr) hitAll(*enemy);
    if (boss != nullptr) hitAll(*boss);
}

void GameScene::AttackThePlayer()
{
    Player &p = *player;
    // The player's pending hit is read afresh for each attacker, so a later
    // one sees what an earlier one landed.
    auto attack = [&](auto &attacker) {
        p.ReceiveHit(attacker.AttackPlayer(p.GetPendingHit(), p.Facing(), TruncToInt(p.x), TruncToInt(p.y),
                                           p.CurrentFrame(), p.CurrentAnimation()));
    };
    // Enemies attack in slot order, and the boss attacks last.
    for (Enemy *enemy : enemies)
        if (enemy != nullptr) attack(*enemy);
    if (boss != nullptr) attack(*boss);
}

void GameScene::DrawWorld()
{
    Stage &s = *stage;
    const int32_t camX = s.CameraX();
    const int32_t camY = s.CameraY();
    // Drawn back to front, from the background layers to the signs.
    s.DrawBackground();
    s.DrawWallLayer();
    s.DrawChipLayer();
    if (boss != nullptr) {
        boss->DrawWithMinions(camX, camY);
        // Boss projectiles go under the player; enemy projectiles go over it.
        boss->DrawProjectiles(camX, camY);
        boss->DrawCommonEffects(boss->commonEffects, CommonEffects, camX, camY);
    }
    for (Enemy *enemy : enemies) {
        if (enemy == nullptr) continue;
        enemy->DrawCharacter(camX, camY);
        enemy->DrawCommonEffects(enemy->commonEffects, CommonEffects, camX, camY);
    }
    player->DrawPlayer(camX, camY);
    for (Enemy *enemy : enemies)
        if (enemy != nullptr) enemy->DrawProjectiles(camX, camY);
    s.DrawForegroundLayer();
    // The flash covers the world but not the HUD or the signs.
    if (RunState.flashRequested) {
        const int32_t *c = RunState.flashColor;
        FadeScreen(c[0], c[1], c[2], c[3]);
    }
    DrawHud();
    // Signs draw last, on top, as RunBanner and RunPause set them in this frame.
    for (ControlSign *sign : signs)
        if (sign != nullptr && sign->IsVisible()) sign->UpdateAndDraw();
}

bool GameScene::RunFades()
{
    // A finished player starts the fade-out; a fade already started runs on even without one.
    if (playerFinished && fadeOut == 0) fadeOut = 1;
    if (fadeOut <= 0) return false;
    const int32_t alpha = static_cast<int32_t>(static_cast<float>(fadeOut) * FADE_OUT_STEP);
    FadeScreen(0, 0, 0, alpha);
    // The music fades out together with the screen.
    SetMusicVolume(255 - alpha);
    fadeOut += 1;
    if (fadeOut <= FADE_OUT_FRAMES) return false;
    // The phase goes back to play before the scene ends.
    RunState.phase = PHASE_PLAY;
    // A finished player costs a life; any other completed fade moves to the next stage and resets
    // progress.
    if (playerFinished) {
        RunState.lives -= 1;
    } else {
        RunState.stage += 1;
        RunState.progress = 0;
    }
    return true;
}
