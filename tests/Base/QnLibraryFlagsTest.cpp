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

class WaitTest : public ::testing::Test {
protected:
    // As library start-up does: the microsecond clock runs on the
    // performance counter.
    void SetUp() override
    {
        LARGE_INTEGER frequency;
        QueryPerformanceFrequency(&frequency);
        WindowState.performanceFrequency = frequency.QuadPart;
        WindowState.usePerformanceCounter = 1;
        // The first pump makes the API lock's events, which is slow enough to
        // spoil a timed wait.
        PumpWindowMessagesLocked();
    }
    void TearDown() override { WindowState.usePerformanceCounter = 0; }
    static double ElapsedMs(int milliseconds)
    {
        LARGE_INTEGER frequency, start, end;
        QueryPerformanceFrequency(&frequency);
        QueryPerformanceCounter(&start);
        EXPECT_EQ(WaitMilliseconds(milliseconds), 0);
        QueryPerformanceCounter(&end);
        return static_cast<double>(end.QuadPart - start.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
    }
};

TEST_F(WaitTest, NeverReturnsEarlyAndOversleepsLittle)
{
    for (const int milliseconds : {0, 3, 4, 5, 100}) {
        SCOPED_TRACE(milliseconds);
        const double elapsed = ElapsedMs(milliseconds);
        // The clock counts whole microseconds.
        EXPECT_GE(elapsed, milliseconds - 0.002);
        // Catches a wait that never ends or loops again; a machine running
        // many test programs at once may hold the thread back for a while.
        EXPECT_LT(elapsed, milliseconds + 1000.0);
    }
}

TEST_F(WaitTest, WaitEndsOnTimeEvenAfterAnEndWasRequested)
{
    SetQuitRequested();
    const double elapsed = ElapsedMs(30);
    ClearQuitRequested();
    EXPECT_GE(elapsed, 30.0 - 0.002);
    EXPECT_LT(elapsed, 1030.0);
}

TEST_F(WaitTest, WithoutAnyClockTheWaitSleepsInstead)
{
    WindowState.usePerformanceCounter = 0;
    LateBoundApiTable saved = LateBoundApi;
    LateBoundApi.winmm = nullptr;
    const double elapsed = ElapsedMs(20);
    LateBoundApi = saved;
    EXPECT_GE(elapsed, 19.0);
    EXPECT_LT(elapsed, 1020.0);
}

} // namespace
