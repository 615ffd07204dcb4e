// The log file: the entry format byte for byte, the writers of each encoding,
// the error-code writers, the file's name, folder and creation, entries that
// cannot reach their file, and entries from many threads at once. The clock is
// the system-function table's, swapped for a fake one so that the millisecond
// prefix is known.

#include "Base/QnLateBoundApi.h"
#include "Base/QnLibraryFlags.h"
#include "Base/QnLog.h"
#include "QnLogCapture.h"
#include "QnTestClock.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace Quarn;

namespace {

using QnTest::FakeClockScope;
using QnTest::FakeNow;

// A fresh Log.txt created at 1,000 ms, entries written at 2,234 ms.
class LogFileTest : public testing::Test {
protected:
    // Entries are timed from the file's creation, so with creation at 1,000 ms every entry at
    // 2,234 ms carries the prefix 2,234 − 1,000 = 1234.
    void SetUp() override { FakeNow = 2234; }
    void TearDown() override
    {
        // The switches are global state, so each test restores output on, time prefix on and the
        // plain file name for the next.
        SetLogFileOutput(1);
        SetLogTimePrefix(1);
        SetDatedLogFileName(0);
    }
    // Starts a new file at 1,000 ms; entries follow at 2,234 ms.
    void Restart()
    {
        FakeNow = 1000;
        // Clearing the opened flag makes OpenLogFile create the file again, which puts its start
        // time on the fake clock's 1,000 ms.
        LogState.opened = 0;
        OpenLogFile();
        FakeNow = 2234;
    }
    std::wstring Path(const std::wstring &name = L"Log.txt") const { return capture.folder().file(name); }
    std::wstring Text() const { return QnTest::ReadLogFileText(Path()); }
    // Counts raw bytes, including the two-byte mark at the file's start.
    size_t FileSize() const { return QnTest::ReadFileBytes(Path()).size(); }

    // The clock is declared before the capture, so it is built first and destroyed last, and the
    // capture's setup and teardown both see the fake time.
    FakeClockScope clock;
    QnTest::LogCapture capture;
};

// ---- Entry format -----------------------------------------------------------

TEST_F(LogFileTest, EntriesAreTimedIndentedAndGetCrLf)
{
    // Each case lists the texts written in order; the expected text shows CR LF conversion, one
    // time prefix per started line, and tabs for the indent.
    const struct {
        const char *name;
        int indent;
        int timePrefix;
        std::vector<const wchar_t *> texts;
        const wchar_t *expected;
    } cases[] = {
        {"indent two", 2, 1, {L"abc\n"}, L"1234:\t\tabc\r\n"},
        {"continued line", 1, 1, {L"ab", L"c\n", L"d\n"}, L"1234:\tabc\r\n1234:\td\r\n"},
        {"two lines, one prefix", 1, 1, {L"a\nb\n"}, L"1234:\ta\r\nb\r\n"},
        {"existing CR LF ends the conversion", 0, 1, {L"a\r\nb\nc"}, L"1234:a\r\nb\nc"},
        {"leading line feed", 0, 1, {L"\nx\n"}, L"1234:\r\nx\r\n"},
        {"empty entry leaves the line open", 0, 1, {L"", L"z\n"}, L"1234:z\r\n"},
        {"no time prefix", 1, 0, {L"abc"}, L"\tabc"},
        {"no time prefix, no indent", 0, 0, {L"a\n", L"b\n"}, L"a\r\nb\r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh file per case keeps one case's open line from running into the next case.
        Restart();
        SetLogTimePrefix(c.timePrefix);
        for (int i = 0; i < c.indent; ++i) IncreaseLogIndent();
        // Every writer returns -1, whether or not it wrote anything.
        for (const wchar_t *text : c.texts) EXPECT_EQ(WriteLogTextUtf16(text), -1);
        EXPECT_EQ(Text(), c.expected);
        // Turns the prefix back on, so a case that disabled it does not affect the next one.
        SetLogTimePrefix(1);
    }
}

// Traced: the decrease at 0 stays 0; then +1, −1, −1 (held at 0), +1 leaves exactly one tab before
// "b".
TEST_F(LogFileTest, IndentNeverGoesBelowZero)
{
    Restart();
    DecreaseLogIndent();
    WriteLogTextUtf16(L"a\n");
    IncreaseLogIndent();
    DecreaseLogIndent();
    DecreaseLogIndent();
    IncreaseLogIndent();
    WriteLogTextUtf16(L"b\n");
    EXPECT_EQ(Text(), L"1234:a\r\n1234:\tb\r\n");
}

TEST_F(LogFileTest, FileStartsWithTheMarkAndGrowsByEachEntry)
{
    Restart();
    // A new file holds only the UTF-16 little-endian mark FF FE.
    EXPECT_EQ(QnTest::ReadFileBytes(Path()), std::string("\xFF\xFE", 2));
    // Each size is the UTF-16 byte count of the wide literal without its terminator. For example,
    // "5:xyz\r\n" is 7 units, or 14 bytes. "open" has no line feed, so " end" continues that line
    // with no prefix.
    const struct {
        DWORD now;
        const wchar_t *text;
        size_t bytes;
    } entries[] = {
        {1005, L"xyz\n", sizeof(L"5:xyz\r\n") - 2},
        {1005, L"open", sizeof(L"5:open") - 2},
        {1100, L" end\n\n", sizeof(L" end\r\n\r\n") - 2},
        {13345, L"\u3042\n", sizeof(L"12345:\u3042\r\n") - 2},
    };
    for (const auto &entry : entries) {
        FakeNow = entry.now;
        // Measuring growth per entry shows which bytes that one entry added.
        const size_t before = FileSize();
        WriteLogTextUtf16(entry.text);
        EXPECT_EQ(FileSize() - before, entry.bytes) << testing::PrintToString(std::wstring(entry.text));
    }
}

// Entries past the stack areas take tracked blocks; the program's leak check
// shows they are given back.
TEST_F(LogFileTest, LongEntriesAreWrittenWhole)
{
    std::wstring lines;
    for (int i = 0; i < 600; ++i) lines += L"ab\n";   // 1,800 units, 3,600 once converted
    // Written without Restart, into the file the fixture already has.
    WriteLogTextUtf16(lines.c_str());
    std::wstring expected = L"1234:";
    for (int i = 0; i < 600; ++i) expected += L"ab\r\n";
    EXPECT_EQ(Text(), expected);

    Restart();
    const std::string narrow(1500, 'n');
    // The narrow text is widened unit for unit, and its line feed still becomes CR LF.
    WriteLogText((narrow + "\n").c_str());
    EXPECT_EQ(Text(), L"1234:" + std::wstring(1500, L'n') + L"\r\n");
}

// ---- Writers ----------------------------------------------------------------

TEST_F(LogFileTest, EachWriterConvertsItsEncoding)
{
    // The capture holds each entry's text before CR LF conversion. Every format writer except the
    // NoNewline one adds a line feed, and the UTF-16 format takes %s for wide and %S for narrow
    // arguments.
    const struct {
        const char *name;
        std::function<int()> write;
        const wchar_t *expected;
    } cases[] = {
        {"narrow", [] { return WriteLogText("narrow\n"); }, L"narrow\n"},
        {"Shift-JIS", [] { return WriteLogTextSjis("\x82\xa0\x83\x4c\n"); }, L"\u3042\u30ad\n"},
        {"UTF-16", [] { return WriteLogTextUtf16(L"\uff55\n"); }, L"\uff55\n"},
        {"wide", [] { return WriteLogTextWide(L"w\u00e9\n"); }, L"w\u00e9\n"},
        {"narrow format", [] { return WriteLogFormat("%d-%s", 7, "x"); }, L"7-x\n"},
        {"narrow format, no line feed", [] { return WriteLogFormatNoNewline("%03d", 5); }, L"005"},
        {"Shift-JIS format", [] { return WriteLogFormatSjis("\x82\xa0%d", 2); }, L"\u30422\n"},
        {"UTF-16 format", [] { return WriteLogFormatUtf16(L"%s=%d %S", L"\uff4b", 3, "n"); }, L"\uff4b=3 n\n"},
        {"wide format", [] { return WriteLogFormatWide(L"%s|%.1f|%lld", L"w", 1.5, 1LL << 40); },
         L"w|1.5|1099511627776\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing the capture makes each case's single expected entry the whole record.
        capture.clear();
        EXPECT_EQ(c.write(), -1);
        EXPECT_EQ(capture.entries(), std::vector<std::wstring>{c.expected});
    }
}

// A format that fills its buffer gets no line feed, so the next entry
// continues its line.
TEST_F(LogFileTest, FormatsAreCutToTheirBuffers)
{
    // A 3,000-unit argument overflows every format buffer. For example, a 1,024-unit buffer keeps
    // 1,023 units and its terminator, and then "|next" joins the same line with no prefix.
    const std::wstring wideArgument(3000, L'w');
    const std::string narrowArgument(3000, 'n');
    const struct {
        const char *name;
        std::function<void()> write;
        std::wstring kept;
    } cases[] = {
        {"UTF-16, 1,024 units", [&] { WriteLogFormatUtf16(L"%s", wideArgument.c_str()); }, std::wstring(1023, L'w')},
        {"wide, 2,048 units", [&] { WriteLogFormatWide(L"%s", wideArgument.c_str()); }, std::wstring(2047, L'w')},
        {"narrow, 2,048 bytes", [&] { WriteLogFormat("%s", narrowArgument.c_str()); }, std::wstring(2047, L'n')},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Restart();
        c.write();
        WriteLogTextUtf16(L"|next\n");
        EXPECT_EQ(Text(), L"1234:" + c.kept + L"|next\r\n");
    }
}

TEST_F(LogFileTest, CodeWritersRecordTheLastError)
{
    const struct {
        const char *name;
        std::function<int(int)> write;
    } cases[] = {
        {"Shift-JIS text", [](int code) { return WriteLogTextSjisWithCode(code, "e\n"); }},
        {"UTF-16 text", [](int code) { return WriteLogTextUtf16WithCode(code, L"e\n"); }},
        {"wide text", [](int code) { return WriteLogTextWideWithCode(code, L"e\n"); }},
        {"Shift-JIS format", [](int code) { return WriteLogFormatSjisWithCode(code, "%s", "e"); }},
        {"UTF-16 format", [](int code) { return WriteLogFormatUtf16WithCode(code, L"%s", L"e"); }},
        {"wide format", [](int code) { return WriteLogFormatWideWithCode(code, L"%s", L"e"); }},
    };
    // The code grows by one before each call, so each check proves that this call set it. After 6
    // cases × 2 runs it ends at 0x0102030C.
    int code = 0x01020300;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The code is recorded with file output on and with it off, but only the run with output
        // on reaches the capture.
        for (const int output : {1, 0}) {
            capture.clear();
            SetLogFileOutput(output);
            ++code;
            EXPECT_EQ(c.write(code), -1);
            EXPECT_EQ(ReadLastErrorCode(), code);
            // Output goes back on before the capture check, so a failed expectation never leaves
            // the log switched off.
            SetLogFileOutput(1);
            EXPECT_EQ(capture.entries(), output ? std::vector<std::wstring>{L"e\n"} : std::vector<std::wstring>{});
        }
    }
    // Writers without a code leave the last error alone.
    WriteLogTextUtf16(L"plain\n");
    WriteLogFormatWide(L"plain");
    // Still 0x0102030C, the last code set inside the loop.
    EXPECT_EQ(ReadLastErrorCode(), code);
}

TEST_F(LogFileTest, OutputOffCreatesNoFile)
{
    SetLogFileOutput(0);
    LogState.opened = 0;
    // Removes any file left from the fixture, so an empty folder shows that nothing was created.
    DeleteFileW(Path().c_str());
    // With output off, opening reports 0 and leaves the opened flag clear.
    EXPECT_EQ(OpenLogFile(), 0);
    EXPECT_EQ(WriteLogTextUtf16WithCode(0x1234, L"x\n"), -1);
    EXPECT_EQ(WriteLogFormatUtf16(L"%d\n", 1), -1);
    EXPECT_EQ(ReadLastErrorCode(), 0x1234);
    EXPECT_TRUE(capture.folder().Files().empty());
    EXPECT_EQ(LogState.opened, 0);

    // Switched back on, the next entry creates the file.
    SetLogFileOutput(1);
    WriteLogTextUtf16(L"on\n");
    // The file is created by this entry at 2,234 ms, so the elapsed time, and the prefix, is 0.
    EXPECT_EQ(Text(), L"0:on\r\n");
}

// ---- The file ---------------------------------------------------------------

TEST_F(LogFileTest, NameAndFolderSettersKeepTheirBounds)
{
    const struct {
        const char *name;
        std::function<int(const std::wstring &)> set;
        const wchar_t *field;
        // A name field of 256 units holds 255 characters; a folder field of 1,536 holds 1,535.
        size_t limit;   // longest text that fits with its terminator
    } cases[] = {
        {"wide name", [](const std::wstring &t) { return SetLogFileNameWide(t.c_str()); }, LogState.userFileName, 255},
        {"narrow name", [](const std::wstring &t) { return SetLogFileNameNarrow(std::string(t.begin(), t.end()).c_str()); },
         LogState.userFileName, 255},
        {"wide folder", [](const std::wstring &t) { return SetLogFolderWide(t.c_str()); }, LogState.userFolder, 1535},
        {"narrow folder",
         [](const std::wstring &t) { return SetLogFolderNarrow(std::string(t.begin(), t.end()).c_str()); },
         LogState.userFolder, 1535},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring fits(c.limit, L'f');
        EXPECT_EQ(c.set(fits), 0);
        EXPECT_EQ(std::wstring(c.field), fits);
        // One unit too many is refused with -1, and the field keeps the previous value.
        EXPECT_EQ(c.set(std::wstring(c.limit + 1, L'g')), -1);
        EXPECT_EQ(std::wstring(c.field), fits);
    }
}

TEST_F(LogFileTest, FileNameIsTheProgramsTheDatedOrLogTxt)
{
    ASSERT_EQ(SetLogFileNameNarrow("Mine.txt"), 0);
    Restart();
    WriteLogTextUtf16(L"mine\n");
    EXPECT_EQ(QnTest::ReadLogFileText(Path(L"Mine.txt")), L"1234:mine\r\n");

    // An empty program name lets the dated switch choose the name.
    SetLogFileNameWide(L"");
    SetDatedLogFileName(1);
    Restart();
    WriteLogTextUtf16(L"dated\n");
    // Matches "Log" followed by six number groups joined by underscores.
    const std::wregex dated(LR"(Log\d+_\d+_\d+_\d+_\d+_\d+\.txt)");
    std::vector<std::wstring> datedFiles;
    for (const std::wstring &name : capture.folder().Files())
        if (std::regex_match(name, dated)) datedFiles.push_back(name);
    ASSERT_EQ(datedFiles.size(), 1u);
    EXPECT_EQ(QnTest::ReadLogFileText(Path(datedFiles[0])), L"1234:dated\r\n");

    // Only 1 selects the dated name.
    SetDatedLogFileName(2);
    Restart();
    WriteLogTextUtf16(L"plain\n");
    // The fallback name Log.txt is used once the program name is empty and the dated switch is not
    // 1.
    EXPECT_EQ(Text(), L"1234:plain\r\n");
}

TEST_F(LogFileTest, CreationReplacesAnOlderFile)
{
    const HANDLE old = CreateFileW(Path().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(old, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(old, "older run", 9, &written, nullptr);
    CloseHandle(old);
    Restart();
    // The nine bytes from the older run are gone, and only the mark remains.
    EXPECT_EQ(QnTest::ReadFileBytes(Path()), std::string("\xFF\xFE", 2));
}

TEST_F(LogFileTest, DefaultFolderIsTheCurrentOne)
{
    QnTest::TemporaryFolder current;
    wchar_t saved[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, saved);
    ASSERT_TRUE(SetCurrentDirectoryW(current.path().c_str()));
    SetLogFolderWide(L"");
    Restart();
    WriteLogTextUtf16(L"here\n");
    // The directory is restored before the temporary folder is removed, so the process is no
    // longer inside it.
    SetCurrentDirectoryW(saved);
    EXPECT_EQ(QnTest::ReadLogFileText(current.file(L"Log.txt")), L"1234:here\r\n");
}

// The path is built for every entry, so a new folder takes the next entry.
TEST_F(LogFileTest, FolderSetAfterCreationTakesTheNextEntry)
{
    QnTest::TemporaryFolder other;
    WriteLogTextUtf16(L"first\n");
    SetLogFolderWide((other.path() + L"\\").c_str());
    WriteLogTextUtf16(L"second\n");
    // The first file keeps only the entry written before the folder changed.
    EXPECT_EQ(Text(), L"1234:first\r\n");
    // The new folder's file is 26 bytes: the 13 units of the entry, with no mark before them. The
    // prefix still counts from the first file's creation.
    EXPECT_EQ(QnTest::ReadFileBytes(other.file(L"Log.txt")),
              std::string(reinterpret_cast<const char *>(L"1234:second\r\n"), 26));
}

// A file that cannot be opened loses that entry only.
TEST_F(LogFileTest, UnreachableFileLosesTheEntrySilently)
{
    // Sharing mode 0 holds the file exclusively, so the logger cannot open it for this entry.
    const HANDLE held = CreateFileW(Path().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(WriteLogTextUtf16(L"lost\n"), -1);
    CloseHandle(held);
    WriteLogTextUtf16(L"kept\n");
    EXPECT_EQ(Text(), L"1234:kept\r\n");

    SetLogFolderWide((capture.folder().path() + L"\\missing").c_str());
    EXPECT_EQ(WriteLogTextUtf16(L"nowhere\n"), -1);
    // The missing folder is not created for the entry.
    EXPECT_EQ(GetFileAttributesW(Path(L"missing").c_str()), INVALID_FILE_ATTRIBUTES);
}

// ---- Threads ----------------------------------------------------------------

TEST_F(LogFileTest, EntriesFromManyThreadsAreAllKept)
{
    constexpr int THREADS = 8;
    constexpr int ENTRIES = 1000;
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
        threads.emplace_back([t] {
            // Each format entry ends with a line feed, so each one should make exactly one line.
            for (int i = 0; i < ENTRIES; ++i) WriteLogFormatWide(L"T%d %d", t, i);
        });
    for (std::thread &thread : threads) thread.join();

    const std::wstring text = Text();
    std::set<std::pair<int, int>> seen;
    int lines = 0;
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find(L"\r\n", start);
        // Every line, the last one included, must end in CR LF.
        ASSERT_NE(end, std::wstring::npos);
        const std::wstring line = text.substr(start, end - start);
        start = end + 2;
        ++lines;
        int t = -1, i = -1;
        // A line that fails to parse as one whole entry means two threads' entries were mixed
        // together.
        ASSERT_EQ(swscanf(line.c_str(), L"1234:T%d %d", &t, &i), 2) << testing::PrintToString(line);
        seen.insert({t, i});
    }
    EXPECT_EQ(lines, THREADS * ENTRIES);
    // A set as large as the line count proves that no entry was lost or duplicated.
    EXPECT_EQ(seen.size(), static_cast<size_t>(THREADS * ENTRIES));
}

} // namespace
