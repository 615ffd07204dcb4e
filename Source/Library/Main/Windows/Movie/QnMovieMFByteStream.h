// The movie area's Media Foundation byte stream: IMFByteStream over the
// engine's own stream callbacks, so that a source reader decodes what the
// engine opened itself (a file inside a "QNA" archive, an image in memory).
// Read-only and seekable; asynchronous reads are served by one worker thread
// per byte stream. The sound decoders' Media Foundation path uses it.
#pragma once

#include "Base/QnThread.h"
#include "Quarn/QnFile.h"

#include <windows.h>
#include <mfobjects.h>

#include <cstdint>

namespace Quarn {

using D_IMFByteStream = IMFByteStream;

class D_SoundConvertMFByteStream final : public D_IMFByteStream {
public:
    D_SoundConvertMFByteStream(const STREAMACCESS *access, int64_t length);
    ~D_SoundConvertMFByteStream();
    D_SoundConvertMFByteStream(const D_SoundConvertMFByteStream &) = delete;
    D_SoundConvertMFByteStream &operator=(const D_SoundConvertMFByteStream &) = delete;

    HRESULT StartReadThread();

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE GetCapabilities(DWORD *capabilities) override;
    HRESULT STDMETHODCALLTYPE GetLength(QWORD *length) override;
    HRESULT STDMETHODCALLTYPE SetLength(QWORD length) override;
    HRESULT STDMETHODCALLTYPE GetCurrentPosition(QWORD *position) override;
    HRESULT STDMETHODCALLTYPE SetCurrentPosition(QWORD position) override;
    HRESULT STDMETHODCALLTYPE IsEndOfStream(BOOL *end) override;
    HRESULT STDMETHODCALLTYPE Read(BYTE *buffer, ULONG count, ULONG *read) override;
    HRESULT STDMETHODCALLTYPE BeginRead(BYTE *buffer, ULONG count, IMFAsyncCallback *callback,
                                        IUnknown *state) override;
    HRESULT STDMETHODCALLTYPE EndRead(IMFAsyncResult *result, ULONG *read) override;
    HRESULT STDMETHODCALLTYPE Write(const BYTE *buffer, ULONG count, ULONG *written) override;
    HRESULT STDMETHODCALLTYPE BeginWrite(const BYTE *buffer, ULONG count, IMFAsyncCallback *callback,
                                         IUnknown *state) override;
    HRESULT STDMETHODCALLTYPE EndWrite(IMFAsyncResult *result, ULONG *written) override;
    HRESULT STDMETHODCALLTYPE Seek(MFBYTESTREAM_SEEK_ORIGIN origin, LONGLONG offset, DWORD flags,
                                   QWORD *position) override;
    HRESULT STDMETHODCALLTYPE Flush() override;
    HRESULT STDMETHODCALLTYPE Close() override;

    // What tests look at.
    bool WorkerRunning() const { return workerThread != nullptr && !workerExited; }

private:
    static DWORD WINAPI WorkerProc(void *self);
    void RunWorker();
    int64_t Tell() const;

    volatile LONG refCount;
    int32_t readPending;
    IMFAsyncResult *pendingResult;
    BYTE *readBuffer;
    int32_t readLength;
    int32_t bytesRead;
    const STREAMACCESS *access;
    int64_t length;
    IMFAttributes *attributes;
    TrackedLock lock;
    HANDLE workerThread;
    HANDLE readEvent;
    volatile LONG stopRequested;
    volatile LONG workerExited;
};

// A new byte stream with one reference, or null when memory runs out.
D_SoundConvertMFByteStream *CreateSoundConvertMFByteStream(const STREAMACCESS *access, uint32_t lengthLow,
                                                           uint32_t lengthHigh);

} // namespace Quarn
