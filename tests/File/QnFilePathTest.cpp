// Path functions: resolving, relative paths, splitting, wildcards and the
// backslash helpers, in UTF-16 and in Shift-JIS.

#include "File/QnFile.h"
#include "Base/QnRuntime.h"
#include "QnTestEncoding.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace Quarn;

namespace {

// Resolves path against base and expects a result of 0. Sizes throughout are in bytes, so the
// default of 1024 matches the 512 wide units of out below.
std::wstring FullPath(const wchar_t *path, const wchar_t *base, int bytes = 1024)
{
    // Callers must pass bytes of at most 1024, because MakeFullPath is told this buffer holds that
    // many bytes.
    wchar_t out[512];
    EXPECT_EQ(MakeFullPath(path, out, bytes, base), 0);
    return out;
}

// The narrow tests run in Shift-JIS whatever the machine's default is.
class NarrowPathTest : public testing::Test {
protected:
    // A member of the fixture, so it is built before each narrow test body and lives until the
    // fixture is destroyed. Byte-wise checks in those tests therefore run under Shift-JIS.
    QnTest::NarrowEncodingScope shiftJis{ENCODING_SHIFTJIS};
};

// "ソ" and "表": their second byte is 0x5C, the backslash.
#define SO "\x83\x5C"
// The macros join with neighbouring literals into raw bytes. For example, "D:\\" SO is the five
// bytes D, :, backslash, 0x83 and 0x5C.
#define HYOU "\x95\x5C"

// A path, the base it is taken against, and the expected result.
struct PathCase {
    // In PathRelative::Cases, path is the target, base is the folder it is expressed from, and
    // expected is the relative result.
    const wchar_t *path;
    const wchar_t *base;
    const wchar_t *expected;
};

} // namespace

TEST(PathResolve, CasesAgainstABase)
{
    // The worked cases show the resolver's rules. ".." never climbs above the root, so
    // "..\\..\\..\\f" from D:\\a gives D:\\f. A drive-relative path on another drive starts at
    // that drive's root. Forward slashes become backslashes. On a UNC path, climbing stops at
    // \\\\srv.
    const PathCase cases[] = {
        {L"data\\..\\img\\a.png", L"D:\\game", L"D:\\game\\img\\a.png"},
        {L"\\x.txt", L"G:\\w", L"G:\\x.txt"},
        {L"E:y.txt", L"D:\\any", L"E:\\y.txt"},
        {L"E:\\y.txt", L"D:\\any", L"E:\\y.txt"},
        {L"\\\\srv\\share\\f", L"D:\\any", L"\\\\srv\\share\\f"},
        {L"//srv/share/f", L"D:\\any", L"\\\\srv\\share\\f"},
        {L"..\\..\\..\\f", L"D:\\a", L"D:\\f"},
        {L"a/./b//c", L"D:\\r", L"D:\\r\\a\\b\\c"},
        {L"", L"D:\\r\\", L"D:\\r\\"},
        {L"a.txt", L"D:\\r\\", L"D:\\r\\a.txt"},
        {L"..\\a.txt", L"D:\\", L"D:\\a.txt"},
        {L"Drive12:\\x", L"D:\\any", L"Drive12:\\x"},
        {L"C:..\\x", L"D:\\any", L"C:\\x"},
        {L"Mixed\\Case\\..\\FILE.Txt", L"D:\\Base", L"D:\\Base\\Mixed\\FILE.Txt"},
        {L"\\\\srv\\share\\..\\..\\..\\x", L"D:\\any", L"\\\\srv\\x"},
        {L"..\\..\\..\\x", L"\\\\srv\\share\\d", L"\\\\srv\\x"},
        {L"a\\..", L"D:\\r", L"D:\\r"},
        {L"a\\.", L"D:\\r", L"D:\\r\\a"},
        {L"\U0001F600\\b", L"D:\\r", L"D:\\r\\\U0001F600\\b"},
    };
    for (const PathCase &c : cases) {
        // Every case shares one EXPECT, so the trace adds the failing path to the report.
        SCOPED_TRACE(testing::Message() << "path " << testing::PrintToString(std::wstring(c.path)));
        EXPECT_EQ(FullPath(c.path, c.base), c.expected);
    }
    // A null path acts like an empty one and gives the base unchanged, trailing backslash
    // included.
    EXPECT_EQ(FullPath(nullptr, L"D:\\r\\"), L"D:\\r\\");
}

TEST(PathResolve, RelativeToTheCurrentFolder)
{
    wchar_t current[PATH_BUFFER_UNITS];
    // sizeof gives the size in bytes, which is the unit the path functions take.
    FileAccessGetCurrentDir(current, sizeof(current));
    std::wstring expected = current;
    // The current folder may end in a backslash, for example at a drive root. Removing it avoids
    // doubling the separator that expected adds.
    if (expected.back() == L'\\') expected.pop_back();
    EXPECT_EQ(FullPath(L"sub\\f.txt", nullptr), expected + L"\\sub\\f.txt");
}

TEST(PathResolve, CutsInsteadOfOverrunning)
{
    // A destination of 8 units with a guard behind it.
    wchar_t out[12];
    std::fill(std::begin(out), std::end(out), L'#');
    // 16 bytes is 8 units. "D:\\r\\ab" is 7 units plus the terminator, so out[8], the first guard,
    // must still read '#'.
    MakeFullPath(L"abcdefgh", out, 8 * 2, L"D:\\r");
    EXPECT_STREQ(out, L"D:\\r\\ab");
    EXPECT_EQ(out[8], L'#');

    // A surrogate pair that does not fit is left out whole.
    std::fill(std::begin(out), std::end(out), L'#');
    // Adding the pair to the 7 units of "D:\\r\\ab" would need 9 units with the terminator. Both
    // halves are dropped rather than one.
    MakeFullPath(L"ab\U0001F600", out, 8 * 2, L"D:\\r");
    EXPECT_STREQ(out, L"D:\\r\\ab");

    // A component beyond the resolver's limit is cut to 1535 units.
    const std::wstring longName(2000, L'n');
    std::wstring big(4000, L'#');
    // The destination has room for 3800 units, so only the per-component limit cuts here. The
    // result is 3 + 1535 + 2 = 1540 units.
    MakeFullPath((longName + L"\\x").c_str(), big.data(), 3800 * 2, L"D:");
    EXPECT_EQ(std::wstring(big.c_str()), L"D:\\" + std::wstring(1535, L'n') + L"\\x");

    std::fill(std::begin(out), std::end(out), L'#');
    // One byte is less than one wchar_t, so nothing at all is written.
    MakeFullPath(L"x", out, 1, L"D:\\r");   // no room even for the terminator
    EXPECT_EQ(out[0], L'#');
}

TEST(PathRelative, Cases)
{
    // A target on another drive or another UNC server comes back unchanged. Folder names compare
    // case-sensitively, so D:\\A does not match D:\\a and gives "..\\A". Forward slashes in the
    // target are normalised.
    const PathCase cases[] = {
        {L"D:\\a\\x\\f.txt", L"D:\\a\\b", L"..\\x\\f.txt"},
        {L"D:\\a\\f.txt", L"D:\\a\\b", L"..\\f.txt"},
        {L"D:\\a\\f.txt", L"D:\\a", L"f.txt"},
        {L"D:\\a\\f.txt", L"D:\\a\\", L"f.txt"},
        {L"F:\\f.txt", L"D:\\a", L"F:\\f.txt"},
        {L"D:\\f.txt", L"D:\\a\\b", L"..\\..\\f.txt"},
        {L"D:/a/x/y/f.txt", L"D:\\a", L"x\\y\\f.txt"},
        {L"D:\\A\\f.txt", L"D:\\a", L"..\\A\\f.txt"},
        {L"\\\\s\\h\\f.txt", L"\\\\s\\h\\d", L"..\\f.txt"},
        {L"\\\\s\\h\\f.txt", L"\\\\t\\h", L"\\\\s\\h\\f.txt"},
    };
    for (const PathCase &c : cases) {
        SCOPED_TRACE(testing::Message() << testing::PrintToString(std::wstring(c.path)));
        wchar_t out[256];
        EXPECT_EQ(CreateRelativePath(c.path, c.base, out, sizeof(out)), 0);
        EXPECT_STREQ(out, c.expected);
    }
    wchar_t small[5];
    // small holds 5 units, so the result is cut to 4 units plus the terminator.
    CreateRelativePath(L"D:\\a\\x\\f.txt", L"D:\\a\\b", small, sizeof(small));
    EXPECT_STREQ(small, L"..\\x");
}

TEST(PathSplit, FileNameAndFolder)
{
    struct Case {
        const wchar_t *path;
        const wchar_t *name;
        const wchar_t *folder;
    };
    // In "D:a.txt" the colon acts as the separator and is dropped, leaving the folder "D". A
    // trailing slash gives an empty name, and "\\a.txt" gives an empty folder.
    const Case cases[] = {
        {L"D:\\dir\\a.txt", L"a.txt", L"D:\\dir"}, {L"D:a.txt", L"a.txt", L"D"}, {L"\\a.txt", L"a.txt", L""},
        {L"a.txt", L"a.txt", L""},                {L"d/e/", L"", L"d/e"},      {L"", L"", L""},
    };
    for (const Case &c : cases) {
        wchar_t name[64], folder[64];
        SplitFileNameAndDir(c.path, name, sizeof(name), folder, sizeof(folder));
        EXPECT_STREQ(name, c.name);
        EXPECT_STREQ(folder, c.folder);
    }
    // Too small buffers are cut and stay terminated.
    wchar_t name[3], folder[4] = {L'#', L'#', L'#', L'#'};
    // name gets 2 units plus the terminator ("a."), and folder gets 3 plus the terminator
    // ("D:\\").
    SplitFileNameAndDir(L"D:\\dir\\a.txt", name, sizeof(name), folder, sizeof(folder));
    EXPECT_STREQ(name, L"a.");
    EXPECT_STREQ(folder, L"D:\\");
    // Null buffers with size 0 are accepted. The call only has to return without writing anything.
    SplitFileNameAndDir(L"D:\\dir\\a.txt", nullptr, 0, nullptr, 0);
}

TEST(PathSplit, BaseNameAndExtension)
{
    struct Case {
        const wchar_t *path;
        const wchar_t *base;
        const wchar_t *extension;
    };
    // The split happens at the last dot of the final component. The dot in the folder "v.1" is
    // ignored, a leading dot gives an empty base, and a trailing dot gives an empty extension.
    const Case cases[] = {
        {L"dir\\archive.tar.gz", L"archive.tar", L"gz"},
        {L".profile", L"", L"profile"},
        {L"D:\\v.1\\noext", L"noext", L""},
        {L"a.", L"a", L""},
    };
    for (const Case &c : cases) {
        wchar_t base[64], extension[64];
        SplitBaseNameAndExt(c.path, base, sizeof(base), extension, sizeof(extension));
        EXPECT_STREQ(base, c.base);
        EXPECT_STREQ(extension, c.extension);
    }
    const std::wstring longName = std::wstring(200, L'b') + L"." + std::wstring(200, L'e');
    wchar_t base[300], extension[300];
    SplitBaseNameAndExt(longName.c_str(), base, sizeof(base), extension, sizeof(extension));
    // Both buffers hold 300 units, yet each part stops at 127 units. A cap smaller than the buffer
    // applies.
    EXPECT_EQ(std::wstring(base), std::wstring(127, L'b'));
    EXPECT_EQ(std::wstring(extension), std::wstring(127, L'e'));
}

TEST(PathSplit, AnalyseGivesEveryPart)
{
    wchar_t full[64], folder[64], name[64], base[64], extension[64];
    // The path is first resolved like MakeFullPath, which removes "img\\..", and the resolved text
    // is then split.
    EXPECT_EQ(AnalyseFilePath(L"img\\..\\snd\\a.wav", full, sizeof(full), folder, sizeof(folder), name, sizeof(name),
                              base, sizeof(base), extension, sizeof(extension), L"D:\\game"),
              0);
    EXPECT_STREQ(full, L"D:\\game\\snd\\a.wav");
    EXPECT_STREQ(folder, L"D:\\game\\snd");
    EXPECT_STREQ(name, L"a.wav");
    EXPECT_STREQ(base, L"a");
    EXPECT_STREQ(extension, L"wav");
    // With every output null the call must still return without writing.
    AnalyseFilePath(L"x", nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, L"D:\\");
}

TEST(PathSplit, RootAndFirstComponent)
{
    wchar_t out[16];
    // The return value is the count of units copied. For a UNC path the root is the server part
    // only: 5 units, without the share.
    EXPECT_EQ(CopyPathRoot(L"D:\\a\\b", out, sizeof(out)), 2);
    EXPECT_STREQ(out, L"D:");
    EXPECT_EQ(CopyPathRoot(L"\\\\srv\\share", out, sizeof(out)), 5);
    EXPECT_STREQ(out, L"\\\\srv");
    EXPECT_EQ(CopyFirstPathComponent(L"abc/def", out, sizeof(out)), 3);
    EXPECT_STREQ(out, L"abc");
    // Three units fit 'a' plus the terminator, but the pair would need four, so it is left out
    // whole.
    EXPECT_EQ(CopyFirstPathComponent(L"a\U0001F600b", out, 3 * 2), 1);   // the pair does not fit beside the terminator
    EXPECT_STREQ(out, L"a");
    out[0] = L'#';
    // With one byte there is no room, so the result is 0 and the guard is untouched.
    EXPECT_EQ(CopyPathRoot(L"D:\\a", out, 1), 0);
    EXPECT_EQ(out[0], L'#');
}

TEST(PathWildcard, Cases)
{
    struct Case {
        const wchar_t *text;
        const wchar_t *pattern;
        int expected;
    };
    // 0 means a match. Otherwise the sign follows the first mismatch, as with "abd" against "abc"
    // giving 1, or the longer side, as with "abc" against "a?" giving 1. "*.*" needs a literal dot
    // in the text.
    const Case cases[] = {
        {L"abc", L"a*c", 0},  {L"abc", L"a?", 1},    {L"ab", L"a?c", -1}, {L"abc", L"*", 0},
        {L"", L"*x", -1},     {L"abc", L"abc", 0},   {L"abd", L"abc", 1}, {L"abb", L"abc", -1},
        {L"abc", L"*.*", -1}, {L"a.png", L"*.png", 0}, {L"x.png.bak", L"*.png", -1}, {L"a", L"a*", 0},
        {L"", L"", 0},        {L"a", L"", 1},        {L"img01.bmp", L"img??.*", 0}, {L"ab", L"*b*", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << testing::PrintToString(std::wstring(c.text)) << " "
                                        << testing::PrintToString(std::wstring(c.pattern)));
        EXPECT_EQ(WildcardCompare(c.text, c.pattern), c.expected);
    }
}

TEST(PathBackslash, WideHelpers)
{
    wchar_t path[8] = L"D:\\a";
    // Appends only when the text does not already end in a backslash. "abc" in a 4-unit buffer has
    // no room and is left as it is.
    AppendBackslash(path, sizeof(path));
    EXPECT_STREQ(path, L"D:\\a\\");
    AppendBackslash(path, sizeof(path));
    EXPECT_STREQ(path, L"D:\\a\\");
    wchar_t empty[4] = L"";
    AppendBackslash(empty, sizeof(empty));
    EXPECT_STREQ(empty, L"\\");
    wchar_t full[4] = L"abc";
    AppendBackslash(full, sizeof(full));
    EXPECT_STREQ(full, L"abc");
    // Converts every backslash in place, so "D:\\a\\" becomes "D:/a/".
    BackslashToSlash(path);
    EXPECT_STREQ(path, L"D:/a/");
}

TEST_F(NarrowPathTest, DoubleByteCharactersEndingIn0x5CAreNotSeparators)
{
    char out[256];
    // ".." removes HYOU as one component. Reading byte by byte would take its 0x5C as a separator.
    MakeFullPathNarrow(SO "\\" HYOU "\\..\\a.txt", out, sizeof(out), "D:\\r");
    EXPECT_STREQ(out, "D:\\r\\" SO "\\a.txt");
    MakeFullPathNarrowNoLimit(HYOU, out, "D:\\" SO);
    EXPECT_STREQ(out, "D:\\" SO "\\" HYOU);

    char name[64], folder[64];
    SplitFileNameAndDirNarrow("D:\\dir\\" SO ".txt", name, sizeof(name), folder, sizeof(folder));
    EXPECT_STREQ(name, SO ".txt");
    EXPECT_STREQ(folder, "D:\\dir");
    // Four bytes hold "D:\\" and the terminator.
    char smallFolder[4] = {'#', '#', '#', '#'};
    SplitFileNameAndDirNarrow("D:\\dir\\a.txt", nullptr, 0, smallFolder, sizeof(smallFolder));
    EXPECT_STREQ(smallFolder, "D:\\");

    char base[64], extension[64];
    // The folder and the base are found without splitting inside HYOU or SO, although both end in
    // 0x5C.
    SplitBaseNameAndExtNarrow("D:\\" HYOU "\\" SO "." HYOU, base, sizeof(base), extension, sizeof(extension));
    EXPECT_STREQ(base, SO);
    EXPECT_STREQ(extension, HYOU);

    CreateRelativePathNarrow("D:\\" SO "\\x\\f.txt", "D:\\" SO "\\" HYOU, out, sizeof(out));
    EXPECT_STREQ(out, "..\\x\\f.txt");
    EXPECT_EQ(WildcardCompareNarrow(SO HYOU ".txt", "*" HYOU "*"), 0);
    // '?' matches one whole character, and SO is two bytes.
    EXPECT_EQ(WildcardCompareNarrow(SO ".txt", "?.txt"), 0);   // one character, two bytes

    char full[64], dir[64], stem[64], ext[64];
    AnalyseFilePathNarrow(SO ".png", full, sizeof(full), dir, sizeof(dir), name, sizeof(name), stem, sizeof(stem),
                          ext, sizeof(ext), "D:\\" HYOU);
    EXPECT_STREQ(full, "D:\\" HYOU "\\" SO ".png");
    EXPECT_STREQ(dir, "D:\\" HYOU);
    EXPECT_STREQ(stem, SO);
}

TEST_F(NarrowPathTest, BackslashHelpersReadWholeCharacters)
{
    char path[16] = "D:\\" SO;
    // "D:\\" SO ends in the byte 0x5C, but the last character is SO, so a backslash is still
    // appended.
    AppendBackslashNarrow(path, sizeof(path));
    EXPECT_STREQ(path, "D:\\" SO "\\");
    AppendBackslashNarrow(path, sizeof(path));
    EXPECT_STREQ(path, "D:\\" SO "\\");
    char slashed[16] = "a\\" HYOU "\\b";
    BackslashToSlashNarrow(slashed);
    EXPECT_STREQ(slashed, "a/" HYOU "/b");
    char tight[4] = SO "x";
    // SO "x" plus the terminator fills all 4 bytes, so nothing is appended.
    AppendBackslashNarrow(tight, sizeof(tight));
    EXPECT_STREQ(tight, SO "x");
}
