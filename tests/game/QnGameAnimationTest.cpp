// Animation tables: the list and element file rules over memory, the limits
// that keep a damaged file inside the table, loading through "File" handles
// (missing files included), the box hit test, and seeded mutations of the
// generated player pair loaded between guard bytes.

#include "GameActor.h"
#include "GameAnimation.h"

#include "File/QnFileHandleTestSupport.h"
#include "QnGameDataTestSupport.h"
#include "QnTestRandom.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct AnimationTable {
    Animation slots[ANIMATION_SLOT_COUNT];
};
using GuardedTable = QnGameTest::Guarded<AnimationTable>;
using QnGameTest::Repeat;

// A table between guard bytes, zero-filled as the game's storage is.
std::unique_ptr<GuardedTable> NewTable()
{
    return std::make_unique<GuardedTable>();
}

// Hands both texts to the loader as in-memory byte sources, so each case needs no files. The
// sources point into the strings' own bytes, so both strings must stay alive until the call
// returns.
void LoadText(Animation *table, const std::string &list, const std::string &elements)
{
    DataMemorySource listBytes{reinterpret_cast<const uint8_t *>(list.data()), static_cast<int64_t>(list.size()), 0};
    DataMemorySource elementBytes{reinterpret_cast<const uint8_t *>(elements.data()),
                                  static_cast<int64_t>(elements.size()), 0};
    LoadAnimationFrom(table, MemoryByteSource(&listBytes), MemoryByteSource(&elementBytes));
}

// Each field is checked on its own, so a failing case reports which of column, row and duration
// differs.
void ExpectFrame(const AnimFrame &frame, int column, int row, int duration)
{
    EXPECT_EQ(frame.column, column);
    EXPECT_EQ(frame.row, row);
    EXPECT_EQ(frame.duration, duration);
}

void ExpectBox(const ClsnBox &box, int x1, int y1, int x2, int y2)
{
    EXPECT_EQ(box.x1, x1);
    EXPECT_EQ(box.y1, y1);
    EXPECT_EQ(box.x2, x2);
    EXPECT_EQ(box.y2, y2);
}

// One block for number 10. A box line attaches to the frame line after it, so the first box lands
// in boxes[0][0] and the second in boxes[1][0]. The -1 frame closes the frame list and "e" ends
// the block. The total is 4 + 4 + 0 = 8.
const char EXAMPLE_BLOCK[] = "10\nclsn,-8,-32,8,0\n0,0,4\nclsn,-8,-30,8,0\n1,0,4\n-1,0,0\ne\n";

} // namespace

TEST(GameAnimationLoad, ExampleBlockOverZeroFilledStorage)
{
    auto t = NewTable();
    // The first list line fills slot 0 with number 3. The second gives slot 1 number 10 and loop
    // frame 1, so the element block for 10 lands in slot 1.
    LoadText(t->value.slots, "3,0\n10,1\n", EXAMPLE_BLOCK);
    const Animation &a = t->value.slots[1];
    EXPECT_EQ(a.number, 10);
    EXPECT_EQ(a.loopFrame, 1);
    ExpectFrame(a.frames[0], 0, 0, 4);
    ExpectFrame(a.frames[1], 1, 0, 4);
    ExpectFrame(a.frames[2], -1, 0, 0);
    ExpectBox(a.boxes[0][0], -8, -32, 8, 0);
    ExpectBox(a.boxes[1][0], -8, -30, 8, 0);
    // Frame 0 has only one box line, so its second box keeps the zero it started with.
    ExpectBox(a.boxes[0][1], 0, 0, 0, 0);
    ExpectBox(a.boxes[2][0], 0, 0, 0, 0);
    EXPECT_EQ(a.totalTime, 8);
    EXPECT_EQ(t->value.slots[0].number, 3);
    // Slots past the two list lines are not written and keep their zero fill.
    for (int slot = 2; slot < ANIMATION_SLOT_COUNT; ++slot) EXPECT_EQ(t->value.slots[slot].number, 0) << slot;
    EXPECT_TRUE(t->GuardsIntact());
}

// Each case loads its two texts over a table whose every int32 is 0x11111111
// (a box cleared by the load shows as 0), then checks slots.
struct BlockCase {
    const char *name;
    std::string list;
    std::string elements;
    std::function<void(const Animation *)> check;
};

TEST(GameAnimationLoad, ListAndElementRules)
{
    // The memset writes byte 0x11 everywhere, so each untouched int32 reads 0x11111111. A field
    // the load cleared reads 0, and a field it wrote reads its value.
    const int32_t OLD = 0x11111111;
    const std::vector<BlockCase> cases = {
        {"only boxes are cleared before reading", "10,0\n", "",
         [&](const Animation *t) {
             EXPECT_EQ(t[0].number, 10);
             EXPECT_EQ(t[0].totalTime, OLD);
             EXPECT_EQ(t[0].frames[0].column, OLD);
             EXPECT_EQ(t[1].number, OLD);
             EXPECT_EQ(t[1].loopFrame, OLD);
             // The last box of slot 42 is zero although the list names only slot 0, so the load
             // clears boxes across the whole table even with an empty element text.
             ExpectBox(t[42].boxes[29][9], 0, 0, 0, 0);
         }},
        {"an end line without a line feed stores no total", "10,0\n", "10\n0,0,4\n-1,0,0\ne",
         [&](const Animation *t) {
             ExpectFrame(t[0].frames[0], 0, 0, 4);
             EXPECT_EQ(t[0].totalTime, OLD);
         }},
        {"the total counts the end marker's duration", "10,0\n", "10\n0,0,4\n-1,0,3\ne\n",
         [&](const Animation *t) { EXPECT_EQ(t[0].totalTime, 7); }},
        {"a second block of the number refills from frame 0", "10,0\n",
         "10\n0,0,4\n1,0,4\n2,0,4\n-1,0,0\ne\n10\n5,6,7\n-1,0,0\ne\n",
         [&](const Animation *t) {
             ExpectFrame(t[0].frames[0], 5, 6, 7);
             ExpectFrame(t[0].frames[1], -1, 0, 0);
             // The second block wrote only frames 0 and 1, so frame 2 still holds the first
             // block's 2,0,4. The total is the second block's 7 alone.
             ExpectFrame(t[0].frames[2], 2, 0, 4);
             EXPECT_EQ(t[0].totalTime, 7);
         }},
        {"box counts go on after a block that ended with box lines", "10,0\n20,0\n",
         "10\n0,0,1\n-1,0,0\nclsn,1,1,2,2\ne\n20\nclsn,3,3,4,4\n0,0,1\n-1,0,0\ne\n",
         [&](const Animation *t) {
             // Block 10 ended with a box line after its -1 frame, which is frame index 2. Block
             // 20's first box then goes to boxes[0][1] instead of [0][0], because the box count
             // was not reset.
             ExpectBox(t[0].boxes[2][0], 1, 1, 2, 2);
             ExpectBox(t[1].boxes[0][0], 0, 0, 0, 0);
             ExpectBox(t[1].boxes[0][1], 3, 3, 4, 4);
         }},
        {"the last slot holding a number is filled", "10,0\n10,2\n", "10\n7,8,9\n-1,0,0\ne\n",
         [&](const Animation *t) {
             // Both list lines hold 10, and the block fills slot 1, the later one. Slot 0 is
             // untouched.
             ExpectFrame(t[1].frames[0], 7, 8, 9);
             EXPECT_EQ(t[0].frames[0].column, OLD);
         }},
        {"unknown numbers make the next lines number lines", "10,0\n", "99\n7,7,7\n10\n1,2,3\n-1,0,0\ne\n",
         [&](const Animation *t) {
             // 99 matches no slot, so "7,7,7" is read as another number line. Only the later "10"
             // starts a block that is stored.
             ExpectFrame(t[0].frames[0], 1, 2, 3);
             ExpectFrame(t[0].frames[1], -1, 0, 0);
             EXPECT_EQ(t[0].totalTime, 3);
         }},
        {"blanks, signs, carriage returns and text", " 10 , 2 ,99\r\n", "10\r\n  3\r, +4 ,-5x\r\nabc,0,0\r\nend\r\n",
         [&](const Animation *t) {
             EXPECT_EQ(t[0].number, 10);
             EXPECT_EQ(t[0].loopFrame, 2);
             // Fields are read like atoi: "  3\r" gives 3, " +4 " gives 4 and "-5x" gives -5. The
             // line "abc,0,0" stores a 0,0,0 frame, and "end" closes the block, storing the total
             // -5 + 0.
             ExpectFrame(t[0].frames[0], 3, 4, -5);
             ExpectFrame(t[0].frames[1], 0, 0, 0);
             EXPECT_EQ(t[0].totalTime, -5);
         }},
        {"a byte 0xFF ends the file", std::string("10,0\n\xFF") + "20,0\n", "10\n0,0,4\n\xFF-1,0,0\ne\n",
         [&](const Animation *t) {
             // A 0xFF byte stops each text. The list never reaches "20,0", and the elements never
             // reach the -1 frame or the end line.
             EXPECT_EQ(t[1].number, OLD);
             ExpectFrame(t[0].frames[0], 0, 0, 4);
             EXPECT_EQ(t[0].frames[1].column, OLD);
             EXPECT_EQ(t[0].totalTime, OLD);
         }},
        {"a list line past 100 is dropped", Repeat("5,0\n", 100) + "6,1\n7,2\n", "",
         [&](const Animation *t) {
             EXPECT_EQ(t[99].number, 5);
             EXPECT_EQ(t[99].loopFrame, 0);
         }},
        {"frame lines past 30 are dropped and not counted", "10,0\n", "10\n" + Repeat("1,0,2\n", 40) + "e\n",
         [&](const Animation *t) {
             // Frames 0 to 29 are filled and ten lines are dropped, so the total is 30 × 2 = 60.
             // With no end marker, the frame after 29 wraps to loop frame 0.
             ExpectFrame(t[0].frames[29], 1, 0, 2);
             EXPECT_EQ(t[0].totalTime, 60);
             EXPECT_EQ(NextAnimationFrame(t[0], 29), 0);
         }},
        {"box lines past 10 before a frame line are dropped", "10,0\n",
         "10\n" + Repeat("clsn,1,2,3,4\n", 12) + "0,0,1\nclsn,5,6,7,8\n-1,0,0\ne\n",
         [&](const Animation *t) {
             // The tenth of twelve box lines is kept in boxes[0][9] and the last two are dropped.
             // The box after the frame line starts frame 1's list afresh.
             ExpectBox(t[0].boxes[0][9], 1, 2, 3, 4);
             ExpectFrame(t[0].frames[0], 0, 0, 1);
             ExpectBox(t[0].boxes[1][0], 5, 6, 7, 8);
             ExpectBox(t[0].boxes[1][1], 0, 0, 0, 0);
         }},
        {"a fourth frame value and a fifth box value are dropped", "10,0\n",
         "10\nclsn,1,2,3,4,5\nclsn,6,7,8,9\n0,0,4,9\n-1,0,0\ne\n",
         [&](const Animation *t) {
             ExpectBox(t[0].boxes[0][0], 1, 2, 3, 4);
             ExpectBox(t[0].boxes[0][1], 6, 7, 8, 9);
             ExpectFrame(t[0].frames[0], 0, 0, 4);
             ExpectFrame(t[0].frames[1], -1, 0, 0);
         }},
        {"characters past 99 in a field are dropped", std::string(98, ' ') + "7" + "99999,3\n", "",
         [&](const Animation *t) {
             // The field is 98 spaces, "7" and "99999", 104 characters in all. Only the first 99
             // are kept, which is the spaces plus "7", so the number reads 7.
             EXPECT_EQ(t[0].number, 7);
             EXPECT_EQ(t[0].loopFrame, 3);
         }},
        {"a field of 100000 characters", std::string(100000, '9') + ",1\n", "",
         [&](const Animation *t) { EXPECT_EQ(t[0].loopFrame, 1); }},
    };
    auto t = NewTable();
    for (const BlockCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The table is refilled before every case, so each case sees only its own load. sizeof
        // covers the slots and not the guard bytes.
        std::memset(static_cast<void *>(t->value.slots), 0x11, sizeof t->value.slots);
        LoadText(t->value.slots, c.list, c.elements);
        c.check(t->value.slots);
        EXPECT_TRUE(t->GuardsIntact());
    }
}

TEST(GameAnimationLoad, FieldValuesReadLikeAtoi)
{
    const struct {
        const char *text;
        int32_t value;
    } cases[] = {
        {"12\r", 12}, {"  -7", -7}, {"+3x", 3}, {"x3", 0}, {"", 0}, {"- 3", 0}, {"\t\v\f 9", 9},
        {"2147483647", 2147483647}, {"-2147483648", INT32_MIN}, {"4294967297", 1},
    };
    // "4294967297" is 2^32 + 1. Read into 32 bits it wraps to 1.
    for (const auto &c : cases) EXPECT_EQ(DataFieldValue(c.text), c.value) << c.text;
}

// Through the engine's "File" handles, from loose files in a temporary folder.
class GameAnimationFiles : public QnTest::FileHandleFixture {};

TEST_F(GameAnimationFiles, LoadsThroughFileHandlesAndStopsOnFilesThatDoNotOpen)
{
    // Write returns the created file's wide path. Narrow turns it into the char path that
    // LoadAnimation takes.
    const std::string list = Narrow(Write(L"testanim.csv", "10,1\n"));
    const std::string elements = Narrow(Write(L"testelem.csv", EXAMPLE_BLOCK));
    const std::string missing = Narrow(folder_.file(L"missing.csv"));

    auto t = NewTable();
    // The list line "10,1" is the first, so the block lands in slot 0. Loading from files gives
    // the same total 8 and boxes as the memory example.
    LoadAnimation(t->value.slots, list.c_str(), elements.c_str());
    EXPECT_EQ(t->value.slots[0].number, 10);
    EXPECT_EQ(t->value.slots[0].totalTime, 8);
    ExpectBox(t->value.slots[0].boxes[1][0], -8, -30, 8, 0);

    // No list: nothing changes, not even the boxes.
    auto before = std::make_unique<GuardedTable>(*t);
    LoadAnimation(t->value.slots, missing.c_str(), elements.c_str());
    // The comparison is byte for byte across the whole table. A list that fails to open leaves
    // even the boxes uncleared.
    EXPECT_EQ(std::memcmp(t->value.slots, before->value.slots, sizeof t->value.slots), 0);

    // No element file: the list is applied and the boxes cleared, the frames kept.
    const std::string other = Narrow(Write(L"otheranim.csv", "20,0\n"));
    LoadAnimation(t->value.slots, other.c_str(), missing.c_str());
    EXPECT_EQ(t->value.slots[0].number, 20);
    // frames[1] still holds 1,0,4 from the earlier load, while its box is cleared.
    ExpectFrame(t->value.slots[0].frames[1], 1, 0, 4);
    ExpectBox(t->value.slots[0].boxes[1][0], 0, 0, 0, 0);
    EXPECT_TRUE(t->GuardsIntact());
}

// Two objects facing each other with the box (-8, -32, 8, 0).
TEST(GameBoxesOverlap, EdgesFacingsAndEmptyBoxes)
{
    auto t = NewTable();
    LoadText(t->value.slots, "1,0\n2,0\n3,0\n4,0\n",
             "1\nclsn,-8,-32,8,0\n0,0,1\n-1,0,0\ne\n"
             "2\nclsn,5,-32,5,0\n0,0,1\n-1,0,0\ne\n"
             "3\nclsn,0,0,0,0\nclsn,-8,-32,8,0\n0,0,1\n-1,0,0\ne\n"
             "4\nclsn,0,-32,16,0\n0,0,1\n-1,0,0\ne\n");
    // Slots are filled in list order, so slots 0 to 3 hold numbers 1 to 4.
    const Animation &body = t->value.slots[0];
    const Animation &thin = t->value.slots[1];
    const Animation &afterEmpty = t->value.slots[2];
    const Animation &ahead = t->value.slots[3];
    const struct {
        const char *name;
        int32_t facingA;
        float xA, yA;
        const Animation *a;
        int32_t facingB;
        float xB, yB;
        const Animation *b;
        bool overlap;
    } cases[] = {
        {"92-108 against 107-123", 1, 100, 0, &body, -1, 115, 0, &body, true},
        {"92-108 touches 108-124", 1, 100, 0, &body, -1, 116, 0, &body, false},
        {"the right edge truncates: 115.9 spans 107-123", 1, 100, 0, &body, -1, 115.9f, 0, &body, true},
        {"truncation toward zero: -8.5 ends at 0, not -1", 1, -8.5f, 0, &body, 1, 7, 0, &body, true},
        {"facing 1 keeps the box ahead: 100-116 against 82-98", 1, 100, 0, &ahead, 1, 90, 0, &body, false},
        {"facing -1 mirrors it: 84-100", -1, 100, 0, &ahead, 1, 90, 0, &body, true},
        {"facing 0 mirrors too", 0, 100, 0, &ahead, 1, 90, 0, &body, true},
        {"y ranges that touch", 1, 100, 0, &body, 1, 100, 32, &body, false},
        {"y ranges overlapping by a fraction", 1, 100, 0, &body, 1, 100, 31.5f, &body, true},
        {"x1 = x2 never hits", 1, 100, 0, &thin, 1, 100, 0, &body, false},
        {"an empty box is skipped, the next one tested", 1, 100, 0, &afterEmpty, 1, 100, 0, &body, true},
        {"frame without boxes", 1, 100, 0, &body, 1, 100, 0, &t->value.slots[10], false},
    };
    // The arguments for each object are its facing, x, y, frame index and animation. Ranges that
    // only touch, such as 92–108 against 108–124, do not count as overlapping.
    for (const auto &c : cases)
        EXPECT_EQ(BoxesOverlap(c.facingA, c.xA, c.yA, 0, *c.a, c.facingB, c.xB, c.yB, 0, *c.b), c.overlap) << c.name;
    // A frame index outside the table is no frame at all.
    EXPECT_FALSE(BoxesOverlap(1, 100, 0, 30, body, 1, 100, 0, 0, body));
    EXPECT_FALSE(BoxesOverlap(1, 100, 0, 0, body, 1, 100, 0, -1, body));
}

namespace {

// One seeded damage of a data file: bytes changed, 0xFF or odd numbers put
// in, line feeds taken out, lines repeated past every limit, or a cut.
std::string Mutate(std::string text, uint64_t &seed)
{
    // Each call makes 1 to 4 edits, each at a position drawn from the seed. An empty text uses
    // position 0.
    const int edits = 1 + static_cast<int>(QnTest::SplitMix(seed) % 4);
    for (int e = 0; e < edits; ++e) {
        const size_t at = text.empty() ? 0 : static_cast<size_t>(QnTest::SplitMix(seed) % text.size());
        switch (QnTest::SplitMix(seed) % 8) {
        case 0: if (!text.empty()) text[at] = static_cast<char>(QnTest::SplitMix(seed)); break;
        case 1: text.insert(at, 1, '\xFF'); break;
        case 2: {
            // Values at the int32 limits, one past them, and just outside the frame and slot
            // ranges.
            static const char *const numbers[] = {"2147483647", "-2147483648", "99999999999", "-1", "-30", "31", "100"};
            text.insert(at, numbers[QnTest::SplitMix(seed) % 7]);
            break;
        }
        case 3: {
            // Removes the first line feed at or after the position, joining two lines.
            for (size_t i = at; i < text.size(); ++i)
                if (text[i] == '\n') {
                    text.erase(i, 1);
                    break;
                }
            break;
        }
        case 4: {
            // If the character at the position is itself a line feed, start lands one past end and
            // the repeated text is empty, so nothing is inserted.
            const size_t start = text.rfind('\n', at) == std::string::npos ? 0 : text.rfind('\n', at) + 1;
            const size_t end = text.find('\n', at);
            // Forty copies of a line push any frame, box or list line past its limit.
            if (end != std::string::npos) text.insert(start, Repeat(text.substr(start, end + 1 - start), 40));
            break;
        }
        case 5: text.resize(at); break;
        // Twelve box lines exceed the ten kept before a frame line.
        case 6: text.insert(at, Repeat("clsn,-8,-32,8,0\n", 12)); break;
        // 150 characters exceed the 99 kept in a field.
        default: text.insert(at, std::string(150, '7')); break;
        }
    }
    return text;
}

} // namespace

TEST(GameAnimationLoad, MutatedGeneratedPairsStayInsideTheTable)
{
    const std::string list = QnGameTest::ReadGeneratedFile(L"GameData/data/player/playeranim.csv");
    const std::string elements = QnGameTest::ReadGeneratedFile(L"GameData/data/player/animelem.csv");
    ASSERT_FALSE(list.empty());
    ASSERT_FALSE(elements.empty());

    auto t = NewTable();
    auto actor = std::make_unique<Actor>();
    LoadText(t->value.slots, list, elements);
    // A copy of slot 0 from the undamaged load, used as the second object's animation in every
    // round.
    const Animation reference = t->value.slots[0];
    // The fixed seed makes every round repeatable. roundSeed records where a failing round began.
    uint64_t seed = 0x71A;
    const int rounds = QnGameTest::FuzzRounds();
    for (int round = 0; round < rounds; ++round) {
        const uint64_t roundSeed = seed;
        // The list is damaged in one round in four and the element text in every round.
        const std::string l = QnTest::SplitMix(seed) % 4 == 0 ? Mutate(list, seed) : list;
        const std::string e = Mutate(elements, seed);
        // The table is not reset between rounds, so each damaged load lands on whatever earlier
        // rounds left behind.
        LoadText(t->value.slots, l, e);
        ASSERT_TRUE(t->GuardsIntact()) << "round " << round << " seed " << roundSeed;
        std::memcpy(actor->animations, t->value.slots, sizeof t->value.slots);
        for (int slot = 0; slot < ANIMATION_SLOT_COUNT; ++slot) {
            // Each slot's number is selected in turn. Damaged numbers may repeat or match nothing,
            // and the cursor must stay inside 0 to 29 after 100 ticks either way.
            actor->SetAnimation(actor->animations[slot].number);
            for (int tick = 0; tick < 100; ++tick) actor->AdvanceAnimation();
            ASSERT_GE(actor->CurrentFrame(), 0);
            // The overlap result is not checked. The call only has to read the damaged boxes at
            // the cursor's frame while the guards stay intact.
            ASSERT_LT(actor->CurrentFrame(), ANIMATION_FRAME_COUNT);
            (void)BoxesOverlap(actor->facing, 100.0f, 200.0f, actor->CurrentFrame(), actor->animations[actor->animSlot],
                               -1, 104.0f, 190.0f, 0, reference);
        }
    }
}
