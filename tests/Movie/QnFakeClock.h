// A reference clock whose time the test sets: an advise is signalled when
// the test moves past its time. A gated clock moves by itself, but only as
// far as its gate: an advise due at or before the gate moves the time to
// its due time at once, one advise at a time, so a renderer shows its
// frames each at its own time and none beyond the gate. The renderer tests
// (QnStrmRendererFakes.h) give it to the engine's renderers; the movie-file
// tests (QnMovieClips.h) give it, gated, to a whole system graph, so that
// the graph's position and its renderer's schedule follow the test's steps
// instead of the wall clock.
#pragma once

#include <windows.h>

#include <strmif.h>

#include <mutex>
#include <vector>

namespace QnTest {

class FakeClock : public IReferenceClock {
public:
    FakeClock() : adviseArrived(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
    ~FakeClock() { CloseHandle(adviseArrived); }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **out) override
    {
        if (iid == IID_IUnknown || iid == __uuidof(IReferenceClock)) {
            *out = this;
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs)); }
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(InterlockedDecrement(&refs)); }
    HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME *time) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        *time = now;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE AdviseTime(REFERENCE_TIME base, REFERENCE_TIME offset, HEVENT event,
                                         DWORD_PTR *token) override
    {
        {
            std::lock_guard<std::mutex> guard(mutex);
            *token = ++lastToken;
            if (gated && base + offset > now && base + offset <= gate) now = base + offset;
            if (base + offset <= now) SetEvent(reinterpret_cast<HANDLE>(event));
            else pending.push_back({base + offset, reinterpret_cast<HANDLE>(event), *token});
            advised.push_back(base + offset);
        }
        SetEvent(adviseArrived);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE AdvisePeriodic(REFERENCE_TIME, REFERENCE_TIME, HSEMAPHORE, DWORD_PTR *) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Unadvise(DWORD_PTR token) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        for (size_t i = 0; i < pending.size(); ++i) {
            if (pending[i].token == token) {
                pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(i));
                return S_OK;
            }
        }
        return S_FALSE;
    }
    // Moves the time; every advise now due is signalled.
    void SetTime(REFERENCE_TIME time)
    {
        std::lock_guard<std::mutex> guard(mutex);
        now = time;
        for (size_t i = 0; i < pending.size();) {
            if (pending[i].due <= now) {
                SetEvent(pending[i].event);
                pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(i));
            } else {
                ++i;
            }
        }
    }
    // Gates the clock at `limit` (see above); the advises already waiting
    // that are due by then are signalled in their order.
    void SetGate(REFERENCE_TIME limit)
    {
        std::lock_guard<std::mutex> guard(mutex);
        gated = true;
        gate = limit;
        for (;;) {
            size_t first = pending.size();
            for (size_t i = 0; i < pending.size(); ++i)
                if (pending[i].due <= gate && (first == pending.size() || pending[i].due < pending[first].due)) first = i;
            if (first == pending.size()) return;
            if (pending[first].due > now) now = pending[first].due;
            SetEvent(pending[first].event);
            pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(first));
        }
    }
    size_t PendingAdvises()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return pending.size();
    }
    // Forgets that advises were asked for before.
    void ForgetAdvises() { ResetEvent(adviseArrived); }
    // Waits (bounded) until an advise has been asked for.
    bool WaitForAdvise(DWORD milliseconds = 5000) { return WaitForSingleObject(adviseArrived, milliseconds) == 0; }

    volatile LONG refs = 1;
    std::vector<REFERENCE_TIME> advised;

private:
    struct Advise {
        REFERENCE_TIME due;
        HANDLE event;
        DWORD_PTR token;
    };
    std::mutex mutex;
    REFERENCE_TIME now = 0;
    bool gated = false;
    REFERENCE_TIME gate = 0;
    DWORD_PTR lastToken = 0;
    std::vector<Advise> pending;
    HANDLE adviseArrived;
};

} // namespace QnTest
