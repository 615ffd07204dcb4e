// Library flags, the last error, the fatal-error formatters, the UTF-16
// code-point reader and the millisecond wait.

#include "Base/QnLibraryFlags.h"
#include "Base/QnLateBoundApi.h"
#include "QnLogCapture.h"
#include "System/QnWindow.h"

#include <gtest/gtest.h>

#include <string>

using namespace Quarn;

namespace {

TEST(LibraryFlags, SkippingTheWindowSwitchesDrawingOffOnlyForOne)
{
    struct Case {
        int drawingBefore, flag, notWindow, notDraw;
    };
    const Case cases[] = {{0, 1, 1, 1}, {0, 0, 0, 0}, {1, 0, 0, 1}, {0, 2, 2, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "flag " << c.flag << ", drawing off before " << c.drawingBefore);
        SetSkipDrawing(c.drawingBefore);
        EXPECT_EQ(SetSkipWindow(c.flag), 0);
        EXPECT_EQ(LibraryFlags.notWindow, c.notWindow);
        EXPECT_EQ(GetSkipDrawing(), c.notDraw);
    }
    SetSkipWindow(0);
    SetSkipDrawing(0);
}

TEST(LibraryFlags, LastErrorKeepsCodeAndBoundedText)
{
    char text[64];
    StoreLastError(0x01010004, L"window failed");
    EXPECT_EQ(ReadLastErrorCode(), 0x01010004);
    ReadLastErrorText(text, sizeof text);
    EXPECT_STREQ(text, "window failed");
    // A buffer too small for the text gets what fits, terminated.
    ReadLastErrorText(text, 7);
    EXPECT_STREQ(text, "window");

    StoreLastError(7, nullptr);
    EXPECT_EQ(ReadLastErrorCode(), 7);
    ReadLastErrorText(text, sizeof text);
    EXPECT_STREQ(text, "");

    const std::wstring longText(5000, L'e');
    StoreLastError(8, longText.c_str());
    EXPECT_EQ(std::wstring(LibraryFlags.lastErrorMessage), longText.substr(0, LAST_ERROR_MESSAGE_BYTES / 2 - 1));
    StoreLastError(0, nullptr);
}

TEST(LibraryFlags, FatalFormattersEndWithTheFormattedMessage)
{
    QnTest::FatalStopCatcher catcher;
    try {
        FatalErrorFormatUtf16(L"%s code %d", L"ハンドル", 42);
        ADD_FAILURE() << "returned";
    } catch (const QnTest::FatalStopped &stop) {
        EXPECT_EQ(stop.message, L"ハンドル code 42");
    }
    try {
        FatalErrorFormatWide(L"%s/%x", L"wide", 255);
        ADD_FAILURE() << "returned";
    } catch (const QnTest::FatalStopped &stop) {
        EXPECT_EQ(stop.message, L"wide/ff");
    }
}

TEST(LibraryFlags, DecodeUtf16CharCode)
{
    struct Case {
        const char *name;
        unsigned char bytes[6];
        int encoding;
        uint32_t code;
        int size;
    };
    const Case cases[] = {
        {"little-endian unit", {0x41, 0x30, 0, 0}, 1200, 0x3041, 2},
        {"big-endian unit", {0x30, 0x41, 0, 0}, 1201, 0x3041, 2},
        {"terminator", {0, 0, 0x41, 0}, 1200, 0, 2},
        {"little-endian pair", {0x3D, 0xD8, 0x00, 0xDE, 0, 0}, 1200, 0x1F600, 4},
        {"big-endian pair", {0xD8, 0x3D, 0xDE, 0x00, 0, 0}, 1201, 0x1F600, 4},
        {"low half taken unchecked", {0x3D, 0xD8, 0x41, 0x00, 0, 0}, 1200, ((0x3Du << 10) | 0x41) + 0x10000, 4},
        {"lone high before the terminator", {0x3D, 0xD8, 0, 0, 0x00, 0xDE}, 1200, 0xD83D, 2},
        {"lone low", {0x00, 0xDE, 0, 0}, 1200, 0xDE00, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int size = -1;
        EXPECT_EQ(DecodeUtf16CharCode(c.bytes, c.encoding, &size), c.code);
        EXPECT_EQ(size, c.size);
    }
}

// The wait runs here on a millisecond clock the test steps by one on every
// read, so its course does not depend on how the machine schedules the test:
// it must end on the first read at or past its end, never before it and
// never a read later.
class WaitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        LoadLateBoundApis();
        // The first pump makes the API lock's events.
        PumpWindowMessagesLocked();
        saved_ = LateBoundApi.timeGetTime;
        WindowState.usePerformanceCounter = 0;
        TestThread = GetCurrentThreadId();
        Now = 5000;
        LateBoundApi.timeGetTime = &SteppingClock;
    }
    void TearDown() override
    {
        LateBoundApi.timeGetTime = saved_;
        WindowState.usePerformanceCounter = 0;
    }
    static inline volatile DWORD Now = 0;
    static inline volatile DWORD LastRead = 0;   // the test thread's last reading
    static inline DWORD TestThread = 0;
    static DWORD WINAPI SteppingClock()
    {
        const DWORD now = Now;
        Now = now + 1;
        if (GetCurrentThreadId() == TestThread) LastRead = now;
        return now;
    }
    // The reading the wait ended on, counted from the one it started on.
    static DWORD WaitedMs(int milliseconds)
    {
        const DWORD start = Now;
        EXPECT_EQ(WaitMilliseconds(milliseconds), 0);
        return LastRead - start;
    }

private:
    decltype(LateBoundApi.timeGetTime) saved_ = nullptr;
};

TEST_F(WaitTest, EndsOnTheFirstReadingAtOrPastItsEnd)
{
    // A zero wait still reads the clock once more before it ends.
    const struct {
        int milliseconds;
        DWORD endsAt;
    } cases[] = {{0, 1}, {3, 3}, {4, 4}, {5, 5}, {100, 100}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.milliseconds);
        EXPECT_EQ(WaitedMs(c.milliseconds), c.endsAt);
    }
}

TEST_F(WaitTest, WaitEndsOnTimeEvenAfterAnEndWasRequested)
{
    SetQuitRequested();
    const DWORD waited = WaitedMs(30);
    ClearQuitRequested();
    EXPECT_EQ(waited, 30u);
}

// On the performance counter, as library start-up sets it: the wait never
// returns early (a busy machine can only make it later).
TEST_F(WaitTest, OnThePerformanceCounterItNeverReturnsEarly)
{
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    WindowState.performanceFrequency = frequency.QuadPart;
    WindowState.usePerformanceCounter = 1;
    QueryPerformanceCounter(&start);
    EXPECT_EQ(WaitMilliseconds(20), 0);
    QueryPerformanceCounter(&end);
    // The clock counts whole microseconds.
    EXPECT_GE(static_cast<double>(end.QuadPart - start.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart),
              20.0 - 0.002);
}

// Without any clock a spin would never end: the wait sleeps the time out
// instead (a wait that never ended would meet the program's time limit).
TEST_F(WaitTest, WithoutAnyClockTheWaitSleepsInstead)
{
    LateBoundApiTable saved = LateBoundApi;
    LateBoundApi.winmm = nullptr;
    const DWORD before = Now;
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    EXPECT_EQ(WaitMilliseconds(20), 0);
    QueryPerformanceCounter(&end);
    LateBoundApi = saved;
    EXPECT_EQ(Now, before) << "no clock was read";
    EXPECT_GE(static_cast<double>(end.QuadPart - start.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart),
              19.0);
}

} // namespace
