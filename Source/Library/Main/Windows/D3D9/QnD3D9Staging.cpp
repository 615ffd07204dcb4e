// The staging pools of the Direct3D 9 back end: system-memory surfaces and
// textures lent to the uploads (QnD3D9Upload.cpp) and the draw-target reads,
// kept after their return for the next transfer of the same key and released
// when idle for 2,000 ms (the message pump's housekeeping trims textures,
// then surfaces), when a full table needs room, or when the front end
// releases everything. The tables are touched on the main thread only: a
// worker's acquire and return are posted there.

#include "Windows/D3D9/QnD3D9Texture.h"

#include "Base/QnASyncLoad.h"
#include "Base/QnLibraryFlags.h"
#include "Base/QnMainThreadCall.h"
#include "Base/QnThread.h"
#include "Quarn/QnMemory.h"
#include "Quarn/QnSystem.h"
#include "System/QnSystem.h"

namespace Quarn {

// Holds both tables with their counts and the two once-only report flags; zero-initialised, so
// every entry starts free, both counts at 0, and neither failure listing written yet.
D3D9StagingPoolRecord D3D9StagingPool = {};

namespace {

struct SurfaceKey {
    int width, height;
    D3DFORMAT format;
};
// An entry is reused only when every field matches, so a cube map and a plain texture of the same
// size, or the same size with a different mip count, never share an object.
struct TextureKey {
    int cubeMap, width, height, levels;
    D3DFORMAT format;
};

bool SameKey(const D3D9StagingSurfaceEntry &e, const SurfaceKey &k)
{
    return e.width == k.width && e.height == k.height && e.format == k.format;
}
bool SameKey(const D3D9StagingTextureEntry &e, const TextureKey &k)
{
    return e.cubeMap == k.cubeMap && e.width == k.width && e.height == k.height && e.levels == k.levels &&
           e.format == k.format;
}

// The entry keeps the key in narrower fields: width and height as 16-bit values, the cube flag and
// level count as 8-bit values.
void WriteKey(D3D9StagingSurfaceEntry &e, const SurfaceKey &k)
{
    e.width = static_cast<int16_t>(k.width);
    e.height = static_cast<int16_t>(k.height);
    e.format = k.format;
}
void WriteKey(D3D9StagingTextureEntry &e, const TextureKey &k)
{
    e.cubeMap = static_cast<uint8_t>(k.cubeMap);
    e.width = static_cast<int16_t>(k.width);
    e.height = static_cast<int16_t>(k.height);
    e.levels = static_cast<uint8_t>(k.levels);
    e.format = k.format;
}

// Once the device is gone, so is "d3d9.dll": its objects are only forgotten.
template <class Object> void ReleaseObject(Object *&object)
{
    if (object != nullptr && D3D9DeviceState.device != nullptr) G_D3D9_ApiReleaseDirect(object);
    object = nullptr;
}
void ReleaseObject(D3D9StagingSurfaceEntry &e) { ReleaseObject(e.surface); }
void ReleaseObject(D3D9StagingTextureEntry &e) { ReleaseObject(e.texture); }

int CreateObject(D3D9StagingSurfaceEntry *e) { return G_D3D9_CreateStagingSurfaceObject(e); }
int CreateObject(D3D9StagingTextureEntry *e) { return G_D3D9_CreateStagingTextureObject(e); }

// One table of either kind: its entries and its count.
template <class Entry> struct Table {
    // The count is a reference into the pool record, so every change made through a Table writes
    // straight back to the pool.
    Entry *entries;
    int32_t &count;
};
Table<D3D9StagingSurfaceEntry> Surfaces() { return {D3D9StagingPool.surfaces, D3D9StagingPool.surfaceCount}; }
Table<D3D9StagingTextureEntry> Textures() { return {D3D9StagingPool.textures, D3D9StagingPool.textureCount}; }

// Calls visit(index) for every occupied entry; the walk ends after as many
// occupied entries as the table counts, so free entries may lie between.
template <class Entry, class Visit> void ForEachOccupied(Table<Entry> table, Visit visit)
{
    const int count = table.count;
    for (int i = 0, seen = 0; i < D3D9_STAGING_ENTRIES && seen < count; ++i) {
        if (!table.entries[i].occupied) continue;
        ++seen;
        visit(i);
    }
}

// Zeroing useCount leaves nothing of the old entry for the eviction ranking in Acquire, and
// clearing occupied makes the slot a hole that the next Acquire may fill.
template <class Entry> void ClearEntry(Entry &e)
{
    ReleaseObject(e);
    e.occupied = 0;
    e.inUse = 0;
    e.useCount = 0;
}

// Releases the entries pick says yes to; 0.
template <class Entry, class Pick> int ReleaseWhere(Table<Entry> table, Pick pick)
{
    int released = 0;
    ForEachOccupied(table, [&](int i) {
        Entry &e = table.entries[i];
        if (!pick(e)) return;
        ClearEntry(e);
        ++released;
    });
    // The walk snapshots the count before it starts, so the count drops only once, by the total,
    // after the walk.
    table.count -= released;
    // Returns 0 however many entries went, including none.
    return 0;
}

template <class Entry> int ReleaseAll(Table<Entry> table, int onlyIdle)
{
    // With onlyIdle nonzero, lent entries stay; with 0, lent entries are released as well.
    return ReleaseWhere(table, [onlyIdle](const Entry &e) { return !(onlyIdle && e.inUse); });
}

template <class Entry> int Trim(Table<Entry> table)
{
    if (!IsMainThread()) return -1;
    const uint32_t now = static_cast<uint32_t>(GetMillisecondCount());
    return ReleaseWhere(table, [now](const Entry &e) {
        // The signed difference of unsigned stamps survives the millisecond counter wrapping: a
        // return at 0xFFFFFFF0 seen at now = 5 gives 21 ms idle, not a huge number.
        return !e.inUse && static_cast<int32_t>(now - e.lastReturn) >= D3D9_STAGING_IDLE_MS;
    });
}

// Returns the lent entry's index or -1, marking it in use; the caller hands the index back through
// Return.
template <class Entry, class Key> int Acquire(Table<Entry> table, const Key &key)
{
    int matches = 0, firstFree = -1, last = -1, found = -1;
    const int count = table.count;
    // One walk finds the first idle entry of the key, counts its lent ones, and notes the first
    // hole and the last occupied slot for placing a new entry.
    for (int i = 0, seen = 0; i < D3D9_STAGING_ENTRIES && seen < count; ++i) {
        Entry &e = table.entries[i];
        if (!e.occupied) {
            if (firstFree < 0) firstFree = i;
            continue;
        }
        ++seen;
        last = i;
        if (!SameKey(e, key)) continue;
        ++matches;
        if (!e.inUse) {
            found = i;
            break;
        }
        // Once this many entries of the key are all lent, nothing new is made even if the table
        // has room, and -1 sends WaitFor round again until one comes back.
        if (matches == D3D9_STAGING_KEY_MAX) return -1;
    }
    if (found >= 0) {
        table.entries[found].inUse = 1;
        ++table.entries[found].useCount;
        return found;
    }

    int index;
    if (table.count >= D3D9_STAGING_ENTRIES) {
        // Full: the idle entry used least often makes room, the later one on a tie.
        index = -1;
        for (int i = 0; i < D3D9_STAGING_ENTRIES; ++i) {
            const Entry &e = table.entries[i];
            if (e.inUse) continue;
            // Idle use counts 3, 1, 1 in slots 0 to 2 pick slot 2.
            if (index < 0 || e.useCount <= table.entries[index].useCount) index = i;
        }
        // Every entry is lent, so nothing can be evicted.
        if (index < 0) return -1;
        ClearEntry(table.entries[index]);
        --table.count;
    } else {
        // Holes only count before the last occupied slot: with slots 0 and 2 occupied (count 2),
        // the walk meets slot 1 first and fills it; with slots 0 and 1 occupied, last is 1 and the
        // entry goes to slot 2.
        index = firstFree >= 0 ? firstFree : last + 1;
    }

    Entry &e = table.entries[index];
    WriteKey(e, key);
    // A new entry starts at 1 and each reuse adds 1, which is what the eviction above ranks by.
    e.useCount = 1;
    if (CreateObject(&e) != 0) {
        // Memory may be held by idle objects: give them back and try once more.
        ReleaseAll(table, 1);
        if (CreateObject(&e) != 0) {
            // The slot stays unoccupied and the count unchanged, so the failed attempt takes no
            // place in the table.
            e.useCount = 0;
            return -1;
        }
    }
    // An entry becomes occupied only once its object exists.
    e.occupied = 1;
    e.inUse = 1;
    ++table.count;
    return index;
}

template <class Entry> int Return(Table<Entry> table, int index)
{
    // An index out of range, or one not currently lent, is ignored; the result is 0 either way.
    if (index < 0 || index >= D3D9_STAGING_ENTRIES) return 0;
    Entry &e = table.entries[index];
    if (e.occupied && e.inUse) {
        e.inUse = 0;
        // The stamp is what Trim measures idleness from.
        e.lastReturn = static_cast<uint32_t>(GetMillisecondCount());
    }
    return 0;
}

int AcquireSurfaceOnMainThread(MainThreadRequest *request)
{
    // Runs the public call on the main thread with the arguments the request carries.
    return RunPostedCall(request, &G_D3D9_AcquireStagingSurface);
}
int AcquireTextureOnMainThread(MainThreadRequest *request)
{
    return RunPostedCall(request, &G_D3D9_AcquireStagingTexture);
}
int ReleaseSurfaceOnMainThread(MainThreadRequest *request)
{
    return RunPostedCall(request, &G_D3D9_ReleaseStagingSurface);
}
int ReleaseTextureOnMainThread(MainThreadRequest *request)
{
    return RunPostedCall(request, &G_D3D9_ReleaseStagingTexture);
}

// The figures every creation failure names: error, key, and the engine's
// tracked allocations.
constexpr wchar_t SurfaceFailure[] =
    L"メモリサーフェスの作成に失敗しました PosNo.%d  エラーコード:0x%08x SizeX:%d SizeY:%d Format:%d "
    L"総メモリ確保数:%d 総確保メモリサイズ:%dByte(%dKByte)";
constexpr wchar_t CubeTextureFailure[] =
    L"メモリキューブマップテクスチャの作成に失敗しました  エラーコード:0x%08x SizeX:%d SizeY:%d Format:%d "
    L"総メモリ確保数:%d 総確保メモリサイズ:%dByte(%dKByte)";
constexpr wchar_t TextureFailure[] =
    L"メモリテクスチャの作成に失敗しました  エラーコード:0x%08x SizeX:%d SizeY:%d Format:%d "
    L"総メモリ確保数:%d 総確保メモリサイズ:%dByte(%dKByte)";

} // namespace

// ---- Borrowing and returning -------------------------------------------------------------------

int G_D3D9_AcquireStagingSurface(int width, int height, D3DFORMAT format, int async)
{
    // The posted arguments end in 0 for async, so the run on the main thread acquires directly
    // instead of posting again.
    if (async) return PostCallToMainThread(&AcquireSurfaceOnMainThread, width, height, format, 0);
    return Acquire(Surfaces(), SurfaceKey{width, height, format});
}

int G_D3D9_AcquireStagingTexture(int cubeMap, int width, int height, int levels, D3DFORMAT format, int async)
{
    if (async) return PostCallToMainThread(&AcquireTextureOnMainThread, cubeMap, width, height, levels, format, 0);
    // Any nonzero cube flag becomes 1, so callers passing different nonzero values still match the
    // same entries.
    return Acquire(Textures(), TextureKey{cubeMap != 0 ? 1 : 0, width, height, levels, format});
}

int G_D3D9_AcquirePieceStagingTexture(const ORIGIMAGE *image, const TEXTUREPIECE *piece, int async)
{
    // The key is the piece's texture size with the image's mip count and table format.
    return G_D3D9_AcquireStagingTexture(image->request.cubeMap, piece->textureWidth, piece->textureHeight,
                                        image->hardware.mipCount, G_D3D9_ImageTableFormat(image), async);
}

int G_D3D9_ReleaseStagingSurface(int index, int async)
{
    if (async) return PostCallToMainThread(&ReleaseSurfaceOnMainThread, index, 0);
    return Return(Surfaces(), index);
}

int G_D3D9_ReleaseStagingTexture(int index, int async)
{
    if (async) return PostCallToMainThread(&ReleaseTextureOnMainThread, index, 0);
    return Return(Textures(), index);
}

namespace {

// The wait of the uploads: the main thread keeps the window alive while
// another upload or a read holds every entry of the key.
template <class Try> int WaitFor(Try attempt, int async)
{
    for (;;) {
        const int index = attempt();
        if (index >= 0) return index;
        // Posted attempts and threads other than the main one cannot pump the window, so only a
        // quit request ends their wait.
        if (async || !IsMainThread()) {
            if (LibraryFlags.quitRequested) return -1;
        } else if (PumpWindowMessages() != 0) {
            return -1;
        }
        // Each failed attempt yields 1 ms before the next one, so the loop does not spin.
        SleepMilliseconds(1);
    }
}

} // namespace

int G_D3D9_WaitStagingSurface(int width, int height, D3DFORMAT format, int async)
{
    // The attempt passes async on, so every retry from a worker is posted to the main thread
    // again.
    return WaitFor([&] { return G_D3D9_AcquireStagingSurface(width, height, format, async); }, async);
}

int G_D3D9_WaitPieceStagingTexture(const ORIGIMAGE *image, const TEXTUREPIECE *piece, int async)
{
    return WaitFor([&] { return G_D3D9_AcquirePieceStagingTexture(image, piece, async); }, async);
}

// ---- Releasing ----------------------------------------------------------------------------------

int G_D3D9_ReleaseAllStagingSurfaces(int onlyIdle) { return ReleaseAll(Surfaces(), onlyIdle); }
int G_D3D9_ReleaseAllStagingTextures(int onlyIdle) { return ReleaseAll(Textures(), onlyIdle); }
// Off the main thread these trims return -1 and release nothing.
int G_D3D9_TrimStagingSurfaces() { return Trim(Surfaces()); }
int G_D3D9_TrimStagingTextures() { return Trim(Textures()); }

int G_D3D9_ReleaseStagingPool()
{
    // An entry lent to an upload still running on a loading thread stays
    // until it comes back (then the housekeeping or the device's end takes
    // it): released under that upload, its next lock found no object.
    G_D3D9_ReleaseAllStagingTextures(1);
    G_D3D9_ReleaseAllStagingSurfaces(1);
    return 0;
}

// ---- Creating the objects ---------------------------------------------------------------------

int G_D3D9_CreateStagingSurfaceObject(D3D9StagingSurfaceEntry *entry)
{
    // Cleared first, so every failure path leaves the entry without a surface.
    entry->surface = nullptr;
    if (D3D9DeviceState.device == nullptr) return -1;
    const HRESULT result = G_D3D9_ApiCreateOffscreenPlainSurfaceDirect(
        static_cast<UINT>(entry->width), static_cast<UINT>(entry->height), entry->format, D3DPOOL_SYSTEMMEM,
        &entry->surface, nullptr);
    // Success needs both a succeeding result and a returned surface.
    if (SUCCEEDED(result) && entry->surface != nullptr) return 0;
    entry->surface = nullptr;
    // Read once, so the byte figure and the KByte figure describe the same total; 5,000 bytes log
    // as 4 KByte by integer division.
    const int total = GetAllocatedTotal();
    auto report = [&](int position) {
        WriteLogFormatUtf16(SurfaceFailure, position, static_cast<unsigned>(result), entry->width, entry->height,
                            static_cast<int>(entry->format), GetAllocationCount(), total, total / 1024);
    };
    report(1);
    D3D9StagingPoolRecord &pool = D3D9StagingPool;
    // Only the first surface failure of the pool adds the count and a line for each occupied
    // entry; nothing shown here clears the flag, so later failures log the single line only.
    if (!pool.surfaceReportWritten) {
        pool.surfaceReportWritten = 1;
        report(2);
        WriteLogFormatUtf16(L"非管理テクスチャへのデータ転送用システムメモリ配置サーフェスの数：%d", pool.surfaceCount);
        ForEachOccupied(Surfaces(), [&](int i) {
            const D3D9StagingSurfaceEntry &e = pool.surfaces[i];
            WriteLogFormatWide(L"No%d. UseFlag:%d UseCount:%d SizeX:%d SizeY:%d Format:%d", i, e.inUse,
                               static_cast<int>(e.useCount), e.width, e.height, static_cast<int>(e.format));
        });
    }
    return -1;
}

int G_D3D9_CreateStagingTextureObject(D3D9StagingTextureEntry *entry)
{
    entry->texture = nullptr;
    if (D3D9DeviceState.device == nullptr) return -1;
    HRESULT result;
    if (entry->cubeMap) {
        IDirect3DCubeTexture9 *cube = nullptr;
        // A cube texture is created from the width alone; the entry's height is not passed.
        result = G_D3D9_ApiCreateCubeTextureDirect(static_cast<UINT>(entry->width), entry->levels,
                                                   D3DUSAGE_DYNAMIC, entry->format, D3DPOOL_SYSTEMMEM, &cube, nullptr);
        entry->texture = SUCCEEDED(result) ? cube : nullptr;
    } else {
        IDirect3DTexture9 *plain = nullptr;
        result = G_D3D9_ApiCreateTextureDirect(static_cast<UINT>(entry->width), static_cast<UINT>(entry->height),
                                               entry->levels, D3DUSAGE_DYNAMIC, entry->format, D3DPOOL_SYSTEMMEM,
                                               &plain, nullptr);
        entry->texture = SUCCEEDED(result) ? plain : nullptr;
    }
    // Either branch leaves texture null on failure, so this one test covers both.
    if (entry->texture != nullptr) return 0;
    const int total = GetAllocatedTotal();
    auto report = [&](const wchar_t *format) {
        WriteLogFormatUtf16(format, static_cast<unsigned>(result), entry->width, entry->height,
                            static_cast<int>(entry->format), GetAllocationCount(), total, total / 1024);
    };
    // Cube failures log their line and return without the pool listing.
    if (entry->cubeMap) {
        report(CubeTextureFailure);
        return -1;
    }
    report(TextureFailure);
    D3D9StagingPoolRecord &pool = D3D9StagingPool;
    // As with surfaces, the listing of every occupied texture entry is written on the first
    // plain-texture failure only.
    if (!pool.textureReportWritten) {
        pool.textureReportWritten = 1;
        report(TextureFailure);
        WriteLogFormatUtf16(L"非管理テクスチャへのデータ転送用システムメモリ配置テクスチャの数：%d", pool.textureCount);
        ForEachOccupied(Textures(), [&](int i) {
            const D3D9StagingTextureEntry &e = pool.textures[i];
            WriteLogFormatWide(L"No%d. UseFlag:%d UseCount:%d CubeMap:%d SizeX:%d SizeY:%d MipMapCount:%d Format:%d",
                               i, e.inUse, static_cast<int>(e.useCount), e.cubeMap, e.width, e.height, e.levels,
                               static_cast<int>(e.format));
        });
    }
    return -1;
}

} // namespace Quarn
