// The late-bound system function table: every entry found under Wine, loads
// that do not stack up, a free that clears everything, and the millisecond
// clock loading the table on demand.

#include "Base/QnLateBoundApi.h"
#include "System/QnSystem.h"
#include "System/QnWindow.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace Quarn;

namespace {

std::vector<std::string> NullEntries()
{
    std::vector<std::string> nulls;
#define QN_COLLECT_NULL(name, result, parameters) \
    if (LateBoundApi.name == nullptr) nulls.push_back(#name);
#define QN_COLLECT_GROUP(handle, file, functions, always) functions(QN_COLLECT_NULL)
    QN_LATE_BOUND_LIBRARIES(QN_COLLECT_GROUP)
#undef QN_COLLECT_GROUP
#undef QN_COLLECT_NULL
    return nulls;
}

std::vector<std::string> UnloadedLibraries()
{
    std::vector<std::string> missing;
#define QN_COLLECT_HANDLE(handle, file, functions, always) \
    if (LateBoundApi.handle == nullptr) missing.push_back(#handle);
    QN_LATE_BOUND_LIBRARIES(QN_COLLECT_HANDLE)
#undef QN_COLLECT_HANDLE
    return missing;
}

bool TableIsEmpty()
{
    static const LateBoundApiTable empty = {};
    return std::memcmp(&LateBoundApi, &empty, sizeof empty) == 0;
}

// Loaded by nothing but the table, so its presence shows the table's
// reference on it.
constexpr wchar_t ONLY_TABLE_LIBRARY[] = L"mfreadwrite.dll";

} // namespace

TEST(LateBoundApiTest, EveryEntryIsFound)
{
    LoadLateBoundApis();
    const std::vector<std::string> nulls = NullEntries();
    std::printf("null late-bound entries (%d):", static_cast<int>(nulls.size()));
    for (const std::string &name : nulls) std::printf(" %s", name.c_str());
    std::printf("\n");
    EXPECT_TRUE(nulls.empty());
    EXPECT_TRUE(UnloadedLibraries().empty());
    EXPECT_EQ(reinterpret_cast<void *>(LateBoundApi.timeGetTime),
              reinterpret_cast<void *>(GetProcAddress(LateBoundApi.winmm, "timeGetTime")));
    FreeLateBoundApis();
}

TEST(LateBoundApiTest, SecondLoadTakesNoSecondReference)
{
    LoadLateBoundApis();
    FreeLateBoundApis();
    ASSERT_EQ(GetModuleHandleW(ONLY_TABLE_LIBRARY), nullptr);

    LoadLateBoundApis();
    const LateBoundApiTable first = LateBoundApi;
    LoadLateBoundApis();
    EXPECT_EQ(std::memcmp(&first, &LateBoundApi, sizeof first), 0);
    EXPECT_NE(GetModuleHandleW(ONLY_TABLE_LIBRARY), nullptr);
    FreeLateBoundApis();
    EXPECT_EQ(GetModuleHandleW(ONLY_TABLE_LIBRARY), nullptr);
}

TEST(LateBoundApiTest, FreeClearsEverythingAndReloadRestores)
{
    LoadLateBoundApis();
    const std::vector<std::string> nullsBefore = NullEntries();
    FreeLateBoundApis();
    EXPECT_TRUE(TableIsEmpty());
    FreeLateBoundApis();   // nothing loaded: nothing to do
    EXPECT_TRUE(TableIsEmpty());

    LoadLateBoundApis();
    EXPECT_TRUE(UnloadedLibraries().empty());
    EXPECT_EQ(NullEntries(), nullsBefore);
    FreeLateBoundApis();
}

TEST(LateBoundApiTest, ClocksBeforeTheTableIsLoaded)
{
    FreeLateBoundApis();
    WindowState.usePerformanceCounter = 0;
    // The microsecond clock does not load the table; the millisecond clock does.
    EXPECT_EQ(GetMicrosecondCount(), -1);
    EXPECT_EQ(LateBoundApi.winmm, nullptr);
    EXPECT_GE(GetMillisecondCount(), 0);
    EXPECT_NE(LateBoundApi.winmm, nullptr);
    EXPECT_GE(GetMicrosecondCount(), 0);
    FreeLateBoundApis();
}
