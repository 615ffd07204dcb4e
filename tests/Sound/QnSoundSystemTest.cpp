// The sound system and "Sound" handles on DirectSound (null sink) and in the
// software-mix mode: set-up and shutdown with their handle types, lists and
// sine table, keep-on-delete-all, the suspension of playing buffers, the
// auto-delete and prune services, refusals of bad handles, a seeded run of
// handle operations against a model, and the library's own start and end
// with sound on.

#include "Base/QnHandle.h"
#include "Base/QnLibraryFlags.h"
#include "QnLogCapture.h"
#include "Base/QnMemory.h"
#include "Sound/QnSound.h"
#include "QnSoundTestSupport.h"
#include "QnTestClock.h"
#include "QnTestRandom.h"
#include "QnTestProcess.h"
#include "System/QnWindow.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <vector>

using namespace Quarn;
using QnTest::PcmFormat;

namespace {

struct SoundSystemRunning : testing::Test {
    QnTest::ComScope com;
    int allocationsBefore = GetAllocationCount();
    int savedProcessors = WindowState.logicalProcessorCount;
    void SetUp() override
    {
        WindowState.logicalProcessorCount = 2;
        ASSERT_EQ(SetupSoundSystem(), 0);
    }
    void TearDown() override
    {
        ShutdownSoundSystem();
        SetSoundSoftwareMixMode(0);
        WindowState.logicalProcessorCount = savedProcessors;
        EXPECT_EQ(GetAllocationCount(), allocationsBefore);
    }
    // Gives a sound `count` buffers of 0.1 s of 16-bit stereo through the
    // buffer layer, the given ones playing and looping.
    static void GiveBuffers(int handle, int count, const std::vector<int> &playing)
    {
        SoundRecord *sound = LookupSoundRecord(handle, 1);
        ASSERT_NE(sound, nullptr);
        const WAVEFORMATEX format = PcmFormat(2, 16, 44100);
        for (int i = 0; i < count; ++i) ASSERT_EQ(SoundBufferCreate(&sound->buffers[i], 17640, &format, nullptr, 1, 0, 0), 0);
        sound->bufferCount = count;
        for (int i : playing) ASSERT_EQ(SoundBufferPlay(&sound->buffers[i], 1), 0);
    }
    static int CountList(const HandleListNode &head, const HandleListNode &tail)
    {
        int n = 0;
        for (const HandleListNode *node = head.next; node != &tail; node = node->next) ++n;
        return n;
    }
};

TEST_F(SoundSystemRunning, SetUpOnceWithTypesSineTableAndThread)
{
    EXPECT_EQ(SetupSoundSystem(), -1);
    EXPECT_EQ(HandleTypeManagers[HANDLE_TYPE_SOUND].maximum, 32768);
    EXPECT_EQ(HandleTypeManagers[HANDLE_TYPE_SOFTSOUND].maximum, 8192);
    EXPECT_EQ(HandleTypeManagers[HANDLE_TYPE_MUSIC].maximum, 256);
    std::vector<int> music;
    for (int i = 0; i < 256; ++i) music.push_back(CreateMusicHandle());
    for (int handle : music) EXPECT_NE(handle, -1);
    EXPECT_EQ(CreateMusicHandle(), -1);
    EXPECT_EQ(reinterpret_cast<MusicRecord *>(LookupHandle(music[0]))->volume, 255);
    EXPECT_EQ(DeleteAllMusicHandles(), 0);
    EXPECT_EQ(LookupHandle(music[0]), nullptr);

    const int sines[][2] = {{0, 0}, {8192, 11585}, {16384, 16384}, {32768, 0}, {49152, -16384}, {57344, -11585}};
    for (const auto &s : sines) EXPECT_EQ(SoundSystem.sineTable[s[0]], s[1]) << s[0];

    EXPECT_NE(SoundOutputState.streamThread, nullptr);
    EXPECT_EQ(SoundSystemFlags.setUp, 1);
    // The stop returns once the thread has left its loop, however late a busy
    // machine lets it run.
    ASSERT_EQ(StopSoundStreamThread(), 0);
    EXPECT_EQ(SoundOutputState.streamStopState, 2) << "the thread has left its loop";
    ASSERT_EQ(ShutdownSoundSystem(), 0);
    EXPECT_EQ(SoundSystemFlags.setUp, 0);
    EXPECT_EQ(IsSoundOutputReady(), 0);
    EXPECT_EQ(ShutdownSoundSystem(), -1);

    // One processor: no thread; the pump services instead.
    WindowState.logicalProcessorCount = 1;
    ASSERT_EQ(SetupSoundSystem(), 0);
    EXPECT_EQ(SoundOutputState.streamThread, nullptr);
}

DWORD WINAPI StopTheThread(void *) { return static_cast<DWORD>(StopSoundStreamThread()); }

// The stop waits for the thread itself: held inside its pass (at the
// "SoftSound" lock, once it has entered the "Sound" lock of that pass), the
// thread keeps the stop waiting even once the engine's clock says an hour
// has passed, and the stop returns when the thread has left its loop.
TEST_F(SoundSystemRunning, TheStopWaitsForTheThreadHoweverLongItIsHeld)
{
    ASSERT_NE(SoundOutputState.streamThread, nullptr);
    QnTest::FakeClockScope clock;
    TrackedLock *softSoundLock = &HandleTypeManagers[HANDLE_TYPE_SOFTSOUND].lock;
    TrackedLock *soundLock = &HandleTypeManagers[HANDLE_TYPE_SOUND].lock;
    // The thread's next entry of the "Sound" lock puts it past its loop's
    // test, on its way to the lock held here. A thread that had already left
    // the "Sound" lock of its pass when the hold began waits at the lock held
    // here without entering the "Sound" lock again: it is let through its
    // pass and held again. Only the number of holds depends on the thread's
    // pace; a hold waits a thousand looks before it lets the thread through.
    const uint32_t streamThread = static_cast<uint32_t>(SoundOutputState.streamThreadId);
    bool held = false;
    EXPECT_TRUE(QnTest::PollUntil([&] {
        TrackedLockEnter(softSoundLock, __FILE__, __LINE__);
        InterlockedExchange(reinterpret_cast<volatile LONG *>(&soundLock->ownerThreadId), 0);
        for (int look = 0; look < 1000 && !held; ++look) {
            held = soundLock->ownerThreadId == streamThread;
            if (!held) Sleep(1);
        }
        if (!held) TrackedLockLeave(softSoundLock);
        return held;
    }, [] {}));
    ASSERT_TRUE(held);
    const HANDLE stopper = CreateThread(nullptr, 0, &StopTheThread, nullptr, 0, nullptr);
    ASSERT_NE(stopper, nullptr);
    EXPECT_TRUE(QnTest::PollUntil([] { return SoundOutputState.streamStopState == 1; }, [] { Sleep(1); }));
    QnTest::FakeNow = QnTest::FakeNow + 3600 * 1000;
    EXPECT_EQ(WaitForSingleObject(stopper, 200), static_cast<DWORD>(WAIT_TIMEOUT)) << "the stop gave up on the thread";
    TrackedLockLeave(softSoundLock);
    ASSERT_EQ(WaitForSingleObject(stopper, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
    DWORD result = 1;
    GetExitCodeThread(stopper, &result);
    CloseHandle(stopper);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(SoundOutputState.streamStopState, 2) << "the thread has left its loop";
    EXPECT_EQ(SoundOutputState.streamThread, nullptr);
}

TEST_F(SoundSystemRunning, KeptHandlesSurviveEveryDeleteAllButNotShutdown)
{
    const int kept = CreateSoundHandle(0, 1, 0);
    const int plain = CreateSoundHandle(1, 0, 0);
    ASSERT_NE(kept, -1);
    ASSERT_NE(plain, -1);
    GiveBuffers(kept, 2, {0});
    EXPECT_EQ(CountList(SoundSystem.sound3DListHead, SoundSystem.sound3DListTail), 1);
    EXPECT_EQ(DeleteAllSoundHandles(), 0);
    EXPECT_NE(LookupSoundRecord(kept, 0), nullptr);
    EXPECT_EQ(LookupSoundRecord(plain, 0), nullptr);
    EXPECT_EQ(CountList(SoundSystem.sound3DListHead, SoundSystem.sound3DListTail), 0);
    EXPECT_EQ(DeleteAllSoundHandles(0), 0);
    EXPECT_NE(LookupSoundRecord(kept, 0), nullptr);
    ASSERT_EQ(ShutdownSoundSystem(), 0);
    ASSERT_EQ(SetupSoundSystem(), 0);
    EXPECT_EQ(LookupSoundRecord(kept, 0), nullptr);
}

TEST_F(SoundSystemRunning, SuspensionStopsExactlyThePlayingBuffersAndResumesThem)
{
    const int handle = CreateSoundHandle(0, 0, 0);
    GiveBuffers(handle, 5, {0, 2, 4});
    SoundRecord *sound = LookupSoundRecord(handle, 0);
    const int silent = CreateSoundHandle(0, 0, 0);
    GiveBuffers(silent, 2, {});
    ASSERT_EQ(SuspendAllSounds(1), 0);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(SoundBufferGetStatus(&sound->buffers[i]), 0) << i;
        EXPECT_EQ(sound->suspended[i], 1) << i;
        EXPECT_EQ(sound->wasPlaying[i], i % 2 == 0 ? 1 : 0) << i;
    }
    EXPECT_EQ(IsSoundHandlePlaying(handle), 1) << "a suspended sound still reports playing";
    EXPECT_EQ(IsSoundHandlePlaying(silent), 0);
    EXPECT_EQ(SuspendAllSounds(1), 0);   // a second suspension changes nothing
    EXPECT_EQ(sound->wasPlaying[2], 1);
    ASSERT_EQ(SuspendAllSounds(0), 0);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(SoundBufferGetStatus(&sound->buffers[i]), i % 2 == 0 ? 1 : 0) << i;
        EXPECT_EQ(sound->suspended[i], 0) << i;
    }
}

TEST_F(SoundSystemRunning, ResumedBuffersKeepTheirPositionInSoftwareMix)
{
    SetSoundSoftwareMixMode(1);
    const int handle = CreateSoundHandle(0, 0, 0);
    GiveBuffers(handle, 3, {1});
    SoundRecord *sound = LookupSoundRecord(handle, 0);
    SoundBufferSetPosition(&sound->buffers[1], 4000);
    SuspendAllSounds(1);
    EXPECT_EQ(sound->buffers[1].playing, 0);
    EXPECT_EQ(sound->wasPlaying[1], 1);
    SuspendAllSounds(0);
    EXPECT_EQ(sound->buffers[1].playing, 1);
    EXPECT_EQ(sound->buffers[1].playPosition, 1000);
    EXPECT_EQ(sound->buffers[0].playing, 0);
}

TEST_F(SoundSystemRunning, AutoDeleteWaitsForTheLastBufferToStop)
{
    SetSoundSoftwareMixMode(1);
    const int handle = CreateSoundHandle(0, 0, 0);
    GiveBuffers(handle, 2, {0, 1});
    SoundRecord *sound = LookupSoundRecord(handle, 0);
    ASSERT_EQ(SetSoundHandleAutoDelete(1, handle), 0);
    ASSERT_EQ(SetSoundHandleAutoDelete(1, handle), 0);
    EXPECT_EQ(CountList(SoundSystem.autoDeleteListHead, SoundSystem.autoDeleteListTail), 1);
    DeleteFinishedAutoDeleteSounds();
    EXPECT_NE(LookupSoundRecord(handle, 0), nullptr);
    SoundBufferStop(&sound->buffers[0], 0);
    DeleteFinishedAutoDeleteSounds();
    EXPECT_NE(LookupSoundRecord(handle, 0), nullptr);

    // Suspended while playing: the remembered state keeps it.
    SuspendAllSounds(1);
    DeleteFinishedAutoDeleteSounds();
    EXPECT_NE(LookupSoundRecord(handle, 0), nullptr);
    SuspendAllSounds(0);
    sound->buffers[1].loop = 0;
    SoundBufferMix(&sound->buffers[1], 44100, nullptr);   // runs past its end and stops
    EXPECT_EQ(sound->buffers[1].playing, 0);
    EXPECT_EQ(SetSoundHandleAutoDelete(0, handle), 0);
    DeleteFinishedAutoDeleteSounds();
    EXPECT_NE(LookupSoundRecord(handle, 0), nullptr) << "unmarked handles stay";
    SetSoundHandleAutoDelete(1, handle);
    DeleteFinishedAutoDeleteSounds();
    EXPECT_EQ(LookupSoundRecord(handle, 0), nullptr);
    EXPECT_EQ(CountList(SoundSystem.autoDeleteListHead, SoundSystem.autoDeleteListTail), 0);

    // An invalid buffer among the counted ones keeps the handle.
    const int gap = CreateSoundHandle(0, 0, 0);
    GiveBuffers(gap, 1, {});
    LookupSoundRecord(gap, 0)->bufferCount = 2;
    SetSoundHandleAutoDelete(1, gap);
    DeleteFinishedAutoDeleteSounds();
    EXPECT_NE(LookupSoundRecord(gap, 0), nullptr);
}

TEST_F(SoundSystemRunning, PruneEmptiesThePlayingListInSoftwareMix)
{
    SetSoundSoftwareMixMode(1);
    std::vector<int> handles;
    for (int i = 0; i < 3; ++i) {
        handles.push_back(CreateSoundHandle(1, 0, 0));
        GiveBuffers(handles.back(), 1, {0});
        SoundRecord *sound = LookupSoundRecord(handles.back(), 0);
        InsertHandleListNode(&SoundSystem.playingListHead, &sound->playingNode, handles.back(), sound);
        sound->inPlayingList = 1;
    }
    EXPECT_EQ(PrunePlayingSoundList(), 0);
    EXPECT_EQ(CountList(SoundSystem.playingListHead, SoundSystem.playingListTail), 0);
    for (int handle : handles) EXPECT_EQ(LookupSoundRecord(handle, 0)->inPlayingList, 0);
}

TEST_F(SoundSystemRunning, SoftwareMixModeChangeDeletesAllButKeptSounds)
{
    const int kept = CreateSoundHandle(0, 1, 0);
    const int plain = CreateSoundHandle(0, 0, 0);
    SetSoundSoftwareMixMode(0);   // unchanged: nothing deleted
    EXPECT_NE(LookupSoundRecord(plain, 0), nullptr);
    SetSoundSoftwareMixMode(1);
    EXPECT_EQ(SoundSystemFlags.softwareMixMode, 1);
    EXPECT_EQ(LookupSoundRecord(plain, 0), nullptr);
    EXPECT_NE(LookupSoundRecord(kept, 0), nullptr);
}

TEST_F(SoundSystemRunning, BadHandlesAreRefused)
{
    const int deleted = CreateSoundHandle(0, 0, 0);
    DeleteSoundHandle(deleted);
    const int music = CreateMusicHandle();
    const int font = static_cast<int>((static_cast<uint32_t>(HANDLE_TYPE_FONT) << HANDLE_TYPE_SHIFT) | 1);
    const int loading = CreateSoundHandle(0, 0, 1);
    const int live = CreateSoundHandle(0, 0, 0);
    ASSERT_NE(loading, -1);
    const int softSound = static_cast<int>((static_cast<uint32_t>(HANDLE_TYPE_SOFTSOUND) << HANDLE_TYPE_SHIFT) | 3);
    const int bad[] = {-1, 0, deleted, music, font, softSound};
    for (int handle : bad) {
        EXPECT_EQ(DeleteSoundHandle(handle), -1) << handle;
        EXPECT_EQ(ReleaseSoundHandle(handle), -1) << handle;
        EXPECT_EQ(SetSoundHandleAutoDelete(1, handle), -1) << handle;
        EXPECT_EQ(DeleteSoftSoundHandle(handle), -1) << handle;
    }
    EXPECT_EQ(SetSoundHandleAutoDelete(1, loading), -1);
    EXPECT_EQ(DeleteSoftSoundHandle(live), -1);
    EXPECT_EQ(HandleTypeManagers[HANDLE_TYPE_SOUND].count, 2);
    EXPECT_NE(LookupHandle(music), nullptr);
    EXPECT_EQ(CountList(SoundSystem.autoDeleteListHead, SoundSystem.autoDeleteListTail), 0);
    // A loading sound can still be deleted once its load is over.
    EndHandleAsyncLoad(loading);
    EXPECT_EQ(DeleteSoundHandle(loading, 5), 0);
}

// Create, delete, mark, stop, suspend, resume, pump and delete-all in a seeded
// order, checking every step against a model of which handles live.
TEST_F(SoundSystemRunning, SeededOperationsMatchAModel)
{
    SetSoundSoftwareMixMode(1);
    struct Model {
        bool kept = false;
        bool marked = false;
    };
    std::map<int, Model> live;
    std::vector<int> gone;
    bool suspended = false;
    uint64_t seed = 0x50DD;
    auto pick = [&](auto &container) {
        auto it = container.begin();
        std::advance(it, static_cast<long>(QnTest::SplitMix(seed) % container.size()));
        return it;
    };
    for (int step = 0; step < 10000; ++step) {
        const int op = static_cast<int>(QnTest::SplitMix(seed) % 9);
        if (op <= 1 && live.size() < 64) {
            Model m;
            m.kept = QnTest::SplitMix(seed) % 4 == 0;
            const int handle = CreateSoundHandle(static_cast<int>(QnTest::SplitMix(seed) % 2), m.kept ? 1 : 0, 0);
            ASSERT_NE(handle, -1);
            GiveBuffers(handle, 1, {0});
            live[handle] = m;
        } else if (op == 2 && !live.empty()) {
            auto it = pick(live);
            ASSERT_EQ(DeleteSoundHandle(it->first), 0);
            gone.push_back(it->first);
            live.erase(it);
        } else if (op == 3 && !live.empty()) {
            auto it = pick(live);
            it->second.marked = !it->second.marked;
            ASSERT_EQ(SetSoundHandleAutoDelete(it->second.marked ? 1 : 0, it->first), 0);
        } else if (op == 4 && !live.empty() && !suspended) {
            auto it = pick(live);
            SoundBufferStop(&LookupSoundRecord(it->first, 0)->buffers[0], 0);
        } else if (op == 5) {
            ASSERT_EQ(SuspendAllSounds(suspended ? 0 : 1), 0);
            suspended = !suspended;
        } else if (op == 6) {
            // Marked sounds whose buffer is silent (or was, when suspended) go.
            std::vector<int> finished;
            for (const auto &entry : live) {
                const SoundRecord *sound = LookupSoundRecord(entry.first, 0);
                const bool playing = sound->suspended[0] ? sound->wasPlaying[0] != 0 : sound->buffers[0].playing != 0;
                if (entry.second.marked && !playing) finished.push_back(entry.first);
            }
            ASSERT_EQ(DeleteFinishedAutoDeleteSounds(), 0);
            for (int handle : finished) {
                gone.push_back(handle);
                live.erase(handle);
            }
        } else if (op == 7 && QnTest::SplitMix(seed) % 8 == 0) {
            ASSERT_EQ(DeleteAllSoundHandles(), 0);
            for (auto it = live.begin(); it != live.end();) {
                if (it->second.kept) {
                    ++it;
                } else {
                    gone.push_back(it->first);
                    it = live.erase(it);
                }
            }
        } else if (op == 8 && !gone.empty()) {
            ASSERT_EQ(DeleteSoundHandle(*pick(gone)), -1);
        }
        // The model after every step: what lives is found, what went is not.
        ASSERT_EQ(HandleTypeManagers[HANDLE_TYPE_SOUND].count, static_cast<int>(live.size())) << step;
        if (!gone.empty()) {
            ASSERT_EQ(LookupSoundRecord(gone.back(), 1), nullptr) << step;
        }
        for (const auto &entry : live) {
            const SoundRecord *sound = LookupSoundRecord(entry.first, 0);
            ASSERT_NE(sound, nullptr) << step;
            ASSERT_EQ(sound->deleteWhenStopped, entry.second.marked ? 1 : 0) << step;
        }
    }
}

// The library's own start and end with sound on and no window.
TEST(SoundSystemInLibrary, StartAndEndLogTheOutput)
{
    QnTest::LogCapture log;
    const int before = GetAllocationCount();
    SetSkipWindow(1);
    ASSERT_EQ(InitLibraryLocked(), 0);
    EXPECT_EQ(SoundSystemFlags.setUp, 1);
    EXPECT_EQ(IsSoundOutputReady(), 1);
    const int handle = CreateSoundHandle(0, 0, 0);
    EXPECT_NE(handle, -1);
    EXPECT_EQ(PumpWindowMessagesLocked(), 0);

    // With one processor there is no stream thread: the pump prunes the
    // playing list itself (under DirectSound no buffer has a reverb tail).
    const int saved = WindowState.logicalProcessorCount;
    ASSERT_EQ(ShutdownSoundSystem(), 0);
    WindowState.logicalProcessorCount = 1;
    ASSERT_EQ(SetupSoundSystem(), 0);
    EXPECT_EQ(SoundOutputState.streamThread, nullptr);
    const int spatial = CreateSoundHandle(1, 0, 0);
    SoundSystemRunning::GiveBuffers(spatial, 1, {0});
    SoundRecord *sound = LookupSoundRecord(spatial, 0);
    InsertHandleListNode(&SoundSystem.playingListHead, &sound->playingNode, spatial, sound);
    sound->inPlayingList = 1;
    EXPECT_EQ(PumpWindowMessagesLocked(), 0);
    EXPECT_EQ(sound->inPlayingList, 0);
    EXPECT_EQ(SoundSystem.playingListHead.next, &SoundSystem.playingListTail);
    WindowState.logicalProcessorCount = saved;
    EXPECT_EQ(EndLibraryLocked(), 0);
    SetSkipWindow(0);
    EXPECT_EQ(SoundSystemFlags.setUp, 0);
    EXPECT_EQ(LookupSoundRecord(handle, 1), nullptr);
    const std::wstring all = log.joined();
    const wchar_t *order[] = {L"DirectSound の初期化を行います\n", L"DirectSound インターフェースの取得を行います....  成功\n",
                              L"DirectSound デバイスを列挙します\n", L"DirectSound の初期化は正常に終了しました\n",
                              L"DirectSound の終了処理は正常に終了しました\n"};
    size_t at = 0;
    for (const wchar_t *text : order) {
        const size_t found = all.find(text, at);
        ASSERT_NE(found, std::wstring::npos) << testing::PrintToString(std::wstring(text));
        at = found;
    }
    EXPECT_EQ(GetAllocationCount(), before);
}

} // namespace
