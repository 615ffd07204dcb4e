// The bottom layer of the engine's DirectShow classes: reference counting
// that never destroys an owned object, QueryInterface through the published
// IUnknown, aggregation, the live-object count and the OleAut32 module that
// goes with the last object, the object list with its node cache, and the
// COM helpers (task-memory strings, the system's allocator and seeking
// pass-through).

#include "QnStrmTestSupport.h"

#include <string>
#include <vector>

using namespace Quarn;
using QnTest::IdlePin;
using QnTest::StrmTest;
using QnTest::TaskMemoryCounter;

namespace {

class TestObject : public D_CUnknown {
public:
    // Passing a non-null outer makes the object aggregated, with its public IUnknown calls
    // forwarded to that outer.
    explicit TestObject(IUnknown *outer = nullptr) : D_CUnknown("test object", outer) {}
    // This returns the non-delegating IUnknown, the interface the object answers for itself even
    // when aggregated.
    IUnknown *AsUnknown() { return reinterpret_cast<IUnknown *>(static_cast<D_INonDelegatingUnknown *>(this)); }
    uint32_t spare; // never set by a constructor
};

// An allocator without the release callback, so IMemAllocatorCallbackTemp
// is not answered.
class PlainAllocator : public D_CBaseAllocator {
public:
    // The trailing arguments (TRUE, FALSE) select a base allocator that does not offer the
    // release-callback interface, unlike D_CMemAllocator.
    explicit PlainAllocator(HRESULT *result) : D_CBaseAllocator("plain allocator", nullptr, result, TRUE, FALSE) {}
    void ReleaseStorage() override {}
};

TEST_F(StrmTest, AddRefNeverCountsAndReleaseNeverDestroysAFreshObject)
{
    const LONG before = StrmObjectCount;
    TestObject *object = new TestObject;
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(StrmObjectCount, before + 1);
    IUnknown *unknown = object->AsUnknown();
    // On a fresh object AddRef answers 1 but stores nothing, so the count stays 0. Release then
    // drops the count to −1 (0xFFFFFFFF as ULONG) and does not delete the object.
    EXPECT_EQ(unknown->AddRef(), 1u);
    EXPECT_EQ(object->ReferenceCount(), 0);
    EXPECT_EQ(unknown->Release(), 0xFFFFFFFFu);
    EXPECT_EQ(object->ReferenceCount(), -1);
    // Still alive: its own count keeps answering.
    EXPECT_EQ(unknown->AddRef(), 0xFFFFFFFFu);
    delete object;
    EXPECT_EQ(StrmObjectCount, before);

    TestObject *other = new TestObject;
    IUnknown *otherUnknown = other->AsUnknown();
    for (int i = 0; i < 10; ++i) otherUnknown->AddRef();
    for (int i = 0; i < 10; ++i) otherUnknown->Release();
    // Ten AddRefs leave the count alone while ten Releases lower it to −10, and AddRef then
    // answers 0xFFFFFFF6, which is −10. Only the explicit delete frees the object.
    EXPECT_EQ(other->ReferenceCount(), -10);
    EXPECT_EQ(otherUnknown->AddRef(), 0xFFFFFFF6u);
    delete other;
}

TEST_F(StrmTest, QueryInterfaceChecksTheOutPointerFirstAtEveryLevel)
{
    TestObject *object = new TestObject;
    IUnknown *unknown = object->AsUnknown();
    EXPECT_EQ(unknown->QueryInterface(IID_IUnknown, nullptr), static_cast<HRESULT>(0x80004003));
    void *out = reinterpret_cast<void *>(1);
    // The out pointer was preset to non-null. An unsupported interface must clear it as well as
    // fail.
    EXPECT_EQ(unknown->QueryInterface(__uuidof(IPin), &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(unknown->QueryInterface(IID_IUnknown, &out), S_OK);
    EXPECT_EQ(out, unknown);
    delete object;

    // A derived class that matches the identifier first fails at hand-out.
    HRESULT result = S_OK;
    D_CMemAllocator *allocator = D_CMemAllocator::Create(nullptr, &result);
    ASSERT_NE(allocator, nullptr);
    EXPECT_EQ(allocator->NonDelegatingQueryInterface(__uuidof(IMemAllocator), nullptr), E_POINTER);
    // Even an interface the allocator does not support reports a null out pointer first. The check
    // runs before any identifier match at every level.
    EXPECT_EQ(allocator->NonDelegatingQueryInterface(__uuidof(IPin), nullptr), E_POINTER);
    IMemAllocatorCallbackTemp *callback = nullptr;
    EXPECT_EQ(allocator->NonDelegatingQueryInterface(__uuidof(IMemAllocatorCallbackTemp),
                                                     reinterpret_cast<void **>(&callback)),
              S_OK);
    EXPECT_NE(callback, nullptr);
    delete allocator;

    PlainAllocator *plain = new PlainAllocator(&result);
    void *none = reinterpret_cast<void *>(1);
    // Without the callback, the query for IMemAllocatorCallbackTemp fails and clears the out
    // pointer. IMemAllocator still works.
    EXPECT_EQ(plain->NonDelegatingQueryInterface(__uuidof(IMemAllocatorCallbackTemp), &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    IMemAllocator *memAllocator = nullptr;
    EXPECT_EQ(plain->NonDelegatingQueryInterface(__uuidof(IMemAllocator), reinterpret_cast<void **>(&memAllocator)),
              S_OK);
    EXPECT_NE(memAllocator, nullptr);
    delete plain;
}

TEST_F(StrmTest, AnAggregatedObjectForwardsEveryInterfaceToItsOuterObject)
{
    QnTest::CountingUnknown outer;
    HRESULT result = S_OK;
    D_CMemAllocator *allocator = D_CMemAllocator::Create(&outer, &result);
    ASSERT_NE(allocator, nullptr);
    IMemAllocator *memAllocator = nullptr;
    ASSERT_EQ(allocator->NonDelegatingQueryInterface(__uuidof(IMemAllocator),
                                                     reinterpret_cast<void **>(&memAllocator)),
              S_OK);
    // For an aggregated object, the reference added when an interface is handed out goes to the
    // outer object, not the inner count.
    EXPECT_EQ(outer.count, 1); // the hand-out's AddRef reached the outer object
    memAllocator->AddRef();
    EXPECT_EQ(outer.count, 2);
    memAllocator->Release();
    memAllocator->Release();
    EXPECT_EQ(outer.count, 0);
    void *out = nullptr;
    // QueryInterface on the handed-out interface is also forwarded, so the outer object's refusal
    // is what comes back.
    EXPECT_EQ(memAllocator->QueryInterface(__uuidof(IPin), &out), E_NOINTERFACE); // the outer's answer
    // The inner IUnknown stays the inner object's own.
    IUnknown *inner = nullptr;
    // Asking the non-delegating side for IUnknown returns the inner object's own interface and
    // leaves the outer's count untouched.
    ASSERT_EQ(allocator->NonDelegatingQueryInterface(IID_IUnknown, reinterpret_cast<void **>(&inner)), S_OK);
    EXPECT_EQ(inner, reinterpret_cast<IUnknown *>(static_cast<D_INonDelegatingUnknown *>(allocator)));
    EXPECT_EQ(outer.count, 0);
    delete allocator;
}

TEST_F(StrmTest, ObjectsStartZeroFilled)
{
    // Each round writes a pattern into the field before delete. The next object, possibly at the
    // same address, must still read zero.
    for (int round = 0; round < 4; ++round) {
        TestObject *object = new TestObject;
        EXPECT_EQ(object->spare, 0u);
        object->spare = 0xA5A5A5A5u;
        delete object;
    }
}

TEST_F(StrmTest, TheLastObjectFreesTheOleAutModuleOnce)
{
    // A library nothing else here holds, loaded twice: one FreeLibrary by the
    // framework leaves it loaded, a second would unload it. Not every system
    // library really unloads, so the first one seen to do so is used.
    const wchar_t *library = nullptr;
    // This picks the first listed library that is not loaded yet and actually unloads after one
    // load and one free.
    for (const wchar_t *candidate : {L"lz32.dll", L"sfc.dll", L"mpr.dll", L"version.dll"}) {
        if (GetModuleHandleW(candidate) != nullptr) continue;
        HMODULE trial = LoadLibraryW(candidate);
        if (trial == nullptr) continue;
        FreeLibrary(trial);
        if (GetModuleHandleW(candidate) == nullptr) {
            library = candidate;
            break;
        }
    }
    ASSERT_NE(library, nullptr) << "no system library unloads here";
    // The module is freed only when the live-object count reaches zero, so no other framework
    // object may be alive.
    ASSERT_EQ(StrmObjectCount, 0) << "another framework object is alive";
    TestObject *first = new TestObject;
    TestObject *second = new TestObject;
    HMODULE module = LoadLibraryW(library);
    ASSERT_NE(module, nullptr);
    // The library is loaded twice: one reference is handed to the framework, and the other lets
    // the test check that the framework released exactly one.
    ASSERT_EQ(LoadLibraryW(library), module);
    StrmOleAutModule = module;
    delete first;
    // Deleting one of two objects keeps the module. Only the last delete releases it and clears
    // the global.
    EXPECT_EQ(StrmOleAutModule, module);
    delete second;
    EXPECT_EQ(StrmOleAutModule, nullptr);
    // The test's own reference still holds the library. Freeing it unloads the library, showing
    // that the framework freed exactly once.
    EXPECT_EQ(GetModuleHandleW(library), module);
    FreeLibrary(module);
    EXPECT_EQ(GetModuleHandleW(library), nullptr);
}

// ---------------------------------------------------------------------------
// The object list

char Objects[8];
// This maps the letters 'a' to 'h' onto distinct addresses in Objects, so list contents can be
// written and checked as strings.
void *At(char name)
{
    return &Objects[name - 'a'];
}

// This walks the list through Next links and turns each stored address back into its letter.
std::string Forward(const D_CObjectList &list)
{
    std::string text;
    for (D_CObjectList::Position at = list.FirstPosition(); at != nullptr; at = at->Next()) {
        text += static_cast<char>('a' + (static_cast<char *>(at->Object()) - Objects));
    }
    return text;
}

// This walks from the last node through Prev links and prepends each letter. For a well-linked
// list the result matches Forward.
std::string Backward(const D_CObjectList &list)
{
    std::string text;
    for (D_CObjectList::Position at = list.LastPosition(); at != nullptr; at = at->Prev()) {
        text.insert(text.begin(), static_cast<char>('a' + (static_cast<char *>(at->Object()) - Objects)));
    }
    return text;
}

void Fill(D_CObjectList &list, const char *names)
{
    for (const char *name = names; *name != 0; ++name) list.AddLast(At(*name));
}

struct ListCase {
    const char *what;
    // The capacity is the most removed nodes the list keeps for reuse, and cached is the number
    // held after the operation.
    int32_t capacity;
    const char *start;
    void (*operation)(D_CObjectList &list, D_CObjectList &other);
    const char *expected;
    const char *otherExpected;
    int32_t cached;
};

const ListCase ListCases[] = {
    {"InsertAfter(last) is AddLast", 10, "abc",
     [](D_CObjectList &list, D_CObjectList &) { list.InsertAfter(list.LastPosition(), At('d')); }, "abcd", "", 0},
    {"InsertBefore(first) is AddFirst", 10, "abc",
     [](D_CObjectList &list, D_CObjectList &) { list.InsertBefore(list.FirstPosition(), At('d')); }, "dabc", "", 0},
    {"InsertAfter(no position) is AddFirst", 10, "abc",
     [](D_CObjectList &list, D_CObjectList &) { list.InsertAfter(nullptr, At('d')); }, "dabc", "", 0},
    {"InsertBefore(no position) is AddLast", 10, "abc",
     [](D_CObjectList &list, D_CObjectList &) { list.InsertBefore(nullptr, At('d')); }, "abcd", "", 0},
    {"MoveRunToFront of the whole list empties it", 10, "abc",
     [](D_CObjectList &list, D_CObjectList &other) {
         // MoveRunToFront takes everything up to and including the given position. Here that is
         // "abc", which lands before "de" in the other list, leaving this list empty.
         Fill(other, "de");
         list.MoveRunToFront(list.FirstPosition(), other);
     },
     "", "abcde", 0},
    {"MoveRunToBack up to the middle", 10, "abcd",
     [](D_CObjectList &list, D_CObjectList &other) {
         Fill(other, "e");
         // The run up to the second node, "ab", moves to the back of "e", and "cd" stays behind.
         list.MoveRunToBack(list.FirstPosition()->Next(), other);
     },
     "cd", "eab", 0},
    {"AddListFirst of three onto an empty list keeps their order", 10, "",
     [](D_CObjectList &list, D_CObjectList &other) {
         Fill(other, "abc");
         // The list-adding and list-inserting calls copy the other list's entries, so the other
         // list keeps them.
         list.AddListFirst(other);
     },
     "abc", "abc", 0},
    {"InsertListAfter and InsertListBefore keep the other list's order", 10, "ad",
     [](D_CObjectList &list, D_CObjectList &other) {
         Fill(other, "bc");
         list.InsertListAfter(list.FirstPosition(), other);
         list.InsertListBefore(list.FirstPosition(), other);
     },
     "bcabcd", "bc", 0},
    {"a full cache deletes removed nodes", 2, "abcd",
     [](D_CObjectList &list, D_CObjectList &) {
         // Three removals with room for two: two nodes are cached and the third is deleted.
         list.RemoveFirst();
         list.RemoveLast();
         list.RemoveFirst();
     },
     "c", "", 2},
    {"a cache of capacity 0 never caches", 0, "abc",
     [](D_CObjectList &list, D_CObjectList &) {
         list.RemoveAt(list.FirstPosition()->Next());
         list.RemoveFirst();
     },
     "c", "", 0},
    {"Reverse", 10, "abc", [](D_CObjectList &list, D_CObjectList &) { list.Reverse(); }, "cba", "", 0},
};

TEST_F(StrmTest, ObjectListOperations)
{
    for (const ListCase &row : ListCases) {
        SCOPED_TRACE(row.what);
        // Both lists use the row's cache capacity, but only the main list's cached count is
        // checked.
        D_CObjectList list("list", row.capacity);
        D_CObjectList other("other", row.capacity);
        Fill(list, row.start);
        row.operation(list, other);
        const std::string expected = row.expected;
        EXPECT_EQ(Forward(list), expected);
        EXPECT_EQ(Backward(list), expected); // the back links agree
        EXPECT_EQ(list.Count(), static_cast<int32_t>(expected.size()));
        EXPECT_EQ(list.FirstPosition() == nullptr, expected.empty());
        EXPECT_EQ(list.LastPosition() == nullptr, expected.empty());
        if (!expected.empty()) {
            EXPECT_EQ(list.FirstPosition()->Prev(), nullptr);
            EXPECT_EQ(list.LastPosition()->Next(), nullptr);
        }
        EXPECT_EQ(Forward(other), row.otherExpected);
        EXPECT_EQ(Backward(other), row.otherExpected);
        EXPECT_EQ(other.Count(), static_cast<int32_t>(std::string(row.otherExpected).size()));
        EXPECT_EQ(list.CachedNodes(), row.cached);
    }
}

TEST_F(StrmTest, ObjectListRecyclesCachedNodesAndWalksPositions)
{
    D_CTypedList<char> list("typed", 10);
    D_CObjectList::Position b = list.AddLast(&Objects[1]);
    list.AddFirst(&Objects[0]);
    list.AddLast(&Objects[2]);
    EXPECT_EQ(list.FindObject(&Objects[2]), list.LastPosition());
    EXPECT_EQ(list.FindObject(&Objects[5]), nullptr);
    EXPECT_EQ(list.RemoveAt(b), &Objects[1]);
    // The removed node goes into the cache, and the next AddLast reuses it, returning the same
    // position.
    EXPECT_EQ(list.CachedNodes(), 1);
    EXPECT_EQ(list.AddLast(&Objects[3]), b); // the cached node comes back
    EXPECT_EQ(list.CachedNodes(), 0);
    EXPECT_EQ(list.RemoveAt(nullptr), nullptr);

    std::vector<char *> walked;
    D_CObjectList::Position at = list.FirstPosition();
    while (at != nullptr) walked.push_back(list.NextObject(at));
    EXPECT_EQ(walked, (std::vector<char *>{&Objects[0], &Objects[2], &Objects[3]}));
    // A null position stands for just outside the list: After(nullptr) is the first node and
    // Before(nullptr) is the last.
    EXPECT_EQ(list.After(nullptr), list.FirstPosition());
    EXPECT_EQ(list.Before(nullptr), list.LastPosition());
    EXPECT_EQ(list.NextObject(at), nullptr);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.CachedNodes(), 0); // Clear deletes, it does not cache
}

// ---------------------------------------------------------------------------
// Helpers

TEST_F(StrmTest, CopyWideStringToTaskMemory)
{
    wchar_t *copy = nullptr;
    EXPECT_EQ(CopyWideStringToTaskMemory(L"Pin 1", nullptr), E_POINTER);
    ASSERT_EQ(CopyWideStringToTaskMemory(L"Pin 1", &copy), S_OK);
    EXPECT_STREQ(copy, L"Pin 1");
    LateBoundApi.CoTaskMemFree(copy);
    ASSERT_EQ(CopyWideStringToTaskMemory(L"", &copy), S_OK);
    EXPECT_STREQ(copy, L"");
    LateBoundApi.CoTaskMemFree(copy);
    // This makes the next task-memory allocation fail. The copy then reports E_OUTOFMEMORY and
    // clears an out pointer that was preset to non-null.
    TaskMemoryCounter::RefuseAfter(0);
    copy = reinterpret_cast<wchar_t *>(1);
    EXPECT_EQ(CopyWideStringToTaskMemory(L"Pin 1", &copy), E_OUTOFMEMORY);
    EXPECT_EQ(copy, nullptr);
}

TEST_F(StrmTest, TheSystemsAllocatorAndSeekingPassThroughAreCreated)
{
    // COM must be initialized here because both objects below come from the system, not from the
    // engine's own classes.
    QnTest::ComScope com;
    ASSERT_TRUE(com.ok());
    IMemAllocator *allocator = nullptr;
    ASSERT_EQ(CreateSystemMemoryAllocator(&allocator), S_OK);
    ASSERT_NE(allocator, nullptr);
    ALLOCATOR_PROPERTIES request = {2, 512, 1, 0};
    ALLOCATOR_PROPERTIES actual = {};
    EXPECT_EQ(allocator->SetProperties(&request, &actual), S_OK);
    EXPECT_EQ(actual.cbBuffer, 512);
    allocator->Release();

    IdlePin pin;
    IUnknown *passThrough = reinterpret_cast<IUnknown *>(1);
    // The pass-through is built over an idle pin that counts references. The pin's count
    // afterwards shows that every reference the pass-through took was given back.
    ASSERT_EQ(CreateSeekingPassThrough(nullptr, FALSE, &pin, &passThrough), S_OK);
    ASSERT_NE(passThrough, nullptr);
    IMediaSeeking *seeking = nullptr;
    EXPECT_EQ(passThrough->QueryInterface(__uuidof(IMediaSeeking), reinterpret_cast<void **>(&seeking)), S_OK);
    if (seeking != nullptr) seeking->Release();
    passThrough->Release();
    EXPECT_EQ(pin.count, 1); // whatever the pass-through took it gave back
    EXPECT_TRUE(SystemHasSyncTimerKill());
}

} // namespace
