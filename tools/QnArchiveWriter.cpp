// Archive writer: lays out the header, the file data and the table block
// (names, file entries, directory records) for a version, then scrambles the
// result the way that version's reader unscrambles it.

#include "QnArchiveWriter.h"

#include "File/QnArchive_Codec.h"
#include "File/QnArchive_Format.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace QnTools {

namespace {

using Bytes = std::vector<unsigned char>;

// Writes the low `width` bytes of value in little-endian order, growing the buffer first. Any gap
// the resize opens is zero-filled. For example, 0x1234 at width 4 becomes 34 12 00 00, and bits
// above the width are dropped.
void Put(Bytes &b, size_t at, uint64_t value, int width)
{
    if (b.size() < at + static_cast<size_t>(width)) b.resize(at + static_cast<size_t>(width));
    for (int i = 0; i < width; ++i) b[at + static_cast<size_t>(i)] = static_cast<unsigned char>(value >> (8 * i));
}

uint64_t FileTimeValue(const FILETIME &t)
{
    return t.dwLowDateTime | (static_cast<uint64_t>(t.dwHighDateTime) << 32);
}

// The four regions are built separately and joined by BuildArchive. Name offsets count from the
// start of `names`, entry offsets from the start of `files`, record offsets from the start of
// `directories`, and data offsets from the start of `data`.
struct Layout {
    const ArchiveOptions &options;
    int field;          // 4, or 8 from version 6
    Bytes names, files, directories, data;
    // Kept in data order, so each file's run can be scrambled on its own from version 5.
    std::vector<std::pair<size_t, const ArchiveNode *>> storedFiles;   // data offset, node
    bool failed = false;
};

// The all-ones value of the field width marks the root's missing parent and entry. It also marks a
// stored size meaning "not compressed".
uint64_t AllOnes(const Layout &l) { return l.field == 8 ? ~uint64_t{0} : 0xFFFFFFFFu; }

// Writes a folder's entries as one run of the file table and returns the
// offset of its directory record. Sub-folders are laid out after the run.
size_t LayOutFolder(Layout &l, const ArchiveNode &folder, uint64_t parentRecord, uint64_t ownEntry)
{
    const int entrySize = Quarn::ArchiveEntrySize(l.options.version);
    // A record holds four fields: the folder's own entry, the parent record, the child count, and
    // the offset of its first entry.
    const size_t record = l.directories.size();
    const size_t firstEntry = l.files.size();
    Put(l.directories, record, ownEntry, l.field);
    Put(l.directories, record + l.field, parentRecord, l.field);
    Put(l.directories, record + 2 * l.field, folder.children.size(), l.field);
    Put(l.directories, record + 3 * l.field, firstEntry, l.field);
    // The whole run is reserved before any entry is written, so a folder's entries stay
    // contiguous. Sub-folder runs are appended only after it.
    l.files.resize(firstEntry + folder.children.size() * static_cast<size_t>(entrySize));

    for (size_t i = 0; i < folder.children.size(); ++i) {
        const ArchiveNode &node = folder.children[i];
        const size_t entry = firstEntry + i * static_cast<size_t>(entrySize);
        // The stored name, converted to the archive's code page.
        const int bytes = Quarn::TranscodeText(node.name.c_str(), Quarn::ENCODING_UTF16LE, nullptr, 0x7FFFFFFF,
                                               l.options.codePage);
        const int unit = std::max(1, Quarn::GetEncodingUnitSize(l.options.codePage));
        // A name that converts to nothing beyond its terminator fails the whole build. The unit
        // size is at least 1, so a terminator is always counted.
        if (bytes <= unit) {
            l.failed = true;
            return record;
        }
        Bytes name(static_cast<size_t>(bytes));
        Quarn::TranscodeText(node.name.c_str(), Quarn::ENCODING_UTF16LE, name.data(), bytes, l.options.codePage);
        const size_t nameBytes = static_cast<size_t>(bytes - unit);
        const size_t nameAt = l.names.size();
        // The first call only measures the record. Records are then padded to 4 bytes, so every
        // name offset is a multiple of 4.
        l.names.resize(nameAt + Quarn::WriteArchiveNameRecord(name.data(), nameBytes, l.options.codePage, nullptr));
        Quarn::WriteArchiveNameRecord(name.data(), nameBytes, l.options.codePage, l.names.data() + nameAt);
        while (l.names.size() % 4 != 0) l.names.push_back(0);

        const uint32_t attributes = node.attributes != 0 ? node.attributes
                                    : node.folder ? Quarn::ARCHIVE_FOLDER_ATTRIBUTE : FILE_ATTRIBUTE_ARCHIVE;
        // An entry holds the name offset, the attributes, and three 8-byte times whatever the
        // field width. The tail therefore starts at 2 * field + 24, which is 40 for version 6 and
        // 32 before it.
        Put(l.files, entry, nameAt, l.field);
        Put(l.files, entry + l.field, attributes, l.field);
        Put(l.files, entry + 2 * l.field, FileTimeValue(node.created), 8);
        Put(l.files, entry + 2 * l.field + 8, FileTimeValue(node.accessed), 8);
        Put(l.files, entry + 2 * l.field + 16, FileTimeValue(node.written), 8);
        const size_t tail = entry + 2 * static_cast<size_t>(l.field) + 24;
        if (!node.folder) {
            const size_t at = l.data.size();
            uint64_t stored = AllOnes(l);
            // Only version 2 and later, and only non-empty files, are compressed. The buffer of
            // twice the size plus the header bounds the encoder's output.
            if (l.options.compress && l.options.version >= 2 && !node.data.empty()) {
                Bytes packed(2 * node.data.size() + Quarn::ARCHIVE_LZ_HEADER_SIZE);
                const int n = Quarn::EncodeArchiveLz(node.data.data(), static_cast<int>(node.data.size()), packed.data());
                // The compressed form is kept only when it is smaller. For example, 100 bytes
                // packed to 60 store 60, while 100 packed to 120 are stored raw with the all-ones
                // size.
                if (n > 0 && static_cast<size_t>(n) < node.data.size()) {
                    packed.resize(static_cast<size_t>(n));
                    l.data.insert(l.data.end(), packed.begin(), packed.end());
                    stored = static_cast<uint64_t>(n);
                }
            }
            if (stored == AllOnes(l)) l.data.insert(l.data.end(), node.data.begin(), node.data.end());
            Put(l.files, tail, at, l.field);
            Put(l.files, tail + l.field, node.data.size(), l.field);
            // Versions before 2 have no stored-size field.
            if (l.options.version >= 2) Put(l.files, tail + 2 * l.field, stored, l.field);
            // This points into `root`, which must outlive the Layout. BuildArchive uses these
            // pointers before it returns.
            l.storedFiles.push_back({at, &node});
        }
    }
    // Sub-folders: their own runs and records, then their entries point at them.
    for (size_t i = 0; i < folder.children.size(); ++i) {
        const ArchiveNode &node = folder.children[i];
        if (!node.folder) continue;
        const size_t entry = firstEntry + i * static_cast<size_t>(entrySize);
        const size_t child = LayOutFolder(l, node, record, entry);
        // For a folder, the tail holds its directory record's offset instead of data fields.
        Put(l.files, entry + 2 * static_cast<size_t>(l.field) + 24, child, l.field);
        if (l.failed) break;
    }
    return record;
}

} // namespace

std::vector<unsigned char> BuildArchive(const ArchiveNode &root, const ArchiveOptions &options)
{
    if (options.version < 1 || options.version > Quarn::ARCHIVE_MAX_VERSION) return {};
    Layout l{options, options.version >= 6 ? 8 : 4, {}, {}, {}, {}, {}, false};
    // Name offset 0 stays unused so that no entry points at the start.
    l.names.assign(4, 0);
    // The root has no entry of its own, so both its parent and its own entry are the all-ones
    // value.
    LayOutFolder(l, root, AllOnes(l), AllOnes(l));
    if (l.failed) return {};

    const size_t header = static_cast<size_t>(Quarn::ArchiveHeaderSize(options.version));
    const size_t dataStart = header;
    // The table is laid out as names, then entries, then records. The entry and record offsets are
    // therefore counted from the table start, while tableAt itself is absolute.
    const size_t filesAt = l.names.size();
    const size_t directoriesAt = filesAt + l.files.size();
    const size_t tableAt = dataStart + l.data.size();
    Bytes image(header);
    image[0] = 'Q';
    image[1] = 'N';
    // The header holds a 2-byte version at 2, the 4-byte table size at 4, and then field-width
    // offsets from 8. For version 6 the offsets sit at 8, 16, 24 and 32, and the code page at 40.
    Put(image, 2, static_cast<uint64_t>(options.version), 2);
    Put(image, 4, l.names.size() + l.files.size() + l.directories.size(), 4);
    const size_t f = static_cast<size_t>(l.field);
    Put(image, 8, dataStart, l.field);
    Put(image, 8 + f, tableAt, l.field);
    Put(image, 8 + 2 * f, filesAt, l.field);
    Put(image, 8 + 3 * f, directoriesAt, l.field);
    // The value is converted through uint32_t so it is zero-extended into a 64-bit field.
    if (options.version >= 4) Put(image, 8 + 4 * f, static_cast<uint64_t>(static_cast<uint32_t>(options.codePage)), l.field);
    image.insert(image.end(), l.data.begin(), l.data.end());
    image.insert(image.end(), l.names.begin(), l.names.end());
    image.insert(image.end(), l.files.begin(), l.files.end());
    image.insert(image.end(), l.directories.begin(), l.directories.end());

    unsigned char key[Quarn::ARCHIVE_KEY_SIZE];
    if (options.fallbackKey)
        Quarn::FallbackArchiveKey(key);
    else
        Quarn::DeriveArchiveKey(options.keyString.empty() ? nullptr : options.keyString.c_str(), key);
    if (options.version < 5) {
        // One stream keyed by file offset.
        Quarn::ScrambleArchiveBytes(image.data(), image.size(), 0, key);
    } else {
        // From version 5, the header and the table are each scrambled as separate streams starting
        // at 0.
        Quarn::ScrambleArchiveBytes(image.data(), header, 0, key);
        Quarn::ScrambleArchiveBytes(image.data() + tableAt, image.size() - tableAt, 0, key);
        // Each file's stored run (compressed or not) reaches to the next file's.
        for (size_t i = 0; i < l.storedFiles.size(); ++i) {
            const size_t at = l.storedFiles[i].first;
            // A run ends where the next file's run begins, or at the end of the data for the last
            // file. An empty file therefore has an empty run.
            const size_t end = i + 1 < l.storedFiles.size() ? l.storedFiles[i + 1].first : l.data.size();
            // Each run is passed its file's uncompressed size, even when the stored bytes are
            // compressed.
            Quarn::ScrambleArchiveBytes(image.data() + dataStart + at, end - at, l.storedFiles[i].second->data.size(), key);
        }
    }
    return image;
}

bool ReadFolderTree(const std::wstring &folder, ArchiveNode &root)
{
    root.folder = true;
    WIN32_FIND_DATAW find;
    HANDLE h = FindFirstFileW((folder + L"\\*").c_str(), &find);
    // The folder flag is already set even when listing fails.
    if (h == INVALID_HANDLE_VALUE) return false;
    bool ok = true;
    do {
        if (std::wcscmp(find.cFileName, L".") == 0 || std::wcscmp(find.cFileName, L"..") == 0) continue;
        ArchiveNode node;
        node.name = find.cFileName;
        node.folder = (find.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        node.created = find.ftCreationTime;
        node.accessed = find.ftLastAccessTime;
        node.written = find.ftLastWriteTime;
        node.attributes = find.dwFileAttributes;
        const std::wstring path = folder + L"\\" + node.name;
        if (node.folder) {
            // The recursion comes first, so it runs even after an earlier failure. `ok` collects
            // failures across the whole tree.
            ok = ReadFolderTree(path, node) && ok;
        } else {
            HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
            if (file == INVALID_HANDLE_VALUE) {
                ok = false;
                // `continue` in a do-while still reaches FindNextFileW, so listing goes on. The
                // unreadable file is left out of the tree.
                continue;
            }
            LARGE_INTEGER size;
            GetFileSizeEx(file, &size);
            node.data.resize(static_cast<size_t>(size.QuadPart));
            DWORD got = 0;
            // A single ReadFile call must return the whole file. A short read marks failure, but
            // the node is still added.
            if (!node.data.empty() && (!ReadFile(file, node.data.data(), static_cast<DWORD>(node.data.size()), &got, nullptr) ||
                                       got != node.data.size()))
                ok = false;
            CloseHandle(file);
        }
        root.children.push_back(std::move(node));
    } while (FindNextFileW(h, &find));
    FindClose(h);
    // The listing order is not relied on. Children are sorted case-insensitively, and that sorted
    // order becomes the table order.
    std::sort(root.children.begin(), root.children.end(),
              [](const ArchiveNode &a, const ArchiveNode &b) { return _wcsicmp(a.name.c_str(), b.name.c_str()) < 0; });
    return ok;
}

void SetTreeTimes(ArchiveNode &root, const FILETIME &time)
{
    // Only descendants are changed. The root itself has no entry in the archive.
    for (ArchiveNode &child : root.children) {
        child.created = child.accessed = child.written = time;
        SetTreeTimes(child, time);
    }
}

std::string PackedBlobDefinition(const std::vector<unsigned char> &data, const std::string &symbol, bool writable)
{
    std::vector<unsigned char> block(2 * data.size() + Quarn::ARCHIVE_LZ_HEADER_SIZE);
    const int blockSize = Quarn::EncodeArchiveLz(data.data(), static_cast<int>(data.size()), block.data());
    if (blockSize < 0) return {};
    // The first call only measures the encoded text.
    std::string text(static_cast<size_t>(Quarn::EncodeBinaryText(block.data(), blockSize, nullptr)), '\0');
    Quarn::EncodeBinaryText(block.data(), blockSize, text.data());

    const std::string type = writable ? "char " : "const char ";
    // The extern declaration gives a const array external linkage, which const at namespace scope
    // would otherwise lack.
    std::string source = "extern " + type + symbol + "[];\n" + type + symbol + "[] =\n";
    for (size_t at = 0; at < text.size(); at += 96) {
        source += "    \"";
        for (size_t i = at; i < text.size() && i < at + 96; ++i) {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            // High bytes, and "?" (two of which could start a trigraph), as octal escapes.
            if (c >= 0x80 || c == '?') {
                char escape[8];
                // Escapes always use three digits, so a digit that follows cannot extend the
                // escape. For example, 0xE3 becomes \343.
                std::snprintf(escape, sizeof(escape), "\\%03o", c);
                source += escape;
            } else {
                source.push_back(static_cast<char>(c));
            }
        }
        source += "\"\n";
    }
    // Empty text still yields a valid initializer.
    if (text.empty()) source += "    \"\"\n";
    source += "    ;\n";
    return source;
}

} // namespace QnTools
