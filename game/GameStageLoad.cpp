// Building a stage: its pictures, tile animations, palettes and map read
// from the stage's data files, stage 1's music, and the start and restart
// points (see GameStage.h). The game scene constructs it.
//
// The readers keep every value inside its table: map values past column 199
// or row 15, tiles past 255, frames past 30 and palette lines past 256 or
// values past 4 (2) are dropped, and a layer value, palette tile number or
// enemy-layer value outside 0-255 reads as 0 (empty), since each indexes a
// 256-entry table. A file that cannot be opened reads as an empty file.

#include "GameStage.h"

#include "GameRunState.h"
#include "GamePreload.h"
#include "Quarn.h"

#include <initializer_list>

namespace {

constexpr int SHORT_FIELD = 99;    // palettes and tile animations
constexpr int LONG_FIELD = 1023;   // the map
constexpr int TILE_FRAME_VALUES = 3;
constexpr int MAP_LAYERS = 5;

int32_t CountUpTo(int32_t value, int32_t bound)
{
    return value < bound ? value + 1 : bound;
}

// A value that indexes a 256-entry table; anything else is the empty entry.
int32_t TableIndex(int32_t value)
{
    return value >= 0 && value < STAGE_TILE_COUNT ? value : 0;
}

struct StageFiles {
    const char *background;
    const char *wallSheet;
    const char *chipSheet;
    const char *foregroundSheet;
    const char *chipAnimations;
    const char *wallAnimations;
    const char *foregroundAnimations;
    const char *chipPalette;
    const char *wallPalette;
    const char *foregroundPalette;
    const char *enemyPalette;
    const char *map;
};

constexpr StageFiles STAGE_FILES[3] = {
    {"GameData/img/stage01/st01bg.png", "GameData/img/stage01/st01grand_001.png",
     "GameData/img/stage01/st01grand_000.png", "GameData/img/stage01/00.png", "GameData/data/stage01/bganim.csv",
     "GameData/data/stage01/wallanim.csv", "GameData/data/stage01/fganim.csv",
     "GameData/data/stage01/stage01chippal.csv", "GameData/data/stage01/stage01wallpal.csv",
     "GameData/data/stage01/stage01fgpal.csv", "GameData/data/stage01/stage01enemypal.csv",
     "GameData/data/stage01/stage01map.csv"},
    {"GameData/img/stage02/st02bg.png", "GameData/img/stage02/st02grand_001.png",
     "GameData/img/stage02/st02grand_000.png", "GameData/img/stage02/00.png", "GameData/data/stage02/bganim.csv",
     "GameData/data/stage02/wallanim.csv", "GameData/data/stage02/fganim.csv",
     "GameData/data/stage02/stage02chippal.csv", "GameData/data/stage02/stage02wallpal.csv",
     "GameData/data/stage02/stage02fgpal.csv", "GameData/data/stage02/stage02enemypal.csv",
     "GameData/data/stage02/stage02map.csv"},
    {"GameData/img/stage03/st03bg.png", "GameData/img/stage03/st03grand_001.png",
     "GameData/img/stage03/st03grand_000.png", "GameData/img/stage03/st03grand_002.png",
     "GameData/data/stage03/bganim.csv", "GameData/data/stage03/wallanim.csv", "GameData/data/stage03/fganim.csv",
     "GameData/data/stage03/stage03chippal.csv", "GameData/data/stage03/stage03wallpal.csv",
     "GameData/data/stage03/stage03fgpal.csv", "GameData/data/stage03/stage03enemypal.csv",
     "GameData/data/stage03/stage03map.csv"},
};

// Stage 1's stage, boss and stage-clear music, into music slots 0-2.
constexpr const char *STAGE1_MUSIC[3] = {"GameData/bgm/04stage01.mp3", "GameData/bgm/09boss.mp3",
                                         "GameData/bgm/10stageclear.mp3"};

struct StartPoint {
    int32_t cameraX, cameraY, startX, startY;
};

// Stage 1 by progress 0-2, then stages 2 and 3.
constexpr StartPoint STAGE1_STARTS[3] = {{0, 103, 160, 255}, {2688, 48, 2848, 255}, {5760, 48, 5920, 255}};
constexpr StartPoint STAGE2_START = {0, 272, 160, 479};
constexpr StartPoint STAGE3_START = {0, 0, 160, 159};

} // namespace

Stage::Stage()
    : background(0), wallSheet(0), chipSheet(0), foregroundSheet(0), chipAnimations(), wallAnimations(),
      foregroundAnimations(), wallValues(), foregroundValues(), chipValues(), chipCursors(), wallCursors(),
      foregroundCursors(), chipPalette(), wallPalette(), foregroundPalette(), enemyPalette(), wallLayer(), chipLayer(),
      foregroundLayer(), enemyLayer(), eventLayer(), followX(0), followY(0), cameraX(0), cameraY(0), startX(0),
      startY(0), startFacing(0)
{
    for (float &value : foregroundValues) value = 1.0f;
    const int stage = RunState.stage;
    if (stage < 1 || stage > 3) return;
    Load(stage);
    SetStartPoint(stage);
}

void PreloadStageFiles(int stage)
{
    if (stage < 1 || stage > 3) return;
    const StageFiles &files = STAGE_FILES[stage - 1];
    for (const char *sheet : {files.background, files.wallSheet, files.chipSheet, files.foregroundSheet})
        PreloadGraph(sheet);
    if (stage == 1)
        for (const char *music : STAGE1_MUSIC) PreloadSound(music, 3);
}

void Stage::Load(int stage)
{
    const StageFiles &files = STAGE_FILES[stage - 1];
    background = TakeGraph(files.background);
    wallSheet = TakeGraph(files.wallSheet);
    chipSheet = TakeGraph(files.chipSheet);
    foregroundSheet = TakeGraph(files.foregroundSheet);
    {
        DataFile file(files.chipAnimations);
        ReadTileAnimations(TileKind::Chip, file.Source());
    }
    {
        DataFile file(files.wallAnimations);
        ReadTileAnimations(TileKind::Wall, file.Source());
    }
    {
        DataFile file(files.foregroundAnimations);
        ReadTileAnimations(TileKind::Foreground, file.Source());
    }
    {
        DataFile file(files.chipPalette);
        ReadPalette(chipPalette, file.Source());
    }
    {
        DataFile file(files.wallPalette);
        ReadPalette(wallPalette, file.Source());
    }
    {
        DataFile file(files.foregroundPalette);
        ReadPalette(foregroundPalette, file.Source());
    }
    {
        DataFile file(files.enemyPalette);
        ReadEnemyPalette(file.Source());
    }
    {
        DataFile file(files.map);
        ReadMap(file.Source());
    }
    if (stage == 1)
        for (int slot = 0; slot < 3; ++slot) RunState.music[slot] = TakeSound(STAGE1_MUSIC[slot], 3);
}

void Stage::SetStartPoint(int stage)
{
    StartPoint start = STAGE3_START;
    if (stage == 1) {
        if (RunState.progress > 2) RunState.progress = 2;
        // A negative progress restarts at the beginning.
        start = STAGE1_STARTS[RunState.progress > 0 ? RunState.progress : 0];
    } else if (stage == 2) {
        start = STAGE2_START;
    }
    followX = 1;
    followY = 1;
    startFacing = 1;
    cameraX = start.cameraX;
    cameraY = start.cameraY;
    startX = start.startX;
    startY = start.startY;
}

// Blocks of one tile each: a header value (an integer attribute for chip
// tiles, a real for wall and foreground tiles), then frame lines of column,
// row and duration; a field beginning with 'e' closes the block.
void Stage::ReadTileAnimations(TileKind kind, DataByteSource source)
{
    Animation *animations = kind == TileKind::Chip   ? chipAnimations
                            : kind == TileKind::Wall ? wallAnimations
                                                     : foregroundAnimations;
    DataFieldReader<SHORT_FIELD> reader(source);
    int32_t tile = 0;
    int32_t field = 0;
    int32_t frame = 0;
    bool header = true;
    while (reader.Next()) {
        if (reader.StartsWith("e")) {
            tile = CountUpTo(tile, STAGE_TILE_COUNT);
            frame = 0;
            header = true;
        } else if (tile < STAGE_TILE_COUNT) {
            if (header) {
                if (kind == TileKind::Chip) chipValues[tile] = reader.Value();
                else if (kind == TileKind::Wall) wallValues[tile] = reader.Real();
                else foregroundValues[tile] = reader.Real();
                header = false;
            } else if (frame < ANIMATION_FRAME_COUNT && field < TILE_FRAME_VALUES) {
                AnimFrame &f = animations[tile].frames[frame];
                const int32_t value = reader.Value();
                if (field == 0) f.column = value;
                else if (field == 1) f.row = value;
                else {
                    f.duration = value;
                    ++frame;
                }
            }
        }
        field = reader.EndsLine() ? 0 : CountUpTo(field, TILE_FRAME_VALUES);
    }
}

namespace {

// Line n is entry n; field k its value k. No end marker: a field beginning
// with 'e' is the value 0 like any other text.
template <int Width, typename Store>
void ReadPaletteLines(DataByteSource source, Store store)
{
    DataFieldReader<SHORT_FIELD> reader(source);
    int32_t line = 0;
    int32_t field = 0;
    while (reader.Next()) {
        if (line < STAGE_TILE_COUNT && field < Width) store(line, field, reader.Value());
        field = CountUpTo(field, Width);
        if (reader.EndsLine()) {
            field = 0;
            line = CountUpTo(line, STAGE_TILE_COUNT);
        }
    }
}

} // namespace

void Stage::ReadPalette(int32_t (*palette)[PALETTE_QUARTERS], DataByteSource source)
{
    ReadPaletteLines<PALETTE_QUARTERS>(source, [&](int32_t line, int32_t field, int32_t value) {
        palette[line][field] = TableIndex(value);
    });
}

// The enemy kinds of each enemy-layer value (upper half, lower half): kinds,
// not indexes, so kept as read.
static void ReadEnemyPaletteInto(int32_t (*palette)[ENEMY_PALETTE_HALVES], DataByteSource source)
{
    ReadPaletteLines<ENEMY_PALETTE_HALVES>(source, [&](int32_t line, int32_t field, int32_t value) {
        palette[line][field] = value;
    });
}

void Stage::ReadEnemyPalette(DataByteSource source)
{
    ReadEnemyPaletteInto(enemyPalette, source);
}

bool ReadStageEnemyPalette(int stage, int32_t (*palette)[ENEMY_PALETTE_HALVES])
{
    if (stage < 1 || stage > 3) return false;
    DataFile file(STAGE_FILES[stage - 1].enemyPalette);
    ReadEnemyPaletteInto(palette, file.Source());
    return true;
}

// Five blocks, wall, chip, foreground, enemy and event layer, each closed by
// a field beginning with 'e'; line r of a block is row r. A value on row 16
// or later ends the whole file: what was stored stays.
void Stage::ReadMap(DataByteSource source)
{
    int32_t(*layers[MAP_LAYERS])[MAP_COLUMNS] = {wallLayer, chipLayer, foregroundLayer, enemyLayer, eventLayer};
    DataFieldReader<LONG_FIELD> reader(source);
    int32_t layer = 0;
    int32_t row = 0;
    int32_t column = 0;
    bool markerLine = false;   // the end marker's own line is no row
    while (reader.Next()) {
        if (reader.StartsWith("e")) {
            layer = CountUpTo(layer, MAP_LAYERS);
            row = 0;
            column = 0;
            markerLine = true;
        } else {
            if (row >= MAP_ROWS) return;
            if (layer < MAP_LAYERS && column < MAP_COLUMNS) {
                const int32_t value = reader.Value();
                // Event values are level x 16 + kind, not indexes.
                layers[layer][row][column] = layer == MAP_LAYERS - 1 ? value : TableIndex(value);
            }
            column = CountUpTo(column, MAP_COLUMNS);
        }
        if (reader.EndsLine()) {
            if (!markerLine) row = CountUpTo(row, MAP_ROWS);
            column = 0;
            markerLine = false;
        }
    }
}

int32_t Stage::EnemyCellAt(int row, int column, int half) const
{
    if (row < 0 || row >= MAP_ROWS || column < 0 || column >= MAP_COLUMNS || half < 0 || half >= ENEMY_PALETTE_HALVES)
        return 0;
    const int32_t value = enemyLayer[row][column];
    return enemyPalette[value][half] != 0 ? value : 0;
}

int32_t Stage::EnemyPaletteEntry(int index, int half) const
{
    if (index < 0 || index >= STAGE_TILE_COUNT || half < 0 || half >= ENEMY_PALETTE_HALVES) return 0;
    return enemyPalette[index][half];
}
