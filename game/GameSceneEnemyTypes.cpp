// The game scene's enemy templates (see GameScene.h): which files each
// enemy kind loads, and LoadEnemyTypes, which fills the 256 templates from
// the stage's enemy palette once the stage and the item sheet are loaded.
// Every template loads its own copies, so two palette entries of one kind
// (or two kinds sharing a file) hold separate handles.

#include "GamePreload.h"
#include "GameScene.h"

#include "Quarn.h"

namespace {

struct KindFiles {
    const char *sheet;   // null: the scene's item sheet
    const char *anim;
    const char *elem;
    const char *sounds[2];   // null: none
};

#define QN_ENEMY_DATA(name) "GameData/data/enemy/" name "anim.csv", "GameData/data/enemy/" name "elem.csv"

const KindFiles ITEM_FILES = {nullptr, QN_ENEMY_DATA("000item"), {nullptr, nullptr}};

// Kinds 5-21.
const KindFiles ENEMY_FILES[] = {
    {"GameData/img/enemy/enemy005.png", QN_ENEMY_DATA("005chochin"), {"GameData/se/enemy/005fire.wav", nullptr}},
    {"GameData/img/enemy/enemy006.png", QN_ENEMY_DATA("006karakasa"), {"GameData/se/enemy/006karakasa.wav", nullptr}},
    {"GameData/img/enemy/enemy007.png", QN_ENEMY_DATA("007datara"), {"GameData/se/enemy/007datara.wav", nullptr}},
    {"GameData/img/enemy/enemy008.png", QN_ENEMY_DATA("008gaki"), {"GameData/se/enemy/008gaki.wav", nullptr}},
    {"GameData/img/enemy/enemy009.png", QN_ENEMY_DATA("009gaki"), {"GameData/se/enemy/008gaki.wav", nullptr}},
    {"GameData/img/enemy/enemy010.png", QN_ENEMY_DATA("010onibi"), {"GameData/se/enemy/005fire.wav", nullptr}},
    {},   // the dropping wisp and the fireball: the wisp's files
    {},
    {"GameData/img/enemy/enemy013.png", QN_ENEMY_DATA("013yosuzume"), {"GameData/se/enemy/013yosuzume.wav", nullptr}},
    {"GameData/img/enemy/enemy014.png", QN_ENEMY_DATA("014tengu"), {"GameData/se/enemy/014tengu.wav", nullptr}},
    {"GameData/img/enemy/enemy015.png", QN_ENEMY_DATA("015mukade"), {"GameData/se/enemy/015mukade.wav", nullptr}},
    {"GameData/img/enemy/enemy016.png", QN_ENEMY_DATA("016ashinaga"), {"GameData/se/enemy/016ashinaga.wav", nullptr}},
    {"GameData/img/enemy/enemy017.png", QN_ENEMY_DATA("017tenaga"), {"GameData/se/enemy/017tenaga.wav", nullptr}},
    {"GameData/img/enemy/enemy018.png", "GameData/data/nullanim.csv", "GameData/data/nullelem.csv", {nullptr, nullptr}},
    {"GameData/img/enemy/enemy019.png", QN_ENEMY_DATA("019yukionna"), {"GameData/se/enemy/019yukionna.mp3", nullptr}},
    {"GameData/img/enemy/enemy020.png", QN_ENEMY_DATA("020yukiotoko"),
     {"GameData/se/enemy/020yukiotoko.wav", "GameData/se/enemy/008gaki.wav"}},
    {"GameData/img/enemy/enemy021.png", QN_ENEMY_DATA("021yukidama"),
     {"GameData/se/enemy/021yukidama.wav", "GameData/se/enemy/021yukidama2.wav"}},
};

#undef QN_ENEMY_DATA

static_assert(sizeof ENEMY_FILES / sizeof ENEMY_FILES[0] == KIND_LAST - KIND_FIRST_ENEMY + 1);

constexpr int SOUND_BUFFERS = 3;

const KindFiles &FilesOf(int32_t kind)
{
    if (kind <= KIND_LAST_ITEM) return ITEM_FILES;
    // The three wisps share one sheet, one set of animations and one
    // behaviour.
    if (kind == KIND_DROPPING_WISP || kind == KIND_FIREBALL) kind = KIND_WISP;
    return ENEMY_FILES[kind - KIND_FIRST_ENEMY];
}

// A palette entry's kind: its upper half's, else its lower half's.
int32_t KindOfEntry(int32_t upper, int32_t lower)
{
    return upper != KIND_NONE ? upper : lower;
}

} // namespace

int32_t EnemyKindOfPalette(const Stage &stage, int32_t index)
{
    return KindOfEntry(stage.EnemyPaletteEntry(index, 0), stage.EnemyPaletteEntry(index, 1));
}

void PreloadEnemyTypeFiles(int stage)
{
    int32_t palette[STAGE_TILE_COUNT][ENEMY_PALETTE_HALVES] = {};
    if (!ReadStageEnemyPalette(stage, palette)) return;
    // As LoadEnemyTypes loads them: every entry its own copies.
    for (const int32_t(&entry)[ENEMY_PALETTE_HALVES] : palette) {
        const int32_t kind = KindOfEntry(entry[0], entry[1]);
        if (!IsEnemyKind(kind)) continue;
        const KindFiles &files = FilesOf(kind);
        if (files.sheet != nullptr) PreloadGraph(files.sheet);
        for (const char *sound : files.sounds)
            if (sound != nullptr) PreloadSound(sound, SOUND_BUFFERS);
    }
}

void LoadEnemyType(EnemyType &type, int32_t kind, int32_t itemGraph)
{
    if (!IsEnemyKind(kind)) return;
    const KindFiles &files = FilesOf(kind);
    type.kind = kind;
    type.sheet = files.sheet != nullptr ? TakeGraph(files.sheet) : itemGraph;
    LoadAnimation(type.animations, files.anim, files.elem);
    for (int i = 0; i < 2; ++i)
        if (files.sounds[i] != nullptr) type.sounds[i] = TakeSound(files.sounds[i], SOUND_BUFFERS);
}

void GameScene::LoadEnemyTypes()
{
    for (int32_t j = 0; j < ENEMY_TYPE_COUNT; ++j)
        LoadEnemyType(enemyTypes[j], EnemyKindOfPalette(*stage, j), itemGraph);
}
