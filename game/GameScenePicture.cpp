// Front-end scene pictures: the common loading of every variant, the
// opening's pictures (sheet per index, slide with delay and clamps), the
// game-over screen's (cursor and password digits) and the ending's. Each
// scene creates and updates its own.

#include "GameScenePicture.h"

#include "Quarn.h"

// One picture's row, looked up by kind: sheet path, integer position, cell size and optional table
// paths. SetUpFromRow turns the position into the float x and y.
struct FixedPictureRow {
    const char *sheet;
    int x, y;
    int cellWidth, cellHeight;
    const char *animPath;   // the picture's own table, or null for the null pair alone
    // Read only when animPath is set, and then loaded together with it after the null pair.
    const char *elemPath;
};

namespace {

// The constructor stores this in kind. Update moves the picture only once timer exceeds it, so
// with timer starting at 0 the first step comes on the 52nd Update.
constexpr int OpeningPictureDelay = 50;
constexpr int OpeningPictureCount = 10;   // indices 10-31 have no sheet

// Like FixedPictureRow, but with a float position and a velocity; the velocity only applies after
// the delay, and the clamps in Update stop it.
struct OpeningPictureRow {
    const char *sheet;
    int cellWidth, cellHeight;
    float x, y, vx, vy;
    const char *animPath;   // a reloaded table, or null
    const char *elemPath;
};

// Rows 0-3 stand still. Row 4 slides right from -224 and row 6 slides left from 32, both at 1
// pixel a frame; rows 5 and 7 drop from -96 at 0.5. Each stops after 256 moving frames, e.g. row
// 5: (32 - -96) / 0.5 = 256. Rows 8 and 9 also load a table of their own.
const OpeningPictureRow OpeningPictureRows[OpeningPictureCount] = {
    {"GameData/img/op/op01.0.png", 256, 128, 32, 32, 0, 0, nullptr, nullptr},
    {"GameData/img/op/op01.1.png", 256, 128, 32, 32, 0, 0, nullptr, nullptr},
    {"GameData/img/op/op01.2.png", 256, 128, 32, 32, 0, 0, nullptr, nullptr},
    {"GameData/img/op/op01.3.png", 256, 128, 32, 32, 0, 0, nullptr, nullptr},
    {"GameData/img/op/op02.0.png", 512, 128, -224, 32, 1.0f, 0, nullptr, nullptr},
    {"GameData/img/op/op03.0.png", 256, 256, 32, -96, 0, 0.5f, nullptr, nullptr},
    {"GameData/img/op/op04.0.png", 512, 128, 32, 32, -1.0f, 0, nullptr, nullptr},
    {"GameData/img/op/op05.0.png", 256, 256, 32, -96, 0, 0.5f, nullptr, nullptr},
    {"GameData/img/op/op06.0.png", 256, 128, 32, 32, 0, 0, "GameData/data/nullanim.csv",
     "GameData/data/op/op06.00elem.csv"},
    {"GameData/img/op/op06.1.png", 256, 128, 32, 32, 0, 0, "GameData/data/op/op06anim.csv",
     "GameData/data/op/op06.01elem.csv"},
};

// Update sets this picture's animation to the menu selection on every frame.
constexpr int GameOverCursorKind = 2;
// Kinds 4 to 7 each show one password digit, picked by kind minus this value: kind 6 shows
// digits[2].
constexpr int GameOverFirstDigitKind = 4;
constexpr int GameOverPictureCount = 8;

// Kinds 4-7 share a row: each digit is 16 pixels right of the one before.
const FixedPictureRow GameOverPictureRows[GameOverPictureCount] = {
    {"GameData/img/gameover/gameover00.png", 0, 0, 320, 240, nullptr, nullptr},
    {"GameData/img/gameover/gameover01.png", 16, 16, 112, 32, nullptr, nullptr},
    {"GameData/img/gameover/gameover02.png", 48, 64, 80, 32, "GameData/data/gameover/gameover02anim.csv",
     "GameData/data/gameover/gameover02elem.csv"},
    {"GameData/img/gameover/gameover03.png", 216, 176, 80, 16, nullptr, nullptr},
    {"GameData/img/gameover/gameover04.png", 224, 192, 16, 32, "GameData/data/title/pass02anim.csv",
     "GameData/data/title/pass02elem.csv"},
    {"GameData/img/gameover/gameover04.png", 240, 192, 16, 32, "GameData/data/title/pass02anim.csv",
     "GameData/data/title/pass02elem.csv"},
    {"GameData/img/gameover/gameover04.png", 256, 192, 16, 32, "GameData/data/title/pass02anim.csv",
     "GameData/data/title/pass02elem.csv"},
    {"GameData/img/gameover/gameover04.png", 272, 192, 16, 32, "GameData/data/title/pass02anim.csv",
     "GameData/data/title/pass02elem.csv"},
};

constexpr int EndingPictureCount = 2;   // kinds 2-31 have no sheet

// Row 0 reuses the opening's first sheet, with the same position and cell as the EndingPicture
// defaults.
const FixedPictureRow EndingPictureRows[EndingPictureCount] = {
    {"GameData/img/op/op01.0.png", 32, 32, 256, 128, nullptr, nullptr},
    {"GameData/img/ed/t_ed00.png", 24, 0, 320, 32, nullptr, nullptr},
};

} // namespace

void ReleaseEveryGraphAndSound()
{
    Quarn::ReleaseAllGraphs();
    Quarn::DeleteAllSoundHandles();
}

// The null table is loaded even when a row adds its own table afterwards; a null path leaves sheet
// as it was.
void ScenePicture::LoadNullTableAndSheet(const char *sheetPath)
{
    LoadAnimation(animations, "GameData/data/nullanim.csv", "GameData/data/nullelem.csv");
    if (sheetPath != nullptr) sheet = Quarn::LoadImageAsGraph(sheetPath, 0);
}

OpeningPicture::OpeningPicture(int pictureIndex)
{
    // Defaults for an index without a row; a row overrides them.
    x = 32;
    y = 32;
    cellWidth = 256;
    cellHeight = 128;
    // A negative index also counts as having no row.
    const bool hasSheet = pictureIndex >= 0 && pictureIndex < OpeningPictureCount;
    if (hasSheet) {
        const OpeningPictureRow &row = OpeningPictureRows[pictureIndex];
        x = row.x;
        y = row.y;
        vx = row.vx;
        vy = row.vy;
        cellWidth = row.cellWidth;
        cellHeight = row.cellHeight;
    }
    timer = 0;
    // The opening keeps its delay in kind rather than its index.
    kind = OpeningPictureDelay;
    finished = false;
    visible = false;
    // An index without a row gets only the null table and no sheet.
    LoadNullTableAndSheet(hasSheet ? OpeningPictureRows[pictureIndex].sheet : nullptr);
    if (hasSheet && OpeningPictureRows[pictureIndex].animPath != nullptr)
        LoadAnimation(animations, OpeningPictureRows[pictureIndex].animPath, OpeningPictureRows[pictureIndex].elemPath);
    SetAnimation(0);
}

void OpeningPicture::Update()
{
    AdvanceAnimation();
    // Drawing comes before the move, so each frame shows the position left by the previous frame.
    Draw(0, 0);
    if (timer > kind) {
        x += vx;
        y += vy;
    }
    // The clamps hold each sliding row at its resting place: row 6 stops at x -224, row 4 at x 32,
    // and rows 5 and 7 at y 32.
    if (vx < 0 && x < -224) x = -224;
    if (vx > 0 && x > 32) x = 32;
    if (vy > 0 && y > 32) y = 32;
    // Counts every frame, including those of the delay.
    timer += 1;
}

void ScenePicture::SetUpFromRow(int pictureKind, const FixedPictureRow *rows, int rowCount)
{
    // The kind is stored even when it has no row, so Update's kind checks still see it.
    kind = pictureKind;
    timer = 0;
    finished = false;
    visible = false;
    // A kind outside 0 to rowCount-1 gets no row, and its position and cell stay as they were
    // before the call.
    const FixedPictureRow *row = pictureKind >= 0 && pictureKind < rowCount ? &rows[pictureKind] : nullptr;
    if (row != nullptr) {
        x = static_cast<float>(row->x);
        y = static_cast<float>(row->y);
        cellWidth = row->cellWidth;
        cellHeight = row->cellHeight;
    }
    LoadNullTableAndSheet(row != nullptr ? row->sheet : nullptr);
    if (row != nullptr && row->animPath != nullptr) LoadAnimation(animations, row->animPath, row->elemPath);
    SetAnimation(0);
}

GameOverPicture::GameOverPicture(int pictureKind)
{
    SetUpFromRow(pictureKind, GameOverPictureRows, GameOverPictureCount);
}

// The pictures have no velocity: they stay where they were put.
void GameOverPicture::Update(int32_t selection, const int32_t digits[4])
{
    if (kind == GameOverCursorKind) SetAnimation(selection);
    if (kind >= GameOverFirstDigitKind && kind < GameOverFirstDigitKind + 4)
        SetAnimation(digits[kind - GameOverFirstDigitKind]);
    AdvanceAnimation();
    Draw(0, 0);
    timer += 1;
}

void GameOverPicture::Restart()
{
    // Only the timer and the animation are rewound; the position stays.
    timer = 0;
    SetAnimation(0);
}

EndingPicture::EndingPicture(int pictureKind)
{
    // Kinds 2 and above keep these defaults, since SetUpFromRow finds no row for them.
    x = 32;
    y = 32;
    cellWidth = 256;
    cellHeight = 128;
    SetUpFromRow(pictureKind, EndingPictureRows, EndingPictureCount);
}

void EndingPicture::Update()
{
    // The ending draws first and then moves every frame, with no delay and no clamp.
    AdvanceAnimation();
    Draw(0, 0);
    x += vx;
    y += vy;
    timer += 1;
}
