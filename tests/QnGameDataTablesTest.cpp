// The front-end scenes' animation tables as the game reads them: from
// GameData.qna beside the game (no loose GameData folder exists there),
// through "File" handles opened with the very paths the scenes use, the
// doubled separators of the key configuration's tables included. Each pair
// is read the way the game's animation loader reads it, over the null pair
// where the scene loads that first, and must hold the numbers the scene
// selects, each terminated and lasting at least one tick.

#include "QnArchive_FileSystem.h"
#include "QnFile.h"
#include "QnFileHandle.h"
#include "QnFileHandleTestSupport.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using QnTest::FileHandleFixture;

struct Anim {
    int number = 0;
    int loopFrame = 0;
    int frames = 0;       // frame lines read, the end marker included
    bool terminated = false;
    int totalTime = 0;
};

// Reads one file as the game does: byte by byte until the end (-1), a field
// ending at ',' or LF; calls `field(text, fieldIndex, endsLine)`.
template <typename OnField>
bool ReadFields(const char *path, OnField field)
{
    const Quarn::HandleValue handle = Quarn::OpenFileHandle(path, 0);
    if (handle == 0) return false;
    std::string text;
    int index = 0;
    for (;;) {
        const int c = Quarn::ReadFileHandleChar(handle);
        if (c == -1) break;
        if (c == ',' || c == '\n') {
            field(text, index, c == '\n');
            text.clear();
            index = c == '\n' ? 0 : index + 1;
        } else if (text.size() < 99) {
            text.push_back(static_cast<char>(c));
        }
    }
    Quarn::CloseFileHandle(handle);
    return true;
}

bool LoadAnimationLikeTheGame(std::vector<Anim> &table, const char *animPath, const char *elemPath)
{
    int line = 0;
    const bool listRead = ReadFields(animPath, [&](const std::string &text, int index, bool endsLine) {
        if (line < 100 && index == 0) table[static_cast<size_t>(line)].number = std::atoi(text.c_str());
        if (line < 100 && index == 1) table[static_cast<size_t>(line)].loopFrame = std::atoi(text.c_str());
        if (endsLine) ++line;
    });
    enum { Seek, Frames } mode = Seek;
    Anim *current = nullptr;
    int total = 0;
    int column = 0;
    const bool elemRead = ReadFields(elemPath, [&](const std::string &text, int index, bool) {
        if (!text.empty() && text[0] == 'e') {
            if (current != nullptr) current->totalTime = total;
            mode = Seek;
            total = 0;
            current = nullptr;
            return;
        }
        if (mode == Seek) {
            for (Anim &a : table)
                if (a.number == std::atoi(text.c_str())) current = &a;
            if (current != nullptr) {
                mode = Frames;
                current->frames = 0;
                current->terminated = false;
            }
            return;
        }
        if (text.rfind("clsn", 0) == 0 || index > 2) return;   // boxes do not matter here
        if (index == 0) column = std::atoi(text.c_str());
        if (index == 2) {
            total += std::atoi(text.c_str());
            ++current->frames;
            if (column == -1) current->terminated = true;
        }
    });
    return listRead && elemRead;
}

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

class GameDataTables : public FileHandleFixture {
protected:
    void SetUp() override { Quarn::SetUseArchive(1); }
    void TearDown() override
    {
        Quarn::DropUnusedArchives();   // the archive stays cached after its files close
        Quarn::SetUseArchive(0);
        FileHandleFixture::TearDown();
    }
};

} // namespace

TEST_F(GameDataTables, FrontEndPairsLoadFromTheArchiveWithTheScenesPaths)
{
    ASSERT_EQ(GetFileAttributesW(L"GameData"), INVALID_FILE_ATTRIBUTES) << "a loose GameData folder would hide the archive";
    ASSERT_NE(GetFileAttributesW(L"GameData.qna"), INVALID_FILE_ATTRIBUTES);
    const std::vector<Pair> pairs = {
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
    };
    for (const Pair &p : pairs) {
        SCOPED_TRACE(p.elem);
        std::vector<Anim> table(100);
        if (p.overNull) {
            ASSERT_TRUE(LoadAnimationLikeTheGame(table, "GameData/data/nullanim.csv", "GameData/data/nullelem.csv"));
        }
        ASSERT_TRUE(LoadAnimationLikeTheGame(table, p.anim, p.elem));
        for (int n : p.numbers) {
            const Anim *found = nullptr;
            for (const Anim &a : table)
                if (a.number == n) found = &a;
            ASSERT_NE(found, nullptr) << "no animation " << n;
            EXPECT_TRUE(found->terminated) << n;
            EXPECT_GT(found->totalTime, 0) << n;
            EXPECT_GE(found->frames, 2) << n;   // a shown frame and the end marker
            EXPECT_LT(found->loopFrame, found->frames - 1) << n;
        }
    }
}
