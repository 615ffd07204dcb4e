// Asynchronous loading: the pending table of queued items, the 32 worker
// threads that run them, the wake rules that keep at most a limit of workers
// awake, the main-thread request queue through which workers have the main
// thread run device and COM work, and the packing of load parameters. Owns
// AsyncLoadState. Window-system start-up and end call the set-up and worker
// functions, loaders queue items, the handle manager cancels them, and the
// pump serves the requests.
//
// A worker never holds the lock while it sleeps, and request callbacks run on
// the main thread under the lock, so they must never wait for a worker.

#include "Base/QnASyncLoad.h"

#include "Base/QnLog.h"
#include "Base/QnMemory.h"
#include "System/QnSystem.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <cwchar>
#include <utility>

namespace Quarn {

AsyncLoadStateRecord AsyncLoadState;

namespace {

#define QN_ASYNC_LOCK() TrackedLockEnter(&AsyncLoadState.lock, __FILE__, __LINE__)
#define QN_ASYNC_UNLOCK() TrackedLockLeave(&AsyncLoadState.lock)

int Clamp(int value, int low, int high)
{
    return value < low ? low : value > high ? high : value;
}

// The oldest item not yet running; on equal time stamps the later entry, so
// that a loader's items queued in one millisecond run newest first.
AsyncLoadItem *PickOldestItem()
{
    AsyncLoadItem *best = nullptr;
    for (int i = 0; i < AsyncLoadState.pendingLength; ++i) {
        AsyncLoadItem *item = AsyncLoadState.pending[i];
        if (item == nullptr || item->running != 0) continue;
        if (best == nullptr || item->timeStamp <= best->timeStamp) best = item;
    }
    return best;
}

// Slot to resume: first a worker whose main-thread request was served (the
// one holding the oldest item), then the idle worker asleep the longest.
int ChooseWorkerToWake()
{
    int chosen = -1;
    for (int i = 0; i < AsyncLoadState.workerCount; ++i) {
        const AsyncWorkerSlot &slot = AsyncLoadState.workers[i];
        if (slot.finished || !slot.sleeping || !slot.runningItem || slot.waitingForMainThread) continue;
        if (chosen < 0 || slot.currentItem->timeStamp < AsyncLoadState.workers[chosen].currentItem->timeStamp)
            chosen = i;
    }
    if (chosen >= 0) return chosen;
    for (int i = 0; i < AsyncLoadState.workerCount; ++i) {
        const AsyncWorkerSlot &slot = AsyncLoadState.workers[i];
        if (slot.finished || !slot.sleeping || slot.waitingForMainThread) continue;
        if (chosen < 0 || slot.sleepTimeStamp < AsyncLoadState.workers[chosen].sleepTimeStamp) chosen = i;
    }
    return chosen;
}

// Called under the lock by a worker that is about to suspend itself.
void MarkSleeping(AsyncWorkerSlot *slot)
{
    slot->sleeping = 1;
    slot->sleepTimeStamp = GetMillisecondCount();
    --AsyncLoadState.runningCount;
}

void RunWorker(AsyncWorkerSlot *slot)
{
    for (;;) {
        QN_ASYNC_LOCK();
        if (AsyncLoadState.exitRequested) break;
        AsyncLoadItem *item = AsyncLoadState.pendingLength != 0 ? PickOldestItem() : nullptr;
        if (item != nullptr) {
            item->running = 1;
            slot->runningItem = 1;
            slot->currentItem = item;
            QN_ASYNC_UNLOCK();
            item->callback(item);
            QN_ASYNC_LOCK();
            RemoveAsyncLoadItem(item->index, 0);
            slot->runningItem = 0;
            slot->currentItem = nullptr;
            QN_ASYNC_UNLOCK();
            continue;
        }
        const bool tableInUse = AsyncLoadState.pendingCount != 0;
        QN_ASYNC_UNLOCK();
        // Everything pending is running; hand the turn on before sleeping.
        if (tableInUse) WakeAsyncLoadWorker(1);
        QN_ASYNC_LOCK();
        // An item queued since the look above found this worker still
        // counted awake and woke no one for it: take it instead of sleeping.
        if (AsyncLoadState.pendingLength != 0 && PickOldestItem() != nullptr) {
            QN_ASYNC_UNLOCK();
            continue;
        }
        MarkSleeping(slot);
        QN_ASYNC_UNLOCK();
        SuspendCurrentThread();
    }
    slot->finished = 1;
    --AsyncLoadState.runningCount;
    QN_ASYNC_UNLOCK();
}

// One distinct entry function per worker, so that each worker can be told
// apart in a debugger's thread list.
template <int Index> void WorkerEntry(ThreadRecord *, void *)
{
    RunWorker(&AsyncLoadState.workers[Index]);
}

template <int... Indices> constexpr auto MakeWorkerEntries(std::integer_sequence<int, Indices...>)
{
    return std::array<ThreadFunction, sizeof...(Indices)>{&WorkerEntry<Indices>...};
}

constexpr auto WorkerEntries = MakeWorkerEntries(std::make_integer_sequence<int, ASYNC_WORKER_COUNT>{});

} // namespace

// ---- Set-up and workers -----------------------------------------------------

int InitAsyncLoadSystem(uint32_t mainThreadId)
{
    if (AsyncLoadState.initialised) return -1;
    WriteLogTextUtf16(L"非同期読み込み処理の初期化...");
    AsyncLoadState.mainThreadId = mainThreadId;
    TrackedLockInit(&AsyncLoadState.lock);
    WriteLogTextUtf16(L"成功\n");
    AsyncLoadState.initialised = 1;
    return 0;
}

int ShutdownAsyncLoadSystem()
{
    if (!AsyncLoadState.initialised) return -1;
    // Items still queued here have no worker left to run them; free them so
    // that they do not outlive the table.
    for (int i = 0; i < AsyncLoadState.pendingLength; ++i)
        if (AsyncLoadState.pending[i] != nullptr) RemoveAsyncLoadItem(i, 0);
    TrackedLockDelete(&AsyncLoadState.lock);
    AsyncLoadState.initialised = 0;
    return 0;
}

int StartAsyncLoadWorkers(int logicalProcessorCount)
{
    AsyncLoadState.workerCount = ASYNC_WORKER_COUNT;
    // A limit the program set earlier wins over the processor count; one
    // processor is left to the main thread.
    const int limit = AsyncLoadState.limitRequested ? AsyncLoadState.requestedLimit : logicalProcessorCount - 1;
    AsyncLoadState.limit = Clamp(limit, 1, ASYNC_WORKER_COUNT);
    std::memset(static_cast<void *>(AsyncLoadState.workers), 0, sizeof AsyncLoadState.workers);
    AsyncLoadState.runningCount = 0;
    for (int i = 0; i < ASYNC_WORKER_COUNT; ++i) {
        AsyncWorkerSlot &slot = AsyncLoadState.workers[i];
        if (StartThreadRecord(&slot.thread, WorkerEntries[i], &slot) != 0) return -1;
        SetThreadRecordPriority(&slot.thread, 0);
        // The thread parks itself before it runs anything; until then a
        // resume finds it not yet suspended and is retried.
        slot.sleeping = 1;
        slot.sleepTimeStamp = GetMillisecondCount();
    }
    SleepMilliseconds(16);
    return 0;
}

int StopAsyncLoadWorkers()
{
    if (!AsyncLoadState.initialised) return 0;
    QN_ASYNC_LOCK();
    AsyncLoadState.exitRequested = 1;
    QN_ASYNC_UNLOCK();
    for (int i = 0; i < ASYNC_WORKER_COUNT; ++i) {
        AsyncWorkerSlot &slot = AsyncLoadState.workers[i];
        if (!IsThreadRecordLive(&slot.thread)) continue;
        for (;;) {
            QN_ASYNC_LOCK();
            const bool finished = slot.finished != 0;
            const bool noneAwake = AsyncLoadState.runningCount <= 0;
            QN_ASYNC_UNLOCK();
            if (finished) break;
            // A worker may be waiting on the main thread, and sleeping ones
            // only see the exit flag once woken.
            ServiceMainThreadRequests();
            if (noneAwake) WakeAsyncLoadWorker(0);
            SleepMilliseconds(1);
        }
        CloseThreadRecord(&slot.thread);
    }
    QN_ASYNC_LOCK();
    AsyncLoadState.exitRequested = 0;
    QN_ASYNC_UNLOCK();
    return 0;
}

int WaitForAsyncLoads()
{
    if (!AsyncLoadState.initialised || !IsMainThread()) return -1;
    // An item leaves the table only once its callback has returned, so an
    // empty table means no worker is still inside a load. A worker may be
    // waiting on the main thread: only serving its request lets it finish.
    while (GetPendingAsyncLoadCount() != 0) {
        ServiceMainThreadRequests();
        // The workers run at the lowest priority: a real sleep, not a yield,
        // so that they get the processor on a busy machine.
        SleepMilliseconds(1);
    }
    return 0;
}

int SetAsyncLoadThreadLimit(int count)
{
    AsyncLoadState.limitRequested = 1;
    AsyncLoadState.requestedLimit = count;
    if (!AsyncLoadState.initialised) return 0;
    QN_ASYNC_LOCK();
    // Before the workers start there are none to allow; the start applies the
    // request again.
    if (AsyncLoadState.workerCount != 0)
        AsyncLoadState.limit = Clamp(count, 1, AsyncLoadState.workerCount);
    QN_ASYNC_UNLOCK();
    return 0;
}

int WakeAsyncLoadWorker(int extraAllowance)
{
    if (!AsyncLoadState.initialised) return 0;
    QN_ASYNC_LOCK();
    if (AsyncLoadState.runningCount >= AsyncLoadState.limit + extraAllowance) {
        QN_ASYNC_UNLOCK();
        return 0;
    }
    for (;;) {
        const int chosen = ChooseWorkerToWake();
        if (chosen < 0) break;
        AsyncWorkerSlot &slot = AsyncLoadState.workers[chosen];
        // A worker marks itself sleeping under the lock but suspends itself
        // after leaving it; a resume in between does nothing, so try again
        // until one finds it suspended.
        if (ResumeThreadRecord(&slot.thread) == 0) {
            SwitchToThread();
            continue;
        }
        slot.sleeping = 0;
        ++AsyncLoadState.runningCount;
        break;
    }
    QN_ASYNC_UNLOCK();
    return 0;
}

int IsMainThread()
{
    return GetCallingThreadId() == AsyncLoadState.mainThreadId ? 1 : 0;
}

// ---- Pending table ----------------------------------------------------------

AsyncLoadItem *AllocAsyncLoadItem(int parameterBytes)
{
    const int bytes = static_cast<int>(offsetof(AsyncLoadItem, parameters)) + (parameterBytes > 0 ? parameterBytes : 0);
    AsyncLoadItem *item = static_cast<AsyncLoadItem *>(QN_ALLOC(static_cast<size_t>(bytes)));
    if (item == nullptr) {
        WriteLogFormatUtf16(L"非同期読み込みデータを格納するメモリ領域 %dByte の確保に失敗しました", bytes);
        return nullptr;
    }
    return item;
}

int QueueAsyncLoadItem(AsyncLoadItem *item)
{
    if (!AsyncLoadState.initialised) return -1;
    QN_ASYNC_LOCK();
    if (AsyncLoadState.pendingCount == ASYNC_PENDING_MAX) {
        QN_ASYNC_UNLOCK();
        return WriteLogTextUtf16(L"非同期読み込みデータの数が許容量を越えました終了します");
    }
    int index = AsyncLoadState.pendingLength;
    if (index == ASYNC_PENDING_MAX)
        for (index = 0; AsyncLoadState.pending[index] != nullptr; ++index) {
        }
    item->index = index;
    item->running = 0;
    item->timeStamp = GetMillisecondCount();
    if (index == AsyncLoadState.pendingLength) ++AsyncLoadState.pendingLength;
    AsyncLoadState.pending[index] = item;
    ++AsyncLoadState.pendingCount;
    WakeAsyncLoadWorker(0);
    QN_ASYNC_UNLOCK();
    return 0;
}

int RemoveAsyncLoadItem(int index, int refuseIfRunning)
{
    if (!AsyncLoadState.initialised || index < 0 || index >= ASYNC_PENDING_MAX) return -1;
    QN_ASYNC_LOCK();
    AsyncLoadItem *item = AsyncLoadState.pending[index];
    int result = 0;
    if (item == nullptr) {
        result = -1;
    } else if (refuseIfRunning && item->running) {
        result = -2;
    } else {
        --AsyncLoadState.pendingCount;
        if (index == AsyncLoadState.pendingLength - 1) {
            int length = 0;
            if (AsyncLoadState.pendingCount != 0)
                for (length = index; AsyncLoadState.pending[length - 1] == nullptr; --length) {
                }
            AsyncLoadState.pendingLength = length;
        }
        QN_FREE(item);
        AsyncLoadState.pending[index] = nullptr;
    }
    QN_ASYNC_UNLOCK();
    return result;
}

int GetPendingAsyncLoadCount()
{
    if (!AsyncLoadState.initialised) return 0;
    QN_ASYNC_LOCK();
    const int count = AsyncLoadState.pendingCount;
    QN_ASYNC_UNLOCK();
    return count;
}

// ---- Main-thread requests ---------------------------------------------------

int RunOnMainThread(MainThreadRequest *request)
{
    if (!AsyncLoadState.initialised)
        return WriteLogTextUtf16(L"非同期読み込みスレッド以外からメインスレッドへの処理依頼が行われました");
    QN_ASYNC_LOCK();
    if (AsyncLoadState.requestCount == MAIN_THREAD_REQUEST_MAX) {
        QN_ASYNC_UNLOCK();
        return WriteLogTextUtf16(
            L"非同期読み込みスレッドからメインスレッドへの処理依頼数が許容量を越えました終了します");
    }
    const uint32_t caller = GetCallingThreadId();
    int workerIndex = -1;
    for (int i = 0; i < AsyncLoadState.workerCount && workerIndex < 0; ++i)
        if (IsThreadRecordLive(&AsyncLoadState.workers[i].thread) &&
            GetThreadRecordId(&AsyncLoadState.workers[i].thread) == caller)
            workerIndex = i;
    if (workerIndex < 0) {
        QN_ASYNC_UNLOCK();
        return WriteLogTextUtf16(L"非同期読み込みスレッド以外からメインスレッドへの処理依頼が行われました");
    }
    AsyncWorkerSlot &slot = AsyncLoadState.workers[workerIndex];
    request->result = 0;
    request->workerIndex = workerIndex;
    slot.waitingForMainThread = 1;
    AsyncLoadState.requests[AsyncLoadState.requestCount++] = request;
    // This worker is about to sleep, so another may take its place.
    WakeAsyncLoadWorker(1);
    MarkSleeping(&slot);
    QN_ASYNC_UNLOCK();
    // Resumed only once the request was served and the wake rules chose us.
    SuspendCurrentThread();
    return request->result;
}

int ServiceMainThreadRequests()
{
    if (!AsyncLoadState.initialised || !IsMainThread()) return -1;
    // Serving stops after this many milliseconds, so that the frame goes on;
    // the first request is always served.
    constexpr int32_t SERVICE_BUDGET_MS = 2;
    QN_ASYNC_LOCK();
    if (AsyncLoadState.requestCount != 0) {
        const int32_t start = GetMillisecondCount();
        int served = 0;
        while (served < AsyncLoadState.requestCount &&
               (served == 0 || GetMillisecondCount() - start <= SERVICE_BUDGET_MS)) {
            MainThreadRequest *request = AsyncLoadState.requests[served++];
            request->result = request->callback(request);
            AsyncLoadState.workers[request->workerIndex].waitingForMainThread = 0;
            WakeAsyncLoadWorker(0);
        }
        AsyncLoadState.requestCount -= served;
        std::memmove(AsyncLoadState.requests, AsyncLoadState.requests + served,
                     sizeof(MainThreadRequest *) * static_cast<size_t>(AsyncLoadState.requestCount));
    }
    if (AsyncLoadState.pendingCount != 0) {
        // Keep one processor for the main thread, but at least one worker.
        int wanted = AsyncLoadState.limit - 1;
        if (wanted < 1) wanted = 1;
        if (wanted > AsyncLoadState.pendingCount) wanted = AsyncLoadState.pendingCount;
        for (int i = AsyncLoadState.runningCount; i < wanted; ++i) WakeAsyncLoadWorker(0);
    }
    QN_ASYNC_UNLOCK();
    return 0;
}

// ---- Parameter blocks -------------------------------------------------------

namespace {

// Strings and data blocks carry their length + 2 in 16 bits.
constexpr int PARAM_LENGTH_LIMIT = 0xFFFF;

template <class Value> int PutValue(AsyncParamBlock *buffer, int *offset, const Value &value)
{
    if (buffer != nullptr) std::memcpy(buffer + *offset, &value, sizeof value);
    *offset += static_cast<int>(sizeof value);
    return 0;
}

template <class Value> Value GetValue(const AsyncParamBlock *block, int *offset)
{
    Value value;
    std::memcpy(&value, block + *offset, sizeof value);
    *offset += static_cast<int>(sizeof value);
    return value;
}

int PutLengthAndBytes(AsyncParamBlock *buffer, int *offset, const void *data, int size)
{
    if (size < 0 || size + 2 > PARAM_LENGTH_LIMIT) return -1;
    PutValue(buffer, offset, static_cast<uint16_t>(size + 2));
    if (buffer != nullptr && size != 0) std::memcpy(buffer + *offset, data, static_cast<size_t>(size));
    *offset += size;
    return 0;
}

// Null when the length says no bytes follow.
const AsyncParamBlock *GetLengthAndBytes(const AsyncParamBlock *block, int *offset)
{
    const int size = GetValue<uint16_t>(block, offset) - 2;
    const AsyncParamBlock *bytes = size > 0 ? block + *offset : nullptr;
    if (size > 0) *offset += size;
    return bytes;
}

} // namespace

int PutAsyncParamInt(AsyncParamBlock *buffer, int *offset, int32_t value) { return PutValue(buffer, offset, value); }
int PutAsyncParamPointer(AsyncParamBlock *buffer, int *offset, const void *value)
{
    return PutValue(buffer, offset, value);
}
int PutAsyncParamFloat(AsyncParamBlock *buffer, int *offset, float value) { return PutValue(buffer, offset, value); }
int PutAsyncParamInt64(AsyncParamBlock *buffer, int *offset, int64_t value) { return PutValue(buffer, offset, value); }
int PutAsyncParamByte(AsyncParamBlock *buffer, int *offset, uint8_t value) { return PutValue(buffer, offset, value); }

int PutAsyncParamWideString(AsyncParamBlock *buffer, int *offset, const wchar_t *text)
{
    if (text == nullptr) return PutLengthAndBytes(buffer, offset, nullptr, 0);
    // The units with their terminator, so that an empty string stays apart
    // from a null one.
    const size_t units = std::wcslen(text) + 1;
    if (units * sizeof(wchar_t) + 2 > PARAM_LENGTH_LIMIT) return -1;
    return PutLengthAndBytes(buffer, offset, text, static_cast<int>(units * sizeof(wchar_t)));
}

int PutAsyncParamBlock(AsyncParamBlock *buffer, int *offset, const void *data, int size)
{
    return PutLengthAndBytes(buffer, offset, data, size);
}

int32_t GetAsyncParamInt(const AsyncParamBlock *block, int *offset) { return GetValue<int32_t>(block, offset); }
void *GetAsyncParamPointer(const AsyncParamBlock *block, int *offset) { return GetValue<void *>(block, offset); }
float GetAsyncParamFloat(const AsyncParamBlock *block, int *offset) { return GetValue<float>(block, offset); }
int64_t GetAsyncParamInt64(const AsyncParamBlock *block, int *offset) { return GetValue<int64_t>(block, offset); }
uint8_t GetAsyncParamByte(const AsyncParamBlock *block, int *offset) { return GetValue<uint8_t>(block, offset); }

const wchar_t *GetAsyncParamWideString(const AsyncParamBlock *block, int *offset)
{
    return reinterpret_cast<const wchar_t *>(GetLengthAndBytes(block, offset));
}

const void *GetAsyncParamBlock(const AsyncParamBlock *block, int *offset)
{
    return GetLengthAndBytes(block, offset);
}

} // namespace Quarn
