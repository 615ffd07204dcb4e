// The handle manager. Every engine object a program names by number (graph,
// sound, font, file, movie, network connection ...) is a HandleValue that
// indexes one record owned by its type's HandleTypeManager. The manager hands
// out slots and check numbers so that stale handles are recognised, validates
// handles, counts the asynchronous loads still working on a record, and
// deletes records, waiting for or cancelling their loads. Each subsystem that
// defines a handle type registers it at start-up with InitHandleType and
// removes it at end with TerminateHandleType. The list node and its functions
// also serve other subsystems for lists of their own.
#pragma once

#include "Quarn/QnHandle.h"
#include "Base/QnThread.h"

#include <cstdint>

namespace Quarn {

constexpr uint32_t HANDLE_SLOT_BITS = 0x0000FFFF;
constexpr uint32_t HANDLE_CHECK_BITS = 0x03FF0000;
constexpr uint32_t HANDLE_TYPE_BITS = 0x7C000000;
constexpr int HANDLE_CHECK_SHIFT = 16;
constexpr int HANDLE_TYPE_SHIFT = 26;
constexpr int HANDLE_CHECK_LIMIT = 1023;   // check numbers run 0..1022
constexpr int HANDLE_TYPE_COUNT = 32;

// Ids 9 (key-input handles) and 11 (lights) keep tables of their own without
// a manager.
enum HandleType : int32_t {
    HANDLE_TYPE_GRAPH = 1,
    HANDLE_TYPE_SOFTIMAGE = 2,
    HANDLE_TYPE_SOUND = 3,
    HANDLE_TYPE_SOFTSOUND = 4,
    HANDLE_TYPE_MUSIC = 5,
    HANDLE_TYPE_MOVIE = 6,
    HANDLE_TYPE_MASK = 7,
    HANDLE_TYPE_FONT = 8,
    HANDLE_TYPE_KEYINPUT = 9,
    HANDLE_TYPE_NETWORK = 10,
    HANDLE_TYPE_LIGHT = 11,
    HANDLE_TYPE_SHADER = 12,
    HANDLE_TYPE_VERTEX_BUFFER = 15,
    HANDLE_TYPE_INDEX_BUFFER = 16,
    HANDLE_TYPE_FILE = 17,
    HANDLE_TYPE_SHADOWMAP = 18,
    HANDLE_TYPE_SHADER_CONSTANT_BUFFER = 19,
};

// What each registering subsystem passes to InitHandleType besides its own
// record size and callbacks.
struct HandleTypeRegistration {
    HandleType type;
    const wchar_t *name;
    int32_t maximum;   // live handles at once
};
inline constexpr HandleTypeRegistration HandleTypeRegistrations[] = {
    {HANDLE_TYPE_GRAPH, L"Graph", 32768},
    {HANDLE_TYPE_SOFTIMAGE, L"SoftImage", 8192},
    {HANDLE_TYPE_SOUND, L"Sound", 32768},
    {HANDLE_TYPE_SOFTSOUND, L"SoftSound", 8192},
    {HANDLE_TYPE_MUSIC, L"Music", 256},
    {HANDLE_TYPE_MOVIE, L"Movie", 100},
    {HANDLE_TYPE_MASK, L"Mask", 512},
    {HANDLE_TYPE_FONT, L"Font", 40},
    {HANDLE_TYPE_NETWORK, L"Network", 8192},
    {HANDLE_TYPE_SHADER, L"Shader", 4096},
    {HANDLE_TYPE_VERTEX_BUFFER, L"VertexBuffer", 16384},
    {HANDLE_TYPE_INDEX_BUFFER, L"IndexBuffer", 16384},
    {HANDLE_TYPE_FILE, L"File", 32768},
    {HANDLE_TYPE_SHADOWMAP, L"ShadowMap", 8192},
    {HANDLE_TYPE_SHADER_CONSTANT_BUFFER, L"ShaderConstantBuffer", 8192},
};

// A list has a head and a tail sentinel, both with handle -1 and no record.
struct HandleListNode {
    HandleValue handle;
    void *record;
    HandleListNode *previous;
    HandleListNode *next;
};

// The first fields of every managed record.
struct HandleHeader {
    int32_t checkNumber;
    HandleValue handle;
    int32_t recordSize;        // bytes as allocated
    int32_t *deleteFlag;       // set to -1 when the handle is deleted
    int32_t asyncLoadCount;    // loads still working on the record
    int32_t asyncLoadResult;
    int32_t asyncLoadItemIndex;   // queued AsyncLoadItem, -1 when none
    int32_t deleteRequested;   // deletion was asked for while loading
    int32_t deleteDeferred;    // the delete callback kept the record; a later deletion frees it
    HandleListNode node;
};

using HandleCallback = int (*)(HandleHeader *record);

struct AsyncLoadItem;

struct HandleTypeManager {
    int32_t setUp;
    HandleHeader **slots;       // maximum entries; null = free
    HandleListNode listHead;    // every live record, newest first
    HandleListNode listTail;
    uint32_t typeBits;          // id << 26
    int32_t recordSize;
    int32_t maximum;
    int32_t count;
    int32_t lowestSlot;
    int32_t highestSlot;
    int32_t checkCounter;       // last check number given; survives re-registration
    TrackedLock lock;           // guards slots, list, counters and record headers
    HandleCallback createCallback;
    HandleCallback deleteCallback;
    const wchar_t *typeNamePointer;
    wchar_t typeName[64];       // UTF-16, for messages
};
extern HandleTypeManager HandleTypeManagers[HANDLE_TYPE_COUNT];

int InitHandleType(int type, int recordSize, int maximum, HandleCallback createCallback,
                   HandleCallback deleteCallback, const wchar_t *typeName);
int TerminateHandleType(int type);
// With asyncContext the record starts with one load that the creating job
// ends with EndHandleAsyncLoad. A wished handle whose slot is free is
// reproduced exactly.
HandleValue CreateHandle(int type, int asyncContext, HandleValue wished);
// Takes no lock: callers that may race with a deletion hold the type's lock.
HandleHeader *LookupHandle(HandleValue handle);
// The record of a live handle of this type, else null: a handle of another
// type never reaches that type's records. A loading record is returned, for
// the load's own worker steps.
HandleHeader *LookupHandleOfType(HandleValue handle, int type);
// The same, but null while the handle is loading: the lookup every public
// operation on a handle starts with.
HandleHeader *LookupReadyHandle(HandleValue handle, int type);
template <class Record> Record *ReadyHandleRecord(HandleValue handle, int type)
{
    return reinterpret_cast<Record *>(LookupReadyHandle(handle, type));
}
template <class Record> Record *HandleRecordOfType(HandleValue handle, int type)
{
    return reinterpret_cast<Record *>(LookupHandleOfType(handle, type));
}
// A delete callback that returns 1 keeps the record and its handle alive
// (marked deleteDeferred) until the type deletes it again.
int DeleteHandle(HandleValue handle);
// keep(record) non-zero spares the record; null deletes every one. Records
// whose deletion was deferred are left to their type.
int DeleteAllHandles(int type, HandleCallback keep);
int DeleteHandleWhenLoaded(HandleValue handle);
// Cancels, in every handle type, each record's queued load that has not
// started, as a deletion would; running loads, and items that carry several
// handles, are left to run. For the library's end, before anything a load
// reaches goes away.
int CancelQueuedHandleLoads();
int SetHandleDeleteFlagPointer(HandleValue handle, int32_t *flag);
int ResizeHandleRecord(HandleValue handle, int size);
// Queues a loader's item for the handle and begins the handle's load, both
// under the type's lock so that a fast worker cannot end the load before it
// has begun. 0; -1 for a null item or a full table (the item is freed).
int QueueHandleAsyncLoad(HandleValue handle, AsyncLoadItem *item);
int BeginHandleAsyncLoad(HandleValue handle, int itemIndex);
int EndHandleAsyncLoad(HandleValue handle);
int IsHandleDeleteRequested(HandleValue handle);
int WaitHandleAsyncLoad(HandleValue handle);

int InitHandleList(HandleListNode *head, HandleListNode *tail);
int InsertHandleListNode(HandleListNode *existing, HandleListNode *node, HandleValue handle, void *record);
int RemoveHandleListNode(HandleListNode *node);
int RelinkHandleListNode(HandleListNode *node, void *record);

} // namespace Quarn
