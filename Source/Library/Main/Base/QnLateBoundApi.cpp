// Loading and freeing of the late-bound system function table. Library
// start-up loads it after the encodings and the sine table; library end frees
// it last of all, after the heaps. The millisecond clock and the log sink may
// load it earlier on demand. Only the main thread writes the table, while no
// worker runs, so it has no lock.

#include "Base/QnLateBoundApi.h"

#include "Base/QnASyncLoad.h"

#include <cstddef>
#include <cstring>
#include <iterator>

namespace Quarn {

LateBoundApiTable LateBoundApi;

namespace {

struct LateBoundFunction {
    const char *name;
    size_t offset;
};

struct LateBoundLibrary {
    const wchar_t *file;
    size_t handleOffset;
    const LateBoundFunction *functions;
    size_t count;
    // Some groups are looked up even when their library failed to load: the
    // look-ups then fail and leave null entries.
    bool lookUpAlways;
};

#define QN_LATE_BOUND_ENTRY(name, result, parameters) {#name, offsetof(LateBoundApiTable, name)},
#define QN_LATE_BOUND_ENTRY_LIST(handle, file, functions, always) \
    const LateBoundFunction handle##Functions[] = {functions(QN_LATE_BOUND_ENTRY)};
QN_LATE_BOUND_LIBRARIES(QN_LATE_BOUND_ENTRY_LIST)

#define QN_LATE_BOUND_LIBRARY(handle, file, functions, always) \
    {file, offsetof(LateBoundApiTable, handle), handle##Functions, std::size(handle##Functions), always},
const LateBoundLibrary Libraries[] = {QN_LATE_BOUND_LIBRARIES(QN_LATE_BOUND_LIBRARY)};

#define QN_LATE_BOUND_INDEX(handle, file, functions, always) Library_##handle,
enum LibraryIndex { QN_LATE_BOUND_LIBRARIES(QN_LATE_BOUND_INDEX) };

// Freeing runs in its own order, not the reverse of loading.
const LibraryIndex FreeOrder[] = {Library_dwmapi, Library_user32, Library_ws2_32,   Library_imm32, Library_winmm,
                                  Library_kernel32, Library_ole32, Library_oleaut32, Library_comctl32,
                                  Library_gdi32, Library_ntdll,  Library_mfplat,   Library_mfreadwrite,
                                  Library_propsys};
static_assert(std::size(FreeOrder) == std::size(Libraries));

// The table is written through byte offsets so that one loop serves every
// typed entry.
unsigned char *TableSlot(size_t offset)
{
    return reinterpret_cast<unsigned char *>(&LateBoundApi) + offset;
}

HMODULE LoadedHandle(const LateBoundLibrary &library)
{
    HMODULE handle;
    std::memcpy(&handle, TableSlot(library.handleOffset), sizeof handle);
    return handle;
}

void StoreHandle(const LateBoundLibrary &library, HMODULE handle)
{
    std::memcpy(TableSlot(library.handleOffset), &handle, sizeof handle);
}

void StoreEntry(const LateBoundFunction &function, FARPROC entry)
{
    std::memcpy(TableSlot(function.offset), &entry, sizeof entry);
}

} // namespace

int LoadLateBoundApis()
{
    for (const LateBoundLibrary &library : Libraries) {
        if (LoadedHandle(library) != nullptr) continue;
        const HMODULE handle = LoadLibraryW(library.file);
        StoreHandle(library, handle);
        if (handle == nullptr && !library.lookUpAlways) continue;
        for (size_t i = 0; i < library.count; ++i) {
            const LateBoundFunction &function = library.functions[i];
            StoreEntry(function, handle != nullptr ? GetProcAddress(handle, function.name) : nullptr);
        }
    }
    return 0;
}

int FreeLateBoundApis()
{
    for (LibraryIndex index : FreeOrder) {
        const LateBoundLibrary &library = Libraries[index];
        const HMODULE handle = LoadedHandle(library);
        if (handle == nullptr) continue;
        FreeLibrary(handle);
        StoreHandle(library, nullptr);
        for (size_t i = 0; i < library.count; ++i) StoreEntry(library.functions[i], nullptr);
    }
    return 0;
}

// ---- COM objects made on the main thread -----------------------------------

namespace {

// The arguments travel by value: the caller's ids may live anywhere, and the
// request is served while the calling worker sleeps.
struct CreateInstanceRequest {
    MainThreadRequest header;
    CLSID classId;
    IUnknown *outer;
    DWORD classContext;
    IID interfaceId;
    void **object;
};

int CreateInstanceOnMainThread(MainThreadRequest *request)
{
    const CreateInstanceRequest *create = reinterpret_cast<const CreateInstanceRequest *>(request);
    return static_cast<int>(LateBoundApi.CoCreateInstance(create->classId, create->outer, create->classContext,
                                                          create->interfaceId, create->object));
}

} // namespace

HRESULT CoCreateInstanceOnMainThread(const CLSID *classId, IUnknown *outer, DWORD classContext, const IID *interfaceId,
                                     void **object, int onMainThread)
{
    if (!onMainThread) return LateBoundApi.CoCreateInstance(*classId, outer, classContext, *interfaceId, object);
    CreateInstanceRequest request{};
    request.header.callback = CreateInstanceOnMainThread;
    request.classId = *classId;
    request.outer = outer;
    request.classContext = classContext;
    request.interfaceId = *interfaceId;
    request.object = object;
    return static_cast<HRESULT>(RunOnMainThread(&request.header));
}

} // namespace Quarn
