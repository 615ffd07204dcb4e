// Shared pieces of the tests of the engine's DirectShow classes: a fixture
// that counts COM task memory through the late-bound table (and can refuse
// allocations), checks that every framework object made by a test is gone
// and that task memory is balanced at its end, and keeps a hang guard on
// every case; a COM scope; a counting IUnknown to stand for a media type's
// owner or an outer object; and a pin that only exists.
#pragma once

#include "Base/QnLateBoundApi.h"
#include "Windows/Movie/QnStrm.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <vector>

namespace QnTest {

// The media types the tests describe (the published GUIDs).
constexpr GUID MajorAudio = {0x73647561, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
constexpr GUID MajorVideo = {0x73646976, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
constexpr GUID MajorStream = {0xE436EB83, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
constexpr GUID SubPcm = {0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
constexpr GUID SubFloat = {0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
constexpr GUID SubMp3 = {0x00000055, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
constexpr GUID SubMpeg1Audio = {0xE436EB87, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
constexpr GUID FormatWave = {0x05589F81, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
constexpr GUID FormatVideoInfo = {0x05589F80, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};

// Task memory through the late-bound table, counted. allowedAllocations
// below 0 allows every allocation; at 0 or above each allocation uses one,
// and an allocation that finds none left is refused.
struct TaskMemoryCounter {
    static inline volatile LONG allocations = 0;
    static inline volatile LONG frees = 0;
    static inline volatile LONG allowedAllocations = -1;
    static inline decltype(Quarn::LateBoundApi.CoTaskMemAlloc) realAlloc = nullptr;
    static inline decltype(Quarn::LateBoundApi.CoTaskMemFree) realFree = nullptr;

    static LPVOID WINAPI Alloc(SIZE_T size)
    {
        if (allowedAllocations >= 0 && InterlockedDecrement(&allowedAllocations) < 0) {
            allowedAllocations = 0;
            return nullptr;
        }
        void *block = realAlloc(size);
        if (block != nullptr) InterlockedIncrement(&allocations);
        return block;
    }
    static void WINAPI Free(LPVOID block)
    {
        if (block != nullptr) InterlockedIncrement(&frees);
        realFree(block);
    }
    // Refuses allocations after the next `count`.
    static void RefuseAfter(LONG count) { allowedAllocations = count; }
    static void AllowAll() { allowedAllocations = -1; }
};

// The hang guard: a thread of its own that ends the whole program with a
// failure, after saying which case hung and where, when a case is not done
// by its bound. A deadlocked case can be ended no other way, and a test
// runner's own timeout would only say that the program took too long. The
// bound is no measure of speed: it is many times what a case takes on two
// loaded cores. A case re-arms it for each of its long steps.
class HangWatch {
public:
    static constexpr DWORD DefaultBoundMs = 120000;

    // Watches the running case from now on for `bound` milliseconds.
    static void Arm(DWORD bound = DefaultBoundMs)
    {
        State &state = Shared();
        const testing::TestInfo *info = testing::UnitTest::GetInstance()->current_test_info();
        EnterCriticalSection(&state.lock);
        if (info != nullptr) {
            std::snprintf(state.caseName, sizeof(state.caseName), "%s.%s", info->test_suite_name(), info->name());
        }
        state.phase = "";
        state.bound = bound;
        state.deadline = GetTickCount64() + bound;
        state.armed = true;
        LeaveCriticalSection(&state.lock);
        SetEvent(state.changed);
    }
    // Names the step the case is in, for the report of a hang.
    static void Phase(const char *phase)
    {
        State &state = Shared();
        EnterCriticalSection(&state.lock);
        state.phase = phase;
        LeaveCriticalSection(&state.lock);
    }
    static void Disarm()
    {
        State &state = Shared();
        EnterCriticalSection(&state.lock);
        state.armed = false;
        LeaveCriticalSection(&state.lock);
        SetEvent(state.changed);
    }

private:
    struct State {
        CRITICAL_SECTION lock;
        HANDLE changed = nullptr;
        bool armed = false;
        ULONGLONG deadline = 0;
        DWORD bound = 0;
        const char *phase = "";
        char caseName[256] = {};
    };
    static State &Shared()
    {
        static State *state = [] {
            State *made = new State;
            InitializeCriticalSection(&made->lock);
            made->changed = CreateEventW(nullptr, FALSE, FALSE, nullptr);
            CloseHandle(CreateThread(nullptr, 0, &Watch, made, 0, nullptr));
            return made;
        }();
        return *state;
    }
    static DWORD WINAPI Watch(void *context)
    {
        State &state = *static_cast<State *>(context);
        for (;;) {
            EnterCriticalSection(&state.lock);
            const ULONGLONG now = GetTickCount64();
            const bool hung = state.armed && now >= state.deadline;
            const DWORD wait = !state.armed ? INFINITE : hung ? 0 : DWORD(state.deadline - now);
            LeaveCriticalSection(&state.lock);
            if (hung) break;
            WaitForSingleObject(state.changed, wait);
        }
        // The case's threads are left as they are; the program ends here.
        std::printf("hang guard: %s did not finish within %lu s (at: %s)\n", state.caseName,
                    static_cast<unsigned long>(state.bound / 1000), state.phase);
        std::fflush(stdout);
        std::fprintf(stderr, "hang guard: %s hung\n", state.caseName);
        std::fflush(stderr);
        TerminateProcess(GetCurrentProcess(), 3);
        return 0;
    }
};

// Every test: the table loaded with the counting fake in it, the hang guard
// armed, and at the end no framework object left over and task memory
// balanced.
class StrmTest : public testing::Test {
protected:
    void SetUp() override
    {
        HangWatch::Arm();
        Quarn::LoadLateBoundApis();
        ASSERT_NE(Quarn::LateBoundApi.CoTaskMemAlloc, nullptr);
        TaskMemoryCounter::realAlloc = Quarn::LateBoundApi.CoTaskMemAlloc;
        TaskMemoryCounter::realFree = Quarn::LateBoundApi.CoTaskMemFree;
        Quarn::LateBoundApi.CoTaskMemAlloc = &TaskMemoryCounter::Alloc;
        Quarn::LateBoundApi.CoTaskMemFree = &TaskMemoryCounter::Free;
        TaskMemoryCounter::allocations = 0;
        TaskMemoryCounter::frees = 0;
        TaskMemoryCounter::AllowAll();
        objectsAtStart_ = Quarn::StrmObjectCount;
    }
    void TearDown() override
    {
        HangWatch::Disarm();
        EXPECT_EQ(Quarn::StrmObjectCount, objectsAtStart_) << "framework objects left alive";
        if (countTaskMemory_) {
            EXPECT_EQ(TaskMemoryCounter::allocations, TaskMemoryCounter::frees) << "task memory not balanced";
        }
        Quarn::LateBoundApi.CoTaskMemAlloc = TaskMemoryCounter::realAlloc;
        Quarn::LateBoundApi.CoTaskMemFree = TaskMemoryCounter::realFree;
        TaskMemoryCounter::AllowAll();
    }
    LONG TaskBlocksAlive() const { return TaskMemoryCounter::allocations - TaskMemoryCounter::frees; }
    // A test whose records go to the system's graph, which frees them
    // through its own CoTaskMemFree, cannot balance the count.
    void HandTaskMemoryToTheSystem() { countTaskMemory_ = false; }

private:
    LONG objectsAtStart_ = 0;
    bool countTaskMemory_ = true;
};

// COM for the calling thread while the scope lives.
class ComScope {
public:
    ComScope() { ok_ = SUCCEEDED(Quarn::LateBoundApi.CoInitializeEx(nullptr, COINIT_MULTITHREADED)); }
    ~ComScope()
    {
        if (ok_) Quarn::LateBoundApi.CoUninitialize();
    }
    ComScope(const ComScope &) = delete;
    ComScope &operator=(const ComScope &) = delete;
    bool ok() const { return ok_; }

private:
    bool ok_ = false;
};

// An IUnknown that only counts: a media type's owner, an outer object.
class CountingUnknown : public IUnknown {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void **out) override
    {
        if (out != nullptr) *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&count)); }
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(InterlockedDecrement(&count)); }
    volatile LONG count = 0;
};

// A pin that only exists and counts its references: a peer that is
// kept for later questions.
class IdlePin : public IPin {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **out) override
    {
        if (out == nullptr) return E_POINTER;
        if (iid == IID_IUnknown || iid == __uuidof(IPin)) {
            *out = this;
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&count)); }
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(InterlockedDecrement(&count)); }
    HRESULT STDMETHODCALLTYPE Connect(IPin *, const AM_MEDIA_TYPE *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin *, const AM_MEDIA_TYPE *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Disconnect() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ConnectedTo(IPin **pin) override
    {
        if (pin != nullptr) *pin = nullptr;
        return VFW_E_NOT_CONNECTED;
    }
    HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE *) override { return VFW_E_NOT_CONNECTED; }
    HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION *direction) override
    {
        *direction = pinDirection;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE QueryId(LPWSTR *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE *) override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes **) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin **, ULONG *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EndOfStream() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE BeginFlush() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE EndFlush() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return S_OK; }
    volatile LONG count = 1;
    PIN_DIRECTION pinDirection = PINDIR_INPUT;
};

// The system's filter graph and its event interface, the bound of the hang
// guards that watch a graph run to its end, and a fixture file's bytes
// (empty when it cannot be read): what the tests of the system's own graph share.
constexpr CLSID FilterGraphClass = {0xE436EBB3, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
constexpr IID MediaEventInterface = {0x56A868B6, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
constexpr LONG HangGuardMs = 60000;

inline std::vector<BYTE> ReadFixture(const char *name)
{
    std::vector<BYTE> bytes;
    FILE *file = std::fopen(name, "rb");
    if (file == nullptr) return bytes;
    std::fseek(file, 0, SEEK_END);
    bytes.resize(size_t(std::ftell(file)));
    std::fseek(file, 0, SEEK_SET);
    if (std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size()) bytes.clear();
    std::fclose(file);
    return bytes;
}

} // namespace QnTest
