// The player's slashes as attack projectiles, the dash afterimages and the
// player's drawing (see GamePlayer.h). A slash is a projectile whose kind is
// the number of the state that started it; UpdateAttacks, called by Update
// after the state handler and the animation tick, fills in its hit, keeps it
// on the player and ends it. Its age grows only when it is drawn, so a slash
// started during Update is seen at age 0 by the same frame's UpdateAttacks.

#include "GamePlayer.h"
#include "GameRunState.h"

#include "Quarn.h"

namespace {

// How each kind of slash hits, follows and ends.
enum class SlashEnd {
    Animation,          // age + 1 >= duration, or a hurt or dying player
    AnimationOrState,   // age + 1 >= duration, or the state is no longer the kind
    StateOnly,          // the state is no longer the kind
    HeldAirSlash,       // age >= duration outside the air slash, or a hurt or dying player
};

struct SlashKind {
    int32_t kind;
    int32_t damage;
    int32_t priority;
    bool alwaysFollows;   // the walking slash follows only while walking
    SlashEnd end;
};

constexpr SlashKind SLASH_KINDS[] = {
    {PLAYER_WALKING_SLASH, 6, 5, false, SlashEnd::Animation},
    {PLAYER_VICTORY, 8, 7, true, SlashEnd::StateOnly},
    {PLAYER_SLASH_1, 8, 7, true, SlashEnd::AnimationOrState},
    {PLAYER_SLASH_2, 9, 8, true, SlashEnd::AnimationOrState},
    {PLAYER_SLASH_3, 10, 9, true, SlashEnd::AnimationOrState},
    {PLAYER_DASH_SLASH, 10, 3, true, SlashEnd::Animation},
    {PLAYER_AIR_SLASH, 8, 1, true, SlashEnd::HeldAirSlash},
    {PLAYER_WALL_SLASH, 8, 1, true, SlashEnd::Animation},
};

constexpr int32_t AIR_SLASH_HELD_DAMAGE = 10;

const SlashKind *FindSlashKind(int32_t kind)
{
    for (const SlashKind &k : SLASH_KINDS)
        if (k.kind == kind) return &k;
    return nullptr;
}

bool IsSlotIndex(int32_t k)
{
    return k >= 0 && k < CHARACTER_SLOT_COUNT;
}

} // namespace

int32_t Player::StartProjectile(int32_t kind)
{
    const int32_t slot = Character::StartProjectile(kind);
    if (slot >= 0) projectiles[slot].hit.attackId = nextAttackId++;
    return slot;
}

void Player::SelectSlashAnimation(int32_t slot, int32_t number)
{
    if (!IsSlotIndex(slot)) return;
    int32_t found = -1;
    for (int32_t i = 0; i < ANIMATION_SLOT_COUNT; ++i)
        if (slashAnimations[i].number == number) found = i;
    if (found < 0) return;
    ProjectileSlot &p = projectiles[slot];
    p.anim = found;
    p.frame = 0;
    p.frameTime = 0;
}

void Player::UpdateAttacks()
{
    liveAttacks = 0;
    const bool hurt = stateNo == PLAYER_HURT || stateNo == PLAYER_DYING;
    for (int32_t slot = 0; slot < CHARACTER_SLOT_COUNT; ++slot) {
        ProjectileSlot &p = projectiles[slot];
        if (!p.active) continue;
        const SlashKind *k = FindSlashKind(p.kind);
        if (k == nullptr) continue;
        liveAttacks += 1;
        auto duration = [&] { return p.anim >= 0 && p.anim < ANIMATION_SLOT_COUNT ? slashAnimations[p.anim].totalTime : 0; };

        p.hit.active = true;
        p.hit.damage = k->end == SlashEnd::HeldAirSlash && p.age >= duration() ? AIR_SLASH_HELD_DAMAGE : k->damage;
        p.hit.priority = k->priority;
        p.hit.knockbackX = -0.5f;
        p.hit.launches = false;
        p.hit.severs = true;
        p.hit.hurtTime = 15;
        p.hit.invincibleTime = 60;

        const bool follows = k->alwaysFollows || stateNo == PLAYER_WALKING_SLASH;
        p.follow = follows;
        if (follows || p.age == 0) {
            p.x = x;
            p.y = y;
            p.facing = facing;
        }
        if (p.age == 0) SelectSlashAnimation(slot, p.kind);

        bool ends = false;
        switch (k->end) {
        case SlashEnd::Animation: ends = p.age + 1 >= duration() || hurt; break;
        case SlashEnd::AnimationOrState: ends = p.age + 1 >= duration() || stateNo != p.kind; break;
        case SlashEnd::StateOnly: ends = stateNo != p.kind; break;
        case SlashEnd::HeldAirSlash: ends = (p.age >= duration() && stateNo != PLAYER_AIR_SLASH) || hurt; break;
        }
        if (ends) p.active = false;
    }
}

ProjectileSlot Player::GetProjectile(int32_t k) const
{
    return IsSlotIndex(k) ? projectiles[k] : ProjectileSlot{};
}

bool Player::IsProjectileActive(int32_t k) const
{
    return IsSlotIndex(k) && projectiles[k].active;
}

Animation Player::GetSlashAnimation(int32_t i) const
{
    return i >= 0 && i < ANIMATION_SLOT_COUNT ? slashAnimations[i] : Animation{};
}

void Player::AddAfterimage(int32_t px, int32_t py, int32_t imageFacing, int32_t anim, int32_t frame, int32_t lifetime)
{
    for (AfterimageSlot &a : afterimages) {
        if (a.active) continue;
        a = AfterimageSlot{px, py, imageFacing, anim, frame, 0, lifetime, true};
        return;
    }
}

void Player::DrawAfterimages(int32_t camX, int32_t camY)
{
    for (AfterimageSlot &a : afterimages) {
        if (!a.active) continue;
        // The oldest image is the most opaque. A lifetime of -1 would divide
        // by zero: it fades like lifetime 0.
        const int64_t span = static_cast<int64_t>(a.lifetime) + 1;
        const int64_t step = span == 0 ? 0 : 200 / span;
        const int alpha = static_cast<int>(200 - step * (static_cast<int64_t>(a.lifetime) - a.age));
        Quarn::SetBrightColor(255, 0, 0);
        Quarn::SelectBlendMode(Quarn::BLEND_ALPHA, alpha);
        if (a.anim >= 0 && a.anim < ANIMATION_SLOT_COUNT)
            PutAnimationCell(animations[a.anim], a.frame, static_cast<float>(a.x), static_cast<float>(a.y), offsetX,
                             offsetY, cellWidth, cellHeight, sheet, a.facing == -1, camX, camY);
        Quarn::SetBrightColor(255, 255, 255);
        Quarn::SelectBlendMode(Quarn::BLEND_NONE, 255);
        if (RunState.freeze) continue;
        a.age += 1;
        if (a.age >= a.lifetime) a.active = false;
    }
}

void Player::DrawSlashProjectiles(int32_t camX, int32_t camY)
{
    DrawProjectileTable(SlotSheet{slashAnimations, slashGraph, slashOriginX, slashOriginY, slashCellWidth,
                                  slashCellHeight, true},
                        camX, camY);
}

void Player::DrawPlayer(int32_t camX, int32_t camY)
{
    DrawAfterimages(camX, camY);
    DrawTintedBody(camX, camY);
    DrawSlashProjectiles(camX, camY);
    DrawEffects(camX, camY);
}
