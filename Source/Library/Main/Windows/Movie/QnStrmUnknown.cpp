// The bottom layer of the engine's DirectShow classes: the family's heap
// allocation, the counted root object, the non-delegating IUnknown every
// filter, pin and allocator answers through, the object list with its node
// cache, and the few COM helpers (task-memory strings, the system's
// pass-through and memory allocator). Every other class of the family and
// the movie and sound code that build graphs call into it.

#include "Windows/Movie/QnStrm.h"

#include "Base/QnLateBoundApi.h"
#include "Quarn/QnRuntime.h"

namespace Quarn {

// Count of live D_CBaseObject instances. Each constructor raises it and each destructor lowers it
// with interlocked operations, so objects on different threads can come and go without losing a
// count.
volatile LONG StrmObjectCount = 0;
// Module handle of the on-demand OleAut32 load; the destructor of the last live D_CBaseObject
// frees it and sets it back to null.
HMODULE StrmOleAutModule = nullptr;

namespace {

// Class id that CreateSeekingPassThrough passes to CoCreateInstance.
constexpr CLSID CLSID_StrmSeekingPassThru = {0x060AF76C, 0x68DD, 0x11D0, {0x8F, 0xC1, 0x00, 0xC0, 0x4F, 0xD9, 0x18, 0x9D}};
// Class id that CreateSystemMemoryAllocator passes to CoCreateInstance.
constexpr CLSID CLSID_StrmMemoryAllocator = {0x1E651CC0, 0xB199, 0x11D0, {0x82, 0x12, 0x00, 0xC0, 0x4F, 0xC3, 0x2C, 0x45}};

} // namespace

// Every object of the family comes from the process heap already zeroed. A failure returns null
// instead of throwing, which is why TakeNode tests the result of new.
void *StrmHeapObject::operator new(size_t size) noexcept
{
    return HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, size);
}

// A null block is accepted and ignored.
void StrmHeapObject::operator delete(void *block) noexcept
{
    if (block != nullptr) HeapFree(GetProcessHeap(), 0, block);
}

// The name argument is ignored; only the live count changes.
D_CBaseObject::D_CBaseObject(const char *)
{
    InterlockedIncrement(&StrmObjectCount);
}

D_CBaseObject::~D_CBaseObject()
{
    // The on-demand load of OleAut32 lives exactly as long as some
    // framework object does.
    if (InterlockedExchangeAdd(&StrmObjectCount, -1) == 1 && StrmOleAutModule != nullptr) {
        // InterlockedExchangeAdd returns the count before the decrement, so 1 means this was the
        // last object. With two objects alive, the first destructor sees 2 and keeps the module;
        // the second sees 1 and frees it.
        FreeLibrary(StrmOleAutModule);
        StrmOleAutModule = nullptr;
    }
}

// owner is the outer object when one is given. Otherwise it is this object's own
// D_INonDelegatingUnknown viewed as an IUnknown. refCount starts at 0.
D_CUnknown::D_CUnknown(const char *name, IUnknown *outer)
    : D_CBaseObject(name),
      owner(outer != nullptr ? outer : reinterpret_cast<IUnknown *>(static_cast<D_INonDelegatingUnknown *>(this))),
      refCount(0)
{
}

// The HRESULT pointer is neither read nor written.
D_CUnknown::D_CUnknown(const char *name, IUnknown *outer, HRESULT *) : D_CUnknown(name, outer) {}

D_CUnknown::~D_CUnknown() = default;

// Answers only IUnknown. Derived classes, such as the video renderer, test their own interface ids
// before passing the call on to their base.
HRESULT STDMETHODCALLTYPE D_CUnknown::NonDelegatingQueryInterface(REFIID iid, void **out)
{
    if (out == nullptr) return E_POINTER;
    if (GuidsEqual(iid, IID_IUnknown)) {
        // The inner object's own IUnknown, whatever the owner is: the slots
        // of D_INonDelegatingUnknown are IUnknown's.
        return HandOutInterface(reinterpret_cast<IUnknown *>(static_cast<D_INonDelegatingUnknown *>(this)), out);
    }
    *out = nullptr;
    // Any other interface id clears the out pointer and fails.
    return E_NOINTERFACE;
}

// Never counts up: filters, pins and allocators belong to the code that made
// them, which deletes them after the graph has let go.
ULONG STDMETHODCALLTYPE D_CUnknown::NonDelegatingAddRef()
{
    // Reports the current count, but never less than 1: a refCount of 0 reports 1.
    const ULONG count = static_cast<ULONG>(refCount);
    return count > 1 ? count : 1;
}

ULONG STDMETHODCALLTYPE D_CUnknown::NonDelegatingRelease()
{
    // Each release counts down, and the release that reaches zero deletes the object and returns
    // 0.
    const LONG count = InterlockedDecrement(&refCount);
    if (count == 0) {
        refCount = 1;
        delete this;
        return 0;
    }
    const ULONG result = static_cast<ULONG>(count);
    return result > 1 ? result : 1;
}

// Stores the interface and takes a reference on it. iface must not be null, because AddRef is
// called on it without a check.
HRESULT HandOutInterface(IUnknown *iface, void **out)
{
    if (out == nullptr) return E_POINTER;
    *out = iface;
    iface->AddRef();
    return S_OK;
}

int GuidsDiffer(const GUID &a, const GUID &b)
{
    // Compares all bytes of both GUIDs; the result is 1 when any byte differs and 0 when they
    // match.
    return MemCompare(&a, &b, sizeof(GUID)) != 0 ? 1 : 0;
}

BOOL GuidsEqual(const GUID &a, const GUID &b)
{
    return GuidsDiffer(a, b) ? FALSE : TRUE;
}

// Copies text with its terminating null into a block from CoTaskMemAlloc, which the caller owns
// and frees with CoTaskMemFree. For example, L"Pin" is 3 units plus 1, so 8 bytes.
HRESULT CopyWideStringToTaskMemory(const wchar_t *text, wchar_t **out)
{
    if (out == nullptr) return E_POINTER;
    const size_t units = static_cast<size_t>(lstrlenW(text)) + 1;
    *out = static_cast<wchar_t *>(LateBoundApi.CoTaskMemAlloc(units * sizeof(wchar_t)));
    // When allocation fails, *out is left null.
    if (*out == nullptr) return E_OUTOFMEMORY;
    CopyMemory(*out, text, units * sizeof(wchar_t));
    return S_OK;
}

// Creates the system seeking pass-through, aggregated by outer when given, and initialises it for
// pin. On success *out holds the object's IUnknown with one reference for the caller. out must not
// be null, because it is written before any check.
HRESULT CreateSeekingPassThrough(IUnknown *outer, BOOL renderer, IPin *pin, IUnknown **out)
{
    *out = nullptr;
    IUnknown *object = nullptr;
    // The object is created for IUnknown first, as COM aggregation requires.
    HRESULT result = LateBoundApi.CoCreateInstance(CLSID_StrmSeekingPassThru, outer, CLSCTX_INPROC_SERVER,
                                                   IID_IUnknown, reinterpret_cast<void **>(&object));
    if (FAILED(result)) return result;
    ISeekingPassThru *passThrough = nullptr;
    result = object->QueryInterface(__uuidof(ISeekingPassThru), reinterpret_cast<void **>(&passThrough));
    if (FAILED(result)) {
        object->Release();
        return result;
    }
    result = passThrough->Init(renderer, pin);
    // The ISeekingPassThru reference is needed only for Init. Dropping it here leaves object as
    // the one reference that every failure path releases.
    passThrough->Release();
    if (FAILED(result)) {
        object->Release();
        return result;
    }
    *out = object;
    return S_OK;
}

HRESULT CreateSystemMemoryAllocator(IMemAllocator **out)
{
    // Creates a new, unaggregated allocator; *out receives it with one reference on success.
    return LateBoundApi.CoCreateInstance(CLSID_StrmMemoryAllocator, nullptr, CLSCTX_INPROC_SERVER,
                                         __uuidof(IMemAllocator), reinterpret_cast<void **>(out));
}

// TRUE for version 5.x with x not 0 and for every major version above 5. So 5.0 gives FALSE, while
// 5.1 and 6.0 give TRUE. A failing GetVersionExA also gives FALSE.
BOOL SystemHasSyncTimerKill()
{
    OSVERSIONINFOA version = {};
    version.dwOSVersionInfoSize = sizeof(version);
    if (!GetVersionExA(&version)) return FALSE;
    return version.dwMajorVersion > 5 || (version.dwMajorVersion == 5 && version.dwMinorVersion != 0);
}

// ---------------------------------------------------------------------------
// D_CObjectList

D_CObjectList::D_CObjectList(const char *name, int32_t cacheCapacity)
    : D_CBaseObject(name), first(nullptr), last(nullptr), count(0), cache{cacheCapacity, 0, nullptr}
{
}

// Clear deletes the live nodes, then every cached spare node is deleted too.
D_CObjectList::~D_CObjectList()
{
    Clear();
    while (cache.top != nullptr) {
        Node *node = cache.top;
        cache.top = node->Next();
        delete node;
    }
    cache.count = 0;
}

// Reuses a node from the cache stack when one is there, otherwise allocates one. It returns null
// only when allocation fails, and every caller passes that null on. The links are reset because a
// cached node still holds its old Next.
D_CObjectList::Node *D_CObjectList::TakeNode(void *object)
{
    Node *node = cache.top;
    if (node != nullptr) {
        cache.top = node->Next();
        cache.count--;
    } else {
        node = new Node;
        if (node == nullptr) return nullptr;
    }
    node->SetPrev(nullptr);
    node->SetNext(nullptr);
    node->SetObject(object);
    return node;
}

// Keeps at most cache.capacity spare nodes on a stack linked through Next and frees any beyond
// that. A capacity of 0 or less caches nothing.
void D_CObjectList::RecycleNode(Node *node)
{
    if (cache.count < cache.capacity) {
        node->SetNext(cache.top);
        cache.top = node;
        cache.count++;
    } else {
        delete node;
    }
}

// Links a fresh node between two neighbours (either may be null at an end).
D_CObjectList::Position D_CObjectList::Link(Node *node, Node *before, Node *after)
{
    // before and after must be adjacent (after == before->Next()) for the list to stay consistent.
    node->SetPrev(before);
    node->SetNext(after);
    if (before != nullptr) before->SetNext(node);
    else first = node;
    if (after != nullptr) after->SetPrev(node);
    else last = node;
    count++;
    return node;
}

// Returns the new position, or null with the list unchanged when no node could be had.
D_CObjectList::Position D_CObjectList::AddFirst(void *object)
{
    Node *node = TakeNode(object);
    return node != nullptr ? Link(node, nullptr, first) : nullptr;
}

D_CObjectList::Position D_CObjectList::AddLast(void *object)
{
    Node *node = TakeNode(object);
    return node != nullptr ? Link(node, last, nullptr) : nullptr;
}

D_CObjectList::Position D_CObjectList::InsertAfter(Position position, void *object)
{
    // A null position stands for 'before the head', and the tail goes through AddLast, so Link
    // never gets a null neighbour in the middle case.
    if (position == nullptr) return AddFirst(object);
    if (position == last) return AddLast(object);
    Node *node = TakeNode(object);
    return node != nullptr ? Link(node, position, position->Next()) : nullptr;
}

D_CObjectList::Position D_CObjectList::InsertBefore(Position position, void *object)
{
    // Mirror of InsertAfter: a null position stands for 'after the tail'.
    if (position == nullptr) return AddLast(object);
    if (position == first) return AddFirst(object);
    Node *node = TakeNode(object);
    return node != nullptr ? Link(node, position->Prev(), position) : nullptr;
}

BOOL D_CObjectList::AddListFirst(const D_CObjectList &other)
{
    // Walking other from its tail keeps its order at the front: other A,B added to list X gives
    // A,B,X. After a failure, the objects already added stay.
    for (Node *node = other.last; node != nullptr; node = node->Prev()) {
        if (AddFirst(node->Object()) == nullptr) return FALSE;
    }
    return TRUE;
}

BOOL D_CObjectList::AddListLast(const D_CObjectList &other)
{
    // Objects are added in other's order; after a failure, the ones already added stay.
    for (Node *node = other.first; node != nullptr; node = node->Next()) {
        if (AddLast(node->Object()) == nullptr) return FALSE;
    }
    return TRUE;
}

BOOL D_CObjectList::InsertListAfter(Position position, const D_CObjectList &other)
{
    for (Node *node = other.first; node != nullptr; node = node->Next()) {
        // Each new position anchors the next insert, so inserting A,B after P gives P,A,B.
        // Insertion stops at the first failure, and the earlier inserts remain.
        position = InsertAfter(position, node->Object());
        if (position == nullptr) return FALSE;
    }
    return TRUE;
}

BOOL D_CObjectList::InsertListBefore(Position position, const D_CObjectList &other)
{
    for (Node *node = other.last; node != nullptr; node = node->Prev()) {
        // Walks other backwards, inserting each object before the one just placed, so other's
        // order is kept.
        position = InsertBefore(position, node->Object());
        if (position == nullptr) return FALSE;
    }
    return TRUE;
}

// Unlinks the node, returns its object and hands the node to the cache. A null position returns
// null.
void *D_CObjectList::RemoveAt(Position position)
{
    if (position == nullptr) return nullptr;
    Node *before = position->Prev();
    Node *after = position->Next();
    if (before != nullptr) before->SetNext(after);
    else first = after;
    if (after != nullptr) after->SetPrev(before);
    else last = before;
    void *object = position->Object();
    RecycleNode(position);
    count--;
    return object;
}

void D_CObjectList::Clear()
{
    // Nodes are deleted, not cached, and the objects they point at are never touched.
    Node *node = first;
    while (node != nullptr) {
        Node *after = node->Next();
        delete node;
        node = after;
    }
    first = nullptr;
    last = nullptr;
    count = 0;
}

D_CObjectList::Position D_CObjectList::FindObject(const void *object) const
{
    // Linear search by pointer identity; returns the first match from the head.
    for (Node *node = first; node != nullptr; node = node->Next()) {
        if (node->Object() == object) return node;
    }
    return nullptr;
}

// Returns the object at position and advances position, so a loop runs until position becomes
// null.
void *D_CObjectList::NextObject(Position &position)
{
    if (position == nullptr) return nullptr;
    void *object = position->Object();
    position = position->Next();
    return object;
}

// Moves the run from position through this list's tail onto the front of other, keeping its order;
// position must be a node of this list. For example, this A,B,C with position B and other X
// becomes this A and other B,C,X.
BOOL D_CObjectList::MoveRunToFront(Position position, D_CObjectList &other)
{
    if (position == nullptr) return TRUE;
    int32_t run = 0;
    for (Node *node = position; node != nullptr; node = node->Next()) run++;
    // Cut the run off this list's tail.
    Node *runLast = last;
    last = position->Prev();
    if (last != nullptr) last->SetNext(nullptr);
    else first = nullptr;
    count -= run;
    // Splice it before the other list's head.
    position->SetPrev(nullptr);
    runLast->SetNext(other.first);
    if (other.first != nullptr) other.first->SetPrev(runLast);
    else other.last = runLast;
    other.first = position;
    other.count += run;
    return TRUE;
}

// Moves the run from this list's head through position onto the back of other. For example, this
// A,B,C with position B and other X becomes this C and other X,A,B.
BOOL D_CObjectList::MoveRunToBack(Position position, D_CObjectList &other)
{
    if (position == nullptr) return TRUE;
    int32_t run = 0;
    for (Node *node = position; node != nullptr; node = node->Prev()) run++;
    // Cut the run off this list's head.
    Node *runFirst = first;
    first = position->Next();
    if (first != nullptr) first->SetPrev(nullptr);
    else last = nullptr;
    count -= run;
    // Splice it after the other list's tail.
    position->SetNext(nullptr);
    runFirst->SetPrev(other.last);
    if (other.last != nullptr) other.last->SetNext(runFirst);
    else other.first = runFirst;
    other.last = position;
    other.count += run;
    return TRUE;
}

void D_CObjectList::Reverse()
{
    // Swaps each node's links, then swaps the two ends; count is unchanged, and an empty list is
    // left alone.
    for (Node *node = first; node != nullptr;) {
        Node *after = node->Next();
        node->SetNext(node->Prev());
        node->SetPrev(after);
        node = after;
    }
    Node *oldFirst = first;
    first = last;
    last = oldFirst;
}

} // namespace Quarn
