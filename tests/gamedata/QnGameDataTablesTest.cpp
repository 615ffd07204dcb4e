// The game's animation tables as the game reads them: with its own loader,
// from GameData.qna beside the game (no loose GameData folder exists there),
// through "File" handles opened with the very paths the scenes and
// characters use, the doubled separators of the key configuration's tables
// included, the enemy templates' and the boss's tables too; and once more
// from the loose generated tree. Each pair is loaded over the null pair where
// its owner loads that first, and must hold the numbers its owner selects,
// each ended within the 30 frames and lasting at least one tick.

#include "GameAnimation.h"
#include "File/QnArchive_FileSystem.h"
#include "File/QnFile.h"
#include "File/QnFileHandle.h"
#include "File/QnFileHandleTestSupport.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using QnTest::FileHandleFixture;

struct Pair {
    const char *anim;
    const char *elem;
    bool overNull;
    std::vector<int> numbers;
};

std::vector<int> Range(int count)
{
    std::vector<int> v;
    for (int i = 0; i < count; ++i) v.push_back(i);
    return v;
}

// Every pair the game loads, with the numbers its owner selects.
std::vector<Pair> GamePairs()
{
    return {
        // Opening.
        {"GameData/data/nullanim.csv", "GameData/data/op/op06.00elem.csv", true, {0}},
        {"GameData/data/op/op06anim.csv", "GameData/data/op/op06.01elem.csv", true, {0}},
        // Title pictures.
        {"GameData/data/title/title02anim.csv", "GameData/data/title/title02elem.csv", true, {0, 1, 2}},
        {"GameData/data/title/pass02anim.csv", "GameData/data/title/pass02elem.csv", true, Range(10)},
        {"GameData/data/title/pass03anim.csv", "GameData/data/title/pass03elem.csv", true, {0, 1, 2}},
        {"GameData/data/title/cursoranim.csv", "GameData/data/title/pass04elem.csv", true, {0}},
        {"GameData/data/title/option01anim.csv", "GameData/data/title/option01elem.csv", true, {0, 1, 2}},
        {"GameData/data/title/option02anim.csv", "GameData/data/title/option02elem.csv", true, Range(6)},
        {"GameData/data/title/cursoranim.csv", "GameData/data/title/cursorelem.csv", true, {0}},
        {"GameData/data/title/keycon01anim.csv", "GameData/data/title/keycon01elem.csv", true, {0, 1, 2}},
        {"GameData/data/title/keycon03anim.csv", "GameData/data/title/keycon03elem.csv", true, Range(9)},
        // The key configuration's own tables, read into fresh records.
        {"GameData/data/title//keycon04anim.csv", "GameData/data/title//keycon04elem.csv", false, Range(64)},
        {"GameData/data/title//keycon05anim.csv", "GameData/data/title//keycon05elem.csv", false, Range(100)},
        // Game over.
        {"GameData/data/gameover/gameover02anim.csv", "GameData/data/gameover/gameover02elem.csv", true, {0, 1}},
        // The player: body states, slashes and effects.
        {"GameData/data/player/playeranim.csv", "GameData/data/player/animelem.csv", false,
         {0, 20, 40, 41, 44, 47, 100, 101, 110, 111, 112, 180, 200, 210, 220, 300, 301, 302, 400, 600, 601, 700, 701,
          5000, 5030}},
        {"GameData/data/player/slashanim.csv", "GameData/data/player/slashelem.csv", false,
         {180, 200, 210, 220, 300, 400, 600, 700}},
        {"GameData/data/player/effectanim.csv", "GameData/data/player/effectelem.csv", false, Range(8)},
        // The game scene's shared effects and the banner's sign.
        {"GameData/data/common/effectanim.csv", "GameData/data/common/effectelem.csv", false, Range(3)},
        {"GameData/data/common/ctrl05anim.csv", "GameData/data/common/ctrl05elem.csv", true, {0}},
        // Enemy templates: items, every kind with files of its own (the
        // block draws through the null pair) and the boss with its minions.
        {"GameData/data/enemy/000itemanim.csv", "GameData/data/enemy/000itemelem.csv", false, {1, 2, 3, 4}},
        {"GameData/data/nullanim.csv", "GameData/data/nullelem.csv", false, {0}},
        {"GameData/data/enemy/005chochinanim.csv", "GameData/data/enemy/005chochinelem.csv", false,
         {0, 5, 10, 200, 201, 5000, 5300, 5301}},
        {"GameData/data/enemy/006karakasaanim.csv", "GameData/data/enemy/006karakasaelem.csv", false,
         {0, 5, 10, 40, 41, 42, 200, 201, 5000, 5300, 5301}},
        {"GameData/data/enemy/007dataraanim.csv", "GameData/data/enemy/007dataraelem.csv", false,
         {0, 5, 40, 41, 47, 5000, 5300, 5301}},
        {"GameData/data/enemy/008gakianim.csv", "GameData/data/enemy/008gakielem.csv", false,
         {0, 20, 30, 31, 5000, 5300, 5301}},
        {"GameData/data/enemy/009gakianim.csv", "GameData/data/enemy/009gakielem.csv", false,
         {0, 20, 30, 31, 32, 5000, 5300, 5301}},
        {"GameData/data/enemy/010onibianim.csv", "GameData/data/enemy/010onibielem.csv", false, {0, 1, 10, 40, 47}},
        {"GameData/data/enemy/013yosuzumeanim.csv", "GameData/data/enemy/013yosuzumeelem.csv", false,
         {0, 20, 5000, 5300, 5301}},
        {"GameData/data/enemy/014tenguanim.csv", "GameData/data/enemy/014tenguelem.csv", false,
         {0, 40, 41, 42, 47, 5000, 5300, 5301}},
        {"GameData/data/enemy/015mukadeanim.csv", "GameData/data/enemy/015mukadeelem.csv", false,
         {0, 40, 41, 42, 47, 100, 5000, 5300, 5301}},
        {"GameData/data/enemy/016ashinagaanim.csv", "GameData/data/enemy/016ashinagaelem.csv", false,
         {0, 5, 5000, 5300, 5301}},
        {"GameData/data/enemy/017tenagaanim.csv", "GameData/data/enemy/017tenagaelem.csv", false,
         {0, 20, 5000, 5300, 5301}},
        {"GameData/data/enemy/019yukionnaanim.csv", "GameData/data/enemy/019yukionnaelem.csv", false,
         {0, 10, 200, 201, 202, 5000, 5300, 5301}},
        {"GameData/data/enemy/020yukiotokoanim.csv", "GameData/data/enemy/020yukiotokoelem.csv", false,
         {0, 5, 10, 200, 210, 5000, 5300, 5301}},
        {"GameData/data/enemy/021yukidamaanim.csv", "GameData/data/enemy/021yukidamaelem.csv", false, {0, 20, 200}},
        {"GameData/data/boss/000itachianim.csv", "GameData/data/boss/000itachielem.csv", false,
         {0, 190, 191, 200, 201, 210, 211, 220, 221, 222, 5000, 5010, 5300, 5301, 5310, 5311, 1000, 1010, 1020}},
    };
}

void ExpectPairsLoad()
{
    std::vector<Animation> table(ANIMATION_SLOT_COUNT);
    for (const Pair &p : GamePairs()) {
        SCOPED_TRACE(p.elem);
        std::fill(table.begin(), table.end(), Animation{});
        if (p.overNull) LoadAnimation(table.data(), "GameData/data/nullanim.csv", "GameData/data/nullelem.csv");
        LoadAnimation(table.data(), p.anim, p.elem);
        for (int n : p.numbers) {
            const Animation *found = nullptr;
            for (const Animation &a : table)
                if (a.number == n) found = &a;
            ASSERT_NE(found, nullptr) << "no animation " << n;
            int end = 0;
            while (end < ANIMATION_FRAME_COUNT && found->frames[end].column != FRAME_LIST_END) ++end;
            EXPECT_GT(end, 0) << n;
            EXPECT_LT(end, ANIMATION_FRAME_COUNT) << n << " has no end marker";
            EXPECT_LT(found->loopFrame, end) << n;
            EXPECT_GT(found->totalTime, 0) << n;
            for (int f = 0; f < end; ++f) EXPECT_GT(found->frames[f].duration, 0) << n << " frame " << f;
        }
    }
}

class GameDataTables : public FileHandleFixture {
protected:
    void TearDown() override
    {
        Quarn::DropUnusedArchives();   // the archive stays cached after its files close
        Quarn::SetUseArchive(0);
        FileHandleFixture::TearDown();
    }
};

} // namespace

TEST_F(GameDataTables, EveryPairLoadsFromTheArchiveWithItsOwnersPaths)
{
    ASSERT_EQ(GetFileAttributesW(L"GameData"), INVALID_FILE_ATTRIBUTES) << "a loose GameData folder would hide the archive";
    ASSERT_NE(GetFileAttributesW(L"GameData.qna"), INVALID_FILE_ATTRIBUTES);
    Quarn::SetUseArchive(1);
    ExpectPairsLoad();
}

TEST_F(GameDataTables, EveryPairLoadsFromTheLooseTree)
{
    wchar_t here[MAX_PATH];
    ASSERT_GT(GetCurrentDirectoryW(MAX_PATH, here), 0u);
    ASSERT_TRUE(SetCurrentDirectoryW(QN_GAMEDATA_DIR));
    Quarn::SetUseArchive(0);
    ExpectPairsLoad();
    SetCurrentDirectoryW(here);
}
