// "QNA" archives: written by the project's writer for every version, opened
// from disk, loaded whole, or from memory in each of its modes, and read back;
// folders, lookups and listings inside; damaged archives refused cleanly.

#include "File/QnArchive_.h"
#include "File/QnArchive_Format.h"
#include "QnArchiveTestTree.h"
#include "QnArchiveWriter.h"
#include "QnLogCapture.h"
#include "Base/QnMemory.h"

#include "QnTestProcess.h"

#include "QnTestRandom.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Quarn;
using QnTools::ArchiveNode;
using QnTools::ArchiveOptions;

namespace {

using Bytes = std::vector<unsigned char>;


// Appends whole words picked by SplitMix(seed) % 8 and cuts the last word at n, so the bytes
// repeat and compress well. The seed is taken by value, so the same seed always gives the same
// bytes; SampleFiles and the tool test depend on this to rebuild the expected contents.
Bytes Text(size_t n, uint64_t seed)
{
    static const char *words[] = {"mist ", "mountain ", "lantern ", "shrine ", "bell ", "fox ", "sword ", "snow "};
    Bytes b;
    while (b.size() < n) {
        for (const char *c = words[QnTest::SplitMix(seed) % 8]; *c != 0 && b.size() < n; ++c) b.push_back(static_cast<unsigned char>(*c));
    }
    return b;
}

// Takes the top byte of each SplitMix draw, which gives data that does not compress. The same seed
// gives the same bytes, so Noise(300, 12) can be regenerated later for comparison.
Bytes Noise(size_t n, uint64_t seed)
{
    Bytes b(n);
    for (auto &x : b) x = static_cast<unsigned char>(QnTest::SplitMix(seed) >> 56);
    return b;
}

constexpr auto File = QnTest::ArchiveFile;
constexpr auto Folder = QnTest::ArchiveFolder;

// The tree every format test writes: nested folders, an empty file, a
// Japanese name, text that compresses and noise that does not.
ArchiveNode SampleTree()
{
    // The root folder has an empty name. SampleFiles reaches files through the child index, so the
    // order of readme.txt, empty.bin, img and se must not change.
    return Folder(L"", {
        File(L"readme.txt", Text(3000, 1)),
        File(L"empty.bin", {}),
        Folder(L"img", {
            File(L"title.png", Noise(5000, 2)),
            File(L"霧山.dat", Text(20000, 3)),
            Folder(L"deep", {File(L"data.bin", Text(70000, 4))}),
        }),
        Folder(L"se", {}),
    });
}

// One file the archive must yield: the lookup path and the full contents expected.
struct Expected {
    std::string path;   // in the archive's code page (here ASCII or Shift-JIS)
    Bytes data;
};

// The paths mix upper and lower case and use both '\\' and '/', so every read also checks that
// lookups ignore ASCII case and accept either separator. The contents are taken from a fresh
// SampleTree, which works because Text and Noise are deterministic.
std::vector<Expected> SampleFiles()
{
    const ArchiveNode t = SampleTree();
    return {
        {"readme.txt", t.children[0].data},
        {"EMPTY.BIN", {}},
        {"img\\title.png", t.children[2].children[0].data},
        {"img/\x96\xb6\x8e\x52.dat", t.children[2].children[1].data},
        {"IMG\\Deep\\data.BIN", t.children[2].children[2].children[0].data},
    };
}

// The process id in the name keeps test processes running at the same time from sharing a
// temporary file. The return value of GetTempPathW is not checked.
std::wstring TempFile(const wchar_t *name)
{
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    return std::wstring(folder) + L"qn_archive_" + std::to_wstring(GetCurrentProcessId()) + L"_" + name;
}

bool WriteFileBytes(const std::wstring &path, const Bytes &bytes)
{
    // CREATE_ALWAYS truncates a file left over from an earlier run.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    // An empty vector skips WriteFile; written stays 0, which equals the size, so an empty file
    // still counts as written.
    const bool ok = bytes.empty() || WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(h);
    return ok && written == bytes.size();
}

// The default piece of 777 bytes divides neither the 4096-byte buffer nor any sample size, so
// reads cross the reader's internal boundaries at odd offsets. The piece must not exceed 4096 or
// the reads would overrun buffer.
Bytes ReadAll(ARCHIVEDATA *archive, const std::string &path, bool *opened, size_t piece = 777)
{
    ARCHIVEFILEDATA file;
    *opened = OpenArchiveEntry(&file, archive, path.c_str(), 0) == 0;
    Bytes out;
    if (!*opened) return out;
    unsigned char buffer[4096];
    for (;;) {
        const uint64_t n = ReadArchiveEntry(&file, buffer, piece);
        // A read that returns 0 is taken as the end of the file.
        if (n == 0) break;
        out.insert(out.end(), buffer, buffer + n);
    }
    // After that empty read, the end-of-file query must report -1.
    EXPECT_EQ(ArchiveEntryEof(&file), -1);
    CloseArchiveEntry(&file);
    return out;
}

// Checks every sample file byte for byte, then four lookups that must fail: a missing name, a
// folder opened as a file, a missing folder, and a file used as a folder in the middle of a path.
void ExpectAllFiles(ARCHIVEDATA *archive)
{
    for (const Expected &e : SampleFiles()) {
        SCOPED_TRACE(e.path);
        bool opened = false;
        const Bytes got = ReadAll(archive, e.path, &opened);
        ASSERT_TRUE(opened);
        EXPECT_EQ(got, e.data);
    }
    bool opened = true;
    ReadAll(archive, "img\\missing.png", &opened);
    EXPECT_FALSE(opened);
    ReadAll(archive, "img", &opened);
    EXPECT_FALSE(opened) << "a folder is not a file";
    ReadAll(archive, "nofolder\\readme.txt", &opened);
    EXPECT_FALSE(opened);
    ReadAll(archive, "readme.txt\\x", &opened);
    EXPECT_FALSE(opened) << "a file is not a folder on the way";
}

struct Format {
    int version;
    bool compress;
    const char *key;
};

// Covers versions 1 to 6, each both stored and compressed and both with and without a key string.
// nullptr stands for no key.
const Format Formats[] = {
    {1, false, nullptr}, {2, true, "k"},       {3, false, nullptr}, {3, true, "key"},
    {4, true, nullptr},  {4, false, "twelve-bytes!"}, {5, false, "x"}, {5, true, nullptr},
    {6, false, nullptr}, {6, true, "secret"},
};

// A null key becomes an empty keyString. Code page 932 is the default, which makes the Japanese
// name match the Shift-JIS bytes in SampleFiles.
Bytes Build(const Format &f, TextEncoding codePage = 932)
{
    ArchiveOptions o;
    o.version = f.version;
    o.compress = f.compress;
    o.keyString = f.key != nullptr ? f.key : "";
    o.codePage = codePage;
    return QnTools::BuildArchive(SampleTree(), o);
}

std::string Describe(const Format &f)
{
    return "version " + std::to_string(f.version) + (f.compress ? " compressed" : " stored") + (f.key ? " keyed" : "");
}

} // namespace

TEST(Archive, EveryVersionFromDisk)
{
    for (const Format &f : Formats) {
        SCOPED_TRACE(Describe(f));
        const Bytes image = Build(f);
        ASSERT_FALSE(image.empty());
        const std::wstring path = TempFile(L"disk.qna");
        ASSERT_TRUE(WriteFileBytes(path, image));
        ARCHIVEDATA archive;
        InitArchive(&archive);
        ASSERT_EQ(OpenArchiveFile(&archive, path.c_str(), f.key), 0);
        // An archive opened from disk has no memory image; one loaded whole has one (see the next
        // test).
        EXPECT_EQ(GetArchiveMemoryImage(&archive), nullptr);
        ExpectAllFiles(&archive);
        // Two files on one disk archive keep their own positions.
        ARCHIVEFILEDATA a, b;
        ASSERT_EQ(OpenArchiveEntry(&a, &archive, "readme.txt", 0), 0);
        ASSERT_EQ(OpenArchiveEntry(&b, &archive, "readme.txt", 0), 0);
        unsigned char x[10], y[10];
        ReadArchiveEntry(&a, x, 10);
        ReadArchiveEntry(&a, x, 10);
        ReadArchiveEntry(&b, y, 10);
        // Handle a has read 10 bytes twice and b once, so each handle keeps its own position even
        // though both refer to the same entry on one file handle.
        EXPECT_EQ(TellArchiveEntry(&a), 20);
        EXPECT_EQ(TellArchiveEntry(&b), 10);
        EXPECT_EQ(std::memcmp(y, SampleFiles()[0].data.data(), 10), 0);
        CloseArchiveEntry(&a);
        CloseArchiveEntry(&b);
        EXPECT_EQ(CloseArchive(&archive), 0);
        DeleteFileW(path.c_str());
    }
}

TEST(Archive, EveryVersionLoadedWhole)
{
    for (const Format &f : Formats) {
        // Both the blocking load and the asynchronous load (async = 1) must give a readable
        // archive.
        for (int async = 0; async <= 1; ++async) {
            SCOPED_TRACE(Describe(f) + (async ? " async" : ""));
            const std::wstring path = TempFile(L"whole.qna");
            ASSERT_TRUE(WriteFileBytes(path, Build(f)));
            ARCHIVEDATA archive;
            InitArchive(&archive);
            ASSERT_EQ(LoadArchiveFileToMemory(&archive, path.c_str(), f.key, async), 0);
            ExpectAllFiles(&archive);
            EXPECT_NE(GetArchiveMemoryImage(&archive), nullptr);
            CloseArchive(&archive);
            DeleteFileW(path.c_str());
        }
    }
}

TEST(Archive, EveryVersionFromMemoryInEachMode)
{
    struct Mode {
        int copy, keepIntact;
        const char *name;
    };
    // Tries every combination of copying the image and keeping the caller's buffer intact. Only
    // with both flags off may the caller's bytes change while the archive is open.
    const Mode modes[] = {{1, 0, "copy"}, {0, 0, "in place"}, {0, 1, "kept intact"}, {1, 1, "copy, intact"}};
    for (const Format &f : Formats) {
        for (const Mode &m : modes) {
            SCOPED_TRACE(Describe(f) + ", " + m.name);
            const Bytes original = Build(f);
            Bytes image = original;
            ARCHIVEDATA archive;
            InitArchive(&archive);
            ASSERT_EQ(OpenArchiveFromMemory(&archive, image.data(), image.size(), m.copy, m.keepIntact, f.key, L"mem"), 0);
            if (m.copy || m.keepIntact) {
                EXPECT_EQ(image, original) << "the caller's image changed while open";
            }
            ExpectAllFiles(&archive);
            // A stored file lies at the offset the lookup reports.
            uint64_t offset = 0, size = 0;
            ASSERT_EQ(GetArchiveFileInfo(&archive, ENCODING_UTF16LE, L"img\\title.png", &offset, &size), 0);
            EXPECT_EQ(size, 5000u);
            // This check runs only when the caller's buffer is in use unchanged. It is made for
            // every format, compressed ones included, so the noise file is expected to lie
            // unpacked at the reported offset.
            if (!m.copy && !m.keepIntact) {
                EXPECT_EQ(std::memcmp(image.data() + offset, SampleFiles()[2].data.data(), 5000), 0);
            }
            EXPECT_EQ(GetArchiveFileInfo(&archive, ENCODING_UTF16LE, L"nothing", &offset, &size), -1);
            CloseArchive(&archive);
            // Even in the in-place mode, closing must restore the caller's image to the exact
            // bytes it had before.
            EXPECT_EQ(image, original) << "closing must give the caller its exact bytes back";
        }
    }
}

TEST(Archive, CodePages)
{
    struct Case {
        int version;
        TextEncoding declared, used;
    };
    // Each case pairs a version and a declared code page with the page the reader ends up using.
    // For example, version 3 declared as 65001 reads as 932, while version 4 keeps 65001.
    const Case cases[] = {{3, 65001, 932}, {4, 32765, 932}, {4, 65001, 65001}, {6, 1200, 1200}, {5, 949, 949}};
    for (const Case &c : cases) {
        // Puts version and page into one number for the trace, e.g. 4 and 65001 give 465001.
        SCOPED_TRACE(c.version * 100000 + c.declared);
        ArchiveOptions o;
        o.version = c.version;
        o.codePage = c.declared;
        ArchiveNode root = Folder(L"", {File(L"abc.txt", Text(10, 9))});
        Bytes image = QnTools::BuildArchive(root, o);
        ASSERT_FALSE(image.empty());
        ARCHIVEDATA archive;
        InitArchive(&archive);
        ASSERT_EQ(OpenArchiveFromMemory(&archive, image.data(), image.size(), 1, 0, nullptr, nullptr), 0);
        EXPECT_EQ(archive.codePage, c.used);
        uint64_t size = 0;
        // The upper-case UTF-16 lookup must find the lower-case name in every one of these code
        // pages.
        EXPECT_EQ(GetArchiveFileInfo(&archive, ENCODING_UTF16LE, L"ABC.TXT", nullptr, &size), 0);
        EXPECT_EQ(size, 10u);
        CloseArchive(&archive);
    }
}

TEST(Archive, KeysAndVersions)
{
    // Written under the fallback key: found on the second try.
    ArchiveOptions o;
    o.fallbackKey = true;
    Bytes image = QnTools::BuildArchive(SampleTree(), o);
    ARCHIVEDATA archive;
    InitArchive(&archive);
    // The archive was written without any key from the caller, yet opening it with "anything"
    // succeeds. The reader must therefore fall back to another key after the given one fails.
    ASSERT_EQ(OpenArchiveFromMemory(&archive, image.data(), image.size(), 1, 0, "anything", nullptr), 0);
    ExpectAllFiles(&archive);
    CloseArchive(&archive);

    // The wrong key string: refused, record left zero.
    Bytes keyed = Build({6, true, "right"});
    EXPECT_EQ(OpenArchiveFromMemory(&archive, keyed.data(), keyed.size(), 0, 0, "wrong", nullptr), -1);
    // A refused open leaves no memory image on the record. The image is compared against a fresh
    // build, which relies on BuildArchive writing the same bytes each time.
    EXPECT_EQ(archive.memoryImage, nullptr);
    EXPECT_EQ(keyed, Build({6, true, "right"}));

    // Version 7: XOR the version byte through the scrambling.
    for (int version : {3, 5, 6}) {
        Bytes v7 = Build({version, false, nullptr});
        // XORs byte 2 with (version ^ 7).
        v7[2] ^= static_cast<unsigned char>(version ^ 7);
        const Bytes before = v7;
        ARCHIVEDATA r;
        InitArchive(&r);
        EXPECT_EQ(OpenArchiveFromMemory(&r, v7.data(), v7.size(), 0, 0, nullptr, nullptr), -1);
        ARCHIVEDATA zero;
        std::memset(&zero, 0, sizeof(zero));
        // A refused open must leave every byte of the record zero, just as an untouched zeroed
        // record.
        EXPECT_EQ(std::memcmp(&r, &zero, sizeof(r)), 0);
        EXPECT_EQ(v7, before) << "a refused image is given back unchanged";
        const std::wstring path = TempFile(L"v7.qna");
        WriteFileBytes(path, v7);
        // The disk path must refuse the same image.
        EXPECT_EQ(OpenArchiveFile(&r, path.c_str(), nullptr), -1);
        DeleteFileW(path.c_str());
    }

    // A record in use is refused.
    Bytes a = Build({6, false, nullptr});
    ASSERT_EQ(OpenArchiveFromMemory(&archive, a.data(), a.size(), 1, 0, nullptr, nullptr), 0);
    // A second open on a record that is already open fails, and the first open remains usable
    // until CloseArchive.
    EXPECT_EQ(OpenArchiveFromMemory(&archive, a.data(), a.size(), 1, 0, nullptr, nullptr), -1);
    CloseArchive(&archive);
    EXPECT_EQ(OpenArchiveFile(&archive, L"Z:\\no\\such.qna", nullptr), -1);
}

TEST(ArchiveFolders, LookupsAndCurrentFolder)
{
    Bytes image = Build({6, false, nullptr});
    ARCHIVEDATA a;
    InitArchive(&a);
    ASSERT_EQ(OpenArchiveFromMemory(&a, image.data(), image.size(), 1, 0, nullptr, nullptr), 0);
    unsigned char *root = a.currentDirectory;
    // ".." at the root fails: the root has no parent.
    EXPECT_EQ(ChangeArchiveDir(&a, "..", 1, nullptr), -1);
    EXPECT_EQ(ChangeArchiveDir(&a, "img\\deep", 1, nullptr), 0);
    EXPECT_NE(a.currentDirectory, root);
    bool opened = false;
    EXPECT_EQ(ReadAll(&a, "DATA.bin", &opened), SampleFiles()[4].data);
    EXPECT_EQ(ChangeArchiveDir(&a, "..", 1, nullptr), 0);
    EXPECT_EQ(ChangeArchiveDir(&a, "\\", 1, nullptr), 0);
    EXPECT_EQ(a.currentDirectory, root);
    // Stays in the root afterwards only because the next line returns there explicitly.
    EXPECT_EQ(ChangeArchiveDir(&a, "img\\\\se", 1, nullptr), 0) << "a doubled separator goes to the root first";
    EXPECT_EQ(ChangeArchiveDir(&a, "\\", 1, nullptr), 0);
    // Restore on failure, or not.
    EXPECT_EQ(ChangeArchiveDir(&a, "img\\nothing", 1, nullptr), -1);
    EXPECT_EQ(a.currentDirectory, root);
    // With the flag set to 0, the walk stops partway (after "img"), so the current folder has
    // moved even though the call failed.
    EXPECT_EQ(ChangeArchiveDir(&a, "img\\nothing", 0, nullptr), -1);
    EXPECT_NE(a.currentDirectory, root);
    // "/" works as a root path just as "\\" does, here through the UTF-16 entry point.
    EXPECT_EQ(SetArchiveCurrentDir(&a, ENCODING_UTF16LE, L"/"), 0);
    EXPECT_EQ(a.currentDirectory, root);
    CloseArchive(&a);
}

TEST(ArchiveFolders, Listings)
{
    Bytes image = Build({5, true, nullptr});
    ARCHIVEDATA a;
    InitArchive(&a);
    ASSERT_EQ(OpenArchiveFromMemory(&a, image.data(), image.size(), 1, 0, nullptr, nullptr), 0);
    // Collects names in the order the find calls return them; -1 from ArchiveFindFirst means
    // nothing matched.
    auto list = [&](const char *pattern) {
        std::vector<std::wstring> names;
        FILEFINDDATA d;
        const intptr_t f = ArchiveFindFirst(&a, pattern, &d);
        if (f == -1) return names;
        do names.push_back(d.Name);
        while (ArchiveFindNext(f, &d) == 0);
        ArchiveFindClose(f);
        return names;
    };
    // Names come in archive order with "." and ".." last. The root lists "." but no "..".
    EXPECT_EQ(list("*"), (std::vector<std::wstring>{L"readme.txt", L"empty.bin", L"img", L"se", L"."}));
    EXPECT_EQ(list("img\\*"), (std::vector<std::wstring>{L"title.png", L"霧山.dat", L"deep", L".", L".."}));
    EXPECT_EQ(list("*.TXT"), (std::vector<std::wstring>{L"readme.txt"}));
    EXPECT_EQ(list("img/deep/data.???"), (std::vector<std::wstring>{L"data.bin"}));
    // A pattern without wildcards matches only a whole name, so "READ" finds nothing while "READ*"
    // finds readme.txt.
    EXPECT_EQ(list("READ"), (std::vector<std::wstring>{}));
    EXPECT_EQ(list("READ*"), (std::vector<std::wstring>{L"readme.txt"}));
    EXPECT_EQ(list("nofolder\\*"), (std::vector<std::wstring>{}));
    FILEFINDDATA d;
    const intptr_t f = ArchiveFindFirst(&a, "img\\deep\\data.bin", &d);
    ASSERT_NE(f, -1);
    EXPECT_EQ(d.Size, 70000u);
    EXPECT_EQ(d.DirFlag, 0);
    ArchiveFindClose(f);
    CloseArchive(&a);
}

TEST(ArchiveFolders, WildcardsDoNotBacktrack)
{
    ArchiveOptions o;
    o.version = 6;
    // Names chosen so that a match needing a second try at a star position differs from one that
    // never retries.
    Bytes image = QnTools::BuildArchive(Folder(L"", {File(L"A.B.PNG", {1}), File(L"AB", {2}), File(L"ABC", {3})}), o);
    ARCHIVEDATA a;
    InitArchive(&a);
    ASSERT_EQ(OpenArchiveFromMemory(&a, image.data(), image.size(), 1, 0, nullptr, nullptr), 0);
    struct Case {
        const char *pattern;
        int matches;
    };
    // Each count is the number of non-dot entries found. "*.PNG" must find none of the three
    // names, although "A.B.PNG" ends in ".PNG", while "**C" still finds ABC.
    for (const Case &c : {Case{"AB", 1}, Case{"AB*", 2}, Case{"*.PNG", 0}, Case{"A*", 3}, Case{"?B?", 1}, Case{"**C", 1}}) {
        FILEFINDDATA d;
        int n = 0;
        intptr_t f = ArchiveFindFirst(&a, c.pattern, &d);
        if (f != -1) {
            // Skips the "." and ".." entries, so only files are counted.
            do n += d.Name[0] != L'.';
            while (ArchiveFindNext(f, &d) == 0);
            ArchiveFindClose(f);
        }
        EXPECT_EQ(n, c.matches) << c.pattern;
    }
    CloseArchive(&a);
}

TEST(ArchiveFiles, SeekReadAndEnd)
{
    Bytes image = Build({6, true, nullptr});
    ARCHIVEDATA a;
    InitArchive(&a);
    // No copy but kept intact: the reader must work without writing to the caller's buffer.
    ASSERT_EQ(OpenArchiveFromMemory(&a, image.data(), image.size(), 0, 1, nullptr, nullptr), 0);
    const Bytes expect = SampleFiles()[4].data;
    ARCHIVEFILEDATA f;
    ASSERT_EQ(OpenArchiveEntry(&f, &a, "img\\deep\\data.bin", 0), 0);
    EXPECT_EQ(GetArchiveEntrySize(&f), expect.size());
    // Seeking past the end succeeds and places the position at the size; a read there returns 0
    // and sets the end-of-file state.
    EXPECT_EQ(SeekArchiveEntry(&f, static_cast<int64_t>(expect.size()) + 10, 0), 0);
    EXPECT_EQ(TellArchiveEntry(&f), static_cast<int64_t>(expect.size()));
    unsigned char b[16];
    EXPECT_EQ(ReadArchiveEntry(&f, b, 16), 0u);
    EXPECT_EQ(ArchiveEntryEof(&f), -1);
    // A seek before the start is placed at 0 and clears the end-of-file state.
    EXPECT_EQ(SeekArchiveEntry(&f, -10, 0), 0);
    EXPECT_EQ(TellArchiveEntry(&f), 0);
    EXPECT_EQ(ArchiveEntryEof(&f), 0);
    // Origin 2 counts from the end, so the next 16-byte read yields only the last 5 bytes.
    EXPECT_EQ(SeekArchiveEntry(&f, -5, 2), 0);
    EXPECT_EQ(ReadArchiveEntry(&f, b, 16), 5u);
    EXPECT_EQ(std::memcmp(b, expect.data() + expect.size() - 5, 5), 0);
    CloseArchiveEntry(&f);
    CloseArchive(&a);
}

TEST(ArchiveFiles, NameRecords)
{
    // "data.bin" is 8 bytes: three units, and DATA.BIN has the same record.
    unsigned char a[64], b[64];
    // The 8-byte name plus its terminator takes 3 four-byte units. The record is laid out as a
    // 4-byte head (a[0] holds the unit count), then the upper-cased name padded to 12 bytes, then
    // the name as given with its NUL, 25 bytes in all.
    const size_t n = WriteArchiveNameRecord("data.bin", 8, 932, a);
    WriteArchiveNameRecord("DATA.BIN", 8, 932, b);
    EXPECT_EQ(a[0], 3);
    EXPECT_EQ(std::memcmp(a, b, 4 + 12), 0);
    EXPECT_EQ(std::memcmp(a + 4, "DATA.BIN\0\0\0\0", 12), 0);
    EXPECT_EQ(std::memcmp(a + 16, "data.bin", 9), 0);
    EXPECT_EQ(n, 4u + 12u + 9u);
    // A Shift-JIS trail byte in a-z stays as it is.
    const unsigned char sjis[] = {0x83, 0x61};   // katakana with trail byte 'a'
    WriteArchiveNameRecord(sjis, 2, 932, a);
    // a[4] holds the lead byte and a[5] the trail byte in the upper-cased copy. The trail byte
    // 0x61 is not upper-cased because it belongs to a two-byte character.
    EXPECT_EQ(a[5], 0x61);
}

TEST(ArchiveRobustness, MutatedAndTruncatedArchivesNeverCrash)
{
    // Cycles through four source archives by round % 4, covering three versions plus a stored
    // variant.
    const Format sources[] = {{3, true, nullptr}, {5, true, nullptr}, {6, true, nullptr}, {6, false, nullptr}};
    const Bytes built[] = {Build(sources[0]), Build(sources[1]), Build(sources[2]), Build(sources[3])};
    uint64_t seed = 0xBAD0A;
    int opened = 0;
    for (int round = 0; round < 10000; ++round) {
        Bytes image = built[round % 4];
        const int flips = 1 + static_cast<int>(QnTest::SplitMix(seed) % 6);
        for (int i = 0; i < flips; ++i) {
            // Aim most changes at the header and tables, where they matter.
            const size_t at = QnTest::SplitMix(seed) % 3 == 0 ? QnTest::SplitMix(seed) % image.size()
                              : image.size() - 1 - QnTest::SplitMix(seed) % std::min<size_t>(image.size(), 600);
            // One change in five is moved into the first 48 bytes instead. XOR with 1 to 255
            // guarantees the byte really changes.
            image[QnTest::SplitMix(seed) % 5 == 0 ? QnTest::SplitMix(seed) % 48 : at] ^= static_cast<unsigned char>(1 + QnTest::SplitMix(seed) % 255);
        }
        // Every fourth round also truncates the image to a random shorter length, possibly to zero
        // bytes.
        if (round % 4 == 1) image.resize(QnTest::SplitMix(seed) % image.size());
        ARCHIVEDATA a;
        InitArchive(&a);
        // round % 2 alternates between a copy and in-place use of the damaged buffer.
        if (OpenArchiveFromMemory(&a, image.data(), image.size(), round % 2, 0, nullptr, nullptr) != 0) continue;
        ++opened;
        for (const Expected &e : SampleFiles()) {
            ARCHIVEFILEDATA file;
            if (OpenArchiveEntry(&file, &a, e.path.c_str(), 0) != 0) continue;
            unsigned char buffer[1024];
            while (ReadArchiveEntry(&file, buffer, sizeof(buffer)) != 0) {
            }
            CloseArchiveEntry(&file);
        }
        FILEFINDDATA d;
        const intptr_t list = ArchiveFindFirst(&a, "img\\*", &d);
        if (list != -1) {
            while (ArchiveFindNext(list, &d) == 0) {
            }
            ArchiveFindClose(list);
        }
        CloseArchive(&a);
    }
    // Some damaged images must still open, or the read and listing paths would never run.
    // Afterwards every allocation must have been freed, including those on failure paths.
    EXPECT_GT(opened, 0);
    EXPECT_EQ(GetAllocationCount(), 0);
}

namespace {

std::wstring MakeTempFolder(const wchar_t *name)
{
    const std::wstring folder = TempFile(name);
    // A failure, for example because the folder already exists, is ignored.
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

int RunTool(const std::wstring &arguments)
{
    PROCESS_INFORMATION process = {};
    // Returns -1 if the tool cannot be started.
    if (!QnTest::StartProcess(QN_ARCHIVE_TOOL, L"QnArchiveTool.exe " + arguments, &process)) return -1;
    // Waits up to HANG_BOUND_MS. If the tool is still running after that, GetExitCodeProcess
    // reports STILL_ACTIVE, so a hung tool fails the test instead of blocking it.
    WaitForSingleObject(process.hProcess, QnTest::HANG_BOUND_MS);
    // 99 remains only if GetExitCodeProcess fails.
    DWORD code = 99;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}

// Reads back the string literal the pack command wrote (escapes included).
std::string ReadPackedLiteral(const std::wstring &path)
{
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return {};
    // Reads at most 1 MiB.
    std::string source(1 << 20, '\0');
    DWORD got = 0;
    ReadFile(h, source.data(), static_cast<DWORD>(source.size()), &got, nullptr);
    CloseHandle(h);
    source.resize(got);
    std::string text;
    bool inside = false;
    for (size_t i = 0; i < source.size(); ++i) {
        const char c = source[i];
        // Each quote toggles whether the parser is inside a literal. Text outside quotes is
        // skipped, so literals split across several lines are joined.
        if (c == '"') inside = !inside;
        else if (inside && c == '\\') {
            // Every escape is read as exactly three octal digits; i += 3 skips past them.
            text.push_back(static_cast<char>(std::stoi(source.substr(i + 1, 3), nullptr, 8)));
            i += 3;
        } else if (inside) {
            text.push_back(c);
        }
    }
    return text;
}

} // namespace

TEST(ArchiveTool, ArchivesAFolderAndPacksAFile)
{
    const std::wstring folder = MakeTempFolder(L"tool_in");
    CreateDirectoryW((folder + L"\\sub").c_str(), nullptr);
    const Bytes text = Text(5000, 11);
    ASSERT_TRUE(WriteFileBytes(folder + L"\\a.txt", text));
    ASSERT_TRUE(WriteFileBytes(folder + L"\\sub\\b.bin", Noise(300, 12)));
    const std::wstring archive = TempFile(L"tool.qna");
    // Version 5, compressed and keyed. Exit code 0 means success; the checks below expect 1 for
    // missing input and 2 for bad arguments.
    ASSERT_EQ(RunTool(L"archive \"" + folder + L"\" \"" + archive + L"\" --version=5 --compress --key=tool"), 0);

    ARCHIVEDATA a;
    InitArchive(&a);
    ASSERT_EQ(OpenArchiveFile(&a, archive.c_str(), "tool"), 0);
    bool opened = false;
    // "A.TXT" finds a.txt written from disk, so the tool keeps names that the reader's
    // case-insensitive lookup can find.
    EXPECT_EQ(ReadAll(&a, "A.TXT", &opened), text);
    EXPECT_EQ(ReadAll(&a, "sub\\b.bin", &opened), Noise(300, 12));
    CloseArchive(&a);

    // Bad arguments and a missing folder are refused with their codes.
    EXPECT_EQ(RunTool(L"archive \"" + folder + L"\" \"" + archive + L"\" --version=7"), 2);
    EXPECT_EQ(RunTool(L"archive Z:\\no\\such\\folder \"" + archive + L"\""), 1);
    EXPECT_EQ(RunTool(L"frobnicate"), 2);

    // pack: LZ, then binary text, as a C++ string literal.
    const std::wstring source = TempFile(L"packed.cpp");
    ASSERT_EQ(RunTool(L"pack \"" + folder + L"\\a.txt\" \"" + source + L"\" PackedText"), 0);
    const std::string literal = ReadPackedLiteral(source);
    ASSERT_FALSE(literal.empty());
    // Undoes the pack in reverse order: the binary text gives the LZ block, whose header gives the
    // decoded size.
    Bytes block(static_cast<size_t>(DecodeBinaryText(literal.c_str(), nullptr)));
    DecodeBinaryText(literal.c_str(), block.data());
    Bytes decoded(static_cast<size_t>(DecodeArchiveLz(block.data(), nullptr)));
    ASSERT_EQ(DecodeArchiveLzBounded(block.data(), block.size(), decoded.data(), decoded.size()), static_cast<int>(text.size()));
    EXPECT_EQ(decoded, text);
    EXPECT_EQ(RunTool(L"pack Z:\\missing.bin \"" + source + L"\" X"), 1);

    // --time: the disk's times no longer reach the archive, so a folder
    // rewritten later packs to the same bytes; without it they differ.
    const auto touch = [&](DWORD stamp) {
        const HANDLE h = CreateFileW((folder + L"\\a.txt").c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        const FILETIME t = {stamp, 0x01D00000};
        EXPECT_TRUE(SetFileTime(h, &t, &t, &t));
        CloseHandle(h);
    };
    const std::wstring first = TempFile(L"tool_t1.qna"), second = TempFile(L"tool_t2.qna");
    const std::wstring packFirst = L"archive \"" + folder + L"\" \"" + first + L"\" --compress";
    const std::wstring packSecond = L"archive \"" + folder + L"\" \"" + second + L"\" --compress";
    touch(1000);
    // Both archives use the same --time value, so changing the disk times between them must not
    // change a single byte.
    ASSERT_EQ(RunTool(packFirst + L" --time=1700000000"), 0);
    touch(2000);
    ASSERT_EQ(RunTool(packSecond + L" --time=1700000000"), 0);
    EXPECT_EQ(QnTest::ReadFileBytes(first), QnTest::ReadFileBytes(second));
    // Without --time the disk times reach the archive again, so the output differs from the first
    // archive.
    ASSERT_EQ(RunTool(packSecond), 0);
    EXPECT_NE(QnTest::ReadFileBytes(first), QnTest::ReadFileBytes(second));
    // An empty value, trailing characters after the digits, and a negative number are all rejected
    // with exit code 2.
    for (const wchar_t *bad : {L" --time=", L" --time=12x", L" --time=-5"}) EXPECT_EQ(RunTool(packSecond + bad), 2) << bad;
    DeleteFileW(first.c_str());
    DeleteFileW(second.c_str());

    DeleteFileW(source.c_str());
    DeleteFileW(archive.c_str());
    DeleteFileW((folder + L"\\sub\\b.bin").c_str());
    DeleteFileW((folder + L"\\a.txt").c_str());
    RemoveDirectoryW((folder + L"\\sub").c_str());
    RemoveDirectoryW(folder.c_str());
}
