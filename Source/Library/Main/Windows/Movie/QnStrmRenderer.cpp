// The renderer base of the engine's DirectShow classes: a filter with one
// input pin ("In") that holds one sample at a time, waits (abortably) for
// the sample's time on the graph's clock and hands it to the derived
// class's RenderSample; completes pause for the graph once a sample is
// held; sends EC_COMPLETE when the last sample's end time is reached
// (through a one-shot multimedia timer when that is 50 ms or more away);
// and handles flushing and connection changes. The video renderer derives
// from it, and the movie renderer from that.
//
// Lock order everywhere: the interface lock (the filter's and the pin's),
// then the renderer lock. The streaming thread waits for a sample's time
// with no lock held. The end timer is never killed with the renderer lock
// held: the kill waits for a running callback, which takes that lock.

#include "Windows/Movie/QnStrm.h"

#include "Base/QnLateBoundApi.h"

#include <evcode.h>

namespace Quarn {

// Process-wide values filled on first use: the registered unblock message id, and whether
// synchronous timer kills exist, with its own marker.
StrmRendererStateRecord StrmRendererState = {};

namespace {

// End-of-stream waits shorter than this many milliseconds are signalled at once instead of through
// a timer.
constexpr LONGLONG END_TIMER_THRESHOLD_MS = 50;
constexpr UINT END_TIMER_RESOLUTION_MS = 10;
// WaitForSampleTime repeats this wait until an event fires, so the slice only bounds each call,
// not the whole wait.
constexpr DWORD SAMPLE_WAIT_SLICE_MS = 10000;
// WaitPumpingMessages wakes at least this often to pump messages and recheck its handles.
constexpr DWORD PUMP_SLICE_MS = 10;

// A posted message would be lost to the waits above if the queue was
// peeked past it: wake the thread once more.
void RepostIfMessagesWaiting()
{
    // The high word lists posted messages now in the queue; a WM_NULL posted to this thread makes
    // the next message wait wake and see them.
    if (HIWORD(GetQueueStatus(QS_POSTMESSAGE)) != 0) PostThreadMessageA(GetCurrentThreadId(), WM_NULL, 0, 0);
}

UINT UnblockMessage()
{
    // Racing threads register the same name and get the same id, so a second store changes
    // nothing.
    if (StrmRendererState.unblockMessage == 0) {
        InterlockedExchange(&StrmRendererState.unblockMessage,
                            static_cast<LONG>(RegisterWindowMessageA("AMUnblock")));
    }
    return static_cast<UINT>(StrmRendererState.unblockMessage);
}

} // namespace

UINT SetOneShotTimer(UINT delay, UINT resolution, LPTIMECALLBACK callback, DWORD_PTR user, UINT flags)
{
    // The system check runs once; the value is stored before the marker, and a racing thread at
    // worst runs the check again.
    if (StrmRendererState.syncTimerKillKnown == 0) {
        StrmRendererState.syncTimerKill = SystemHasSyncTimerKill();
        InterlockedExchange(&StrmRendererState.syncTimerKillKnown, 1);
    }
    // With this flag timeKillEvent waits for a running callback, which CancelEndTimer relies on.
    if (StrmRendererState.syncTimerKill) flags |= TIME_KILL_SYNCHRONOUS;
    return LateBoundApi.timeSetEvent(delay, resolution, callback, user, flags);
}

DWORD WaitPumpingMessages(HANDLE handle, DWORD timeout, HWND window, UINT message, HANDLE second)
{
    const HANDLE handles[2] = {handle, second};
    const DWORD count = second != nullptr ? 2 : 1;
    // A handle already signalled returns at once, without pumping or touching the thread's
    // priority.
    DWORD result = WaitForMultipleObjects(count, handles, FALSE, 0);
    if (result != WAIT_TIMEOUT) return result;

    // Sent messages always wake the wait; posted ones only when a window is given to pump them
    // for.
    const DWORD wakeMask = QS_SENDMESSAGE | (window != nullptr ? QS_POSTMESSAGE : 0);
    DWORD remaining = timeout;
    bool priorityRead = false;
    int priority = THREAD_PRIORITY_NORMAL;
    for (;;) {
        // With timeout 25 the slices are 10, 10 and 5, and the timeout of the last, whose slice
        // equals remaining, ends the loop with WAIT_TIMEOUT; timeout 0 gives one zero slice and
        // ends the same way, and INFINITE is never counted down.
        const DWORD slice = remaining > PUMP_SLICE_MS ? PUMP_SLICE_MS : remaining;
        const DWORD sliceStart = GetTickCount();
        result = MsgWaitForMultipleObjects(count, handles, FALSE, slice, wakeMask);
        // An index below count means one of the handles was signalled.
        if (result < WAIT_OBJECT_0 + count) break;
        const bool messageArrived = result == WAIT_OBJECT_0 + count;
        if (!messageArrived && slice == remaining) break; // the whole timeout is spent
        MSG msg;
        if (window != nullptr) {
            while (PeekMessageW(&msg, window, message, message, PM_REMOVE)) DispatchMessageW(&msg);
        }
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE); // lets sent messages through
        if (remaining != 0 && remaining != INFINITE) {
            // Unsigned subtraction of tick counts stays right across the counter's wrap; a slice
            // that overran leaves 0.
            const DWORD elapsed = GetTickCount() - sliceStart;
            remaining = elapsed < remaining ? remaining - elapsed : 0;
        }
        // The first time the loop pumps, the priority is read and a normal or above-normal thread
        // is raised to highest; it is restored on the way out.
        if (!priorityRead) {
            priorityRead = true;
            priority = GetThreadPriority(GetCurrentThread());
            if (priority == THREAD_PRIORITY_NORMAL || priority == THREAD_PRIORITY_ABOVE_NORMAL) {
                SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
            }
        }
        result = WaitForMultipleObjects(count, handles, FALSE, 0);
        if (result != WAIT_TIMEOUT) break;
    }
    if (priorityRead) {
        SetThreadPriority(GetCurrentThread(), priority);
        // If posted messages remain, queued unblock messages for the thread are removed and one is
        // posted, so one wakes a later wait; the -1 window limits the peek to thread messages.
        if (HIWORD(GetQueueStatus(QS_POSTMESSAGE)) != 0) {
            const UINT unblock = UnblockMessage();
            MSG msg;
            while (PeekMessageW(&msg, reinterpret_cast<HWND>(-1), unblock, unblock, PM_REMOVE)) {
            }
            PostThreadMessageA(GetCurrentThreadId(), unblock, 0, 0);
        }
    }
    // The last wait result: a handle index, WAIT_TIMEOUT when the timeout ran out, or a failure
    // value.
    return result;
}

// ---------------------------------------------------------------------------
// D_CRendererInputPin

D_CRendererInputPin::D_CRendererInputPin(D_CBaseRenderer *owner, HRESULT *result, const wchar_t *pinName)
    : D_CBaseInputPin("Renderer pin", owner, owner->InterfaceLock(), result, pinName), renderer(owner)
{
}

HRESULT STDMETHODCALLTYPE D_CRendererInputPin::EndOfStream()
{
    // Interface lock, then renderer lock, as everywhere; any streaming state other than S_OK is
    // returned without touching end of stream.
    D_CLockGuard interfaceGuard(renderer->InterfaceLock());
    D_CLockGuard rendererGuard(renderer->RendererLock());
    HRESULT result = StreamingState();
    if (result != S_OK) return result;
    result = renderer->OnEndOfStream();
    // Success codes from OnEndOfStream collapse to S_OK.
    return FAILED(result) ? result : S_OK;
}

HRESULT STDMETHODCALLTYPE D_CRendererInputPin::BeginFlush()
{
    D_CLockGuard interfaceGuard(renderer->InterfaceLock());
    {
        D_CLockGuard rendererGuard(renderer->RendererLock());
        {
            // The pin's flushing flag is set first, so a Receive failure during the flush is not
            // reported.
            D_CLockGuard pinGuard(lock);
            flushing = true;
        }
        renderer->OnBeginFlush();
    }
    // ClearEndOfStream kills the end timer, so it runs after the renderer lock is released: the
    // kill waits for a running callback that needs that lock.
    return renderer->ClearEndOfStream();
}

HRESULT STDMETHODCALLTYPE D_CRendererInputPin::EndFlush()
{
    D_CLockGuard interfaceGuard(renderer->InterfaceLock());
    D_CLockGuard rendererGuard(renderer->RendererLock());
    // Flushing stays set when the renderer refuses to end the flush; runtimeError is cleared so
    // the first failure after a flush is reported again.
    const HRESULT result = renderer->OnEndFlush();
    if (FAILED(result)) return result;
    D_CLockGuard pinGuard(lock);
    flushing = false;
    runtimeError = false;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE D_CRendererInputPin::Receive(IMediaSample *sample)
{
    // The sample's whole road starts here with no lock held; locks are taken inside it and, on
    // failure, to decide about reporting.
    const HRESULT result = renderer->ReceiveSample(sample);
    if (FAILED(result)) {
        D_CLockGuard interfaceGuard(renderer->InterfaceLock());
        // A failure is reported once per run, and not while stopped, flushing or refusing;
        // Deactivate and EndFlush clear the once-flag.
        if (!IsStopped() && !flushing && !renderer->IsRefusing() && !runtimeError) {
            renderer->ReportReceiveFailure(result);
            runtimeError = true;
        }
    }
    return result;
}

HRESULT D_CRendererInputPin::Activate()
{
    return renderer->Activate();
}

HRESULT D_CRendererInputPin::Deactivate()
{
    runtimeError = false;
    return renderer->Deactivate();
}

HRESULT D_CRendererInputPin::AcceptMediaType(const AM_MEDIA_TYPE *type)
{
    return renderer->AcceptMediaType(type);
}

HRESULT D_CRendererInputPin::StoreMediaType(const AM_MEDIA_TYPE *type)
{
    // The pin keeps the type first; the renderer is told only after that succeeded.
    const HRESULT result = D_CBaseInputPin::StoreMediaType(type);
    if (FAILED(result)) return result;
    return renderer->StoreMediaType(type);
}

HRESULT D_CRendererInputPin::ReleaseConnection()
{
    // The renderer may veto, for example with VFW_E_NOT_STOPPED while active, and then the pin
    // keeps its connection.
    const HRESULT result = renderer->ReleaseConnection();
    if (FAILED(result)) return result;
    return D_CBaseInputPin::ReleaseConnection();
}

HRESULT D_CRendererInputPin::FinishConnection(IPin *peer)
{
    const HRESULT result = renderer->FinishConnection(peer);
    // Any success from the renderer, S_FALSE included, becomes S_OK.
    return FAILED(result) ? result : S_OK;
}

// ---------------------------------------------------------------------------
// D_CBaseRenderer: construction, interfaces, pins

D_CBaseRenderer::D_CBaseRenderer(REFCLSID classId, const char *name, IUnknown *outer, HRESULT *)
    : D_CBaseFilter(name, outer, &interfaceLock, classId), positionPassThru(nullptr), renderEvent(FALSE),
      abortEvent(TRUE), completeEvent(TRUE), refusing(FALSE), streaming(FALSE), adviseToken(0), heldSample(nullptr),
      endOfStream(FALSE), endDelivered(FALSE), inputPin(nullptr), interfaceLock(), rendererLock(),
      qualitySink(nullptr), repaintStatus(TRUE), inReceive(FALSE), signalTime(0), endTimer(0), creationLock()
{
    // A new, stopped renderer is complete, so GetState returns at once.
    completeEvent.Set();
}

// A timer still pending would call into a renderer that is gone.
D_CBaseRenderer::~D_CBaseRenderer()
{
    // Streaming ends and the timer dies before the sample and quality sink are released; the
    // pass-through and pin, both made lazily, are deleted last.
    D_CBaseRenderer::EndStreaming();
    CancelEndTimer();
    if (heldSample != nullptr) {
        heldSample->Release();
        heldSample = nullptr;
    }
    if (qualitySink != nullptr) {
        qualitySink->Release();
        qualitySink = nullptr;
    }
    delete positionPassThru;
    delete inputPin;
}

HRESULT STDMETHODCALLTYPE D_CBaseRenderer::NonDelegatingQueryInterface(REFIID iid, void **out)
{
    // Both position interfaces are answered by the pass-through, made on first request.
    if (GuidsEqual(iid, StrmIidMediaPosition) || GuidsEqual(iid, __uuidof(IMediaSeeking))) {
        return GetPositionInterface(iid, out);
    }
    return D_CBaseFilter::NonDelegatingQueryInterface(iid, out);
}

D_CBasePin *D_CBaseRenderer::PinAt(int index)
{
    // Only index 0; the pin is made on first ask under the interface lock, and its construction
    // result is not checked.
    if (index != 0) return nullptr;
    D_CLockGuard guard(&interfaceLock);
    if (inputPin == nullptr) {
        HRESULT result = S_OK;
        inputPin = new D_CRendererInputPin(this, &result, L"In");
    }
    return inputPin;
}

HRESULT D_CBaseRenderer::GetPositionInterface(REFIID iid, void **out)
{
    if (out == nullptr) return E_POINTER;
    // The creation lock serialises making the pass-through; PinAt takes the interface lock inside
    // it.
    D_CLockGuard guard(&creationLock);
    if (positionPassThru == nullptr) {
        HRESULT result = S_OK;
        D_CBasePin *pin = PinAt(0);
        // The filter's outer unknown is passed, so the pass-through's interfaces report the
        // filter's identity; a null pin makes the constructor report failure, and then the object
        // is deleted and the request answered E_NOINTERFACE.
        D_CRendererPosPassThru *made = new D_CRendererPosPassThru("Renderer D_CPosPassThru", Owner(), &result,
                                                                  pin != nullptr ? pin->AsPin() : nullptr);
        if (made == nullptr) return E_OUTOFMEMORY;
        if (FAILED(result)) {
            delete made;
            return E_NOINTERFACE;
        }
        positionPassThru = made;
    }
    return positionPassThru->NonDelegatingQueryInterface(iid, out);
}

HRESULT STDMETHODCALLTYPE D_CBaseRenderer::FindPin(LPCWSTR id, IPin **out)
{
    if (out == nullptr) return E_POINTER;
    // The id is compared case-sensitively; a null id or any other name answers VFW_E_NOT_FOUND
    // with a null out pointer.
    if (id != nullptr && lstrcmpW(id, L"In") == 0) {
        D_CBasePin *pin = PinAt(0);
        if (pin == nullptr) {
            *out = nullptr;
            return E_OUTOFMEMORY;
        }
        return HandOutInterface(pin->AsPin(), reinterpret_cast<void **>(out));
    }
    *out = nullptr;
    return VFW_E_NOT_FOUND;
}

// ---------------------------------------------------------------------------
// State changes

HRESULT STDMETHODCALLTYPE D_CBaseRenderer::Stop()
{
    D_CLockGuard guard(&interfaceLock);
    if (state == State_Stopped) return S_OK;
    // An unconnected renderer has nothing to tear down and only records the state.
    if (!PinIsConnected()) {
        state = State_Stopped;
        return S_OK;
    }
    D_CBaseFilter::Stop();
    // Order matters: decommit, end streaming, set the abort event to free a thread in the sample
    // wait, clear end of stream (killing the timer without the renderer lock), cancel the advise,
    // then wait for Receive to leave.
    if (inputPin->Allocator() != nullptr) inputPin->Allocator()->Decommit();
    SetRepaintStatus(TRUE);
    EndStreaming();
    AllowSampleWait(FALSE);
    ClearEndOfStream();
    CancelClockAdvise();
    completeEvent.Set();
    // Runs under the interface lock; the streaming thread clears inReceive before it asks for that
    // lock, so this spin ends.
    WaitForReceiveToComplete();
    refusing = FALSE;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE D_CBaseRenderer::Pause()
{
    D_CLockGuard guard(&interfaceLock);
    const FILTER_STATE previous = state;
    // Already paused: only the completion is worked out again.
    if (previous == State_Paused) return FinishStateChange(State_Paused);
    if (!PinIsConnected()) {
        state = State_Paused;
        return FinishStateChange(State_Paused);
    }
    const HRESULT result = D_CBaseFilter::Pause();
    if (FAILED(result)) return result;
    SetRepaintStatus(TRUE);
    EndStreaming();
    // Waits are allowed again, but with streaming ended nothing sets the render event, so a sample
    // arriving now completes the pause and stays held until Run schedules it.
    AllowSampleWait(TRUE);
    CancelClockAdvise();
    CancelEndTimer();
    if (inputPin->Allocator() != nullptr) inputPin->Allocator()->Commit();
    // Coming from stopped, a stale sample and any refusal are dropped.
    if (previous == State_Stopped) {
        refusing = FALSE;
        ReleaseHeldSample();
    }
    // From stopped the pause is complete only when unconnected or at end of stream; otherwise
    // S_FALSE until a sample arrives.
    return FinishStateChange(previous);
}

// Run straight from stopped passes through Pause, which leaves the complete
// event reset until a sample arrives; a running renderer is complete, so it
// is signalled again once running.
HRESULT STDMETHODCALLTYPE D_CBaseRenderer::Run(REFERENCE_TIME start)
{
    D_CLockGuard guard(&interfaceLock);
    const FILTER_STATE previous = state;
    if (previous == State_Running) return S_OK;
    if (!PinIsConnected()) {
        // Unconnected, there is nothing to play, so the graph hears EC_COMPLETE at once.
        if (eventSink != nullptr) RaiseEvent(EC_COMPLETE, S_OK, 0);
        state = State_Running;
        return S_OK;
    }
    completeEvent.Set();
    const HRESULT result = D_CBaseFilter::Run(start);
    if (FAILED(result)) return result;
    completeEvent.Set();
    AllowSampleWait(TRUE);
    SetRepaintStatus(FALSE);
    if (inputPin->Allocator() != nullptr) inputPin->Allocator()->Commit();
    if (previous == State_Stopped) {
        refusing = FALSE;
        ReleaseHeldSample();
    }
    // BeginStreaming schedules a held sample or, with none, delivers a pending end of stream.
    return BeginStreaming();
}

// The wait holds no lock: the sample that completes a pause needs the
// interface lock to signal it.
HRESULT STDMETHODCALLTYPE D_CBaseRenderer::GetState(DWORD timeout, FILTER_STATE *out)
{
    if (out == nullptr) return E_POINTER;
    const DWORD waited = WaitPumpingMessages(completeEvent.Handle(), timeout, nullptr, 0, nullptr);
    D_CLockGuard guard(&interfaceLock);
    *out = state;
    // A wait that ran out still reports the state, with VFW_S_STATE_INTERMEDIATE; timeout 0 just
    // polls.
    return waited == WAIT_TIMEOUT ? VFW_S_STATE_INTERMEDIATE : S_OK;
}

HRESULT D_CBaseRenderer::FinishStateChange(FILTER_STATE previous)
{
    D_CLockGuard guard(&rendererLock);
    // Complete when unconnected, at end of stream, or holding a sample that survived the change; a
    // reset event is set later by ReceiveSample, OnEndOfStream, or AcceptSample turning a sample
    // away.
    if (!PinIsConnected() || endOfStream || (heldSample != nullptr && previous != State_Stopped)) {
        completeEvent.Set();
        return S_OK;
    }
    completeEvent.Reset();
    return S_FALSE;
}

void D_CBaseRenderer::AllowSampleWait(BOOL allow)
{
    // A set abort event makes WaitForSampleTime return VFW_E_STATE_CHANGED at once.
    if (allow) abortEvent.Reset();
    else abortEvent.Set();
}

void D_CBaseRenderer::SetRepaintStatus(BOOL status)
{
    D_CLockGuard guard(&rendererLock);
    repaintStatus = status;
}

HRESULT D_CBaseRenderer::Activate()
{
    return S_OK;
}

HRESULT D_CBaseRenderer::Deactivate()
{
    // Recorded times go, so position questions are forwarded upstream again.
    if (positionPassThru != nullptr) positionPassThru->ClearSampleTimes();
    return ReleaseHeldSample();
}

HRESULT D_CBaseRenderer::BeginStreaming()
{
    D_CLockGuard guard(&rendererLock);
    if (streaming) return S_OK;
    streaming = TRUE;
    // Raises the system timer resolution to 1 ms for the run; the streaming flag pairs each call
    // with the timeEndPeriod in EndStreaming.
    LateBoundApi.timeBeginPeriod(1);
    OnStreamingStart();
    if (heldSample != nullptr) {
        // When the clock can't be advised, the render event is set so the waiting thread renders
        // at once.
        if (!ScheduleRender(heldSample)) renderEvent.Set();
        return S_OK;
    }
    return DeliverEndOfStream();
}

HRESULT D_CBaseRenderer::EndStreaming()
{
    D_CLockGuard guard(&rendererLock);
    // Cleared on every call so the next run can send EC_COMPLETE again.
    endDelivered = FALSE;
    if (streaming) {
        streaming = FALSE;
        OnStreamingStop();
        LateBoundApi.timeEndPeriod(1);
    }
    return S_OK;
}

HRESULT D_CBaseRenderer::OnStreamingStart()
{
    return S_OK;
}

HRESULT D_CBaseRenderer::OnStreamingStop()
{
    return S_OK;
}

// ---------------------------------------------------------------------------
// The sample's road

HRESULT D_CBaseRenderer::ReceiveSample(IMediaSample *sample)
{
    HRESULT result = AcceptSample(sample);
    // A sample turned away as rejected counts as success, so upstream keeps sending; other
    // failures reach the pin's Receive, which reports them.
    if (FAILED(result)) return result == VFW_E_SAMPLE_REJECTED ? S_OK : result;

    if (state == State_Paused) {
        BeforeReceiveLock();
        // inReceive falls before the interface lock is taken so a Stop spinning under that lock
        // can finish, and rises again only after the state check.
        inReceive = FALSE;
        {
            D_CLockGuard interfaceGuard(&interfaceLock);
            if (state == State_Stopped) return S_OK;
            inReceive = TRUE;
            D_CLockGuard rendererGuard(&rendererLock);
            OnFirstSampleWhilePaused(sample);
        }
        // Set after both locks are released; a GetState waiting on it now sees the pause complete.
        completeEvent.Set();
    }

    result = WaitForSampleTime();
    // An aborted wait is not an error to upstream.
    if (FAILED(result)) {
        inReceive = FALSE;
        return S_OK;
    }

    BeforeReceiveLock();
    // Same order as above: inReceive falls before the interface lock, and a Stop that won the race
    // is caught by the state check.
    inReceive = FALSE;
    D_CLockGuard interfaceGuard(&interfaceLock);
    if (state != State_Stopped) {
        D_CLockGuard rendererGuard(&rendererLock);
        // Renders the held sample; an end of stream that arrived while it was held is delivered
        // right after.
        RenderTimedSample(heldSample);
        ReleaseHeldSample();
        DeliverEndOfStream();
        CancelClockAdvise();
    }
    return S_OK;
}

HRESULT D_CBaseRenderer::AcceptSample(IMediaSample *sample)
{
    D_CLockGuard interfaceGuard(&interfaceLock);
    // Set under the interface lock, so Stop, which holds that lock, sees a receive that got this
    // far.
    inReceive = TRUE;
    HRESULT result = inputPin->CheckReceivedSample(sample);
    // Any answer other than S_OK becomes E_FAIL.
    if (result != S_OK) {
        inReceive = FALSE;
        return E_FAIL;
    }
    const AM_SAMPLE2_PROPERTIES &properties = inputPin->SampleProperties();
    // A type change carried by the sample is stored before the sample is held.
    if ((properties.dwSampleFlags & AM_SAMPLE_TYPECHANGED) != 0) {
        result = inputPin->StoreMediaType(properties.pMediaType);
        if (FAILED(result)) {
            inReceive = FALSE;
            return result;
        }
    }
    D_CLockGuard rendererGuard(&rendererLock);
    // A second sample, one after end of stream, or one while refusing is refused; the complete
    // event is set so a pause waiting on it does not hang.
    if (heldSample != nullptr || endOfStream || refusing) {
        completeEvent.Set();
        inReceive = FALSE;
        return E_UNEXPECTED;
    }
    // Times are recorded even when scheduling then rejects the sample.
    if (positionPassThru != nullptr) positionPassThru->RecordSampleTimes(sample);
    // While streaming the sample is scheduled now; while paused it is only held, and Run schedules
    // it.
    if (streaming && !ScheduleRender(sample)) {
        inReceive = FALSE;
        return VFW_E_SAMPLE_REJECTED;
    }
    // The sample's stop time is where DeliverEndOfStream later counts to.
    signalTime = properties.tStop;
    heldSample = sample;
    heldSample->AddRef();
    // A sample held while not streaming may be repainted.
    if (!streaming) repaintStatus = TRUE;
    return S_OK;
}

BOOL D_CBaseRenderer::ScheduleRender(IMediaSample *sample)
{
    if (sample == nullptr) return FALSE;
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    const HRESULT result = GetRenderTimes(sample, &start, &stop);
    if (FAILED(result)) return FALSE;
    // S_OK means render now: the sample has no times or there is no clock; any other success asks
    // the clock to signal at startTime plus the sample's start, and clock is set here because the
    // S_OK case covers its absence.
    if (result == S_OK) {
        renderEvent.Set();
        return TRUE;
    }
    return SUCCEEDED(clock->AdviseTime(startTime, start, reinterpret_cast<HEVENT>(renderEvent.Handle()),
                                       &adviseToken));
}

HRESULT D_CBaseRenderer::GetRenderTimes(IMediaSample *sample, REFERENCE_TIME *start, REFERENCE_TIME *stop)
{
    // A sample without times renders at once rather than being rejected.
    if (FAILED(sample->GetTime(start, stop))) return S_OK;
    // For example start 400000 with stop 300000 fails, and ScheduleRender rejects the sample.
    if (*stop < *start) return VFW_E_START_TIME_AFTER_END;
    if (clock == nullptr) return S_OK;
    return JudgeSampleTime(sample, start, stop);
}

HRESULT D_CBaseRenderer::JudgeSampleTime(IMediaSample *, REFERENCE_TIME *, REFERENCE_TIME *)
{
    // The base never drops a sample; it always waits for the clock.
    return S_FALSE;
}

HRESULT D_CBaseRenderer::WaitForSampleTime()
{
    BeforeSampleWait();
    const HANDLE handles[2] = {abortEvent.Handle(), renderEvent.Handle()};
    DWORD result;
    do {
        // Sample waits have no timeout; only the abort or render event ends them.
        result = WaitForMultipleObjects(2, handles, FALSE, SAMPLE_WAIT_SLICE_MS);
    } while (result == WAIT_TIMEOUT);
    AfterSampleWait();
    // Abort is first in the array, so when both are signalled the wait reports it and the sample
    // is not rendered.
    if (result == WAIT_OBJECT_0) return VFW_E_STATE_CHANGED;
    // The one-shot advise has fired, so its token is spent.
    adviseToken = 0;
    return S_OK;
}

HRESULT D_CBaseRenderer::CancelClockAdvise()
{
    const BOOL pending = adviseToken != 0;
    if (pending) {
        // Unadvise is skipped without a clock; the render event is reset so a stale signal can't
        // release the next sample's wait.
        if (clock != nullptr) clock->Unadvise(adviseToken);
        adviseToken = 0;
    }
    renderEvent.Reset();
    return pending ? S_OK : S_FALSE;
}

HRESULT D_CBaseRenderer::RenderTimedSample(IMediaSample *sample)
{
    // A sample reaching here after streaming ended is not rendered.
    if (sample == nullptr || !streaming) return S_FALSE;
    BeforeRenderSample(sample);
    RenderSample(sample);
    AfterRenderSample(sample);
    return S_OK;
}

HRESULT D_CBaseRenderer::ReleaseHeldSample()
{
    D_CLockGuard guard(&rendererLock);
    if (heldSample != nullptr) {
        heldSample->Release();
        heldSample = nullptr;
    }
    return S_OK;
}

BOOL D_CBaseRenderer::HasHeldSample()
{
    D_CLockGuard guard(&rendererLock);
    return heldSample != nullptr;
}

IMediaSample *D_CBaseRenderer::GetHeldSample()
{
    D_CLockGuard guard(&rendererLock);
    // The caller gets its own reference and must release it.
    if (heldSample != nullptr) heldSample->AddRef();
    return heldSample;
}

// Default hooks do nothing. OnFirstSampleWhilePaused and the render hooks run with both locks
// held; BeforeReceiveLock and the sample-wait hooks run with no lock.
void D_CBaseRenderer::OnFirstSampleWhilePaused(IMediaSample *) {}
void D_CBaseRenderer::BeforeRenderSample(IMediaSample *) {}
void D_CBaseRenderer::AfterRenderSample(IMediaSample *) {}
void D_CBaseRenderer::BeforeSampleWait() {}
void D_CBaseRenderer::AfterSampleWait() {}
void D_CBaseRenderer::BeforeReceiveLock() {}

// A failed receive ends the stream with an error, once.
void D_CBaseRenderer::ReportReceiveFailure(HRESULT failure)
{
    // The error event goes out before the renderer lock is taken; EC_COMPLETE follows only while
    // streaming and not yet delivered.
    RaiseEvent(EC_ERRORABORT, failure, 0);
    D_CLockGuard guard(&rendererLock);
    if (streaming && !endDelivered) SignalStreamComplete();
}

void D_CBaseRenderer::WaitForReceiveToComplete()
{
    // Sleeps a millisecond at a time; the peek keeps sent messages flowing to this thread while it
    // spins.
    while (inReceive) {
        MSG msg;
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
        Sleep(1);
    }
    RepostIfMessagesWaiting();
}

// ---------------------------------------------------------------------------
// End of stream

HRESULT D_CBaseRenderer::OnEndOfStream()
{
    // Called by the pin with both locks held; ignored while stopped.
    if (state == State_Stopped) return S_OK;
    endOfStream = TRUE;
    if (heldSample != nullptr) return S_OK; // its rendering delivers the end
    // With no held sample, the pause, if any, is complete now.
    completeEvent.Set();
    if (streaming) DeliverEndOfStream();
    return S_OK;
}

// A delay beyond the timer's range is left for the timer to refuse, which
// completes the stream at once.
HRESULT D_CBaseRenderer::DeliverEndOfStream()
{
    D_CLockGuard guard(&rendererLock);
    // Nothing until the end has arrived; at most one EC_COMPLETE and one pending timer at a time.
    if (!endOfStream || endDelivered || endTimer != 0) return S_OK;
    if (clock == nullptr) return SignalStreamComplete();
    REFERENCE_TIME now = 0;
    clock->GetTime(&now);
    LONGLONG remaining;
    // remaining is signalTime + startTime - now in 100 ns units: signalTime 5,000,000, startTime
    // 10,000,000 and now 14,000,000 give 1,000,000, a 100 ms timer; with now 14,600,000 it is
    // -600,000, so -60 ms and complete at once.
    if (__builtin_add_overflow(signalTime, startTime, &remaining) ||
        __builtin_sub_overflow(remaining, now, &remaining)) {
        // On overflow a positive signalTime saturates to the largest value, a non-positive one to
        // zero.
        remaining = signalTime > 0 ? 0x7FFFFFFFFFFFFFFFLL : 0;
    }
    const LONGLONG delay = remaining / 10000;
    if (delay < END_TIMER_THRESHOLD_MS) return SignalStreamComplete();
    // timeSetEvent takes a UINT, so longer delays are clamped to 0xFFFFFFFF ms.
    const UINT milliseconds = delay > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<UINT>(delay);
    const UINT id = SetOneShotTimer(milliseconds, END_TIMER_RESOLUTION_MS, &D_CBaseRenderer::EndTimerCallback,
                                    reinterpret_cast<DWORD_PTR>(this), TIME_ONESHOT);
    // A refused timer completes the stream now rather than never.
    if (id == 0) return SignalStreamComplete();
    endTimer = static_cast<LONG>(id);
    return S_OK;
}

void CALLBACK D_CBaseRenderer::EndTimerCallback(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR)
{
    // user carries the renderer that set the timer.
    reinterpret_cast<D_CBaseRenderer *>(user)->OnEndTimer();
}

void D_CBaseRenderer::OnEndTimer()
{
    D_CLockGuard guard(&rendererLock);
    // The id is zeroed under the lock so the pending-timer check lets redelivery through; if
    // CancelEndTimer took the id first, nothing happens. Redelivery recomputes the delay and may
    // start another timer when 50 ms or more are still left.
    if (endTimer != 0) {
        endTimer = 0;
        DeliverEndOfStream();
    }
}

// A pending end timer keeps its id: whoever stops the stream kills it, and
// when it fires it finds the end delivered.
HRESULT D_CBaseRenderer::SignalStreamComplete()
{
    D_CLockGuard guard(&rendererLock);
    // Outside streaming there is no EC_COMPLETE.
    if (!streaming) return S_OK;
    // The position becomes the stop position before the graph hears the end.
    if (positionPassThru != nullptr) positionPassThru->RecordStopPosition();
    endDelivered = TRUE;
    return RaiseEvent(EC_COMPLETE, S_OK, 0);
}

// A callback that fires while this runs may start the next timer; the loop
// kills that one too (the synchronous kill waits for the callback).
MMRESULT D_CBaseRenderer::CancelEndTimer()
{
    MMRESULT result = 0;
    for (;;) {
        // The swap kills each id once even with a racing callback; the loop ends when no timer is
        // left.
        const UINT id = static_cast<UINT>(InterlockedExchange(&endTimer, 0));
        if (id == 0) return result;
        result = LateBoundApi.timeKillEvent(id);
    }
}

HRESULT D_CBaseRenderer::ClearEndOfStream()
{
    // Killed before the renderer lock is taken, since the kill may wait for a callback that needs
    // it.
    CancelEndTimer();
    D_CLockGuard guard(&rendererLock);
    endOfStream = FALSE;
    endDelivered = FALSE;
    // signalTime 0 forgets the last sample's stop.
    signalTime = 0;
    return S_OK;
}

// ---------------------------------------------------------------------------
// Flushing and connection

HRESULT D_CBaseRenderer::OnBeginFlush()
{
    // A paused renderer loses its held sample, so the pause is incomplete until the first sample
    // after the flush.
    if (state == State_Paused) completeEvent.Reset();
    AllowSampleWait(FALSE);
    CancelClockAdvise();
    ReleaseHeldSample();
    // Called with both locks held; the streaming thread's aborted wait clears inReceive without
    // locks, so the spin ends.
    WaitForReceiveToComplete();
    return S_OK;
}

HRESULT D_CBaseRenderer::OnEndFlush()
{
    // Times from before the flush no longer describe the position.
    if (positionPassThru != nullptr) positionPassThru->ClearSampleTimes();
    AllowSampleWait(TRUE);
    return S_OK;
}

HRESULT D_CBaseRenderer::ReleaseConnection()
{
    // The quality sink is dropped even when the pin is not connected.
    if (qualitySink != nullptr) {
        qualitySink->Release();
        qualitySink = nullptr;
    }
    if (!PinIsConnected()) return S_FALSE;
    // An active renderer lets go only when the pin can reconnect while active.
    if (state != State_Stopped && !inputPin->CanReconnectWhenActive()) return VFW_E_NOT_STOPPED;
    SetRepaintStatus(FALSE);
    ClearEndOfStream();
    ReleaseHeldSample();
    refusing = FALSE;
    // Only a running renderer is streaming, so only it stops streaming here.
    if (state == State_Running) EndStreaming();
    return S_OK;
}

HRESULT D_CBaseRenderer::StoreMediaType(const AM_MEDIA_TYPE *)
{
    return S_OK;
}

HRESULT D_CBaseRenderer::FinishConnection(IPin *)
{
    refusing = FALSE;
    // A connection finished while running restarts streaming; otherwise a later repaint is
    // allowed.
    if (state == State_Running) {
        const HRESULT result = BeginStreaming();
        if (FAILED(result)) return result;
        SetRepaintStatus(FALSE);
    } else {
        SetRepaintStatus(TRUE);
    }
    return S_OK;
}

// ---------------------------------------------------------------------------
// Display and window notices

BOOL D_CBaseRenderer::ChangeDisplay()
{
    D_CLockGuard guard(&rendererLock);
    if (!PinIsConnected()) return FALSE;
    RaiseEvent(EC_DISPLAY_CHANGED, reinterpret_cast<LONG_PTR>(inputPin->AsPin()), 0);
    // Refusing rejects samples with E_UNEXPECTED and silences receive-failure reports until a
    // stop, a start from stopped or a connection change clears it.
    refusing = TRUE;
    ReleaseHeldSample();
    return TRUE;
}

void D_CBaseRenderer::NotifyWindow(IUnknown *target, HWND window)
{
    if (target != nullptr) {
        IMediaEventSink *sink = nullptr;
        if (SUCCEEDED(target->QueryInterface(__uuidof(IMediaEventSink), reinterpret_cast<void **>(&sink))) &&
            sink != nullptr) {
            // The target hears of the window directly, then the graph through RaiseEvent.
            sink->Notify(EC_NOTIFY_WINDOW, reinterpret_cast<LONG_PTR>(window), 0);
            sink->Release();
        }
    }
    RaiseEvent(EC_NOTIFY_WINDOW, reinterpret_cast<LONG_PTR>(window), 0);
}

void D_CBaseRenderer::RequestRepaint()
{
    D_CLockGuard guard(&rendererLock);
    // At most one EC_REPAINT until repaintStatus is set again by a pause, stop, connection or
    // sample held while not streaming; none while refusing, unconnected, flushing or at end of
    // stream.
    if (refusing || !PinIsConnected() || inputPin->IsFlushing() || endOfStream || !repaintStatus) return;
    RaiseEvent(EC_REPAINT, reinterpret_cast<LONG_PTR>(inputPin->AsPin()), 0);
    repaintStatus = FALSE;
}

} // namespace Quarn
