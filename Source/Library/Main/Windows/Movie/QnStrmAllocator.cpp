// The allocators of the engine's DirectShow classes. D_CBaseAllocator keeps
// the properties, the commit state and the free list, and makes GetBuffer
// wait (outside its lock) until a sample comes home; D_CMemAllocator carves
// every buffer out of one VirtualAlloc block at a fixed stride. The memory
// reader's output pin and the sample grabber's allocator build on them.

#include "Windows/Movie/QnStrm.h"

namespace Quarn {

namespace {

// Highest count the wait semaphore may reach, the largest value a LONG holds.
constexpr LONG SEMAPHORE_MAXIMUM = 0x7FFFFFFF;
// Upper bound on the whole VirtualAlloc block and on each buffer, so every byte count still fits a
// signed 32-bit LONG.
constexpr int64_t LARGEST_BLOCK = 0x7FFFFFFF;

// Rounds up to the next multiple of alignment, e.g. RoundUp(108, 16) = (108 + 15) / 16 * 16 = 112;
// an alignment of 0 or 1 leaves the value unchanged.
int64_t RoundUp(int64_t value, int64_t alignment)
{
    return alignment > 1 ? (value + alignment - 1) / alignment * alignment : value;
}

} // namespace

// ---------------------------------------------------------------------------
// Free list

void D_CBaseAllocator::FreeList::Push(D_CMediaSample *sample)
{
    // Intrusive LIFO stack: each sample's own link slot points to the one below it, so the most
    // recently returned sample is handed out first.
    NextOf(sample) = top;
    top = sample;
    count++;
}

D_CMediaSample *D_CBaseAllocator::FreeList::Pop()
{
    D_CMediaSample *sample = top;
    if (sample == nullptr) return nullptr;
    top = NextOf(sample);
    count--;
    return sample;
}

void D_CBaseAllocator::FreeList::Remove(D_CMediaSample *sample)
{
    // Walks the address of each link, so unlinking the head and unlinking an inner node are the
    // same store; a sample not on the list leaves it unchanged.
    for (D_CMediaSample **link = &top; *link != nullptr; link = &NextOf(*link)) {
        if (*link == sample) {
            *link = NextOf(sample);
            count--;
            return;
        }
    }
}

// ---------------------------------------------------------------------------
// D_CBaseAllocator

D_CBaseAllocator::D_CBaseAllocator(const char *name, IUnknown *outer, HRESULT *result, BOOL withEvent,
                                   BOOL callback)
    : D_CUnknown(name, outer), freeList(), semaphore(nullptr), waiting(0), bufferCount(0), allocated(0),
      bufferSize(0), alignment(0), prefix(0), changed(FALSE), committed(FALSE), decommitInProgress(FALSE),
      notify(nullptr), releaseCallback(callback)
{
    // The semaphore starts at zero; without it GetBuffer never blocks and reports VFW_E_TIMEOUT
    // once the list is empty.
    if (withEvent) {
        semaphore = CreateSemaphoreW(nullptr, 0, SEMAPHORE_MAXIMUM, nullptr);
        if (semaphore == nullptr) *result = E_OUTOFMEMORY;
    }
}

D_CBaseAllocator::~D_CBaseAllocator()
{
    if (semaphore != nullptr) CloseHandle(semaphore);
    if (notify != nullptr) notify->Release();
}

HRESULT STDMETHODCALLTYPE D_CBaseAllocator::NonDelegatingQueryInterface(REFIID iid, void **out)
{
    // IMemAllocatorCallbackTemp is offered only when the allocator was built with callback
    // support; both interfaces are answered with the same pointer.
    if (GuidsEqual(iid, __uuidof(IMemAllocator)) ||
        (releaseCallback && GuidsEqual(iid, __uuidof(IMemAllocatorCallbackTemp)))) {
        return HandOutInterface(static_cast<IMemAllocatorCallbackTemp *>(this), out);
    }
    return D_CUnknown::NonDelegatingQueryInterface(iid, out);
}

HRESULT STDMETHODCALLTYPE D_CBaseAllocator::SetProperties(ALLOCATOR_PROPERTIES *request,
                                                          ALLOCATOR_PROPERTIES *actual)
{
    if (request == nullptr || actual == nullptr) return E_POINTER;
    D_CLockGuard guard(this);
    *actual = ALLOCATOR_PROPERTIES{};
    // The base allocator accepts only byte alignment, and only while uncommitted with every sample
    // back on the free list.
    if (request->cbAlign != 1) return VFW_E_BADALIGN;
    if (committed) return VFW_E_ALREADY_COMMITTED;
    if (freeList.Count() != allocated) return VFW_E_BUFFERS_OUTSTANDING;
    bufferCount = request->cBuffers;
    bufferSize = request->cbBuffer;
    alignment = request->cbAlign;
    prefix = request->cbPrefix;
    *actual = *request;
    // Marks the geometry as new so the next Commit rebuilds the storage rather than reusing it.
    changed = TRUE;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE D_CBaseAllocator::GetProperties(ALLOCATOR_PROPERTIES *properties)
{
    if (properties == nullptr) return E_POINTER;
    D_CLockGuard guard(this);
    properties->cBuffers = bufferCount;
    properties->cbBuffer = bufferSize;
    properties->cbAlign = alignment;
    properties->cbPrefix = prefix;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE D_CBaseAllocator::Commit()
{
    D_CLockGuard guard(this);
    // A repeated Commit is a no-op and takes no second reference.
    if (committed) return S_OK;
    committed = TRUE;
    // A decommit still waiting for its samples never released the storage.
    if (decommitInProgress) {
        decommitInProgress = FALSE;
        return S_OK;
    }
    const HRESULT result = AllocateStorage();
    if (FAILED(result)) {
        committed = FALSE;
        return result;
    }
    // A successful commit holds one reference on the allocator; Decommit or the last ReleaseBuffer
    // gives it back once the storage is released.
    AsAllocator()->AddRef();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE D_CBaseAllocator::Decommit()
{
    bool releaseDue = false;
    {
        D_CLockGuard guard(this);
        if (!committed && !decommitInProgress) return S_OK;
        committed = FALSE;
        // Samples still held downstream keep the storage alive; ReleaseBuffer finishes the
        // decommit when the count reaches allocated.
        if (freeList.Count() < allocated) {
            // The storage goes when the last sample comes home.
            decommitInProgress = TRUE;
        } else {
            decommitInProgress = FALSE;
            ReleaseStorage();
            releaseDue = true;
        }
        // Blocked GetBuffer callers wake, retake the lock, see the allocator uncommitted and
        // return VFW_E_NOT_COMMITTED.
        WakeWaiters();
    }
    // The Release can drop the last reference, so it runs after the guard has let go of the lock.
    if (releaseDue) AsAllocator()->Release();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE D_CBaseAllocator::GetBuffer(IMediaSample **out, REFERENCE_TIME *, REFERENCE_TIME *,
                                                      DWORD flags)
{
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    // Each pass retakes the lock and rechecks the commit state, since a wake may come from
    // Decommit rather than from a returned sample.
    for (;;) {
        {
            D_CLockGuard guard(this);
            if (!committed) return VFW_E_NOT_COMMITTED;
            D_CMediaSample *sample = freeList.Pop();
            if (sample != nullptr) {
                // The caller receives the sample with exactly one reference.
                sample->refCount = 1;
                *out = sample;
                return S_OK;
            }
            // A caller that will not wait is not counted as waiting: its
            // count would later wake a waiter for nothing, and enough of
            // them would push the semaphore past its maximum.
            if ((flags & AM_GBF_NOWAIT) || semaphore == nullptr) return VFW_E_TIMEOUT;
            waiting++;
        }
        // Waits with the lock released, so ReleaseBuffer can take it to push the sample and
        // signal.
        WaitForSingleObject(semaphore, INFINITE);
    }
}

HRESULT STDMETHODCALLTYPE D_CBaseAllocator::ReleaseBuffer(IMediaSample *sample)
{
    if (sample == nullptr) return E_POINTER;
    bool releaseDue = false;
    IMemAllocatorNotifyCallbackTemp *callback;
    {
        D_CLockGuard guard(this);
        // Every release goes back on the free list, and every waiter is woken, even during a
        // pending decommit.
        freeList.Push(static_cast<D_CMediaSample *>(sample));
        WakeWaiters();
        if (decommitInProgress && freeList.Count() == allocated) {
            ReleaseStorage();
            decommitInProgress = FALSE;
            releaseDue = true;
        }
        // The callback pointer is read under the lock but called outside it, so NotifyRelease can
        // call back into the allocator without deadlock.
        callback = notify;
    }
    if (callback != nullptr) callback->NotifyRelease();
    if (releaseDue) AsAllocator()->Release();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE D_CBaseAllocator::SetNotify(IMemAllocatorNotifyCallbackTemp *callback)
{
    D_CLockGuard guard(this);
    // AddRef before Release keeps the object alive when the same callback is set twice.
    if (callback != nullptr) callback->AddRef();
    if (notify != nullptr) notify->Release();
    notify = callback;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE D_CBaseAllocator::GetFreeCount(LONG *count)
{
    if (count == nullptr) return E_POINTER;
    D_CLockGuard guard(this);
    *count = bufferCount - allocated + freeList.Count();
    return S_OK;
}

HRESULT D_CBaseAllocator::AllocateStorage()
{
    // S_FALSE tells a subclass the current storage still matches the properties.
    if (bufferCount < 1 || bufferSize < 1 || alignment < 1) return VFW_E_SIZENOTSET;
    return changed ? S_OK : S_FALSE;
}

void D_CBaseAllocator::WakeWaiters()
{
    if (waiting == 0) return;
    // Raises the semaphore by the number of waiters, one count each, so a count of 3 releases
    // three blocked GetBuffer calls.
    ReleaseSemaphore(semaphore, waiting, nullptr);
    waiting = 0;
}

// ---------------------------------------------------------------------------
// D_CMemAllocator

D_CMemAllocator::D_CMemAllocator(const char *name, IUnknown *outer, HRESULT *result)
    : D_CBaseAllocator(name, outer, result, TRUE, TRUE), storage(nullptr)
{
}

D_CMemAllocator::~D_CMemAllocator()
{
    // Balances an outstanding commit before the samples and the block are freed.
    Decommit();
    FreeStorage();
}

D_CMemAllocator *D_CMemAllocator::Create(IUnknown *outer, HRESULT *result)
{
    return new D_CMemAllocator("D_CMemAllocator", outer, result);
}

HRESULT STDMETHODCALLTYPE D_CMemAllocator::SetProperties(ALLOCATOR_PROPERTIES *request,
                                                         ALLOCATOR_PROPERTIES *actual)
{
    if (request == nullptr || actual == nullptr) return E_POINTER;
    D_CLockGuard guard(this);
    *actual = ALLOCATOR_PROPERTIES{};
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    const LONG align = request->cbAlign;
    // Rejects zero and any alignment whose value minus one shares a bit with the allocation
    // granularity; with a granularity of 0x10000, 4 passes (3 & 0x10000 = 0) and 0x10001 fails.
    if (align == 0 || (static_cast<DWORD>(align - 1) & system.dwAllocationGranularity) != 0) return VFW_E_BADALIGN;
    if (committed) return VFW_E_ALREADY_COMMITTED;
    if (freeList.Count() < allocated) return VFW_E_BUFFERS_OUTSTANDING;
    // A prefix before the block would be written outside it.
    if (request->cbPrefix < 0) return E_INVALIDARG;
    // The buffer grows so prefix plus buffer is a whole number of alignments: cbBuffer 100, prefix
    // 8, align 16 gives RoundUp(108, 16) - 8 = 104, and a stride of 112.
    const int64_t size = RoundUp(int64_t(request->cbBuffer) + request->cbPrefix, align) - request->cbPrefix;
    const int64_t stride = RoundUp(int64_t(request->cbPrefix) + size, align);
    // The block is one signed 32-bit byte count: a request past it is
    // refused here rather than carved into a block too short for it.
    if (size > LARGEST_BLOCK || (request->cBuffers > 0 && stride * request->cBuffers > LARGEST_BLOCK)) {
        return E_OUTOFMEMORY;
    }
    bufferSize = static_cast<LONG>(size);
    bufferCount = request->cBuffers;
    alignment = align;
    prefix = request->cbPrefix;
    actual->cBuffers = bufferCount;
    actual->cbBuffer = bufferSize;
    actual->cbAlign = alignment;
    actual->cbPrefix = prefix;
    changed = TRUE;
    return S_OK;
}

// Decommit keeps the block, so a recommit with unchanged properties reuses the existing samples.
void D_CMemAllocator::ReleaseStorage()
{
    // The block and its samples stay for the next commit.
}

HRESULT D_CMemAllocator::AllocateStorage()
{
    if (bufferCount < 1 || bufferSize < 1 || alignment < 1) return VFW_E_SIZENOTSET;
    // Unchanged properties mean the block and samples from the last commit are still valid.
    if (!changed) return S_OK;
    // Only reached with every sample home, since SetProperties refuses outstanding buffers; the
    // old samples are deleted before the new block is carved.
    if (storage != nullptr) FreeStorage();
    const int64_t stride = SampleStride();
    if (stride * bufferCount > LARGEST_BLOCK) return E_OUTOFMEMORY;
    storage = static_cast<BYTE *>(
        VirtualAlloc(nullptr, static_cast<SIZE_T>(stride * bufferCount), MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    if (storage == nullptr) return E_OUTOFMEMORY;
    return CarveSamples();
}

int64_t D_CMemAllocator::SampleStride() const
{
    return RoundUp(int64_t(prefix) + bufferSize, alignment);
}

HRESULT D_CMemAllocator::CarveSamples()
{
    // Sample i's data starts at storage + i * stride + prefix, so with the example geometry
    // samples sit 112 bytes apart with 8 prefix bytes before each.
    const int64_t stride = SampleStride();
    // Resumes from allocated, so a partly carved block is completed rather than rebuilt.
    while (allocated < bufferCount) {
        HRESULT result = S_OK;
        D_CMediaSample *sample = new D_CMediaSample("Default memory media sample", this, &result,
                                                    storage + allocated * stride + prefix, bufferSize);
        if (sample == nullptr) return E_OUTOFMEMORY;
        freeList.Push(sample);
        allocated++;
    }
    changed = FALSE;
    return S_OK;
}

void D_CMemAllocator::FreeStorage()
{
    while (D_CMediaSample *sample = freeList.Pop()) delete sample;
    allocated = 0;
    if (storage != nullptr) {
        VirtualFree(storage, 0, MEM_RELEASE);
        storage = nullptr;
    }
}

} // namespace Quarn
