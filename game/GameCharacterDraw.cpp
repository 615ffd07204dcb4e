// Character drawing (see GameCharacter.h): the body with its optional
// two-pass tint, and the slot tables, each drawn and then advanced in the
// same call (frame timer and loop-back, age, motion, following, expiry), so
// a slot that is not drawn does not move. While the run state's freeze flag
// is set everything is drawn and nothing advances. The game scene calls
// these once per frame after all movement; the player's own drawing
// reuses the projectile pass with its slash sheet.

#include "GameCharacter.h"
#include "GameRunState.h"

#include "Quarn.h"

namespace {

bool IsAnimationIndex(int32_t index)
{
    return index >= 0 && index < ANIMATION_SLOT_COUNT;
}

// Shared by every table: the slot's cell, then (unless frozen) one tick of
// its animation cursor and its age. A slot whose animation index lies
// outside the table draws nothing and keeps its frame.
template <typename Slot>
void DrawSlotCell(const Slot &slot, const SlotSheet &sheet, int32_t turnFacing, int32_t camX, int32_t camY)
{
    if (!IsAnimationIndex(slot.anim)) return;
    const int32_t originX = sheet.mirrorOrigin && turnFacing != 1 ? -sheet.originX - sheet.cellWidth : sheet.originX;
    PutAnimationCell(sheet.animations[slot.anim], slot.frame, slot.x, slot.y, originX, sheet.originY,
                     sheet.cellWidth, sheet.cellHeight, sheet.graph, turnFacing == -1, camX, camY);
}

template <typename Slot>
void TickSlotCursor(Slot &slot, const Animation *animations)
{
    ++slot.frameTime;
    if (IsAnimationIndex(slot.anim)) {
        const Animation &animation = animations[slot.anim];
        const bool validFrame = slot.frame >= 0 && slot.frame < ANIMATION_FRAME_COUNT;
        if (!validFrame || slot.frameTime >= animation.frames[slot.frame].duration) {
            slot.frame = NextAnimationFrame(animation, slot.frame);
            slot.frameTime = 0;
        }
    }
    ++slot.age;
}

template <typename Slot>
void FallAndFollow(Slot &slot, float ownerX, float ownerY)
{
    slot.y += slot.vy;
    slot.vy += slot.ay;
    if (slot.follow) {
        slot.x = ownerX;
        slot.y = ownerY;
    }
}

float Along(int32_t facing, float v)
{
    return static_cast<float>(facing) * v;
}

} // namespace

SlotSheet Character::EffectSheetView() const
{
    return SlotSheet{effectAnimations, effectGraph, effectOriginX, effectOriginY, effectCellWidth, effectCellHeight,
                     false};
}

void Character::DrawBody(int32_t camX, int32_t camY)
{
    if (hidden) return;
    DrawCell(camX, camY);
    DrawSheetEffects(camX, camY);
}

void Character::DrawTintedBody(int32_t camX, int32_t camY)
{
    DrawTintPasses([](Actor &self, int cx, int cy) { static_cast<Character &>(self).DrawBody(cx, cy); }, camX, camY);
}

void Character::DrawCharacter(int32_t camX, int32_t camY)
{
    DrawTintedBody(camX, camY);
    DrawEffects(camX, camY);
}

void Character::DrawEffectTable(EffectSlot (&table)[CHARACTER_SLOT_COUNT], const SlotSheet &sheet, int32_t camX,
                                int32_t camY, bool ownerFacing)
{
    for (EffectSlot &e : table) {
        if (!e.active) continue;
        // Sheet effects belong to the body: mirrored and moved by the
        // owner's facing, which a following one also takes over.
        const int32_t along = ownerFacing ? facing : e.facing;
        DrawSlotCell(e, sheet, along, camX, camY);
        if (RunState.freeze) continue;
        TickSlotCursor(e, sheet.animations);
        e.x += Along(along, e.vx);
        e.vx += e.ax;
        FallAndFollow(e, x, y);
        if (ownerFacing && e.follow) e.facing = facing;
        if (e.age >= e.lifetime) e.active = false;
    }
}

void Character::DrawEffects(int32_t camX, int32_t camY)
{
    DrawEffectTable(effects, EffectSheetView(), camX, camY, false);
}

void Character::DrawCommonEffects(EffectSlot (&table)[CHARACTER_SLOT_COUNT], const EffectSheet &sheet, int32_t camX,
                                  int32_t camY)
{
    DrawEffectTable(table,
                    SlotSheet{sheet.animations, sheet.graph, sheet.originX, sheet.originY, sheet.cellWidth,
                              sheet.cellHeight, false},
                    camX, camY, false);
}

void Character::DrawSheetEffects(int32_t camX, int32_t camY)
{
    DrawEffectTable(sheetEffects, SlotSheet{animations, sheet, offsetX, offsetY, cellWidth, cellHeight, false}, camX,
                    camY, true);
}

void Character::DrawProjectileTable(const SlotSheet &sheet, int32_t camX, int32_t camY)
{
    // Projectiles never expire here: only the owner's logic frees them.
    for (ProjectileSlot &p : projectiles) {
        if (!p.active) continue;
        DrawSlotCell(p, sheet, p.facing, camX, camY);
        if (RunState.freeze) continue;
        TickSlotCursor(p, sheet.animations);
        p.x += Along(p.facing, p.vx);
        p.vx += Along(p.facing, p.ax);
        FallAndFollow(p, x, y);
    }
}

void Character::DrawProjectiles(int32_t camX, int32_t camY)
{
    DrawProjectileTable(EffectSheetView(), camX, camY);
}
