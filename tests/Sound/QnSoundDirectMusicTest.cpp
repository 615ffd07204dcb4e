// DirectMusic output (MIDI modes 1 and 2) under Wine: start-up through
// SetMidiMode with its port lines, sounds on the DirectSound device that
// DirectMusic made, a MIDI piece played, polled and stopped, the restart a
// mode change makes, and the mode's bounds. Wine's DirectMusic plays nothing
// (IsPlaying answers S_FALSE for ever), so the playing rules, the volume
// sent and the failure branches are checked on the real objects with single
// methods replaced in their tables, or with creations refused by a
// CoCreateInstance in the late-bound table that fails the classes asked for.

#include "Base/QnHandle.h"
#include "Base/QnLateBoundApi.h"
#include "QnLogCapture.h"
#include "QnSoundTestSupport.h"
#include "QnSoundTestWave.h"
#include "QnTestRandom.h"
#include "Quarn.h"
#include "Sound/QnSound.h"

#include <gtest/gtest.h>

#include <dmusici.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace Quarn;

namespace {

// The pointer is kept only so that the registration runs during static initialisation, before
// gtest starts; gtest owns the environment and sets the sound library up once before any test here
// runs.
const auto *const Registered = testing::AddGlobalTestEnvironment(new QnTest::SoundLibraryEnvironment);

// RefusingCreate and InjectingCreate compare the class asked of CoCreateInstance against these
// three; an object of any other class passes through unchanged.
constexpr GUID CLSID_Loader = {0xD2AC2892, 0xB39B, 0x11D1, {0x87, 0x04, 0x00, 0x60, 0x08, 0x93, 0xB1, 0xBD}};
constexpr GUID CLSID_Performance = {0xD2AC2881, 0xB39B, 0x11D1, {0x87, 0x04, 0x00, 0x60, 0x08, 0x93, 0xB1, 0xBD}};
constexpr GUID CLSID_Music = {0x636B9F10, 0x0C7D, 0x11D1, {0x95, 0xB2, 0x00, 0x20, 0xAF, 0xDC, 0x74, 0x21}};

// A one-note standard MIDI file.
QnTest::Bytes MidiImage()
{
    return {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 12,
            0x00, 0x90, 0x3C, 0x40, 0x60, 0x80, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00};
}

// Restarts the sound system in `mode`; the library's own start left it in 0.
void RestartIn(int mode)
{
    // Shutting down only when set up lets RestartIn follow a test that left the system down, such
    // as one whose start-up was made to fail.
    if (SoundSystemFlags.setUp) ShutdownSoundSystem();
    // An ASSERT here returns from RestartIn only, not from the calling test, which then goes on
    // with the system in whatever state it was left.
    ASSERT_EQ(SetMidiMode(mode), 0);
    ASSERT_EQ(SetupSoundSystem(), 0);
}

// ---- Replacing single methods of a real object ---------------------------------------------------

// The table slot of a virtual method (the Itanium ABI keeps 1 + its offset).
template <class I, class M>
size_t SlotOf(M I::*method)
{
    // An Itanium member-function pointer is two words: for a virtual method, the first holds 1
    // plus the method's byte offset in the table, and the second holds the this-adjustment.
    struct {
        uintptr_t pointer;
        intptr_t adjustment;
    } raw;
    // Stops the build where a member pointer is not two words, because the layout read below would
    // not hold there.
    static_assert(sizeof raw == sizeof method);
    std::memcpy(&raw, &method, sizeof raw);
    // Only virtual methods are passed here. For example, on a 64-bit build, a method at byte
    // offset 24 gives a first word of 25, and (25 - 1) / 8 gives slot 3.
    return (raw.pointer - 1) / sizeof(void *);
}

// Gives one object a copy of its method table with some entries replaced,
// and puts the original back at the end of the scope.
class PatchedTable {
public:
    // The object's first word is taken as its table pointer, as in any COM object. `slots` must
    // cover every slot that is replaced and every slot the engine calls while the patch is in
    // place, because the copy holds only that many entries.
    PatchedTable(void *object, size_t slots) : object_(static_cast<void ***>(object))
    {
        original_ = *object_;
        copy_.assign(original_, original_ + slots);
        *object_ = copy_.data();
    }
    // Restores the shared table, so the scope must end before the object is released. Every call
    // the engine makes inside the scope goes through the copy.
    ~PatchedTable() { *object_ = original_; }
    PatchedTable(const PatchedTable &) = delete;
    PatchedTable &operator=(const PatchedTable &) = delete;
    template <class F>
    F original(size_t slot) const { return reinterpret_cast<F>(original_[slot]); }
    template <class F>
    void replace(size_t slot, F function) { copy_[slot] = reinterpret_cast<void *>(function); }

private:
    // Points at the object's table-pointer word, so that the destructor can write the original
    // table back into it.
    void ***object_;
    void **original_;
    // Owns the installed table. It is never resized after construction, so the pointer written
    // into the object stays valid.
    std::vector<void *> copy_;
};

IDirectMusicPerformance8 *Performance()
{
    // The engine stores the performance under a type of its own; the cast goes through void * to
    // reach the DirectMusic interface.
    return static_cast<IDirectMusicPerformance8 *>(static_cast<void *>(SoundOutputState.musicPerformance));
}

// Copies every slot up to and including GetParamEx, so any performance method at or before that
// slot can be replaced.
size_t PerformanceSlots() { return SlotOf(&IDirectMusicPerformance8::GetParamEx) + 1; }

// ---- A CoCreateInstance that refuses chosen classes -------------------------------------------------

decltype(LateBoundApi.CoCreateInstance) RealCreate = nullptr;
// Read on every creation for as long as RefusingCreate is installed.
std::vector<GUID> RefusedClasses;

// A refused class gets a null object and REGDB_E_CLASSNOTREG, as if the class were not registered.
// Every other class is forwarded to the saved CoCreateInstance with its arguments unchanged.
HRESULT WINAPI RefusingCreate(REFCLSID classId, LPUNKNOWN outer, DWORD context, REFIID interfaceId, LPVOID *object)
{
    for (const GUID &refused : RefusedClasses) {
        if (IsEqualGUID(classId, refused)) {
            *object = nullptr;
            return REGDB_E_CLASSNOTREG;
        }
    }
    return RealCreate(classId, outer, context, interfaceId, object);
}

// In the tests below the scope closes right after SetupSoundSystem, so the later restart in
// TearDown creates its objects normally.
struct RefusedCreations {
    explicit RefusedCreations(std::vector<GUID> classes)
    {
        RealCreate = LateBoundApi.CoCreateInstance;
        RefusedClasses = std::move(classes);
        LateBoundApi.CoCreateInstance = &RefusingCreate;
    }
    ~RefusedCreations()
    {
        LateBoundApi.CoCreateInstance = RealCreate;
        RefusedClasses.clear();
    }
};

// ---- Failing one DirectMusic call at a time --------------------------------------------------------

// The real objects, created through the late-bound CoCreateInstance, get
// tables with the step under test failing and their Release answers
// recorded, so that the test sees whether every object the engine was given
// went back to no reference. Tables stay alive for the program: an object
// that is gone never looks at its table again.
enum class FailingStep { None, DirectMusic8, InitAudio, GetObject, Download, PlaySegmentEx, GetTime };
// Each injected method reads this when it is called, not when it is installed, so a test can
// switch the failing step between calls on objects that already exist.
FailingStep Failing = FailingStep::None;
// Moving a std::vector keeps its heap buffer, so when the outer vector grows, the data() pointers
// already written into objects stay valid.
std::vector<std::vector<void *>> Tables;
struct Released {
    void *object;
    ULONG count;
    // The kind numbers match the template argument given to CountReleases.
    int kind;    // 0 DirectMusic, 1 performance, 2 loader, 3 segment
    // This starts at 1 for the reference the creation gave. It goes up on each counted AddRef and
    // down on each counted Release.
    int held;    // references taken through this pointer and not given back
};
// Cleared by each test before its start-up, so only that run's objects are judged.
std::vector<Released> LastReleases;

using ReleaseMethod = ULONG(STDMETHODCALLTYPE *)(IUnknown *);

// Copies `slots` entries into a table that lives for the rest of the program, installs it, and
// returns the object's own table so that replacements can call through it.
void **Patch(void *object, size_t slots)
{
    void **original = *static_cast<void ***>(object);
    Tables.emplace_back(original, original + slots);
    *static_cast<void ***>(object) = Tables.back().data();
    return original;
}

// An object already listed has its last count replaced and its held count lowered by one; an
// object not yet listed is added with a held count of 1.
void RecordRelease(void *object, ULONG count, int kind)
{
    for (Released &r : LastReleases) {
        if (r.object == object) {
            r.count = count;
            --r.held;
            return;
        }
    }
    LastReleases.push_back({object, count, kind, 1});
}

// One counting Release per kind of object, calling that kind's own.
template <int Kind>
ReleaseMethod OriginalRelease = nullptr;
// The original Release is called first, so the recorded count is the one that remains after this
// release.
template <int Kind>
ULONG STDMETHODCALLTYPE CountingRelease(IUnknown *self)
{
    const ULONG count = OriginalRelease<Kind>(self);
    RecordRelease(self, count, Kind);
    return count;
}
template <int Kind>
ReleaseMethod OriginalAddRef = nullptr;
// Only objects already listed are counted; the call then goes to that kind's own AddRef.
template <int Kind>
ULONG STDMETHODCALLTYPE CountingAddRef(IUnknown *self)
{
    for (Released &r : LastReleases)
        if (r.object == self) ++r.held;
    return OriginalAddRef<Kind>(self);
}
// Returns the object's own table.
template <int Kind>
void **CountReleases(void *object, size_t slots)
{
    void **original = Patch(object, slots);
    OriginalAddRef<Kind> = reinterpret_cast<ReleaseMethod>(original[1]);
    OriginalRelease<Kind> = reinterpret_cast<ReleaseMethod>(original[2]);
    Tables.back()[1] = reinterpret_cast<void *>(&CountingAddRef<Kind>);
    Tables.back()[2] = reinterpret_cast<void *>(&CountingRelease<Kind>);
    LastReleases.push_back({object, 1, Kind, 1});
    return original;
}

// True only when the list has entries and every object's last recorded count is 0. An empty list
// answers false, so a run in which nothing was injected cannot pass.
bool EverythingReleased()
{
    for (const Released &r : LastReleases)
        if (r.count != 0) return false;
    return !LastReleases.empty();
}

// Counts the engine's calls to the loader's ReleaseObjectByUnknown.
int ReleasedByUnknown = 0;

decltype(LateBoundApi.CoCreateInstance) PlainCreate = nullptr;
// The tables below are saved when objects are created, and each replacement calls through the
// matching one when its step is not the failing one.
void **OriginalMusicTable = nullptr;
void **OriginalPerformanceTable = nullptr;
void **OriginalLoaderTable = nullptr;
void **OriginalSegmentTable = nullptr;

// Refuses every interface asked of the DirectMusic object while its step is chosen; otherwise it
// forwards the call to the object's own QueryInterface.
HRESULT STDMETHODCALLTYPE MusicQueryInterface(IUnknown *self, REFIID iid, void **out)
{
    if (Failing == FailingStep::DirectMusic8) {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    return reinterpret_cast<HRESULT(STDMETHODCALLTYPE *)(IUnknown *, REFIID, void **)>(OriginalMusicTable[0])(self, iid, out);
}

// The replacement's own type is also the original method's signature, so the same arguments are
// passed on unchanged when InitAudio is not the failing step.
HRESULT STDMETHODCALLTYPE FailingInitAudio(IDirectMusicPerformance8 *self, IDirectMusic **music, IDirectSound **sound,
                                           HWND window, DWORD path, DWORD channels, DWORD flags,
                                           DMUS_AUDIOPARAMS *parameters)
{
    if (Failing == FailingStep::InitAudio) return E_FAIL;
    using Method = decltype(&FailingInitAudio);
    return reinterpret_cast<Method>(OriginalPerformanceTable[SlotOf(&IDirectMusicPerformance8::InitAudio)])(
        self, music, sound, window, path, channels, flags, parameters);
}

HRESULT STDMETHODCALLTYPE FailingPlaySegmentEx(IDirectMusicPerformance8 *self, IUnknown *source, WCHAR *name,
                                               IUnknown *transition, DWORD flags, __int64 start,
                                               IDirectMusicSegmentState **state, IUnknown *from, IUnknown *path)
{
    if (Failing == FailingStep::PlaySegmentEx) return E_FAIL;
    using Method = decltype(&FailingPlaySegmentEx);
    return reinterpret_cast<Method>(OriginalPerformanceTable[SlotOf(&IDirectMusicPerformance8::PlaySegmentEx)])(
        self, source, name, transition, flags, start, state, from, path);
}

HRESULT STDMETHODCALLTYPE FailingGetTime(IDirectMusicPerformance8 *self, REFERENCE_TIME *reference, MUSIC_TIME *music)
{
    if (Failing == FailingStep::GetTime) return E_FAIL;
    using Method = decltype(&FailingGetTime);
    return reinterpret_cast<Method>(OriginalPerformanceTable[SlotOf(&IDirectMusicPerformance8::GetTime)])(self, reference,
                                                                                                         music);
}

HRESULT STDMETHODCALLTYPE FailingDownload(IDirectMusicSegment8 *self, IUnknown *performance)
{
    if (Failing == FailingStep::Download) return E_FAIL;
    using Method = decltype(&FailingDownload);
    return reinterpret_cast<Method>(OriginalSegmentTable[SlotOf(&IDirectMusicSegment8::Download)])(self, performance);
}

// A refused GetObject nulls the output and returns a loader error. On success, each segment the
// loader gives is patched too, so that its references are counted (kind 3) and its Download can be
// made to fail.
HRESULT STDMETHODCALLTYPE FailingGetObject(IDirectMusicLoader8 *self, DMUS_OBJECTDESC *description, REFIID iid,
                                           void **out)
{
    if (Failing == FailingStep::GetObject) {
        *out = nullptr;
        return DMUS_E_LOADER_FAILEDCREATE;
    }
    using Method = decltype(&FailingGetObject);
    const HRESULT result =
        reinterpret_cast<Method>(OriginalLoaderTable[SlotOf(&IDirectMusicLoader8::GetObject)])(self, description, iid, out);
    if (SUCCEEDED(result) && *out != nullptr) {
        // The segment's table is copied up to and including Unload.
        OriginalSegmentTable = CountReleases<3>(*out, SlotOf(&IDirectMusicSegment8::Unload) + 1);
        Tables.back()[SlotOf(&IDirectMusicSegment8::Download)] = reinterpret_cast<void *>(&FailingDownload);
    }
    return result;
}

HRESULT STDMETHODCALLTYPE CountingReleaseObjectByUnknown(IDirectMusicLoader8 *self, IUnknown *object)
{
    ++ReleasedByUnknown;
    using Method = decltype(&CountingReleaseObjectByUnknown);
    return reinterpret_cast<Method>(OriginalLoaderTable[SlotOf(&IDirectMusicLoader8::ReleaseObjectByUnknown)])(self,
                                                                                                              object);
}

// The real object is created first. It is then patched according to its class, and objects of any
// other class are returned as they are.
HRESULT WINAPI InjectingCreate(REFCLSID classId, LPUNKNOWN outer, DWORD context, REFIID interfaceId, LPVOID *object)
{
    const HRESULT result = PlainCreate(classId, outer, context, interfaceId, object);
    // A failed creation, or one that gave no object, is passed back without any patching.
    if (FAILED(result) || *object == nullptr) return result;
    if (IsEqualGUID(classId, CLSID_Music)) {
        // Slot 0 of the DirectMusic object's table is QueryInterface, replaced so that its step
        // can refuse.
        OriginalMusicTable = CountReleases<0>(*object, SlotOf(&IDirectMusic8::SetExternalMasterClock) + 1);
        Tables.back()[0] = reinterpret_cast<void *>(&MusicQueryInterface);
    } else if (IsEqualGUID(classId, CLSID_Performance)) {
        // InitAudio, PlaySegmentEx and GetTime are replaced on the performance; each fails only
        // while its own step is chosen.
        OriginalPerformanceTable = CountReleases<1>(*object, PerformanceSlots());
        std::vector<void *> &table = Tables.back();
        table[SlotOf(&IDirectMusicPerformance8::InitAudio)] = reinterpret_cast<void *>(&FailingInitAudio);
        table[SlotOf(&IDirectMusicPerformance8::PlaySegmentEx)] = reinterpret_cast<void *>(&FailingPlaySegmentEx);
        table[SlotOf(&IDirectMusicPerformance8::GetTime)] = reinterpret_cast<void *>(&FailingGetTime);
    } else if (IsEqualGUID(classId, CLSID_Loader)) {
        // The loader's table is copied up to and including LoadObjectFromFile.
        OriginalLoaderTable = CountReleases<2>(*object, SlotOf(&IDirectMusicLoader8::LoadObjectFromFile) + 1);
        Tables.back()[SlotOf(&IDirectMusicLoader8::GetObject)] = reinterpret_cast<void *>(&FailingGetObject);
        Tables.back()[SlotOf(&IDirectMusicLoader8::ReleaseObjectByUnknown)] =
            reinterpret_cast<void *>(&CountingReleaseObjectByUnknown);
    }
    return result;
}

// IsPlaying answering from a list; SetGlobalParam recording the levels.
std::vector<HRESULT> Answers;
// Each call takes the next answer in order, so Answers must hold at least as many answers as there
// are calls.
HRESULT STDMETHODCALLTYPE AnsweringIsPlaying(IDirectMusicPerformance8 *, IDirectMusicSegment *,
                                             IDirectMusicSegmentState *)
{
    const HRESULT answer = Answers.front();
    Answers.erase(Answers.begin());
    return answer;
}
std::vector<long> Sent;
// The size must be 4 bytes, the size of a long on Windows. The level is recorded and S_OK returned
// without passing anything to the performance.
HRESULT STDMETHODCALLTYPE RecordingSetGlobalParam(IDirectMusicPerformance8 *, REFGUID, void *data, DWORD size)
{
    EXPECT_EQ(size, 4u);
    Sent.push_back(*static_cast<long *>(data));
    return S_OK;
}

// Each test ends back in mode 0, whatever mode or failure it left behind.
struct DirectMusicOutput : testing::Test {
    void TearDown() override { RestartIn(0); }
};

// ---- Start-up and sounds ----------------------------------------------------------------------------

TEST_F(DirectMusicOutput, ModeOneBeforeStartUpLogsThePortsAndSoundsPlayOnItsDevice)
{
    // The system the library started is taken down, so that the mode is stored rather than applied
    // by a restart.
    ShutdownSoundSystem();
    ASSERT_EQ(SetMidiMode(1), 0) << "stored while nothing runs";
    QnTest::LogCapture log;
    ASSERT_EQ(SetupSoundSystem(), 0);
    EXPECT_NE(SoundOutputState.musicPerformance, nullptr);
    EXPECT_NE(SoundOutputState.musicLoader, nullptr);
    EXPECT_EQ(SoundOutputState.midiMode, 1);
    EXPECT_TRUE(log.contains(L"DirectSound8 の初期化を行います\n"));
    // Wine lists two output ports.
    EXPECT_GE(log.count(L"Output port  Device0:"), 1);
    EXPECT_GE(log.count(L"Output port  Device1:"), 1);
    EXPECT_TRUE(log.contains(L"DirectSound の初期化は正常に終了しました\n"));

    // The sound is loaded after start-up, so its buffer is made on the DirectSound device that
    // DirectMusic created.
    const QnTest::Bytes wave =
        QnTest::SimpleWave(QnTest::FormatBody(1, 2, 44100, 176400, 4, 16), QnTest::RandomBytes(17640, 0x141));
    const int sound = LoadSoundFromMemImage(wave.data(), static_cast<int>(wave.size()), 1, -1);
    ASSERT_NE(sound, -1);
    EXPECT_EQ(PlaySoundHandle(sound, 1, 1), 0);
    EXPECT_EQ(IsSoundHandlePlaying(sound), 1);
    DeleteSoundHandle(sound);
}

TEST_F(DirectMusicOutput, AMidiPiecePlaysFromMemoryAndStops)
{
    RestartIn(2);
    const QnTest::Bytes midi = MidiImage();
    const int music = OpenMusicImage(midi.data(), static_cast<int>(midi.size()));
    ASSERT_NE(music, -1);
    MusicRecord *record = LookupMusicRecord(music, 0);
    ASSERT_NE(record, nullptr);
    EXPECT_NE(record->segment, nullptr);
    ASSERT_EQ(PlayMusicHandle(music, 1), 0);
    EXPECT_EQ(IsMusicHandlePlaying(music), 1);
    // The reported position is checked only to be non-negative.
    EXPECT_GE(GetMusicHandlePositionMs(music), 0);
    // Wine never reports the piece playing: it keeps its playing field.
    UpdateMusicPlayState();
    // UpdateMusicPlayState leaves the playing field at 1 while the piece has never been seen
    // started.
    EXPECT_EQ(IsMusicHandlePlaying(music), 1);
    EXPECT_EQ(StopMusicHandle(music), 0);
    EXPECT_EQ(IsMusicHandlePlaying(music), 0);
    EXPECT_EQ(DeleteHandle(music), 0);
}

TEST_F(DirectMusicOutput, IsPlayingAnswersDriveThePlayingFieldOnlyOnceStartedWasSeen)
{
    RestartIn(1);
    const QnTest::Bytes midi = MidiImage();
    const int music = OpenMusicImage(midi.data(), static_cast<int>(midi.size()));
    ASSERT_NE(music, -1);
    ASSERT_EQ(PlayMusicHandle(music, 1), 0);
    // Tracing the four answers: the first two S_FALSE keep the field at 1 because no start has
    // been seen yet, S_OK marks the start, and the final S_FALSE then clears the field to 0.
    Answers = {S_FALSE, S_FALSE, S_OK, S_FALSE};
    {
        // The patch is scoped so that the real IsPlaying is back before StopMusicHandle and
        // DeleteHandle.
        PatchedTable table(Performance(), PerformanceSlots());
        table.replace(SlotOf(&IDirectMusicPerformance8::IsPlaying), &AnsweringIsPlaying);
        std::vector<int> playing;
        for (int i = 0; i < 4; ++i) {
            UpdateMusicPlayState();
            playing.push_back(IsMusicHandlePlaying(music));
        }
        EXPECT_EQ(playing, (std::vector<int>{1, 1, 1, 0}));
    }
    StopMusicHandle(music);
    DeleteHandle(music);
}

TEST_F(DirectMusicOutput, TheMasterVolumeFollowsTheMusicVolume)
{
    RestartIn(1);
    Sent.clear();
    // The table lives to the end of the body; TearDown's restart runs after its destructor has
    // restored the original.
    PatchedTable table(Performance(), PerformanceSlots());
    table.replace(SlotOf(&IDirectMusicPerformance8::SetGlobalParam), &RecordingSetGlobalParam);
    const int master = SoundOutputState.musicMasterVolume;
    EXPECT_EQ(master, 0) << "what Wine reads";
    // 255 sends the master level itself. Any other volume scales the span from -10000 up to the
    // master by volume / 256: with a master of 0, 0 gives -10000 and 128 gives -5000.
    WinSetMusicVolume(255);
    WinSetMusicVolume(0);
    WinSetMusicVolume(128);
    SoundOutputState.musicMasterVolume = -1000;
    // With a master of -1000 the span is 9000 wide, and 9000 / 256 x 100 = 3515.625, which
    // truncates to 3515, so -6485 is sent.
    WinSetMusicVolume(100);   // trunc(9000 / 256 x 100) - 10000
    // The level Wine reported is put back for the rest of the run.
    SoundOutputState.musicMasterVolume = master;
    EXPECT_EQ(Sent, (std::vector<long>{master, -10000, -5000, -6485}));
}

// ---- Falling back and failing ------------------------------------------------------------------------

TEST_F(DirectMusicOutput, WithoutALoaderOrPerformanceTheSequencerModeStartsOnDirectSound)
{
    // Each refused class gets its own start-up from a shut-down system.
    for (const GUID &refused : {CLSID_Loader, CLSID_Performance}) {
        ShutdownSoundSystem();
        ASSERT_EQ(SetMidiMode(1), 0);
        QnTest::LogCapture log;
        {
            RefusedCreations refusing({refused});
            ASSERT_EQ(SetupSoundSystem(), 0);
        }
        // Losing either object still leaves a working start-up, but in mode 0 with no music
        // objects kept.
        EXPECT_EQ(SoundOutputState.midiMode, 0);
        EXPECT_EQ(SoundOutputState.musicLoader, nullptr);
        EXPECT_EQ(SoundOutputState.musicPerformance, nullptr);
        if (IsEqualGUID(refused, CLSID_Loader)) {
            EXPECT_TRUE(log.contains(L"DirectMusicLoader8 オブジェクトの作成に失敗しました\n"));
            EXPECT_TRUE(log.contains(L"前バージョンでの初期化処理に移ります\n"));
        } else {
            EXPECT_TRUE(log.contains(L"DirectMusicPerformance オブジェクトの作成に失敗しました\n"));
        }
        EXPECT_TRUE(log.contains(L"DirectSound インターフェースの取得を行います....  "));
        EXPECT_TRUE(log.contains(L"DirectSound の初期化は正常に終了しました\n"));
    }
}

TEST_F(DirectMusicOutput, WithoutDirectMusicStartUpFailsAndKeepsNothing)
{
    ShutdownSoundSystem();
    ASSERT_EQ(SetMidiMode(2), 0);
    QnTest::LogCapture log;
    {
        RefusedCreations refusing({CLSID_Music});
        // Without the DirectMusic object, mode 2 start-up fails outright instead of falling back.
        EXPECT_EQ(SetupSoundSystem(), -1);
    }
    EXPECT_TRUE(log.contains(L"DirectMusic オブジェクトの取得に失敗しました\n"));
    EXPECT_EQ(SoundOutputState.musicLoader, nullptr);
    EXPECT_EQ(SoundOutputState.musicPerformance, nullptr);
    EXPECT_EQ(IsSoundOutputReady(), 0);
    EXPECT_EQ(SoundSystemFlags.setUp, 0);
}

// Start-up with one step failing: the Part's line, -1, and nothing kept.
TEST_F(DirectMusicOutput, AFailedStartUpStepReleasesEverythingItMade)
{
    struct Case {
        FailingStep step;
        const wchar_t *line;
    };
    const Case cases[] = {
        {FailingStep::DirectMusic8, L"DirectMusic8 オブジェクトの取得に失敗しました\n"},
        {FailingStep::InitAudio, L"DirectMusicPerformanceオブジェクトの初期化に失敗しました\n"},
    };
    for (const Case &c : cases) {
        ShutdownSoundSystem();
        ASSERT_EQ(SetMidiMode(1), 0);
        QnTest::LogCapture log;
        LastReleases.clear();
        Failing = c.step;
        // The injecting CoCreateInstance is in place only for this start-up and is removed before
        // any of the checks.
        PlainCreate = LateBoundApi.CoCreateInstance;
        LateBoundApi.CoCreateInstance = &InjectingCreate;
        EXPECT_EQ(SetupSoundSystem(), -1);
        LateBoundApi.CoCreateInstance = PlainCreate;
        Failing = FailingStep::None;
        EXPECT_TRUE(log.contains(c.line)) << static_cast<int>(c.step);
        // At least three objects are expected, each of which must have reached a count of 0.
        EXPECT_GE(LastReleases.size(), 3u) << "loader, performance, DirectMusic";
        EXPECT_TRUE(EverythingReleased()) << static_cast<int>(c.step);
        EXPECT_EQ(IsSoundOutputReady(), 0);
    }
}

// Music with one call failing; the end then releases every object to none.
TEST_F(DirectMusicOutput, FailingMusicCallsAreReportedAndTheEndReleasesEveryObject)
{
    ShutdownSoundSystem();
    ASSERT_EQ(SetMidiMode(2), 0);
    LastReleases.clear();
    ReleasedByUnknown = 0;
    PlainCreate = LateBoundApi.CoCreateInstance;
    LateBoundApi.CoCreateInstance = &InjectingCreate;
    ASSERT_EQ(SetupSoundSystem(), 0);
    const QnTest::Bytes midi = MidiImage();
    {
        QnTest::LogCapture log;
        // A refused GetObject makes the open fail with -1 and logs its line.
        Failing = FailingStep::GetObject;
        EXPECT_EQ(OpenMusicImage(midi.data(), static_cast<int>(midi.size())), -1);
        EXPECT_TRUE(log.contains(L"ミュージックデータから DirectMusicSegment8 を取得する処理が失敗しました\n"));
    }
    // A failed download is not looked at: the piece opens and is released.
    Failing = FailingStep::Download;
    // Even with Download failing, the piece opens and its segment is counted; it is released at
    // shutdown like the others.
    const int downloaded = OpenMusicImage(midi.data(), static_cast<int>(midi.size()));
    EXPECT_NE(downloaded, -1);
    Failing = FailingStep::None;
    const int music = OpenMusicImage(midi.data(), static_cast<int>(midi.size()));
    ASSERT_NE(music, -1);
    Failing = FailingStep::PlaySegmentEx;
    // PlaySegmentEx is refused, so the play returns -1 and the playing field stays 0.
    EXPECT_EQ(PlayMusicHandle(music, 3), -1) << "a refused play is not a playing piece";
    EXPECT_EQ(IsMusicHandlePlaying(music), 0);
    Failing = FailingStep::GetTime;
    // A failing GetTime does not stop the play; the recorded start time is simply 0.
    EXPECT_EQ(PlayMusicHandle(music, 1), 0);
    EXPECT_EQ(LookupMusicRecord(music, 0)->startTime, 0);
    Failing = FailingStep::None;
    EXPECT_EQ(StopMusicHandle(music), 0);
    // Shutdown runs while the objects still carry their counting tables, so every final Release is
    // recorded.
    ShutdownSoundSystem();
    LateBoundApi.CoCreateInstance = PlainCreate;
    // There are two segment entries, from the download-failed piece and `music`; the refused
    // GetObject made none.
    EXPECT_GE(LastReleases.size(), 5u) << "loader, performance, DirectMusic, two segments";
    // Wine's loader keeps its own reference to a segment it made from memory
    // (given back when the loader goes, through another of the segment's
    // interfaces): a segment counts as released when every reference taken
    // through the pointer the engine holds was given back.
    for (const Released &r : LastReleases) {
        // Segments are judged by their held count; every other kind is judged by the count its
        // last Release returned.
        if (r.kind == 3)
            EXPECT_EQ(r.held, 0);
        else
            EXPECT_EQ(r.count, 0u) << "kind " << r.kind;
    }
    // The loader was asked once for each of the two segments that opened.
    EXPECT_EQ(ReleasedByUnknown, 2);
}

// ---- The mode ------------------------------------------------------------------------------------------

TEST_F(DirectMusicOutput, AModeChangeRestartsTheSoundSystemAndTheSameModeKeepsHandles)
{
    // Modes outside 0 to 2 are refused, and the stored mode stays 0.
    EXPECT_EQ(SetMidiMode(3), -1);
    EXPECT_EQ(SetMidiMode(-1), -1);
    EXPECT_EQ(SoundOutputState.midiMode, 0);
    const QnTest::Bytes wave =
        QnTest::SimpleWave(QnTest::FormatBody(1, 1, 22050, 44100, 2, 16), QnTest::RandomBytes(4410, 0x2));
    const int before = LoadSoundFromMemImage(wave.data(), static_cast<int>(wave.size()), 1, -1);
    ASSERT_NE(before, -1);
    QnTest::LogCapture log;
    ASSERT_EQ(SetMidiMode(2), 0);
    // Changing the mode restarts the system, so a handle loaded before the change no longer
    // exists.
    EXPECT_EQ(IsSoundHandlePlaying(before), -1) << "handles of the old output are gone";
    EXPECT_TRUE(log.contains(L"DirectSound8 の初期化を行います\n"));
    EXPECT_NE(SoundOutputState.musicPerformance, nullptr);
    const int after = LoadSoundFromMemImage(wave.data(), static_cast<int>(wave.size()), 1, -1);
    ASSERT_NE(after, -1);
    EXPECT_EQ(SetMidiMode(2), 0);
    // Asking for the mode already in use does not restart, so the handle made after the change
    // survives.
    EXPECT_NE(IsSoundHandlePlaying(after), -1) << "the same mode keeps every handle";
    DeleteSoundHandle(after);
}

} // namespace
