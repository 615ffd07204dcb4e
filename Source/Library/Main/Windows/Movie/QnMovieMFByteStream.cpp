// The Media Foundation byte stream over the engine's stream callbacks. A
// source reader drives the byte stream: synchronous reads call the callbacks under
// the object's lock; an asynchronous read is handed to the object's worker
// thread, which reads without the lock and then invokes the reader's
// callback, which ends the read. The sound decoders' Media Foundation path
// creates it.

#include "Windows/Movie/QnMovieMFByteStream.h"

#include "Base/QnLateBoundApi.h"
#include "Base/QnMemory.h"

#include <new>

namespace Quarn {

namespace {

// The worker waits this long on the read event before it checks stopRequested again, so Close
// waits up to about this long for an idle worker to leave.
constexpr DWORD WORKER_WAIT_MS = 16;
constexpr DWORD CLOSE_POLL_MS = 2;

// QueryInterface compares the requested interface against these two by value and answers no
// others.
constexpr GUID IID_ByteStream = {0xAD4C1B00, 0x4BF7, 0x422F, {0x91, 0x75, 0x75, 0x66, 0x93, 0xD9, 0x13, 0x0D}};
constexpr GUID IID_Attributes = {0x2CD2D921, 0xC447, 0x44A7, {0xA1, 0x3C, 0x4A, 0xDA, 0xBF, 0xC2, 0x47, 0xE3}};

// The object's lock for one scope.
class Locked {
public:
    // The lock is entered on construction and left on destruction, so every return inside a held
    // scope leaves it once; copying is deleted because a copy would leave it a second time.
    explicit Locked(TrackedLock *lock) : lock_(lock) { TrackedLockEnter(lock_, __FILE__, __LINE__); }
    ~Locked() { TrackedLockLeave(lock_); }
    Locked(const Locked &) = delete;
    Locked &operator=(const Locked &) = delete;

private:
    TrackedLock *lock_;
};

// The callbacks take the 64-bit offset as low and high 32-bit halves: 0x100000010 becomes low 0x10
// and high 1, and -16 becomes low -16 and high -1, since the shift keeps the sign.
int SeekAccess(const STREAMACCESS *access, int64_t offset, int origin)
{
    return access->ops.Seek(access->handle, static_cast<int>(offset & 0xFFFFFFFF), static_cast<int>(offset >> 32),
                            origin);
}

} // namespace

// refCount starts at 1 for the creator. The worker does not run until StartReadThread is called,
// and BeginRead signals readEvent, which only the worker waits on.
D_SoundConvertMFByteStream::D_SoundConvertMFByteStream(const STREAMACCESS *streamAccess, int64_t totalLength)
    : refCount(1), readPending(0), pendingResult(nullptr), readBuffer(nullptr), readLength(0), bytesRead(0),
      access(streamAccess), length(totalLength), attributes(nullptr), lock(), workerThread(nullptr),
      readEvent(nullptr), stopRequested(0), workerExited(0)
{
    TrackedLockInit(&lock);
    // attributes stays null when the function is unavailable or fails, and QueryInterface then
    // refuses the attributes interface.
    if (LateBoundApi.MFCreateAttributes != nullptr) LateBoundApi.MFCreateAttributes(&attributes, 0);
}

D_SoundConvertMFByteStream::~D_SoundConvertMFByteStream()
{
    // Close stops the worker first, so no thread touches the members or the lock while they are
    // released below.
    Close();
    if (attributes != nullptr) attributes->Release();
    // A read that was begun and never ended still holds the result made in BeginRead.
    if (pendingResult != nullptr) pendingResult->Release();
    TrackedLockDelete(&lock);
    lock = TrackedLock{};
}

D_SoundConvertMFByteStream *CreateSoundConvertMFByteStream(const STREAMACCESS *access, uint32_t lengthLow,
                                                           uint32_t lengthHigh)
{
    // The object lives in QN_ALLOC memory through placement new, and Release undoes this with the
    // destructor and QN_FREE, so it must not be deleted with delete.
    void *memory = QN_ALLOC(sizeof(D_SoundConvertMFByteStream));
    if (memory == nullptr) return nullptr;
    // The halves join into one length: high 1 and low 0x10 give 4294967312.
    const int64_t length = static_cast<int64_t>((static_cast<uint64_t>(lengthHigh) << 32) | lengthLow);
    return new (memory) D_SoundConvertMFByteStream(access, length);
}

HRESULT D_SoundConvertMFByteStream::StartReadThread()
{
    // The event is auto-reset and starts unsignaled, so each SetEvent in BeginRead wakes the
    // worker for one read.
    readEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (readEvent == nullptr) return E_FAIL;
    workerThread = CreateThread(nullptr, 0, &WorkerProc, this, 0, nullptr);
    if (workerThread == nullptr) {
        // Clearing the event here leaves workerThread null, so Close returns at once for a stream
        // whose thread never started.
        CloseHandle(readEvent);
        readEvent = nullptr;
        return E_FAIL;
    }
    return S_OK;
}

// This takes no lock; its callers hold it.
int64_t D_SoundConvertMFByteStream::Tell() const { return access->ops.Tell(access->handle); }

HRESULT D_SoundConvertMFByteStream::QueryInterface(REFIID iid, void **out)
{
    if (out == nullptr) return E_INVALIDARG;
    *out = nullptr;
    if (IsEqualGUID(iid, IID_ByteStream)) {
        AddRef();
        *out = static_cast<D_IMFByteStream *>(this);
        return S_OK;
    }
    // The attributes object is returned with its own reference count, so that reference does not
    // keep the byte stream alive.
    if (IsEqualGUID(iid, IID_Attributes)) {
        if (attributes == nullptr) return E_NOINTERFACE;
        attributes->AddRef();
        *out = attributes;
        return S_OK;
    }
    return E_NOINTERFACE;
}

ULONG D_SoundConvertMFByteStream::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&refCount)); }

ULONG D_SoundConvertMFByteStream::Release()
{
    const LONG count = InterlockedDecrement(&refCount);
    // On the last reference the object destroys itself in place and frees its memory.
    if (count != 0) return static_cast<ULONG>(count);
    // Calls made while destroying must not destroy again.
    refCount = 1;
    this->~D_SoundConvertMFByteStream();
    QN_FREE(this);
    return 0;
}

HRESULT D_SoundConvertMFByteStream::GetCapabilities(DWORD *capabilities)
{
    if (capabilities == nullptr) return E_POINTER;
    *capabilities = MFBYTESTREAM_IS_READABLE | MFBYTESTREAM_IS_SEEKABLE;
    return S_OK;
}

HRESULT D_SoundConvertMFByteStream::GetLength(QWORD *out)
{
    if (out == nullptr) return E_POINTER;
    *out = static_cast<QWORD>(length);
    return S_OK;
}

HRESULT D_SoundConvertMFByteStream::SetLength(QWORD) { return E_NOTIMPL; }

HRESULT D_SoundConvertMFByteStream::GetCurrentPosition(QWORD *position)
{
    if (position == nullptr) return E_POINTER;
    Locked held(&lock);
    *position = static_cast<QWORD>(Tell());
    return S_OK;
}

HRESULT D_SoundConvertMFByteStream::SetCurrentPosition(QWORD position)
{
    // This goes through Seek, so the lock and the pending-read rule apply here too.
    return Seek(msoBegin, static_cast<LONGLONG>(position), 0, nullptr);
}

HRESULT D_SoundConvertMFByteStream::IsEndOfStream(BOOL *end)
{
    if (end == nullptr) return E_POINTER;
    Locked held(&lock);
    *end = Tell() < length ? FALSE : TRUE;
    return S_OK;
}

HRESULT D_SoundConvertMFByteStream::Read(BYTE *buffer, ULONG count, ULONG *read)
{
    Locked held(&lock);
    // While an asynchronous read is pending, the worker reads through the callbacks without the
    // lock, so a synchronous read here would race it.
    if (readPending) return E_FAIL;
    const size_t got = access->ops.Read(buffer, 1, count, access->handle);
    if (read != nullptr) *read = static_cast<ULONG>(got);
    // A short read still succeeds and reports the count, which is 0 at the end.
    return S_OK;
}

HRESULT D_SoundConvertMFByteStream::BeginRead(BYTE *buffer, ULONG count, IMFAsyncCallback *callback,
                                              IUnknown *state)
{
    HRESULT result = S_OK;
    {
        Locked held(&lock);
        // Only one asynchronous read may be outstanding at a time.
        if (readPending) return E_FAIL;
        IMFAsyncResult *created = nullptr;
        result = LateBoundApi.MFCreateAsyncResult != nullptr
                     ? LateBoundApi.MFCreateAsyncResult(nullptr, callback, state, &created)
                     : E_FAIL;
        if (SUCCEEDED(result)) {
            pendingResult = created;
            readBuffer = buffer;
            readLength = static_cast<int32_t>(count);
            readPending = 1;
            bytesRead = 0;
            // The event is set only after every field is filled in, so the worker, once woken,
            // sees the whole request.
            SetEvent(readEvent);
        }
    }
    return result;
}

HRESULT D_SoundConvertMFByteStream::EndRead(IMFAsyncResult *result, ULONG *read)
{
    Locked held(&lock);
    // Only the result made by the pending BeginRead ends it. Clearing readPending lets Read, Seek
    // and BeginRead proceed again.
    if (!readPending || result != pendingResult) return E_FAIL;
    if (read != nullptr) *read = static_cast<ULONG>(bytesRead);
    pendingResult->Release();
    pendingResult = nullptr;
    readPending = 0;
    return S_OK;
}

HRESULT D_SoundConvertMFByteStream::Write(const BYTE *, ULONG, ULONG *) { return E_NOTIMPL; }

HRESULT D_SoundConvertMFByteStream::BeginWrite(const BYTE *, ULONG, IMFAsyncCallback *, IUnknown *)
{
    return E_NOTIMPL;
}

HRESULT D_SoundConvertMFByteStream::EndWrite(IMFAsyncResult *, ULONG *) { return E_NOTIMPL; }

HRESULT D_SoundConvertMFByteStream::Seek(MFBYTESTREAM_SEEK_ORIGIN origin, LONGLONG offset, DWORD, QWORD *position)
{
    Locked held(&lock);
    if (origin != msoBegin && origin != msoCurrent) return E_INVALIDARG;
    // The worker owns the position while a read is pending.
    if (readPending) return S_OK;
    // The callback's return value is not checked, and the reported position is wherever the
    // callbacks ended up.
    SeekAccess(access, offset, origin == msoBegin ? SEEK_SET : SEEK_CUR);
    if (position != nullptr) *position = static_cast<QWORD>(Tell());
    return S_OK;
}

HRESULT D_SoundConvertMFByteStream::Flush() { return E_NOTIMPL; }

HRESULT D_SoundConvertMFByteStream::Close()
{
    if (workerThread == nullptr) return S_OK;
    {
        Locked held(&lock);
        // The event is not set. The worker sees the flag within WORKER_WAIT_MS and leaves, or
        // after it finishes a read that is already under way.
        stopRequested = 1;
    }
    while (!workerExited) Sleep(CLOSE_POLL_MS);
    CloseHandle(workerThread);
    CloseHandle(readEvent);
    workerThread = nullptr;
    readEvent = nullptr;
    return S_OK;
}

DWORD WINAPI D_SoundConvertMFByteStream::WorkerProc(void *self)
{
    // This is the static entry point CreateThread needs. It forwards to the member loop.
    static_cast<D_SoundConvertMFByteStream *>(self)->RunWorker();
    return 0;
}

void D_SoundConvertMFByteStream::RunWorker()
{
    for (;;) {
        DWORD waited = WAIT_TIMEOUT;
        for (;;) {
            waited = WaitForSingleObject(readEvent, WORKER_WAIT_MS);
            // The inner loop wakes on each timeout only to check whether a stop was requested.
            if (waited != WAIT_TIMEOUT || stopRequested) break;
        }
        IMFAsyncResult *result = nullptr;
        {
            Locked held(&lock);
            // The worker leaves on a stop request or a failed wait. A signal with no pending read
            // also ends the loop.
            if (waited != WAIT_OBJECT_0 || stopRequested || !readPending) break;
            result = pendingResult;
        }
        // The read runs without the lock: nothing else reads or seeks while
        // it is pending.
        const size_t got = access->ops.Read(readBuffer, 1, static_cast<size_t>(readLength), access->handle);
        // bytesRead is stored before the callback runs, so an EndRead made from the callback
        // reports it.
        bytesRead = static_cast<int32_t>(got);
        // The callback runs outside the lock because the reader ends the read from it, and EndRead
        // takes the lock.
        if (LateBoundApi.MFInvokeCallback != nullptr) LateBoundApi.MFInvokeCallback(result);
    }
    // The flag is set with an interlocked exchange so that Close's polling loop sees it. After
    // this the worker touches no member.
    InterlockedExchange(&workerExited, 1);
}

} // namespace Quarn
