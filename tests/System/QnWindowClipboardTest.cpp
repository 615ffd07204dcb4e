// The clipboard and dropped files on the engine's live window under the
// virtual display. Clipboard: text round-trips in both widths, the size
// queries, a clipboard without text or held by another thread, and that every
// reader leaves the clipboard closed. Dropped files: hand-built drops sent to
// the window procedure, read back newest first in both widths.

#include "QnTestProcess.h"
#include "QnWindowServicesTest.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace Quarn;

namespace {

constexpr wchar_t KANA[] = L"あいう";

// The narrow form of a wide text in the engine's narrow encoding.
std::string Narrow(const wchar_t *text)
{
    const int size = TranscodeText(text, ENCODING_UTF16LE, nullptr, 1 << 20, GetNarrowTextEncoding());
    std::string out(static_cast<size_t>(size), '\0');
    TranscodeText(text, ENCODING_UTF16LE, out.data(), size, GetNarrowTextEncoding());
    out.resize(std::strlen(out.c_str()));
    return out;
}

void EmptyTheClipboard()
{
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    CloseClipboard();
}

// A reader that left the clipboard open would make this fail.
bool ClipboardIsClosed()
{
    if (!OpenClipboard(nullptr)) return false;
    CloseClipboard();
    return true;
}

std::wstring ReadWide()
{
    const int size = GetClipboardTextW(nullptr);
    if (size < 0) return L"<none>";
    std::vector<wchar_t> buffer(static_cast<size_t>(size) / sizeof(wchar_t) + 1, L'#');
    EXPECT_EQ(GetClipboardTextW(buffer.data()), 0);
    return buffer.data();
}

std::string ReadNarrow()
{
    const int size = GetClipboardText(nullptr);
    if (size < 0) return "<none>";
    std::vector<char> buffer(static_cast<size_t>(size), '#');
    EXPECT_EQ(GetClipboardText(buffer.data()), 0);
    EXPECT_EQ(std::strlen(buffer.data()) + 1, static_cast<size_t>(size));
    return buffer.data();
}

using Clipboard = QnTest::LiveWindowSuite;

TEST_F(Clipboard, WideTextRoundTripsAndReadsInBothWidths)
{
    ASSERT_EQ(SetClipboardTextW(KANA), 0);
    EXPECT_GE(GetClipboardTextW(nullptr), 8);
    EXPECT_EQ(ReadWide(), KANA);
    EXPECT_EQ(ReadNarrow(), Narrow(KANA));
    EXPECT_TRUE(ClipboardIsClosed());
}

TEST_F(Clipboard, NarrowTextRoundTripsAndReadsInBothWidths)
{
    const std::string narrow = Narrow(L"copy あいう paste");
    ASSERT_EQ(SetClipboardText(narrow.c_str()), 0);
    EXPECT_EQ(ReadNarrow(), narrow);
    EXPECT_EQ(ReadWide(), L"copy あいう paste");
    EXPECT_TRUE(ClipboardIsClosed());
}

TEST_F(Clipboard, EmptyTextIsStillText)
{
    ASSERT_EQ(SetClipboardTextW(L""), 0);
    EXPECT_EQ(ReadWide(), L"");
    EXPECT_EQ(ReadNarrow(), "");
}

TEST_F(Clipboard, WithoutTextReadersGiveMinusOneAndLeaveTheBufferAlone)
{
    EmptyTheClipboard();
    wchar_t wide[8];
    char narrow[8];
    std::wmemset(wide, L'#', 8);
    std::memset(narrow, '#', 8);
    EXPECT_EQ(GetClipboardTextW(nullptr), -1);
    EXPECT_EQ(GetClipboardTextW(wide), -1);
    EXPECT_EQ(GetClipboardText(nullptr), -1);
    EXPECT_EQ(GetClipboardText(narrow), -1);
    EXPECT_EQ(std::wstring(wide, 8), std::wstring(8, L'#'));
    EXPECT_EQ(std::string(narrow, 8), std::string(8, '#'));
    EXPECT_TRUE(ClipboardIsClosed());
}

// Another thread holds the clipboard open: readers and writers fail cleanly,
// and once it lets go the earlier text is still there.
TEST_F(Clipboard, HeldByAnotherThreadEverythingFails)
{
    ASSERT_EQ(SetClipboardTextW(L"kept"), 0);
    const HANDLE opened = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread holder([&] {
        const BOOL open = OpenClipboard(nullptr);
        SetEvent(opened);
        WaitForSingleObject(release, QnTest::HANG_BOUND_MS);
        if (open) CloseClipboard();
    });
    WaitForSingleObject(opened, QnTest::HANG_BOUND_MS);
    wchar_t wide[8] = L"#";
    EXPECT_EQ(GetClipboardTextW(wide), -1);
    EXPECT_EQ(GetClipboardText(nullptr), -1);
    EXPECT_EQ(SetClipboardTextW(L"lost"), -1);
    EXPECT_EQ(SetClipboardText("lost"), -1);
    EXPECT_EQ(wide[0], L'#');
    SetEvent(release);
    holder.join();
    CloseHandle(opened);
    CloseHandle(release);
    EXPECT_EQ(ReadWide(), L"kept");
}

TEST_F(Clipboard, NullTextIsRefused)
{
    EXPECT_EQ(SetClipboardTextW(nullptr), -1);
    EXPECT_EQ(SetClipboardText(nullptr), -1);
}

// ---- Dropped files ---------------------------------------------------------------------

// A drop as the shell hands it over (a DROPFILES block with wide names); the
// window procedure frees it with DragFinish.
HGLOBAL BuildDrop(const std::vector<std::wstring> &paths)
{
    size_t bytes = sizeof(DROPFILES) + sizeof(wchar_t);
    for (const std::wstring &path : paths) bytes += (path.size() + 1) * sizeof(wchar_t);
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
    auto *header = static_cast<DROPFILES *>(GlobalLock(block));
    header->pFiles = sizeof(DROPFILES);
    header->fWide = TRUE;
    auto *names = reinterpret_cast<wchar_t *>(header + 1);
    for (const std::wstring &path : paths) {
        std::wmemcpy(names, path.c_str(), path.size() + 1);
        names += path.size() + 1;
    }
    GlobalUnlock(block);
    return block;
}

void Drop(const std::vector<std::wstring> &paths)
{
    SendMessageW(GetMainHwnd(), WM_DROPFILES, reinterpret_cast<WPARAM>(BuildDrop(paths)), 0);
}

std::wstring TakeWide()
{
    const int size = GetDroppedFileW(nullptr);
    if (size < 0) return L"<none>";
    std::vector<wchar_t> buffer(static_cast<size_t>(size) / sizeof(wchar_t), L'#');
    EXPECT_EQ(GetDroppedFileW(buffer.data()), 0);
    EXPECT_EQ(buffer.back(), 0);
    return buffer.data();
}

struct DroppedFiles : QnTest::LiveWindowSuite {
    void TearDown() override { ClearDroppedFiles(); }
};

TEST_F(DroppedFiles, PathsComeOutNewestFirstAcrossDrops)
{
    Drop({L"C:\\a\\first.txt", L"C:\\a\\second.txt"});
    Drop({L"C:\\b\\third.png"});
    ASSERT_EQ(GetDroppedFileCount(), 3);
    EXPECT_EQ(GetDroppedFileW(nullptr), static_cast<int>(2 * std::wcslen(L"C:\\b\\third.png") + 2));
    EXPECT_EQ(GetDroppedFileCount(), 3);   // the size query keeps the path
    EXPECT_EQ(TakeWide(), L"C:\\b\\third.png");
    EXPECT_EQ(TakeWide(), L"C:\\a\\second.txt");
    EXPECT_EQ(TakeWide(), L"C:\\a\\first.txt");
    EXPECT_EQ(GetDroppedFileCount(), 0);
    wchar_t untouched[4] = L"##";
    EXPECT_EQ(GetDroppedFileW(untouched), -1);
    EXPECT_EQ(GetDroppedFileW(nullptr), -1);
    EXPECT_EQ(GetDroppedFile(nullptr), -1);
    EXPECT_EQ(untouched[0], L'#');
}

TEST_F(DroppedFiles, AThousandAreKeptAndTheFirstOnesWin)
{
    std::vector<std::wstring> paths;
    for (int i = 0; i < 1200; ++i) paths.push_back(L"C:\\drop\\file" + std::to_wstring(i) + L".dat");
    Drop(paths);
    ASSERT_EQ(GetDroppedFileCount(), 1000);
    EXPECT_EQ(GetDroppedFileW(nullptr), static_cast<int>(2 * paths[999].size() + 2));
    EXPECT_EQ(TakeWide(), paths[999]);
    EXPECT_EQ(TakeWide(), paths[998]);
    // A later drop is refused while the list is full, and accepted again once
    // there is room.
    Drop({L"C:\\late.txt", L"C:\\later.txt", L"C:\\latest.txt"});
    EXPECT_EQ(GetDroppedFileCount(), 1000);
    EXPECT_EQ(TakeWide(), L"C:\\later.txt");
    EXPECT_EQ(ClearDroppedFiles(), 0);
    EXPECT_EQ(GetDroppedFileCount(), 0);
}

// Names outside the system's code page (surrogate pairs take one unit there
// but two in UTF-16) are neither cut nor mangled.
TEST_F(DroppedFiles, NamesOutsideTheCodePageSurviveWhole)
{
    const std::wstring path = L"C:\\写真\\\U0001F600\U0001F600 ドロップ.bmp";
    Drop({path});
    EXPECT_EQ(GetDroppedFileW(nullptr), static_cast<int>(2 * path.size() + 2));
    EXPECT_EQ(TakeWide(), path);
}

TEST_F(DroppedFiles, TheNarrowFormConvertsToTheNarrowEncoding)
{
    Drop({L"C:\\データ\\地図.txt"});
    const std::string expected = Narrow(L"C:\\データ\\地図.txt");
    EXPECT_EQ(GetDroppedFile(nullptr), static_cast<int>(expected.size() + 1));
    std::vector<char> buffer(expected.size() + 1, '#');
    EXPECT_EQ(GetDroppedFile(buffer.data()), 0);
    EXPECT_EQ(std::string(buffer.data()), expected);
    EXPECT_EQ(GetDroppedFileCount(), 0);
}

// Drops are left to the end of the library to free (the leak report checks it).
TEST_F(DroppedFiles, PathsStillListedAtTheEndAreFreed)
{
    Drop({L"C:\\left\\behind.txt"});
    EXPECT_EQ(GetDroppedFileCount(), 1);
    EndLibraryLocked();
    EXPECT_EQ(GetDroppedFileCount(), 0);
    ASSERT_EQ(InitLibraryLocked(), 0);
}

TEST_F(DroppedFiles, AcceptingDropsSetsTheWindowStyle)
{
    const HWND window = GetMainHwnd();
    EXPECT_EQ(SetAcceptDroppedFiles(1), 0);
    EXPECT_NE(GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_ACCEPTFILES, 0);
    EXPECT_EQ(SetAcceptDroppedFiles(0), 0);
    EXPECT_EQ(GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_ACCEPTFILES, 0);
}

} // namespace
