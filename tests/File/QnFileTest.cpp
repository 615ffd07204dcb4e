// The file-access table, its front ends and narrow adapters, and the memory
// stream.

#include "File/QnArchive_FileSystem.h"
#include "File/QnFile.h"
#include "Base/QnMemory.h"
#include "Base/QnRuntime.h"
#include "QnTestEncoding.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace Quarn;

namespace {

// Every test leaves the live table and the archive setting as it found them.
class FileAccessTableTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The live table is copied by value, so TearDown can restore it even after a test swaps
        // every slot.
        saved = *GetFileAccessFunctions();
        savedNoArchive = FileAccessState.NoArchiveFlag;
    }
    void TearDown() override
    {
        *GetFileAccessFunctions() = saved;
        FileAccessState.NoArchiveFlag = savedNoArchive;
    }
    FILEACCESSFUNCTIONS saved{};
    int32_t savedNoArchive = 0;
    // This scope exists before SetUp runs and lasts for the whole test, so every narrow conversion
    // in the fixture uses Shift-JIS.
    QnTest::NarrowEncodingScope shiftJis{ENCODING_SHIFTJIS};
};

// A program's narrow table that records what reaches it.
struct NarrowRecorder {
    // These are static fields because the table holds plain function pointers, which cannot carry
    // per-object state.
    static inline std::string lastPath;
    static inline int lastCacheFlag = -1;
    static inline int getDirCalls = 0;

    static intptr_t Open(const char *path, int cache, int, int)
    {
        lastPath = path;
        lastCacheFlag = cache;
        // The test passes 0x1234 back as the handle in its later calls, so those calls reach this
        // recorder.
        return 0x1234;
    }
    static int Close(intptr_t) { return 0; }
    static int64_t Tell(intptr_t) { return 77; }
    static int Seek(intptr_t, int, int, int) { return 0; }
    static size_t Read(void *, size_t, size_t count, intptr_t) { return count; }
    static int Eof(intptr_t) { return 0; }
    static int Idle(intptr_t) { return 1; }
    static int SetDir(const char *path)
    {
        lastPath = path;
        return 1;
    }
    static int GetDir(char *buffer)
    {
        ++getDirCalls;
        std::strcpy(buffer, "C:\\\x83\x5C");   // "C:\" and a character whose second byte is 0x5C
        return 4;
    }
    static intptr_t FindFirst(const char *pattern, FILEFINDDATAA *out)
    {
        lastPath = pattern;
        std::memset(out, 0, sizeof(*out));
        std::strcpy(out->Name, "\x83\x5C.txt");
        out->Size = 5;
        return 9;
    }
    static int FindNext(intptr_t, FILEFINDDATAA *) { return -1; }
    static int FindClose(intptr_t) { return 0; }

    static FILEACCESSFUNCTIONSA Table()
    {
        // The entries follow the table's slot order. The slot after GetDir is left null so that
        // the current-folder lookup must fall back on GetDir.
        return {Open, Close, Tell, Seek, Read, Eof, Idle, SetDir, GetDir, nullptr, FindFirst, FindNext, FindClose};
    }
};

// This differs from the default idle check, which lets the test see whether an IdleCheck swap
// alone counts as a foreign table.
int OtherIdle(intptr_t) { return 1; }
// This open refuses every path by returning 0 for it.
intptr_t RefusingOpen(const wchar_t *, int, int, int) { return 0; }

} // namespace

TEST_F(FileAccessTableTest, DefaultsFollowTheArchiveSetting)
{
    // The sequence 1, 0, 1 covers switching the archive setting both on and off.
    // ChangeFileAccessFunctions(nullptr) reinstalls the defaults that match the current setting.
    for (int useArchive : {1, 0, 1}) {
        SetUseArchive(useArchive);
        ChangeFileAccessFunctions(nullptr);
        EXPECT_EQ(IsDefaultFileAccessFunctions(), 1);
        EXPECT_EQ(GetFileAccessFunctions()->Open, useArchive ? &ArchiveFsOpen : &DiskFileOpen);
        EXPECT_EQ(GetFileAccessFunctions()->FindClose, useArchive ? &ArchiveFsFindClose : &DiskFindClose);
    }
}

TEST_F(FileAccessTableTest, IdleCheckAloneDoesNotMakeATableForeign)
{
    // Passing nullptr resets the default table first, so the copy below starts from the defaults.
    SetDefaultFileAccessFunctions(nullptr);
    FILEACCESSFUNCTIONS table = *GetFileAccessFunctions();
    table.IdleCheck = OtherIdle;
    SetDefaultFileAccessFunctions(&table);
    EXPECT_EQ(IsDefaultFileAccessFunctions(), 1);
    table.Open = RefusingOpen;
    SetDefaultFileAccessFunctions(&table);
    EXPECT_EQ(IsDefaultFileAccessFunctions(), 0);
}

TEST_F(FileAccessTableTest, ArchiveSettingLeavesAProgramTableInPlace)
{
    SetUseArchive(1);
    FILEACCESSFUNCTIONS table = *GetFileAccessFunctions();
    table.Open = RefusingOpen;
    SetDefaultFileAccessFunctions(&table);
    // Turning the archive setting off changes only the flag. The program's Open stays in place
    // until ChangeFileAccessFunctions(nullptr) installs the disk defaults.
    SetUseArchive(0);
    EXPECT_EQ(FileAccessState.NoArchiveFlag, 1);
    EXPECT_EQ(GetFileAccessFunctions()->Open, &RefusingOpen);
    EXPECT_EQ(FileAccessOpen(L"anything", 0, 1, 0), 0);
    ChangeFileAccessFunctions(nullptr);
    EXPECT_EQ(GetFileAccessFunctions()->Open, &DiskFileOpen);
}

TEST_F(FileAccessTableTest, NarrowTableReceivesConvertedPathsAndResults)
{
    NarrowRecorder::getDirCalls = 0;
    const FILEACCESSFUNCTIONSA narrow = NarrowRecorder::Table();
    ChangeFileAccessFunctions(&narrow);
    EXPECT_EQ(IsDefaultFileAccessFunctions(), 0);

    // The wide path reaches the narrow table as Shift-JIS. The character's second byte is 0x5C,
    // the backslash byte, and it must arrive unchanged.
    EXPECT_EQ(FileAccessOpen(L"data\\\u30BD.png", 1, 1, 0), 0x1234);
    EXPECT_EQ(NarrowRecorder::lastPath, "data\\\x83\x5C.png");
    EXPECT_EQ(NarrowRecorder::lastCacheFlag, 1);
    EXPECT_EQ(FileAccessTell(0x1234), 77);
    EXPECT_EQ(FileAccessRead(nullptr, 4, 3, 0x1234), 3u);

    // The program's slot 9 is empty: the folder comes through its slot 8.
    wchar_t folder[64] = {};
    EXPECT_EQ(FileAccessGetCurrentDir(folder, sizeof(folder)), 4);
    // When the narrow folder is converted back, the 0x5C trail byte stays part of its character.
    EXPECT_STREQ(folder, L"C:\\\u30BD");
    EXPECT_EQ(NarrowRecorder::getDirCalls, 1);
    wchar_t tiny[3] = {L'x', L'x', L'x'};
    // The size is given in bytes (three wide units). The result is cut short and terminated in the
    // last unit.
    FileAccessGetCurrentDir(tiny, sizeof(tiny));
    EXPECT_EQ(tiny[2], 0);

    FILEFINDDATA found{};
    EXPECT_EQ(FileAccessFindFirst(L"*.\u30BD", &found), 9);
    EXPECT_EQ(NarrowRecorder::lastPath, "*.\x83\x5C");
    EXPECT_STREQ(found.Name, L"\u30BD.txt");
    EXPECT_EQ(found.Size, 5u);
    // A null result pointer still returns the find handle.
    EXPECT_EQ(FileAccessFindFirst(L"*", nullptr), 9);
    EXPECT_EQ(FileAccessFindNext(9, &found), -1);

    // The narrow front ends convert twice and arrive at the same bytes.
    FILEFINDDATAA narrowFound{};
    // The narrow pattern goes to wide and back to narrow again, and the found name takes the
    // reverse path.
    EXPECT_EQ(FileAccessFindFirstNarrow("*", &narrowFound), 9);
    EXPECT_STREQ(narrowFound.Name, "\x83\x5C.txt");
    char narrowFolder[64] = {};
    FileAccessGetCurrentDirNarrow(narrowFolder, sizeof(narrowFolder));
    EXPECT_STREQ(narrowFolder, "C:\\\x83\x5C");
    EXPECT_EQ(FileAccessSetCurrentDirNarrow("D:\\\x83\x5C"), 1);
    EXPECT_EQ(NarrowRecorder::lastPath, "D:\\\x83\x5C");
}

TEST_F(FileAccessTableTest, FileStreamReachesTheTableCurrentAtCallTime)
{
    // The stream operations are copied before the table changes. The calls below still reach the
    // recorder, so these operations look up the current table on each call.
    const STREAMOPS ops = *GetFileStreamOps();
    const FILEACCESSFUNCTIONSA narrow = NarrowRecorder::Table();
    ChangeFileAccessFunctions(&narrow);
    EXPECT_EQ(ops.Tell(0x1234), 77);
    EXPECT_EQ(ops.Read(nullptr, 1, 5, 0x1234), 5u);
    EXPECT_EQ(ops.IdleCheck(0x1234), 1);
}

TEST(MemoryStream, ReadsWholeItemsThenTheTailAsOneItem)
{
    const unsigned char image[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    const STREAMACCESS stream{*GetMemStreamOps(), MemStreamOpen(image, sizeof(image))};
    ASSERT_NE(stream.handle, 0);
    unsigned char out[12];
    std::memset(out, 0xEE, sizeof(out));

    // This asks for 3 items of 4 bytes, but the 10 bytes hold only 2 whole items. Eight bytes are
    // copied, byte 8 keeps 0xEE, and the position ends at 8.
    EXPECT_EQ(stream.ops.Read(out, 4, 3, stream.handle), 2u);
    EXPECT_EQ(0, std::memcmp(out, image, 8));
    EXPECT_EQ(out[8], 0xEE);
    EXPECT_EQ(stream.ops.Tell(stream.handle), 8);

    // The 2 remaining bytes are counted as one item.
    EXPECT_EQ(stream.ops.Read(out, 4, 3, stream.handle), 1u);
    EXPECT_EQ(out[0], 8);
    EXPECT_EQ(out[1], 9);
    EXPECT_EQ(out[2], 2);   // untouched beyond the 2 bytes left
    // The short tail read does not set the end state; only the next read, which finds nothing,
    // does.
    EXPECT_EQ(stream.ops.Eof(stream.handle), 0);

    EXPECT_EQ(stream.ops.Read(out, 4, 3, stream.handle), 0u);
    EXPECT_NE(stream.ops.Eof(stream.handle), 0);
    // A seek by 0 from the current position clears the end state.
    EXPECT_EQ(stream.ops.Seek(stream.handle, 0, 0, 1), 0);
    EXPECT_EQ(stream.ops.Eof(stream.handle), 0);
    EXPECT_EQ(stream.ops.IdleCheck(stream.handle), 1);
    EXPECT_EQ(stream.ops.Close(stream.handle), 0);
}

TEST(MemoryStream, SeekClampsIntoTheImage)
{
    const char image[10] = {};
    const intptr_t stream = MemStreamOpen(image, sizeof(image));
    struct Case {
        int64_t start;
        int64_t offset;
        int origin;
        int64_t expected;
    };
    // Origins 0, 1 and 2 count from the start, the current position and the end, and each result
    // is clamped into 0..10. For example, {3, -2, 2} gives 10 - 2 = 8 and {3, 5, 2} gives 15,
    // clamped to 10. An offset of 1 << 32 is carried in its high half and still clamps to 10.
    const Case cases[] = {
        {3, 4, 0, 4},   {3, 4, 1, 7},    {3, -2, 2, 8},  {3, 5, 2, 10},         {3, 5, 7, 0},
        {3, -5, 0, 0},  {3, -9, 1, 0},   {3, 20, 1, 10}, {3, 1LL << 32, 0, 10}, {3, -(1LL << 32), 2, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << " origin " << c.origin);
        // Every case starts from position 3, set from the start of the image.
        MemStreamSeek(stream, static_cast<int>(c.start), 0, 0);
        EXPECT_EQ(MemStreamSeek(stream, FileOffsetLow(c.offset), FileOffsetHigh(c.offset), c.origin), 0);
        EXPECT_EQ(MemStreamTell(stream), c.expected);
    }
    MemStreamClose(stream);
}

TEST(MemoryStream, EmptyRequestsMoveNothing)
{
    const char image[4] = {1, 2, 3, 4};
    const intptr_t stream = MemStreamOpen(image, sizeof(image));
    char out[4] = {};
    // A zero count or a zero item size returns 0 and moves neither the position nor the end state.
    EXPECT_EQ(MemStreamRead(out, 4, 0, stream), 0u);
    EXPECT_EQ(MemStreamRead(out, 0, 4, stream), 0u);
    EXPECT_EQ(MemStreamTell(stream), 0);
    EXPECT_EQ(MemStreamEof(stream), 0);
    MemStreamClose(stream);

    // An empty image is at its end at once.
    const intptr_t empty = MemStreamOpen(image, 0);
    // With an empty image, the first read already finds the end.
    EXPECT_EQ(MemStreamRead(out, 1, 1, empty), 0u);
    EXPECT_NE(MemStreamEof(empty), 0);
    MemStreamClose(empty);
}
