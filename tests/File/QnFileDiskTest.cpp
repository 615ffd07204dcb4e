// Disk files through the file-access table: plain and read-thread modes,
// the read-ahead cache, asynchronous reads, directory search and the current
// folder. Every test works in a temporary folder of its own.

#include "File/QnFile.h"
#include "QnLogCapture.h"
#include "Base/QnMemory.h"
#include "Base/QnRuntime.h"
#include "QnTestProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <windows.h>

using namespace Quarn;

namespace {

// 300 KiB is enough for the reads in EveryModeReturnsTheFilesBytes, which end at twice
// DISK_CACHE_SIZE plus 1600. It also covers the 300 items of 1000 bytes in the asynchronous test.
constexpr uint32_t BIG_FILE_SIZE = 300 * 1024;

// The cache and async flags go straight into FileAccessOpen's second and fourth arguments.
struct OpenMode {
    const char *name;
    int cache;
    int async;
};
// All four combinations of the two flags, so each test that loops over them covers every open
// mode.
const OpenMode OpenModes[] = {
    {"plain", 0, 0},
    {"cache", 1, 0},
    {"async", 0, 1},
    {"cache+async", 1, 1},
};

// The low byte of position*7, plus one for every 512 bytes. A read that lands off by a multiple of
// 512 therefore gets different bytes, where position*7 alone would repeat every 256. Example:
// position 1000 gives 7000 + 1 = 7001, and 7001 & 0xFF = 89.
unsigned char PatternByte(uint64_t position)
{
    return static_cast<unsigned char>((position * 7 + (position >> 9)) & 0xFF);
}

// An asynchronous read is complete once IdleCheck says so; false only after
// the hang bound.
bool WaitIdle(intptr_t file)
{
    return QnTest::PollUntil([file] { return FileAccessIdleCheck(file) == 1; });
}

// Every test must free all it allocates: TearDown compares the allocation count with the one taken
// at the end of SetUp.
class DiskFileTest : public testing::Test {
protected:
    // The disk set itself, whatever the defaults are: these tests look into
    // its records through the handles.
    void SetUp() override
    {
        // Restored in TearDown, so the disk set installed here does not leak into other tests.
        saved = *GetFileAccessFunctions();
        // Aggregate initialisation, so the order must follow the member order of
        // FILEACCESSFUNCTIONS.
        static const FILEACCESSFUNCTIONS diskSet = {
            DiskFileOpen, DiskFileClose,     DiskFileTell,      DiskFileSeek,           DiskFileRead,
            DiskFileEof,  DiskFileIdleCheck, DiskSetCurrentDir, DiskGetCurrentDir,      DiskGetCurrentDirSized,
            DiskFindFirst, DiskFindNext,     DiskFindClose,
        };
        SetDefaultFileAccessFunctions(&diskSet);
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        // The process id in the name keeps concurrent test processes apart. An existing folder is
        // accepted below, so one left by an earlier run with the same id does not fail setup.
        folder = std::wstring(temp) + L"QnFileTest" + std::to_wstring(GetCurrentProcessId());
        ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
        // Taken last, so the check in TearDown counts only what the test body does.
        allocationsBefore = GetAllocationCount();
    }
    void TearDown() override
    {
        *GetFileAccessFunctions() = saved;
        // Checked before any cleanup, so every handle a test opens must already be closed here.
        EXPECT_EQ(GetAllocationCount(), allocationsBefore);
        for (const std::wstring &path : files) DeleteFileW(path.c_str());
        // Folders are removed newest first, because RemoveDirectoryW fails on a folder that still
        // has entries. Files go before any folder for the same reason, and the root goes last.
        for (auto it = folders.rbegin(); it != folders.rend(); ++it) RemoveDirectoryW(it->c_str());
        RemoveDirectoryW(folder.c_str());
    }
    FILEACCESSFUNCTIONS saved{};
    // CREATE_ALWAYS truncates an existing file. The path is recorded for deletion in TearDown.
    std::wstring Write(const std::wstring &name, const std::vector<unsigned char> &bytes)
    {
        const std::wstring path = folder + L"\\" + name;
        const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        EXPECT_NE(file, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        // An empty vector skips WriteFile and leaves a zero-length file.
        if (!bytes.empty()) WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        CloseHandle(file);
        files.push_back(path);
        return path;
    }
    std::wstring MakeFolder(const std::wstring &name)
    {
        const std::wstring path = folder + L"\\" + name;
        CreateDirectoryW(path.c_str(), nullptr);
        folders.push_back(path);
        return path;
    }
    // Writes the pattern over the whole file, so any read can be checked by position alone through
    // ExpectPatternRead.
    std::wstring WriteBig()
    {
        std::vector<unsigned char> bytes(BIG_FILE_SIZE);
        for (uint32_t i = 0; i < BIG_FILE_SIZE; ++i) bytes[i] = PatternByte(i);
        return Write(L"big.bin", bytes);
    }

    std::wstring folder;
    std::vector<std::wstring> files;
    std::vector<std::wstring> folders;
    int allocationsBefore = 0;
};

// Reads count bytes at the file's position and checks them against the pattern.
void ExpectPatternRead(intptr_t file, uint32_t count)
{
    // The start is taken from the handle, so the same helper checks reads after seeks. An item
    // size of 1 makes the returned count equal to the bytes read.
    const uint64_t start = static_cast<uint64_t>(FileAccessTell(file));
    std::vector<unsigned char> out(count, 0);
    EXPECT_EQ(FileAccessRead(out.data(), 1, count, file), count);
    // In async mode the read returns before the data is in, so the buffer is compared only after
    // the file goes idle.
    ASSERT_TRUE(WaitIdle(file));
    for (uint32_t i = 0; i < count; ++i) {
        // Stops at the first wrong byte rather than reporting thousands.
        if (out[i] != PatternByte(start + i)) {
            ADD_FAILURE() << "byte " << start + i << " differs";
            return;
        }
    }
    // The position must have moved by exactly the bytes read.
    EXPECT_EQ(static_cast<uint64_t>(FileAccessTell(file)), start + count);
}

} // namespace

TEST_F(DiskFileTest, ShortFileGivesWholeItemsOnlyInEveryMode)
{
    // Ten bytes, values 0 to 9. With 4-byte items, 3 asked gives only 2 items: bytes 0 to 7.
    const std::wstring path = Write(L"ten.bin", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    for (const OpenMode &mode : OpenModes) {
        SCOPED_TRACE(mode.name);
        const intptr_t file = FileAccessOpen(path.c_str(), mode.cache, 1, mode.async);
        ASSERT_NE(file, 0);
        unsigned char out[12] = {};
        EXPECT_EQ(FileAccessRead(out, 4, 3, file), 2u);
        ASSERT_TRUE(WaitIdle(file));
        EXPECT_EQ(out[7], 7);
        // Still 0: the first read was satisfied in full, so no end was hit.
        EXPECT_EQ(FileAccessEof(file), 0);
        // The two bytes left are less than an item: never handed over.
        EXPECT_EQ(FileAccessRead(out, 4, 3, file), 0u);
        // The failed short read sets the end flag, and the position stays at 8 because the partial
        // item is not consumed.
        EXPECT_EQ(FileAccessEof(file), -1);
        EXPECT_EQ(FileAccessTell(file), 8);

        struct SeekCase {
            int64_t offset;
            int origin;
            int result;
            int64_t position;
        };
        // Origins 0, 1 and 2 count from the start, the current position and the end. Traced: -5
        // from the start clamps to 0; 100 past the end clamps to the size, 10; 3 from the start
        // gives 3; then 4 from there gives 7. Origin 3 fails with -1 and leaves the position at 7.
        const SeekCase seeks[] = {{-5, 0, 0, 0}, {100, 2, 0, 10}, {3, 0, 0, 3}, {4, 1, 0, 7}, {3, 3, -1, 7}};
        for (const SeekCase &s : seeks) {
            // The 64-bit offset travels as two 32-bit halves.
            EXPECT_EQ(FileAccessSeek(file, FileOffsetLow(s.offset), FileOffsetHigh(s.offset), s.origin), s.result);
            EXPECT_EQ(FileAccessTell(file), s.position);
        }
        EXPECT_EQ(FileAccessEof(file), 0);   // cleared by the successful seeks
        // From 7, five single bytes are asked but only 3 remain, so the count is 3 and the bytes
        // are 7, 8 and 9.
        EXPECT_EQ(FileAccessRead(out, 1, 5, file), 3u);
        ASSERT_TRUE(WaitIdle(file));
        EXPECT_EQ(out[0], 7);
        EXPECT_EQ(out[2], 9);
        EXPECT_EQ(FileAccessClose(file), 0);
    }
}

TEST_F(DiskFileTest, EveryModeReturnsTheFilesBytes)
{
    const std::wstring path = WriteBig();
    for (const OpenMode &mode : OpenModes) {
        SCOPED_TRACE(mode.name);
        const intptr_t file = FileAccessOpen(path.c_str(), mode.cache, 1, mode.async);
        ASSERT_NE(file, 0);

        // Sequential, in pieces that do not divide the cache.
        for (int i = 0; i < 5; ++i) ExpectPatternRead(file, 7001);
        // Seek, then read.
        ASSERT_EQ(FileAccessSeek(file, 50000, 0, 0), 0);
        ExpectPatternRead(file, 3000);
        // Across the 128 KiB mark, and across the cache's own end after it refilled while idle.
        ASSERT_EQ(FileAccessSeek(file, DISK_CACHE_SIZE - 100, 0, 0), 0);
        ExpectPatternRead(file, 200);
        // Gives the read thread time to refill the cache while idle before the next read. That
        // read, of DISK_CACHE_SIZE + 500 bytes, is larger than the cache itself.
        Sleep(250);
        ExpectPatternRead(file, DISK_CACHE_SIZE + 500);
        ExpectPatternRead(file, 1000);
        // At the end.
        ASSERT_EQ(FileAccessSeek(file, -10, -1, 2), 0);
        ExpectPatternRead(file, 10);
        unsigned char out[16];
        // Nothing is left, so the count is 0 and the end flag is set.
        EXPECT_EQ(FileAccessRead(out, 1, 16, file), 0u);
        EXPECT_EQ(FileAccessEof(file), -1);
        EXPECT_EQ(FileAccessClose(file), 0);
    }
}

TEST_F(DiskFileTest, CacheServesReadsThatFollowAnIdlePeriod)
{
    const std::wstring path = WriteBig();
    // Cache on, async off, so the read-ahead thread serves plain synchronous reads.
    const intptr_t file = FileAccessOpen(path.c_str(), 1, 1, 0);
    ASSERT_NE(file, 0);
    ASSERT_EQ(FileAccessSeek(file, 1000, 0, 0), 0);
    // The thread fills the cache from the seek target while the file is idle;
    // the bound only keeps a fault from hanging the run.
    const auto *disk = reinterpret_cast<const DISKFILEDATA *>(file);
    // Volatile so each poll reloads fields the read thread writes, instead of the compiler keeping
    // one load for the whole loop.
    const volatile uint64_t &start = disk->threadBlock.cacheStart;
    const volatile uint64_t &fill = disk->threadBlock.cacheFill;
    QnTest::PollUntil([&start, &fill] { return start == 1000u && fill == DISK_CACHE_SIZE; });
    EXPECT_EQ(disk->threadBlock.cacheStart, 1000u);
    EXPECT_EQ(disk->threadBlock.cacheFill, DISK_CACHE_SIZE);
    ExpectPatternRead(file, 100);
    ExpectPatternRead(file, 900);
    // Two reads of 100 and 900 from 1000 leave the position at 2000, and cacheStart has followed
    // it there.
    EXPECT_EQ(disk->threadBlock.cacheStart, 2000u);
    EXPECT_EQ(FileAccessClose(file), 0);
}

TEST_F(DiskFileTest, AsynchronousReadReturnsAtOnceAndCloseEndsTheThread)
{
    const std::wstring path = WriteBig();
    const intptr_t file = FileAccessOpen(path.c_str(), 0, 1, 1);
    ASSERT_NE(file, 0);
    std::vector<unsigned char> out(BIG_FILE_SIZE);
    // Asks 300 items of 1000 bytes. The call returns the full count and moves the position to
    // 300000 before the data has arrived.
    EXPECT_EQ(FileAccessRead(out.data(), 1000, 300, file), 300u);
    EXPECT_EQ(FileAccessTell(file), 300000);
    ASSERT_TRUE(WaitIdle(file));
    // The last byte written is only checked after the wait.
    EXPECT_EQ(out[299999], PatternByte(299999));
    EXPECT_EQ(FileAccessIdleCheck(file), 1);

    // A seek followed at once by a read: the read waits for the seek.
    ASSERT_EQ(FileAccessSeek(file, 12345, 0, 0), 0);
    EXPECT_EQ(FileAccessRead(out.data(), 1, 10, file), 10u);
    ASSERT_TRUE(WaitIdle(file));
    // The seek target 12345 plus the ninth byte's offset, 9, gives 12354.
    EXPECT_EQ(out[9], PatternByte(12354));

    HANDLE thread = nullptr;
    // The duplicate, taken with SYNCHRONIZE, stays valid after Close releases the file's record.
    // The zero-timeout wait then shows the thread had ended by the time Close returned.
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), reinterpret_cast<DISKFILEDATA *>(file)->threadBlock.threadHandle,
                                GetCurrentProcess(), &thread, SYNCHRONIZE, FALSE, 0));
    EXPECT_EQ(FileAccessClose(file), 0);
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);
    CloseHandle(thread);

    // A plain file has no thread: always idle.
    const intptr_t plain = FileAccessOpen(path.c_str(), 0, 1, 0);
    EXPECT_EQ(FileAccessIdleCheck(plain), 1);
    EXPECT_EQ(FileAccessClose(plain), 0);
}

// A file that turned out shorter than its size at open: a synchronous read
// counts only the bytes that arrived, so the position stays true.
TEST_F(DiskFileTest, SynchronousReadCountsOnlyTheBytesThatArrived)
{
    const std::wstring path = Write(L"short.bin", {1, 2, 3, 4, 5, 6});
    for (const OpenMode &mode : {OpenModes[0], OpenModes[1]}) {
        SCOPED_TRACE(mode.name);
        const intptr_t file = FileAccessOpen(path.c_str(), mode.cache, 1, 0);
        ASSERT_NE(file, 0);
        // The recorded size is forced to 16 on a 6-byte file, as if the file had shrunk after
        // opening.
        reinterpret_cast<DISKFILEDATA *>(file)->size = 16;
        unsigned char out[16] = {};
        // 8 items of 2 bytes are asked, but only 6 bytes arrive: 3 whole items, and the position
        // becomes 6.
        EXPECT_EQ(FileAccessRead(out, 2, 8, file), 3u);
        EXPECT_EQ(FileAccessTell(file), 6);
        EXPECT_EQ(out[5], 6);
        EXPECT_EQ(FileAccessClose(file), 0);
    }
}

TEST_F(DiskFileTest, BrokenOpensFailQuietlyAndLeaveNothing)
{
    // Captures log output to show that the failed opens below write no entries.
    QnTest::LogCapture log;
    const std::wstring missing = folder + L"\\missing.bin";
    for (const OpenMode &mode : OpenModes) {
        SCOPED_TRACE(mode.name);
        EXPECT_EQ(FileAccessOpen(missing.c_str(), mode.cache, 1, mode.async), 0);
        EXPECT_EQ(FileAccessOpen(folder.c_str(), mode.cache, 1, mode.async), 0);   // a folder is no file
        // A null path yields 0 in every mode rather than a handle.
        EXPECT_EQ(FileAccessOpen(nullptr, mode.cache, 1, mode.async), 0);
    }
    EXPECT_TRUE(log.entries().empty());

    // An empty file is at its end at once.
    const std::wstring empty = Write(L"empty.bin", {});
    // Cache and async both on. Even so, the first read returns 0 and sets the end flag at once.
    const intptr_t file = FileAccessOpen(empty.c_str(), 1, 1, 1);
    ASSERT_NE(file, 0);
    unsigned char out[4];
    EXPECT_EQ(FileAccessRead(out, 1, 4, file), 0u);
    EXPECT_EQ(FileAccessEof(file), -1);
    EXPECT_EQ(FileAccessClose(file), 0);
}

TEST_F(DiskFileTest, FindListsEntriesAndAMissAllocatesNothing)
{
    Write(L"a.txt", {1, 2, 3});
    Write(L"b.txt", std::vector<unsigned char>(70000, 1));
    Write(L"c.dat", {1});
    // A folder whose name matches *.txt. It is listed alongside the files with DirFlag set.
    MakeFolder(L"sub.txt");

    FILEFINDDATA found{};
    const intptr_t find = FileAccessFindFirst((folder + L"\\*.txt").c_str(), &found);
    ASSERT_NE(find, -1);
    std::vector<std::wstring> names;
    do {
        names.push_back(found.Name);
        if (names.back() == L"a.txt") { EXPECT_EQ(found.Size, 3u); }
        if (names.back() == L"b.txt") { EXPECT_EQ(found.Size, 70000u); }
        EXPECT_EQ(found.DirFlag, names.back() == L"sub.txt" ? 1 : 0);
        // A loose check that the write time was converted into calendar fields at all.
        EXPECT_GE(found.LastWriteTime.Year, 2000);
    } while (FileAccessFindNext(find, &found) == 0);
    EXPECT_EQ(FileAccessFindClose(find), 0);
    // Sorted before comparing, because the test does not rely on the order the search yields.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::wstring>{L"a.txt", L"b.txt", L"sub.txt"}));

    const int before = GetAllocationCount();
    // These misses call DiskFindFirst directly. Unchanged allocation counts show a failed search
    // keeps no record, even with a null result pointer or a null pattern.
    EXPECT_EQ(DiskFindFirst((folder + L"\\*.none").c_str(), &found), -1);
    EXPECT_EQ(DiskFindFirst((folder + L"\\nofolder\\*").c_str(), nullptr), -1);
    EXPECT_EQ(DiskFindFirst(nullptr, nullptr), -1);
    EXPECT_EQ(GetAllocationCount(), before);
}

// The narrow front ends reach the disk through the same table. (Names with
// double-byte characters are checked against a program table in
// QnFileTest.cpp: the test machine's file system may not hold them.)
TEST_F(DiskFileTest, NarrowFrontEndsReachTheDisk)
{
    Write(L"narrow.bin", {42, 43});
    // Two bytes per wide unit leaves room for double-byte characters in the narrow form.
    char narrowFolder[MAX_PATH * 2];
    PathToNarrow(folder.c_str(), narrowFolder, sizeof(narrowFolder));

    const intptr_t file = FileAccessOpenNarrow((std::string(narrowFolder) + "\\narrow.bin").c_str(), 0, 1, 0);
    ASSERT_NE(file, 0);
    unsigned char out[2] = {};
    EXPECT_EQ(FileAccessRead(out, 2, 1, file), 1u);
    EXPECT_EQ(out[1], 43);
    EXPECT_EQ(FileAccessClose(file), 0);
    EXPECT_EQ(FileAccessOpenNarrow((std::string(narrowFolder) + "\\none.bin").c_str(), 0, 1, 0), 0);

    FILEFINDDATAA found{};
    const intptr_t find = FileAccessFindFirstNarrow((std::string(narrowFolder) + "\\*.bin").c_str(), &found);
    ASSERT_NE(find, -1);
    EXPECT_STREQ(found.Name, "narrow.bin");
    EXPECT_EQ(found.Size, 2u);
    // Only one .bin file exists, so the next call reports -1.
    EXPECT_EQ(FileAccessFindNextNarrow(find, &found), -1);
    EXPECT_EQ(FileAccessFindClose(find), 0);
    EXPECT_EQ(FileAccessFindFirstNarrow((std::string(narrowFolder) + "\\*.none").c_str(), &found), -1);

    char current[PATH_BUFFER_UNITS * 2] = {};
    // Returns a positive length for a filled buffer. The exact folder is not checked here.
    EXPECT_GT(FileAccessGetCurrentDirNarrow(current, sizeof(current)), 0);
    EXPECT_NE(current[0], 0);
}

TEST_F(DiskFileTest, CurrentFolderRoundTrip)
{
    wchar_t saved[PATH_BUFFER_UNITS] = {};
    // Buffer sizes are passed in bytes, while the returned length counts wide characters: compare
    // sub.size() below.
    ASSERT_GT(FileAccessGetCurrentDir(saved, sizeof(saved)), 0);
    const std::wstring sub = MakeFolder(L"cwd");
    EXPECT_NE(FileAccessSetCurrentDir(sub.c_str()), 0);
    wchar_t now[PATH_BUFFER_UNITS] = {};
    EXPECT_EQ(FileAccessGetCurrentDir(now, sizeof(now)), static_cast<int>(sub.size()));
    // Case-insensitive, since the folder can come back in different letter case from the path
    // given.
    EXPECT_EQ(lstrcmpiW(now, sub.c_str()), 0);
    EXPECT_EQ(DiskGetCurrentDir(now), static_cast<int>(sub.size()));
    // Setting a missing folder returns 0.
    EXPECT_EQ(FileAccessSetCurrentDir((folder + L"\\none").c_str()), 0);

    // Too small a buffer comes back empty, never unterminated.
    wchar_t small[4] = {L'x', L'x', L'x', L'x'};
    // An 8-byte buffer gets only a terminator. The return value still exceeds 4, the buffer's size
    // in characters, so the caller can tell it was too small.
    EXPECT_GT(DiskGetCurrentDirSized(small, sizeof(small)), 4);
    EXPECT_EQ(small[0], 0);
    // Moves back out of the test folder before TearDown tries to remove it.
    EXPECT_NE(FileAccessSetCurrentDir(saved), 0);
}
