// Character's construction, state frame, life, body box, slot filling and
// view tests (see GameCharacter.h). Movement and the obstacle operations
// are in GameCharacterMove.cpp, drawing in GameCharacterDraw.cpp.

#include "GameCharacter.h"

// Shared by every character; the boss passes it when drawing its minions' common effects.
EffectSheet CommonEffects;

// Life and maxLife start at 0, so a derived class must set them; both media start at 1.0 and
// dropThrough starts true.
Character::Character()
    : keepInMap(false), maxLife(0), life(0), height(0), backWidth(0), frontWidth(0), inAir(false), stateNo(0),
      prevStateNo(0), airborne(false), gravityOn(true), ignoreMap(false), stateEntered(false), wallFront(0),
      wallBack(0), onSlope(false), dropThrough(true), headMedium(1.0f), feetMedium(1.0f), touching(),
      lastMoveX(0.0f), lastMoveY(0.0f), tileAtFeet(0), tileBelowFeet(0), sounds(), effectGraph(0), effectOriginX(0),
      effectOriginY(0), effectCellWidth(0), effectCellHeight(0), effectAnimations(), effects(), sheetEffects(),
      pendingHit(), projectiles(), hidden(false), frozen(false)
{
    // The effect sheet, its table and inAir belong to the derived class;
    // they start zeroed so a class that leaves them alone draws nothing odd.
}

void Character::AddLife(int32_t n)
{
    // Only the top is clamped: maxLife 10, life 8, AddLife(5) leaves 10, while a negative n can
    // take life below zero.
    life += n;
    if (life > maxLife) life = maxLife;
}

float Character::BackEdgeX() const
{
    // facing is 1 or -1, so the back edge lies opposite the facing: x 100, backWidth 16 gives 84
    // facing right and 116 facing left.
    return x - static_cast<float>(facing) * static_cast<float>(backWidth);
}

float Character::FrontEdgeX() const
{
    return x + static_cast<float>(facing) * static_cast<float>(frontWidth);
}

float Character::LeftEdgeX() const
{
    // Facing right, the back edge is the left one; with both widths 16 and x 100, the box spans 84
    // to 116 either way.
    return facing == 1 ? BackEdgeX() : FrontEdgeX();
}

float Character::RightEdgeX() const
{
    return facing == -1 ? BackEdgeX() : FrontEdgeX();
}

float Character::TopY() const
{
    // y is the feet, so with height 56 and y 200 the top is 144.
    return y - static_cast<float>(height);
}

float Character::BottomY() const
{
    return y;
}

bool Character::IsTouching(int32_t j) const
{
    // An index outside the enemy slots reads as not touching rather than reaching past the table.
    return j >= 0 && j < ENEMY_SLOT_COUNT && touching[j];
}

namespace {

// The lowest inactive slot, or null when all are active; every caller then drops its request.
template <typename Slot>
Slot *FirstFree(Slot (&table)[CHARACTER_SLOT_COUNT])
{
    for (Slot &slot : table)
        if (!slot.active) return &slot;
    return nullptr;
}

void FillEffect(EffectSlot &e, int32_t px, int32_t py, bool follow, float vx, float vy, float ax, float ay,
                int32_t facing, int32_t lifetime)
{
    // Resets age and frame counters so a reused slot starts fresh; anim is left for the caller to
    // set.
    e.age = 0;
    e.x = static_cast<float>(px);
    e.y = static_cast<float>(py);
    e.follow = follow;
    e.vx = vx;
    e.vy = vy;
    e.ax = ax;
    e.ay = ay;
    e.facing = facing;
    e.frame = 0;
    e.frameTime = 0;
    e.lifetime = lifetime;
    e.active = true;
}

} // namespace

void Character::SpawnEffectIn(EffectSlot (&table)[CHARACTER_SLOT_COUNT], int32_t px, int32_t py, bool slotFollow,
                              float svx, float svy, float sax, float say, int32_t slotFacing, int32_t anim,
                              int32_t lifetime)
{
    // A full table drops the effect silently.
    EffectSlot *e = FirstFree(table);
    if (e == nullptr) return;
    FillEffect(*e, px, py, slotFollow, svx, svy, sax, say, slotFacing, lifetime);
    e->anim = anim;
}

void Character::SpawnEffect(int32_t px, int32_t py, bool slotFollow, float svx, float svy, float sax, float say,
                            int32_t slotFacing, int32_t anim, int32_t lifetime)
{
    SpawnEffectIn(effects, px, py, slotFollow, svx, svy, sax, say, slotFacing, anim, lifetime);
}

void Character::SpawnSheetEffect(int32_t px, int32_t py, bool slotFollow, float svx, float svy, float sax, float say,
                                 int32_t slotFacing, int32_t number, int32_t lifetime)
{
    EffectSlot *e = FirstFree(sheetEffects);
    if (e == nullptr) return;
    FillEffect(*e, px, py, slotFollow, svx, svy, sax, say, slotFacing, lifetime);
    // No break, so the last animation slot with that number wins; with no match, anim keeps
    // whatever the slot held from its earlier use.
    for (int32_t slot = 0; slot < ANIMATION_SLOT_COUNT; ++slot)
        if (animations[slot].number == number) e->anim = slot;
}

int32_t Character::StartProjectile(int32_t kind)
{
    ProjectileSlot *p = FirstFree(projectiles);
    if (p == nullptr) return -1;
    p->age = 0;
    p->x = p->y = 0.0f;
    p->follow = false;
    p->vx = p->vy = p->ax = p->ay = 0.0f;
    p->facing = facing;
    p->anim = p->frame = p->frameTime = 0;
    p->kind = kind;
    p->step = 0;
    p->active = true;
    // The slot index, or -1 when the table is full; position and motion start zeroed for the
    // caller to set.
    return static_cast<int32_t>(p - projectiles);
}

void Character::ClearSlots()
{
    // Only the active flags change; slot contents stay until the next fill.
    for (EffectSlot &e : effects) e.active = false;
    for (EffectSlot &e : sheetEffects) e.active = false;
    for (ProjectileSlot &p : projectiles) p.active = false;
}

bool Character::IsOnScreen(float px, float py, int32_t originX, int32_t originY, int32_t width, int32_t height,
                           int32_t cellFacing, int32_t camX, int32_t camY)
{
    float left, right;
    // Facing left mirrors the cell about px: px 100, originX -48, width 96 spans 52 to 148 either
    // way.
    if (cellFacing == 1) {
        left = px + static_cast<float>(originX);
        right = left + static_cast<float>(width);
    } else {
        right = px - static_cast<float>(originX);
        left = right - static_cast<float>(width);
    }
    const float top = py + static_cast<float>(originY);
    const float bottom = top + static_cast<float>(height);
    // Any overlap counts, and a cell exactly touching the view's edge counts as visible.
    return !(right < static_cast<float>(camX) || left > static_cast<float>(camX) + static_cast<float>(VIEW_WIDTH) ||
             bottom < static_cast<float>(camY) || top > static_cast<float>(camY) + static_cast<float>(VIEW_HEIGHT));
}

int32_t Character::ScreenEdgeAhead(int32_t camX) const
{
    const float cam = static_cast<float>(camX);
    // Distance from x to the view edge it faces, truncated toward zero: camX 0, x 100 facing right
    // gives VIEW_WIDTH minus 100; negative once x is past that edge.
    return TruncToInt(facing == -1 ? x - cam : cam + static_cast<float>(VIEW_WIDTH) - x);
}

int32_t Character::ScreenEdgeBehind(int32_t camX) const
{
    const float cam = static_cast<float>(camX);
    // The mirror of ScreenEdgeAhead: distance to the view edge behind it.
    return TruncToInt(facing == -1 ? cam + static_cast<float>(VIEW_WIDTH) - x : x - cam);
}
