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
