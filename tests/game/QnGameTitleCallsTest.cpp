// The title scene as the engine sees it: this program links the title and
// the game sources it needs with the recording engine. Loads return handles
// numbered from 100 and are logged with their paths; "File" handles read the
// generated loose tree, so the pictures carry their real
// animation tables; sounds remember whether they play, and a test may mark
// a music slot as playing. Input is set on the button counters per frame,
// as the merge would leave them.

#include "GameInput.h"
#include "GameRunState.h"
#include "GameSeams.h"
#include "GameTitle.h"
#include "QnGameDataTestSupport.h"
#include "QnGameRecordingEngine.h"
#include "QnGameTitleCallsFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

// The input merge is not run here; the record only has to exist.
GameSeamsRecord GameSeams;

// Construction runs in SetUp, whose calls are kept in `loads` with the plain white-colour calls
// dropped. Only the first loads are compared, in order: five cursor sounds and two music files,
// all with the arguments 3,-1. Then come the key-config sheets with their anim and elem tables,
// and the null table pair followed by picture 0's sheet. The paths are literal strings, so the
// doubled slash in the table paths must match exactly.
TEST_F(TitleCalls, ConstructionLoadsSoundsMusicAndNameSheetsBeforeThePictures)
{
    std::vector<std::string> expected;
    for (const char *path : TitleSounds) expected.push_back(std::string("LoadSoundFile ") + path + ",3,-1");
    expected.push_back("LoadSoundFile GameData/bgm/01title.mp3,3,-1");
    expected.push_back("LoadSoundFile GameData/bgm/02option.mp3,3,-1");
    expected.push_back("LoadImageAsGraph GameData/img/title/keycon04.png,0");
    expected.push_back("OpenFileHandle GameData/data/title//keycon04anim.csv,0");
    expected.push_back("OpenFileHandle GameData/data/title//keycon04elem.csv,0");
    expected.push_back("LoadImageAsGraph GameData/img/title/keycon05.png,0");
    expected.push_back("LoadImageAsGraph GameData/img/title/keycon06.png,0");
    expected.push_back("OpenFileHandle GameData/data/title//keycon05anim.csv,0");
    expected.push_back("OpenFileHandle GameData/data/title//keycon05elem.csv,0");
    // Picture 0: the null pair, then its sheet.
    expected.push_back("OpenFileHandle GameData/data/nullanim.csv,0");
    expected.push_back("OpenFileHandle GameData/data/nullelem.csv,0");
    expected.push_back("LoadImageAsGraph GameData/img/title/title00.png,0");
    // The guard keeps the prefix copy in bounds; loads after this prefix, from the remaining
    // pictures, are checked by the next test.
    ASSERT_GE(loads.size(), expected.size());
    EXPECT_EQ(expected, std::vector<std::string>(loads.begin(), loads.begin() + static_cast<long>(expected.size())));

    // Engine.sounds maps a handle back to the path it was loaded from, so each of the first five
    // sound slots must hold the handle of its own file; every later slot stays 0 because nothing
    // was loaded into it.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(TitleSounds[i], Engine.sounds[scene->titleSounds[i]]) << i;
    for (int i = 5; i < TITLE_SOUND_COUNT; ++i) EXPECT_EQ(0, scene->titleSounds[i]) << i;
    EXPECT_EQ("GameData/bgm/01title.mp3", Engine.sounds[RunState.music[0]]);
    EXPECT_EQ("GameData/bgm/02option.mp3", Engine.sounds[RunState.music[1]]);
    for (int slot = 2; slot < MUSIC_SLOT_COUNT; ++slot) EXPECT_EQ(0, RunState.music[slot]) << slot;

    // A new scene starts on the menu with cursor 0 and fadeIn 10, the count that the fade-in test
    // steps down frame by frame.
    EXPECT_EQ(TITLE_MODE_MENU, scene->mode);
    EXPECT_EQ(0, scene->modeTimer);
    EXPECT_EQ(10, scene->fadeIn);
    EXPECT_EQ(0, scene->fadeOut);
    EXPECT_EQ(0, scene->cursor);
    EXPECT_FALSE(scene->modeChanged);
    // The name tables: numbers 0-63 and 0-99 in their first slots.
    for (int slot = 0; slot < 64; ++slot) ASSERT_EQ(slot, scene->padNameSheet.animations[slot].number) << slot;
    // Slot i holds animation number i, for 0-63 in the pad name sheet and 0-99 in the key name
    // table.
    for (int slot = 0; slot < 100; ++slot) ASSERT_EQ(slot, scene->keyNameAnimations[slot].number) << slot;

    // Destroying the scene must end the log with ReleaseAllGraphs and then DeleteAllSoundHandles;
    // the size check keeps the second-to-last index valid.
    scene.reset();
    ASSERT_GE(CallLog.calls.size(), 2u);
    EXPECT_EQ("ReleaseAllGraphs", CallLog.calls[CallLog.calls.size() - 2]);
    EXPECT_EQ("DeleteAllSoundHandles", CallLog.calls.back());
}

// Each row covers a run of kinds that step by xStep and yStep per kind. For kind 8, in row 6-9, n
// is 2, so x is 96 + 32 * 2 = 160 and y stays 96. For kind 22, n is 2, so y is 64 + 16 * 2 = 96.
TEST_F(TitleCalls, PicturesTakeTheirKindsSheetPositionCellAndTable)
{
    const struct {
        int firstKind, lastKind;
        const char *sheet;   // null: one of the scene's shared name sheets
        int x, y, xStep, yStep, cellWidth, cellHeight;
        std::vector<int> numbers;   // animation numbers of the first slots
    } rows[] = {
        {0, 0, "title00.png", 0, 0, 0, 0, 320, 240, {}},
        {1, 1, "title01.png", 36, 16, 0, 0, 248, 80, {}},
        {2, 2, "title02.png", 64, 144, 0, 0, 112, 48, {0, 1, 2}},
        {3, 3, "back.png", 0, 0, 0, 0, 320, 240, {}},
        {4, 4, "pass00.png", 16, 16, 0, 0, 112, 32, {}},
        {5, 5, "pass01.png", 80, 80, 0, 0, 160, 64, {}},
        {6, 9, "pass02.png", 96, 96, 32, 0, 32, 32, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {10, 10, "pass03.png", 224, 32, 0, 0, 96, 192, {0, 1, 2}},
        {11, 11, "pass04.png", 96, 80, 0, 0, 32, 64, {0}},
        {12, 12, "option00.png", 16, 16, 0, 0, 96, 32, {}},
        {13, 13, "option01.png", 48, 64, 0, 0, 112, 48, {0, 1, 2}},
        {14, 14, "option02.png", 192, 80, 0, 0, 64, 16, {0, 1, 2, 3, 4, 5}},
        {15, 15, "option03.png", 176, 80, 0, 0, 96, 16, {0}},
        {16, 16, "keycon00.png", 16, 16, 0, 0, 128, 32, {}},
        {17, 17, "keycon01.png", 112, 48, 0, 0, 176, 16, {0, 1, 2}},
        {18, 18, "keycon02.png", 48, 64, 0, 0, 64, 144, {}},
        {19, 19, "keycon03.png", 48, 64, 0, 0, 64, 16, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
        {20, 28, nullptr, 128, 64, 0, 16, 64, 16, {}},
        {29, 37, nullptr, 224, 64, 0, 16, 64, 16, {}},
        {38, 46, nullptr, 224, 64, 0, 16, 64, 16, {}},
    };
    // The rows span kinds 0 to 46, so `covered` ends at 47; matching TITLE_PICTURE_COUNT shows
    // that the table leaves no picture unchecked.
    int covered = 0;
    for (const auto &row : rows) {
        for (int kind = row.firstKind; kind <= row.lastKind; ++kind, ++covered) {
            SCOPED_TRACE(kind);
            const TitlePicture &p = *scene->pictures[kind];
            const int n = kind - row.firstKind;
            EXPECT_EQ(kind, p.kind);
            EXPECT_EQ(static_cast<float>(row.x + row.xStep * n), p.x);
            EXPECT_EQ(static_cast<float>(row.y + row.yStep * n), p.y);
            EXPECT_EQ(row.cellWidth, p.cellWidth);
            EXPECT_EQ(row.cellHeight, p.cellHeight);
            EXPECT_FALSE(p.IsVisible());
            EXPECT_EQ(0, p.timer);
            EXPECT_EQ(0, p.CurrentAnimationNumber());
            // Rows with a null sheet use the scene's shared name sheets, and the loop after this
            // one checks them.
            if (row.sheet != nullptr) {
                // Kinds sharing a row load the sheet once each.
                const std::vector<int> &handles = Engine.graphs[std::string("GameData/img/title/") + row.sheet];
                // Engine.graphs keeps one handle for each load of a path. Row 6-9 therefore
                // expects four handles for pass02.png, and kind 6 + n uses handle n.
                ASSERT_EQ(static_cast<size_t>(row.lastKind - row.firstKind + 1), handles.size());
                EXPECT_EQ(handles[static_cast<size_t>(n)], p.sheet);
                for (size_t slot = 0; slot < row.numbers.size(); ++slot)
                    EXPECT_EQ(row.numbers[slot], p.animations[slot].number) << "slot " << slot;
            }
        }
    }
    EXPECT_EQ(TITLE_PICTURE_COUNT, covered);
    // Kinds 20-28 draw from the pad name sheet, 29-37 from the key name sheet and 38-46 from its
    // highlight sheet. Every kind from 29 up takes the key name table.
    for (int kind = 20; kind <= 46; ++kind) {
        SCOPED_TRACE(kind);
        const TitlePicture &p = *scene->pictures[kind];
        const int expectedSheet = kind < 29 ? scene->padNameSheet.graph : kind < 38 ? scene->keyNameSheet
                                                                                    : scene->keyNameHighlightSheet;
        EXPECT_EQ(expectedSheet, p.sheet);
        const Animation *table = kind < 29 ? scene->padNameSheet.animations : scene->keyNameAnimations;
        // Equal bytes at a different address show that each picture holds its own copy of the
        // table, so changing one picture's animations leaves the shared table alone.
        EXPECT_EQ(0, std::memcmp(table, p.animations, sizeof p.animations)) << "a copy of the shared table";
        EXPECT_NE(static_cast<const void *>(table), static_cast<const void *>(p.animations));
    }
}

// During frames 1-10 the blend alpha is 250 - 25 * (f - 1), which gives 250 on frame 1 and 25 on
// frame 10. Down held, attack held and pause pressed every frame must all leave the cursor and
// fadeOut at 0.
TEST_F(TitleCalls, FadeInIgnoresInputAndPlaysTheTitleMusicOnce)
{
    const std::string title = std::to_string(RunState.music[0]);
    for (int f = 1; f <= 10; ++f) {
        Hold(GameInput.buttons.down, true);
        GameInput.buttons.attack = f;   // held since frame 1, but also
        GameInput.buttons.pause = 1;    // pressed anew every frame
        Frame();
        EXPECT_TRUE(Has("SelectBlendMode 1," + std::to_string(250 - 25 * (f - 1)))) << "frame " << f;
        EXPECT_EQ(0, scene->cursor) << "frame " << f;
        EXPECT_EQ(0, scene->fadeOut) << "frame " << f;
        if (f == 1) {
            std::vector<std::string> expected;
            // Every music slot is stopped and set to full volume, including the empty slots whose
            // handle is 0, before the title music alone is played with the arguments 1,1.
            for (int32_t h : RunState.music) expected.push_back("StopSoundHandle " + std::to_string(h));
            for (int32_t h : RunState.music) expected.push_back("SetSoundHandleVolume 255," + std::to_string(h));
            expected.push_back("PlaySoundHandle " + title + ",1,1");
            EXPECT_EQ(expected, SoundCalls());
        } else {
            EXPECT_TRUE(SoundCalls().empty()) << "frame " << f;
        }
    }
    // modeTimer reads 11 after frame 11, so the fade-in frames count toward it as well.
    GameInput.buttons = {};
    Frame();
    EXPECT_FALSE(Has("SelectBlendMode 1,0")) << "no fade from frame 11";
    EXPECT_EQ(11, scene->modeTimer);
}

// With the option music marked as playing, frame 1 makes no sound call at all: not even the stops
// or the volume resets.
TEST_F(TitleCalls, TitleMusicWaitsWhileTheOptionMusicPlays)
{
    Engine.playing.insert(RunState.music[1]);
    Frame();
    EXPECT_TRUE(SoundCalls().empty());
}

// The first press moves at once. A held button then moves again 30 frames later, at hold 31 and
// hold 61, and after that every 6 frames, at hold 67. With three items, the cursor runs 1, 2, then
// wraps to 0, then reaches 1.
TEST_F(TitleCalls, HeldDownMovesAtTheRepeatFramesAndWrapsBothWays)
{
    PastFadeIn();
    std::vector<int> moves;
    std::vector<int> cursors;
    for (int hold = 1; hold <= 70; ++hold) {
        Hold(GameInput.buttons.down, true);
        Frame();
        if (!SoundCalls().empty()) {
            EXPECT_EQ(PlayedSound(TITLE_SOUND_MOVE), Joined(SoundCalls())) << "hold " << hold;
            moves.push_back(hold);
            cursors.push_back(scene->cursor);
        }
    }
    EXPECT_EQ((std::vector<int>{1, 31, 61, 67}), moves);
    EXPECT_EQ((std::vector<int>{1, 2, 0, 1}), cursors) << "2 wraps to 0";
    // The counter is cleared so the tap below reads as a fresh press of up alone.
    GameInput.buttons.down = 0;
    scene->cursor = 0;
    Tap(&GameButtons::up);
    EXPECT_EQ(2, scene->cursor) << "0 wraps to 2";
    EXPECT_EQ(PlayedSound(TITLE_SOUND_MOVE), Joined(SoundCalls()));
}

// Item 1 is the password entry. Both decide buttons only play the refuse sound; the scene stays on
// the menu with no fade either way, and Update reports false.
TEST_F(TitleCalls, PasswordItemOnlyRefuses)
{
    PastFadeIn();
    Tap(&GameButtons::down);
    ASSERT_EQ(1, scene->cursor);
    for (int32_t GameButtons::*decide : {&GameButtons::attack, &GameButtons::pause}) {
        EXPECT_FALSE(Tap(decide));
        EXPECT_EQ(PlayedSound(TITLE_SOUND_REFUSED), Joined(SoundCalls()));
        EXPECT_EQ(TITLE_MODE_MENU, scene->mode);
        EXPECT_EQ(1, scene->cursor);
        EXPECT_EQ(0, scene->fadeOut);
        EXPECT_EQ(0, scene->fadeIn);
    }
    Frame();
    EXPECT_TRUE(SoundCalls().empty());
    // A started fade-out would show its first step's alpha of 25, so its absence shows that
    // nothing began.
    EXPECT_FALSE(Has("SelectBlendMode 1,25")) << "no fade-out started";
}

// Tap runs the next frame, so `decided` is the frame the press lands on. The title music counts as
// playing because the recording engine remembers the play from frame 1.
TEST_F(TitleCalls, StartFadesTheMusicAndReportsDoneThirtyFramesLater)
{
    PastFadeIn();
    const std::string title = std::to_string(RunState.music[0]);
    ASSERT_EQ(1u, Engine.playing.count(RunState.music[0])) << "playing since frame 1";
    const int decided = frame + 1;
    EXPECT_FALSE(Tap(&GameButtons::attack));
    std::vector<std::string> expected = {PlayedSound(TITLE_SOUND_DECIDE)};
    // The decide frame plays the decide sound and then sets every music slot to volume 230.
    for (int32_t h : RunState.music) expected.push_back("SetSoundHandleVolume 230," + std::to_string(h));
    EXPECT_EQ(Joined(expected), Joined(SoundCalls()));

    int doneAt = 0;
    while (doneAt == 0 && frame < decided + 40) {
        GameInput.buttons.down = 1;   // ignored while the fade runs
        if (Frame()) doneAt = frame;
        EXPECT_EQ(0, scene->cursor);
        const int k = frame - decided;
        // On frame k after the decide, for k from 1 to 10, the title music's volume is 230 - 25 *
        // k: 205 on the first frame and 5 on the ninth.
        if (k <= 10) {
            EXPECT_TRUE(Has("SetSoundHandleVolume " + std::to_string(230 - 25 * k) + "," + title))
                << "fade-out frame " << k;
        }
    }
    // Update first reports done on decide + 30, and the held down button never moves the cursor
    // while the fade runs.
    EXPECT_EQ(decided + 30, doneAt);
    EXPECT_EQ(TITLE_MODE_MENU, scene->mode);

    // Without the title music playing the volume is left alone.
    SetUp();
    PastFadeIn();
    Engine.playing.clear();
    Tap(&GameButtons::pause);
    EXPECT_EQ(PlayedSound(TITLE_SOUND_DECIDE), Joined(SoundCalls()));
    EXPECT_EQ(2, scene->fadeOut);
}

TEST_F(TitleCalls, OptionsOpenTenFramesAfterTheDecideWithTheHelpBar)
{
    PastFadeIn();
    Engine.playing.clear();   // the volumes of the fade are another test's
    // From item 0, up wraps to item 2, the options item.
    Tap(&GameButtons::up);
    ASSERT_EQ(2, scene->cursor);
    const int decided = frame + 1;
    Tap(&GameButtons::attack);
    EXPECT_EQ(PlayedSound(TITLE_SOUND_DECIDE), Joined(SoundCalls()));
    while (scene->mode == TITLE_MODE_MENU && frame < decided + 20) Frame();
    // The switch to options lands exactly 10 frames after the decide frame.
    EXPECT_EQ(decided + 10, frame);
    EXPECT_EQ(TITLE_MODE_OPTIONS, scene->mode);
    EXPECT_EQ(0, scene->modeTimer) << "not counted in the switch frame";
    EXPECT_TRUE(scene->modeChanged);
    EXPECT_EQ(0, scene->cursor);
    EXPECT_EQ(0, scene->fadeOut);
    EXPECT_EQ(9, scene->fadeIn) << "10, then this frame's fade step";
    EXPECT_TRUE(Has("SelectBlendMode 1,250"));
    for (int kind = 3; kind < TITLE_PICTURE_COUNT; ++kind) {
        EXPECT_EQ(0, scene->pictures[kind]->timer) << kind;
    }
    // Pictures 0-2 were shown before the switch: they draw once more, restarted.
    EXPECT_EQ(1, scene->pictures[2]->timer);
    EXPECT_EQ(0, scene->pictures[2]->CurrentAnimationNumber());

    Frame();
    EXPECT_EQ(1, scene->modeTimer);
    const std::string white = std::to_string(Packed(255, 255, 255));
    // The help bar is a half-blended black strip over rows 224-240, then the normal blend, then
    // white text at 16,227. Packed sets bit 24 above the RGB, so black is 0x01000000.
    const std::vector<std::string> bar = {"SelectBlendMode 1,128",
                                          "DrawRectangle 0,224,320,240," + std::to_string(Packed(0, 0, 0)) + ",1",
                                          "SelectBlendMode 0,255",
                                          "DrawDefaultFontText 16,227,キーコンフィグ画面に移動," + white + ",0"};
    auto at = std::search(calls.begin(), calls.end(), bar.begin(), bar.end());
    ASSERT_NE(calls.end(), at) << "help bar";
    // The fade-in alpha is 25 times fadeIn, so fadeIn 9 here shows as 225, right after the bar.
    EXPECT_EQ("SelectBlendMode 1,225", *(at + 4)) << "the fade-in after the bar";

    // Esc is not read by the option screen.
    GameInput.keyCounters[KEY_CODE_ESCAPE] = 1;
    Frame();
    GameInput.keyCounters[KEY_CODE_ESCAPE] = 0;
    EXPECT_EQ(0, RunState.scene);

    // Going back to the menu puts the cursor on the options item and restarts the fade-in at 10.
    scene->SetTitleMode(TITLE_MODE_MENU);
    EXPECT_EQ(TITLE_ITEM_OPTIONS, scene->cursor) << "back on the item that was left";
    EXPECT_EQ(TITLE_MODE_MENU, scene->mode);
    EXPECT_EQ(10, scene->fadeIn);
}

// Each row sets the sub-state, the cursor and the capture step, then draws one frame. The row's
// text must be the only text drawn, while null rows draw no text but keep the bar.
TEST_F(TitleCalls, HelpTextFollowsTheItemOrTheCaptureStep)
{
    scene->SetTitleMode(TITLE_MODE_OPTIONS);
    const struct {
        int subState, cursor, configStep;
        const char *text;   // null: no text
    } rows[] = {
        {0, 0, 5, "キーコンフィグ画面に移動"},
        {0, 1, 5, "ウィンドウサイズの変更（次回起動時に反映されます。）"},
        {1, 2, 5, "タイトル画面に戻る"},
        {2, 1, 0, "左に歩く／カーソルの移動"},
        {2, 1, 2, "カーソルの移動"},
        {3, 0, 3, "右に歩く／カーソルの移動"},
        {2, 0, 4, "攻撃／項目の決定"},
        {2, 0, 5, "ジャンプ／項目のキャンセル"},
        {2, 0, 6, "ダッシュ"},
        {2, 0, 7, "ポーズ／項目の決定"},
        {3, 0, 8, "回復アイテムの使用"},
        {3, 2, 9, "START:確定　ATTACK:やりなおす　JUMP:キャンセル"},
        {0, 3, 0, nullptr},
        {2, 0, 10, nullptr},
    };
    const std::string white = std::to_string(Packed(255, 255, 255));
    for (const auto &row : rows) {
        SCOPED_TRACE(std::to_string(row.subState) + " " + std::to_string(row.cursor) + " " +
                     std::to_string(row.configStep));
        scene->subState = row.subState;
        scene->cursor = row.cursor;
        scene->configStep = row.configStep;
        // fadeIn is set back to 10 before each frame, so the option mode does not change the
        // fields just written.
        scene->fadeIn = 10;   // the mode leaves its fields alone while a fade runs
        Frame();
        std::vector<std::string> texts;
        for (const std::string &c : calls)
            if (c.rfind("DrawDefaultFontText ", 0) == 0) texts.push_back(c);
        if (row.text == nullptr) {
            EXPECT_TRUE(texts.empty());
            EXPECT_TRUE(Has("DrawRectangle 0,224,320,240," + std::to_string(Packed(0, 0, 0)) + ",1"))
                << "the bar still shows";
        } else {
            EXPECT_EQ(std::vector<std::string>{"DrawDefaultFontText 16,227," + std::string(row.text) + "," + white + ",0"},
                      texts);
        }
    }
}

// Frame 1 is still inside the fade-in, yet a counter of 1 (Esc went down this frame) sets
// SCENE_QUIT. A counter of 2 means the key is held, so the scene is left alone.
TEST_F(TitleCalls, EscapeOnTheMenuQuitsEvenDuringTheFade)
{
    GameInput.keyCounters[KEY_CODE_ESCAPE] = 1;
    Frame();
    EXPECT_EQ(SCENE_QUIT, RunState.scene);
    RunState.scene = SCENE_TITLE;
    GameInput.keyCounters[KEY_CODE_ESCAPE] = 2;
    Frame();
    EXPECT_EQ(SCENE_TITLE, RunState.scene) << "only the frame Esc went down";
}

// modeTimer is set to 3000 and all music is marked as stopped. The first frame starts nothing, and
// the second, with the title music playing, starts nothing either. The third starts the option
// music with the arguments 3,1.
TEST_F(TitleCalls, LongIdleMenuLoopsTheOptionMusic)
{
    PastFadeIn();
    const std::string option = std::to_string(RunState.music[1]);
    Engine.playing.clear();
    scene->modeTimer = 3000;
    Frame();
    EXPECT_TRUE(SoundCalls().empty()) << "modeTimer 3000 is not above 3000";
    Engine.playing.insert(RunState.music[0]);
    Frame();
    EXPECT_TRUE(SoundCalls().empty()) << "the title music still plays";
    Engine.playing.clear();
    Frame();
    EXPECT_TRUE(Has("PlaySoundHandle " + option + ",3,1"));
    // The recording engine now counts the option music as playing, so the next frame starts
    // nothing more.
    Frame();
    EXPECT_TRUE(SoundCalls().empty()) << "looping now";
}

// Each menu frame draws title00, title01 and title02 in that order, all from the first handle
// loaded for each sheet. Only title02's source x follows the cursor: 112 times the item, so 224
// for item 2.
TEST_F(TitleCalls, MenuDrawsItsThreePicturesInKindOrderWithTheCursorsCell)
{
    PastFadeIn();
    for (int item = 0; item < 3; ++item) {
        SCOPED_TRACE(item);
        scene->cursor = item;
        Frame();
        std::vector<std::string> puts;
        for (const std::string &c : calls)
            if (c.rfind("PutGraphRect ", 0) == 0) puts.push_back(c);
        const auto graph = [](const char *name) {
            return std::to_string(Engine.graphs[std::string("GameData/img/title/") + name].at(0));
        };
        const std::vector<std::string> expected = {
            "PutGraphRect 0,0,0,0,320,240," + graph("title00.png") + ",1,0",
            "PutGraphRect 36,16,0,0,248,80," + graph("title01.png") + ",1,0",
            "PutGraphRect 64,144," + std::to_string(112 * item) + ",0,112,48," + graph("title02.png") + ",1,0",
        };
        EXPECT_EQ(expected, puts);
        // With the fade-in finished, no zero-alpha blend step is drawn.
        EXPECT_FALSE(Has("SelectBlendMode 1,0"));
    }
}

// The backdrop is updated directly with default fields. In every mode it draws the full-screen
// sheet and resets the blend; only the option mode adds a full-screen black box at alpha 125,
// followed by another reset.
TEST_F(TitleCalls, BackdropDarkensRightAfterItselfOnlyOnTheOptionScreen)
{
    TitlePicture &back = *scene->pictures[3];
    const std::string put =
        "PutGraphRect 0,0,0,0,320,240," + std::to_string(Engine.graphs["GameData/img/title/back.png"].at(0)) + ",1,0";
    const std::string box = "DrawRectangle 0,0,320,240," + std::to_string(Packed(0, 0, 0)) + ",1";
    for (int32_t mode : {TITLE_MODE_MENU, TITLE_MODE_PASSWORD, TITLE_MODE_OPTIONS}) {
        SCOPED_TRACE(mode);
        CallLog.calls.clear();
        back.UpdateTitlePicture(mode, TitlePictureFields{});
        std::vector<std::string> expected = {put, "SelectBlendMode 0,255"};
        if (mode == TITLE_MODE_OPTIONS)
            expected.insert(expected.end(), {"SelectBlendMode 1,125", box, "SelectBlendMode 0,255"});
        EXPECT_EQ(expected, Logged());
    }
    // Three updates leave timer at 3, one step per call whatever the mode.
    EXPECT_EQ(3, back.timer);
}
