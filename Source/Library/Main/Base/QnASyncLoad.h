// Asynchronous loading and main-thread requests. A loader with an asynchronous
// form packs its arguments into an AsyncParamBlock inside an AsyncLoadItem,
// queues the item and returns its handle at once; a pool of 32 lowest-priority
// worker threads, of which at most a limit are awake, runs the oldest pending
// item first. Work that must happen on the main thread (devices, COM) is
// posted by a worker as a MainThreadRequest with RunOnMainThread; the main
// thread serves the queue from its pump and whenever it waits for a worker.
// Owns the pending table, the worker slots and the request queue. Window-system
// start-up and end set it up and tear it down; loaders, the handle manager and
// the pump call it.
#pragma once

#include "Quarn/QnASyncLoad.h"
#include "Base/QnThread.h"

#include <cstdint>
#include <cstring>
#include <tuple>
#include <type_traits>

namespace Quarn {

constexpr int ASYNC_WORKER_COUNT = 32;
constexpr int ASYNC_PENDING_MAX = 0x8000;
constexpr int MAIN_THREAD_REQUEST_MAX = ASYNC_WORKER_COUNT;   // one per posting worker

// Values packed back to back with no gaps, read back in the order written.
using AsyncParamBlock = uint8_t;

struct AsyncLoadItem;
using AsyncLoadCallback = int (*)(AsyncLoadItem *item);

// One tracked allocation, owned by the pending table once queued and freed when
// it is removed.
struct AsyncLoadItem {
    int32_t index;       // in the pending table
    int32_t running;
    int32_t timeStamp;   // millisecond counter when queued
    AsyncLoadCallback callback;
    AsyncParamBlock parameters[4];   // really as long as AllocAsyncLoadItem was asked for
};

struct AsyncWorkerSlot {
    ThreadRecord thread;
    int32_t finished;               // the worker has left its loop
    int32_t runningItem;
    int32_t waitingForMainThread;   // its request has not been served yet
    int32_t sleeping;               // suspended or about to suspend itself
    int32_t sleepTimeStamp;
    AsyncLoadItem *currentItem;
};

struct MainThreadRequest;
using MainThreadCallback = int (*)(MainThreadRequest *request);

// Made by the caller, usually on its stack, with the callback's own fields
// following this header.
struct MainThreadRequest {
    MainThreadCallback callback;
    int32_t workerIndex;
    int32_t result;
};

// The lock guards everything below it; the limit request survives a shutdown.
struct AsyncLoadStateRecord {
    int32_t initialised;
    uint32_t mainThreadId;
    int32_t limitRequested;   // a limit was set before the workers started
    int32_t requestedLimit;
    TrackedLock lock;
    int32_t exitRequested;
    int32_t workerCount;
    int32_t limit;            // workers allowed awake at once
    int32_t runningCount;     // workers awake
    AsyncWorkerSlot workers[ASYNC_WORKER_COUNT];
    AsyncLoadItem *pending[ASYNC_PENDING_MAX];
    int32_t pendingCount;
    int32_t pendingLength;    // one past the highest index in use
    MainThreadRequest *requests[MAIN_THREAD_REQUEST_MAX];   // in posting order
    int32_t requestCount;
};
extern AsyncLoadStateRecord AsyncLoadState;

int InitAsyncLoadSystem(uint32_t mainThreadId);
int ShutdownAsyncLoadSystem();
int StartAsyncLoadWorkers(int logicalProcessorCount);
int StopAsyncLoadWorkers();
// Main thread only: returns once no item is pending or running, serving the
// workers' requests meanwhile; -1 at once when not set up or on another
// thread (a worker would wait for its own item).
int WaitForAsyncLoads();

AsyncLoadItem *AllocAsyncLoadItem(int parameterBytes);
int QueueAsyncLoadItem(AsyncLoadItem *item);   // 0, or -1 when the table is full
// 0 removed and freed, -1 no such item, -2 running and refused.
int RemoveAsyncLoadItem(int index, int refuseIfRunning);
int IsMainThread();
// Resumes a sleeping worker unless limit + extraAllowance are already awake.
int WakeAsyncLoadWorker(int extraAllowance);

// Run on a worker; the worker sleeps until the main thread has run it.
// Returns the callback's result, or -1 when the caller is not a worker or the
// queue is full.
int RunOnMainThread(MainThreadRequest *request);
// Main thread only: serves queued requests for about 2 ms and keeps workers
// busy while items are pending. -1 when not set up or not the main thread.
int ServiceMainThreadRequests();

// ---- Parameter blocks ------------------------------------------------------
// Each put takes a null buffer to measure only. Strings and data blocks carry
// a 16-bit length; a longer one is refused with -1 and the offset kept.

int PutAsyncParamInt(AsyncParamBlock *buffer, int *offset, int32_t value);
int PutAsyncParamPointer(AsyncParamBlock *buffer, int *offset, const void *value);
int PutAsyncParamFloat(AsyncParamBlock *buffer, int *offset, float value);
int PutAsyncParamInt64(AsyncParamBlock *buffer, int *offset, int64_t value);
int PutAsyncParamByte(AsyncParamBlock *buffer, int *offset, uint8_t value);
int PutAsyncParamWideString(AsyncParamBlock *buffer, int *offset, const wchar_t *text);
int PutAsyncParamBlock(AsyncParamBlock *buffer, int *offset, const void *data, int size);

int32_t GetAsyncParamInt(const AsyncParamBlock *block, int *offset);
void *GetAsyncParamPointer(const AsyncParamBlock *block, int *offset);
float GetAsyncParamFloat(const AsyncParamBlock *block, int *offset);
int64_t GetAsyncParamInt64(const AsyncParamBlock *block, int *offset);
uint8_t GetAsyncParamByte(const AsyncParamBlock *block, int *offset);
// Points into the block (unaligned); null for a null string.
const wchar_t *GetAsyncParamWideString(const AsyncParamBlock *block, int *offset);
const void *GetAsyncParamBlock(const AsyncParamBlock *block, int *offset);

// ---- One argument list per loader ---------------------------------------------
// A loader names the list of what it queues once, as AsyncLoadArguments<...>,
// and both packs (on the caller's side) and unpacks (on the worker's side)
// through it, so that the two sides cannot drift apart:
//
//     using ReadArguments = AsyncLoadArguments<HandleValue, void *, int>;
//     AsyncLoadItem *item = ReadArguments::Pack(ReadWorker, handle, destination, byteCount);
//     ...
//     const auto [handle, destination, byteCount] = ReadArguments::Unpack(item);
//
// Each type maps to one of the put and get pairs above; wide strings point
// into the block once unpacked.

template <class T> struct AsyncParam;
template <> struct AsyncParam<int32_t> {
    static int Put(AsyncParamBlock *b, int *o, int32_t v) { return PutAsyncParamInt(b, o, v); }
    static int32_t Get(const AsyncParamBlock *b, int *o) { return GetAsyncParamInt(b, o); }
};
template <> struct AsyncParam<int64_t> {
    static int Put(AsyncParamBlock *b, int *o, int64_t v) { return PutAsyncParamInt64(b, o, v); }
    static int64_t Get(const AsyncParamBlock *b, int *o) { return GetAsyncParamInt64(b, o); }
};
template <> struct AsyncParam<float> {
    static int Put(AsyncParamBlock *b, int *o, float v) { return PutAsyncParamFloat(b, o, v); }
    static float Get(const AsyncParamBlock *b, int *o) { return GetAsyncParamFloat(b, o); }
};
template <> struct AsyncParam<uint8_t> {
    static int Put(AsyncParamBlock *b, int *o, uint8_t v) { return PutAsyncParamByte(b, o, v); }
    static uint8_t Get(const AsyncParamBlock *b, int *o) { return GetAsyncParamByte(b, o); }
};
template <> struct AsyncParam<void *> {
    static int Put(AsyncParamBlock *b, int *o, void *v) { return PutAsyncParamPointer(b, o, v); }
    static void *Get(const AsyncParamBlock *b, int *o) { return GetAsyncParamPointer(b, o); }
};
template <> struct AsyncParam<const wchar_t *> {
    static int Put(AsyncParamBlock *b, int *o, const wchar_t *v) { return PutAsyncParamWideString(b, o, v); }
    static const wchar_t *Get(const AsyncParamBlock *b, int *o) { return GetAsyncParamWideString(b, o); }
};

template <> struct AsyncParam<const void *> {
    static int Put(AsyncParamBlock *b, int *o, const void *v) { return PutAsyncParamPointer(b, o, v); }
    static const void *Get(const AsyncParamBlock *b, int *o) { return GetAsyncParamPointer(b, o); }
};
// A plain record (a loader's parameter set) travels as a copied block.
template <class T>
    requires(std::is_class_v<T> && std::is_trivially_copyable_v<T>)
struct AsyncParam<T> {
    static int Put(AsyncParamBlock *b, int *o, const T &v) { return PutAsyncParamBlock(b, o, &v, sizeof v); }
    static T Get(const AsyncParamBlock *b, int *o)
    {
        T v;
        std::memcpy(&v, GetAsyncParamBlock(b, o), sizeof v);
        return v;
    }
};

template <class... Types> struct AsyncLoadArguments {
    // A new item for the callback holding the arguments; null when one of
    // them is refused (a string too long) or memory is short.
    static AsyncLoadItem *Pack(AsyncLoadCallback callback, Types... arguments)
    {
        int size = 0;
        const bool fits = ((AsyncParam<Types>::Put(nullptr, &size, arguments) >= 0) && ...);
        if (!fits) return nullptr;
        AsyncLoadItem *item = AllocAsyncLoadItem(size);
        if (item == nullptr) return nullptr;
        item->callback = callback;
        int offset = 0;
        (AsyncParam<Types>::Put(item->parameters, &offset, arguments), ...);
        return item;
    }

    // The arguments in the order packed (a braced list evaluates left to right).
    static std::tuple<Types...> Unpack(const AsyncLoadItem *item)
    {
        int offset = 0;
        return std::tuple<Types...>{AsyncParam<Types>::Get(item->parameters, &offset)...};
    }
};

} // namespace Quarn
