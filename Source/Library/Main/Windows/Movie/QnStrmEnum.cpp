// The two enumerators of the engine's DirectShow classes: a filter's pins
// (IEnumPins, which resynchronises silently when the pin set changes and
// never hands out the same pin twice) and a pin's proposed media types
// (IEnumMediaTypes, which reports a changed set). The filter and pin bases
// create them for the graph; they take no locks and count their references
// in the ordinary way.

#include "Windows/Movie/QnStrm.h"

#include "Base/QnLateBoundApi.h"

namespace Quarn {

namespace {

// The common factory rule of both enumerators.
template <class Enumerator, class Source, class Interface>
HRESULT CreateEnumerator(Source *source, const Enumerator *copyFrom, Interface **out)
{
    // The new object starts with one reference, owned by the caller. A null copyFrom gives a fresh
    // enumerator at the start.
    if (out == nullptr) return E_POINTER;
    *out = new Enumerator(source, copyFrom);
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

template <class Self>
HRESULT AnswerQuery(Self *self, REFIID own, REFIID iid, void **out)
{
    if (out == nullptr) return E_POINTER;
    // Only the enumerator's own interface and IUnknown are answered; for anything else *out is
    // cleared.
    if (GuidsEqual(iid, own) || GuidsEqual(iid, IID_IUnknown)) return HandOutInterface(self, out);
    *out = nullptr;
    return E_NOINTERFACE;
}

} // namespace

// ---------------------------------------------------------------------------
// D_CEnumPins

D_CEnumPins::D_CEnumPins(D_CBaseFilter *enumerated, const D_CEnumPins *copyFrom)
    : position(0), pinCount(0), filter(enumerated), version(0), refCount(1), returned("Pin list", 10)
{
    // A reference on the filter is held for the enumerator's lifetime and released in the
    // destructor.
    filter->AsFilter()->AddRef();
    // A clone copies the position, the snapshot and the pins already handed out, so it goes on
    // exactly where the original stands.
    if (copyFrom != nullptr) {
        position = copyFrom->position;
        pinCount = copyFrom->pinCount;
        version = copyFrom->version;
        for (D_CObjectList::Position at = copyFrom->returned.FirstPosition(); at != nullptr; at = at->Next()) {
            // If the list cannot grow, copying stops, and the clone may later hand out pins the
            // original already gave.
            if (returned.AddLast(static_cast<D_CBasePin *>(at->Object())) == nullptr) break;
        }
    } else {
        // A fresh enumerator snapshots the filter's pin version and count; Next compares the
        // version on each call.
        version = filter->PinVersion();
        pinCount = filter->PinCount();
    }
}

D_CEnumPins::~D_CEnumPins()
{
    filter->AsFilter()->Release();
}

HRESULT D_CEnumPins::Create(D_CBaseFilter *filter, const D_CEnumPins *copyFrom, IEnumPins **out)
{
    return CreateEnumerator(filter, copyFrom, out);
}

HRESULT STDMETHODCALLTYPE D_CEnumPins::QueryInterface(REFIID iid, void **out)
{
    return AnswerQuery(static_cast<IEnumPins *>(this), __uuidof(IEnumPins), iid, out);
}

ULONG STDMETHODCALLTYPE D_CEnumPins::AddRef()
{
    return static_cast<ULONG>(InterlockedIncrement(&refCount));
}

ULONG STDMETHODCALLTYPE D_CEnumPins::Release()
{
    const LONG count = InterlockedDecrement(&refCount);
    if (count == 0) delete this;
    return static_cast<ULONG>(count);
}

// Takes a new snapshot and rewinds, but keeps the list of returned pins so that Next skips them.
void D_CEnumPins::Resync()
{
    version = filter->PinVersion();
    pinCount = filter->PinCount();
    position = 0;
}

// With fetched null only one pin may be asked for. A changed pin set is resynchronised rather than
// reported. Each pin handed out carries a reference for the caller and is remembered, and S_OK
// means all count pins were stored.
HRESULT STDMETHODCALLTYPE D_CEnumPins::Next(ULONG count, IPin **pins, ULONG *fetched)
{
    if (pins == nullptr) return E_POINTER;
    if (fetched != nullptr) *fetched = 0;
    else if (count > 1) return E_INVALIDARG;
    if (filter->PinVersion() != version) Resync();
    // Example: 3 pins, position 1 and count 5 give remaining 2 and wanted 2, ending in S_FALSE.
    const ULONG remaining = pinCount > position ? static_cast<ULONG>(pinCount - position) : 0;
    ULONG wanted = count < remaining ? count : remaining;
    if (wanted == 0) return S_FALSE;
    ULONG stored = 0;
    while (wanted > 0 && position < pinCount) {
        D_CBasePin *pin = filter->PinAt(position);
        position++;
        // A missing pin below the count means the set changed mid-call. Pins already stored stay
        // with the caller and keep their references.
        if (pin == nullptr) {
            if (fetched != nullptr) *fetched = stored;
            return VFW_E_ENUM_OUT_OF_SYNC;
        }
        // Across a resynchronisation a pin already handed out is skipped.
        if (returned.FindObject(pin) != nullptr) continue;
        pins[stored] = pin->AsPin();
        pins[stored]->AddRef();
        returned.AddLast(pin);
        stored++;
        wanted--;
    }
    if (fetched != nullptr) *fetched = stored;
    return stored == count ? S_OK : S_FALSE;
}

// Unlike Next, Skip does not resynchronise but reports a changed set. A skip past the end moves
// nothing and returns S_FALSE.
HRESULT STDMETHODCALLTYPE D_CEnumPins::Skip(ULONG count)
{
    if (filter->PinVersion() != version) return VFW_E_ENUM_OUT_OF_SYNC;
    const ULONG remaining = pinCount > position ? static_cast<ULONG>(pinCount - position) : 0;
    if (remaining < count) return S_FALSE;
    position += static_cast<int32_t>(count);
    return S_OK;
}

// The only place the returned-pin list is emptied, so after Reset every pin may be handed out
// again.
HRESULT STDMETHODCALLTYPE D_CEnumPins::Reset()
{
    Resync();
    returned.Clear();
    return S_OK;
}

// A clone is refused while out of sync, since it would copy a stale snapshot.
HRESULT STDMETHODCALLTYPE D_CEnumPins::Clone(IEnumPins **copy)
{
    if (copy == nullptr) return E_POINTER;
    if (filter->PinVersion() != version) {
        *copy = nullptr;
        return VFW_E_ENUM_OUT_OF_SYNC;
    }
    return Create(filter, this, copy);
}

// ---------------------------------------------------------------------------
// D_CEnumMediaTypes

D_CEnumMediaTypes::D_CEnumMediaTypes(D_CBasePin *enumerated, const D_CEnumMediaTypes *copyFrom)
    : position(0), pin(enumerated), version(0), refCount(1)
{
    // A reference on the pin is held for the enumerator's lifetime. A clone takes over the
    // original's version instead of reading the current one.
    pin->AsPin()->AddRef();
    if (copyFrom != nullptr) {
        position = copyFrom->position;
        version = copyFrom->version;
    } else {
        version = pin->TypeVersion();
    }
}

D_CEnumMediaTypes::~D_CEnumMediaTypes()
{
    pin->AsPin()->Release();
}

HRESULT D_CEnumMediaTypes::Create(D_CBasePin *pin, const D_CEnumMediaTypes *copyFrom, IEnumMediaTypes **out)
{
    return CreateEnumerator(pin, copyFrom, out);
}

HRESULT STDMETHODCALLTYPE D_CEnumMediaTypes::QueryInterface(REFIID iid, void **out)
{
    return AnswerQuery(static_cast<IEnumMediaTypes *>(this), __uuidof(IEnumMediaTypes), iid, out);
}

ULONG STDMETHODCALLTYPE D_CEnumMediaTypes::AddRef()
{
    return static_cast<ULONG>(InterlockedIncrement(&refCount));
}

ULONG STDMETHODCALLTYPE D_CEnumMediaTypes::Release()
{
    const LONG count = InterlockedDecrement(&refCount);
    if (count == 0) delete this;
    return static_cast<ULONG>(count);
}

// Unlike the pin enumerator, a changed type set is reported until Reset. Each record comes from
// CoTaskMemAlloc and belongs to the caller, together with its format block.
HRESULT STDMETHODCALLTYPE D_CEnumMediaTypes::Next(ULONG count, AM_MEDIA_TYPE **types, ULONG *fetched)
{
    if (types == nullptr) return E_POINTER;
    if (pin->TypeVersion() != version) return VFW_E_ENUM_OUT_OF_SYNC;
    if (fetched != nullptr) *fetched = 0;
    else if (count > 1) return E_INVALIDARG;
    ULONG filled = 0;
    while (filled < count) {
        StrmMediaType proposed;
        // The position moves on even for the call that finds no type.
        if (pin->ProposedMediaType(position++, &proposed) != S_OK) break;
        AM_MEDIA_TYPE *record = static_cast<AM_MEDIA_TYPE *>(LateBoundApi.CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
        if (record == nullptr) break;
        // The block and the owner reference move into the handed-out record.
        *record = proposed;
        // These are cleared so that proposed no longer refers to the format block or the owner now
        // held by the record.
        proposed.cbFormat = 0;
        proposed.pbFormat = nullptr;
        proposed.pUnk = nullptr;
        types[filled++] = record;
    }
    if (fetched != nullptr) *fetched = filled;
    return filled == count ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE D_CEnumMediaTypes::Skip(ULONG count)
{
    if (count == 0) return S_OK;
    if (pin->TypeVersion() != version) return VFW_E_ENUM_OUT_OF_SYNC;
    // Skip then checks the last skipped position and answers S_FALSE if it lies past the proposed
    // types; the position has moved either way. Example: one type, position 0, Skip(2) checks
    // position 1 and returns S_FALSE.
    position += static_cast<int32_t>(count);
    StrmMediaType proposed;
    return pin->ProposedMediaType(position - 1, &proposed) == S_OK ? S_OK : S_FALSE;
}

// Rewinds and accepts the pin's current type set as the new snapshot.
HRESULT STDMETHODCALLTYPE D_CEnumMediaTypes::Reset()
{
    position = 0;
    version = pin->TypeVersion();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE D_CEnumMediaTypes::Clone(IEnumMediaTypes **copy)
{
    if (copy == nullptr) return E_POINTER;
    if (pin->TypeVersion() != version) {
        *copy = nullptr;
        return VFW_E_ENUM_OUT_OF_SYNC;
    }
    return Create(pin, this, copy);
}

} // namespace Quarn
