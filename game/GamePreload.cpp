// The loads made ahead of a scene and the loads a scene keeps for the next
// build of it (see GamePreload.h). Owns PreloadState: the handles waiting
// to be taken, and what the live scene took, in order. The scene table and
// the scene machine call the bracket and the keeping; scenes call the
// preloads from their fade-outs and take their files in their constructors.

#include "GamePreload.h"

#include "Quarn.h"

#include <cstring>

namespace {

constexpr int PRELOAD_MAX = 1024;
constexpr int PRELOAD_PATH_BYTES = 64;
constexpr int32_t GRAPH_FILE = -1;   // the bufferCount of an entry that is a graph

struct PreloadEntry {
    char path[PRELOAD_PATH_BYTES];
    int32_t bufferCount;   // GRAPH_FILE for a graph
    int32_t handle;
};

struct PreloadList {
    PreloadEntry entries[PRELOAD_MAX];
    int32_t count;
};

struct PreloadStateRecord {
    PreloadList waiting;   // made ahead, not taken yet
    PreloadList taken;     // what the live scene took or loaded, for keeping
};

PreloadStateRecord PreloadState;

// A path too long for an entry is never made ahead nor kept: it loads in
// the constructor as it always did.
bool Add(PreloadList &list, const char *path, int32_t bufferCount, int32_t handle)
{
    if (list.count == PRELOAD_MAX || std::strlen(path) >= PRELOAD_PATH_BYTES) return false;
    PreloadEntry &entry = list.entries[list.count++];
    std::strcpy(entry.path, path);
    entry.bufferCount = bufferCount;
    entry.handle = handle;
    return true;
}

// The first waiting entry of that file, removed; -1 when there is none.
int32_t Remove(PreloadList &list, const char *path, int32_t bufferCount)
{
    for (int32_t i = 0; i < list.count; ++i) {
        PreloadEntry &entry = list.entries[i];
        if (entry.bufferCount != bufferCount || std::strcmp(entry.path, path) != 0) continue;
        const int32_t handle = entry.handle;
        std::memmove(&entry, &entry + 1, sizeof(PreloadEntry) * static_cast<size_t>(list.count - i - 1));
        --list.count;
        return handle;
    }
    return -1;
}

// Until the handle's load has ended; the pump serves the loaders meanwhile
// (a load may need the main thread). False when the load failed.
bool WaitUntilLoaded(int32_t handle)
{
    while (Quarn::IsHandleLoading(handle) == 1)
        if (Quarn::PumpWindowMessagesLocked() != 0) break;
    return Quarn::IsHandleLoading(handle) == 0;
}

void Release(const PreloadEntry &entry)
{
    if (entry.bufferCount == GRAPH_FILE)
        Quarn::ReleaseGraph(entry.handle, 0);
    else
        Quarn::DeleteSoundHandle(entry.handle, 0);
}

// Queued on the loading threads, kept through the releases of everything.
template <typename Load> void Preload(const char *path, int32_t bufferCount, Load load)
{
    const int wasAsync = Quarn::IsAsyncLoadEnabled();
    Quarn::SetAsyncLoadEnabled(1);
    const int32_t handle = load();
    Quarn::SetAsyncLoadEnabled(wasAsync);
    if (handle == -1) return;
    if (!Add(PreloadState.waiting, path, bufferCount, handle)) Release({{}, bufferCount, handle});
}

// The waiting handle of that file, the scene's own from now on; else a
// load now. A load made ahead that failed is made again here, so that the
// failure shows (and logs) as the constructor's own.
template <typename Load, typename Own> int32_t Take(const char *path, int32_t bufferCount, Load load, Own own)
{
    int32_t handle = Remove(PreloadState.waiting, path, bufferCount);
    if (handle != -1 && WaitUntilLoaded(handle))
        own(handle);
    else
        handle = load();
    if (handle != -1) Add(PreloadState.taken, path, bufferCount, handle);
    return handle;
}

} // namespace

void PreloadGraph(const char *path)
{
    Preload(path, GRAPH_FILE, [&] {
        Quarn::SetNewGraphKeep(1);
        const int32_t graph = Quarn::LoadImageAsGraph(path, 0);
        Quarn::SetNewGraphKeep(0);
        return graph;
    });
}

void PreloadSound(const char *path, int bufferCount)
{
    Preload(path, bufferCount, [&] {
        Quarn::SetCreateSoundKeep(1);
        const int32_t sound = Quarn::LoadSoundFile(path, bufferCount, -1);
        Quarn::SetCreateSoundKeep(0);
        return sound;
    });
}

int32_t TakeGraph(const char *path)
{
    return Take(
        path, GRAPH_FILE, [&] { return Quarn::LoadImageAsGraph(path, 0); },
        [](int32_t graph) { Quarn::SetGraphKeep(graph, 0); });
}

int32_t TakeSound(const char *path, int bufferCount)
{
    return Take(
        path, bufferCount, [&] { return Quarn::LoadSoundFile(path, bufferCount, -1); },
        [](int32_t sound) { Quarn::SetSoundHandleKeep(sound, 0); });
}

void KeepSceneLoads()
{
    PreloadList &taken = PreloadState.taken;
    for (int32_t i = 0; i < taken.count; ++i) {
        const PreloadEntry &entry = taken.entries[i];
        if (entry.bufferCount == GRAPH_FILE) {
            if (Quarn::SetGraphKeep(entry.handle, 1) != 0) continue;
        } else {
            Quarn::StopSoundHandle(entry.handle);
            if (Quarn::SetSoundHandleKeep(entry.handle, 1) != 0) continue;
        }
        // Released by the scene already (the boss releases its own): gone.
        if (!Add(PreloadState.waiting, entry.path, entry.bufferCount, entry.handle)) Release(entry);
    }
    taken.count = 0;
}

void BeginSceneLoads()
{
    PreloadState.taken.count = 0;
}

void EndSceneLoads(SceneId built)
{
    if (built != SCENE_GAME_OVER) DropPreloads();
}

void DropPreloads()
{
    PreloadList &waiting = PreloadState.waiting;
    for (int32_t i = 0; i < waiting.count; ++i) Release(waiting.entries[i]);
    waiting.count = 0;
}
