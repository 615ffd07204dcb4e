// The message-hook module: the packed copy inside the engine against the
// module this build made, the copy written to the temporary folder once,
// loaded while the window is active and unloaded while it is not, the system
// menu key swallowed while the hook is in use, a module without the export,
// an unwritable temporary folder, and the copy gone after the end.

#include "Base/QnMemory.h"
#include "QnSoftwareScreen.h"
#include "System/QnWindow.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

using namespace Quarn;

namespace {

std::wstring TemporaryModulePath()
{
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    std::wstring path = folder;
    if (path.back() != L'\\') path += L'\\';
    return path + L"qqnn_MesHoooooook.dll";
}

bool FileExists(const std::wstring &path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

FILETIME WriteTime(const std::wstring &path)
{
    FILETIME time = {};
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) time = data.ftLastWriteTime;
    return time;
}

bool Loaded(const std::wstring &path) { return GetModuleHandleW(path.c_str()) != nullptr; }

struct MessageHook : testing::Test {
    void SetUp() override { ASSERT_TRUE(QnTest::StartSoftwareScreen(64, 48, 32)); }
    void TearDown() override { QnTest::EndSoftwareScreen(); }
};

} // namespace

TEST(MessageHookModule, ThePackedModuleIsTheBuiltOne)
{
    void *bytes = nullptr;
    const int size = DecodeMessageHookModule(&bytes);
    ASSERT_GT(size, 0);
    const std::string built = QnTest::ReadFileBytes(QN_HOOK_MODULE_FILE);
    ASSERT_FALSE(built.empty()) << "the built module was not found";
    EXPECT_EQ(std::string(static_cast<const char *>(bytes), static_cast<size_t>(size)), built)
        << "the packed module is out of date: run scripts/pack-hook-module.sh";
    QN_FREE(bytes);
}

TEST_F(MessageHook, TheModuleIsWrittenOnceAndFollowsActivation)
{
    const std::wstring path = TemporaryModulePath();
    DeleteFileW(path.c_str());
    const HWND window = GetMainHwnd();

    ASSERT_EQ(SetUseMessageHook(1, nullptr), 0);
    ASSERT_TRUE(FileExists(path));
    EXPECT_TRUE(Loaded(path));
    EXPECT_EQ(WindowState.hookData[0], 1) << "the module did not set its hook";
    const FILETIME written = WriteTime(path);
    Sleep(20);
    EXPECT_EQ(SetUseMessageHook(1, nullptr), 0);
    const FILETIME again = WriteTime(path);
    EXPECT_EQ(CompareFileTime(&written, &again), 0) << "the module was written again";

    // While the hook is in use the window menu key does nothing.
    EXPECT_EQ(SendMessageW(window, WM_SYSCOMMAND, SC_KEYMENU, 0), 0);
    EXPECT_EQ(IsMessageHookModuleInUse(), 1);

    // Deactivation unloads the module, activation loads it once: one switch
    // off then leaves it unloaded.
    WindowState.hookData[1] = 0;
    EXPECT_EQ(ProcessActivation(WA_INACTIVE, 0, 0, 1), 0);
    EXPECT_FALSE(Loaded(path));
    EXPECT_EQ(WindowState.hookData[0], 0);
    EXPECT_EQ(WindowState.hookData[1], 1);
    EXPECT_EQ(ProcessActivation(WA_ACTIVE, 0, 0, 1), 0);
    EXPECT_TRUE(Loaded(path));
    EXPECT_EQ(SetUseMessageHook(0, nullptr), 0);
    EXPECT_FALSE(Loaded(path)) << "the module was loaded more than once";
    EXPECT_TRUE(FileExists(path)) << "the copy goes only at the end";

    // On again: the copy is there already and is loaded.
    EXPECT_EQ(SetUseMessageHook(1, nullptr), 0);
    EXPECT_TRUE(Loaded(path));
    const FILETIME third = WriteTime(path);
    EXPECT_EQ(CompareFileTime(&written, &third), 0);

    EndLibraryLocked();
    EXPECT_FALSE(Loaded(path));
    EXPECT_FALSE(FileExists(path)) << "the copy outlived the end";
}

TEST_F(MessageHook, AModuleWithoutTheExportLeavesTheHookOff)
{
    // Any module without the export: the system's own.
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    const std::wstring other = std::wstring(system) + L"\\version.dll";
    const bool loadedBefore = Loaded(other);
    EXPECT_EQ(SetUseMessageHook(1, other.c_str()), 0);
    EXPECT_EQ(IsMessageHookModuleInUse(), 1) << "the flag is kept";
    EXPECT_EQ(WindowState.hookModule, nullptr);
    EXPECT_EQ(Loaded(other), loadedBefore);
    EXPECT_EQ(SetUseMessageHook(0, nullptr), 0);

    // A module that does not exist at all: the same.
    EXPECT_EQ(SetUseMessageHook(1, L"Z:\\qn-no-such-folder\\hook.dll"), 0);
    EXPECT_EQ(WindowState.hookModule, nullptr);
    EXPECT_EQ(SetUseMessageHook(0, nullptr), 0);
}

TEST_F(MessageHook, AnUnwritableTemporaryFolderGivesMinusOne)
{
    wchar_t saved[MAX_PATH] = {};
    const DWORD savedLength = GetEnvironmentVariableW(L"TMP", saved, MAX_PATH);
    SetEnvironmentVariableW(L"TMP", L"Z:\\qn-no-such-folder\\deeper\\");
    EXPECT_EQ(SetUseMessageHook(1, nullptr), -1);
    SetEnvironmentVariableW(L"TMP", savedLength > 0 ? saved : nullptr);
    EXPECT_EQ(IsMessageHookModuleInUse(), 0);
    EXPECT_EQ(WindowState.hookModule, nullptr);
    // The game goes on: the next try works.
    EXPECT_EQ(SetUseMessageHook(1, nullptr), 0);
    EXPECT_EQ(IsMessageHookModuleInUse(), 1);
}
