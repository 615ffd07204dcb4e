// Media types of the engine's DirectShow classes: copying, cloning, clearing
// and deleting AM_MEDIA_TYPE records, and StrmMediaType, the record with the
// family's operations (comparison, pattern matching, format blocks). Pins
// describe and negotiate their data with them; samples carry them when the
// type changes. Format blocks and handed-out records live in COM task
// memory.

#include "Windows/Movie/QnStrm.h"

#include "Base/QnLateBoundApi.h"
#include "Quarn/QnRuntime.h"

namespace Quarn {

namespace {

// Format blocks and records cloned here come from COM task memory, so each goes back through
// TaskFree, never delete or free.
void *TaskAlloc(size_t size)
{
    return LateBoundApi.CoTaskMemAlloc(size);
}

void TaskFree(void *block)
{
    LateBoundApi.CoTaskMemFree(block);
}

// Back to the empty record: no types, no block, fixed-size samples of 1.
void ResetRecord(AM_MEDIA_TYPE *record)
{
    *record = AM_MEDIA_TYPE{};
    record->bFixedSizeSamples = TRUE;
    record->lSampleSize = 1;
}

} // namespace

// Overwrites every field of destination without freeing its block or releasing its pUnk, so a
// destination that holds either must be cleared first, as Assign does. The copy never shares the
// source's block: it gets its own block of cbFormat bytes.
HRESULT MediaTypeCopy(AM_MEDIA_TYPE *destination, const AM_MEDIA_TYPE *source)
{
    *destination = *source;
    if (source->cbFormat != 0) {
        destination->pbFormat = static_cast<BYTE *>(TaskAlloc(source->cbFormat));
        if (destination->pbFormat == nullptr) {
            // The record holds no reference of its own on pUnk yet: leaving
            // the borrowed pointer would have it released twice.
            destination->cbFormat = 0;
            destination->pUnk = nullptr;
            return E_OUTOFMEMORY;
        }
        // A source with cbFormat set but no pbFormat gets a zeroed block: cbFormat 88 with a null
        // pbFormat yields 88 zero bytes.
        if (source->pbFormat != nullptr) MemCopy(destination->pbFormat, source->pbFormat, source->cbFormat);
        else MemFill(destination->pbFormat, 0, source->cbFormat);
    }
    // The reference is taken only once the block exists, so a failed copy leaves a record that
    // owns nothing.
    if (destination->pUnk != nullptr) destination->pUnk->AddRef();
    return S_OK;
}

// The caller owns the result and frees it with MediaTypeDelete. On a failed copy only the record
// itself needs freeing, because MediaTypeCopy has already dropped pbFormat and pUnk.
AM_MEDIA_TYPE *MediaTypeClone(const AM_MEDIA_TYPE *source)
{
    AM_MEDIA_TYPE *record = static_cast<AM_MEDIA_TYPE *>(TaskAlloc(sizeof(AM_MEDIA_TYPE)));
    if (record == nullptr) return nullptr;
    if (FAILED(MediaTypeCopy(record, source))) {
        TaskFree(record);
        return nullptr;
    }
    return record;
}

// The GUIDs and sample fields are left as they were. A pbFormat kept under cbFormat 0 is not
// freed. Calling this twice is harmless because both fields are nulled.
void MediaTypeClear(AM_MEDIA_TYPE *record)
{
    if (record->cbFormat != 0) {
        TaskFree(record->pbFormat);
        record->cbFormat = 0;
        record->pbFormat = nullptr;
    }
    if (record->pUnk != nullptr) {
        record->pUnk->Release();
        record->pUnk = nullptr;
    }
}

void MediaTypeDelete(AM_MEDIA_TYPE *record)
{
    // Null is accepted, so a pointer that may never have been set, such as a pin's
    // ownedSampleType, can be passed as it is.
    if (record == nullptr) return;
    MediaTypeClear(record);
    TaskFree(record);
}

BOOL MediaTypeIsPartial(const AM_MEDIA_TYPE *type)
{
    // A GUID_NULL subtype alone does not make a record partial. NegotiateMediaType treats a
    // partial record as a pattern, not as a type to connect with.
    return GuidsEqual(type->majortype, GUID_NULL) || GuidsEqual(type->formattype, GUID_NULL);
}

// GUID_NULL fields of the pattern match anything. Once the pattern names a formattype, the block
// length and bytes must match exactly. For example, the pattern {video, GUID_NULL, GUID_NULL}
// matches every video type, whatever its block.
BOOL MediaTypeMatchesPattern(const AM_MEDIA_TYPE *type, const AM_MEDIA_TYPE *pattern)
{
    if (!GuidsEqual(pattern->majortype, GUID_NULL) && !GuidsEqual(pattern->majortype, type->majortype)) return FALSE;
    if (!GuidsEqual(pattern->subtype, GUID_NULL) && !GuidsEqual(pattern->subtype, type->subtype)) return FALSE;
    if (GuidsEqual(pattern->formattype, GUID_NULL)) return TRUE;
    if (!GuidsEqual(pattern->formattype, type->formattype) || pattern->cbFormat != type->cbFormat) return FALSE;
    return type->cbFormat == 0 || MemCompare(pattern->pbFormat, type->pbFormat, type->cbFormat) == 0;
}

// ---------------------------------------------------------------------------
// StrmMediaType

StrmMediaType::StrmMediaType() : AM_MEDIA_TYPE()
{
    ResetRecord(this);
}

StrmMediaType::StrmMediaType(const GUID &majorType) : StrmMediaType()
{
    majortype = majorType;
}

// When the copy fails, the record keeps the GUIDs and sample fields but has no block and no pUnk.
// *result is written only on failure, so the caller must set it to S_OK beforehand.
StrmMediaType::StrmMediaType(const AM_MEDIA_TYPE &other, HRESULT *result) : AM_MEDIA_TYPE()
{
    const HRESULT copied = MediaTypeCopy(this, &other);
    if (FAILED(copied) && result != nullptr) *result = copied;
}

StrmMediaType::StrmMediaType(const StrmMediaType &other, HRESULT *result)
    : StrmMediaType(static_cast<const AM_MEDIA_TYPE &>(other), result)
{
}

StrmMediaType::~StrmMediaType()
{
    MediaTypeClear(this);
}

HRESULT StrmMediaType::Assign(const AM_MEDIA_TYPE &other)
{
    // Without this check, clearing first would free the very block the copy is about to read.
    if (&other == static_cast<const AM_MEDIA_TYPE *>(this)) return S_OK;
    MediaTypeClear(this);
    // On failure the record holds other's GUIDs but no format block.
    return MediaTypeCopy(this, &other);
}

StrmMediaType &StrmMediaType::operator=(const AM_MEDIA_TYPE &other)
{
    // The HRESULT is dropped here; call Assign to detect running out of memory.
    Assign(other);
    return *this;
}

StrmMediaType &StrmMediaType::operator=(const StrmMediaType &other)
{
    Assign(other);
    return *this;
}

// Sample sizes, temporal compression and the owner play no part.
bool StrmMediaType::operator==(const AM_MEDIA_TYPE &other) const
{
    if (!GuidsEqual(majortype, other.majortype) || !GuidsEqual(subtype, other.subtype) ||
        !GuidsEqual(formattype, other.formattype) || cbFormat != other.cbFormat) {
        return false;
    }
    // The lengths are already known to be equal, so both blocks hold cbFormat bytes to compare.
    return cbFormat == 0 || MemCompare(pbFormat, other.pbFormat, cbFormat) == 0;
}

void StrmMediaType::Reset()
{
    ResetRecord(this);
}

BOOL StrmMediaType::HasMajorType() const
{
    return !GuidsEqual(majortype, GUID_NULL);
}

BOOL StrmMediaType::IsPartial() const
{
    return MediaTypeIsPartial(this);
}

BOOL StrmMediaType::MatchesPattern(const AM_MEDIA_TYPE &pattern) const
{
    return MediaTypeMatchesPattern(this, &pattern);
}

void StrmMediaType::SetFixedSampleSize(ULONG size)
{
    // Zero switches to variable-size samples and leaves lSampleSize unchanged.
    if (size == 0) {
        bFixedSizeSamples = FALSE;
        return;
    }
    bFixedSizeSamples = TRUE;
    lSampleSize = size;
}

BYTE *StrmMediaType::AllocateFormatBlock(ULONG length)
{
    // The existing block is returned as it is, contents included. New blocks are never filled or
    // copied into.
    if (length == cbFormat) return pbFormat;
    // An empty block is no block: one kept under cbFormat 0 would never be
    // freed.
    if (length == 0) {
        ClearFormatBlock();
        return nullptr;
    }
    BYTE *block = static_cast<BYTE *>(TaskAlloc(length));
    // If allocation fails but the old block is large enough, the old block is kept along with its
    // cbFormat. For example, with cbFormat 100, asking for 40 returns the 100-byte block and
    // cbFormat stays 100.
    if (block == nullptr) return cbFormat >= length ? pbFormat : nullptr;
    if (cbFormat != 0) TaskFree(pbFormat);
    pbFormat = block;
    cbFormat = length;
    return block;
}

// Works like AllocateFormatBlock but keeps the first min(old, new) bytes. Growing from 40 to 100
// copies 40 bytes and leaves the other 60 unset.
BYTE *StrmMediaType::ReallocateFormatBlock(ULONG length)
{
    if (length == cbFormat) return pbFormat;
    if (length == 0) return AllocateFormatBlock(0);
    BYTE *block = static_cast<BYTE *>(TaskAlloc(length));
    if (block == nullptr) return cbFormat >= length ? pbFormat : nullptr;
    if (cbFormat != 0) {
        MemCopy(block, pbFormat, cbFormat < length ? cbFormat : length);
        TaskFree(pbFormat);
    }
    pbFormat = block;
    cbFormat = length;
    return block;
}

BOOL StrmMediaType::SetFormatBlock(const BYTE *bytes, ULONG length)
{
    BYTE *block = AllocateFormatBlock(length);
    if (block == nullptr && length != 0) return FALSE;
    // MemMove allows bytes to overlap the current block, which is what happens when length equals
    // cbFormat and block is pbFormat. With length 0 the block is null and nothing is moved.
    MemMove(block, bytes, length);
    return TRUE;
}

void StrmMediaType::ClearFormatBlock()
{
    if (cbFormat != 0) TaskFree(pbFormat);
    cbFormat = 0;
    pbFormat = nullptr;
}

} // namespace Quarn
