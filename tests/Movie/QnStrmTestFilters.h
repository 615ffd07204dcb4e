// Test filters and pins built on the engine's DirectShow bases: a filter
// holding whatever pins a test gives it, an input pin that proposes and
// accepts the types a test lists (and can be told to fail), an output pin
// that records what it was asked, and a fake graph that is also the event
// sink a filter reports to.
#pragma once

#include "QnStrmTestSupport.h"

#include <functional>
#include <vector>

namespace QnTest {

using namespace Quarn;

class TestFilter : public D_CBaseFilter {
public:
    // The filter takes no class id and no outer object, and it shares filterLock with every pin
    // built on it.
    TestFilter() : D_CBaseFilter("test filter", nullptr, &filterLock, GUID_NULL) {}
    ~TestFilter() override
    {
        // The filter owns its pins: each pin adds itself to pins when built, so tests create pins
        // with new and never delete them.
        for (D_CBasePin *pin : pins) delete pin;
    }
    int PinCount() override { return static_cast<int>(pins.size()); }
    // Indexes at or past the end give nullptr rather than failing.
    D_CBasePin *PinAt(int index) override { return index < PinCount() ? pins[index] : nullptr; }
    IMediaFilter *AsMediaFilter() { return static_cast<IMediaFilter *>(AsFilter()); }

    D_CCritSec filterLock;
    std::vector<D_CBasePin *> pins;
};

// What a pin says of a type: S_OK, or whatever the test wants.
using Acceptance = std::function<HRESULT(const AM_MEDIA_TYPE *)>;

// Builds a media type from its GUIDs; with no format given the format type is GUID_NULL.
inline StrmMediaType TypeOf(const GUID &major, const GUID &sub, const GUID &format = GUID_NULL)
{
    StrmMediaType type(major);
    type.SetSubtype(sub);
    type.SetFormatType(format);
    return type;
}

class TestInputPin : public D_CBaseInputPin {
public:
    // `made` receives the base constructor's result, which a test can check after construction.
    TestInputPin(TestFilter *filter, const wchar_t *name)
        : D_CBaseInputPin("test input", filter, &filter->filterLock, &made, name)
    {
        filter->pins.push_back(this);
    }
    HRESULT AcceptMediaType(const AM_MEDIA_TYPE *type) override
    {
        // Records the subtype of every type offered, including ones that accept then refuses, so a
        // test sees the order of offers.
        seen.push_back(type->subtype);
        // With no accept function set, every type is accepted.
        return accept ? accept(type) : S_OK;
    }
    HRESULT ProposedMediaType(int position, StrmMediaType *type) override
    {
        if (position < 0) return E_INVALIDARG;
        // With two proposed types, positions 0 and 1 fill `type`, and position 2 returns
        // VFW_S_NO_MORE_ITEMS, which ends the enumeration.
        if (position >= static_cast<int>(proposed.size())) return VFW_S_NO_MORE_ITEMS;
        return type->Assign(proposed[position]);
    }
    HRESULT Deactivate() override
    {
        deactivations++;
        // The base deactivation always runs first. A deactivateResult other than S_OK then
        // replaces its result, so a failure can be injected without skipping the real work.
        const HRESULT base = D_CBaseInputPin::Deactivate();
        return deactivateResult != S_OK ? deactivateResult : base;
    }
    // Returns activateResult without calling the base, so activation can be made to fail.
    HRESULT Activate() override { return activateResult; }
    HRESULT STDMETHODCALLTYPE GetAllocator(IMemAllocator **allocator) override
    {
        // With refuseAllocator set, the pin offers no allocator at all.
        if (refuseAllocator) return E_FAIL;
        return D_CBaseInputPin::GetAllocator(allocator);
    }
    HRESULT STDMETHODCALLTYPE EndOfStream() override
    {
        // Counts end-of-stream calls and goes no further.
        endOfStreams++;
        return S_OK;
    }

    HRESULT made = S_OK;
    Acceptance accept;
    std::vector<StrmMediaType> proposed;
    std::vector<GUID> seen;
    int deactivations = 0;
    int endOfStreams = 0;
    HRESULT deactivateResult = S_OK;
    HRESULT activateResult = S_OK;
    bool refuseAllocator = false;
};

class TestOutputPin : public D_CBaseOutputPin {
public:
    TestOutputPin(TestFilter *filter, const wchar_t *name)
        : D_CBaseOutputPin("test output", filter, &filter->filterLock, &made, name)
    {
        filter->pins.push_back(this);
    }
    HRESULT AcceptMediaType(const AM_MEDIA_TYPE *type) override { return accept ? accept(type) : S_OK; }
    HRESULT ProposedMediaType(int position, StrmMediaType *type) override
    {
        if (position < 0) return E_INVALIDARG;
        if (position >= static_cast<int>(proposed.size())) return VFW_S_NO_MORE_ITEMS;
        return type->Assign(proposed[position]);
    }
    // Keeps the caller's request in `requested`, then asks for 2 buffers of 4096 bytes with the
    // request's alignment and no prefix. The properties the allocator actually grants are not
    // checked.
    HRESULT ChooseBufferSize(IMemAllocator *allocator, ALLOCATOR_PROPERTIES *request) override
    {
        requested = *request;
        ALLOCATOR_PROPERTIES wanted = {2, 4096, request->cbAlign, 0};
        ALLOCATOR_PROPERTIES actual;
        return allocator->SetProperties(&wanted, &actual);
    }
    HRESULT CreateDefaultAllocator(IMemAllocator **allocator) override
    {
        // Counts calls so a test can tell whether a default allocator was made.
        defaultAllocators++;
        return D_CBaseOutputPin::CreateDefaultAllocator(allocator);
    }

    HRESULT made = S_OK;
    Acceptance accept;
    std::vector<StrmMediaType> proposed;
    ALLOCATOR_PROPERTIES requested = {};
    int defaultAllocators = 0;
};

// A filter graph that knows nothing but is also the event sink.
class FakeGraph : public IFilterGraph, public IMediaEventSink {
public:
    // IUnknown resolves to the IFilterGraph base, which gives the object one identity.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **out) override
    {
        if (out == nullptr) return E_POINTER;
        if (iid == __uuidof(IMediaEventSink)) {
            *out = static_cast<IMediaEventSink *>(this);
            return S_OK;
        }
        if (iid == IID_IUnknown || iid == __uuidof(IFilterGraph)) {
            *out = static_cast<IFilterGraph *>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The reference count is fixed, so the graph is never freed through Release, and the test must
    // own its lifetime.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE AddFilter(IBaseFilter *, LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RemoveFilter(IBaseFilter *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumFilters(IEnumFilters **) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE FindFilterByName(LPCWSTR, IBaseFilter **) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ConnectDirect(IPin *, IPin *, const AM_MEDIA_TYPE *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reconnect(IPin *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Disconnect(IPin *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetDefaultSyncSource() override { return E_NOTIMPL; }
    // Keeps each event in the order it arrives, with both parameters, for the test to inspect.
    HRESULT STDMETHODCALLTYPE Notify(LONG code, LONG_PTR parameter1, LONG_PTR parameter2) override
    {
        events.push_back({code, parameter1, parameter2});
        return S_OK;
    }
    struct Event {
        LONG code;
        LONG_PTR parameter1, parameter2;
    };
    std::vector<Event> events;
};

} // namespace QnTest
