// Files the engine writes itself: creation in place of an old file (and its
// refusal when the old one cannot go), seeks from each origin, write errors,
// formatted text with CR LF line ends (double-byte characters untouched, a
// text of line feeds that doubles in size), and temporary files.

#include "File/QnFileOutput.h"
#include "QnLogCapture.h"
#include "Base/QnRuntime.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cwctype>
#include <set>
#include <string>

using namespace Quarn;

namespace {

class FileOutputTest : public testing::Test {
protected:
    std::wstring Path(const wchar_t *name) const { return folder_.file(name); }
    std::string Contents(const wchar_t *name) const { return QnTest::ReadFileBytes(Path(name)); }

    // Writes bytes through a new output file and closes it.
    void Make(const wchar_t *name, const std::string &bytes)
    {
        const OutputFileHandle file = CreateOutputFile(Path(name).c_str());
        ASSERT_NE(file, nullptr);
        int written = -1;
        EXPECT_EQ(WriteOutputFile(file, bytes.data(), static_cast<int>(bytes.size()), &written), 0);
        EXPECT_EQ(written, static_cast<int>(bytes.size()));
        EXPECT_NE(CloseOutputFile(file), 0);
    }

    QnTest::TemporaryFolder folder_;
};

TEST_F(FileOutputTest, CreationReplacesAnOldFileOrIsRefused)
{
    Make(L"image.bin", "old contents that are longer");
    Make(L"image.bin", "new");
    EXPECT_EQ(Contents(L"image.bin"), "new");
    const OutputFileHandle alt = CreateOutputFileAlt(Path(L"image.bin").c_str());
    ASSERT_NE(alt, nullptr);
    CloseOutputFile(alt);
    EXPECT_EQ(Contents(L"image.bin"), "");

    // A read-only file can be neither deleted nor created anew.
    Make(L"locked.bin", "keep");
    ASSERT_TRUE(SetFileAttributesW(Path(L"locked.bin").c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(CreateOutputFile(Path(L"locked.bin").c_str()), nullptr);
    EXPECT_EQ(Contents(L"locked.bin"), "keep");
    SetFileAttributesW(Path(L"locked.bin").c_str(), FILE_ATTRIBUTE_NORMAL);

    EXPECT_EQ(CreateOutputFile(Path(L"no such folder\\x.bin").c_str()), nullptr);
    EXPECT_EQ(CreateOutputFile(nullptr), nullptr);
    EXPECT_EQ(DeleteDiskFile(Path(L"image.bin").c_str()), 0);
    EXPECT_EQ(DeleteDiskFile(Path(L"image.bin").c_str()), 0);   // already gone: still 0
    EXPECT_EQ(GetFileAttributesW(Path(L"image.bin").c_str()), INVALID_FILE_ATTRIBUTES);
}

// From a ten-byte file with the position at 4, each seek is followed by a
// one-byte write whose place shows where the seek went.
TEST_F(FileOutputTest, SeeksFromEachOrigin)
{
    const struct {
        int origin;
        int offset;
        size_t at;
    } cases[] = {{0, 2, 2}, {1, 2, 6}, {2, -3, 7}, {5, 5, 5}, {-1, 1, 1}, {2, 0, 10}};
    for (const auto &c : cases) {
        const OutputFileHandle file = CreateOutputFile(Path(L"seek.bin").c_str());
        ASSERT_NE(file, nullptr);
        WriteOutputFile(file, "0123456789", 10, nullptr);
        SeekOutputFile(file, 4, 0, 0);
        EXPECT_EQ(SeekOutputFile(file, c.offset, 123, c.origin), 0);
        WriteOutputFile(file, "X", 1, nullptr);
        CloseOutputFile(file);
        std::string expected = "0123456789";
        if (c.at < expected.size()) expected[c.at] = 'X';
        else expected += 'X';
        EXPECT_EQ(Contents(L"seek.bin"), expected) << "origin " << c.origin << " offset " << c.offset;
    }

    // The capture's pattern: header, samples, then the header again at the start.
    const OutputFileHandle file = CreateOutputFile(Path(L"capture.wav").c_str());
    WriteOutputFile(file, "HHHH", 4, nullptr);
    WriteOutputFile(file, "samples", 7, nullptr);
    SeekOutputFile(file, 0, 0, 0);
    WriteOutputFile(file, "RIFF", 4, nullptr);
    CloseOutputFile(file);
    EXPECT_EQ(Contents(L"capture.wav"), "RIFFsamples");
}

TEST_F(FileOutputTest, WritesThatDoNotLandReportMinusOne)
{
    // A pipe whose reader has gone, and a file opened only for reading.
    HANDLE reader = nullptr, writer = nullptr;
    ASSERT_TRUE(CreatePipe(&reader, &writer, nullptr, 0));
    CloseHandle(reader);
    int written = -1;
    EXPECT_EQ(WriteOutputFile(writer, "abc", 3, &written), -1);
    EXPECT_EQ(written, 0);
    CloseHandle(writer);

    Make(L"read-only.bin", "abc");
    const HANDLE readOnly = CreateFileW(Path(L"read-only.bin").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(readOnly, INVALID_HANDLE_VALUE);
    EXPECT_EQ(WriteOutputFile(readOnly, "xyz", 3, nullptr), -1);
    CloseHandle(readOnly);
    EXPECT_EQ(Contents(L"read-only.bin"), "abc");

    EXPECT_EQ(WriteOutputFile(nullptr, "abc", 3, &written), -1);
    EXPECT_EQ(written, 0);
}

TEST_F(FileOutputTest, PrintedTextGetsCrLfLineEnds)
{
    const struct {
        const char *format;
        const char *argument;
        std::string expected;
    } cases[] = {
        {"line1\nline2", "", "line1\r\nline2"},
        {"%s\n", "a\nb", "a\r\nb\r\n"},
        {"\n\n", "", "\r\n\r\n"},
        {"already\r\n", "", "already\r\r\n"},
        // A double-byte character's second byte is never a line feed of its own.
        {"%s|\n", "\x81\n", std::string("\x81\n|\r\n")},
        {"%s=%d", "count", "count=0"},
    };
    for (const auto &c : cases) {
        const OutputFileHandle file = CreateOutputFile(Path(L"text.txt").c_str());
        ASSERT_NE(file, nullptr);
        if (std::string(c.format).find("%d") != std::string::npos)
            EXPECT_EQ(PrintfOutputFile(file, c.format, c.argument, 0), 0);
        else
            EXPECT_EQ(PrintfOutputFile(file, c.format, c.argument), 0);
        CloseOutputFile(file);
        EXPECT_EQ(Contents(L"text.txt"), c.expected) << c.format;
    }
}

// 4,000 line feeds double to 8,000 bytes; a text beyond 4,095 bytes is cut
// there by the formatter.
TEST_F(FileOutputTest, LongPrintedTextsNeverOverflow)
{
    const std::string feeds(4000, '\n');
    OutputFileHandle file = CreateOutputFile(Path(L"feeds.txt").c_str());
    EXPECT_EQ(PrintfOutputFile(file, "%s", feeds.c_str()), 0);
    CloseOutputFile(file);
    std::string expected;
    for (int i = 0; i < 4000; ++i) expected += "\r\n";
    EXPECT_EQ(Contents(L"feeds.txt"), expected);

    const std::string letters(5000, 'a');
    file = CreateOutputFile(Path(L"letters.txt").c_str());
    EXPECT_EQ(PrintfOutputFile(file, "%s", letters.c_str()), 0);
    CloseOutputFile(file);
    EXPECT_EQ(Contents(L"letters.txt"), std::string(4095, 'a'));
}

std::set<std::wstring> TemporaryFiles(const std::wstring &folder)
{
    std::set<std::wstring> names;
    WIN32_FIND_DATAW found;
    const HANDLE find = FindFirstFileW((folder + L"tmp*.tmp").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return names;
    do names.insert(found.cFileName);
    while (FindNextFileW(find, &found));
    FindClose(find);
    return names;
}

std::wstring Lower(std::wstring text)
{
    for (wchar_t &c : text) c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

TEST_F(FileOutputTest, TemporaryFilesAreNewAndUniqueInTheTemporaryFolder)
{
    wchar_t folder[MAX_PATH + 1] = {};
    ASSERT_GT(GetTempPathW(MAX_PATH + 1, folder), 0u);
    wchar_t first[1536] = {}, second[1536] = {};
    const OutputFileHandle a = CreateTempFile(first, sizeof first);
    const OutputFileHandle b = CreateTempFile(second, sizeof second);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_STRNE(first, second);
    for (const std::wstring &path : {std::wstring(first), std::wstring(second)}) {
        const size_t slash = path.find_last_of(L'\\');
        ASSERT_NE(slash, std::wstring::npos);
        EXPECT_EQ(Lower(path.substr(0, slash + 1)), Lower(folder)) << path;
        const std::wstring name = Lower(path.substr(slash + 1));
        EXPECT_EQ(name.rfind(L"tmp", 0), 0u) << name;
        EXPECT_EQ(name.substr(name.size() - 4), L".tmp") << name;
    }
    // Open for writing, empty, and not shared while open.
    EXPECT_EQ(WriteOutputFile(a, "temp", 4, nullptr), 0);
    EXPECT_EQ(CreateFileW(first, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    CloseOutputFile(a);
    CloseOutputFile(b);
    EXPECT_EQ(QnTest::ReadFileBytes(first), "temp");
    EXPECT_EQ(QnTest::ReadFileBytes(second), "");

    // A short destination still gets a terminated beginning of the path, and
    // none at all is fine too. Those two are found by listing the folder.
    const std::set<std::wstring> before = TemporaryFiles(folder);
    wchar_t shortPath[4] = {L'#', L'#', L'#', L'#'};
    const OutputFileHandle c = CreateTempFile(shortPath, sizeof shortPath);
    ASSERT_NE(c, nullptr);
    CloseOutputFile(c);
    EXPECT_EQ(std::wstring(shortPath), std::wstring(folder).substr(0, 3));
    const OutputFileHandle d = CreateTempFile(nullptr, 0);
    ASSERT_NE(d, nullptr);
    CloseOutputFile(d);
    int made = 0;
    for (const std::wstring &name : TemporaryFiles(folder))
        if (before.count(name) == 0) {
            ++made;
            DeleteDiskFile((std::wstring(folder) + name).c_str());
        }
    EXPECT_EQ(made, 2);
    DeleteDiskFile(first);
    DeleteDiskFile(second);
}

} // namespace
