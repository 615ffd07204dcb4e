// Media samples and allocators of the engine's DirectShow classes, driven
// through the published IMediaSample2 and IMemAllocator declarations:
// property rounding and refusals, commit and the deferred decommit, the free
// list, GetBuffer's waiting, and the sample's times, flags, attached type
// and property record (with a seeded run of records read from just before a
// page that may not be touched).

#include "QnStrmTestSupport.h"
#include "QnTestGuardPage.h"
#include "QnTestRandom.h"

#include <algorithm>
#include <cstring>
#include <vector>

using namespace Quarn;
using QnTest::StrmTest;
using QnTest::MajorAudio;
using QnTest::MajorVideo;

namespace {


// Fetches the IMemAllocator interface through the non-delegating query. The pointer starts as
// null, and its result code is not checked.
IMemAllocator *AllocatorOf(D_CBaseAllocator *allocator)
{
    IMemAllocator *out = nullptr;
    allocator->NonDelegatingQueryInterface(__uuidof(IMemAllocator), reinterpret_cast<void **>(&out));
    return out;
}

// A memory allocator that shows when its storage is released and how many
// callers wait.
class ObservedAllocator : public D_CMemAllocator {
public:
    explicit ObservedAllocator(HRESULT *result) : D_CMemAllocator("observed allocator", nullptr, result) {}
    void ReleaseStorage() override { storageReleases++; }
    // Reads the allocator's waiting count under its own lock, because threads blocked in GetBuffer
    // change that count while the test reads it.
    LONG Waiting()
    {
        D_CLockGuard guard(this);
        return waiting;
    }
    int storageReleases = 0;
};

// Sets up to count buffers of size bytes in one call and discards the actual properties. Alignment
// defaults to 1 and prefix to 0, so only count and size matter unless a test passes more.
HRESULT Configure(IMemAllocator *allocator, LONG count, LONG size, LONG align = 1, LONG prefix = 0)
{
    ALLOCATOR_PROPERTIES request = {count, size, align, prefix};
    ALLOCATOR_PROPERTIES actual;
    return allocator->SetProperties(&request, &actual);
}

// Runs a table of requests through SetProperties. Each row gives the result the allocator must
// return and the buffer size it must store.
TEST_F(StrmTest, MemAllocatorPropertiesRoundAndRefuse)
{
    struct Row {
        LONG count, size, align, prefix;
        HRESULT result;
        LONG storedSize;
    };
    // The stored size is the size plus prefix, rounded up to the alignment, minus the prefix. For
    // 1001 with align 16 and prefix 8: 1009 rounds up to 1024, and 1024 - 8 = 1016. For 1000: 1008
    // is already a multiple of 16, so 1000 is kept. Align 3 turns 100 into 102. The last three
    // out-of-memory rows overflow 32 bits: 0x10000 x 0x10000 is 2^32, 3 x 0x30000000 is
    // 0x90000000, and 0x7FFFFFF0 + 8 rounds up to 0x80000000.
    const Row rows[] = {
        {4, 1000, 16, 8, S_OK, 1000},
        {4, 1001, 16, 8, S_OK, 1016},
        {1, 100, 3, 0, S_OK, 102},
        {1, 100, 0, 0, static_cast<HRESULT>(0x8004020E), 0},
        {1, 100, 0x20000, 0, VFW_E_BADALIGN, 0},
        {1, 100, -4, 0, VFW_E_BADALIGN, 0},
        {1, 100, 1, -4, E_INVALIDARG, 0},
        {0x10000, 0x10000, 1, 0, E_OUTOFMEMORY, 0},
        {3, 0x30000000, 1, 0, E_OUTOFMEMORY, 0},
        {2, 0x7FFFFFF0, 16, 8, E_OUTOFMEMORY, 0},
    };
    HRESULT created = S_OK;
    D_CMemAllocator *object = D_CMemAllocator::Create(nullptr, &created);
    ASSERT_NE(object, nullptr);
    IMemAllocator *allocator = AllocatorOf(object);
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << row.count << " x " << row.size << " align " << row.align << " prefix "
                                        << row.prefix);
        ALLOCATOR_PROPERTIES request = {row.count, row.size, row.align, row.prefix};
        // The 9s make any field the call leaves unwritten show up. On refusal, both the count and
        // the size must come back as zero.
        ALLOCATOR_PROPERTIES actual = {9, 9, 9, 9};
        EXPECT_EQ(allocator->SetProperties(&request, &actual), row.result);
        if (row.result == S_OK) {
            EXPECT_EQ(actual.cbBuffer, row.storedSize);
            EXPECT_EQ(actual.cBuffers, row.count);
            ALLOCATOR_PROPERTIES stored;
            EXPECT_EQ(allocator->GetProperties(&stored), S_OK);
            EXPECT_EQ(stored.cbBuffer, row.storedSize);
        } else {
            EXPECT_EQ(actual.cBuffers, 0);
            EXPECT_EQ(actual.cbBuffer, 0);
        }
    }
    ALLOCATOR_PROPERTIES properties = {1, 1, 1, 0};
    EXPECT_EQ(allocator->SetProperties(nullptr, &properties), E_POINTER);
    EXPECT_EQ(allocator->SetProperties(&properties, nullptr), E_POINTER);
    EXPECT_EQ(allocator->GetProperties(nullptr), E_POINTER);
    LONG freeCount = 0;
    // A null sample pointer is refused before the allocator's state is looked at.
    EXPECT_EQ(AllocatorOf(object)->GetBuffer(nullptr, nullptr, nullptr, 0), E_POINTER);
    IMemAllocatorCallbackTemp *callback = nullptr;
    // The free-count callback interface is fetched here to test its null-pointer check. A later
    // test uses it to read the free list.
    object->NonDelegatingQueryInterface(__uuidof(IMemAllocatorCallbackTemp), reinterpret_cast<void **>(&callback));
    EXPECT_EQ(callback->GetFreeCount(nullptr), E_POINTER);
    EXPECT_EQ(callback->GetFreeCount(&freeCount), S_OK);
    // Nothing committed: no sizes set yet make Commit fail.
    EXPECT_EQ(Configure(allocator, 0, 100), S_OK);
    // A count of zero is accepted as a property, yet Commit then refuses because no usable sizes
    // are set.
    EXPECT_EQ(allocator->Commit(), VFW_E_SIZENOTSET);
    delete object;
}

TEST_F(StrmTest, SamplesAreCarvedAtTheAlignedStride)
{
    HRESULT created = S_OK;
    D_CMemAllocator *object = D_CMemAllocator::Create(nullptr, &created);
    IMemAllocator *allocator = AllocatorOf(object);
    ASSERT_EQ(Configure(allocator, 4, 1001, 16, 8), S_OK);
    ASSERT_EQ(allocator->Commit(), S_OK);
    // Once committed, the allocator refuses new properties. The identical request still fails, so
    // the refusal depends on the commit, not on the values.
    EXPECT_EQ(Configure(allocator, 4, 1001, 16, 8), static_cast<HRESULT>(0x8004020F));
    std::vector<IMediaSample *> samples(4);
    std::vector<BYTE *> buffers;
    for (IMediaSample *&sample : samples) {
        ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
        BYTE *buffer = nullptr;
        ASSERT_EQ(sample->GetPointer(&buffer), S_OK);
        // The sample reports the rounded size of 1016. Its data length starts at that full size,
        // not at zero.
        EXPECT_EQ(sample->GetSize(), 1016);
        EXPECT_EQ(sample->GetActualDataLength(), 1016);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer) % 16, 8u); // prefix + buffer is aligned
        // Writing 1024 bytes from the prefix fills exactly one stride. Overlapping strides would
        // corrupt a neighbour, and the stride check below would then catch the spacing.
        std::memset(buffer - 8, 0xEE, 1024);                      // prefix and buffer are the sample's own
        buffers.push_back(buffer);
    }
    std::sort(buffers.begin(), buffers.end());
    // After sorting, neighbouring buffers are exactly one stride apart: 1016 bytes of buffer plus
    // 8 bytes of prefix. This shows the samples are carved from one block.
    for (size_t i = 1; i < buffers.size(); ++i) EXPECT_EQ(buffers[i] - buffers[i - 1], 1024);
    // Each Release must return 0, which puts the sample back on the free list rather than leaving
    // it held.
    for (IMediaSample *sample : samples) EXPECT_EQ(sample->Release(), 0u);
    EXPECT_EQ(allocator->Decommit(), S_OK);
    delete object;
}

TEST_F(StrmTest, CommitDecommitCommitReusesTheSamples)
{
    HRESULT created = S_OK;
    ObservedAllocator *object = new ObservedAllocator(&created);
    IMemAllocator *allocator = AllocatorOf(object);
    IMemAllocatorCallbackTemp *callback = nullptr;
    object->NonDelegatingQueryInterface(__uuidof(IMemAllocatorCallbackTemp), reinterpret_cast<void **>(&callback));
    ASSERT_EQ(Configure(allocator, 4, 256), S_OK);
    ASSERT_EQ(allocator->Commit(), S_OK);
    // A second Commit while already committed succeeds and changes nothing.
    EXPECT_EQ(allocator->Commit(), S_OK);
    // ReferenceCount is expected to be 0 after two commits. It falls to -1 once the decommit
    // completes, so the commit's own reference pairs with the decommit's release.
    EXPECT_EQ(object->ReferenceCount(), 0); // Commit's AddRef never counts

    std::vector<IMediaSample *> first(4);
    for (IMediaSample *&sample : first) ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
    // Releasing three of the four samples leaves three on the free list. The fourth is still held
    // when the count is read.
    for (size_t i = 1; i < first.size(); ++i) first[i]->Release();
    LONG freeCount = 0;
    EXPECT_EQ(callback->GetFreeCount(&freeCount), S_OK);
    EXPECT_EQ(freeCount, 3);
    first[0]->Release();

    EXPECT_EQ(allocator->Decommit(), S_OK);
    // With every sample returned, Decommit releases the storage at once.
    EXPECT_EQ(object->storageReleases, 1);
    EXPECT_EQ(object->ReferenceCount(), -1);
    // A repeated Decommit neither releases storage again nor changes the reference count.
    EXPECT_EQ(allocator->Decommit(), S_OK); // nothing more to do
    EXPECT_EQ(object->storageReleases, 1);
    ASSERT_EQ(allocator->Commit(), S_OK);
    std::vector<IMediaSample *> second(4);
    for (IMediaSample *&sample : second) ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
    std::vector<IMediaSample *> a = first;
    std::vector<IMediaSample *> b = second;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    // A recommit hands back the same four sample objects, compared as sorted sets, instead of
    // creating new ones.
    EXPECT_EQ(a, b); // no new samples
    for (IMediaSample *sample : second) sample->Release();
    allocator->Decommit();
    delete object;
}

TEST_F(StrmTest, DecommitWaitsForTheLastSampleOut)
{
    HRESULT created = S_OK;
    ObservedAllocator *object = new ObservedAllocator(&created);
    IMemAllocator *allocator = AllocatorOf(object);
    ASSERT_EQ(Configure(allocator, 2, 64), S_OK);
    ASSERT_EQ(allocator->Commit(), S_OK);
    IMediaSample *out = nullptr;
    ASSERT_EQ(allocator->GetBuffer(&out, nullptr, nullptr, 0), S_OK);
    // Decommit with a sample still out succeeds but defers the storage release until that sample
    // comes back.
    EXPECT_EQ(allocator->Decommit(), S_OK);
    EXPECT_EQ(object->storageReleases, 0);
    // The sentinel 1 shows whether a failing GetBuffer writes null into its output.
    IMediaSample *none = reinterpret_cast<IMediaSample *>(1);
    EXPECT_EQ(allocator->GetBuffer(&none, nullptr, nullptr, 0), static_cast<HRESULT>(0x80040211));
    EXPECT_EQ(none, nullptr);
    // New properties are refused while a sample is outstanding, even though the allocator is no
    // longer committed.
    EXPECT_EQ(Configure(allocator, 2, 64), VFW_E_BUFFERS_OUTSTANDING);
    EXPECT_EQ(object->ReferenceCount(), 0);
    // Returning the last sample completes the deferred decommit. The storage is released and the
    // decommit's reference release happens with it.
    EXPECT_EQ(out->Release(), 0u);
    EXPECT_EQ(object->storageReleases, 1);
    EXPECT_EQ(object->ReferenceCount(), -1); // the deferred Release came with it

    // A commit while the decommit still waits cancels it.
    ASSERT_EQ(allocator->Commit(), S_OK);
    ASSERT_EQ(allocator->GetBuffer(&out, nullptr, nullptr, 0), S_OK);
    EXPECT_EQ(allocator->Decommit(), S_OK);
    // Committing again before the held sample returns cancels the pending decommit. The Release
    // below therefore leaves the storage count at 1, and the later Decommit, with nothing
    // outstanding, releases the storage at once.
    EXPECT_EQ(allocator->Commit(), S_OK);
    out->Release();
    EXPECT_EQ(object->storageReleases, 1);
    EXPECT_EQ(allocator->Decommit(), S_OK);
    EXPECT_EQ(object->storageReleases, 2);
    delete object;
}

// Thread argument for one GetBuffer call. The result and sample are written by the thread and read
// only after it has been joined.
struct Waiter {
    IMemAllocator *allocator;
    IMediaSample *sample;
    HRESULT result;
    static DWORD WINAPI Run(void *parameter)
    {
        Waiter *waiter = static_cast<Waiter *>(parameter);
        waiter->result = waiter->allocator->GetBuffer(&waiter->sample, nullptr, nullptr, 0);
        return 0;
    }
};

// Starts a thread blocked in GetBuffer and returns once it waits.
HANDLE StartWaiter(Waiter &waiter, ObservedAllocator *object)
{
    HANDLE thread = CreateThread(nullptr, 0, &Waiter::Run, &waiter, 0, nullptr);
    while (object->Waiting() == 0 && WaitForSingleObject(thread, 0) == WAIT_TIMEOUT) SwitchToThread();
    return thread;
}

TEST_F(StrmTest, GetBufferWaitsForASampleUnlessToldNotTo)
{
    HRESULT created = S_OK;
    ObservedAllocator *object = new ObservedAllocator(&created);
    IMemAllocator *allocator = AllocatorOf(object);
    ASSERT_EQ(Configure(allocator, 1, 64), S_OK);
    ASSERT_EQ(allocator->Commit(), S_OK);
    IMediaSample *held = nullptr;
    ASSERT_EQ(allocator->GetBuffer(&held, nullptr, nullptr, 0), S_OK);

    IMediaSample *none = reinterpret_cast<IMediaSample *>(1);
    // With the only sample held, the no-wait flag makes GetBuffer fail at once and null its output
    // instead of blocking.
    EXPECT_EQ(allocator->GetBuffer(&none, nullptr, nullptr, AM_GBF_NOWAIT), static_cast<HRESULT>(0x8004022E));
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(object->Waiting(), 0); // a caller that did not wait is not counted

    Waiter waiter = {allocator, nullptr, E_FAIL};
    HANDLE thread = StartWaiter(waiter, object);
    ASSERT_EQ(object->Waiting(), 1);
    // Releasing the single sample wakes the waiter. With a count of 1, the waiter must receive
    // that same object.
    EXPECT_EQ(held->Release(), 0u);
    ASSERT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    CloseHandle(thread);
    EXPECT_EQ(waiter.result, S_OK);
    EXPECT_EQ(waiter.sample, held);

    // A waiter woken by Decommit fails.
    Waiter late = {allocator, reinterpret_cast<IMediaSample *>(1), E_FAIL};
    thread = StartWaiter(late, object);
    ASSERT_EQ(object->Waiting(), 1);
    // Decommit wakes the blocked caller, and with the allocator no longer committed its GetBuffer
    // fails.
    EXPECT_EQ(allocator->Decommit(), S_OK);
    ASSERT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    CloseHandle(thread);
    EXPECT_EQ(late.result, VFW_E_NOT_COMMITTED);
    EXPECT_EQ(late.sample, nullptr);
    // waiter.sample is the one sample, still held, so it is released here before the allocator is
    // deleted.
    waiter.sample->Release();
    delete object;
}

// ---------------------------------------------------------------------------
// Samples

class SampleTest : public StrmTest {
protected:
    // Each test gets a committed allocator holding one 256-byte sample, already taken out of the
    // free list.
    void SetUp() override
    {
        StrmTest::SetUp();
        HRESULT created = S_OK;
        object = new ObservedAllocator(&created);
        allocator = AllocatorOf(object);
        ASSERT_EQ(Configure(allocator, 1, 256), S_OK);
        ASSERT_EQ(allocator->Commit(), S_OK);
        ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
        ASSERT_EQ(sample->QueryInterface(__uuidof(IMediaSample2), reinterpret_cast<void **>(&sample2)), S_OK);
        // QueryInterface added a reference, which is dropped at once. sample2 borrows the lifetime
        // of sample, which keeps the object alive.
        sample2->Release();
    }
    void TearDown() override
    {
        // A test may release the sample itself and set the pointer to null. The check stops the
        // sample from being released twice.
        if (sample != nullptr) sample->Release();
        allocator->Decommit();
        delete object;
        StrmTest::TearDown();
    }
    // Reads the full property record into a zeroed struct. Passing sizeof(record) asks for every
    // field.
    AM_SAMPLE2_PROPERTIES Properties()
    {
        AM_SAMPLE2_PROPERTIES record = {};
        EXPECT_EQ(sample2->GetProperties(sizeof(record), reinterpret_cast<BYTE *>(&record)), S_OK);
        return record;
    }

    ObservedAllocator *object = nullptr;
    IMemAllocator *allocator = nullptr;
    IMediaSample *sample = nullptr;
    IMediaSample2 *sample2 = nullptr;
};

TEST_F(SampleTest, TimesAndMediaTimes)
{
    REFERENCE_TIME start = 0, stop = 0;
    EXPECT_EQ(sample->GetTime(&start, &stop), static_cast<HRESULT>(0x80040249));
    EXPECT_EQ(sample->GetTime(nullptr, &stop), E_POINTER);
    REFERENCE_TIME at = 5000;
    EXPECT_EQ(sample->SetTime(&at, nullptr), S_OK);
    // A start time with no stop gives a stop of start + 1, here 5000 to 5001. GetTime then returns
    // a success code other than S_OK.
    EXPECT_EQ(sample->GetTime(&start, &stop), static_cast<HRESULT>(0x00040270));
    EXPECT_EQ(start, 5000);
    EXPECT_EQ(stop, 5001);
    REFERENCE_TIME end = 9000;
    EXPECT_EQ(sample->SetTime(&at, &end), S_OK);
    EXPECT_EQ(sample->GetTime(&start, &stop), S_OK);
    EXPECT_EQ(stop, 9000);
    // Passing two null pointers clears the time, so reading it afterwards reports that no time is
    // set.
    EXPECT_EQ(sample->SetTime(nullptr, nullptr), S_OK);
    EXPECT_EQ(sample->GetTime(&start, &stop), VFW_E_SAMPLE_TIME_NOT_SET);

    LONGLONG mediaStart = 0, mediaStop = 0;
    EXPECT_EQ(sample->GetMediaTime(&mediaStart, &mediaStop), static_cast<HRESULT>(0x80040251));
    LONGLONG first = 100, last = 160;
    // A media time needs both ends. Passing only the start is refused with E_POINTER.
    EXPECT_EQ(sample->SetMediaTime(&first, nullptr), E_POINTER);
    EXPECT_EQ(sample->SetMediaTime(&first, &last), S_OK);
    EXPECT_EQ(sample->GetMediaTime(&mediaStart, &mediaStop), S_OK);
    EXPECT_EQ(mediaStart, 100);
    EXPECT_EQ(mediaStop, 160);
    EXPECT_EQ(Properties().dwSampleFlags & 0x20u, 0u); // the media-time bit stays inside
    EXPECT_EQ(sample->SetMediaTime(nullptr, nullptr), S_OK);
    EXPECT_EQ(sample->GetMediaTime(&mediaStart, &mediaStop), VFW_E_MEDIA_TIME_NOT_SET);
}

TEST_F(SampleTest, FlagsAndLengths)
{
    struct Flag {
        HRESULT (STDMETHODCALLTYPE IMediaSample::*set)(BOOL);
        HRESULT (STDMETHODCALLTYPE IMediaSample::*is)();
        DWORD bit;
    };
    // Table of setter, getter and record bit, so that one loop checks each flag the same way.
    const Flag flags[] = {{&IMediaSample::SetSyncPoint, &IMediaSample::IsSyncPoint, AM_SAMPLE_SPLICEPOINT},
                          {&IMediaSample::SetPreroll, &IMediaSample::IsPreroll, AM_SAMPLE_PREROLL},
                          {&IMediaSample::SetDiscontinuity, &IMediaSample::IsDiscontinuity,
                           AM_SAMPLE_DATADISCONTINUITY}};
    for (const Flag &flag : flags) {
        EXPECT_EQ((sample->*flag.is)(), S_FALSE);
        EXPECT_EQ((sample->*flag.set)(TRUE), S_OK);
        EXPECT_EQ((sample->*flag.is)(), S_OK);
        // Only this flag is set at this point, so the record's flags must equal exactly its bit.
        EXPECT_EQ(Properties().dwSampleFlags, flag.bit);
        EXPECT_EQ((sample->*flag.set)(FALSE), S_OK);
        EXPECT_EQ((sample->*flag.is)(), S_FALSE);
    }
    // The data length may not exceed the 256-byte buffer. A length of 256 itself is accepted.
    EXPECT_EQ(sample->SetActualDataLength(257), static_cast<HRESULT>(0x8004020D));
    EXPECT_EQ(sample->SetActualDataLength(256), S_OK);
    EXPECT_EQ(sample->SetActualDataLength(10), S_OK);
    EXPECT_EQ(sample->GetActualDataLength(), 10);
    EXPECT_EQ(sample->GetPointer(nullptr), E_POINTER);
    void *out = reinterpret_cast<void *>(1);
    // A refused interface leaves the output pointer as it was. The sentinel 1 confirms that it was
    // not written.
    EXPECT_EQ(sample->QueryInterface(__uuidof(IPin), &out), E_NOINTERFACE);
    EXPECT_EQ(out, reinterpret_cast<void *>(1));
    EXPECT_EQ(sample->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
}

TEST_F(SampleTest, AnAttachedTypeIsCopiedAndGoesWithTheFinalRelease)
{
    AM_MEDIA_TYPE *none = reinterpret_cast<AM_MEDIA_TYPE *>(1);
    EXPECT_EQ(sample->GetMediaType(&none), S_FALSE);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(sample->GetMediaType(nullptr), E_POINTER);

    StrmMediaType type(MajorAudio);
    const BYTE block[18] = {1, 0, 2, 0};
    type.SetFormatBlock(block, sizeof(block));
    EXPECT_EQ(sample->SetMediaType(&type), S_OK);
    // Attaching a type makes a deep copy: one task block for the type record and one for its
    // format block, besides the test's own.
    EXPECT_EQ(TaskBlocksAlive(), 3); // ours, and the sample's record and block
    AM_MEDIA_TYPE *copy = nullptr;
    EXPECT_EQ(sample->GetMediaType(&copy), S_OK);
    EXPECT_TRUE(type == *copy);
    MediaTypeDelete(copy);
    const AM_SAMPLE2_PROPERTIES record = Properties();
    // Attaching a type sets only the type-changed flag. The record's type pointer holds a copy
    // equal to the one passed in.
    EXPECT_EQ(record.dwSampleFlags, static_cast<DWORD>(AM_SAMPLE_TYPECHANGED));
    ASSERT_NE(record.pMediaType, nullptr);
    EXPECT_TRUE(type == *record.pMediaType);

    // A refused clone leaves no type.
    QnTest::TaskMemoryCounter::RefuseAfter(1);
    EXPECT_EQ(sample->SetMediaType(&type), E_OUTOFMEMORY);
    QnTest::TaskMemoryCounter::AllowAll();
    // After the failed clone, GetMediaType reports no type, so the earlier type is gone as well.
    EXPECT_EQ(sample->GetMediaType(&copy), S_FALSE);
    EXPECT_EQ(sample->SetMediaType(&type), S_OK);
    sample->SetDiscontinuity(TRUE);

    // The final release returns the sample to the allocator and frees its attached type. Only the
    // test's own block is left afterwards.
    EXPECT_EQ(sample->Release(), 0u);
    sample = nullptr;
    EXPECT_EQ(TaskBlocksAlive(), 1); // only ours
    ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
    // The sample taken out again carries neither the discontinuity flag nor a type from before its
    // release.
    EXPECT_EQ(Properties().dwSampleFlags, 0u);
    EXPECT_EQ(sample->GetMediaType(&copy), S_FALSE);
}

TEST_F(SampleTest, SetPropertiesEdgeRecords)
{
    AM_SAMPLE2_PROPERTIES record = Properties();
    record.dwSampleFlags = AM_SAMPLE_ENDOFSTREAM;
    // A record asking for end of stream, or for bit 0x20, is refused as a whole.
    EXPECT_EQ(sample2->SetProperties(sizeof(record), reinterpret_cast<BYTE *>(&record)), E_INVALIDARG);
    record.dwSampleFlags = 0x20;
    EXPECT_EQ(sample2->SetProperties(sizeof(record), reinterpret_cast<BYTE *>(&record)), E_INVALIDARG);
    const AM_SAMPLE2_PROPERTIES before = Properties();
    record.dwSampleFlags = AM_SAMPLE_SPLICEPOINT;
    record.lActual = 3;
    // A size of 3 does not even cover cbData, so nothing is read. The call succeeds and leaves the
    // record byte for byte as it was.
    EXPECT_EQ(sample2->SetProperties(3, reinterpret_cast<BYTE *>(&record)), S_OK);
    const AM_SAMPLE2_PROPERTIES unchanged = Properties();
    EXPECT_EQ(std::memcmp(&before, &unchanged, sizeof(before)), 0);
    EXPECT_EQ(sample2->SetProperties(4, nullptr), E_POINTER);
    // A zero size with a null pointer succeeds in both directions, because no bytes are read or
    // written.
    EXPECT_EQ(sample2->SetProperties(0, nullptr), S_OK);
    EXPECT_EQ(sample2->GetProperties(4, nullptr), E_POINTER);
    EXPECT_EQ(sample2->GetProperties(0, nullptr), S_OK);

    // A whole record round trip, the type attached as a clone.
    StrmMediaType type(MajorVideo);
    record = Properties();
    record.dwTypeSpecificFlags = 0x1234;
    record.dwSampleFlags = AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID | AM_SAMPLE_TYPECHANGED | AM_SAMPLE_PREROLL;
    record.lActual = 100;
    record.tStart = 10;
    record.tStop = 20;
    record.dwStreamId = 7;
    record.pMediaType = &type;
    record.pbBuffer = nullptr;
    record.cbBuffer = 0;
    // cbBuffer 0 with lActual 100 is refused, because a zero cbBuffer still has to be at least
    // lActual.
    EXPECT_EQ(sample2->SetProperties(sizeof(record), reinterpret_cast<BYTE *>(&record)), E_INVALIDARG); // 0 < 100
    record.cbBuffer = 256;
    ASSERT_EQ(sample2->SetProperties(sizeof(record), reinterpret_cast<BYTE *>(&record)), S_OK);
    const AM_SAMPLE2_PROPERTIES after = Properties();
    EXPECT_EQ(after.dwTypeSpecificFlags, 0x1234u);
    EXPECT_EQ(after.dwSampleFlags, record.dwSampleFlags);
    EXPECT_EQ(after.lActual, 100);
    EXPECT_EQ(after.tStart, 10);
    EXPECT_EQ(after.tStop, 20);
    EXPECT_EQ(after.dwStreamId, 7u);
    ASSERT_NE(after.pMediaType, nullptr);
    // The stored type is a clone: equal to the one given, but at a different address.
    EXPECT_NE(after.pMediaType, &type);
    EXPECT_TRUE(type == *after.pMediaType);
    EXPECT_EQ(sample->IsPreroll(), S_OK);
    record.pMediaType = nullptr;
    // Setting the type-changed flag with a null type pointer fails with E_POINTER, not
    // E_INVALIDARG.
    EXPECT_EQ(sample2->SetProperties(sizeof(record), reinterpret_cast<BYTE *>(&record)), E_POINTER);
}

// The byte count up to the end of a field of the property record.
#define QN_END(field) static_cast<DWORD>(offsetof(AM_SAMPLE2_PROPERTIES, field) + sizeof(AM_SAMPLE2_PROPERTIES::field))

// What SetProperties must answer for a record whose first `size` bytes are
// given, with the sample's current flags and buffer.
HRESULT ExpectedSetResult(DWORD size, const AM_SAMPLE2_PROPERTIES &r, DWORD flags, const BYTE *buffer, LONG bufferSize)
{
    // Fewer than 4 bytes do not cover cbData, so the record is ignored and the call succeeds.
    if (size < 4) return S_OK;
    // Only the smaller of the bytes given and the record's own cbData is read. With size 20 and
    // cbData 8, n is 8: the flags are not covered and are not checked.
    const DWORD n = std::min(size, r.cbData);
    // Checks run in record order, so the first field that fails decides the result.
    if (n > sizeof(r) || r.cbData > sizeof(r)) return E_INVALIDARG;
    if (n >= QN_END(dwSampleFlags)) {
        if (r.dwSampleFlags & ~0x1DFu) return E_INVALIDARG;
        // Setting the time-valid flag needs tStop in the covered bytes, unless the sample already
        // has a valid time.
        if ((r.dwSampleFlags & AM_SAMPLE_TIMEVALID) && !(flags & AM_SAMPLE_TIMEVALID) && n < QN_END(tStop)) {
            return E_INVALIDARG;
        }
    }
    if (n >= QN_END(lActual) && r.lActual > bufferSize) return E_INVALIDARG;
    if (n >= QN_END(pbBuffer) && r.pbBuffer != nullptr && r.pbBuffer != buffer) return E_INVALIDARG;
    // cbBuffer may be 0 or the real size, and either way it must not be less than lActual.
    if (n >= QN_END(cbBuffer) && ((r.cbBuffer != 0 && r.cbBuffer != bufferSize) || r.cbBuffer < r.lActual)) {
        return E_INVALIDARG;
    }
    if (n >= QN_END(pMediaType) && (r.dwSampleFlags & AM_SAMPLE_TYPECHANGED) && r.pMediaType == nullptr) {
        return E_POINTER;
    }
    return S_OK;
}

TEST_F(SampleTest, SeededPropertyRecordsGetOnlyTheDocumentedAnswers)
{
    QnTest::BytesBeforeGuardPage input(sizeof(AM_SAMPLE2_PROPERTIES) + 8);
    QnTest::BytesBeforeGuardPage output(sizeof(AM_SAMPLE2_PROPERTIES) + 8);
    StrmMediaType type(MajorAudio);
    BYTE *buffer = nullptr;
    sample->GetPointer(&buffer);
    std::vector<BYTE> contents(256, 0x5A);
    std::memcpy(buffer, contents.data(), contents.size());
    uint64_t seed = 203;
    const DWORD full = sizeof(AM_SAMPLE2_PROPERTIES);
    for (int round = 0; round < 2000; ++round) {
        SCOPED_TRACE(round);
        // SplitMix advances seed on each call, so the 2000 rounds repeat exactly for seed 203.
        const uint64_t bits = QnTest::SplitMix(seed);
        // Sizes run from 0 to four bytes past the record, so short, exact and oversized lengths
        // all occur.
        const DWORD size = static_cast<DWORD>(bits % (full + 5));
        AM_SAMPLE2_PROPERTIES r = {};
        const uint64_t more = QnTest::SplitMix(seed);
        // In one round out of four, cbData is random instead of the full size, so n is then often
        // smaller than size.
        r.cbData = (more & 3) == 0 ? static_cast<DWORD>((more >> 2) % (full + 5)) : full;
        r.dwTypeSpecificFlags = static_cast<DWORD>(more >> 32);
        // Half the rounds use the wider mask 0x3FF, which lets through flags the check refuses.
        // The other half use 0x19F.
        r.dwSampleFlags = static_cast<DWORD>(QnTest::SplitMix(seed)) & ((more & 4) ? 0x3FFu : 0x19Fu);
        // lActual runs from -2 to 259, on both sides of the 256-byte buffer.
        r.lActual = static_cast<LONG>((more >> 8) % 262) - 2;
        r.tStart = static_cast<REFERENCE_TIME>(QnTest::SplitMix(seed) >> 4);
        r.tStop = r.tStart + static_cast<REFERENCE_TIME>(more & 0xFFFF);
        r.dwStreamId = static_cast<DWORD>(more >> 16) & 3;
        r.pMediaType = (more & 0x10) ? &type : nullptr;
        // buffer + 1 and a cbBuffer of 255 are deliberate mismatches that the checks must refuse.
        r.pbBuffer = (more & 0x60) == 0 ? nullptr : (more & 0x60) == 0x20 ? buffer + 1 : buffer;
        r.cbBuffer = (more & 0x180) == 0 ? 0 : (more & 0x180) == 0x80 ? 255 : 256;

        const AM_SAMPLE2_PROPERTIES before = Properties();
        std::vector<uint8_t> bytes(reinterpret_cast<uint8_t *>(&r), reinterpret_cast<uint8_t *>(&r) + size);
        const uint8_t *at = input.Put(bytes); // the record's last byte touches the guard page
        const HRESULT expected = ExpectedSetResult(size, r, before.dwSampleFlags, buffer, 256);
        ASSERT_EQ(sample2->SetProperties(size, at), expected);
        const AM_SAMPLE2_PROPERTIES after = Properties();
        const DWORD n = std::min(size, r.cbData);
        // A refused record, or one shorter than cbData, must leave every field of the sample
        // unchanged.
        if (expected != S_OK || size < 4) {
            EXPECT_EQ(std::memcmp(&before, &after, sizeof(before)), 0);
        } else {
            if (n >= QN_END(lActual)) {
                EXPECT_EQ(after.lActual, r.lActual);
            }
            if (n >= QN_END(tStart)) {
                EXPECT_EQ(after.tStart, r.tStart);
            }
            if (n >= QN_END(tStop)) {
                EXPECT_EQ(after.tStop, r.tStop);
            }
            if (n >= QN_END(dwStreamId)) {
                EXPECT_EQ(after.dwStreamId, r.dwStreamId);
            }
            if (n >= QN_END(dwSampleFlags)) {
                EXPECT_EQ(after.dwSampleFlags & ~static_cast<DWORD>(AM_SAMPLE_TYPECHANGED),
                          r.dwSampleFlags & ~static_cast<DWORD>(AM_SAMPLE_TYPECHANGED));
            }
            if (n >= QN_END(dwTypeSpecificFlags)) {
                EXPECT_EQ(after.dwTypeSpecificFlags, r.dwTypeSpecificFlags);
            }
            // A type is attached exactly when the type-changed flag is set, whatever the record
            // asked for.
            EXPECT_EQ(after.pMediaType != nullptr, (after.dwSampleFlags & AM_SAMPLE_TYPECHANGED) != 0);
        }
        EXPECT_LE(sample->GetActualDataLength(), sample->GetSize());
        // The buffer pointer and size stay fixed, whatever values the record carried.
        EXPECT_EQ(after.pbBuffer, buffer);
        EXPECT_EQ(after.cbBuffer, 256);
        // GetProperties writes no more than it was given room for.
        const DWORD room = static_cast<DWORD>(more % (full + 1)) + 1;
        std::vector<uint8_t> space(room, 0);
        uint8_t *into = const_cast<uint8_t *>(output.Put(space));
        ASSERT_EQ(sample2->GetProperties(room, into), S_OK);
        const DWORD written = std::min(room, full);
        AM_SAMPLE2_PROPERTIES expectedOut = after;
        expectedOut.cbData = written;
        EXPECT_EQ(std::memcmp(into, &expectedOut, written), 0);
    }
    // No round may have written into the sample's data bytes, which still hold the 0x5A pattern.
    EXPECT_EQ(std::memcmp(buffer, contents.data(), contents.size()), 0);
    // Passes a null type before the local type goes out of scope at the end of the test.
    sample->SetMediaType(nullptr);
}

} // namespace
