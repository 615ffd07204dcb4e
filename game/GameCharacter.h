// The common base of everything in the game scene that moves, fights and can
// be hurt: the player, enemies, the boss and its minions. A Character is an
// Actor with a numbered state frame, life, a body box measured from the
// feet, the contact flags its movement fills in, a second sheet for effects,
// two tables of visual effect slots, a table of attack projectiles, a
// pending hit and sound handles. Derived classes own their state machines
// (their own ChangeState and DispatchState, called directly: nothing is
// virtual); the game scene moves every character through ApplyMove after
// clipping the move against obstacles (BlockMover) and the map, and draws
// it through the draw calls below, which also advance the slots.
//
// With its two animation tables a character is about a megabyte: create it
// on the heap.
#pragma once

#include "GameActor.h"
#include "GameStage.h"

#include <cstdint>

constexpr int CHARACTER_SLOT_COUNT = 30;     // effects, sheet effects and projectiles each
constexpr int CHARACTER_SOUND_COUNT = 30;
constexpr int ENEMY_SLOT_COUNT = 128;        // the game scene's enemy slots, as touching indexes
constexpr int VIEW_WIDTH = 320;
constexpr int VIEW_HEIGHT = 240;

// Obstacle kinds of an enemy's body.
constexpr int32_t SOLID_NONE = 0;
constexpr int32_t SOLID_BLOCK = 1;
constexpr int32_t SOLID_PLATFORM = 2;

// The state numbers every enemy, the boss and its minions share; each class
// numbers its other states in an enumeration of its own beside its class,
// and where a state shows one animation the animation has the state's number.
enum SharedState : int32_t {
    STATE_IDLE = 0,       // the kind's own idle state
    STATE_IN_AIR = 41,
    STATE_HURT = 5000,
    STATE_DYING = 5200,
    STATE_DEAD = 5300,    // hidden while its projectiles and effects end
    STATE_PARKED = 5900,  // at its spawn point out of view
};

// A sheet of effect cells shared by the game scene's characters (the
// common effects every enemy draws its third table from).
struct EffectSheet {
    int32_t graph{};
    int32_t originX{}, originY{};      // the cell's top-left corner from the slot position
    int32_t cellWidth{}, cellHeight{};
    Animation animations[ANIMATION_SLOT_COUNT]{};
};

// The explosions every enemy, the boss and its minions play in their common
// effect slots; the game scene loads the sheet when it starts and its end
// releases the graph.
extern EffectSheet CommonEffects;

// Where a slot table is drawn from. A sheet whose cells are not centred on
// the slot position (the player's slashes) mirrors the origin with the
// slot's facing.
struct SlotSheet {
    const Animation *animations{};   // ANIMATION_SLOT_COUNT of them
    int32_t graph{};
    int32_t originX{}, originY{};
    int32_t cellWidth{}, cellHeight{};
    bool mirrorOrigin{};
};

// One hit: carried by a projectile or a body attack and, as a character's
// pendingHit, waiting for the victim's own update.
struct HitRecord {
    bool active{};
    int32_t damage{};          // negative heals
    float knockbackX{};        // along the victim's own facing
    float knockbackY{};
    bool launches{};
    int32_t priority{};
    bool severs{};
    int32_t attackId{};        // the player's attack serial; 0 for map hazards
    int32_t hurtTime{};
    int32_t invincibleTime{};  // in pendingHit, the invincibility frames still left
};

// The hit the map's hazards and the enemies' bodies and projectiles deal:
// pushed back, priority 1, hurt for 15 frames, 60 frames of invincibility.
HitRecord PlainHit(int32_t damage, int32_t attackId);

// A visual effect; it never hits anything.
struct EffectSlot {
    float x{}, y{};
    float vx{}, vy{};            // vx along the facing
    float ax{}, ay{};
    bool follow{};             // takes the owner's position after every move and tick
    int32_t facing{};
    int32_t anim{};            // index into the table the slot is drawn from
    int32_t frame{};
    int32_t frameTime{};
    int32_t age{};
    int32_t lifetime{};        // frees itself when age reaches it
    bool active{};
};

// An attack projectile; only the owner's logic frees it.
struct ProjectileSlot {
    float x{}, y{};
    float vx{}, vy{};            // vx and ax along the facing
    float ax{}, ay{};
    bool follow{};
    int32_t facing{};
    int32_t anim{};
    int32_t frame{};
    int32_t frameTime{};
    int32_t age{};
    int32_t kind{};            // the player's: the attacking state's number
    int32_t step{};            // the owner's own phase counter
    HitRecord hit{};
    bool hitLanded{};          // set by the game scene, read and cleared by the owner
    bool active{};
};

class Character : public Actor {
public:
    Character();
    // Graphs and sounds are released wholesale by the game scene.
    ~Character() = default;

    // ---- State frame ----
    // Timer 0, the new number, then the handler at once; the update then
    // skips its own dispatch for the rest of the frame. A derived class
    // hides both with its own (ChangeStateOf and StepStateFrame below do
    // the shared part with the class's own handler table).
    void ChangeState(int32_t n) { ChangeStateOf(*this, n); }
    void DispatchState() {}
    int32_t GetStateNo() const { return stateNo; }
    int32_t GetLife() const { return life; }
    int32_t GetMaxLife() const { return maxLife; }
    // No lower bound: the owner's logic reads 0 or less as death.
    void AddLife(int32_t n);

    // ---- Body box ----
    float BackEdgeX() const;
    float FrontEdgeX() const;
    float LeftEdgeX() const;
    float RightEdgeX() const;
    float TopY() const;
    float BottomY() const;
    bool IsAirborne() const { return airborne; }
    bool IsOnSlope() const { return onSlope; }
    bool IsTouching(int32_t j) const;
    HitRecord GetPendingHit() const { return pendingHit; }

    // ---- Slots: the first free one, or nothing when all 30 are in use ----
    void SpawnEffect(int32_t px, int32_t py, bool slotFollow, float svx, float svy, float sax, float say,
                     int32_t slotFacing, int32_t anim, int32_t lifetime);
    // The same into any table of effects (an enemy's common effects).
    static void SpawnEffectIn(EffectSlot (&table)[CHARACTER_SLOT_COUNT], int32_t px, int32_t py, bool slotFollow,
                              float svx, float svy, float sax, float say, int32_t slotFacing, int32_t anim,
                              int32_t lifetime);
    // The animation is the last body animation with the number; none keeps
    // the slot's previous anim.
    void SpawnSheetEffect(int32_t px, int32_t py, bool slotFollow, float svx, float svy, float sax, float say,
                          int32_t slotFacing, int32_t number, int32_t lifetime);
    // Returns the slot index, or -1 when the table is full. hit and
    // hitLanded keep what the slot held.
    int32_t StartProjectile(int32_t kind);
    void ClearSlots();

    // ---- The 320 x 240 view ----
    static bool IsOnScreen(float px, float py, int32_t originX, int32_t originY, int32_t width, int32_t height,
                           int32_t cellFacing, int32_t camX, int32_t camY);
    int32_t ScreenEdgeAhead(int32_t camX) const;
    int32_t ScreenEdgeBehind(int32_t camX) const;

    // ---- Movement: applies one frame's clipped move ----
    void ApplyMove(const MapHitCheck &check, float medium);
    void ToggleAirborne();
    void SetWallContact(int32_t left, int32_t right);

    // ---- This character as an obstacle for others ----
    // An enemy keeps its solidKind and stoodOn and hands them in.
    int32_t SolidCodeAt(int32_t solidKind, float px, float py) const;
    float ClipMoverTop(int32_t solidKind, float px, float py, float d) const;
    float ClipMoverBottom(int32_t solidKind, float px, float py, float d) const;
    float ClipMoverSide(int32_t solidKind, float px, float py, float d) const;
    // Clips a mover's move (xs = left, right; ys = top, feet before the
    // move; (mx, my) its position) against this body, fills check and
    // returns the new moveX.
    float BlockMover(int32_t solidKind, bool &stoodOn, bool wasTouching, MapHitCheck &check, const float xs[2],
                     const float ys[2], float mx, float my, float dx, float dy, bool moverAirborne) const;

    // ---- Drawing; the slot tables advance as they are drawn ----
    void DrawBody(int32_t camX, int32_t camY);
    void DrawCharacter(int32_t camX, int32_t camY);
    void DrawEffects(int32_t camX, int32_t camY);
    void DrawSheetEffects(int32_t camX, int32_t camY);
    // An enemy's third table, drawn from the game scene's common sheet.
    void DrawCommonEffects(EffectSlot (&table)[CHARACTER_SLOT_COUNT], const EffectSheet &sheet, int32_t camX,
                           int32_t camY);
    void DrawProjectiles(int32_t camX, int32_t camY);

    bool keepInMap{};
    int32_t maxLife{};
    int32_t life{};
    int32_t height{};
    int32_t backWidth{};
    int32_t frontWidth{};
    bool inAir{};
    int32_t stateNo{};
    int32_t prevStateNo{};
    bool airborne{};
    bool gravityOn{};
    bool ignoreMap{};
    bool stateEntered{};
    int32_t wallFront{};    // 0 none, 2 or more a wall, odd climbable
    int32_t wallBack{};
    bool onSlope{};
    bool dropThrough{};
    float headMedium{};
    float feetMedium{};
    bool touching[ENEMY_SLOT_COUNT]{};
    float lastMoveX{};
    float lastMoveY{};
    int32_t tileAtFeet{};
    int32_t tileBelowFeet{};
    int32_t sounds[CHARACTER_SOUND_COUNT]{};
    int32_t effectGraph{};
    int32_t effectOriginX{};
    int32_t effectOriginY{};
    int32_t effectCellWidth{};
    int32_t effectCellHeight{};
    Animation effectAnimations[ANIMATION_SLOT_COUNT]{};
    EffectSlot effects[CHARACTER_SLOT_COUNT]{};
    EffectSlot sheetEffects[CHARACTER_SLOT_COUNT]{};
    HitRecord pendingHit{};
    ProjectileSlot projectiles[CHARACTER_SLOT_COUNT]{};
    bool hidden{};
    bool frozen{};

    // Records the state change and runs Self's handler of the new state.
    template <typename Self>
    static void ChangeStateOf(Self &self, int32_t n)
    {
        self.timer = 0;
        self.prevStateNo = self.stateNo;
        self.stateNo = n;
        self.stateEntered = true;
        self.DispatchState();
    }
    // The end of every character's update, after it has taken its inputs
    // and reacted to its pending hit: the handler (unless a state change
    // already ran it this frame), the animation tick, the state time.
    template <typename Self>
    static void StepStateFrame(Self &self)
    {
        if (!self.stateEntered) self.DispatchState();
        self.AdvanceAnimation();
        ++self.timer;
        self.stateEntered = false;
    }

protected:
    // The follow step of the move.
    void FollowOwner();
    SlotSheet EffectSheetView() const;
    // The body, tinted in two passes when tinted is set, then the blend reset.
    void DrawTintedBody(int32_t camX, int32_t camY);
    void DrawEffectTable(EffectSlot (&table)[CHARACTER_SLOT_COUNT], const SlotSheet &sheet, int32_t camX,
                         int32_t camY, bool ownerFacing);
    void DrawProjectileTable(const SlotSheet &sheet, int32_t camX, int32_t camY);
};
