// Front-end scene pictures: the common loading of every variant and the
// opening's pictures (sheet per index, slide with delay and clamps). The
// opening scene creates and updates them.

#include "GameScenePicture.h"

#include "Quarn.h"

namespace {

constexpr int OpeningPictureDelay = 50;
constexpr int OpeningPictureCount = 10;   // indices 10-31 have no sheet

struct OpeningPictureRow {
    const char *sheet;
    int cellWidth, cellHeight;
    float x, y, vx, vy;
    const char *animPath;   // a reloaded table, or null
    const char *elemPath;
};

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

} // namespace

void ScenePicture::LoadNullTableAndSheet(const char *sheetPath)
{
    LoadAnimation(animations, "GameData/data/nullanim.csv", "GameData/data/nullelem.csv");
    if (sheetPath != nullptr) sheet = Quarn::LoadImageAsGraph(sheetPath, 0);
}

OpeningPicture::OpeningPicture(int pictureIndex)
{
    x = 32;
    y = 32;
    cellWidth = 256;
    cellHeight = 128;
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
    kind = OpeningPictureDelay;
    finished = false;
    visible = false;
    LoadNullTableAndSheet(hasSheet ? OpeningPictureRows[pictureIndex].sheet : nullptr);
    if (hasSheet && OpeningPictureRows[pictureIndex].animPath != nullptr)
        LoadAnimation(animations, OpeningPictureRows[pictureIndex].animPath, OpeningPictureRows[pictureIndex].elemPath);
    SetAnimation(0);
}

void OpeningPicture::Update()
{
    AdvanceAnimation();
    Draw(0, 0);
    if (timer > kind) {
        x += vx;
        y += vy;
    }
    if (vx < 0 && x < -224) x = -224;
    if (vx > 0 && x > 32) x = 32;
    if (vy > 0 && y > 32) y = 32;
    timer += 1;
}
