// "File" handles: the line reader's CR/LF rules and byte-order marks, the
// byte reader's end and error values, whole-file and memory images (empty
// files and short reads included), queued opens, reads and seeks on the
// workers, refusal of bad handles, queued opens before the library starts
// (in a fresh process), and a game-style CSV table read byte by byte.

#include "Base/QnASyncLoadTestSupport.h"
#include "QnArchiveTestTree.h"
#include "QnFileHandleTestSupport.h"
#include "QnTestEncoding.h"

#include "File/QnArchive_FileSystem.h"
#include "File/QnFileHandle.h"
#include "Base/QnLibraryFlags.h"
#include "Base/QnRuntime.h"
#include "QnTestProcess.h"

#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

using namespace Quarn;

namespace {

using FileHandleTest = QnTest::FileHandleFixture;

std::vector<std::string> ReadLines(HandleValue handle, int size, int maximum = 8)
{
    std::vector<std::string> lines;
    std::vector<char> buffer(static_cast<size_t>(size) + 1, '#');
    for (int i = 0; i < maximum; ++i) {
        const int count = ReadFileHandleLine(buffer.data(), size, handle);
        if (count < 0) {
            lines.push_back("<end>");
            break;
        }
        EXPECT_EQ(static_cast<size_t>(count), std::strlen(buffer.data()));
        lines.emplace_back(buffer.data(), static_cast<size_t>(count));
    }
    return lines;
}

TEST_F(FileHandleTest, LineReaderFollowsTheCrLfRules)
{
    struct Case {
        std::string bytes;
        int size;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"abc\r\ndef", 10, {"abc", "def", "<end>"}},
        {"a\nb", 10, {"a\nb", "<end>"}},                        // a lone LF is text
        {"abcdef\r\n", 4, {"abc", "def", ""}},                  // full: goes on where it stopped
        {"a\rb\r\n", 10, {"a\rb", "", "<end>"}},                // CR + other stores both
        {"ab\r", 10, {"ab\r", "<end>"}},                        // CR at the end is stored
        {"ab\rc", 4, {"ab\r", "c", "<end>"}},                   // the character after CR did not fit
        {"", 10, {"<end>"}},
        {"\xEF\xBB", 10, {"\xEF\xBB", "<end>"}},                // a cut mark is text
    };
    const QnTest::NarrowEncodingScope scope(ENCODING_WINDOWS_1252);
    for (const Case &c : cases) {
        const HandleValue handle = Open(c.bytes);
        ASSERT_NE(handle, 0);
        std::vector<std::string> lines = ReadLines(handle, c.size);
        lines.resize(std::min(lines.size(), c.lines.size()));
        EXPECT_EQ(lines, c.lines) << c.bytes;
        EXPECT_EQ(CloseFileHandle(handle), 0);
    }
}

TEST_F(FileHandleTest, ByteOrderMarksChooseTheEncoding)
{
    const QnTest::NarrowEncodingScope scope(ENCODING_SHIFTJIS);
    struct Case {
        std::string bytes;
        TextEncoding encoding;
        const char *line;
    };
    const Case cases[] = {
        {"\xEF\xBB\xBF\xE6\x97\xA5\xE6\x9C\xAC\r\nx", ENCODING_UTF8, "\x93\xFA\x96\x7B"},
        {std::string("\xFF\xFE\xE5\x65\x2C\x67\r\0\n\0", 10), ENCODING_UTF16LE, "\x93\xFA\x96\x7B"},
        {std::string("\xFE\xFF\x65\xE5\x67\x2C", 6), ENCODING_UTF16BE, "\x93\xFA\x96\x7B"},
        {std::string("\xFF\xFE\x61\x00\x62", 5), ENCODING_UTF16LE, "a"},   // a cut last unit is dropped
        {"\x93\xFA\x96\x7B", 0, "\x93\xFA\x96\x7B"},                     // no mark: the narrow encoding
    };
    for (const Case &c : cases) {
        const HandleValue handle = Open(c.bytes);
        char line[32] = {};
        EXPECT_EQ(ReadFileHandleLine(line, sizeof(line), handle), static_cast<int>(std::strlen(c.line)));
        EXPECT_STREQ(line, c.line);
        EXPECT_EQ(GetFileHandleRecord(handle)->textEncoding, c.encoding);
        CloseFileHandle(handle);
    }

    // The mark counts only at position 0: after a seek the bytes are text.
    const HandleValue handle = Open("x\xEF\xBB\xBF");
    SetFileHandleCodePage(handle, ENCODING_WINDOWS_1252);
    SeekFileHandleEx(handle, 1, 0, 0, 0);
    char line[8] = {};
    EXPECT_EQ(ReadFileHandleLine(line, sizeof(line), handle), 3);
    EXPECT_EQ(GetFileHandleRecord(handle)->textEncoding, ENCODING_WINDOWS_1252);
    CloseFileHandle(handle);
}

TEST_F(FileHandleTest, CharReaderSignalsTheEndWithMinusOne)
{
    static_assert(std::is_signed_v<decltype(ReadFileHandleChar(0))>);
    const HandleValue empty = Open("", L"empty.txt");
    ASSERT_NE(empty, 0);
    EXPECT_EQ(ReadFileHandleChar(empty), -1);

    const HandleValue handle = Open("A\xFF" "B");
    EXPECT_EQ(ReadFileHandleChar(handle), 65);
    EXPECT_EQ(ReadFileHandleChar(handle), -1);   // a byte 0xFF reads as -1 too
    EXPECT_EQ(ReadFileHandleChar(handle), 'B');
    EXPECT_EQ(ReadFileHandleChar(handle), -1);
    EXPECT_EQ(FileHandleAtEnd(handle), 1);
    EXPECT_EQ(TellFileHandle(handle), 3);
    EXPECT_EQ(SeekFileHandleEx(handle, 1, 0, 0, 0), 0);
    EXPECT_EQ(FileHandleAtEnd(handle), 0);
    EXPECT_EQ(TellFileHandle(handle), 1);   // the end check puts the position back
    char bytes[4] = {};
    EXPECT_EQ(ReadFileHandleEx(handle, bytes, 4, 0), 2);
    EXPECT_EQ(std::string(bytes, 2), "\xFF" "B");
    CloseFileHandle(empty);
    CloseFileHandle(handle);
}

TEST_F(FileHandleTest, BadHandlesAndMissingFilesAreRefused)
{
    const std::wstring missing = folder_.file(L"missing.txt");
    EXPECT_EQ(OpenFileHandleW(missing.c_str(), 0, 0), 0);
    EXPECT_EQ(OpenFileHandle(Narrow(missing).c_str(), 0), 0);
    EXPECT_EQ(OpenFileWhole(missing.c_str(), 0), -1);
    EXPECT_EQ(OpenFileWholeNarrow(Narrow(missing).c_str()), -1);
    EXPECT_EQ(OpenFileHandleW(nullptr, 0, 0), 0);
    EXPECT_EQ(OpenFileHandleOverMemory(nullptr, 4), 0);
    EXPECT_EQ(GetFileSizeByPath(Narrow(missing).c_str()), -1);

    const HandleValue closed = Open("abc");
    ASSERT_NE(closed, 0);
    ASSERT_EQ(CloseFileHandle(closed), 0);
    char buffer[8];
    // Another type's handle must not reach that type's records.
    const HandleValue otherType = static_cast<HandleValue>(HANDLE_TYPE_GRAPH << HANDLE_TYPE_SHIFT);
    for (const HandleValue bad : {-1, 0, closed, closed + 1, otherType}) {
        EXPECT_EQ(ReadFileHandleChar(bad), 0) << bad;
        EXPECT_EQ(ReadFileHandleLine(buffer, sizeof(buffer), bad), -1) << bad;
        EXPECT_EQ(ReadFileHandleEx(bad, buffer, 1, 0), -1) << bad;
        EXPECT_EQ(SeekFileHandleEx(bad, 0, 0, 0, 0), -1) << bad;
        EXPECT_EQ(TellFileHandle(bad), -1) << bad;
        EXPECT_EQ(FileHandleAtEnd(bad), -1) << bad;
        EXPECT_EQ(FileHandleIdleCheck(bad), -1) << bad;
        EXPECT_EQ(GetFileHandleImage(bad), nullptr) << bad;
        EXPECT_EQ(GetFileHandleSize(bad), -1) << bad;
        EXPECT_EQ(SetFileHandleCodePage(bad, ENCODING_UTF8), -1) << bad;
        EXPECT_EQ(CloseFileHandle(bad), -1) << bad;
    }
}

TEST_F(FileHandleTest, WholeFilesAndMemoryImages)
{
    const std::wstring path = Write(L"whole.bin", "hello");
    EXPECT_EQ(GetFileSizeByPath(Narrow(path).c_str()), 5);
    const HandleValue whole = OpenFileWholeNarrow(Narrow(path).c_str());
    ASSERT_NE(whole, -1);
    EXPECT_EQ(GetFileHandleSize(whole), 5);
    EXPECT_EQ(std::memcmp(GetFileHandleImage(whole), "hello", 5), 0);
    EXPECT_EQ(ReadFileHandleChar(whole), 'h');
    EXPECT_EQ(CloseFileWhole(whole), 0);   // frees its own image (leak report)

    // An empty file opens without an image.
    const HandleValue empty = OpenFileWhole(Write(L"empty.bin", "").c_str(), 0);
    ASSERT_NE(empty, -1);
    EXPECT_EQ(GetFileHandleSize(empty), 0);
    EXPECT_EQ(ReadFileHandleChar(empty), -1);
    EXPECT_EQ(CloseFileWhole(empty), 0);

    // The caller's image is neither copied nor freed nor changed.
    const char image[5] = {'1', '2', '3', '4', '5'};
    const HandleValue over = OpenFileHandleOverMemory(image, sizeof(image));
    ASSERT_NE(over, 0);
    EXPECT_EQ(GetFileHandleSize(over), 5);
    EXPECT_EQ(GetFileHandleImage(over), image);
    char line[8] = {};
    SetFileHandleCodePage(over, ENCODING_WINDOWS_1252);
    EXPECT_EQ(ReadFileHandleLine(line, sizeof(line), over), 5);
    EXPECT_STREQ(line, "12345");
    EXPECT_EQ(CloseFileHandle(over), 0);
    EXPECT_EQ(std::memcmp(image, "12345", 5), 0);
}

// A table whose reads deliver at most two bytes at a time, over whatever
// table is in use.
size_t (*UntrickledRead)(void *, size_t, size_t, intptr_t) = nullptr;

size_t TrickleRead(void *buffer, size_t itemSize, size_t itemCount, intptr_t handle)
{
    const size_t bytes = itemSize * itemCount;
    return itemSize == 1 ? UntrickledRead(buffer, 1, bytes < 2 ? bytes : 2, handle)
                         : UntrickledRead(buffer, itemSize, itemCount, handle);
}

TEST_F(FileHandleTest, WholeFileSurvivesShortReads)
{
    FILEACCESSFUNCTIONS trickle = *GetFileAccessFunctions();
    UntrickledRead = trickle.Read;
    trickle.Read = TrickleRead;
    SetDefaultFileAccessFunctions(&trickle);
    const HandleValue whole = OpenFileWhole(Write(L"short.bin", "abcdefg").c_str(), 0);
    SetDefaultFileAccessFunctions(nullptr);
    ASSERT_NE(whole, -1);
    EXPECT_EQ(GetFileHandleSize(whole), 7);
    EXPECT_EQ(std::memcmp(GetFileHandleImage(whole), "abcdefg", 7), 0);
    CloseFileWhole(whole);
}

// One worker, held until the gate opens, so a queued step waits behind it.
int HoldWorker(AsyncLoadItem *item)
{
    static_cast<QnTest::Gate *>(QnTest::ReadTestLoad(item).context)->wait();
    return 0;
}

TEST_F(FileHandleTest, QueuedOpenReadAndSeek)
{
    const QnTest::AsyncWorkers workers(2, 1);
    ASSERT_TRUE(workers.started());
    const std::wstring path = Write(L"async.txt", "abcdef");

    QnTest::Gate gate;
    ASSERT_GE(QnTest::QueueTestLoad(HoldWorker, -1, &gate), 0);
    const HandleValue handle = OpenFileHandleW(path.c_str(), 0, 1);
    const HandleValue failing = OpenFileHandleW(folder_.file(L"missing.txt").c_str(), 0, 1);
    const HandleValue whole = OpenFileWhole(path.c_str(), 1);
    ASSERT_GT(handle, 0);
    ASSERT_GT(failing, 0);
    ASSERT_GT(whole, 0);
    EXPECT_EQ(ReadFileHandleChar(handle), 0);   // still opening
    EXPECT_EQ(FileHandleIdleCheck(handle), 0);
    EXPECT_EQ(TellFileHandle(handle), -1);
    EXPECT_EQ(GetFileHandleSize(whole), -1);
    gate.open();

    ASSERT_TRUE(QnTest::ServeUntil([&] { return FileHandleIdleCheck(handle) == 1; }));
    ASSERT_TRUE(QnTest::ServeUntil([&] { return FileHandleIdleCheck(failing) == -1; }));   // deleted
    ASSERT_TRUE(QnTest::ServeUntil([&] { return FileHandleIdleCheck(whole) == 1; }));
    EXPECT_EQ(GetFileHandleSize(whole), 6);

    EXPECT_EQ(ReadFileHandleChar(handle), 'a');
    EXPECT_EQ(SeekFileHandleEx(handle, 3, 0, 0, 1), 0);
    ASSERT_TRUE(QnTest::ServeUntil([&] { return FileHandleIdleCheck(handle) == 1; }));
    char bytes[8] = {};
    EXPECT_EQ(ReadFileHandleEx(handle, bytes, 8, 1), 0);
    ASSERT_TRUE(QnTest::ServeUntil([&] { return FileHandleIdleCheck(handle) == 1; }));
    EXPECT_EQ(GetHandleAsyncResult(handle), 3);
    EXPECT_STREQ(bytes, "def");

    CloseFileHandle(handle);
    CloseFileWhole(whole);
}

// Before the library starts there is no loading system to queue on: a queued
// open gives up at once and leaves no handle. A fresh process, because once
// the loading system has run it is no longer the program's first state.
int QueuedOpensBeforeStartUp(const std::wstring &path)
{
    const std::string narrow(path.begin(), path.end());
    if (OpenFileHandleW(path.c_str(), 0, 1) != 0) return 2;
    if (OpenFileWhole(path.c_str(), 1) != -1) return 3;
    SetAsyncLoadEnabled(1);
    if (OpenFileHandle(narrow.c_str(), 0) != 0) return 4;
    if (OpenFileWholeNarrow(narrow.c_str()) != -1) return 5;
    SetAsyncLoadEnabled(0);
    if (HandleTypeManagers[HANDLE_TYPE_FILE].count != 0) return 6;
    // The same file still opens without queueing.
    const HandleValue direct = OpenFileHandleW(path.c_str(), 0, 0);
    if (direct <= 0 || ReadFileHandleChar(direct) != 'q') return 7;
    CloseFileHandle(direct);
    TerminateFileAccess();
    return GetAllocationCount() == 0 ? 0 : 8;
}

QnTest::FreshChild queuedOpensChild(L"queued-opens-before-start-up", QueuedOpensBeforeStartUp);

TEST_F(FileHandleTest, QueuedOpensBeforeStartUpReturnAtOnceWithoutAHandle)
{
    const std::wstring path = Write(L"early.txt", "queued");
    EXPECT_EQ(QnTest::RunFreshChild(L"queued-opens-before-start-up", path, QnTest::HANG_BOUND_MS), 0u);
}

// A handle opened for asynchronous reading has a read thread behind it; the
// readers wait for each read.
TEST_F(FileHandleTest, AsynchronousReadFlagReadsTheSameText)
{
    const QnTest::NarrowEncodingScope scope(ENCODING_WINDOWS_1252);
    const HandleValue handle = OpenFileHandleW(Write(L"thread.txt", "one\r\ntwo").c_str(), 1, 0);
    ASSERT_NE(handle, 0);
    EXPECT_EQ(ReadLines(handle, 16), (std::vector<std::string>{"one", "two", "<end>"}));
    CloseFileHandle(handle);
}

// The game's table reader: fields end at ',' or '\n' (CR ignored), and a
// block ends at a field that starts with 'e'.
std::vector<std::vector<int>> ReadGameTable(HandleValue handle)
{
    std::vector<std::vector<int>> blocks(1);
    std::string field;
    for (;;) {
        const int c = ReadFileHandleChar(handle);
        if (c == -1 || c == ',' || c == '\n') {
            if (!field.empty() && field[0] == 'e') {
                blocks.emplace_back();
            } else if (!field.empty()) {
                blocks.back().push_back(std::atoi(field.c_str()));
            }
            field.clear();
            if (c == -1) break;
        } else if (c != '\r') {
            field += static_cast<char>(c);
        }
    }
    if (blocks.back().empty()) blocks.pop_back();
    return blocks;
}

TEST_F(FileHandleTest, GameTableReadByteByByte)
{
    const std::string table = "1,2,3\r\n40,-5,\r\nend\r\n7,8\nend,\n";
    const std::vector<std::vector<int>> expected = {{1, 2, 3, 40, -5}, {7, 8}};

    const HandleValue loose = OpenFileHandle(Narrow(Write(L"table.csv", table)).c_str(), 0);
    ASSERT_NE(loose, 0);
    EXPECT_EQ(ReadGameTable(loose), expected);
    CloseFileHandle(loose);

    const HandleValue image = OpenFileHandleOverMemory(table.data(), static_cast<int>(table.size()));
    EXPECT_EQ(ReadGameTable(image), expected);
    CloseFileHandle(image);

    // The same table inside an archive standing for the folder "tables".
    QnTools::ArchiveOptions options;
    options.compress = true;
    const std::vector<unsigned char> archive = QnTools::BuildArchive(
        QnTest::ArchiveFolder(L"", {QnTest::ArchiveFile(L"table.csv", std::vector<unsigned char>(table.begin(), table.end()))}),
        options);
    Write(L"tables.qna", std::string(archive.begin(), archive.end()));
    const HandleValue packed = OpenFileHandle(Narrow(folder_.file(L"tables\\table.csv")).c_str(), 0);
    ASSERT_NE(packed, 0);
    EXPECT_EQ(ReadGameTable(packed), expected);
    CloseFileHandle(packed);
    EXPECT_EQ(OpenFileHandle(Narrow(folder_.file(L"tables\\missing.csv")).c_str(), 0), 0);
    DropUnusedArchives();

    // Broken tables: missing, empty, cut inside a field.
    EXPECT_EQ(OpenFileHandle(Narrow(folder_.file(L"none.csv")).c_str(), 0), 0);
    const HandleValue empty = OpenFileHandle(Narrow(Write(L"empty.csv", "")).c_str(), 0);
    EXPECT_TRUE(ReadGameTable(empty).empty());
    CloseFileHandle(empty);
    const HandleValue cut = OpenFileHandle(Narrow(Write(L"cut.csv", "1,2,3")).c_str(), 0);
    EXPECT_EQ(ReadGameTable(cut), (std::vector<std::vector<int>>{{1, 2, 3}}));
    CloseFileHandle(cut);
}

TEST_F(FileHandleTest, FileListsCountAndCopyEntries)
{
    Write(L"a.dat", "1");
    Write(L"b.dat", "22");
    const std::string pattern = Narrow(folder_.file(L"*.dat"));
    const intptr_t list = CreateFileList(pattern.c_str());
    ASSERT_NE(list, -1);
    ASSERT_EQ(GetFileListCount(list), 2);
    FILEFINDDATAA entry{};
    uint64_t total = 0;
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(GetFileListEntry(i, &entry, list), 0);
        total += entry.Size;
    }
    EXPECT_EQ(total, 3u);
    EXPECT_EQ(GetFileListEntry(2, &entry, list), -1);
    EXPECT_EQ(GetFileListEntry(-1, &entry, list), -1);
    EXPECT_EQ(FreeFileList(list), 0);
    EXPECT_EQ(CreateFileList(Narrow(folder_.file(L"*.none")).c_str()), -1);
}

} // namespace
