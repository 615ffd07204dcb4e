// Listing the system's font faces: every face (optionally the Japanese ones
// only), the faces of one char set, or the styles of one face, and whether a
// face exists. Two cores, UTF-16 and narrow, run the platform enumeration
// (Windows/Font/QnFontWin.cpp) over a list that grows as names arrive and
// copy the names out into the caller's entries of 64 units (or bytes);
// without a buffer they only count. The public listing functions,
// CheckFontName[W] and the platform font's char-set check go through them.

#include "Font/QnFont.h"

#include "Base/QnCharString.h"
#include "Base/QnMemory.h"
#include "Base/QnRuntime.h"

#include <cstring>
#include <cwchar>

namespace Quarn {

namespace {

// Narrow face names of up to this many units convert on the stack.
constexpr int STACK_FACE_BYTES = 1024;
constexpr int STACK_FACE_UNITS = STACK_FACE_BYTES / 2 - 16;
constexpr int FIRST_LIST_CAPACITY = 64;

struct GatheredNames {
    FontNameList list = {};
    int count = 0;
    ~GatheredNames() { QN_FREE(list.names); }
};

// Runs the enumeration of one mode into the list: -1 when memory ran out.
int GatherFontNames(GatheredNames *out, int maxCount, int japaneseOnly, int byCharSet, int charSetId,
                    const wchar_t *faceName)
{
    FontEnumContext context = {};
    context.list = &out->list;
    context.maximum = maxCount;
    context.japaneseOnly = byCharSet ? 0 : japaneseOnly;
    context.faceFilter = faceName;
    EnumerateFontNames(&context, byCharSet, charSetId);
    out->count = context.count;
    return out->list.failed ? -1 : context.count;
}

// The face name of a narrow call in UTF-16: on the stack while units + 16
// fit 512, else in a tracked allocation of 2 x units + 32 bytes.
class WideFaceName {
public:
    explicit WideFaceName(const char *name)
    {
        if (name == nullptr) return;
        const TextEncoding narrow = GetNarrowTextEncoding();
        const int64_t units = TxStrLen(narrow, name);
        void *buffer = stack_;
        int64_t size = STACK_FACE_BYTES;
        if (units > STACK_FACE_UNITS) {
            size = 2 * units + 32;
            allocated_ = size <= INT32_MAX ? QN_ALLOC(static_cast<size_t>(size)) : nullptr;
            if (allocated_ == nullptr) {
                failed_ = true;
                return;
            }
            buffer = allocated_;
        }
        TranscodeText(name, narrow, buffer, static_cast<int>(size), GetWideTextEncoding());
        text_ = static_cast<const wchar_t *>(buffer);
    }
    ~WideFaceName() { QN_FREE(allocated_); }
    WideFaceName(const WideFaceName &) = delete;
    WideFaceName &operator=(const WideFaceName &) = delete;
    bool failed() const { return failed_; }
    const wchar_t *get() const { return text_; }

private:
    alignas(wchar_t) char stack_[STACK_FACE_BYTES];
    void *allocated_ = nullptr;
    const wchar_t *text_ = nullptr;
    bool failed_ = false;
};

} // namespace

bool AddFontEnumName(FontEnumContext *context, const wchar_t *name)
{
    FontNameList &list = *context->list;
    for (int i = 0; i < context->count; ++i)
        if (std::wcscmp(list.names[i], name) == 0) return true;
    if (context->count == list.capacity) {
        const int64_t capacity = list.capacity == 0 ? FIRST_LIST_CAPACITY : int64_t(list.capacity) * 2;
        const int64_t bytes = capacity * int64_t(sizeof list.names[0]);
        auto *grown = bytes <= INT32_MAX ? static_cast<wchar_t(*)[FONT_ENUM_NAME_UNITS]>(QN_ALLOC(static_cast<size_t>(bytes)))
                                         : nullptr;
        if (grown == nullptr) {
            list.failed = 1;
            return false;
        }
        if (list.names != nullptr) std::memcpy(grown, list.names, sizeof list.names[0] * static_cast<size_t>(context->count));
        QN_FREE(list.names);
        list.names = grown;
        list.capacity = static_cast<int32_t>(capacity);
    }
    wchar_t *entry = list.names[context->count];
    int i = 0;
    for (; i < FONT_ENUM_NAME_UNITS - 1 && name[i] != 0; ++i) entry[i] = name[i];
    entry[i] = 0;
    ++context->count;
    return context->maximum == 0 || context->count < context->maximum;
}

// ---- The cores -----------------------------------------------------------------------------------

int ListFontNamesCoreW(wchar_t *buffer, int maxCount, int japaneseOnly, int byCharSet, int charSetId,
                       const wchar_t *faceName, int checkOnly)
{
    if (checkOnly) {
        FontEnumContext context = {};
        context.faceFilter = faceName;
        EnumerateFontNames(&context, 1, charSetId);
        return context.found;
    }
    if (maxCount < 0) return -1;
    GatheredNames gathered;
    const int count = GatherFontNames(&gathered, maxCount, japaneseOnly, byCharSet, charSetId, faceName);
    if (count > 0 && buffer != nullptr)
        std::memcpy(buffer, gathered.list.names, sizeof gathered.list.names[0] * static_cast<size_t>(count));
    return count;
}

int ListFontNamesCore(char *buffer, int maxCount, int japaneseOnly, int byCharSet, int charSetId, const char *faceName,
                      int checkOnly)
{
    const WideFaceName face(faceName);
    if (face.failed()) return -1;
    if (checkOnly || buffer == nullptr)
        return ListFontNamesCoreW(nullptr, maxCount, japaneseOnly, byCharSet, charSetId, face.get(), checkOnly);
    if (maxCount < 0) return -1;
    GatheredNames gathered;
    const int count = GatherFontNames(&gathered, maxCount, japaneseOnly, byCharSet, charSetId, face.get());
    for (int i = 0; i < count; ++i) {
        char *entry = buffer + static_cast<size_t>(i) * FONT_ENUM_NAME_UNITS;
        std::memset(entry, 0, FONT_ENUM_NAME_UNITS);
        TranscodeText(gathered.list.names[i], GetWideTextEncoding(), entry, FONT_ENUM_NAME_UNITS, GetNarrowTextEncoding());
    }
    return count;
}

// ---- The public members --------------------------------------------------------------------------

int ListFontNamesW(wchar_t *buffer, int maxCount, int japaneseOnly)
{
    return ListFontNamesCoreW(buffer, maxCount, japaneseOnly, 0, -1, nullptr, 0);
}

int ListFontNames(char *buffer, int maxCount, int japaneseOnly)
{
    return ListFontNamesCore(buffer, maxCount, japaneseOnly, 0, -1, nullptr, 0);
}

int ListFontNamesByCharSetW(wchar_t *buffer, int maxCount, int charSetId)
{
    return ListFontNamesCoreW(buffer, maxCount, 0, 1, charSetId, nullptr, 0);
}

int ListFontNamesByCharSet(char *buffer, int maxCount, int charSetId)
{
    return ListFontNamesCore(buffer, maxCount, 0, 1, charSetId, nullptr, 0);
}

int ListFontFaceNamesW(wchar_t *buffer, int maxCount, const wchar_t *faceName, int charSetId)
{
    if (faceName == nullptr) return -1;
    return ListFontNamesCoreW(buffer, maxCount, 0, 1, charSetId, faceName, 0);
}

int ListFontFaceNames(char *buffer, int maxCount, const char *faceName, int charSetId)
{
    if (faceName == nullptr) return -1;
    return ListFontNamesCore(buffer, maxCount, 0, 1, charSetId, faceName, 0);
}

int CheckFontNameW(const wchar_t *faceName, int charSetId)
{
    if (faceName == nullptr) return 0;
    return ListFontNamesCoreW(nullptr, 0, 0, 1, charSetId, faceName, 1);
}

int CheckFontName(const char *faceName, int charSetId)
{
    if (faceName == nullptr) return 0;
    const int found = ListFontNamesCore(nullptr, 0, 0, 1, charSetId, faceName, 1);
    return found > 0 ? 1 : 0;
}

} // namespace Quarn
