// The archive-aware file system behind the default file-access table:
// archives standing in for folders, files inside them opened, read, sought
// and listed like loose files, the archive cache with its references, and
// loose files and damaged archives on the same road. Archives are written by
// the project's writer into a temporary tree of each test's own.

#include "QnTestProcess.h"
#include "File/QnArchive_FileSystem.h"
#include "QnArchiveTestTree.h"
#include "QnArchiveWriter.h"
#include "File/QnFile.h"
#include "QnLogCapture.h"
#include "Base/QnMemory.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstddef>
#include <string>
#include <thread>
#include <vector>

using namespace Quarn;
using QnTools::ArchiveNode;
using QnTools::ArchiveOptions;

namespace {

using Bytes = std::vector<unsigned char>;

// Drives the archive file system only through the public file-access calls and the archive
// setters, checking results, cache reference counts and handle values. Each case builds archives
// with QnTools::BuildArchive through Archive() and writes them with Write() into a fresh temporary
// folder that ArchiveFsTest creates in SetUp. SetUp saves the live table and the no-archive flag
// and installs the defaults. TearDown resets every archive setting and drops unused archives, then
// demands an empty cache, no open files and an unchanged allocation count before it removes the
// folder and restores the table. So every case must close its files and release any archive it
// preloaded or registered. ReadThroughTable, Listing and References turn a file's bytes, a find's
// names and an archive's cache entry into plain values to compare.
Bytes BytesOf(const std::string &text)
{
    return Bytes(text.begin(), text.end());
}

// Text that the writer's compression shrinks, varied enough to catch a
// piece read from the wrong place.
Bytes Compressible(size_t n)
{
    Bytes b(n);
    // Each byte cycles through the 19-character phrase and is raised by 0, 1 or 2 for each block
    // of 1000. Byte 0 is 'l', byte 1007 is 'm', byte 2014 is 'n' and byte 3002 is 'l' again, so
    // equal runs at different offsets still differ.
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>("lantern shrine fox "[i % 19] + (i / 1000) % 3);
    return b;
}

// Short names for the tree builders, so the trees below read as nested literals.
constexpr auto File = QnTest::ArchiveFile;
constexpr auto Folder = QnTest::ArchiveFolder;

// Builds an archive image from a tree with the given compression and key. An empty image records a
// failure but is still returned, so the case goes on and its later reads fail.
Bytes Archive(const ArchiveNode &root, bool compress = false, const std::string &key = {})
{
    ArchiveOptions options;
    options.compress = compress;
    options.keyString = key;
    Bytes image = QnTools::BuildArchive(root, options);
    EXPECT_FALSE(image.empty());
    return image;
}

// DATA.QNA of the acceptance: IMG\A.PNG, a file whose stored name is lower
// case, a compressed file, names for the wildcard cases.
ArchiveNode DataTree()
{
    // Child order matters: cases take tree.children[4] as BIG.TXT's 50000 bytes, and the listings
    // expect names in exactly this order.
    return Folder(L"", {
        File(L"data.bin", BytesOf("lower-case name")),
        File(L"AB", BytesOf("ab")),
        File(L"ABC", BytesOf("abc")),
        File(L"A.B.PNG", BytesOf("abpng")),
        File(L"BIG.TXT", Compressible(50000)),
        File(L"TEN.BIN", BytesOf("0123456789")),
        Folder(L"IMG", {File(L"A.PNG", BytesOf("archived picture"))}),
    });
}

// Deletes depth first, because RemoveDirectoryW removes only an empty folder. The '.' and '..'
// entries are skipped so the walk never recurses into itself or its parent. Failures are ignored.
void RemoveTree(const std::wstring &folder)
{
    WIN32_FIND_DATAW found;
    const HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            if (name == L"." || name == L"..") continue;
            const std::wstring path = folder + L"\\" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) RemoveTree(path);
            else DeleteFileW(path.c_str());
        } while (FindNextFileW(find, &found));
        FindClose(find);
    }
    RemoveDirectoryW(folder.c_str());
}

// A temporary tree under the default table, the archive settings back at
// their start values afterwards, every archive dropped and nothing leaked.
class ArchiveFsTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Copied before the defaults are installed, so it holds the table that was live when the
        // case began, which the first case compares with ArchiveFsOpen.
        savedTable = *GetFileAccessFunctions();
        savedNoArchive = FileAccessState.NoArchiveFlag;
        // Cleared so that the default table installed next is the archive-aware set, whatever an
        // earlier case left in the flag.
        FileAccessState.NoArchiveFlag = 0;
        SetDefaultFileAccessFunctions(nullptr);
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        // Process ids come round again under Wine: a name left by an earlier
        // run is passed over.
        static int counter = 0;
        // The static counter keeps rising across cases in the process, and the loop retries only
        // while the name already exists. Any other creation failure ends the loop and is caught by
        // the assertion below, which also requires the folder to carry only the directory
        // attribute.
        do {
            root = std::wstring(temp) + L"QnArchiveFs" + std::to_wstring(GetCurrentProcessId()) + L"_" +
                   std::to_wstring(++counter);
        } while (!CreateDirectoryW(root.c_str(), nullptr) && GetLastError() == ERROR_ALREADY_EXISTS);
        ASSERT_EQ(GetFileAttributesW(root.c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
        // Taken last, so the fixture's own strings are not counted; TearDown expects the same
        // count once every archive is gone.
        allocationsBefore = GetAllocationCount();
    }
    void TearDown() override
    {
        // Each setting a case may change is put back, so the next case starts with archive-first
        // lookups, upper-cased keys, the QNA extension and no key string.
        SetArchiveDiskFirst(0);
        SetArchiveKeepPathCase(0);
        ChangeArchiveFileExtension(nullptr);
        SetArchiveKeyString(nullptr);
        // Only archives with no references are dropped. The two counts below reach zero only if
        // the case gave back every file, listing, preload and registration.
        DropUnusedArchives();
        EXPECT_EQ(ArchiveFsState.cacheCount, 0);
        EXPECT_EQ(ArchiveFsState.fileCount, 0);
        // A leak anywhere in the archive code between SetUp and here shows up as a changed count.
        EXPECT_EQ(GetAllocationCount(), allocationsBefore);
        RemoveTree(root);
        *GetFileAccessFunctions() = savedTable;
        FileAccessState.NoArchiveFlag = savedNoArchive;
    }

    std::wstring Path(const std::wstring &relative) const { return root + L"\\" + relative; }
    void MakeFolder(const std::wstring &relative) const { ASSERT_TRUE(CreateDirectoryW(Path(relative).c_str(), nullptr)); }
    void Write(const std::wstring &relative, const Bytes &bytes) const
    {
        // CREATE_ALWAYS truncates, so rewriting one name in a loop replaces the whole archive. For
        // empty bytes no write is made and written stays 0, which still equals the size, leaving a
        // zero-length file.
        const HANDLE h = CreateFileW(Path(relative).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        if (!bytes.empty()) WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        CloseHandle(h);
        ASSERT_EQ(written, bytes.size());
    }

    // The whole file through the current table; "<missing>" when it does not open.
    static std::string ReadThroughTable(const std::wstring &path)
    {
        const intptr_t file = FileAccessOpen(path.c_str(), 0, 1, 0);
        // Open returns 0 on failure, never a handle to test further.
        if (file == 0) return "<missing>";
        std::string text;
        char piece[7];
        // The 7-byte piece makes reads stop short and span calls: 'archived picture', 16 bytes,
        // comes back as 7, 7 and 2, and then 0 ends the loop.
        for (size_t got; (got = FileAccessRead(piece, 1, sizeof(piece), file)) > 0;) text.append(piece, got);
        FileAccessClose(file);
        return text;
    }

    static int References(const std::wstring &archivePath)
    {
        wchar_t key[1536];
        // Rebuilds the key that cached archives are stored under. The full path is taken, and
        // unless the keep-case setting is on, ASCII a to z are lowered by 32 to upper case, so
        // 'Mem.QNA' becomes 'MEM.QNA'.
        MakeFullPath(archivePath.c_str(), key, sizeof(key), nullptr);
        for (wchar_t *c = key; *c != 0; ++c)
            if (!ArchiveFsState.keepPathCase && *c >= L'a' && *c <= L'z') *c = static_cast<wchar_t>(*c - 32);
        // Null slots are skipped, and the first entry whose key matches gives its count. A result
        // of 0 means cached but unused, as distinct from -1.
        for (const ARCHIVECACHEENTRY *entry : ArchiveFsState.cache)
            if (entry != nullptr && std::wstring(entry->path) == key) return entry->refCount;
        return -1;   // not cached
    }

    std::wstring root;
    FILEACCESSFUNCTIONS savedTable{};
    int32_t savedNoArchive = 0;
    int allocationsBefore = 0;
};

// Joins the found names with spaces and marks folders with a trailing slash. Wide units are
// narrowed one by one, so only ASCII names read back correctly. FindFirst gives -1 when nothing
// matches, and FindNext gives 0 while more entries remain.
std::string Listing(const std::wstring &pattern)
{
    std::string names;
    FILEFINDDATA found;
    const intptr_t find = FileAccessFindFirst(pattern.c_str(), &found);
    if (find == -1) return "<none>";
    do {
        for (const wchar_t *c = found.Name; *c != 0; ++c) names += static_cast<char>(*c);
        names += found.DirFlag ? "/ " : " ";
    } while (FileAccessFindNext(find, &found) == 0);
    FileAccessFindClose(find);
    return names;
}

} // namespace

// The game's road: the defaults are the archive-aware set from program start
// and follow the archive setting.
TEST_F(ArchiveFsTest, DefaultTableIsTheArchiveSetAndServesLooseFiles)
{
    EXPECT_EQ(savedTable.Open, &ArchiveFsOpen) << "the live table at program start";
    EXPECT_EQ(GetFileAccessFunctions()->FindFirst, &ArchiveFsFindFirst);
    MakeFolder(L"GameData");
    Write(L"GameData\\stage.txt", BytesOf("loose stage"));
    EXPECT_EQ(ReadThroughTable(Path(L"GameData\\stage.txt")), "loose stage");
    EXPECT_EQ(ReadThroughTable(Path(L"GameData\\none.txt")), "<missing>");
    EXPECT_EQ(Listing(Path(L"GameData\\*.txt")), "stage.txt ");

    // Turning archives off swaps Open for the disk-only version, and turning them on brings the
    // archive one back; TearDown restores the saved table either way.
    SetUseArchive(0);
    EXPECT_EQ(GetFileAccessFunctions()->Open, &DiskFileOpen);
    SetUseArchive(1);
    EXPECT_EQ(GetFileAccessFunctions()->Open, &ArchiveFsOpen);
}

// Damaged archives named after a real folder fail as archives and leave the
// folder's files to the disk.
TEST_F(ArchiveFsTest, DamagedArchiveBesideARealFolderLeavesItsFilesLoading)
{
    // Its first half makes the cut case below, so the cut archive begins exactly like a valid one.
    const Bytes good = Archive(Folder(L"", {File(L"stage.txt", BytesOf("from the archive"))}));
    const struct {
        const char *name;
        Bytes archive;
    } damaged[] = {
        {"garbage", BytesOf("not an archive at all, only text")},
        {"cut in half", Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2))},
        {"empty", {}},
    };
    MakeFolder(L"GameData");
    Write(L"GameData\\stage.txt", BytesOf("loose stage"));
    // Each case overwrites the same archive name. The folder's own file must still load, and the
    // folder must be listed from disk with its '.' and '..' entries.
    for (const auto &c : damaged) {
        SCOPED_TRACE(c.name);
        Write(L"GameData.QNA", c.archive);
        EXPECT_EQ(ReadThroughTable(Path(L"GameData\\stage.txt")), "loose stage");
        EXPECT_EQ(Listing(Path(L"GameData\\*")), "./ ../ stage.txt ");
        EXPECT_EQ(References(Path(L"GameData.QNA")), -1) << "a damaged archive is not cached";
    }
    // A good archive written over the damaged ones is read at once, so no earlier failure was kept
    // for that path.
    Write(L"GameData.QNA", good);
    EXPECT_EQ(ReadThroughTable(Path(L"GameData\\stage.txt")), "from the archive");
}

TEST_F(ArchiveFsTest, ArchiveStandsInForItsFolder)
{
    Write(L"DATA.QNA", Archive(DataTree()));
    const std::wstring archive = Path(L"DATA.QNA");

    // The second path differs in slashes and case yet reaches the same archive entry. Handles are
    // 0xF0000000 with the slot index in the low bits, here slots 0 and 1.
    const intptr_t first = FileAccessOpen(Path(L"DATA\\IMG\\A.PNG").c_str(), 0, 1, 0);
    const intptr_t second = FileAccessOpen(Path(L"data/img/a.png").c_str(), 0, 1, 0);
    EXPECT_EQ(static_cast<uint32_t>(first), 0xF0000000u);
    EXPECT_EQ(static_cast<uint32_t>(second), 0xF0000001u);
    EXPECT_EQ(References(archive), 2) << "each open file holds one reference";
    char text[32] = {};
    // 16 is the length of 'archived picture'; the zeroed buffer keeps it terminated for the string
    // compare.
    EXPECT_EQ(FileAccessRead(text, 1, sizeof(text), second), 16u);
    EXPECT_STREQ(text, "archived picture");
    EXPECT_EQ(FileAccessClose(first), 0);
    EXPECT_EQ(FileAccessClose(second), 0);
    EXPECT_EQ(FileAccessClose(second), -1) << "an empty slot";
    // A read on a closed handle gives size_t(-1), not 0, so it cannot be mistaken for end of file.
    EXPECT_EQ(FileAccessRead(text, 1, 1, first), static_cast<size_t>(-1));
    EXPECT_EQ(FileAccessTell(0), -1) << "the failure value names no file";

    EXPECT_EQ(References(archive), 0) << "closing keeps the archive cached";
    EXPECT_EQ(IsArchiveLoaded(archive.c_str()), 1);
    EXPECT_EQ(ReleaseArchiveByPath(archive.c_str()), 0);
    EXPECT_EQ(References(archive), -1) << "released with no other user: closed";
    EXPECT_EQ(ReleaseArchiveByPath(archive.c_str()), 0) << "nothing found is not an error";

    // Stored with a lower-case name; a path ending at the archive's folder is no file.
    EXPECT_EQ(ReadThroughTable(Path(L"DATA\\DATA.BIN")), "lower-case name");
    EXPECT_EQ(ReadThroughTable(Path(L"DATA")), "<missing>");
    EXPECT_EQ(ReadThroughTable(Path(L"DATA\\")), "<missing>");
    EXPECT_EQ(ReadThroughTable(Path(L"DATA\\IMG")), "<missing>");
    EXPECT_EQ(ReadThroughTable(Path(L"DATA\\IMG\\B.PNG")), "<missing>");
}

TEST_F(ArchiveFsTest, DiskFirstPrefersTheRealFileAndEitherOrderFallsBack)
{
    // Both an archive and a real DATA folder exist. IMG\A.PNG is in both, ONLY.TXT is only on disk
    // and TEN.BIN is only in the archive.
    Write(L"DATA.QNA", Archive(DataTree()));
    MakeFolder(L"DATA");
    MakeFolder(L"DATA\\IMG");
    Write(L"DATA\\IMG\\A.PNG", BytesOf("real picture"));
    Write(L"DATA\\ONLY.TXT", BytesOf("only on disk"));
    const struct {
        int diskFirst;
        const char *picture;
    } cases[] = {{0, "archived picture"}, {1, "real picture"}, {0, "archived picture"}};
    for (const auto &c : cases) {
        SetArchiveDiskFirstFlag(c.diskFirst);
        EXPECT_EQ(ReadThroughTable(Path(L"DATA\\IMG\\A.PNG")), c.picture);
        EXPECT_EQ(ReadThroughTable(Path(L"DATA\\ONLY.TXT")), "only on disk");
        EXPECT_EQ(ReadThroughTable(Path(L"DATA\\TEN.BIN")), "0123456789");
    }
    // The folder is listed from the archive only.
    EXPECT_EQ(Listing(Path(L"DATA\\*.TXT")), "BIG.TXT ");
}

TEST_F(ArchiveFsTest, OutermostArchiveWins)
{
    // GAME.QNA holds DATA\X.TXT. The real GAME folder holds a second archive, DATA.QNA, with its
    // own X.TXT and a Y.TXT.
    Write(L"GAME.QNA", Archive(Folder(L"", {Folder(L"DATA", {File(L"X.TXT", BytesOf("outer"))})})));
    MakeFolder(L"GAME");
    Write(L"GAME\\DATA.QNA", Archive(Folder(L"", {File(L"X.TXT", BytesOf("inner")), File(L"Y.TXT", BytesOf("y"))})));
    EXPECT_EQ(ReadThroughTable(Path(L"GAME\\DATA\\X.TXT")), "outer");
    EXPECT_EQ(ReadThroughTable(Path(L"GAME\\DATA\\Y.TXT")), "<missing>") << "only GAME.QNA is searched";
    EXPECT_EQ(References(Path(L"GAME\\DATA.QNA")), -1) << "never opened";
    // By the walk as well as through the remembered archive.
    DropUnusedArchives();
    // Dropping unused archives and resetting the extension forgets whatever the first reads left
    // behind. The two reads below therefore resolve the path afresh and must still stop at
    // GAME.QNA.
    ChangeArchiveFileExtension(nullptr);
    EXPECT_EQ(ReadThroughTable(Path(L"GAME\\DATA\\Y.TXT")), "<missing>");
    EXPECT_EQ(ReadThroughTable(Path(L"GAME\\DATA\\X.TXT")), "outer");
}

// The extension setter: 1 to 63 units replace "QNA", anything else restores
// it, and the remembered archive never outlives a change.
TEST_F(ArchiveFsTest, ExtensionSetterAndItsFallback)
{
    // Three archives, each with a different X.TXT, let the read show which extension was used.
    Write(L"DATA.QNA", Archive(Folder(L"", {File(L"X.TXT", BytesOf("qna"))})));
    Write(L"DATA.pak", Archive(Folder(L"", {File(L"X.TXT", BytesOf("pak"))})));
    const std::string units63(63, 'p'), units64(64, 'p');
    Write(L"DATA." + std::wstring(units63.begin(), units63.end()),
          Archive(Folder(L"", {File(L"X.TXT", BytesOf("63"))})));
    const struct {
        std::string extension;
        const char *served;
    } cases[] = {{"pak", "pak"}, {units64, "qna"}, {units63, "63"}, {"", "qna"}, {"pak", "pak"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.extension);
        // The setter returns 0 for rejected lengths too; only the read shows which extension took
        // effect.
        EXPECT_EQ(SetArchiveExtensionNarrow(c.extension.c_str()), 0);
        EXPECT_EQ(ReadThroughTable(Path(L"DATA\\X.TXT")), c.served);
    }
}

// Paths are upper-cased on their way to the cache unless the case is kept;
// then the default extension is "qna". Memory archives show the keys exactly,
// since no file on disk can stand in for them.
TEST_F(ArchiveFsTest, PathCaseAndTheKeepCaseFlag)
{
    Bytes image = Archive(Folder(L"", {File(L"X.TXT", BytesOf("mem"))}));
    // Registered as 'Mem.QNA' while case is not kept, so its key is upper-cased and both 'MEM' and
    // 'mem' reach it below.
    ASSERT_EQ(RegisterMemoryArchive(image.data(), image.size(), Path(L"Mem.QNA").c_str(), 1, 0), 0);
    EXPECT_EQ(ReadThroughTable(Path(L"MEM\\x.txt")), "mem");
    EXPECT_EQ(ReadThroughTable(Path(L"mem\\X.TXT")), "mem");
    EXPECT_EQ(ReleaseArchiveByImage(image.data()), 0) << "copied: found by the caller's image";
    // No Mem.QNA exists on disk, so once the registration is released nothing serves the path.
    EXPECT_EQ(ReadThroughTable(Path(L"MEM\\X.TXT")), "<missing>");

    SetArchiveKeepPathCase(1);
    // Registered again as 'Mem.qna' with case kept. The key now holds that exact case, so only the
    // 'Mem' folder spelling reaches it.
    ASSERT_EQ(RegisterMemoryArchive(image.data(), image.size(), Path(L"Mem.qna").c_str(), 1, 0), 0);
    EXPECT_EQ(ReadThroughTable(Path(L"Mem\\x.txt")), "mem") << "names inside are still found in any case";
    EXPECT_EQ(ReadThroughTable(Path(L"MEM\\X.TXT")), "<missing>");
    EXPECT_EQ(ReleaseArchiveByPath(Path(L"Mem.qna").c_str()), 0);
    // References skips upper-casing as well now, matching the kept-case key.
    EXPECT_EQ(References(Path(L"Mem.qna")), -1);
}

TEST_F(ArchiveFsTest, ReadsSeeksAndEndsLikeLooseFiles)
{
    const ArchiveNode tree = DataTree();
    // children[4] is BIG.TXT, and its 50000 bytes are the expected content.
    const Bytes big = tree.children[4].data;
    for (const bool compress : {false, true}) {
        SCOPED_TRACE(compress ? "compressed" : "stored");
        Write(L"DATA.QNA", Archive(tree, compress));
        const intptr_t ten = FileAccessOpen(Path(L"DATA\\TEN.BIN").c_str(), 0, 1, 0);
        ASSERT_NE(ten, 0);
        char out[12] = {};
        // Six bytes back from the end leaves offsets 4 to 9 to read.
        ASSERT_EQ(FileAccessSeek(ten, -6, -1, 2), 0);
        EXPECT_EQ(FileAccessRead(out, 4, 3, ten), 1u) << "6 bytes left, 4 x 3 asked";
        // All six remaining bytes are copied, even though only one whole 4-byte item is counted.
        EXPECT_EQ(std::string(out, 6), "456789");
        // Ending on a short read does not yet set the end flag; the next read, which returns 0,
        // sets it to -1.
        EXPECT_EQ(FileAccessEof(ten), 0);
        EXPECT_EQ(FileAccessRead(out, 4, 3, ten), 0u);
        EXPECT_EQ(FileAccessEof(ten), -1);
        EXPECT_EQ(FileAccessRead(out, 0, 3, ten), 0u) << "an item size of 0 reads nothing";
        ASSERT_EQ(FileAccessSeek(ten, 2, 0, 0), 0);
        EXPECT_EQ(FileAccessEof(ten), 0) << "a seek clears the end";
        EXPECT_EQ(FileAccessRead(out, 3, 1, ten), 1u);
        EXPECT_EQ(std::string(out, 3), "234");
        EXPECT_EQ(FileAccessTell(ten), 5);
        // With nothing pending, the idle check gives 1.
        EXPECT_EQ(FileAccessIdleCheck(ten), 1);
        FileAccessClose(ten);

        // Two files on one archive keep their own positions; the big one is
        // read in uneven pieces.
        const intptr_t a = FileAccessOpen(Path(L"DATA\\BIG.TXT").c_str(), 0, 1, 0);
        const intptr_t b = FileAccessOpen(Path(L"DATA\\BIG.TXT").c_str(), 0, 1, 0);
        ASSERT_TRUE(a != 0 && b != 0);
        Bytes viaA, viaB(big.size());
        // b is moved to 1000 first. While a is read to its end in 4099-byte pieces (twelve full
        // pieces and one of 812), b's position must stay at 1000.
        ASSERT_EQ(FileAccessSeek(b, 1000, 0, 0), 0);
        unsigned char piece[4099];
        for (size_t got; (got = FileAccessRead(piece, 1, sizeof(piece), a)) > 0;) {
            viaA.insert(viaA.end(), piece, piece + got);
            EXPECT_EQ(FileAccessTell(b), 1000);
        }
        EXPECT_EQ(viaA, big);
        // Asked for 50000 single bytes starting at 1000, b returns the 49000 that remain.
        EXPECT_EQ(FileAccessRead(viaB.data() + 1000, 1, big.size(), b), big.size() - 1000);
        ASSERT_EQ(FileAccessSeek(b, 0, 0, 0), 0);
        // One 1000-byte item fills the start, so viaB is complete only if both halves came from
        // the right places.
        EXPECT_EQ(FileAccessRead(viaB.data(), 1000, 1, b), 1u);
        EXPECT_EQ(viaB, big);
        FileAccessClose(a);
        FileAccessClose(b);
        // Released so that the next pass loads the rewritten, compressed DATA.QNA rather than
        // reusing the cached stored one.
        ReleaseArchiveByPath(Path(L"DATA.QNA").c_str());
    }
}

// Asynchronous reads inside an archive on disk: the decode of a compressed
// file and the unscrambling of a stored read are left pending and finished by
// whichever operation comes next.
TEST_F(ArchiveFsTest, PendingAsynchronousStepsAreFinishedByTheNextOperation)
{
    const ArchiveNode tree = DataTree();
    const Bytes big = tree.children[4].data;
    Write(L"DATA.QNA", Archive(tree, true));
    const std::wstring bigPath = Path(L"DATA\\BIG.TXT");
    for (int finisher = 0; finisher < 4; ++finisher) {
        SCOPED_TRACE(finisher);
        const intptr_t file = FileAccessOpen(bigPath.c_str(), 0, 1, 1);
        ASSERT_NE(file, 0);
        // Each pass finishes the pending work with a different call: waiting on the idle check,
        // Tell, Eof, or a seek to the start. Each call must leave the position at 0 for the full
        // read below to match.
        switch (finisher) {
        case 0:
            // PollUntil repeats the idle check until it is nonzero; after that the check must give
            // exactly 1.
            QnTest::PollUntil([file] { return FileAccessIdleCheck(file) != 0; });
            EXPECT_EQ(FileAccessIdleCheck(file), 1);
            break;
        case 1: EXPECT_EQ(FileAccessTell(file), 0); break;
        case 2: EXPECT_EQ(FileAccessEof(file), 0); break;
        default: EXPECT_EQ(FileAccessSeek(file, 0, 0, 0), 0); break;
        }
        Bytes got(big.size());
        EXPECT_EQ(FileAccessRead(got.data(), 1, got.size(), file), got.size());
        EXPECT_EQ(got, big);
        EXPECT_EQ(FileAccessClose(file), 0);
    }
    // TEN.BIN is opened the same asynchronous way, then read, sought back and read again before
    // closing.
    const intptr_t ten = FileAccessOpen(Path(L"DATA\\TEN.BIN").c_str(), 0, 1, 1);
    ASSERT_NE(ten, 0);
    char out[10] = {};
    EXPECT_EQ(FileAccessRead(out, 1, 10, ten), 10u);
    EXPECT_EQ(FileAccessTell(ten), 10);
    EXPECT_EQ(std::string(out, 10), "0123456789");
    ASSERT_EQ(FileAccessSeek(ten, 0, 0, 0), 0);
    EXPECT_EQ(FileAccessRead(out, 1, 10, ten), 10u);
    EXPECT_EQ(FileAccessClose(ten), 0) << "closing with a read still pending";
}

TEST_F(ArchiveFsTest, ListingsOfArchiveFolders)
{
    Write(L"DATA.QNA", Archive(DataTree()));
    // Names come in stored order. The archive's root lists '.' but no '..', while a subfolder
    // lists both. 'AB' matches only itself, and '?' needs exactly one unit. A missing folder or an
    // unmatched pattern makes FindFirst return -1.
    const struct {
        const wchar_t *pattern;
        const char *names;
    } cases[] = {
        {L"DATA\\*", "data.bin AB ABC A.B.PNG BIG.TXT TEN.BIN IMG/ ./ "},
        {L"DATA\\IMG\\*", "A.PNG ./ ../ "},
        {L"data/img/*.png", "A.PNG "},
        {L"DATA\\AB", "AB "},
        {L"DATA\\AB*", "AB ABC "},
        {L"DATA\\*.PNG", "<none>"},
        {L"DATA\\A?B*", "A.B.PNG "},
        {L"DATA\\NOPE\\*", "<none>"},
        {L"DATA\\Q*", "<none>"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.names));
        EXPECT_EQ(Listing(Path(c.pattern)), c.names);
    }
    // A listing in progress holds a reference, closing gives it back.
    FILEFINDDATA found;
    const intptr_t find = FileAccessFindFirst(Path(L"DATA\\*").c_str(), &found);
    ASSERT_NE(find, -1);
    EXPECT_EQ(References(Path(L"DATA.QNA")), 1);
    // The first entry is data.bin, whose 'lower-case name' is 15 bytes.
    EXPECT_EQ(found.Size, 15u);
    EXPECT_EQ(FileAccessFindClose(find), 0);
    EXPECT_EQ(References(Path(L"DATA.QNA")), 0);
}

TEST_F(ArchiveFsTest, TheOpenFileLimit)
{
    Bytes image = Archive(Folder(L"", {File(L"X.TXT", BytesOf("x"))}));
    const Bytes original = image;
    // The copy in original lets the end check that the image, registered with 0 and so used in
    // place, comes back unchanged.
    ASSERT_EQ(RegisterMemoryArchive(image.data(), image.size(), Path(L"MANY.QNA").c_str(), 0, 0), 0);
    const std::wstring path = Path(L"MANY\\X.TXT");
    std::vector<intptr_t> files;
    // Opens go straight to ArchiveFsOpen, and each must get 0xF0000000 with the next slot index.
    // The loop stops at the first mismatch so one fault does not repeat thousands of times.
    for (int i = 0; i < VFS_FILE_SLOTS; ++i) {
        const intptr_t file = ArchiveFsOpen(path.c_str(), 0, 1, 0);
        if (static_cast<uint32_t>(file) != (0xF0000000u | static_cast<uint32_t>(i))) {
            ADD_FAILURE() << "open " << i;
            break;
        }
        files.push_back(file);
    }
    // One reference per open file, plus one held by the registration itself.
    EXPECT_EQ(References(Path(L"MANY.QNA")), VFS_FILE_SLOTS + 1);
    {
        QnTest::LogCapture log;
        // With every slot taken the open gives 0, and the message is logged exactly once.
        EXPECT_EQ(ArchiveFsOpen(path.c_str(), 0, 1, 0), 0);
        EXPECT_EQ(log.count(L"同時に開けるファイルの数が限界を超えました\n"), 1);
    }
    // A freed slot is the next one handed out.
    ArchiveFsClose(files[1234]);
    files[1234] = ArchiveFsOpen(path.c_str(), 0, 1, 0);
    EXPECT_EQ(static_cast<uint32_t>(files[1234]), 0xF0000000u | 1234u);
    for (intptr_t file : files) ArchiveFsClose(file);
    // Only the registration's reference is left once every file is closed.
    EXPECT_EQ(References(Path(L"MANY.QNA")), 1);
    ReleaseArchiveByPath(Path(L"MANY.QNA").c_str());
    EXPECT_EQ(image, original) << "the caller's image restored";
}

TEST_F(ArchiveFsTest, PreloadMemoryRegistrationAndWholeFiles)
{
    Write(L"DATA.QNA", Archive(DataTree(), true));
    Write(L"BAD.QNA", BytesOf("damaged"));
    const std::wstring data = Path(L"DATA.QNA");
    for (const int async : {0, 1}) {
        // Preloads once synchronously and once asynchronously. PollUntil waits for the second to
        // finish, and each preload keeps one reference until it is released.
        ASSERT_EQ(PreloadArchive(data.c_str(), async), 0);
        QnTest::PollUntil([&data] { return IsArchiveLoaded(data.c_str()) != 0; });
        ASSERT_EQ(IsArchiveLoaded(data.c_str()), 1);
        EXPECT_EQ(References(data), 1);
        EXPECT_EQ(ReadThroughTable(Path(L"DATA\\IMG\\A.PNG")), "archived picture");
        DropUnusedArchives();
        EXPECT_EQ(References(data), 1) << "a preload keeps the archive";
        // Releasing the preload unloads the archive, so the asynchronous pass loads it anew.
        ReleaseArchiveByPath(data.c_str());
        EXPECT_EQ(IsArchiveLoaded(data.c_str()), 0);
    }
    // A damaged archive and a missing one both fail to preload with -1.
    EXPECT_EQ(PreloadArchive(Path(L"BAD.QNA").c_str(), 0), -1);
    EXPECT_EQ(PreloadArchive(Path(L"NONE.QNA").c_str(), 0), -1);

    const struct {
        const char *inside;
        int result;
    } contains[] = {{"IMG\\A.PNG", 1}, {"img/a.png", 1}, {"IMG\\B.PNG", 0}, {"IMG", 0}};
    const std::string dataNarrow(data.begin(), data.end());
    // Paths inside may use either slash and any case. A folder name is not a file and gives 0.
    for (const auto &c : contains) EXPECT_EQ(ArchiveContainsFile(dataNarrow.c_str(), c.inside), c.result) << c.inside;
    // A damaged archive gives -1 rather than 0.
    EXPECT_EQ(ArchiveContainsFile(Path(L"BAD.QNA").c_str(), L"X"), -1);
    EXPECT_EQ(References(data), 0) << "the look gives its reference back";

    char buffer[32] = {};
    EXPECT_EQ(ArchiveFsLoadFile(Path(L"DATA\\IMG\\A.PNG").c_str(), buffer, 4), 16u) << "too small: only measured";
    EXPECT_EQ(buffer[0], 0);
    // The buffer was zeroed and 16 is less than 32, so the bytes read remain a terminated string.
    EXPECT_EQ(ArchiveFsLoadFile(Path(L"DATA\\IMG\\A.PNG").c_str(), buffer, sizeof(buffer)), 16u);
    EXPECT_STREQ(buffer, "archived picture");
    // A missing file measures 0.
    EXPECT_EQ(ArchiveFsLoadFile(Path(L"DATA\\IMG\\NONE.PNG").c_str(), buffer, sizeof(buffer)), 0u);

    // A caller's image changed in place is given back intact when released.
    Bytes image = Archive(Folder(L"", {File(L"X.TXT", BytesOf("in memory"))}));
    const Bytes original = image;
    Bytes broken = BytesOf("damaged image");
    // A damaged image is refused at registration with -1, leaving nothing to release.
    EXPECT_EQ(RegisterMemoryArchive(broken.data(), broken.size(), Path(L"MEM.QNA").c_str(), 0, 0), -1);
    ASSERT_EQ(RegisterMemoryArchive(image.data(), image.size(), Path(L"MEM.QNA").c_str(), 0, 0), 0);
    EXPECT_EQ(ReadThroughTable(Path(L"MEM\\X.TXT")), "in memory");
    EXPECT_EQ(ReleaseArchiveByImage(image.data()), 0);
    EXPECT_EQ(References(Path(L"MEM.QNA")), -1);
    EXPECT_EQ(image, original);
}

// Archives made with a key string open only once the program sets it; the
// setter keeps the first 12 bytes.
TEST_F(ArchiveFsTest, KeyString)
{
    // The archive is built with a 12-byte key; until the program sets the key, the file cannot be
    // read and counts as missing.
    Write(L"DATA.QNA", Archive(Folder(L"", {File(L"X.TXT", BytesOf("keyed"))}), false, "abcdefghijkl"));
    EXPECT_EQ(ReadThroughTable(Path(L"DATA\\X.TXT")), "<missing>");
    // The earlier failed open does not stop this one once the key is set; TearDown clears the key
    // afterwards.
    SetArchiveKeyStringNarrow("abcdefghijklXYZ");
    EXPECT_EQ(ReadThroughTable(Path(L"DATA\\X.TXT")), "keyed");
}

// Opens, closes and listings on several threads: the references they change
// must all come back, and every read must see its own file's bytes.
TEST_F(ArchiveFsTest, ThreadsShareTheCache)
{
    Write(L"DATA.QNA", Archive(DataTree(), true));
    const std::wstring picture = Path(L"DATA\\IMG\\A.PNG"), pattern = Path(L"DATA\\*");
    std::vector<std::thread> threads;
    // One counter per thread, so no two threads ever write the same element.
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        // t is captured by value and everything else by reference. The paths and counters outlive
        // the threads because all are joined below.
        threads.emplace_back([&, t] {
            // 150 rounds on each of 4 threads make 600 opens and 600 listings against one cached
            // archive.
            for (int i = 0; i < 150; ++i) {
                if (ReadThroughTable(picture) != "archived picture") ++failures[t];
                FILEFINDDATA found;
                const intptr_t find = FileAccessFindFirst(pattern.c_str(), &found);
                if (find == -1) ++failures[t];
                else FileAccessFindClose(find);
            }
        });
    }
    for (auto &thread : threads) thread.join();
    EXPECT_EQ(failures, std::vector<int>(4, 0));
    // Every reference the threads took was given back, leaving the archive cached at 0.
    EXPECT_EQ(References(Path(L"DATA.QNA")), 0);
}
