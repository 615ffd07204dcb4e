// The engine's own DirectShow classes: the COM objects (filters, pins,
// allocators, samples) that the movie renderer, the memory reader and the
// sample grabber are built from, so that the system's filter graph can use
// them. Every interface is the platform's published declaration under the
// family's `D_` name, so a slot out of order cannot happen here and a test
// calling through strmif.h reaches the same methods the graph does.
//
// Rules the whole family keeps:
// - Objects come from the process heap, zero-filled before their
//   constructors run (StrmHeapObject), and framework objects are counted in
//   StrmObjectCount; the last one to go frees StrmOleAutModule.
// - AddRef of a D_CUnknown never raises its count, so filters, pins and
//   allocators are never destroyed by Release: their owner deletes them
//   after the graph is gone.
// - Every method returns an HRESULT, never throws, and tests its out
//   pointers first. Buffers and records handed to callers live in COM task
//   memory, reached through LateBoundApi (loaded before any object exists).
#pragma once

#include <windows.h>
#include <strmif.h>
#include <amvideo.h>
#include <control.h>
#include <mmsystem.h>
#include <vfwmsgs.h>

#include <cstddef>
#include <cstdint>

namespace Quarn {

using D_IUnknown = IUnknown;
using D_IPersist = IPersist;
using D_IMediaFilter = IMediaFilter;
using D_IBaseFilter = IBaseFilter;
using D_IPin = IPin;
using D_IEnumPins = IEnumPins;
using D_IEnumMediaTypes = IEnumMediaTypes;
using D_IMemInputPin = IMemInputPin;
using D_IMemAllocator = IMemAllocator;
using D_IMemAllocatorCallbackTemp = IMemAllocatorCallbackTemp;
using D_IMediaSample = IMediaSample;
using D_IMediaSample2 = IMediaSample2;
using D_IQualityControl = IQualityControl;
using D_IAMovieSetup = IAMovieSetup;

// Live framework objects (D_CBaseObject and everything built on it).
extern volatile LONG StrmObjectCount;
// "OleAut32.dll" once something needed it; freed with the last framework
// object.
extern HMODULE StrmOleAutModule;

// ---------------------------------------------------------------------------
// Objects, reference counting and the small helpers

// The family's one allocation rule: the process heap, zero-filled, and a
// null result instead of an exception (a new-expression then skips the
// constructor and yields null).
struct StrmHeapObject {
    static void *operator new(size_t size) noexcept;
    static void operator delete(void *block) noexcept;
};

// The counted root. The name is accepted for the callers' sake and not kept.
class D_CBaseObject : public StrmHeapObject {
public:
    explicit D_CBaseObject(const char *name);
    ~D_CBaseObject();
    D_CBaseObject(const D_CBaseObject &) = delete;
    D_CBaseObject &operator=(const D_CBaseObject &) = delete;
};

class D_INonDelegatingUnknown {
public:
    virtual HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void **out) = 0;
    virtual ULONG STDMETHODCALLTYPE NonDelegatingAddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE NonDelegatingRelease() = 0;
};

class D_CUnknown : public D_INonDelegatingUnknown, public D_CBaseObject {
public:
    D_CUnknown(const char *name, IUnknown *outer);
    D_CUnknown(const char *name, IUnknown *outer, HRESULT *result);
    virtual ~D_CUnknown();

    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void **out) override;
    ULONG STDMETHODCALLTYPE NonDelegatingAddRef() override;
    ULONG STDMETHODCALLTYPE NonDelegatingRelease() override;

    // Where every interface's IUnknown methods go: the outer unknown, or
    // the object's own non-delegating methods.
    IUnknown *Owner() const { return owner; }
    LONG ReferenceCount() const { return refCount; }

protected:
    IUnknown *owner;
    volatile LONG refCount;
};

// The three IUnknown methods of every interface a D_CUnknown class
// implements, forwarded to the owner.
#define QN_STRM_FORWARD_IUNKNOWN                                                                   \
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **out) override                    \
    {                                                                                              \
        return Owner()->QueryInterface(iid, out);                                                  \
    }                                                                                              \
    ULONG STDMETHODCALLTYPE AddRef() override { return Owner()->AddRef(); }                        \
    ULONG STDMETHODCALLTYPE Release() override { return Owner()->Release(); }

// Stores the interface in *out after AddRef; E_POINTER for a null out.
HRESULT HandOutInterface(IUnknown *iface, void **out);
// 1 when the 16 bytes differ, 0 when equal (the sound decoder's format
// check uses it too).
int GuidsDiffer(const GUID &a, const GUID &b);
BOOL GuidsEqual(const GUID &a, const GUID &b);
// A copy of the string in COM task memory.
HRESULT CopyWideStringToTaskMemory(const wchar_t *text, wchar_t **out);
// The system's seeking pass-through, initialised on the pin.
HRESULT CreateSeekingPassThrough(IUnknown *outer, BOOL renderer, IPin *pin, IUnknown **out);
// The system's memory allocator (not D_CMemAllocator).
HRESULT CreateSystemMemoryAllocator(IMemAllocator **out);
BOOL SystemHasSyncTimerKill();

// ---------------------------------------------------------------------------
// Locks, events and lists

class D_CCritSec {
public:
    D_CCritSec() { InitializeCriticalSection(&section); }
    ~D_CCritSec() { DeleteCriticalSection(&section); }
    D_CCritSec(const D_CCritSec &) = delete;
    D_CCritSec &operator=(const D_CCritSec &) = delete;
    void Lock() { EnterCriticalSection(&section); }
    void Unlock() { LeaveCriticalSection(&section); }

private:
    CRITICAL_SECTION section;
};

class D_CLockGuard {
public:
    explicit D_CLockGuard(D_CCritSec *lock) : held(lock) { held->Lock(); }
    ~D_CLockGuard() { held->Unlock(); }
    D_CLockGuard(const D_CLockGuard &) = delete;
    D_CLockGuard &operator=(const D_CLockGuard &) = delete;

private:
    D_CCritSec *held;
};

class D_CWin32Event {
public:
    explicit D_CWin32Event(BOOL manualReset) : handle(CreateEventW(nullptr, manualReset, FALSE, nullptr)) {}
    ~D_CWin32Event()
    {
        if (handle != nullptr) CloseHandle(handle);
    }
    D_CWin32Event(const D_CWin32Event &) = delete;
    D_CWin32Event &operator=(const D_CWin32Event &) = delete;
    HANDLE Handle() const { return handle; }
    void Set() { SetEvent(handle); }
    void Reset() { ResetEvent(handle); }
    BOOL Wait(DWORD milliseconds = INFINITE) { return WaitForSingleObject(handle, milliseconds) == WAIT_OBJECT_0; }

private:
    HANDLE handle;
};

// A doubly linked list of object pointers (never owned) with a cache of
// spare nodes, so queues that come and go recycle nodes without the heap.
// No lock of its own: owners call it under theirs.
class D_CObjectList : public D_CBaseObject {
public:
    class Node : public StrmHeapObject {
    public:
        Node *Prev() const { return prev; }
        Node *Next() const { return next; }
        void *Object() const { return object; }
        void SetPrev(Node *node) { prev = node; }
        void SetNext(Node *node) { next = node; }
        void SetObject(void *value) { object = value; }

    private:
        Node *prev;
        Node *next;
        void *object;
    };
    using Position = Node *;

    explicit D_CObjectList(const char *name, int32_t cacheCapacity = 10);
    ~D_CObjectList();

    Position AddFirst(void *object);
    Position AddLast(void *object);
    Position InsertAfter(Position position, void *object);
    Position InsertBefore(Position position, void *object);
    BOOL AddListFirst(const D_CObjectList &other);
    BOOL AddListLast(const D_CObjectList &other);
    BOOL InsertListAfter(Position position, const D_CObjectList &other);
    BOOL InsertListBefore(Position position, const D_CObjectList &other);
    void *RemoveAt(Position position);
    void *RemoveFirst() { return RemoveAt(first); }
    void *RemoveLast() { return RemoveAt(last); }
    void Clear();
    Position FindObject(const void *object) const;
    int32_t Count() const { return count; }
    Position FirstPosition() const { return first; }
    Position LastPosition() const { return last; }
    static void *ObjectAt(Position position) { return position != nullptr ? position->Object() : nullptr; }
    static void *NextObject(Position &position);
    Position After(Position position) const { return position != nullptr ? position->Next() : first; }
    Position Before(Position position) const { return position != nullptr ? position->Prev() : last; }
    BOOL MoveRunToFront(Position position, D_CObjectList &other);
    BOOL MoveRunToBack(Position position, D_CObjectList &other);
    void Reverse();
    int32_t CachedNodes() const { return cache.count; }

private:
    Node *TakeNode(void *object);
    void RecycleNode(Node *node);
    Position Link(Node *node, Node *before, Node *after);

    Node *first;
    Node *last;
    int32_t count;
    struct {
        int32_t capacity;
        int32_t count;
        Node *top;
    } cache;
};

template <class T>
class D_CTypedList : public D_CObjectList {
public:
    explicit D_CTypedList(const char *name, int32_t cacheCapacity = 10) : D_CObjectList(name, cacheCapacity) {}
    Position AddFirst(T *object) { return D_CObjectList::AddFirst(object); }
    Position AddLast(T *object) { return D_CObjectList::AddLast(object); }
    Position InsertAfter(Position position, T *object) { return D_CObjectList::InsertAfter(position, object); }
    Position InsertBefore(Position position, T *object) { return D_CObjectList::InsertBefore(position, object); }
    T *RemoveAt(Position position) { return static_cast<T *>(D_CObjectList::RemoveAt(position)); }
    T *RemoveFirst() { return static_cast<T *>(D_CObjectList::RemoveFirst()); }
    T *RemoveLast() { return static_cast<T *>(D_CObjectList::RemoveLast()); }
    Position FindObject(const T *object) const { return D_CObjectList::FindObject(object); }
    static T *ObjectAt(Position position) { return static_cast<T *>(D_CObjectList::ObjectAt(position)); }
    static T *NextObject(Position &position) { return static_cast<T *>(D_CObjectList::NextObject(position)); }
};

// Lets go of a system interface the engine holds, if any, and clears the
// pointer (graph builders and their converters).
template <class T>
void ReleaseInterface(T *&object)
{
    if (object != nullptr) object->Release();
    object = nullptr;
}

// ---------------------------------------------------------------------------
// Media types

// Copies every field, the format block into new task memory and a reference
// on pUnk. A failed block copy leaves the destination without a block and
// without pUnk, and gives E_OUTOFMEMORY.
HRESULT MediaTypeCopy(AM_MEDIA_TYPE *destination, const AM_MEDIA_TYPE *source);
// A copy in a new task-memory record; null when anything failed.
AM_MEDIA_TYPE *MediaTypeClone(const AM_MEDIA_TYPE *source);
void MediaTypeClear(AM_MEDIA_TYPE *record);
void MediaTypeDelete(AM_MEDIA_TYPE *record);
// The major or the format type is open (GUID_NULL); the subtype plays no
// part.
BOOL MediaTypeIsPartial(const AM_MEDIA_TYPE *type);
// Every GUID the pattern sets is the type's; a set format type also needs
// the same format block.
BOOL MediaTypeMatchesPattern(const AM_MEDIA_TYPE *type, const AM_MEDIA_TYPE *pattern);

// AM_MEDIA_TYPE itself with the operations of the family; no table of
// virtual operations, so either passes for the other.
struct StrmMediaType : public AM_MEDIA_TYPE {
    StrmMediaType();
    explicit StrmMediaType(const GUID &majorType);
    StrmMediaType(const AM_MEDIA_TYPE &other, HRESULT *result = nullptr);
    StrmMediaType(const StrmMediaType &other, HRESULT *result = nullptr);
    ~StrmMediaType();

    StrmMediaType &operator=(const AM_MEDIA_TYPE &other);
    StrmMediaType &operator=(const StrmMediaType &other);
    HRESULT Assign(const AM_MEDIA_TYPE &other);
    bool operator==(const AM_MEDIA_TYPE &other) const;
    bool operator!=(const AM_MEDIA_TYPE &other) const { return !(*this == other); }

    void Reset();
    BOOL HasMajorType() const;
    BOOL IsPartial() const;
    BOOL MatchesPattern(const AM_MEDIA_TYPE &pattern) const;
    void SetMajorType(const GUID &type) { majortype = type; }
    void SetSubtype(const GUID &type) { subtype = type; }
    void SetFormatType(const GUID &type) { formattype = type; }
    void SetFixedSampleSize(ULONG size);
    void SetVariableSamples() { bFixedSizeSamples = FALSE; }
    void SetTemporalCompression(BOOL compressed) { bTemporalCompression = compressed; }
    ULONG FixedSampleSize() const { return bFixedSizeSamples ? lSampleSize : 0; }
    BYTE *AllocateFormatBlock(ULONG length);
    BYTE *ReallocateFormatBlock(ULONG length);
    BOOL SetFormatBlock(const BYTE *bytes, ULONG length);
    void ClearFormatBlock();
};
static_assert(sizeof(StrmMediaType) == sizeof(AM_MEDIA_TYPE), "StrmMediaType is AM_MEDIA_TYPE");

// ---------------------------------------------------------------------------
// Samples and allocators

class D_CBaseAllocator;

// The sample's own flag: media times are valid. Never reported outside.
constexpr DWORD STRM_SAMPLE_MEDIATIMEVALID = 0x20;

class D_CMediaSample : public D_IMediaSample2, public StrmHeapObject {
public:
    D_CMediaSample(const char *name, D_CBaseAllocator *allocator, HRESULT *result, BYTE *buffer, LONG length);
    virtual ~D_CMediaSample();
    D_CMediaSample(const D_CMediaSample &) = delete;
    D_CMediaSample &operator=(const D_CMediaSample &) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE GetPointer(BYTE **buffer) override;
    LONG STDMETHODCALLTYPE GetSize() override;
    HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME *start, REFERENCE_TIME *stop) override;
    HRESULT STDMETHODCALLTYPE SetTime(REFERENCE_TIME *start, REFERENCE_TIME *stop) override;
    HRESULT STDMETHODCALLTYPE IsSyncPoint() override;
    HRESULT STDMETHODCALLTYPE SetSyncPoint(BOOL flag) override;
    HRESULT STDMETHODCALLTYPE IsPreroll() override;
    HRESULT STDMETHODCALLTYPE SetPreroll(BOOL flag) override;
    LONG STDMETHODCALLTYPE GetActualDataLength() override;
    HRESULT STDMETHODCALLTYPE SetActualDataLength(LONG length) override;
    HRESULT STDMETHODCALLTYPE GetMediaType(AM_MEDIA_TYPE **type) override;
    HRESULT STDMETHODCALLTYPE SetMediaType(AM_MEDIA_TYPE *type) override;
    HRESULT STDMETHODCALLTYPE IsDiscontinuity() override;
    HRESULT STDMETHODCALLTYPE SetDiscontinuity(BOOL flag) override;
    HRESULT STDMETHODCALLTYPE GetMediaTime(LONGLONG *start, LONGLONG *stop) override;
    HRESULT STDMETHODCALLTYPE SetMediaTime(LONGLONG *start, LONGLONG *stop) override;
    HRESULT STDMETHODCALLTYPE GetProperties(DWORD size, BYTE *properties) override;
    HRESULT STDMETHODCALLTYPE SetProperties(DWORD size, const BYTE *properties) override;

    HRESULT AttachBuffer(BYTE *pointer, LONG length);
    LONG ReferenceCount() const { return refCount; }

protected:
    friend class D_CBaseAllocator;
    void SetFlag(DWORD flag, BOOL on);

    DWORD sampleFlags;
    DWORD typeSpecificFlags;
    BYTE *buffer;
    LONG actualLength;
    LONG bufferSize;
    D_CBaseAllocator *allocator;
    D_CMediaSample *next;
    REFERENCE_TIME startTime;
    REFERENCE_TIME stopTime;
    LONGLONG mediaStart;
    LONG mediaStopOffset;
    AM_MEDIA_TYPE *mediaType;
    DWORD streamId;
    volatile LONG refCount;
};

class D_CBaseAllocator : public D_CUnknown, public D_IMemAllocatorCallbackTemp, public D_CCritSec {
public:
    D_CBaseAllocator(const char *name, IUnknown *outer, HRESULT *result, BOOL withEvent, BOOL releaseCallback);
    virtual ~D_CBaseAllocator();

    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void **out) override;
    QN_STRM_FORWARD_IUNKNOWN

    HRESULT STDMETHODCALLTYPE SetProperties(ALLOCATOR_PROPERTIES *request, ALLOCATOR_PROPERTIES *actual) override;
    HRESULT STDMETHODCALLTYPE GetProperties(ALLOCATOR_PROPERTIES *properties) override;
    HRESULT STDMETHODCALLTYPE Commit() override;
    HRESULT STDMETHODCALLTYPE Decommit() override;
    HRESULT STDMETHODCALLTYPE GetBuffer(IMediaSample **sample, REFERENCE_TIME *start, REFERENCE_TIME *stop,
                                        DWORD flags) override;
    HRESULT STDMETHODCALLTYPE ReleaseBuffer(IMediaSample *sample) override;
    HRESULT STDMETHODCALLTYPE SetNotify(IMemAllocatorNotifyCallbackTemp *notify) override;
    HRESULT STDMETHODCALLTYPE GetFreeCount(LONG *count) override;

    // The derived allocator's release of its storage once every sample is
    // home after a decommit.
    virtual void ReleaseStorage() = 0;
    // Makes the samples (the base only checks the properties): S_OK when
    // they changed, S_FALSE when they did not.
    virtual HRESULT AllocateStorage();

    // Releases the semaphore once for every caller about to wait.
    void WakeWaiters();

    class FreeList {
    public:
        void Push(D_CMediaSample *sample);
        D_CMediaSample *Pop();
        void Remove(D_CMediaSample *sample);
        int32_t Count() const { return count; }
        D_CMediaSample *Top() const { return top; }

    private:
        D_CMediaSample *top;
        int32_t count;
    };

protected:
    IMemAllocator *AsAllocator() { return static_cast<IMemAllocatorCallbackTemp *>(this); }
    static D_CMediaSample *&NextOf(D_CMediaSample *sample) { return sample->next; }

    FreeList freeList;
    HANDLE semaphore;
    LONG waiting;
    LONG bufferCount;
    LONG allocated;
    LONG bufferSize;
    LONG alignment;
    LONG prefix;
    BOOL changed;
    BOOL committed;
    BOOL decommitInProgress;
    IMemAllocatorNotifyCallbackTemp *notify;
    BOOL releaseCallback;
};

// Every buffer carved out of one VirtualAlloc block at a fixed stride.
class D_CMemAllocator : public D_CBaseAllocator {
public:
    D_CMemAllocator(const char *name, IUnknown *outer, HRESULT *result);
    ~D_CMemAllocator() override;
    static D_CMemAllocator *Create(IUnknown *outer, HRESULT *result);

    HRESULT STDMETHODCALLTYPE SetProperties(ALLOCATOR_PROPERTIES *request, ALLOCATOR_PROPERTIES *actual) override;
    void ReleaseStorage() override;
    HRESULT AllocateStorage() override;
    void FreeStorage();

protected:
    // The distance between two buffers of the storage: prefix and buffer,
    // rounded up to the alignment.
    int64_t SampleStride() const;
    // One sample per buffer over `storage`, pushed on the free list; the
    // properties count as applied once all are made.
    HRESULT CarveSamples();

    BYTE *storage;
};

// ---------------------------------------------------------------------------
// Filters and pins

using D_IAsyncReader = IAsyncReader;

// A filter's registration data (the published AMOVIESETUP_FILTER layout).
struct StrmSetupFilter {
    const CLSID *clsID;
    const WCHAR *strName;
    DWORD dwMerit;
    UINT nPins;
    const REGFILTERPINS *lpPin;
};
HRESULT RegisterFilterSetup(const StrmSetupFilter *setup, IFilterMapper *mapper, BOOL registering);

class D_CBasePin;

class D_CBaseFilter : public D_CUnknown, public D_IBaseFilter, public D_IAMovieSetup {
public:
    D_CBaseFilter(const char *name, IUnknown *outer, D_CCritSec *lock, REFCLSID classId);
    D_CBaseFilter(const char *name, IUnknown *outer, D_CCritSec *lock, REFCLSID classId, HRESULT *result);
    ~D_CBaseFilter() override;

    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void **out) override;
    QN_STRM_FORWARD_IUNKNOWN

    HRESULT STDMETHODCALLTYPE GetClassID(CLSID *classId) override;
    HRESULT STDMETHODCALLTYPE Stop() override;
    HRESULT STDMETHODCALLTYPE Pause() override;
    HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME start) override;
    HRESULT STDMETHODCALLTYPE GetState(DWORD timeout, FILTER_STATE *state) override;
    HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock *clock) override;
    HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock **clock) override;
    HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins **pins) override;
    HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR id, IPin **pin) override;
    HRESULT STDMETHODCALLTYPE QueryFilterInfo(FILTER_INFO *info) override;
    HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph *graph, LPCWSTR name) override;
    HRESULT STDMETHODCALLTYPE QueryVendorInfo(LPWSTR *info) override;
    HRESULT STDMETHODCALLTYPE Register() override;
    HRESULT STDMETHODCALLTYPE Unregister() override;

    virtual HRESULT ElapsedStreamTime(REFERENCE_TIME *elapsed);
    virtual LONG PinVersion();
    virtual int PinCount() = 0;
    virtual D_CBasePin *PinAt(int index) = 0;
    virtual const StrmSetupFilter *SetupInfo();

    void BumpPinVersion();
    HRESULT RaiseEvent(long code, LONG_PTR parameter1, LONG_PTR parameter2);
    HRESULT RequestReconnect(IPin *pin, const AM_MEDIA_TYPE *type);

    IBaseFilter *AsFilter() { return static_cast<IBaseFilter *>(this); }
    FILTER_STATE State() const { return state; }
    BOOL IsStopped() const { return state == State_Stopped; }
    D_CCritSec *Lock() const { return lock; }
    IFilterGraph *Graph() const { return graph; }
    IMediaEventSink *EventSink() const { return eventSink; }

protected:
    FILTER_STATE state;
    IReferenceClock *clock;
    REFERENCE_TIME startTime;
    CLSID classId;
    D_CCritSec *lock;
    wchar_t *name;
    IFilterGraph *graph;
    IMediaEventSink *eventSink;
    volatile LONG pinVersion;
};

class D_CBasePin : public D_CUnknown, public D_IPin, public D_IQualityControl {
public:
    D_CBasePin(const char *objectName, D_CBaseFilter *filter, D_CCritSec *lock, HRESULT *result,
               const wchar_t *pinName, PIN_DIRECTION direction);
    ~D_CBasePin() override;

    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void **out) override;
    ULONG STDMETHODCALLTYPE NonDelegatingAddRef() override;
    ULONG STDMETHODCALLTYPE NonDelegatingRelease() override;
    QN_STRM_FORWARD_IUNKNOWN

    HRESULT STDMETHODCALLTYPE Connect(IPin *receivePin, const AM_MEDIA_TYPE *type) override;
    HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin *connector, const AM_MEDIA_TYPE *type) override;
    HRESULT STDMETHODCALLTYPE Disconnect() override;
    HRESULT STDMETHODCALLTYPE ConnectedTo(IPin **pin) override;
    HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE *type) override;
    HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO *info) override;
    HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION *direction) override;
    HRESULT STDMETHODCALLTYPE QueryId(LPWSTR *id) override;
    HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE *type) override;
    HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes **types) override;
    HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin **pins, ULONG *count) override;
    HRESULT STDMETHODCALLTYPE EndOfStream() override;
    HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;
    HRESULT STDMETHODCALLTYPE SetSink(IQualityControl *sink) override;

    virtual LONG TypeVersion();
    virtual HRESULT Activate();
    virtual HRESULT Deactivate();
    virtual HRESULT StartRunning(REFERENCE_TIME start);
    virtual HRESULT AcceptMediaType(const AM_MEDIA_TYPE *type) = 0;
    virtual HRESULT StoreMediaType(const AM_MEDIA_TYPE *type);
    virtual HRESULT ValidatePeer(IPin *peer);
    virtual HRESULT ReleaseConnection();
    virtual HRESULT FinishConnection(IPin *peer);
    virtual HRESULT ProposedMediaType(int position, StrmMediaType *type);
    virtual HRESULT DropConnection();

    void BumpTypeVersion();
    HRESULT NegotiateMediaType(IPin *receivePin, const AM_MEDIA_TYPE *type);
    HRESULT TryEnumeratedTypes(IPin *receivePin, const AM_MEDIA_TYPE *pattern, IEnumMediaTypes *types);
    HRESULT TryConnection(IPin *receivePin, const AM_MEDIA_TYPE *type);

    IPin *AsPin() { return static_cast<IPin *>(this); }
    BOOL IsConnected() const { return connected != nullptr; }
    IPin *ConnectedPin() const { return connected; }
    const wchar_t *Name() const { return name; }
    PIN_DIRECTION Direction() const { return direction; }
    const StrmMediaType &ConnectionType() const { return connectionType; }
    D_CBaseFilter *Filter() const { return filter; }
    BOOL IsStopped() const { return filter->IsStopped(); }
    REFERENCE_TIME SegmentStart() const { return segmentStart; }

protected:
    wchar_t *name;
    IPin *connected;
    PIN_DIRECTION direction;
    D_CCritSec *lock;
    bool runtimeError;
    bool canReconnectWhenActive;
    bool tryOwnTypesFirst;
    D_CBaseFilter *filter;
    IQualityControl *qualitySink;
    volatile LONG typeVersion;
    StrmMediaType connectionType;
    REFERENCE_TIME segmentStart;
    REFERENCE_TIME segmentStop;
    double segmentRate;
};

class D_CBaseInputPin : public D_CBasePin, public D_IMemInputPin {
public:
    D_CBaseInputPin(const char *objectName, D_CBaseFilter *filter, D_CCritSec *lock, HRESULT *result,
                    const wchar_t *pinName);
    ~D_CBaseInputPin() override;

    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void **out) override;
    QN_STRM_FORWARD_IUNKNOWN

    HRESULT STDMETHODCALLTYPE BeginFlush() override;
    HRESULT STDMETHODCALLTYPE EndFlush() override;
    HRESULT STDMETHODCALLTYPE Notify(IBaseFilter *sender, Quality quality) override;

    HRESULT STDMETHODCALLTYPE GetAllocator(IMemAllocator **allocator) override;
    HRESULT STDMETHODCALLTYPE NotifyAllocator(IMemAllocator *allocator, BOOL readOnly) override;
    HRESULT STDMETHODCALLTYPE GetAllocatorRequirements(ALLOCATOR_PROPERTIES *properties) override;
    HRESULT STDMETHODCALLTYPE Receive(IMediaSample *sample) override;
    HRESULT STDMETHODCALLTYPE ReceiveMultiple(IMediaSample **samples, LONG count, LONG *processed) override;
    HRESULT STDMETHODCALLTYPE ReceiveCanBlock() override;

    HRESULT Deactivate() override;
    HRESULT ReleaseConnection() override;
    virtual HRESULT StreamingState();
    HRESULT PassQualityNotice(Quality quality);

    IMemInputPin *AsMemInputPin() { return static_cast<IMemInputPin *>(this); }
    BOOL IsFlushing() const { return flushing; }
    IMemAllocator *Allocator() const { return allocator; }
    const AM_SAMPLE2_PROPERTIES &SampleProperties() const { return sampleProperties; }

protected:
    // Fills sampleProperties from the sample about to be received.
    HRESULT RefreshSampleProperties(IMediaSample *sample);

    IMemAllocator *allocator;
    bool readOnly;
    bool flushing;
    AM_SAMPLE2_PROPERTIES sampleProperties;
    // The type copy a plain IMediaSample handed out for sampleProperties.
    AM_MEDIA_TYPE *ownedSampleType;
};

class D_CBaseOutputPin : public D_CBasePin {
public:
    D_CBaseOutputPin(const char *objectName, D_CBaseFilter *filter, D_CCritSec *lock, HRESULT *result,
                     const wchar_t *pinName);

    HRESULT STDMETHODCALLTYPE EndOfStream() override;
    HRESULT STDMETHODCALLTYPE BeginFlush() override;
    HRESULT STDMETHODCALLTYPE EndFlush() override;
    HRESULT STDMETHODCALLTYPE Notify(IBaseFilter *sender, Quality quality) override;

    HRESULT Activate() override;
    HRESULT Deactivate() override;
    HRESULT ValidatePeer(IPin *peer) override;
    HRESULT ReleaseConnection() override;
    HRESULT FinishConnection(IPin *peer) override;

    virtual HRESULT ChooseAllocator(IMemInputPin *peer, IMemAllocator **allocator);
    virtual HRESULT ChooseBufferSize(IMemAllocator *allocator, ALLOCATOR_PROPERTIES *request) = 0;
    virtual HRESULT TakeDeliveryBuffer(IMediaSample **sample, REFERENCE_TIME *start, REFERENCE_TIME *stop,
                                       DWORD flags);
    virtual HRESULT DeliverSample(IMediaSample *sample);
    virtual HRESULT CreateDefaultAllocator(IMemAllocator **allocator);
    virtual HRESULT ForwardEndOfStream();
    virtual HRESULT ForwardBeginFlush();
    virtual HRESULT ForwardEndFlush();
    virtual HRESULT ForwardNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);

    IMemAllocator *Allocator() const { return allocator; }
    IMemInputPin *PeerInput() const { return peerInput; }

protected:
    IMemAllocator *allocator;
    IMemInputPin *peerInput;
};

// ---------------------------------------------------------------------------
// Renderers: the position pass-through that answers seeking at the end of a
// graph, the base renderer that presents each sample at its time on the
// graph's clock, and the video renderer's quality management.

using D_IDispatch = IDispatch;
using D_IMediaPosition = IMediaPosition;
using D_IMediaSeeking = IMediaSeeking;
using D_IQualProp = IQualProp;

// The platform headers declare these two interfaces without an id __uuidof
// can find.
constexpr GUID StrmIidMediaPosition = {0x56A868B2, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
constexpr GUID StrmIidQualProp = {0x1BD0ECB0, 0xF8E2, 0x11CE, {0xAA, 0xC6, 0x00, 0x20, 0xAF, 0x0B, 0x99, 0xA3}};

// IMediaPosition with its IDispatch half answered from the system's type
// library; the position methods are the derived class's.
class D_CMediaPosition : public D_IMediaPosition, public D_CUnknown {
public:
    D_CMediaPosition(const char *name, IUnknown *outer);
    D_CMediaPosition(const char *name, IUnknown *outer, HRESULT *ignored);
    ~D_CMediaPosition() override;

    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void **out) override;
    QN_STRM_FORWARD_IUNKNOWN

    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT *count) override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo **info) override;
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR *names, UINT count, LCID locale,
                                            DISPID *ids) override;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID member, REFIID iid, LCID locale, WORD flags, DISPPARAMS *parameters,
                                     VARIANT *result, EXCEPINFO *exception, UINT *argumentError) override;

    IMediaPosition *AsMediaPosition() { return static_cast<IMediaPosition *>(this); }

protected:
    HRESULT CacheTypeInfo(LCID locale);

    ITypeInfo *typeInfo;
};

// Every seeking and position call passed to the pin connected to `pin`;
// E_NOTIMPL when there is none or it does not offer the interface.
class D_CPosPassThru : public D_IMediaSeeking, public D_CMediaPosition {
public:
    D_CPosPassThru(const char *name, IUnknown *outer, HRESULT *result, IPin *pin);

    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void **out) override;
    QN_STRM_FORWARD_IUNKNOWN

    HRESULT STDMETHODCALLTYPE GetCapabilities(DWORD *capabilities) override;
    HRESULT STDMETHODCALLTYPE CheckCapabilities(DWORD *capabilities) override;
    HRESULT STDMETHODCALLTYPE IsFormatSupported(const GUID *format) override;
    HRESULT STDMETHODCALLTYPE QueryPreferredFormat(GUID *format) override;
    HRESULT STDMETHODCALLTYPE GetTimeFormat(GUID *format) override;
    HRESULT STDMETHODCALLTYPE IsUsingTimeFormat(const GUID *format) override;
    HRESULT STDMETHODCALLTYPE SetTimeFormat(const GUID *format) override;
    HRESULT STDMETHODCALLTYPE GetDuration(LONGLONG *duration) override;
    HRESULT STDMETHODCALLTYPE GetStopPosition(LONGLONG *stop) override;
    HRESULT STDMETHODCALLTYPE GetCurrentPosition(LONGLONG *current) override;
    HRESULT STDMETHODCALLTYPE ConvertTimeFormat(LONGLONG *target, const GUID *targetFormat, LONGLONG source,
                                                const GUID *sourceFormat) override;
    HRESULT STDMETHODCALLTYPE SetPositions(LONGLONG *current, DWORD currentFlags, LONGLONG *stop,
                                           DWORD stopFlags) override;
    HRESULT STDMETHODCALLTYPE GetPositions(LONGLONG *current, LONGLONG *stop) override;
    HRESULT STDMETHODCALLTYPE GetAvailable(LONGLONG *earliest, LONGLONG *latest) override;
    HRESULT STDMETHODCALLTYPE SetRate(double rate) override;
    HRESULT STDMETHODCALLTYPE GetRate(double *rate) override;
    HRESULT STDMETHODCALLTYPE GetPreroll(LONGLONG *preroll) override;

    HRESULT STDMETHODCALLTYPE get_Duration(REFTIME *length) override;
    HRESULT STDMETHODCALLTYPE put_CurrentPosition(REFTIME time) override;
    HRESULT STDMETHODCALLTYPE get_CurrentPosition(REFTIME *time) override;
    HRESULT STDMETHODCALLTYPE get_StopTime(REFTIME *time) override;
    HRESULT STDMETHODCALLTYPE put_StopTime(REFTIME time) override;
    HRESULT STDMETHODCALLTYPE get_PrerollTime(REFTIME *time) override;
    HRESULT STDMETHODCALLTYPE put_PrerollTime(REFTIME time) override;
    HRESULT STDMETHODCALLTYPE put_Rate(double rate) override;
    HRESULT STDMETHODCALLTYPE get_Rate(double *rate) override;
    HRESULT STDMETHODCALLTYPE CanSeekForward(LONG *can) override;
    HRESULT STDMETHODCALLTYPE CanSeekBackward(LONG *can) override;

    // The times of the stream now playing here, in the current time
    // format; E_FAIL when this object knows none.
    virtual HRESULT CurrentMediaTimes(LONGLONG *start, LONGLONG *stop);

    IMediaSeeking *AsMediaSeeking() { return static_cast<IMediaSeeking *>(this); }

protected:
    IPin *pin;
};

// The renderer's pass-through: the last accepted sample's times answer the
// current position until a flush or deactivation resets them.
class D_CRendererPosPassThru : public D_CPosPassThru {
public:
    D_CRendererPosPassThru(const char *name, IUnknown *outer, HRESULT *result, IPin *pin);

    HRESULT RecordSampleTimes(IMediaSample *sample);
    HRESULT RecordSampleTimes(REFERENCE_TIME start, REFERENCE_TIME stop);
    HRESULT RecordStopPosition();
    HRESULT ClearSampleTimes();
    HRESULT CurrentMediaTimes(LONGLONG *start, LONGLONG *stop) override;

private:
    D_CCritSec timesLock;
    REFERENCE_TIME mediaStart;
    REFERENCE_TIME mediaStop;
    BOOL reset;
};

class D_CBaseRenderer;

class D_CRendererInputPin : public D_CBaseInputPin {
public:
    D_CRendererInputPin(D_CBaseRenderer *renderer, HRESULT *result, const wchar_t *pinName);

    HRESULT STDMETHODCALLTYPE EndOfStream() override;
    HRESULT STDMETHODCALLTYPE BeginFlush() override;
    HRESULT STDMETHODCALLTYPE EndFlush() override;
    HRESULT STDMETHODCALLTYPE Receive(IMediaSample *sample) override;

    HRESULT Activate() override;
    HRESULT Deactivate() override;
    HRESULT AcceptMediaType(const AM_MEDIA_TYPE *type) override;
    HRESULT StoreMediaType(const AM_MEDIA_TYPE *type) override;
    HRESULT ReleaseConnection() override;
    HRESULT FinishConnection(IPin *peer) override;

    BOOL CanReconnectWhenActive() const { return canReconnectWhenActive; }
    // The sample reception checks every input pin runs.
    HRESULT CheckReceivedSample(IMediaSample *sample) { return D_CBaseInputPin::Receive(sample); }

private:
    D_CBaseRenderer *renderer;
};

// The renderer's process-wide answers, asked once.
struct StrmRendererStateRecord {
    volatile LONG syncTimerKillKnown;
    BOOL syncTimerKill;
    volatile LONG unblockMessage;
};
extern StrmRendererStateRecord StrmRendererState;

// timeSetEvent, with TIME_KILL_SYNCHRONOUS where the system has it; the
// timer id, 0 on failure.
UINT SetOneShotTimer(UINT delay, UINT resolution, LPTIMECALLBACK callback, DWORD_PTR user, UINT flags);
// Waits for one or two handles while letting sent messages through (and a
// window's messages of one id); the wait's result.
DWORD WaitPumpingMessages(HANDLE handle, DWORD timeout, HWND window, UINT message, HANDLE second);

class D_CBaseRenderer : public D_CBaseFilter {
public:
    D_CBaseRenderer(REFCLSID classId, const char *name, IUnknown *outer, HRESULT *result);
    ~D_CBaseRenderer() override;

    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void **out) override;

    HRESULT STDMETHODCALLTYPE Stop() override;
    HRESULT STDMETHODCALLTYPE Pause() override;
    HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME start) override;
    HRESULT STDMETHODCALLTYPE GetState(DWORD timeout, FILTER_STATE *state) override;
    HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR id, IPin **pin) override;

    int PinCount() override { return 1; }
    D_CBasePin *PinAt(int index) override;

    virtual HRESULT GetPositionInterface(REFIID iid, void **out);
    virtual void AllowSampleWait(BOOL allow);
    virtual HRESULT WaitForSampleTime();
    virtual HRESULT FinishStateChange(FILTER_STATE previous);
    virtual void OnFirstSampleWhilePaused(IMediaSample *sample);
    virtual void BeforeRenderSample(IMediaSample *sample);
    virtual void AfterRenderSample(IMediaSample *sample);
    virtual HRESULT OnStreamingStart();
    virtual HRESULT OnStreamingStop();
    virtual void BeforeSampleWait();
    virtual void AfterSampleWait();
    virtual void BeforeReceiveLock();
    virtual BOOL ScheduleRender(IMediaSample *sample);
    virtual HRESULT GetRenderTimes(IMediaSample *sample, REFERENCE_TIME *start, REFERENCE_TIME *stop);
    virtual HRESULT JudgeSampleTime(IMediaSample *sample, REFERENCE_TIME *start, REFERENCE_TIME *stop);
    virtual HRESULT DeliverEndOfStream();
    virtual HRESULT ClearEndOfStream();
    virtual HRESULT OnEndOfStream();
    virtual HRESULT CancelClockAdvise();
    virtual HRESULT ReleaseHeldSample();
    virtual HRESULT Activate();
    virtual HRESULT Deactivate();
    virtual HRESULT BeginStreaming();
    virtual HRESULT EndStreaming();
    virtual HRESULT OnBeginFlush();
    virtual HRESULT OnEndFlush();
    virtual HRESULT ReleaseConnection();
    virtual HRESULT StoreMediaType(const AM_MEDIA_TYPE *type);
    virtual HRESULT FinishConnection(IPin *peer);
    virtual HRESULT AcceptSample(IMediaSample *sample);
    virtual HRESULT ReceiveSample(IMediaSample *sample);
    virtual BOOL HasHeldSample();
    virtual IMediaSample *GetHeldSample();
    virtual HRESULT RenderTimedSample(IMediaSample *sample);
    virtual HRESULT RenderSample(IMediaSample *sample) = 0;
    virtual HRESULT AcceptMediaType(const AM_MEDIA_TYPE *type) = 0;

    // EC_COMPLETE to the graph now (nothing unless streaming).
    HRESULT SignalStreamComplete();
    // Kills a pending end-of-stream timer; timeKillEvent's answer, 0 when
    // none was pending.
    MMRESULT CancelEndTimer();
    // The end timer's work, on the timer's thread.
    void OnEndTimer();
    // The pin's failed receive, reported to the graph once.
    void ReportReceiveFailure(HRESULT failure);
    // A display change: EC_DISPLAY_CHANGED and samples refused until the
    // next stop or connection. TRUE when the pin is connected.
    BOOL ChangeDisplay();
    // EC_NOTIFY_WINDOW with the window to `target`'s event sink and the graph's.
    void NotifyWindow(IUnknown *target, HWND window);
    // Asks the graph for a repaint (EC_REPAINT) when one may be sent.
    void RequestRepaint();

    FILTER_STATE FilterState() const { return state; }
    D_CCritSec *InterfaceLock() { return &interfaceLock; }
    D_CCritSec *RendererLock() { return &rendererLock; }
    BOOL IsStreaming() const { return streaming; }
    BOOL IsRefusing() const { return refusing; }
    BOOL IsEndOfStream() const { return endOfStream; }
    BOOL IsEndDelivered() const { return endDelivered; }
    UINT EndTimer() const { return static_cast<UINT>(endTimer); }
    REFERENCE_TIME SignalTime() const { return signalTime; }
    REFERENCE_TIME RunStart() const { return startTime; }
    IReferenceClock *Clock() const { return clock; }
    D_CRendererPosPassThru *PositionPassThru() const { return positionPassThru; }
    D_CRendererInputPin *InputPin() const { return inputPin; }

protected:
    static void CALLBACK EndTimerCallback(UINT id, UINT message, DWORD_PTR user, DWORD_PTR, DWORD_PTR);
    BOOL PinIsConnected() const { return inputPin != nullptr && inputPin->IsConnected(); }
    void SetRepaintStatus(BOOL status);
    // Polls until the streaming thread has left the receive path.
    void WaitForReceiveToComplete();

    D_CRendererPosPassThru *positionPassThru;
    D_CWin32Event renderEvent;
    D_CWin32Event abortEvent;
    D_CWin32Event completeEvent;
    volatile BOOL refusing;
    volatile BOOL streaming;
    DWORD_PTR adviseToken;
    IMediaSample *heldSample;
    volatile BOOL endOfStream;
    volatile BOOL endDelivered;
    D_CRendererInputPin *inputPin;
    D_CCritSec interfaceLock;
    D_CCritSec rendererLock;
    IQualityControl *qualitySink;
    BOOL repaintStatus;
    volatile BOOL inReceive;
    REFERENCE_TIME signalTime;
    volatile LONG endTimer;
    D_CCritSec creationLock;
};

class D_CBaseVideoRenderer : public D_CBaseRenderer, public D_IQualProp, public D_IQualityControl {
public:
    D_CBaseVideoRenderer(REFCLSID classId, const char *name, IUnknown *outer, HRESULT *result);
    ~D_CBaseVideoRenderer() override;

    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void **out) override;
    QN_STRM_FORWARD_IUNKNOWN

    HRESULT STDMETHODCALLTYPE get_FramesDroppedInRenderer(int *frames) override;
    HRESULT STDMETHODCALLTYPE get_FramesDrawn(int *frames) override;
    HRESULT STDMETHODCALLTYPE get_AvgFrameRate(int *rate) override;
    HRESULT STDMETHODCALLTYPE get_Jitter(int *jitter) override;
    HRESULT STDMETHODCALLTYPE get_AvgSyncOffset(int *offset) override;
    HRESULT STDMETHODCALLTYPE get_DevSyncOffset(int *deviation) override;
    HRESULT STDMETHODCALLTYPE Notify(IBaseFilter *sender, Quality quality) override;
    HRESULT STDMETHODCALLTYPE SetSink(IQualityControl *sink) override;
    HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph *graph, LPCWSTR name) override;

    void BeforeRenderSample(IMediaSample *sample) override;
    void AfterRenderSample(IMediaSample *sample) override;
    HRESULT OnStreamingStart() override;
    HRESULT OnStreamingStop() override;
    BOOL ScheduleRender(IMediaSample *sample) override;
    HRESULT JudgeSampleTime(IMediaSample *sample, REFERENCE_TIME *start, REFERENCE_TIME *stop) override;

    virtual int AccumulateFrameStatistics(int lateness, int interval);
    virtual void OnImmediateRender(IMediaSample *sample);
    virtual HRESULT ResetQualityStatistics();
    virtual HRESULT ReportQuality(REFERENCE_TIME late, REFERENCE_TIME now);

    // sqrt for the statistics, in integers.
    static int IntegerSquareRoot(int value);
    // a × b / c through a 128-bit product, saturated to 64 bits.
    static LONGLONG MultiplyDivide64(LONGLONG a, LONGLONG b, LONGLONG c);
    HRESULT ComputeStandardDeviation(int count, int *value, LONGLONG squareSum, LONGLONG sum);

    IQualProp *AsQualProp() { return static_cast<IQualProp *>(this); }
    IQualityControl *AsQualityControl() { return static_cast<IQualityControl *>(this); }
    int Throttle() const { return throttle; }
    REFERENCE_TIME AdjustedStart() const { return adjustedStart; }
    int AverageRenderTime() const { return averageRenderTime; }
    int LastRenderTime() const { return lastRenderTime; }
    LONGLONG LatenessSum() const { return latenessSum; }
    LONGLONG LatenessSquareSum() const { return latenessSquareSum; }
    IQualityControl *QualitySink() const { return qualitySink; }

protected:
    void ThrottleSleep();

    int normalRunCount;
    BOOL qualityAccepted;
    volatile LONG throttle;
    int averageRenderTime;
    int lastRenderTime;
    DWORD renderStartTick;
    int earliness;
    int averageWait;
    int frameInterval;
    int nominalDuration;
    REFERENCE_TIME adjustedStart;
    int framesDropped;
    int framesDrawn;
    LONGLONG latenessSum;
    LONGLONG latenessSquareSum;
    REFERENCE_TIME lastDrawTime;
    LONGLONG intervalSquareSum;
    LONGLONG intervalSum;
    int pendingLateness;
    int pendingInterval;
    DWORD streamingTick;
};

// ---------------------------------------------------------------------------
// Enumerators (plain COM objects with ordinary reference counts)

class D_CEnumPins : public D_IEnumPins, public StrmHeapObject {
public:
    D_CEnumPins(D_CBaseFilter *filter, const D_CEnumPins *copyFrom);
    virtual ~D_CEnumPins();
    D_CEnumPins(const D_CEnumPins &) = delete;
    D_CEnumPins &operator=(const D_CEnumPins &) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE Next(ULONG count, IPin **pins, ULONG *fetched) override;
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override;
    HRESULT STDMETHODCALLTYPE Reset() override;
    HRESULT STDMETHODCALLTYPE Clone(IEnumPins **copy) override;

    static HRESULT Create(D_CBaseFilter *filter, const D_CEnumPins *copyFrom, IEnumPins **out);

private:
    void Resync();

    int32_t position;
    int32_t pinCount;
    D_CBaseFilter *filter;
    LONG version;
    volatile LONG refCount;
    D_CTypedList<D_CBasePin> returned;
};

class D_CEnumMediaTypes : public D_IEnumMediaTypes, public StrmHeapObject {
public:
    D_CEnumMediaTypes(D_CBasePin *pin, const D_CEnumMediaTypes *copyFrom);
    virtual ~D_CEnumMediaTypes();
    D_CEnumMediaTypes(const D_CEnumMediaTypes &) = delete;
    D_CEnumMediaTypes &operator=(const D_CEnumMediaTypes &) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE Next(ULONG count, AM_MEDIA_TYPE **types, ULONG *fetched) override;
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override;
    HRESULT STDMETHODCALLTYPE Reset() override;
    HRESULT STDMETHODCALLTYPE Clone(IEnumMediaTypes **copy) override;

    static HRESULT Create(D_CBasePin *pin, const D_CEnumMediaTypes *copyFrom, IEnumMediaTypes **out);
    int32_t Position() const { return position; }

private:
    int32_t position;
    D_CBasePin *pin;
    LONG version;
    volatile LONG refCount;
};

// ---------------------------------------------------------------------------
// The asynchronous reader: a source filter that hands a byte stream to a
// parser through IAsyncReader, with one read worker per reader.

// Sample times carry byte offsets times this.
constexpr LONGLONG STRM_BYTE_TIME_UNITS = 10000000;

class D_CAsyncStream {
public:
    virtual ~D_CAsyncStream() = default;
    virtual HRESULT SetPosition(LONGLONG position) = 0;
    // May answer OLE_S_FIRST for a discontinuity.
    virtual HRESULT ReadBytes(BYTE *buffer, LONG count, BOOL aligned, LONG *read) = 0;
    virtual LONGLONG TotalLength(LONGLONG *available) = 0;
    virtual LONG RequiredAlignment() = 0;
    virtual void LockStream() = 0;
    virtual void UnlockStream() = 0;
};

// A stream over a block of memory the caller keeps, optionally released at
// a byte rate (0xFFFFFFFF bytes per millisecond: all at once).
class D_CMemStream : public D_CAsyncStream, public StrmHeapObject {
public:
    D_CMemStream(const BYTE *data, LONGLONG length, DWORD bytesPerMillisecond);
    HRESULT SetPosition(LONGLONG position) override;
    HRESULT ReadBytes(BYTE *buffer, LONG count, BOOL aligned, LONG *read) override;
    LONGLONG TotalLength(LONGLONG *available) override;
    LONG RequiredAlignment() override { return 1; }
    void LockStream() override { streamLock.Lock(); }
    void UnlockStream() override { streamLock.Unlock(); }

private:
    bool Throttled() const;

    D_CCritSec streamLock;
    const BYTE *data;
    LONGLONG length;
    LONGLONG position;
    DWORD bytesPerMillisecond;
    DWORD startTime;
};

class D_CReadQueue;

struct D_CReadRequest : public StrmHeapObject {
    // Reads under the stream's lock; S_FALSE (and the length cut to what
    // was read) for a short read.
    HRESULT Perform();

    D_CReadQueue *queue;
    D_CAsyncStream *stream;
    LONGLONG position;
    BOOL aligned;
    LONG length;
    BYTE *buffer;
    IMediaSample *context;
    DWORD_PTR user;
    HRESULT result;
};

class D_CReadQueue {
public:
    explicit D_CReadQueue(D_CAsyncStream *stream);
    ~D_CReadQueue();
    D_CReadQueue(const D_CReadQueue &) = delete;
    D_CReadQueue &operator=(const D_CReadQueue &) = delete;

    HRESULT QueueRead(LONGLONG position, LONG length, BOOL aligned, BYTE *buffer, IMediaSample *context,
                      DWORD_PTR user);
    HRESULT PutWork(D_CReadRequest *request);
    HRESULT EnsureWorker();
    void StopWorker();
    HRESULT WaitCompleted(DWORD timeout, IMediaSample **context, DWORD_PTR *user, LONG *actual);
    HRESULT ReadNow(LONGLONG position, LONG length, BYTE *buffer);
    HRESULT ReadNowAligned(LONGLONG position, LONG length, BYTE *buffer, LONG *actual, IMediaSample *context);
    HRESULT StartFlush();
    HRESULT StopFlush();
    HRESULT Alignment(LONG *alignment);
    HRESULT StreamLength(LONGLONG *total, LONGLONG *available);
    D_CAsyncStream *Stream() const { return stream; }
    HANDLE WorkerThread() const { return workerThread; }

private:
    static DWORD WINAPI WorkerProc(void *self);
    void RunQueuedRequests();
    bool IsAligned(LONGLONG position, LONG length, const BYTE *buffer);

    D_CAsyncStream *stream;
    D_CCritSec listLock;
    BOOL flushing;
    D_CObjectList workList;
    D_CObjectList doneList;
    D_CWin32Event workEvent;
    D_CWin32Event doneEvent;
    LONG itemsOut;
    BOOL waitingForAll;
    D_CWin32Event allDoneEvent;
    D_CWin32Event stopEvent;
    HANDLE workerThread;
};

class D_CAsyncReader;

class D_CAsyncOutputPin : public D_IAsyncReader, public D_CBasePin {
public:
    D_CAsyncOutputPin(HRESULT *result, D_CAsyncReader *reader, D_CReadQueue *queue, D_CCritSec *lock);
    ~D_CAsyncOutputPin() override;

    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void **out) override;
    QN_STRM_FORWARD_IUNKNOWN

    HRESULT STDMETHODCALLTYPE Connect(IPin *receivePin, const AM_MEDIA_TYPE *type) override;
    HRESULT STDMETHODCALLTYPE EndOfStream() override;
    HRESULT STDMETHODCALLTYPE BeginFlush() override;
    HRESULT STDMETHODCALLTYPE EndFlush() override;
    HRESULT STDMETHODCALLTYPE Notify(IBaseFilter *sender, Quality quality) override;

    HRESULT STDMETHODCALLTYPE RequestAllocator(IMemAllocator *preferred, ALLOCATOR_PROPERTIES *properties,
                                               IMemAllocator **actual) override;
    HRESULT STDMETHODCALLTYPE Request(IMediaSample *sample, DWORD_PTR user) override;
    HRESULT STDMETHODCALLTYPE WaitForNext(DWORD timeout, IMediaSample **sample, DWORD_PTR *user) override;
    HRESULT STDMETHODCALLTYPE SyncReadAligned(IMediaSample *sample) override;
    HRESULT STDMETHODCALLTYPE SyncRead(LONGLONG position, LONG length, BYTE *buffer) override;
    HRESULT STDMETHODCALLTYPE Length(LONGLONG *total, LONGLONG *available) override;

    HRESULT AcceptMediaType(const AM_MEDIA_TYPE *type) override;
    HRESULT ProposedMediaType(int position, StrmMediaType *type) override;
    HRESULT ValidatePeer(IPin *peer) override;
    HRESULT ReleaseConnection() override;
    HRESULT FinishConnection(IPin *peer) override;

    HRESULT CreateAllocator(IMemAllocator **allocator);

private:
    // The byte range a sample asks for, cut at the stream's end (its stop
    // time rewritten then), and its buffer.
    HRESULT SampleRead(IMediaSample *sample, LONGLONG *position, LONG *length, BYTE **buffer);

    D_CAsyncReader *reader;
    D_CReadQueue *queue;
    BOOL asyncReaderQueried;
    // The allocator this pin made for a peer; kept until the pin goes, since
    // Release never destroys it.
    D_CMemAllocator *ownAllocator;
};

class D_CAsyncReader : public D_CBaseFilter {
public:
    D_CAsyncReader(const char *name, IUnknown *outer, D_CAsyncStream *stream, HRESULT *result);
    ~D_CAsyncReader() override;

    int PinCount() override { return 1; }
    D_CBasePin *PinAt(int index) override { return index == 0 ? &outputPin : nullptr; }
    virtual HRESULT ConnectOutput(IPin *peer, const AM_MEDIA_TYPE *type);

    const StrmMediaType &MediaType() const { return mediaType; }
    D_CReadQueue &Queue() { return queue; }

protected:
    D_CCritSec filterLock;
    D_CReadQueue queue;
    D_CAsyncOutputPin outputPin;
    StrmMediaType mediaType;
};

class D_CMemReader : public D_CAsyncReader {
public:
    D_CMemReader(D_CAsyncStream *stream, const AM_MEDIA_TYPE *type, HRESULT *result);
    HRESULT STDMETHODCALLTYPE Register() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Unregister() override { return S_OK; }
};

// The sound decoder's pair: a stream over a file image in memory and the
// reader offering it with one media type. Neither owns the other.
D_CMemStream *CreateMemStream(const void *data, DWORD lengthLow, DWORD lengthHigh, DWORD bytesPerMillisecond);
void DeleteMemStream(D_CMemStream *stream);
D_CMemReader *CreateMemReaderFilter(D_CMemStream *stream, const AM_MEDIA_TYPE *type, HRESULT *status);
void DeleteMemReaderFilter(D_CMemReader *reader);

} // namespace Quarn
