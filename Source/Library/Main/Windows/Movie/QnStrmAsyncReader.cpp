// The asynchronous reader of the engine's DirectShow classes: a source
// filter whose one output pin offers a byte stream to a parser through
// IAsyncReader. Queued reads are performed by one worker thread per reader,
// started at the first request; synchronous reads run in the caller's
// thread. The memory stream and the memory reader built on it are what the
// sound decoder uses to push an MP3 file image held in memory through a
// system graph.

#include "Windows/Movie/QnStrm.h"

#include "Base/QnLateBoundApi.h"
#include "Quarn/QnRuntime.h"

namespace Quarn {

namespace {

// The class identifier that GetClassID reports for every reader built on D_CAsyncReader.
constexpr CLSID CLSID_StrmAsyncReader = {0xC553F2C0, 0x1529, 0x11D0, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}};
// A bytesPerMillisecond of this value, like zero, turns throttling off (see Throttled).
constexpr DWORD NO_THROTTLE = 0xFFFFFFFF;

// Turns the calling thread's last Win32 error into an HRESULT. A code that is zero or negative as
// a LONG already has the HRESULT form and passes through unchanged. Any positive code is wrapped
// by HRESULT_FROM_WIN32. EnsureWorker uses it right after CreateThread returns null.
HRESULT LastErrorResult()
{
    const DWORD error = GetLastError();
    return static_cast<LONG>(error) <= 0 ? static_cast<HRESULT>(error) : HRESULT_FROM_WIN32(error);
}

} // namespace

// ---------------------------------------------------------------------------
// D_CMemStream

D_CMemStream::D_CMemStream(const BYTE *bytes, LONGLONG size, DWORD rate)
    : streamLock(), data(bytes), length(size), position(0), bytesPerMillisecond(rate),
      startTime(LateBoundApi.timeGetTime())
{
}

// Moves the read cursor. Positions 0 to length inclusive are accepted, so a cursor at the very end
// is valid and the next read gets zero bytes. Any other position leaves the cursor unchanged and
// yields S_FALSE, which Perform turns into an empty read.
HRESULT D_CMemStream::SetPosition(LONGLONG newPosition)
{
    if (newPosition < 0 || newPosition > length) return S_FALSE;
    position = newPosition;
    return S_OK;
}

// Copies up to count bytes from the cursor and advances the cursor. The unnamed BOOL (alignment)
// is not used. A negative count reads nothing and a count past the end is clipped, so *read can
// fall below count; Perform reports that as S_FALSE.
HRESULT D_CMemStream::ReadBytes(BYTE *buffer, LONG count, BOOL, LONG *read)
{
    D_CLockGuard guard(&streamLock);
    const DWORD now = LateBoundApi.timeGetTime();
    // Example: length 1000, position 900, count 256 gives wanted 100.
    LONGLONG wanted = count < 0 ? 0 : count;
    if (wanted > length - position) wanted = length - position;
    // A throttled stream holds the bytes back until they would have arrived.
    if (Throttled()) {
        // The byte just past this read is due (end offset / rate) ms after the stream was created.
        // Example: rate 16, position 0, wanted 4096 gives due 256; after 100 ms elapsed the call
        // sleeps 156 ms.
        const DWORD due = (static_cast<DWORD>(position) + static_cast<DWORD>(wanted)) / bytesPerMillisecond;
        // The unsigned subtraction keeps the elapsed time right across a wrap-around of
        // timeGetTime.
        const DWORD elapsed = now - startTime;
        if (elapsed < due) Sleep(due - elapsed);
    }
    MemCopy(buffer, data + position, static_cast<size_t>(wanted));
    position += wanted;
    *read = static_cast<LONG>(wanted);
    return S_OK;
}

// Zero counts as unthrottled too, which also keeps ReadBytes from dividing by it.
bool D_CMemStream::Throttled() const
{
    return bytesPerMillisecond != NO_THROTTLE && bytesPerMillisecond != 0;
}

// Always returns the full length. When available is given, a throttled stream reports elapsed ms
// times rate, capped at the length. Example: rate 16 after 50 ms gives 800 of 1000 bytes; after
// 100 ms it gives 1000.
LONGLONG D_CMemStream::TotalLength(LONGLONG *available)
{
    if (available != nullptr) {
        // Unthrottled, everything is there from the start (even in the
        // creating millisecond).
        const uint64_t arrived = !Throttled() ? uint64_t(length) :
            uint64_t(LateBoundApi.timeGetTime() - startTime) * uint64_t(bytesPerMillisecond);
        *available = arrived < uint64_t(length) ? static_cast<LONGLONG>(arrived) : length;
    }
    return length;
}

// ---------------------------------------------------------------------------
// Requests and the read queue

HRESULT D_CReadRequest::Perform()
{
    // Runs one request under the stream lock, so the seek and the read stay together even when a
    // worker read and a synchronous read overlap. The answer is S_OK for a full read, S_FALSE with
    // length cut to the bytes read, or the stream's failure. It is also stored in result for
    // WaitCompleted.
    stream->LockStream();
    HRESULT answer = stream->SetPosition(position);
    if (answer != S_OK) {
        // Nothing was read: no stale bytes may count as data.
        length = 0;
    } else {
        LONG read = 0;
        answer = stream->ReadBytes(buffer, length, aligned, &read);
        // OLE_S_FIRST from the stream marks a discontinuity. When there is a sample it is flagged
        // there, and the read then counts as a plain success.
        if (answer == OLE_S_FIRST && context != nullptr) {
            context->SetDiscontinuity(TRUE);
            answer = S_OK;
        }
        // A full read with any success code is normalised to S_OK, so on success callers see only
        // S_OK or S_FALSE.
        if (SUCCEEDED(answer) && read != length) {
            length = read;
            answer = S_FALSE;
        } else if (SUCCEEDED(answer)) {
            answer = S_OK;
        }
    }
    stream->UnlockStream();
    result = answer;
    return answer;
}

// No thread is created here; EnsureWorker starts the worker on the first PutWork.
D_CReadQueue::D_CReadQueue(D_CAsyncStream *source)
    : stream(source), listLock(), flushing(FALSE), workList("work list", 10), doneList("done list", 10),
      workEvent(TRUE), doneEvent(TRUE), itemsOut(0), waitingForAll(FALSE), allDoneEvent(FALSE), stopEvent(TRUE),
      workerThread(nullptr)
{
}

// The flush first moves queued work to the done list and waits for reads in progress, so the
// worker is idle when it is stopped. Requests that WaitCompleted never collected are then freed
// here.
D_CReadQueue::~D_CReadQueue()
{
    StartFlush();
    StopWorker();
    while (D_CReadRequest *request = static_cast<D_CReadRequest *>(doneList.RemoveFirst())) delete request;
}

// Three values must be multiples of the stream's alignment: the low 32 bits of the position, the
// length and the buffer address. RequiredAlignment must not be zero. Example: alignment 512 with
// position 1024, length 4096 and a 512-aligned buffer passes; position 1000 fails.
bool D_CReadQueue::IsAligned(LONGLONG position, LONG length, const BYTE *buffer)
{
    const LONG alignment = stream->RequiredAlignment();
    return static_cast<DWORD>(position) % alignment == 0 && length % alignment == 0 &&
           reinterpret_cast<uintptr_t>(buffer) % alignment == 0;
}

// Builds a heap request for the worker. Once queued, the request belongs to the queue until
// WaitCompleted hands back its values and deletes it.
HRESULT D_CReadQueue::QueueRead(LONGLONG position, LONG length, BOOL aligned, BYTE *buffer, IMediaSample *context,
                                DWORD_PTR user)
{
    // An aligned request that breaks the rule is refused before anything is allocated or queued.
    if (aligned && !IsAligned(position, length, buffer)) return VFW_E_BADALIGN;
    D_CReadRequest *request = new D_CReadRequest;
    if (request == nullptr) return E_OUTOFMEMORY;
    request->queue = this;
    request->stream = stream;
    request->position = position;
    request->aligned = aligned;
    request->length = length;
    request->buffer = buffer;
    request->context = context;
    request->user = user;
    request->result = VFW_E_TIMEOUT;
    const HRESULT result = PutWork(request);
    if (FAILED(result)) delete request;
    return result;
}

// Refused with VFW_E_WRONG_STATE while a flush is on, so nothing new starts between BeginFlush and
// EndFlush. Under the list lock it queues the request, signals workEvent and makes sure a worker
// runs.
HRESULT D_CReadQueue::PutWork(D_CReadRequest *request)
{
    D_CLockGuard guard(&listLock);
    if (flushing) return VFW_E_WRONG_STATE;
    if (workList.AddLast(request) == nullptr) return E_OUTOFMEMORY;
    workEvent.Set();
    return EnsureWorker();
}

// Called under the list lock, so two first requests cannot both create a thread. stopEvent is
// cleared first; if it were still set from StopWorker, the new worker would end at once.
HRESULT D_CReadQueue::EnsureWorker()
{
    if (workerThread != nullptr) return S_OK;
    stopEvent.Reset();
    workerThread = CreateThread(nullptr, 0, &WorkerProc, this, 0, nullptr);
    return workerThread != nullptr ? S_OK : LastErrorResult();
}

// Waits for the worker to leave WorkerProc, closes its handle and nulls it, so a later
// EnsureWorker starts a fresh thread. It must not be called from the worker itself.
void D_CReadQueue::StopWorker()
{
    stopEvent.Set();
    if (workerThread == nullptr) return;
    WaitForSingleObject(workerThread, INFINITE);
    CloseHandle(workerThread);
    workerThread = nullptr;
}

DWORD WINAPI D_CReadQueue::WorkerProc(void *self)
{
    D_CReadQueue *queue = static_cast<D_CReadQueue *>(self);
    // stopEvent comes first, so when both are signalled the wait reports stop and the thread ends
    // even with work queued. Any outcome other than the work event, including a failed wait, ends
    // the thread too.
    const HANDLE events[2] = {queue->stopEvent.Handle(), queue->workEvent.Handle()};
    while (WaitForMultipleObjects(2, events, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) queue->RunQueuedRequests();
    return 0;
}

// The list lock guards only the lists and events: the read itself runs
// without it, serialised by the stream's own lock.
void D_CReadQueue::RunQueuedRequests()
{
    // Drains the work list one request at a time. The read itself runs outside the lock, and each
    // finished request goes to the done list for WaitCompleted.
    for (;;) {
        D_CReadRequest *request;
        {
            D_CLockGuard guard(&listLock);
            request = static_cast<D_CReadRequest *>(workList.RemoveFirst());
            // Once the list is empty, workEvent is reset, so the worker's wait blocks until
            // PutWork sets it again.
            if (workList.Count() == 0) workEvent.Reset();
            if (request == nullptr) return;
            // The count goes up while the lock is still held. A flush checking itemsOut therefore
            // never misses a read that has left the list but not yet run.
            itemsOut++;
        }
        request->Perform();
        D_CLockGuard guard(&listLock);
        // If the done list cannot take the request, it is dropped and no WaitCompleted will ever
        // return it.
        if (doneList.AddLast(request) != nullptr) doneEvent.Set();
        else delete request;
        itemsOut--;
        // The last read in progress wakes a StartFlush that is waiting for all reads.
        if (itemsOut == 0 && waitingForAll) allDoneEvent.Set();
    }
}

// Waits up to timeout ms on doneEvent, then takes the oldest finished request. A wake on an empty
// list is retried, except during a flush that is no longer waiting for reads. The request is freed
// here, and its result, sample, user value and byte count are returned.
HRESULT D_CReadQueue::WaitCompleted(DWORD timeout, IMediaSample **context, DWORD_PTR *user, LONG *actual)
{
    if (context == nullptr || user == nullptr || actual == nullptr) return E_POINTER;
    *context = nullptr;
    D_CReadRequest *request = nullptr;
    while (request == nullptr) {
        // Any wait outcome other than signalled, a failed wait included, is reported as
        // VFW_E_TIMEOUT.
        if (WaitForSingleObject(doneEvent.Handle(), timeout) != WAIT_OBJECT_0) return VFW_E_TIMEOUT;
        D_CLockGuard guard(&listLock);
        request = static_cast<D_CReadRequest *>(doneList.RemoveFirst());
        // During a flush the event stays set so that no waiter blocks.
        const bool flushReturns = flushing && !waitingForAll;
        // The event stays set while requests remain, so further waiters find them.
        if (doneList.Count() == 0 && !flushReturns) doneEvent.Reset();
        if (request == nullptr && flushReturns) return VFW_E_WRONG_STATE;
    }
    HRESULT result = request->result;
    // Example: in a 1000-byte stream, a request at 900 that read 100 of 200 ends at 1000 and
    // becomes S_OK; the same short read at 500 becomes E_FAIL.
    if (result == S_FALSE) {
        // A short read is fine only at the end of the stream.
        result = request->position + request->length == stream->TotalLength(nullptr) ? S_OK : E_FAIL;
    }
    *actual = request->length;
    *context = request->context;
    *user = request->user;
    delete request;
    return result;
}

// Reads in the caller's thread, outside the queue and its flush state. Aligned arguments go
// through ReadNowAligned and the rest run as an unaligned request on the stack. A short read
// returns S_FALSE, and no byte count reaches the caller.
HRESULT D_CReadQueue::ReadNow(LONGLONG position, LONG length, BYTE *buffer)
{
    if (IsAligned(position, length, buffer)) {
        LONG actual = 0;
        return ReadNowAligned(position, length, buffer, &actual, nullptr);
    }
    // Zero-initialised, so aligned is FALSE and context is null, and no discontinuity can be
    // flagged.
    D_CReadRequest request = {};
    request.queue = this;
    request.stream = stream;
    request.position = position;
    request.length = length;
    request.buffer = buffer;
    return request.Perform();
}

// Like ReadNow, but misaligned arguments are refused with VFW_E_BADALIGN. *actual receives the
// bytes read, and the sample given as context receives any discontinuity flag.
HRESULT D_CReadQueue::ReadNowAligned(LONGLONG position, LONG length, BYTE *buffer, LONG *actual,
                                     IMediaSample *context)
{
    if (actual == nullptr) return E_POINTER;
    if (!IsAligned(position, length, buffer)) return VFW_E_BADALIGN;
    D_CReadRequest request = {};
    request.queue = this;
    request.stream = stream;
    request.position = position;
    request.aligned = TRUE;
    request.length = length;
    request.buffer = buffer;
    request.context = context;
    const HRESULT result = request.Perform();
    *actual = request.length;
    return result;
}

// Queued requests go back unperformed (still VFW_E_TIMEOUT); reads in
// progress are waited for.
HRESULT D_CReadQueue::StartFlush()
{
    {
        // flushing is set first, so PutWork refuses new requests while the queue drains.
        D_CLockGuard guard(&listLock);
        flushing = TRUE;
        while (D_CReadRequest *request = static_cast<D_CReadRequest *>(workList.RemoveFirst())) {
            // doneEvent is set for each moved request, so waiters wake to collect it.
            if (doneList.AddLast(request) == nullptr) delete request;
            doneEvent.Set();
        }
        // The work list is now empty; the reset keeps the worker from waking for requests that
        // were already removed.
        workEvent.Reset();
        // With no read in progress the flush is complete at once. doneEvent is left set, so
        // WaitCompleted returns rather than blocks.
        if (itemsOut == 0) {
            doneEvent.Set();
            return S_OK;
        }
        // While waitingForAll is set, WaitCompleted still waits normally and resets doneEvent, so
        // finished reads are collected until the last one is done.
        waitingForAll = TRUE;
    }
    for (;;) {
        // RunQueuedRequests sets this when itemsOut reaches zero; the count is checked again under
        // the lock.
        WaitForSingleObject(allDoneEvent.Handle(), INFINITE);
        D_CLockGuard guard(&listLock);
        if (itemsOut == 0) {
            // The event wakes one waiter: pass it on, so that a second
            // flush waiting at the same time is not left waiting for ever.
            allDoneEvent.Set();
            break;
        }
    }
    D_CLockGuard guard(&listLock);
    // From here on, WaitCompleted finding an empty done list returns VFW_E_WRONG_STATE instead of
    // blocking.
    waitingForAll = FALSE;
    doneEvent.Set();
    return S_OK;
}

// Ends the flush so that PutWork accepts requests again. doneEvent stays set only while results
// are still waiting to be collected.
HRESULT D_CReadQueue::StopFlush()
{
    D_CLockGuard guard(&listLock);
    flushing = FALSE;
    if (doneList.Count() != 0) doneEvent.Set();
    else doneEvent.Reset();
    return S_OK;
}

HRESULT D_CReadQueue::Alignment(LONG *alignment)
{
    if (alignment == nullptr) return E_POINTER;
    *alignment = stream->RequiredAlignment();
    return S_OK;
}

HRESULT D_CReadQueue::StreamLength(LONGLONG *total, LONGLONG *available)
{
    if (total == nullptr) return E_POINTER;
    *total = stream->TotalLength(available);
    return S_OK;
}

// ---------------------------------------------------------------------------
// D_CAsyncOutputPin

D_CAsyncOutputPin::D_CAsyncOutputPin(HRESULT *result, D_CAsyncReader *owner, D_CReadQueue *readQueue,
                                     D_CCritSec *lock)
    : D_CBasePin("Async output pin", owner, lock, result, L"Output", PINDIR_OUTPUT), reader(owner),
      queue(readQueue), asyncReaderQueried(FALSE), ownAllocator(nullptr)
{
}

D_CAsyncOutputPin::~D_CAsyncOutputPin()
{
    delete ownAllocator;
}

// Marks that the peer asked for IAsyncReader. FinishConnection refuses a connection where that
// never happened, and ValidatePeer and ReleaseConnection clear the mark for each new attempt.
HRESULT STDMETHODCALLTYPE D_CAsyncOutputPin::NonDelegatingQueryInterface(REFIID iid, void **out)
{
    if (GuidsEqual(iid, __uuidof(IAsyncReader))) {
        asyncReaderQueried = TRUE;
        return HandOutInterface(static_cast<IAsyncReader *>(this), out);
    }
    return D_CBasePin::NonDelegatingQueryInterface(iid, out);
}

// Routed through the reader, which calls the base pin's Connect directly, so this override is not
// entered again.
HRESULT STDMETHODCALLTYPE D_CAsyncOutputPin::Connect(IPin *receivePin, const AM_MEDIA_TYPE *type)
{
    return reader->ConnectOutput(receivePin, type);
}

HRESULT STDMETHODCALLTYPE D_CAsyncOutputPin::EndOfStream()
{
    return S_OK;
}

// A pull pin's flush applies to the parser's queued reads: BeginFlush drains the read queue and
// EndFlush reopens it.
HRESULT STDMETHODCALLTYPE D_CAsyncOutputPin::BeginFlush()
{
    return queue->StartFlush();
}

HRESULT STDMETHODCALLTYPE D_CAsyncOutputPin::EndFlush()
{
    return queue->StopFlush();
}

HRESULT STDMETHODCALLTYPE D_CAsyncOutputPin::Notify(IBaseFilter *, Quality)
{
    return E_NOTIMPL;
}

// The pin's own allocator is made once and reused, and each call hands out a new reference that
// the caller releases. Either kind of creation failure is reported as E_OUTOFMEMORY.
HRESULT D_CAsyncOutputPin::CreateAllocator(IMemAllocator **out)
{
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (ownAllocator == nullptr) {
        HRESULT result = S_OK;
        D_CMemAllocator *made = D_CMemAllocator::Create(nullptr, &result);
        if (made == nullptr) return E_OUTOFMEMORY;
        if (FAILED(result)) {
            delete made;
            return E_OUTOFMEMORY;
        }
        ownAllocator = made;
    }
    if (FAILED(ownAllocator->NonDelegatingQueryInterface(__uuidof(IMemAllocator), reinterpret_cast<void **>(out)))) {
        return E_NOINTERFACE;
    }
    return S_OK;
}

// cbAlign is raised to the stream's alignment when it is zero or not a multiple of it. The peer's
// preferred allocator is tried first, and the pin's own one when that fails or grants another
// alignment. Example: stream alignment 512 and cbAlign 4 becomes 512.
HRESULT STDMETHODCALLTYPE D_CAsyncOutputPin::RequestAllocator(IMemAllocator *preferred,
                                                             ALLOCATOR_PROPERTIES *properties,
                                                             IMemAllocator **actual)
{
    if (preferred == nullptr || properties == nullptr || actual == nullptr) return E_POINTER;
    LONG alignment = 1;
    queue->Alignment(&alignment);
    if (properties->cbAlign == 0 || properties->cbAlign % alignment != 0) properties->cbAlign = alignment;
    ALLOCATOR_PROPERTIES granted;
    HRESULT result = preferred->SetProperties(properties, &granted);
    if (SUCCEEDED(result) && granted.cbAlign % alignment == 0) {
        // The caller gets its own reference to the preferred allocator.
        preferred->AddRef();
        *actual = preferred;
        return S_OK;
    }
    IMemAllocator *own = nullptr;
    result = CreateAllocator(&own);
    if (FAILED(result)) return result;
    result = own->SetProperties(properties, &granted);
    // own already carries the reference CreateAllocator gave it, so it is handed over without an
    // AddRef.
    if (SUCCEEDED(result) && granted.cbAlign % alignment == 0) {
        *actual = own;
        return S_OK;
    }
    own->Release();
    // A success that granted an unsuitable alignment is reported as VFW_E_BADALIGN.
    return FAILED(result) ? result : VFW_E_BADALIGN;
}

// Turns a sample's time stamps into a byte range, the times being byte offsets scaled by
// STRM_BYTE_TIME_UNITS. A range past the end may reach the length rounded up to the alignment.
// Beyond that the range is cut back and the sample's stop time rewritten.
HRESULT D_CAsyncOutputPin::SampleRead(IMediaSample *sample, LONGLONG *position, LONG *length, BYTE **buffer)
{
    if (sample == nullptr) return E_POINTER;
    REFERENCE_TIME start, stop;
    HRESULT result = sample->GetTime(&start, &stop);
    if (FAILED(result)) return result;
    LONGLONG at = start / STRM_BYTE_TIME_UNITS;
    LONGLONG size = (stop - start) / STRM_BYTE_TIME_UNITS;
    // A reversed or negative range would have the read run outside the
    // sample's buffer.
    if (at < 0 || size < 0) return E_INVALIDARG;
    LONGLONG total = 0;
    queue->StreamLength(&total, nullptr);
    if (at + size > total) {
        LONG alignment = 1;
        queue->Alignment(&alignment);
        // Example: total 1000 with alignment 512 rounds up to 1024. A request at 512 for 512 ends
        // at 1024 and stays whole; one at 1024 for 512 shrinks to 0 bytes, with its stop set to
        // 1024 units.
        total = (total + alignment - 1) / alignment * alignment;
        if (at + size > total) {
            size = at < total ? total - at : 0;
            REFERENCE_TIME end = total * STRM_BYTE_TIME_UNITS;
            sample->SetTime(&start, &end);
        }
    }
    // The range must fit the sample's buffer, because the read writes straight into it.
    if (size > sample->GetSize()) return E_INVALIDARG;
    *position = at;
    *length = static_cast<LONG>(size);
    return sample->GetPointer(buffer);
}

// The sample itself is the request's context, and it comes back from WaitForNext with its data
// length set.
HRESULT STDMETHODCALLTYPE D_CAsyncOutputPin::Request(IMediaSample *sample, DWORD_PTR user)
{
    LONGLONG position = 0;
    LONG length = 0;
    BYTE *buffer = nullptr;
    const HRESULT result = SampleRead(sample, &position, &length, &buffer);
    if (FAILED(result)) return result;
    return queue->QueueRead(position, length, TRUE, buffer, sample, user);
}

HRESULT STDMETHODCALLTYPE D_CAsyncOutputPin::WaitForNext(DWORD timeout, IMediaSample **sample, DWORD_PTR *user)
{
    if (sample == nullptr) return E_POINTER;
    IMediaSample *context = nullptr;
    LONG actual = 0;
    const HRESULT result = queue->WaitCompleted(timeout, &context, user, &actual);
    // Only a successful read sets the sample's data length, which is the bytes actually read,
    // fewer after a short final read. *sample is written in every case reaching here, null after a
    // timeout or a flush.
    if (SUCCEEDED(result) && context != nullptr) context->SetActualDataLength(actual);
    *sample = context;
    return result;
}

// The synchronous form of Request, with the same range check. The read runs in the caller's
// thread, and the sample's data length is set even when the read fails.
HRESULT STDMETHODCALLTYPE D_CAsyncOutputPin::SyncReadAligned(IMediaSample *sample)
{
    LONGLONG position = 0;
    LONG length = 0;
    BYTE *buffer = nullptr;
    HRESULT result = SampleRead(sample, &position, &length, &buffer);
    if (FAILED(result)) return result;
    LONG actual = 0;
    result = queue->ReadNowAligned(position, length, buffer, &actual, sample);
    sample->SetActualDataLength(actual);
    return result;
}

HRESULT STDMETHODCALLTYPE D_CAsyncOutputPin::SyncRead(LONGLONG position, LONG length, BYTE *buffer)
{
    if (buffer == nullptr) return E_POINTER;
    if (position < 0 || length < 0) return E_INVALIDARG;
    return queue->ReadNow(position, length, buffer);
}

HRESULT STDMETHODCALLTYPE D_CAsyncOutputPin::Length(LONGLONG *total, LONGLONG *available)
{
    return queue->StreamLength(total, available);
}

// Matches on major type. A null subtype in the reader's type accepts any subtype; otherwise the
// subtypes must be equal.
HRESULT D_CAsyncOutputPin::AcceptMediaType(const AM_MEDIA_TYPE *type)
{
    D_CLockGuard guard(lock);
    const StrmMediaType &offered = reader->MediaType();
    if (!GuidsEqual(type->majortype, offered.majortype)) return S_FALSE;
    if (GuidsEqual(offered.subtype, GUID_NULL)) return S_OK;
    return GuidsEqual(type->subtype, offered.subtype) ? S_OK : S_FALSE;
}

// Offers exactly one type, the reader's, at position 0; any later position ends the enumeration.
HRESULT D_CAsyncOutputPin::ProposedMediaType(int position, StrmMediaType *type)
{
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    if (type == nullptr) return E_POINTER;
    if (reader == nullptr) return E_UNEXPECTED;
    return type->Assign(reader->MediaType());
}

HRESULT D_CAsyncOutputPin::ValidatePeer(IPin *peer)
{
    asyncReaderQueried = FALSE;
    return D_CBasePin::ValidatePeer(peer);
}

HRESULT D_CAsyncOutputPin::ReleaseConnection()
{
    asyncReaderQueried = FALSE;
    return S_OK;
}

// A downstream filter that never asked for IAsyncReader cannot pull.
HRESULT D_CAsyncOutputPin::FinishConnection(IPin *)
{
    return asyncReaderQueried ? S_OK : E_FAIL;
}

// ---------------------------------------------------------------------------
// D_CAsyncReader, D_CMemReader and their factories

D_CAsyncReader::D_CAsyncReader(const char *name, IUnknown *outer, D_CAsyncStream *stream, HRESULT *result)
    : D_CBaseFilter(name, outer, &filterLock, CLSID_StrmAsyncReader, result), filterLock(), queue(stream),
      outputPin(result, this, &queue, &filterLock), mediaType()
{
}

D_CAsyncReader::~D_CAsyncReader() = default;

// Calls the base Connect by name, skipping the pin's override that routes here and would otherwise
// loop.
HRESULT D_CAsyncReader::ConnectOutput(IPin *peer, const AM_MEDIA_TYPE *type)
{
    return outputPin.D_CBasePin::Connect(peer, type);
}

D_CMemReader::D_CMemReader(D_CAsyncStream *stream, const AM_MEDIA_TYPE *type, HRESULT *result)
    : D_CAsyncReader("Mem Reader", nullptr, stream, result)
{
    // The media type is copied from the caller, and a failed copy is reported through result.
    if (FAILED(mediaType.Assign(*type)) && result != nullptr) *result = E_OUTOFMEMORY;
}

D_CMemStream *CreateMemStream(const void *data, DWORD lengthLow, DWORD lengthHigh, DWORD bytesPerMillisecond)
{
    // The length arrives as two 32-bit halves. Example: high 1, low 0 gives 4294967296 bytes.
    const LONGLONG length = static_cast<LONGLONG>((uint64_t(lengthHigh) << 32) | lengthLow);
    // The stream keeps the data pointer and reads through it, so the bytes must stay valid for as
    // long as the stream is read.
    return new D_CMemStream(static_cast<const BYTE *>(data), length, bytesPerMillisecond);
}

void DeleteMemStream(D_CMemStream *stream)
{
    delete stream;
}

D_CMemReader *CreateMemReaderFilter(D_CMemStream *stream, const AM_MEDIA_TYPE *type, HRESULT *status)
{
    D_CMemReader *reader = new D_CMemReader(stream, type, status);
    if (reader == nullptr && status != nullptr) *status = E_OUTOFMEMORY;
    return reader;
}

void DeleteMemReaderFilter(D_CMemReader *reader)
{
    delete reader;
}

} // namespace Quarn
