// Input: the conversions from device readings as tables, the front end's
// queries over a prepared input record (keyboard mapping, any-input check,
// vibration timing, touch logs), and under the virtual display the back
// end's start-up and keys injected into the engine's focused window.

#include "QnTestProcess.h"
#include "System/QnInput.h"
#include "Base/QnLibraryFlags.h"
#include "QnLiveWindow.h"
#include "QnLogCapture.h"
#include "System/QnWindow.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <memory>
#include <vector>

using namespace Quarn;

namespace {

// ---- Conversions ---------------------------------------------------------------

TEST(InputConversions, JoystickApiAxesUseUnsignedArithmeticAroundTheDeadZone)
{
    const struct {
        uint32_t value;
        int expected;
    } cases[] = {{0, -1000}, {1, -999}, {21299, 0}, {21300, 0}, {0x7FFF, 0}, {44236, 0}, {44237, 0},
                 {54886, 500}, {0xFFFE, 999}, {0xFFFF, 1000}};
    for (const auto &c : cases)
        EXPECT_EQ(JoystickApiAxisToRange(c.value, DEFAULT_DEAD_ZONE), c.expected) << c.value;
    // Without a dead zone the centre is the only zero.
    EXPECT_EQ(JoystickApiAxisToRange(0x4000, 0), -500);
}

TEST(InputConversions, XInputSticksTriggersAndTheDpad)
{
    const struct {
        int16_t value;
        int expected;
    } sticks[] = {{-32768, -1000}, {32767, 1000}, {11468, 0}, {-11468, 0}, {0, 0}, {22118, 500}, {-22118, -500}};
    for (const auto &c : sticks) EXPECT_EQ(XInputStickToRange(c.value, DEFAULT_DEAD_ZONE), c.expected) << c.value;

    const struct {
        uint8_t left, right;
        int z;
    } triggers[] = {{255, 255, 0}, {255, 0, 1000}, {0, 255, -1000}, {89, 0, 0}, {172, 0, 500}, {0, 0, 0}};
    for (const auto &c : triggers)
        EXPECT_EQ(XInputTriggersToZ(c.left, c.right, DEFAULT_DEAD_ZONE), c.z) << int(c.left) << " " << int(c.right);

    // d-pad bits: up 1, down 2, left 4, right 8.
    const struct {
        uint16_t buttons;
        uint32_t hat;
    } hats[] = {{1, 0},      {1 | 8, 4500}, {8, 9000},  {2 | 8, 13500}, {2, 18000},          {2 | 4, 22500},
                {4, 27000},  {1 | 4, 31500}, {1 | 2, 0}, {4 | 8, 9000},  {0, HAT_CENTRED}, {1 | 2 | 4 | 8, 4500}};
    for (const auto &c : hats) EXPECT_EQ(XInputDpadToHat(c.buttons), c.hat) << c.buttons;

    // A whole reading: Y axes are negated, A and Start become buttons 0 and 7.
    JOYPADSTATE state = {};
    XINPUTPADSTATE xinput = {};
    XInputToJoypadState(0x1000 | 0x0010 | 8, 10, 20, -32768, 32767, 32767, -32768, DEFAULT_DEAD_ZONE, &state, &xinput);
    EXPECT_EQ(state.X, -1000);
    EXPECT_EQ(state.Y, -1000);
    EXPECT_EQ(state.Rx, 1000);
    EXPECT_EQ(state.Ry, 1000);
    EXPECT_EQ(state.Buttons[0], 0x80);
    EXPECT_EQ(state.Buttons[7], 0x80);
    EXPECT_EQ(state.Buttons[1], 0);
    EXPECT_EQ(state.POV[0], 9000u);
    EXPECT_EQ(state.POV[1], HAT_CENTRED);
    EXPECT_EQ(xinput.Buttons[12], 1);
    EXPECT_EQ(xinput.Buttons[3], 1);
    EXPECT_EQ(xinput.LeftTrigger, 10);
    EXPECT_EQ(xinput.ThumbLY, 32767);
}

TEST(InputConversions, JoypadBitsFromStatesAndKeys)
{
    JOYPADSTATE state = {};
    state.POV[0] = 4500;
    state.X = -300;
    EXPECT_EQ(JoypadStateToInputBits(state), 14);

    const struct {
        uint32_t hat;
        int bits;
    } hats[] = {{0, 8}, {9000, 4}, {13500, 5}, {18000, 1}, {22500, 3}, {27000, 2}, {31500, 10}, {HAT_CENTRED, 0},
                {100, 0}};
    for (const auto &c : hats) {
        JOYPADSTATE s = {};
        s.POV[0] = c.hat;
        EXPECT_EQ(JoypadStateToInputBits(s), c.bits) << c.hat;
    }

    JOYPADSTATE buttons = {};
    std::memset(buttons.Buttons, 0x80, sizeof buttons.Buttons);
    buttons.POV[0] = HAT_CENTRED;
    EXPECT_EQ(JoypadStateToInputBits(buttons), 0x0FFFFFF0) << "buttons 0..23 are bits 4..27; 24..31 are not reported";
    buttons = {};
    buttons.POV[0] = HAT_CENTRED;
    buttons.Y = 1;
    buttons.Buttons[5] = 0x80;
    EXPECT_EQ(JoypadStateToInputBits(buttons), 1 | 1 << 9);

    int32_t mapping[KEY_MAPPING_ROWS][KEY_MAPPING_KEYS] = {};
    mapping[0][0] = 80;
    mapping[0][1] = 208;
    mapping[4][0] = 44;
    mapping[31][3] = 57;
    mapping[2][0] = -1;   // none
    uint8_t keys[256] = {};
    EXPECT_EQ(MappedKeyBits(mapping, keys), 0);
    keys[208] = 0x80;
    EXPECT_EQ(MappedKeyBits(mapping, keys), 1);
    keys[44] = 0x80;
    keys[57] = 0x81;
    keys[1] = 0x01;   // toggled only: not down
    EXPECT_EQ(static_cast<unsigned>(MappedKeyBits(mapping, keys)), 1u | 16u | 0x80000000u);
}

TEST(InputConversions, KeyCodesAndVirtualKeys)
{
    const struct {
        int virtualKey, keyCode;
    } rows[] = {{13, 28}, {'A', 30}, {'Z', 44}, {VK_DOWN, 208}, {VK_ESCAPE, 1}, {VK_F12, 88}, {VK_RSHIFT, 54}};
    for (const auto &r : rows) {
        EXPECT_EQ(VirtualKeyToKeyCode(r.virtualKey), r.keyCode) << r.virtualKey;
        EXPECT_EQ(KeyCodeToVirtualKey(r.keyCode), r.virtualKey) << r.keyCode;
    }
    EXPECT_EQ(KeyCodeToVirtualKey(156), 13) << "the numeric pad's Enter is a second row";
    EXPECT_EQ(VirtualKeyToKeyCode(0xE9), 0xFFFF);
    EXPECT_EQ(KeyCodeToVirtualKey(0), 0xFFFF);
    EXPECT_EQ(KeyCodeToVirtualKey(255), 0xFFFF);
}

// ---- The front end over a prepared record -----------------------------------------

// An input record that is up without devices; the window counts as active so
// that the queries do not wait, and the previous record comes back at the end.
struct PreparedInput : testing::Test {
    std::unique_ptr<InputStateRecord> saved = std::make_unique<InputStateRecord>();
    int32_t savedActive = 0;
    HWND savedWindow = nullptr;

    void SetUp() override
    {
        *saved = InputState;
        savedActive = WindowState.active;
        savedWindow = WindowState.mainWindow;
        std::memset(static_cast<void *>(&InputState), 0, sizeof InputState);
        InputState.initialised = 1;
        InputState.primaryDevice = InputState.primaryId = InputState.primaryIndex = -1;
        WriteDefaultKeyMapping();
        WindowState.active = 1;
    }
    void TearDown() override
    {
        InputState = *saved;
        WindowState.active = savedActive;
        WindowState.mainWindow = savedWindow;
    }
    // A pad served by XInput, so that both its motors are usable.
    void AddXInputPad()
    {
        PADSTATE &pad = InputState.pads[InputState.padCount++];
        pad.xinputUserIndex = 0;
        pad.deadZone = DEFAULT_DEAD_ZONE;
        for (PADMOTOR &m : pad.motors) m.power = 10000;
    }
};

TEST_F(PreparedInput, TheKeyboardFlagReadsPadOnesMapping)
{
    InputState.keyTable[208] = 0x80;
    EXPECT_EQ(GetJoypadInputBits(PAD_KEYBOARD_FLAG), 1);
    InputState.keyTable[44] = 0x80;
    EXPECT_EQ(GetJoypadInputBits(PAD_KEYBOARD_FLAG), 1 | 16);
    EXPECT_EQ(GetJoypadInputBits(1 | PAD_KEYBOARD_FLAG), 1 | 16);
    EXPECT_EQ(GetJoypadInputBits(5), 0) << "no pads: a pad number alone reads nothing";

    // Pad 5's own mapping, with two pads present.
    AddXInputPad();
    AddXInputPad();
    SetJoypadKeyMapping(5, 1 << 6 | 1 << 29, 44, 0, 0, 0);
    EXPECT_EQ(GetJoypadInputBits(5), 0);
    EXPECT_EQ(GetJoypadInputBits(5 | PAD_KEYBOARD_FLAG), 1 << 6 | 1 << 29);
    // Outside the table's 16 pads nothing is mapped or changed.
    EXPECT_EQ(SetJoypadKeyMapping(17, -1, 44, 0, 0, 0), 0);
    EXPECT_EQ(GetJoypadInputBits(17 | PAD_KEYBOARD_FLAG), 0);

    int x = 7, y = 7;
    InputState.keyTable[203] = 0x80;
    InputState.keyTable[205] = 0x80;
    InputState.keyTable[200] = 0x80;
    EXPECT_EQ(GetJoypadAnalogInput(&x, &y, 3 | PAD_KEYBOARD_FLAG), 0);
    EXPECT_EQ(x, 1000) << "right wins";
    EXPECT_EQ(y, -1000) << "up wins";
    EXPECT_EQ(InputState.pads[2].lastPollTime, 0u) << "a pad that does not exist was polled";
}

TEST_F(PreparedInput, AnyInputSkipsLockKeysAndSeesTheSystemKeyFlag)
{
    EXPECT_EQ(CheckAnyInput(1), -1) << "without a window";
    WindowState.mainWindow = GetDesktopWindow();
    InputState.keyTable[58] = 0x80;    // Caps Lock
    InputState.keyTable[112] = 0x80;   // Kana
    InputState.keyTable[148] = 0x80;   // Kanji
    EXPECT_EQ(CheckAnyInput(1), 0);
    SetSysKeyFlagA();
    EXPECT_EQ(CheckAnyInput(1), 68);
    ClearSysKeyFlagA();
    InputState.keyTable[200] = 0x80;
    InputState.keyTable[30] = 0x80;
    EXPECT_EQ(CheckAnyInput(1), 30);
    EXPECT_EQ(CheckAnyInput(2), 0);
}

TEST_F(PreparedInput, VibrationSplitsThePowerAndStopsWhenItsTimeIsUp)
{
    AddXInputPad();
    EXPECT_EQ(StartJoypadVibration(1, 750, 500, -1), 0);
    PADMOTOR *m = InputState.pads[0].motors;
    EXPECT_EQ(m[0].playing, 1);
    EXPECT_EQ(m[0].power, 10000);
    EXPECT_EQ(m[1].playing, 1);
    EXPECT_EQ(m[1].power, 5000);

    // The test moves the motors' clock instead of waiting.
    for (int i = 0; i < 2; ++i) m[i].lastTimeStamp -= 100;
    UpdateJoypadVibration();
    EXPECT_EQ(m[0].playing, 1);
    EXPECT_EQ(m[1].playing, 1);
    for (int i = 0; i < 2; ++i) m[i].lastTimeStamp -= 400;
    UpdateJoypadVibration();
    EXPECT_EQ(m[0].playing, 0);
    EXPECT_EQ(m[1].playing, 0);
    EXPECT_EQ(m[0].power, 10000);
    EXPECT_EQ(m[1].power, 10000);

    // A negative time plays until stopped; power 0 stops; bad pads and
    // motors are refused and change nothing.
    EXPECT_EQ(StartJoypadVibration(1, 40, -1, 1), 0);
    EXPECT_EQ(m[1].power, 400);
    m[1].lastTimeStamp -= 100000;
    UpdateJoypadVibration();
    EXPECT_EQ(m[1].playing, 1);
    EXPECT_EQ(StartJoypadVibration(1, 0, 100, 1), 0);
    EXPECT_EQ(m[1].playing, 0);
    EXPECT_EQ(StartJoypadVibration(2, 500, 100, 0), -1);
    EXPECT_EQ(StartJoypadVibration(1, 500, 100, 2), -1);
    EXPECT_EQ(m[0].playing, 0);
}

TEST_F(PreparedInput, DeadZonesStayWithinFullDeflection)
{
    AddXInputPad();
    const struct {
        double zone;
        uint32_t value;
    } cases[] = {{0.5, 32768}, {1.5, 65536}, {-0.5, 0}, {1.0, 65536}};
    for (const auto &c : cases) {
        EXPECT_EQ(SetJoypadDeadZone(1, c.zone), 0);
        EXPECT_EQ(InputState.pads[0].deadZone, c.value) << c.zone;
    }
    EXPECT_EQ(SetJoypadDeadZone(3, 0.2), 0);
}

TOUCHINPUTDATA Frame(uint64_t time, std::vector<int> ids)
{
    TOUCHINPUTDATA frame = {};
    frame.time = time;
    for (int id : ids) frame.points[frame.pointCount++] = {0, id, id * 10, id * 20};
    return frame;
}

std::vector<int> ChangeIds()
{
    std::vector<int> ids;
    TOUCHINPUTPOINT points[TOUCH_LOG_MAX];
    const int n = ReadTouchChangeLog(points, TOUCH_LOG_MAX, 0);
    for (int i = 0; i < n; ++i) ids.push_back(points[i].id);
    return ids;
}

TEST_F(PreparedInput, TouchFramesLogTheirChangesByIdAndKeepThePrimaryTouch)
{
    TOUCHINPUTDATA frame = Frame(1, {5, 7});
    UpdateTouchInput(&frame);
    EXPECT_EQ(ChangeIds(), (std::vector<int>{5, 7}));
    frame = Frame(2, {3, 5});
    UpdateTouchInput(&frame);
    EXPECT_EQ(ChangeIds(), (std::vector<int>{3, 7}));
    EXPECT_EQ(InputState.primaryId, 5);
    EXPECT_EQ(InputState.primaryIndex, 1);
    int x = 0, y = 0;
    EXPECT_EQ(GetPointerPosition(&x, &y), 0);
    EXPECT_EQ(x, 50);
    EXPECT_EQ(y, 100);
    EXPECT_EQ(GetTouchPointCount(), 2);
    int id = 0, device = -1;
    EXPECT_EQ(GetTouchPoint(0, &x, &y, &id, &device), 0);
    EXPECT_EQ(id, 3);
    EXPECT_EQ(GetTouchPoint(2, &x, &y, &id, &device), -1);
    EXPECT_EQ(GetTouchPoint(-1, &x, &y, &id, &device), -1);

    // An empty frame ends the primary touch.
    frame = Frame(3, {});
    UpdateTouchInput(&frame);
    EXPECT_EQ(InputState.primaryId, -1);

    // The snapshot ring keeps the last 120 frames.
    ClearTouchSnapshotLog();
    for (uint64_t t = 1; t <= 121; ++t) {
        frame = Frame(t, {1});
        UpdateTouchInput(&frame);
    }
    EXPECT_EQ(GetTouchSnapshotCount(), TOUCH_LOG_MAX);
    EXPECT_EQ(ReadTouchSnapshotOne(1).time, 2u);
    EXPECT_EQ(GetTouchSnapshotCount(), TOUCH_LOG_MAX) << "a peek removed the entry";
    EXPECT_EQ(ReadTouchSnapshotOne(0).time, 2u);
    EXPECT_EQ(ReadTouchSnapshotOne(0).time, 3u);
    EXPECT_EQ(GetTouchSnapshotCount(), TOUCH_LOG_MAX - 2);
    EXPECT_EQ(ReadTouchAuxLogOne(0).id, 0) << "an empty log reads as zeros";
}

// ---- Under the virtual display -------------------------------------------------------

// The queries must not wait in the background if another program's window
// takes the focus for a moment; the keys are sent again to the window then.
using LiveInput = QnTest::LiveWindow;

void SendKey(WORD virtualKey, bool up)
{
    INPUT input = {};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = virtualKey;
    input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(virtualKey, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    SendInput(1, &input, sizeof input);
}

// Pumps (through the queries, which refresh the keys) until the condition
// holds; every 100 ms the engine's window is brought to the front and the
// keys are sent again. False after 10 s.
template <class Condition> bool PumpUntil(Condition condition, void (*sendKeys)() = [] {})
{
    for (int i = 0; i < 10000; ++i) {
        if (i % 100 == 0) {
            SetForegroundWindow(GetMainHwnd());
            sendKeys();
        }
        if (condition()) return true;
        if (PumpWindowMessagesLocked() != 0) return false;
        Sleep(1);
    }
    return false;
}

struct KeyPresser {
    volatile LONG waitReturned;
};

// Presses A until the wait has returned; after 10 s it closes the window so
// that the wait ends (with 0) instead of hanging the test.
DWORD WINAPI PressAUntilTheWaitEnds(void *parameter)
{
    KeyPresser *presser = static_cast<KeyPresser *>(parameter);
    Sleep(200);
    QnTest::PollUntil([presser] { return presser->waitReturned != 0; }, [] {
        SetForegroundWindow(GetMainHwnd());
        SendKey('A', false);
        Sleep(200);
    });
    if (presser->waitReturned == 0) PostMessageW(GetMainHwnd(), WM_CLOSE, 0, 0);
    return 0;
}

TEST_F(LiveInput, StartsItsDevicesAndReadsKeysSentToTheWindow)
{
    QnTest::LogCapture log;
    ASSERT_EQ(InitLibraryLocked(), 0);
    const std::wstring text = log.joined();
    EXPECT_NE(text.find(L"DirectInput関係初期化処理\n"), std::wstring::npos);
    EXPECT_NE(text.find(L"XInput DLL の読み込み中... 成功\n"), std::wstring::npos);
    EXPECT_NE(text.find(L"DirectInput8 の取得を試みます...成功\n"), std::wstring::npos);
    EXPECT_NE(text.find(L"マウスデバイスの初期化... 初期化成功\n"), std::wstring::npos);
    EXPECT_NE(text.find(L"DirectInput 関連の初期化は正常に終了しました\n"), std::wstring::npos);
    EXPECT_EQ(GetJoypadCount(), 0);
    EXPECT_EQ(SetupJoypads(), 0);

    ASSERT_TRUE(PumpUntil([] { return GetForegroundWindow() == GetMainHwnd(); }));
    EXPECT_TRUE(PumpUntil([] { return IsKeyDown(208) && IsKeyDown(44); },
                          [] {
                              SendKey(VK_DOWN, false);
                              SendKey('Z', false);
                          }))
        << "the keys did not arrive";
    EXPECT_EQ(GetJoypadInputBits(1 | PAD_KEYBOARD_FLAG), 1 | 16);
    uint8_t keys[256];
    EXPECT_EQ(GetKeyStateAll(keys), 0);
    EXPECT_EQ(keys[208], 1);
    EXPECT_EQ(keys[44], 1);
    EXPECT_EQ(keys[45], 0);
    EXPECT_TRUE(PumpUntil([] { return CheckAnyInput(1) == 0; },
                          [] {
                              SendKey(VK_DOWN, true);
                              SendKey('Z', true);
                          }))
        << "the keys were not released";

    // Another window takes the focus and gives it back: the devices are
    // taken again and keys still arrive.
    const HWND other = CreateWindowExW(0, L"STATIC", L"other", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr,
                                       nullptr, nullptr);
    ASSERT_NE(other, nullptr);
    int look = 0;
    QnTest::PollUntil([] { return !WindowState.active; }, [&look, other] {
        if (look++ % 100 == 0) SetForegroundWindow(other);
        PumpWindowMessagesLocked();
        Sleep(1);
    });
    EXPECT_EQ(WindowState.active, 0) << "the engine's window stayed active";
    DestroyWindow(other);
    EXPECT_TRUE(PumpUntil([] { return IsKeyDown(44); }, [] { SendKey('Z', false); }))
        << "no key after re-activation";
    EXPECT_TRUE(PumpUntil([] { return CheckAnyInput(1) == 0; }, [] { SendKey('Z', true); }));

    // A key pressed while the program waits for one ends the wait with it.
    KeyPresser presser = {0};
    const HANDLE helper = CreateThread(nullptr, 0, PressAUntilTheWaitEnds, &presser, 0, nullptr);
    ASSERT_NE(helper, nullptr);
    EXPECT_EQ(WaitAnyKey(), 30);
    InterlockedExchange(&presser.waitReturned, 1);
    WaitForSingleObject(helper, QnTest::HANG_BOUND_MS);
    CloseHandle(helper);
    EXPECT_TRUE(PumpUntil([] { return CheckAnyInput(1) == 0; }, [] { SendKey('A', true); }));

    ASSERT_EQ(EndLibraryLocked(), 0);
    EXPECT_NE(log.joined().find(L"DirectInput 関連の終了処理... 完了\n"), std::wstring::npos);
}

// The cursor moved to a point of the drawing screen stands on that point of
// the magnified client area and reads back as the same point; points beyond
// the screen are held at its edges.
TEST_F(LiveInput, TheCursorMovedToAScreenPointReadsBackThere)
{
    RequestScreenMode(320, 240, 16, 60);
    ASSERT_EQ(InitLibraryLocked(), 0);
    const struct {
        int x, y, expectedX, expectedY;
    } points[] = {{0, 0, 0, 0},         {50, 25, 50, 25}, {123, 77, 123, 77},
                  {319, 239, 319, 239}, {-7, -3, 0, 0},   {1000, 900, 320, 240}};
    for (const int rate : {1, 2}) {
        ASSERT_EQ(SetWindowExtendRate(rate, -1.0), 0);
        POINT origin = {0, 0};
        ClientToScreen(GetMainHwnd(), &origin);
        for (const auto &p : points) {
            EXPECT_EQ(SetMousePosition(p.x, p.y), 0);
            POINT cursor = {-1, -1};
            GetCursorPos(&cursor);
            EXPECT_EQ(cursor.x - origin.x, p.expectedX * rate) << "rate " << rate << ", x " << p.x;
            EXPECT_EQ(cursor.y - origin.y, p.expectedY * rate) << "rate " << rate << ", y " << p.y;
            int x = -1, y = -1;
            EXPECT_EQ(GetPointerPosition(&x, &y), 0);
            EXPECT_EQ(x, p.expectedX) << "rate " << rate;
            EXPECT_EQ(y, p.expectedY) << "rate " << rate;
        }
    }
    SetWindowExtendRate(1.0, -1.0);
    RequestScreenMode(640, 480, 16, 60);
}

TEST_F(LiveInput, WithoutDirectInputThePadsComeFromTheJoystickApi)
{
    QnTest::LogCapture log;
    SetUseDirectInput(0);
    ASSERT_EQ(InitLibraryLocked(), 0);
    EXPECT_NE(log.joined().find(L"パッドの数は "), std::wstring::npos);
    EXPECT_EQ(SetupJoypads(), -1);
    EXPECT_EQ(ReleaseJoypads(), -1);
    EXPECT_EQ(GetJoypadPov(1, 0), -1);
    EXPECT_EQ(GetJoypadPov(1, 4), -1);
    ASSERT_EQ(EndLibraryLocked(), 0);
    EXPECT_NE(log.joined().find(L"入力関連の終了処理... 完了\n"), std::wstring::npos);
    SetUseDirectInput(1);
    InputState.settings.useDirectInputValue = 0;
}

} // namespace
