// The handle manager: one HandleTypeManager per handle type, holding the slot
// array, the list of live records, the counters and the type's lock. Records
// are allocated and freed here under the type's lock; what a record holds is
// its subsystem's business, reached through the create and delete callbacks.
// Deletion cooperates with the asynchronous loader: a queued load that has not
// started is cancelled, a running one is waited for while the main thread
// keeps serving the workers' requests.

#include "Base/QnHandle.h"

#include "Base/QnASyncLoad.h"
#include "Base/QnChar.h"
#include "Base/QnLog.h"
#include "Base/QnMemory.h"
#include "Base/QnRuntime.h"

#include <cstring>

namespace Quarn {

HandleTypeManager HandleTypeManagers[HANDLE_TYPE_COUNT];

namespace {

#define QN_TYPE_LOCK(manager) TrackedLockEnter(&(manager)->lock, __FILE__, __LINE__)
#define QN_TYPE_UNLOCK(manager) TrackedLockLeave(&(manager)->lock)

HandleTypeManager *ManagerOfType(int type)
{
    if (type < 0 || type >= HANDLE_TYPE_COUNT) return nullptr;
    return &HandleTypeManagers[type];
}

HandleTypeManager *ManagerOfHandle(HandleValue handle)
{
    return &HandleTypeManagers[(static_cast<uint32_t>(handle) & HANDLE_TYPE_BITS) >> HANDLE_TYPE_SHIFT];
}

int SlotOf(HandleValue handle)
{
    return static_cast<int>(static_cast<uint32_t>(handle) & HANDLE_SLOT_BITS);
}

// The one validation every operation repeats, in this order. Logs nothing:
// an invalid handle is an ordinary answer, not an event.
HandleHeader *ValidateHandle(const HandleTypeManager *manager, HandleValue handle)
{
    if (manager->setUp == 0) return nullptr;
    if (handle < 0) return nullptr;
    if ((static_cast<uint32_t>(handle) & HANDLE_TYPE_BITS) != manager->typeBits) return nullptr;
    const int slot = SlotOf(handle);
    if (slot >= manager->maximum) return nullptr;
    HandleHeader *record = manager->slots[slot];
    if (record == nullptr) return nullptr;
    if ((static_cast<uint32_t>(record->checkNumber) << HANDLE_CHECK_SHIFT) !=
        (static_cast<uint32_t>(handle) & HANDLE_CHECK_BITS))
        return nullptr;
    return record;
}

// Keeps everything a terminate and re-register must not forget.
void ClearManager(HandleTypeManager *manager)
{
    const int32_t checkCounter = manager->checkCounter;
    std::memset(static_cast<void *>(manager), 0, sizeof *manager);
    manager->checkCounter = checkCounter;
}

int ChooseSlot(const HandleTypeManager *manager, HandleValue wished)
{
    if (wished >= 0 && manager->slots[SlotOf(wished)] == nullptr) return SlotOf(wished);
    if (manager->count == 0) return 0;
    if (manager->highestSlot + 1 < manager->maximum) return manager->highestSlot + 1;
    // Slot 0 is left to the scan below.
    if (manager->lowestSlot - 1 >= 1) return manager->lowestSlot - 1;
    for (int slot = 0; slot < manager->maximum; ++slot)
        if (manager->slots[slot] == nullptr) return slot;
    return -1;
}

// Called with the type's lock held and returns with it held, the record
// validated again: the lock is left while waiting so that the worker can end
// the load, and the handle may have been deleted meanwhile. Null when it was.
// Every level the caller holds is left, not only this function's: a type
// operation that already holds the lock (the network entries do) would
// otherwise keep the worker out for ever.
HandleHeader *WaitWhileLoading(HandleTypeManager *manager, HandleValue handle, HandleHeader *record)
{
    while (record != nullptr && record->asyncLoadCount != 0) {
        // The critical section counts the levels its owner holds.
        const LONG levels = manager->lock.section.RecursionCount;
        for (LONG i = 0; i < levels; ++i) QN_TYPE_UNLOCK(manager);
        // A worker may be blocked on a main-thread request; only serving it
        // lets the load finish.
        ServiceMainThreadRequests();
        SleepMilliseconds(0);
        for (LONG i = 0; i < levels; ++i) QN_TYPE_LOCK(manager);
        record = ValidateHandle(manager, handle);
    }
    return record;
}

// Called under the type's lock: the record's latest queued load, when it has
// not started, is cancelled (its item removed and freed, its mark ended).
// Every other load of the record (one running, an earlier one still queued,
// or one whose item carries other handles too) is left to run.
bool CancelQueuedLoad(HandleHeader *record)
{
    if (record->asyncLoadItemIndex < 0 || RemoveAsyncLoadItem(record->asyncLoadItemIndex, 1) != 0) return false;
    --record->asyncLoadCount;
    record->asyncLoadItemIndex = -1;
    return true;
}

// Lowers the highest or raises the lowest used slot past a slot just freed.
void ShrinkUsedRange(HandleTypeManager *manager, int freedSlot)
{
    if (manager->count == 0) {
        manager->lowestSlot = manager->highestSlot = 0;
        return;
    }
    if (freedSlot == manager->highestSlot) {
        int slot = freedSlot - 1;
        while (slot > 0 && manager->slots[slot] == nullptr) --slot;
        manager->highestSlot = slot;
    } else if (freedSlot == manager->lowestSlot) {
        int slot = freedSlot + 1;
        while (slot < manager->highestSlot && manager->slots[slot] == nullptr) ++slot;
        manager->lowestSlot = slot;
    }
}

} // namespace

// ---- Lists ------------------------------------------------------------------

int InitHandleList(HandleListNode *head, HandleListNode *tail)
{
    *head = HandleListNode{-1, nullptr, nullptr, tail};
    *tail = HandleListNode{-1, nullptr, head, nullptr};
    return 0;
}

int InsertHandleListNode(HandleListNode *existing, HandleListNode *node, HandleValue handle, void *record)
{
    node->handle = handle;
    node->record = record;
    node->previous = existing;
    node->next = existing->next;
    existing->next->previous = node;
    existing->next = node;
    return 0;
}

int RemoveHandleListNode(HandleListNode *node)
{
    node->previous->next = node->next;
    node->next->previous = node->previous;
    return 0;
}

int RelinkHandleListNode(HandleListNode *node, void *record)
{
    node->record = record;
    node->previous->next = node;
    node->next->previous = node;
    return 0;
}

// ---- Types ------------------------------------------------------------------

int InitHandleType(int type, int recordSize, int maximum, HandleCallback createCallback,
                   HandleCallback deleteCallback, const wchar_t *typeName)
{
    HandleTypeManager *manager = ManagerOfType(type);
    if (manager == nullptr || manager->setUp != 0) return -1;
    // A record must hold its header, and a slot must fit the handle's 16 bits.
    if (recordSize < static_cast<int>(sizeof(HandleHeader)) || maximum <= 0 ||
        maximum > static_cast<int>(HANDLE_SLOT_BITS) + 1)
        return -1;
    ClearManager(manager);
    manager->recordSize = recordSize;
    manager->createCallback = createCallback;
    manager->deleteCallback = deleteCallback;
    manager->typeBits = static_cast<uint32_t>(type) << HANDLE_TYPE_SHIFT;
    manager->maximum = maximum;
    manager->typeNamePointer = typeName;
    if (typeName != nullptr)
        TranscodeText(typeName, GetWideTextEncoding(), manager->typeName, sizeof manager->typeName,
                      ENCODING_UTF16LE);
    manager->slots = static_cast<HandleHeader **>(QN_ALLOC_ZEROED(sizeof(HandleHeader *) * maximum));
    if (manager->slots == nullptr) return -1;
    InitHandleList(&manager->listHead, &manager->listTail);
    TrackedLockInit(&manager->lock);
    manager->setUp = 1;
    return 0;
}

int TerminateHandleType(int type)
{
    HandleTypeManager *manager = ManagerOfType(type);
    if (manager == nullptr || manager->setUp == 0) return -1;
    DeleteAllHandles(type, nullptr);
    QN_FREE(manager->slots);
    TrackedLockDelete(&manager->lock);
    ClearManager(manager);
    return 0;
}

// ---- Records ----------------------------------------------------------------

HandleValue CreateHandle(int type, int asyncContext, HandleValue wished)
{
    HandleTypeManager *manager = ManagerOfType(type);
    if (manager == nullptr || manager->setUp == 0) return -1;
    QN_TYPE_LOCK(manager);
    if (manager->count == manager->maximum) {
        QN_TYPE_UNLOCK(manager);
        return WriteLogFormatUtf16(L"%sハンドルの数が限界数( %d )に達していて新たなハンドルを作成できません",
                                   manager->typeName, manager->maximum);
    }
    // A wished slot beyond the array is refused rather than written past it.
    if (wished >= 0 && SlotOf(wished) >= manager->maximum) {
        QN_TYPE_UNLOCK(manager);
        return -1;
    }
    const int slot = ChooseSlot(manager, wished);
    HandleHeader *record = static_cast<HandleHeader *>(QN_ALLOC_ZEROED(static_cast<size_t>(manager->recordSize)));
    if (record == nullptr) {
        QN_TYPE_UNLOCK(manager);
        return WriteLogFormatUtf16(L"%sハンドルのデータを格納するメモリ領域の確保に失敗しました", manager->typeName);
    }
    // The wished check number only comes with the wished slot; a fresh slot
    // gets a fresh number like any new handle.
    int32_t checkNumber;
    if (wished >= 0 && slot == SlotOf(wished)) {
        checkNumber = static_cast<int32_t>((static_cast<uint32_t>(wished) & HANDLE_CHECK_BITS) >> HANDLE_CHECK_SHIFT);
    } else {
        if (++manager->checkCounter >= HANDLE_CHECK_LIMIT) manager->checkCounter = 0;
        checkNumber = manager->checkCounter;
    }
    record->checkNumber = checkNumber;
    record->recordSize = manager->recordSize;
    record->deleteRequested = 0;
    if (asyncContext != 0) {
        record->asyncLoadCount = 1;
        record->asyncLoadItemIndex = -1;
    }
    const HandleValue handle =
        static_cast<HandleValue>(static_cast<uint32_t>(checkNumber) << HANDLE_CHECK_SHIFT | manager->typeBits |
                                 static_cast<uint32_t>(slot));
    record->handle = handle;
    // Published only once the header is complete, for lock-free lookups.
    manager->slots[slot] = record;
    if (++manager->count == 1) {
        manager->lowestSlot = manager->highestSlot = slot;
    } else {
        if (slot > manager->highestSlot) manager->highestSlot = slot;
        if (slot < manager->lowestSlot) manager->lowestSlot = slot;
    }
    InsertHandleListNode(&manager->listHead, &record->node, handle, record);
    if (manager->createCallback != nullptr) manager->createCallback(record);
    QN_TYPE_UNLOCK(manager);
    return handle;
}

HandleHeader *LookupHandle(HandleValue handle)
{
    return ValidateHandle(ManagerOfHandle(handle), handle);
}

HandleHeader *LookupHandleOfType(HandleValue handle, int type)
{
    const HandleTypeManager *manager = ManagerOfType(type);
    return manager != nullptr ? ValidateHandle(manager, handle) : nullptr;
}

HandleHeader *LookupReadyHandle(HandleValue handle, int type)
{
    HandleHeader *record = LookupHandleOfType(handle, type);
    return record != nullptr && record->asyncLoadCount == 0 ? record : nullptr;
}

int DeleteHandle(HandleValue handle)
{
    HandleTypeManager *manager = ManagerOfHandle(handle);
    if (manager->setUp == 0) return -1;
    QN_TYPE_LOCK(manager);
    HandleHeader *record = ValidateHandle(manager, handle);
    if (record != nullptr && record->asyncLoadCount != 0) {
        // Every load that is not cancelled must finish first: a worker must
        // never meet the record, or the type, gone in the middle of its work.
        CancelQueuedLoad(record);
        record = WaitWhileLoading(manager, handle, record);
    }
    if (record == nullptr) {
        QN_TYPE_UNLOCK(manager);
        return -1;
    }
    const int kept = manager->deleteCallback != nullptr ? manager->deleteCallback(record) : 0;
    if (record->deleteFlag != nullptr) *record->deleteFlag = -1;
    if (kept == 1) {
        // The type still needs the record (a stream sound whose buffer others
        // play through); the type deletes it again when that need has gone.
        record->deleteDeferred = 1;
        QN_TYPE_UNLOCK(manager);
        return 0;
    }
    const int slot = SlotOf(handle);
    RemoveHandleListNode(&record->node);
    manager->slots[slot] = nullptr;
    QN_FREE(record);
    --manager->count;
    ShrinkUsedRange(manager, slot);
    QN_TYPE_UNLOCK(manager);
    return 0;
}

int DeleteAllHandles(int type, HandleCallback keep)
{
    HandleTypeManager *manager = ManagerOfType(type);
    if (manager == nullptr || manager->setUp == 0) return -1;
    for (;;) {
        QN_TYPE_LOCK(manager);
        HandleValue victim = -1;
        if (manager->count != 0) {
            for (int slot = manager->lowestSlot; slot <= manager->highestSlot; ++slot) {
                HandleHeader *record = manager->slots[slot];
                // A record whose deletion was put off goes when its type
                // deletes it again, never by another pass here.
                if (record != nullptr && !record->deleteDeferred && (keep == nullptr || keep(record) == 0)) {
                    victim = record->handle;
                    break;
                }
            }
        }
        QN_TYPE_UNLOCK(manager);
        if (victim == -1) return 0;
        DeleteHandle(victim);
    }
}

int CancelQueuedHandleLoads()
{
    for (int type = 0; type < HANDLE_TYPE_COUNT; ++type) {
        HandleTypeManager *manager = ManagerOfType(type);
        if (manager->setUp == 0) continue;
        QN_TYPE_LOCK(manager);
        for (int slot = manager->lowestSlot; manager->count != 0 && slot <= manager->highestSlot; ++slot) {
            HandleHeader *record = manager->slots[slot];
            if (record == nullptr || record->asyncLoadCount == 0 || !CancelQueuedLoad(record)) continue;
            // A deletion asked for while it loaded happens now, as when the
            // load ends.
            if (record->asyncLoadCount == 0 && record->deleteRequested != 0) DeleteHandle(record->handle);
        }
        QN_TYPE_UNLOCK(manager);
    }
    return 0;
}

int DeleteHandleWhenLoaded(HandleValue handle)
{
    HandleTypeManager *manager = ManagerOfHandle(handle);
    if (manager->setUp == 0) return -1;
    QN_TYPE_LOCK(manager);
    HandleHeader *record = ValidateHandle(manager, handle);
    int result = -1;
    if (record != nullptr) {
        if (record->asyncLoadCount != 0) {
            record->deleteRequested = 1;
            result = 0;
        } else {
            result = DeleteHandle(handle);
        }
    }
    QN_TYPE_UNLOCK(manager);
    return result;
}

int SetHandleDeleteFlagPointer(HandleValue handle, int32_t *flag)
{
    HandleHeader *record = LookupHandle(handle);
    if (record == nullptr) return -1;
    record->deleteFlag = flag;
    return 0;
}

int ResizeHandleRecord(HandleValue handle, int size)
{
    HandleTypeManager *manager = ManagerOfHandle(handle);
    HandleHeader *record = ValidateHandle(manager, handle);
    if (record == nullptr) return -1;
    if (size == record->recordSize) return 0;
    if (size < static_cast<int>(sizeof(HandleHeader))) return -1;
    QN_TYPE_LOCK(manager);
    record = ValidateHandle(manager, handle);
    HandleHeader *moved = record != nullptr ? static_cast<HandleHeader *>(QN_REALLOC(record, static_cast<size_t>(size)))
                                            : nullptr;
    if (moved == nullptr) {
        QN_TYPE_UNLOCK(manager);
        return -1;
    }
    moved->recordSize = size;
    if (moved != record) {
        manager->slots[SlotOf(handle)] = moved;
        RelinkHandleListNode(&moved->node, moved);
    }
    QN_TYPE_UNLOCK(manager);
    return 0;
}

// ---- Asynchronous loads -----------------------------------------------------

namespace {

// Runs an operation on a validated record under the type's lock; -1 for an
// invalid handle.
template <class Operation> int WithRecord(HandleValue handle, Operation &&operation)
{
    HandleTypeManager *manager = ManagerOfHandle(handle);
    if (manager->setUp == 0) return -1;
    QN_TYPE_LOCK(manager);
    HandleHeader *record = ValidateHandle(manager, handle);
    const int result = record != nullptr ? operation(manager, record) : -1;
    QN_TYPE_UNLOCK(manager);
    return result;
}

} // namespace

int IsHandleLoading(HandleValue handle)
{
    return WithRecord(handle, [](HandleTypeManager *, HandleHeader *record) {
        return record->asyncLoadCount != 0 ? 1 : 0;
    });
}

int QueueHandleAsyncLoad(HandleValue handle, AsyncLoadItem *item)
{
    if (item == nullptr) return -1;
    // Before the loading system starts (or after it ended) its lock does not
    // exist; the item cannot be queued and the caller drops the handle.
    if (!AsyncLoadState.initialised) {
        QN_FREE(item);
        return -1;
    }
    HandleTypeManager *manager = ManagerOfHandle(handle);
    QN_TYPE_LOCK(manager);
    TrackedLockEnter(&AsyncLoadState.lock, __FILE__, __LINE__);
    int result = -1;
    if (QueueAsyncLoadItem(item) == 0) {
        BeginHandleAsyncLoad(handle, item->index);
        result = 0;
    } else {
        QN_FREE(item);
    }
    TrackedLockLeave(&AsyncLoadState.lock);
    QN_TYPE_UNLOCK(manager);
    return result;
}

int BeginHandleAsyncLoad(HandleValue handle, int itemIndex)
{
    return WithRecord(handle, [&](HandleTypeManager *, HandleHeader *record) {
        ++record->asyncLoadCount;
        record->asyncLoadItemIndex = itemIndex;
        return 0;
    });
}

int EndHandleAsyncLoad(HandleValue handle)
{
    return WithRecord(handle, [&](HandleTypeManager *, HandleHeader *record) {
        // A count below zero would leave the record loading for ever.
        if (record->asyncLoadCount == 0) return -1;
        if (--record->asyncLoadCount == 0 && record->deleteRequested != 0) DeleteHandle(handle);
        return 0;
    });
}

int GetHandleAsyncResult(HandleValue handle)
{
    return WithRecord(handle, [](HandleTypeManager *, HandleHeader *record) { return record->asyncLoadResult; });
}

int IsHandleDeleteRequested(HandleValue handle)
{
    return WithRecord(handle, [](HandleTypeManager *, HandleHeader *record) { return record->deleteRequested; });
}

int WaitHandleAsyncLoad(HandleValue handle)
{
    return WithRecord(handle, [&](HandleTypeManager *manager, HandleHeader *record) {
        return WaitWhileLoading(manager, handle, record) != nullptr ? 0 : -1;
    });
}

} // namespace Quarn
