// Fakes the renderer tests drive the engine's renderers with: the
// reference clock of QnFakeClock.h, an event sink that records (code, p1,
// p2) and can be waited on, a sample with settable times and a reference count, an
// upstream output pin offering seeking, position and quality interfaces
// that record what reached them, and the multimedia timer and timeGetTime
// behind the late-bound table (counted, optionally held at a gate).
#pragma once

#include "QnFakeClock.h"
#include "QnStrmTestFilters.h"

#include <evcode.h>

#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace QnTest {

using namespace Quarn;

// The graph and its event sink, safe to call from any thread. Every event
// also goes to `order` (when set), so a test can see it after a render.
class RecordingGraph : public FakeGraph {
public:
    // arrived is a manual-reset event created unsignalled; Notify sets it and WaitFor resets it
    // before each look at the record, so a waiter only wakes for something recorded after its
    // reset.
    RecordingGraph() : arrived(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~RecordingGraph() { CloseHandle(arrived); }
    // The event is stored and, when order is set, its line appended under the same lock, so order
    // lists events in the same sequence as events does; every code is answered S_OK.
    HRESULT STDMETHODCALLTYPE Notify(LONG code, LONG_PTR parameter1, LONG_PTR parameter2) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        events.push_back({code, parameter1, parameter2});
        if (order != nullptr) order->push_back("event " + std::to_string(code));
        // Signalled only after the record is stored, so a waiter woken here will find the event
        // when it counts.
        SetEvent(arrived);
        return S_OK;
    }
    int Count(LONG code)
    {
        std::lock_guard<std::mutex> guard(mutex);
        int count = 0;
        for (const Event &event : events) count += event.code == code ? 1 : 0;
        return count;
    }
    // Waits (bounded) until an event with the code was recorded.
    bool WaitFor(LONG code, DWORD milliseconds = 5000)
    {
        // GetTickCount wraps, but the unsigned subtraction below still yields the elapsed
        // milliseconds across a wrap.
        const DWORD started = GetTickCount();
        for (;;) {
            // Reset before counting: an event recorded after the count sets arrived again, so the
            // wait below cannot miss it.
            ResetEvent(arrived);
            if (Count(code) > 0) return true;
            const DWORD spent = GetTickCount() - started;
            if (spent >= milliseconds) return false;
            // Waits only for the time left; any code signals arrived, so the loop counts again
            // instead of returning on the first wakeup.
            WaitForSingleObject(arrived, milliseconds - spent);
        }
    }
    // Returns a copy taken under the lock, so a test can index it while other threads keep
    // notifying.
    std::vector<Event> Events()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return events;
    }
    std::mutex mutex;
    // Not owned; whoever points it at a vector must keep that vector alive, or set this back to
    // null, for as long as events can arrive.
    std::vector<std::string> *order = nullptr;

private:
    // Closed by the destructor; WaitFor and Notify both use it, so neither may run after the graph
    // is destroyed.
    HANDLE arrived;
};

// A sample the test owns on its stack: Release only decrements refs and never frees, so a test
// proves the renderer matched every AddRef by finding refs back at 1.
class FakeSample : public IMediaSample {
public:
    FakeSample() = default;
    // Only this constructor sets timed; a default sample answers GetTime with
    // VFW_E_SAMPLE_TIME_NOT_SET, which is how tests make an untimed sample.
    FakeSample(REFERENCE_TIME startTime, REFERENCE_TIME stopTime) : start(startTime), stop(stopTime), timed(true) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **out) override
    {
        if (iid == IID_IUnknown || iid == __uuidof(IMediaSample)) {
            *out = this;
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs)); }
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(InterlockedDecrement(&refs)); }
    HRESULT STDMETHODCALLTYPE GetPointer(BYTE **buffer) override
    {
        *buffer = data;
        return S_OK;
    }
    LONG STDMETHODCALLTYPE GetSize() override { return sizeof(data); }
    HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME *startOut, REFERENCE_TIME *stopOut) override
    {
        if (!timed) return VFW_E_SAMPLE_TIME_NOT_SET;
        *startOut = start;
        *stopOut = stop;
        return S_OK;
    }
    // Times are changed only through the public fields (the interleaving test writes start, stop
    // and timed directly); SetTime refuses.
    HRESULT STDMETHODCALLTYPE SetTime(REFERENCE_TIME *, REFERENCE_TIME *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsSyncPoint() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetSyncPoint(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE IsPreroll() override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE SetPreroll(BOOL) override { return S_OK; }
    LONG STDMETHODCALLTYPE GetActualDataLength() override { return sizeof(data); }
    HRESULT STDMETHODCALLTYPE SetActualDataLength(LONG) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetMediaType(AM_MEDIA_TYPE **type) override
    {
        *type = nullptr;
        return S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE SetMediaType(AM_MEDIA_TYPE *) override { return S_OK; }
    // The flag starts false and changes only through SetDiscontinuity, so a fresh sample reports
    // no discontinuity.
    HRESULT STDMETHODCALLTYPE IsDiscontinuity() override { return discontinuity ? S_OK : S_FALSE; }
    HRESULT STDMETHODCALLTYPE SetDiscontinuity(BOOL flag) override
    {
        discontinuity = flag != FALSE;
        return S_OK;
    }
    // No media times are ever reported, whatever SetMediaTime was given.
    HRESULT STDMETHODCALLTYPE GetMediaTime(LONGLONG *, LONGLONG *) override { return VFW_E_MEDIA_TIME_NOT_SET; }
    HRESULT STDMETHODCALLTYPE SetMediaTime(LONGLONG *, LONGLONG *) override { return S_OK; }

    // Starts at 1 for the test's own reference.
    volatile LONG refs = 1;
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    bool timed = false;
    bool discontinuity = false;
    // A fixed 16-byte buffer; GetSize and GetActualDataLength both report its whole size, and
    // GetPointer hands it out directly.
    BYTE data[16] = {};
};

// A quality receiver that counts its references and keeps what it was told.
class CountingQuality : public IQualityControl {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **out) override
    {
        if (iid == IID_IUnknown || iid == __uuidof(IQualityControl)) {
            *out = this;
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs)); }
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(InterlockedDecrement(&refs)); }
    // The sending filter is ignored; each message is kept in arrival order under the mutex, since
    // the renderer may notify from its streaming thread.
    HRESULT STDMETHODCALLTYPE Notify(IBaseFilter *, Quality quality) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        received.push_back(quality);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetSink(IQualityControl *) override { return S_OK; }
    // Starts at 1 for the owner's reference; TearDown expects it back at 1.
    volatile LONG refs = 1;
    std::mutex mutex;
    std::vector<Quality> received;
};

// The seeking and position interfaces of an upstream filter: every call is
// recorded by name; positions have fixed answers.
class FakeSeeking : public IMediaSeeking, public IMediaPosition {
public:
    // A fixed answer that no sample time in the tests equals, so a test can tell a position asked
    // of upstream from one the renderer took from a sample.
    static constexpr LONGLONG CURRENT = 777;
    // The stop position the renderer is expected to report once the stream has ended.
    static constexpr LONGLONG STOP = 5000000;
    // Both interfaces share one refs counter; IID_IUnknown is not answered, so only the two
    // interface IIDs reach this object.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **out) override
    {
        if (iid == __uuidof(IMediaSeeking)) *out = static_cast<IMediaSeeking *>(this);
        else if (iid == StrmIidMediaPosition) *out = static_cast<IMediaPosition *>(this);
        else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs)); }
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(InterlockedDecrement(&refs)); }
    // Records the name and answers S_OK, which is what every recorded method returns.
    HRESULT Called(const char *name)
    {
        std::lock_guard<std::mutex> guard(mutex);
        calls.push_back(name);
        return S_OK;
    }
    // Counts exact name matches, so a test can check one method reached upstream exactly once.
    int CallsOf(const std::string &name)
    {
        std::lock_guard<std::mutex> guard(mutex);
        int count = 0;
        for (const std::string &call : calls) count += call == name ? 1 : 0;
        return count;
    }
    HRESULT STDMETHODCALLTYPE GetCapabilities(DWORD *) override { return Called("GetCapabilities"); }
    HRESULT STDMETHODCALLTYPE CheckCapabilities(DWORD *) override { return Called("CheckCapabilities"); }
    HRESULT STDMETHODCALLTYPE IsFormatSupported(const GUID *) override { return Called("IsFormatSupported"); }
    HRESULT STDMETHODCALLTYPE QueryPreferredFormat(GUID *) override { return Called("QueryPreferredFormat"); }
    HRESULT STDMETHODCALLTYPE GetTimeFormat(GUID *) override { return Called("GetTimeFormat"); }
    HRESULT STDMETHODCALLTYPE IsUsingTimeFormat(const GUID *) override { return Called("IsUsingTimeFormat"); }
    HRESULT STDMETHODCALLTYPE SetTimeFormat(const GUID *) override { return Called("SetTimeFormat"); }
    HRESULT STDMETHODCALLTYPE GetDuration(LONGLONG *) override { return Called("GetDuration"); }
    // The fixed value is written before the call is recorded, so the caller always gets STOP with
    // S_OK.
    HRESULT STDMETHODCALLTYPE GetStopPosition(LONGLONG *stop) override
    {
        *stop = STOP;
        return Called("GetStopPosition");
    }
    HRESULT STDMETHODCALLTYPE GetCurrentPosition(LONGLONG *current) override
    {
        *current = CURRENT;
        return Called("GetCurrentPosition");
    }
    // Copies the source unchanged, so a sample start converted through upstream comes back as the
    // same number.
    HRESULT STDMETHODCALLTYPE ConvertTimeFormat(LONGLONG *target, const GUID *, LONGLONG source,
                                                const GUID *) override
    {
        *target = source;
        return Called("ConvertTimeFormat");
    }
    HRESULT STDMETHODCALLTYPE SetPositions(LONGLONG *, DWORD, LONGLONG *, DWORD) override
    {
        return Called("SetPositions");
    }
    HRESULT STDMETHODCALLTYPE GetPositions(LONGLONG *, LONGLONG *) override { return Called("GetPositions"); }
    HRESULT STDMETHODCALLTYPE GetAvailable(LONGLONG *, LONGLONG *) override { return Called("GetAvailable"); }
    // lastRate is shared with put_Rate, so a test reads the rate that reached upstream through
    // either interface.
    HRESULT STDMETHODCALLTYPE SetRate(double rate) override
    {
        lastRate = rate;
        return Called("SetRate");
    }
    HRESULT STDMETHODCALLTYPE GetRate(double *) override { return Called("GetRate"); }
    HRESULT STDMETHODCALLTYPE GetPreroll(LONGLONG *) override { return Called("GetPreroll"); }

    // The dispatch methods are neither recorded nor implemented here.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo **) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR *, UINT, LCID, DISPID *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS *, VARIANT *, EXCEPINFO *,
                                     UINT *) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_Duration(REFTIME *length) override
    {
        *length = 12.5;
        return Called("get_Duration");
    }
    HRESULT STDMETHODCALLTYPE put_CurrentPosition(REFTIME) override { return Called("put_CurrentPosition"); }
    HRESULT STDMETHODCALLTYPE get_CurrentPosition(REFTIME *) override { return Called("get_CurrentPosition"); }
    HRESULT STDMETHODCALLTYPE get_StopTime(REFTIME *) override { return Called("get_StopTime"); }
    HRESULT STDMETHODCALLTYPE put_StopTime(REFTIME) override { return Called("put_StopTime"); }
    HRESULT STDMETHODCALLTYPE get_PrerollTime(REFTIME *) override { return Called("get_PrerollTime"); }
    HRESULT STDMETHODCALLTYPE put_PrerollTime(REFTIME) override { return Called("put_PrerollTime"); }
    HRESULT STDMETHODCALLTYPE put_Rate(double rate) override
    {
        lastRate = rate;
        return Called("put_Rate");
    }
    HRESULT STDMETHODCALLTYPE get_Rate(double *) override { return Called("get_Rate"); }
    HRESULT STDMETHODCALLTYPE CanSeekForward(LONG *) override { return Called("CanSeekForward"); }
    HRESULT STDMETHODCALLTYPE CanSeekBackward(LONG *) override { return Called("CanSeekBackward"); }

    volatile LONG refs = 1;
    double lastRate = 0.0;
    std::mutex mutex;
    std::vector<std::string> calls;
};

// An output pin upstream of the renderer: it offers what the test lets it
// offer, and counts its references.
class UpstreamPin : public IdlePin {
public:
    // IdlePin is made to report itself as an output pin, the direction a renderer's input connects
    // to.
    UpstreamPin() { pinDirection = PINDIR_OUTPUT; }
    // Checked on every query, so flipping offerSeeking or offerQuality between calls changes what
    // the next query finds; references taken this way count on the member fakes, not on the pin
    // itself.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **out) override
    {
        if (offerSeeking && (iid == __uuidof(IMediaSeeking) || iid == StrmIidMediaPosition)) {
            return seeking.QueryInterface(iid, out);
        }
        if (offerQuality && iid == __uuidof(IQualityControl)) return quality.QueryInterface(iid, out);
        return IdlePin::QueryInterface(iid, out);
    }

    // Both flags start true; tests clear them to make upstream lack an interface.
    bool offerSeeking = true;
    bool offerQuality = true;
    FakeSeeking seeking;
    CountingQuality quality;
};

// The multimedia timer and timeGetTime behind the late-bound table. Every
// timer started is counted; one that fired or was killed (timeKillEvent 0)
// is retired. With a gate, a firing timer waits (at most 5 s) for the test
// to open it, and the system timer is asked for 1 ms in place of the delay.
struct TimerSeam {
    // Filled by Install from the late-bound table so Remove can put the real entries back and Set
    // and Kill can reach the system timer.
    static inline decltype(Quarn::LateBoundApi.timeSetEvent) realSet = nullptr;
    static inline decltype(Quarn::LateBoundApi.timeKillEvent) realKill = nullptr;
    static inline decltype(Quarn::LateBoundApi.timeGetTime) realGetTime = nullptr;
    static inline std::mutex mutex;
    // A timer counts as left running while its id is in started and not in retired; Unretired
    // counts exactly those.
    static inline std::set<UINT> started;
    static inline std::set<UINT> retired;
    // Every requested delay in milliseconds, including requests refused while refuse is set.
    static inline std::vector<UINT> delays;
    static inline UINT lastResolution = 0;
    static inline UINT lastFlags = 0;
    // While non-null, real timers are started with 1 ms and Fire blocks on this event for up to 5
    // s, so the test decides when a timer's callback runs.
    static inline HANDLE gate = nullptr;
    // When true, Set records the request and then answers 0 without starting anything.
    static inline bool refuse = false;
    // The value the fake timeGetTime returns; it only moves through Advance, a Recording render or
    // Install's reset to 100000.
    static inline volatile LONG ticks = 100000;
    static void Advance(LONG milliseconds) { InterlockedExchangeAdd(&ticks, milliseconds); }

    struct Pending {
        LPTIMECALLBACK callback;
        DWORD_PTR user;
    };
    // Maps each started id to the renderer's callback and user value; entries are cleared only by
    // Install.
    static inline std::vector<std::pair<UINT, Pending>> pending;

    // The real timer calls this with user value 0, so the renderer's callback is found by id; the
    // gate wait comes first and outside the mutex, so Set and Kill stay callable while a firing is
    // held.
    static void CALLBACK Fire(UINT id, UINT message, DWORD_PTR, DWORD_PTR a, DWORD_PTR b)
    {
        if (gate != nullptr) WaitForSingleObject(gate, 5000);
        Pending call = {};
        {
            std::lock_guard<std::mutex> guard(mutex);
            for (auto &entry : pending) {
                // Keeps the last match, so if the system hands out an id again its newest
                // registration wins.
                if (entry.first == id) call = entry.second;
            }
            // Retired before the callback runs, so a timer that fired counts as finished even if
            // its callback starts another.
            retired.insert(id);
        }
        // Called outside the mutex, so the callback may call Set or Kill, which take it, without
        // deadlocking.
        if (call.callback != nullptr) call.callback(id, message, call.user, a, b);
    }
    // The delay, resolution and flags are recorded before the refuse check, so tests see a request
    // even when it is refused.
    static MMRESULT WINAPI Set(UINT delay, UINT resolution, LPTIMECALLBACK callback, DWORD_PTR user, UINT flags)
    {
        std::lock_guard<std::mutex> guard(mutex);
        delays.push_back(delay);
        lastResolution = resolution;
        lastFlags = flags;
        if (refuse) return 0;
        // With a gate the real delay becomes 1 ms: the timer fires at once and the gate, not wall
        // time, decides when the callback proceeds.
        const UINT id = realSet(gate != nullptr ? 1 : delay, resolution, &Fire, 0, flags);
        // An id of 0 means the timer did not start, so nothing is recorded as started or pending.
        if (id != 0) {
            started.insert(id);
            pending.push_back({id, {callback, user}});
        }
        return id;
    }
    // The real kill runs before the mutex is taken: if it waits for a callback in progress, that
    // callback's Fire needs the mutex.
    static MMRESULT WINAPI Kill(UINT id)
    {
        const MMRESULT result = realKill(id);
        std::lock_guard<std::mutex> guard(mutex);
        // Only a successful kill (0) retires the id; a failed one leaves it counted as running.
        if (result == 0) retired.insert(id);
        return result;
    }
    static DWORD WINAPI GetTime() { return static_cast<DWORD>(ticks); }
    static size_t Unretired()
    {
        std::lock_guard<std::mutex> guard(mutex);
        size_t count = 0;
        for (UINT id : started) count += retired.count(id) == 0 ? 1 : 0;
        return count;
    }

    // The real entries are saved before the table is pointed at the seam; the recorded state is
    // then reset so each test starts with no timers, a clock of 100000 and no gate or refusal.
    static void Install()
    {
        realSet = Quarn::LateBoundApi.timeSetEvent;
        realKill = Quarn::LateBoundApi.timeKillEvent;
        realGetTime = Quarn::LateBoundApi.timeGetTime;
        Quarn::LateBoundApi.timeSetEvent = &Set;
        Quarn::LateBoundApi.timeKillEvent = &Kill;
        Quarn::LateBoundApi.timeGetTime = &GetTime;
        std::lock_guard<std::mutex> guard(mutex);
        started.clear();
        retired.clear();
        delays.clear();
        pending.clear();
        lastResolution = 0;
        lastFlags = 0;
        ticks = 100000;
        refuse = false;
        gate = nullptr;
    }
    // Only the table entries are restored; recorded state stays until the next Install.
    static void Remove()
    {
        Quarn::LateBoundApi.timeSetEvent = realSet;
        Quarn::LateBoundApi.timeKillEvent = realKill;
        Quarn::LateBoundApi.timeGetTime = realGetTime;
    }
};

} // namespace QnTest
