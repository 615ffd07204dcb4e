// One stage of the game scene: its tile sheets, the animations, values and
// palettes of its tiles, five map layers of 16 rows by 200 columns of 32 x 32
// pixel cells (each drawn and collided as four 16 x 16 quarter tiles), the
// camera and where the player starts; the map probes and the movement
// collision every character of the game scene runs once per frame; and the
// camera, the drawing of the background and the three tile layers and the
// tiles' animation step. The game
// scene builds one Stage for RunState's stage number and deletes it with
// itself.
//
// With its tile tables a stage is about four megabytes: create it on the heap.
#pragma once

#include "GameAnimation.h"

#include <cstdint>

constexpr int MAP_COLUMNS = 200;
constexpr int MAP_ROWS = 16;
constexpr int MAP_CELL = 32;       // pixels per map cell
constexpr int MAP_QUARTER = 16;    // pixels per quarter tile
constexpr int STAGE_TILE_COUNT = 256;
constexpr int PALETTE_QUARTERS = 4;
constexpr int ENEMY_PALETTE_HALVES = 2;

// The shapes of the chip layer's quarter tiles. A tile's value, its
// attribute, is TILE_SHAPES x hurt level + shape, so every attribute of
// TILE_SHAPES or more hurts; the probe answers TILE_OUTSIDE off the map,
// which is neither even nor odd.
enum TileShape : int32_t {
    TILE_OUTSIDE = -1,
    TILE_EMPTY = 0,
    TILE_SOLID = 1,
    TILE_PLATFORM = 2,                // one way: caught from above only
    // The slopes, two of each piece: the odd one is solid underneath (a head
    // stops at it), the even one is passed from below.
    TILE_RISE_LOW_SOLID = 3,          // rising to the right, lower half
    TILE_RISE_LOW = 4,
    TILE_RISE_HIGH_SOLID = 5,         // rising to the right, upper half
    TILE_RISE_HIGH = 6,
    TILE_RISE_STEEP_SOLID = 7,        // rising to the right, 45 degrees
    TILE_RISE_STEEP = 8,
    TILE_FALL_LOW_SOLID = 9,          // falling to the right, lower half
    TILE_FALL_LOW = 10,
    TILE_FALL_HIGH_SOLID = 11,        // falling to the right, upper half
    TILE_FALL_HIGH = 12,
    TILE_FALL_STEEP_SOLID = 13,       // falling to the right, 45 degrees
    TILE_FALL_STEEP = 14,
    TILE_SLOPE_END_FROM_LEFT = 16,    // a slope's end block, acting at its top edge
    TILE_SLOPE_END_FROM_RIGHT = 18,
    TILE_SHAPES = 20,

    TILE_FIRST_SLOPE = TILE_RISE_LOW_SOLID,
    TILE_LAST_SLOPE = TILE_FALL_STEEP,
};

// The kinds of the event layer's cells. A cell's value is EVENT_KINDS x
// level + kind (-1 off the map). A hold keeps the view, and a barrier the
// player, on one side of its cell: the plain ones while the run's progress
// is below their level (level 0: always), the "passed" ones once the
// progress is above it.
enum EventKind : int32_t {
    EVENT_OUTSIDE = -1,               // off the map: no effect
    EVENT_NONE = 0,
    EVENT_FALL_ZONE = 1,
    EVENT_HOLD_ABOVE = 2,             // the view ends above the cell
    EVENT_HOLD_LEFT = 3,              // the view and the player end left of the cell
    EVENT_HOLD_RIGHT = 4,             // the view and the player start right of the cell
    EVENT_HOLD_BELOW = 5,             // the view starts below the cell
    EVENT_CHECKPOINT = 6,             // raises the progress past its level
    EVENT_GATE = 7,                   // holds left up to its level; reached at it, starts the section transition
    EVENT_PASSED_HOLD_ABOVE = 8,
    EVENT_PASSED_HOLD_LEFT = 9,
    EVENT_PASSED_HOLD_RIGHT = 10,
    EVENT_PASSED_HOLD_BELOW = 11,
    EVENT_HOLD_LOWER = 12,            // the view starts 16 pixels below the cell
    EVENT_PASSED_HOLD_LOWER = 13,
    EVENT_KINDS = 16,
};

constexpr int32_t EventLevel(int32_t value)
{
    return value / EVENT_KINDS;
}

constexpr int32_t EventKindOf(int32_t value)
{
    return value % EVENT_KINDS;
}

// The record into which MapCollide clips a character's move for one frame
// (ten reals). The caller zeroes it (and sets standingOn as it needs) first;
// MapCollide only writes, never clears.
struct MapHitCheck {
    float moveX{};
    float moveY{};
    float wallRight{};     // 2.0 the move right was cut; +1.0 a solid quarter right of the box
    float wallLeft{};      // 2.0 the move left (or none) was cut; +1.0 a solid quarter left of the box
    float landed{};        // 1.0 a fall cut on flat ground; 2.0 on a slope
    float ceiling{};       // 1.0 a rise (or no vertical move) was cut
    float airborne{};      // 1.0 unsupported, 0.0 standing; a preset -1.0 becomes 0.0
    float dropThrough{};   // 1.0 neither bottom corner on an odd attribute; a preset -1.0 stays
    float hazard{};        // 1.0 touched a hurting quarter; 2.0 fell out
    float standingOn{};    // the game scene's
};

// One corner's landing line on a slope piece (the collision's own).
struct CornerLanding;

// Where one tile's animation stands.
struct TileCursor {
    int32_t frameIndex{};
    int32_t timer{};
};

// Queues the stage's sheets and music ahead of its build (see GamePreload.h).
void PreloadStageFiles(int stage);
// The stage's enemy palette read from its file as the build reads it, for
// the templates' preloads (entries not in the file stay as they were);
// false for a stage number without files.
bool ReadStageEnemyPalette(int stage, int32_t (*palette)[ENEMY_PALETTE_HALVES]);

class Stage {
public:
    // Builds RunState.stage: stages 1-3 load their files (stage 1 also its
    // music into RunState's slots 0-2); any other number is an empty stage.
    Stage();

    int32_t StartX() const { return startX; }
    int32_t StartY() const { return startY; }
    int32_t StartFacing() const { return startFacing; }
    int32_t MapColumns() const { return MAP_COLUMNS; }
    int32_t MapRows() const { return MAP_ROWS; }
    // The enemy-layer value at the cell when its palette entry has a kind for
    // the half (0 upper, 1 lower); otherwise 0.
    int32_t EnemyCellAt(int row, int column, int half) const;
    int32_t EnemyPaletteEntry(int index, int half) const;

    // ---- Probes ----
    // The chip tile value (attribute) under the point; -1 outside the map.
    int32_t TileAttributeAt(float x, float y) const;
    // The foreground tile value (medium factor) under the point; 1.0 outside.
    float MediumAt(float x, float y) const;
    // The event-layer value of the cell under the point; -1 outside.
    int32_t EventCellAt(float x, float y) const;

    // Clips the planned move (vx, vy) of the box xPair {left, right}, yPair
    // {top, bottom} whose character stands at (x, y) against the chip layer,
    // and for the player (eventChecks 1) runs the event layer; fills the
    // record and returns the corrected horizontal move.
    float MapCollide(uint8_t eventChecks, MapHitCheck &record, const float xPair[2], const float yPair[2], float x,
                     float y, float vx, float vy, uint8_t airborne, uint8_t unused);

    // ---- Camera, drawing and tile animation ----
    // Moves the camera toward the point (the player's x and the top of its
    // box), held back by the event layer's camera limits.
    void UpdateCamera(float x, float y);
    // The view's top-left map pixel.
    int32_t CameraX() const { return cameraX; }
    int32_t CameraY() const { return cameraY; }
    // The background picture at (0, 0), unscrolled.
    void DrawBackground() const;
    // The visible cells of one tile layer, each as four quarter tiles; the
    // foreground's at half opacity.
    void DrawWallLayer() const;
    void DrawChipLayer() const;
    void DrawForegroundLayer() const;
    // One step of every tile's animation (chip, wall, foreground), on screen or not.
    void StepTileAnimations();
    // Calls fn(i, j, row, column) for every map cell of the window that the
    // camera limits and the layer drawing look at around the cell (r0, c0):
    // i = -1..8 (rows, outer), j = -1..11 (columns, inner), row = r0 + i,
    // column = c0 + j, cells outside the map left out.
    template <typename Fn>
    static void ForEachCellAround(int32_t r0, int32_t c0, Fn fn)
    {
        for (int32_t i = -1; i <= 8; ++i)
            for (int32_t j = -1; j <= 11; ++j) {
                const int32_t row = r0 + i;
                const int32_t column = c0 + j;
                if (row >= 0 && column >= 0 && row < MAP_ROWS && column < MAP_COLUMNS) fn(i, j, row, column);
            }
    }

    // ---- The files, over byte sources (the constructor opens the stage's own) ----
    enum class TileKind { Chip, Wall, Foreground };
    void ReadTileAnimations(TileKind kind, DataByteSource source);
    void ReadPalette(int32_t (*palette)[PALETTE_QUARTERS], DataByteSource source);
    void ReadEnemyPalette(DataByteSource source);
    void ReadMap(DataByteSource source);

    // Fields in their order.
    int32_t background{};
    int32_t wallSheet{};
    int32_t chipSheet{};
    int32_t foregroundSheet{};
    Animation chipAnimations[STAGE_TILE_COUNT]{};
    Animation wallAnimations[STAGE_TILE_COUNT]{};
    Animation foregroundAnimations[STAGE_TILE_COUNT]{};
    float wallValues[STAGE_TILE_COUNT]{};          // read, not used
    float foregroundValues[STAGE_TILE_COUNT]{};    // medium factors, 1.0 unless the file says
    int32_t chipValues[STAGE_TILE_COUNT]{};        // tile attributes
    TileCursor chipCursors[STAGE_TILE_COUNT]{};
    TileCursor wallCursors[STAGE_TILE_COUNT]{};
    TileCursor foregroundCursors[STAGE_TILE_COUNT]{};
    int32_t chipPalette[STAGE_TILE_COUNT][PALETTE_QUARTERS]{};
    int32_t wallPalette[STAGE_TILE_COUNT][PALETTE_QUARTERS]{};
    int32_t foregroundPalette[STAGE_TILE_COUNT][PALETTE_QUARTERS]{};
    int32_t enemyPalette[STAGE_TILE_COUNT][ENEMY_PALETTE_HALVES]{};
    int32_t wallLayer[MAP_ROWS][MAP_COLUMNS]{};
    int32_t chipLayer[MAP_ROWS][MAP_COLUMNS]{};
    int32_t foregroundLayer[MAP_ROWS][MAP_COLUMNS]{};
    int32_t enemyLayer[MAP_ROWS][MAP_COLUMNS]{};
    int32_t eventLayer[MAP_ROWS][MAP_COLUMNS]{};
    int32_t followX{};
    int32_t followY{};
    int32_t cameraX{};
    int32_t cameraY{};
    int32_t startX{};
    int32_t startY{};
    int32_t startFacing{};

private:
    void Load(int stage);
    void DrawLayer(const int32_t (&layer)[MAP_ROWS][MAP_COLUMNS],
                   const int32_t (&palette)[STAGE_TILE_COUNT][PALETTE_QUARTERS],
                   const Animation (&animations)[STAGE_TILE_COUNT], const TileCursor (&cursors)[STAGE_TILE_COUNT],
                   int32_t sheet, bool halfTransparent) const;
    void SetStartPoint(int stage);

    // The checks MapCollide combines; each returns the corrected move.
    float WallCheck(float x, float y, float vx) const;
    float HeadCheck(float x, float y, float vy) const;
    float FeetCheck(float x, float y, float vy) const;
    float FollowSlopeGround(float x, float y, float vx, float vy) const;
    float SlopeLandCheck(float x, float y, float vx, float vy) const;
    float SlopeSideCheck(float x, float y, float vx, float vy) const;
    float CornerLandLeft(float x, float y, float vy) const;
    float CornerLandRight(float x, float y, float vy) const;
    float CornerLand(float x, float y, float vy, CornerLanding (*table)(int32_t, int32_t, int32_t)) const;
    float EventBarrierCheck(float x, float y, float vx) const;
};
