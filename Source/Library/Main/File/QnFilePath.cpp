// Path functions: the resolver that turns any path the engine loads into an
// absolute one (so archive lookup and queued loads see one name whatever the
// current folder is later), its inverse, the splitting of a path into folder,
// file name, base name and extension, and wildcard matching. Nothing here
// touches the disk except reading the current folder through the file-access
// table. Every function works on UTF-16; the narrow forms convert and call
// it. "File" handles, output files and the archive layer call these.

#include "File/QnFile.h"

#include "Base/QnChar.h"
#include "Base/QnCharString.h"
#include "Base/QnRuntime.h"

namespace Quarn {

namespace {

// The resolver's limit for one component; longer ones are cut to it.
constexpr int MAX_COMPONENT_UNITS = 1535;
// Base names and extensions are cut to 127 units or bytes.
constexpr int NAME_PART_BYTES_WIDE = 128 * 2;
constexpr int NAME_PART_BYTES_NARROW = 128;

bool IsHighSurrogate(wchar_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}

bool IsLowSurrogate(wchar_t c)
{
    return c >= 0xDC00 && c <= 0xDFFF;
}

// How many of count units fit in room without parting a surrogate pair.
int WholeUnits(const wchar_t *text, int count, int room)
{
    if (count <= room) return count;
    if (room > 0 && IsHighSurrogate(text[room - 1]) && IsLowSurrogate(text[room])) return room - 1;
    return room < 0 ? 0 : room;
}

// Text being built in a caller's buffer of a size in bytes: always
// terminated once the buffer holds a terminator, and cut, never overrun.
struct PathText {
    wchar_t *text;
    int capacity;   // units, terminator included
    int length = 0;

    PathText(wchar_t *buffer, int bytes) : text(buffer), capacity(bytes >= 2 ? bytes / 2 : 0)
    {
        if (capacity != 0) text[0] = 0;
    }
    void Append(const wchar_t *source, int count)
    {
        if (capacity == 0) return;
        const int n = WholeUnits(source, count, capacity - 1 - length);
        for (int i = 0; i < n; ++i) text[length + i] = source[i];
        length += n;
        text[length] = 0;
    }
    void Append(const wchar_t *source) { Append(source, WideTextLength(source)); }
    wchar_t Last() const { return length != 0 ? text[length - 1] : 0; }
    void Cut(int newLength)
    {
        length = newLength;
        if (capacity != 0) text[length] = 0;
    }
};

int CopyUnitsBounded(wchar_t *destination, int destinationBytes, const wchar_t *source, int count)
{
    PathText out(destination, destinationBytes);
    out.Append(source, count);
    return out.length;
}

int ComponentLength(const wchar_t *text)
{
    int length = 0;
    while (text[length] != 0 && !IsPathSeparator(text[length])) ++length;
    return length;
}

const wchar_t *SkipSeparators(const wchar_t *text)
{
    while (IsPathSeparator(*text)) ++text;
    return text;
}

// A drive is a run of ASCII letters and digits before a colon, of any length.
int DriveRunLength(const wchar_t *path)
{
    int run = 0;
    while ((path[run] >= L'A' && path[run] <= L'Z') || (path[run] >= L'a' && path[run] <= L'z') ||
           (path[run] >= L'0' && path[run] <= L'9'))
        ++run;
    return run != 0 && path[run] == L':' ? run : 0;
}

// What CopyPathRoot copies: a leading separator pair and the server after
// it, or everything before the first separator.
int RootLength(const wchar_t *path)
{
    if (IsPathSeparator(path[0])) {
        if (path[1] == 0) return 1;
        return 2 + ComponentLength(path + 2);
    }
    return ComponentLength(path);
}

// ".." in a UNC path never climbs above "\\server".
int UncRootLength(const wchar_t *path)
{
    return IsPathSeparator(path[0]) && IsPathSeparator(path[1]) ? 2 + ComponentLength(path + 2) : 0;
}

bool IsDot(const wchar_t *component, int length)
{
    return length == 1 && component[0] == L'.';
}

bool IsDotDot(const wchar_t *component, int length)
{
    return length == 2 && component[0] == L'.' && component[1] == L'.';
}

// Clears back to the nearest separator (removed too) or colon (kept), never
// below the floor.
void RemoveLastComponent(PathText &out, int floor)
{
    int end = out.length;
    while (end > floor && !IsPathSeparator(out.text[end - 1]) && out.text[end - 1] != L':') --end;
    if (end > floor && IsPathSeparator(out.text[end - 1])) --end;
    out.Cut(end);
}

int LastNameCut(const wchar_t *path)
{
    int cut = -1;
    for (int i = 0; path[i] != 0; ++i)
        if (IsPathSeparator(path[i]) || path[i] == L':') cut = i;
    return cut;
}

bool SameUnits(const wchar_t *a, const wchar_t *b, int count)
{
    for (int i = 0; i < count; ++i)
        if (a[i] != b[i] && !(IsPathSeparator(a[i]) && IsPathSeparator(b[i]))) return false;
    return true;
}

// The narrow forms' output: UTF-16 text back into the narrow encoding, when a
// destination was given.
void ToNarrowIfWanted(const wchar_t *wide, char *destination, int destinationBytes)
{
    if (destination != nullptr) PathToNarrow(wide, destination, destinationBytes);
}

int MinBytes(int a, int b)
{
    return a < b ? a : b;
}

// The narrow and the wide backslash helpers share these, so a narrow path's
// double-byte character whose second byte is 0x5C is read as the character
// it is, never as a separator.
int AppendBackslashIn(TextEncoding encoding, void *path, int bufferBytes)
{
    const int count = TxStrCharCount(encoding, path);
    if (count != 0 && TxStrCharCodeAt(encoding, path, count - 1, nullptr) == L'\\') return 0;
    unsigned char backslash[16] = {};
    EncodeChar(L'\\', encoding, backslash);
    TxStrCatS(encoding, path, bufferBytes, backslash);
    return 0;
}

int BackslashToSlashIn(TextEncoding encoding, void *path)
{
    for (void *at = TxStrChr(encoding, path, L'\\'); at != nullptr; at = TxStrChr(encoding, at, L'\\'))
        TxStrPutChar(encoding, at, 0, L'/');
    return 0;
}

} // namespace

// ---- Resolving ------------------------------------------------------------------

// The disk is never consulted and letter case stays. A trailing "." or ".."
// is resolved like any other, so the result never carries either.
int MakeFullPath(const wchar_t *path, wchar_t *destination, int destinationBytes, const wchar_t *base)
{
    wchar_t current[PATH_BUFFER_UNITS] = {};
    if (base == nullptr) {
        FileAccessGetCurrentDir(current, sizeof(current));
        base = current;
    }
    PathText out(destination, destinationBytes);
    if (path == nullptr) {
        out.Append(base);
        return 0;
    }

    const wchar_t *p = path;
    int floor = 0;               // ".." never cuts the text below this
    bool serverPending = false;  // a UNC path's first component becomes the floor
    bool trimBase = false;       // a relative path drops the base's trailing separator once joined to
    if (IsPathSeparator(p[0]) && IsPathSeparator(p[1])) {
        // The first joined component adds the second backslash.
        out.Append(L"\\", 1);
        floor = 1;
        serverPending = true;
        p += 2;
    } else if (const int run = DriveRunLength(p); run != 0) {
        out.Append(p, run + 1);
        p += run + 1;
        if (IsPathSeparator(*p)) ++p;
    } else if (IsPathSeparator(p[0])) {
        out.Append(base, base[0] == 0 ? 0 : (base[1] == 0 ? 1 : 2));
        ++p;
    } else {
        out.Append(base);
        floor = UncRootLength(base) < out.length ? UncRootLength(base) : out.length;
        trimBase = true;
    }

    while (*p != 0) {
        if (IsPathSeparator(*p)) {
            ++p;
            continue;
        }
        const wchar_t *component = p;
        int length = ComponentLength(p);
        p += length;
        if (length > MAX_COMPONENT_UNITS) length = WholeUnits(component, length, MAX_COMPONENT_UNITS);
        if (IsDot(component, length)) continue;
        if (trimBase) {
            if (out.length > floor && IsPathSeparator(out.Last())) out.Cut(out.length - 1);
            trimBase = false;
        }
        if (IsDotDot(component, length)) {
            RemoveLastComponent(out, floor);
            continue;
        }
        if (out.length != 0) out.Append(L"\\", 1);
        out.Append(component, length);
        if (serverPending) {
            floor = out.length;
            serverPending = false;
        }
    }
    return 0;
}

int MakeFullPathNarrow(const char *path, char *destination, int destinationBytes, const char *base)
{
    wchar_t widePath[PATH_BUFFER_UNITS], wideBase[PATH_BUFFER_UNITS], result[PATH_BUFFER_UNITS];
    const int status = MakeFullPath(PathToWide(path, widePath, sizeof(widePath)), result, sizeof(result),
                                    PathToWide(base, wideBase, sizeof(wideBase)));
    PathToNarrow(result, destination, destinationBytes);
    return status;
}

int MakeFullPathNarrowNoLimit(const char *path, char *destination, const char *base)
{
    return MakeFullPathNarrow(path, destination, 0x7FFFFFFF, base);
}

int CreateRelativePath(const wchar_t *path, const wchar_t *base, wchar_t *destination, int destinationBytes)
{
    wchar_t full[PATH_BUFFER_UNITS], fileName[PATH_BUFFER_UNITS], folder[PATH_BUFFER_UNITS];
    wchar_t baseFull[PATH_BUFFER_UNITS];
    MakeFullPath(path, full, sizeof(full), nullptr);
    SplitFileNameAndDir(full, fileName, sizeof(fileName), folder, sizeof(folder));
    MakeFullPath(base, baseFull, sizeof(baseFull), nullptr);
    const int baseLength = WideTextLength(baseFull);
    if (baseLength != 0 && IsPathSeparator(baseFull[baseLength - 1])) baseFull[baseLength - 1] = 0;

    PathText out(destination, destinationBytes);
    const int folderRoot = RootLength(folder);
    const int baseRoot = RootLength(baseFull);
    if (folderRoot != baseRoot || !SameUnits(folder, baseFull, folderRoot)) {
        out.Append(full);
        return 0;
    }
    const wchar_t *p = folder + folderRoot;
    const wchar_t *b = baseFull + baseRoot;
    for (;;) {
        p = SkipSeparators(p);
        b = SkipSeparators(b);
        const int length = ComponentLength(p);
        if (length == 0 || length != ComponentLength(b) || !SameUnits(p, b, length)) break;
        p += length;
        b += length;
    }
    for (b = SkipSeparators(b); *b != 0; b = SkipSeparators(b + ComponentLength(b))) out.Append(L"..\\");
    if (*p != 0) {
        out.Append(p);
        out.Append(L"\\");
    }
    out.Append(fileName);
    return 0;
}

int CreateRelativePathNarrow(const char *path, const char *base, char *destination, int destinationBytes)
{
    wchar_t widePath[PATH_BUFFER_UNITS], wideBase[PATH_BUFFER_UNITS], result[PATH_BUFFER_UNITS];
    const int status = CreateRelativePath(PathToWide(path, widePath, sizeof(widePath)),
                                          PathToWide(base, wideBase, sizeof(wideBase)), result, sizeof(result));
    PathToNarrow(result, destination, destinationBytes);
    return status;
}

// ---- Splitting ----------------------------------------------------------------------

int SplitFileNameAndDir(const wchar_t *path, wchar_t *fileName, int fileNameBytes, wchar_t *folder,
                        int folderBytes)
{
    const int cut = LastNameCut(path);
    if (fileName != nullptr) CopyUnitsBounded(fileName, fileNameBytes, path + cut + 1, WideTextLength(path + cut + 1));
    if (folder != nullptr) CopyUnitsBounded(folder, folderBytes, path, cut < 0 ? 0 : cut);
    return 0;
}

int SplitFileNameAndDirNarrow(const char *path, char *fileName, int fileNameBytes, char *folder, int folderBytes)
{
    wchar_t widePath[PATH_BUFFER_UNITS], wideName[PATH_BUFFER_UNITS], wideFolder[PATH_BUFFER_UNITS];
    SplitFileNameAndDir(PathToWide(path, widePath, sizeof(widePath)), wideName, sizeof(wideName), wideFolder,
                        sizeof(wideFolder));
    ToNarrowIfWanted(wideName, fileName, fileNameBytes);
    ToNarrowIfWanted(wideFolder, folder, folderBytes);
    return 0;
}

int SplitBaseNameAndExt(const wchar_t *path, wchar_t *baseName, int baseNameBytes, wchar_t *extension,
                        int extensionBytes)
{
    const wchar_t *name = path + LastNameCut(path) + 1;
    int dot = -1;
    for (int i = 0; name[i] != 0; ++i)
        if (name[i] == L'.') dot = i;
    const int nameLength = WideTextLength(name);
    if (baseName != nullptr)
        CopyUnitsBounded(baseName, MinBytes(baseNameBytes, NAME_PART_BYTES_WIDE), name, dot < 0 ? nameLength : dot);
    if (extension != nullptr)
        CopyUnitsBounded(extension, MinBytes(extensionBytes, NAME_PART_BYTES_WIDE), name + dot + 1,
                         dot < 0 ? 0 : nameLength - dot - 1);
    return 0;
}

int SplitBaseNameAndExtNarrow(const char *path, char *baseName, int baseNameBytes, char *extension,
                              int extensionBytes)
{
    wchar_t widePath[PATH_BUFFER_UNITS], wideBase[PATH_BUFFER_UNITS], wideExtension[PATH_BUFFER_UNITS];
    SplitBaseNameAndExt(PathToWide(path, widePath, sizeof(widePath)), wideBase, sizeof(wideBase), wideExtension,
                        sizeof(wideExtension));
    ToNarrowIfWanted(wideBase, baseName, MinBytes(baseNameBytes, NAME_PART_BYTES_NARROW));
    ToNarrowIfWanted(wideExtension, extension, MinBytes(extensionBytes, NAME_PART_BYTES_NARROW));
    return 0;
}

int AnalyseFilePath(const wchar_t *path, wchar_t *fullPath, int fullPathBytes, wchar_t *folder, int folderBytes,
                    wchar_t *fileName, int fileNameBytes, wchar_t *baseName, int baseNameBytes, wchar_t *extension,
                    int extensionBytes, const wchar_t *base)
{
    wchar_t full[PATH_BUFFER_UNITS], name[PATH_BUFFER_UNITS], dir[PATH_BUFFER_UNITS];
    MakeFullPath(path, full, sizeof(full), base);
    SplitFileNameAndDir(full, name, sizeof(name), dir, sizeof(dir));
    if (fullPath != nullptr) CopyUnitsBounded(fullPath, fullPathBytes, full, WideTextLength(full));
    if (folder != nullptr) CopyUnitsBounded(folder, folderBytes, dir, WideTextLength(dir));
    if (fileName != nullptr) CopyUnitsBounded(fileName, fileNameBytes, name, WideTextLength(name));
    SplitBaseNameAndExt(name, baseName, baseNameBytes, extension, extensionBytes);
    return 0;
}

int AnalyseFilePathNarrow(const char *path, char *fullPath, int fullPathBytes, char *folder, int folderBytes,
                          char *fileName, int fileNameBytes, char *baseName, int baseNameBytes, char *extension,
                          int extensionBytes, const char *base)
{
    wchar_t widePath[PATH_BUFFER_UNITS], wideBase[PATH_BUFFER_UNITS];
    wchar_t full[PATH_BUFFER_UNITS], dir[PATH_BUFFER_UNITS], name[PATH_BUFFER_UNITS];
    wchar_t stem[PATH_BUFFER_UNITS], ext[PATH_BUFFER_UNITS];
    AnalyseFilePath(PathToWide(path, widePath, sizeof(widePath)), full, sizeof(full), dir, sizeof(dir), name,
                    sizeof(name), stem, sizeof(stem), ext, sizeof(ext), PathToWide(base, wideBase, sizeof(wideBase)));
    ToNarrowIfWanted(full, fullPath, fullPathBytes);
    ToNarrowIfWanted(dir, folder, folderBytes);
    ToNarrowIfWanted(name, fileName, fileNameBytes);
    ToNarrowIfWanted(stem, baseName, MinBytes(baseNameBytes, NAME_PART_BYTES_NARROW));
    ToNarrowIfWanted(ext, extension, MinBytes(extensionBytes, NAME_PART_BYTES_NARROW));
    return 0;
}

int CopyPathRoot(const wchar_t *path, wchar_t *destination, int destinationBytes)
{
    return CopyUnitsBounded(destination, destinationBytes, path, RootLength(path));
}

int CopyFirstPathComponent(const wchar_t *path, wchar_t *destination, int destinationBytes)
{
    return CopyUnitsBounded(destination, destinationBytes, path, ComponentLength(path));
}

// ---- Backslashes ---------------------------------------------------------------------

int AppendBackslash(wchar_t *path, int bufferBytes)
{
    return AppendBackslashIn(ENCODING_UTF16LE, path, bufferBytes);
}

int AppendBackslashNarrow(char *path, int bufferBytes)
{
    return AppendBackslashIn(GetNarrowTextEncoding(), path, bufferBytes);
}

int BackslashToSlash(wchar_t *path)
{
    return BackslashToSlashIn(ENCODING_UTF16LE, path);
}

int BackslashToSlashNarrow(char *path)
{
    return BackslashToSlashIn(GetNarrowTextEncoding(), path);
}

// ---- Wildcards ------------------------------------------------------------------------

// "*" tries every later starting unit in turn; the first match wins.
int WildcardCompare(const wchar_t *text, const wchar_t *pattern)
{
    for (;; ++text, ++pattern) {
        if (*pattern == 0) return *text == 0 ? 0 : 1;
        if (*pattern == L'*') {
            if (pattern[1] == 0) return 0;
            for (; *text != 0; ++text)
                if (WildcardCompare(text, pattern + 1) == 0) return 0;
            return -1;
        }
        if (*pattern == L'?') {
            if (*text == 0) return -1;
            continue;
        }
        if (*pattern != *text) return static_cast<uint16_t>(*text) < static_cast<uint16_t>(*pattern) ? -1 : 1;
    }
}

int WildcardCompareNarrow(const char *text, const char *pattern)
{
    wchar_t wideText[PATH_BUFFER_UNITS], widePattern[PATH_BUFFER_UNITS];
    return WildcardCompare(PathToWide(text, wideText, sizeof(wideText)),
                           PathToWide(pattern, widePattern, sizeof(widePattern)));
}

} // namespace Quarn
