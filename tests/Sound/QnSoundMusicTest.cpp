// "Music" handles and the background music under the real window: the MCI
// sequencer as Wine has it (it opens MIDI files, never reports their end,
// and refuses WAVE data, which then plays as a sound), and a recording stand-in
// for mciSendCommandW that answers as the test says and sends the end
// notification to the window, for looping, ending, waiting and refusing
// pieces; loading (queued too), the sound-as-music loader, the resource entry
// points and bad input.

#include "Base/QnLateBoundApi.h"
#include "Base/QnMemory.h"
#include "QnLogCapture.h"
#include "QnSoundTestWave.h"
#include "QnTestRandom.h"
#include "Quarn.h"
#include "Sound/QnSound.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <mmsystem.h>

#include <string>
#include <vector>

using namespace Quarn;

namespace {

// A one-note standard MIDI file.
QnTest::Bytes MidiImage()
{
    return {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 12,
            0x00, 0x90, 0x3C, 0x40, 0x60, 0x80, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00};
}

QnTest::Bytes WaveImage()
{
    return QnTest::SimpleWave(QnTest::FormatBody(1, 1, 44100, 88200, 2, 16), QnTest::RandomBytes(8820, 0x140));
}

// GetFileAttributesW fails for any reason, not only absence, so a path that cannot be queried also
// counts as missing.
bool FileExists(const wchar_t *path) { return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

// ---- The recording sequencer ------------------------------------------------------------

struct MciCall {
    // The message that was sent.
    UINT message;
    // The flags exactly as passed, so tests can compare the whole set, for example MCI_NOTIFY
    // alone against MCI_NOTIFY | MCI_FROM.
    DWORD_PTR flags;
    // Set only for MCI_PLAY: dwFrom when MCI_FROM is set, 0xFFFFFFFF when it is not. Every other
    // message records 0.
    DWORD from;
};

struct FakeSequencer {
    std::vector<MciCall> calls;
    MCIERROR openResult = 0;
    DWORD_PTR port = 0xFFFF;
    bool notifyOnPlay = false;   // the piece "ends" as soon as it is played

    // Counts recorded calls with this message, for example 4 plays after a start and three
    // restarts.
    int count(UINT message) const
    {
        int n = 0;
        for (const MciCall &c : calls) n += c.message == message ? 1 : 0;
        return n;
    }
};
FakeSequencer *Fake = nullptr;

// Stands in for mciSendCommandW and ignores the device ID. Every call is recorded after the
// switch, including a failed open. Only MCI_OPEN can fail, by returning openResult; every other
// message returns 0.
MCIERROR WINAPI FakeMciSendCommand(MCIDEVICEID, UINT message, DWORD_PTR flags, DWORD_PTR parameters)
{
    MciCall call = {message, flags, 0};
    switch (message) {
    case MCI_OPEN:
        if (Fake->openResult != 0) break;
        // Device 7 is also the lParam of every posted notification, so opens and ends refer to the
        // same device.
        reinterpret_cast<MCI_OPEN_PARMSW *>(parameters)->wDeviceID = 7;
        break;
    // Answers every status item with the port, whatever dwItem asked for.
    case MCI_STATUS: reinterpret_cast<MCI_STATUS_PARMS *>(parameters)->dwReturn = Fake->port; break;
    case MCI_PLAY: {
        auto *play = reinterpret_cast<MCI_PLAY_PARMS *>(parameters);
        call.from = (flags & MCI_FROM) ? play->dwFrom : 0xFFFFFFFF;
        // Posting rather than calling the window means the end arrives only when the library next
        // pumps messages, as a waiting play must.
        if (Fake->notifyOnPlay)
            PostMessageW(reinterpret_cast<HWND>(play->dwCallback), MM_MCINOTIFY, MCI_NOTIFY_SUCCESSFUL, 7);
        break;
    }
    default: break;
    }
    Fake->calls.push_back(call);
    return message == MCI_OPEN ? Fake->openResult : 0;
}

// The library with its window for the whole program: the sequencer's
// notifications come to the window.
struct MusicLibrary : testing::Environment {
    void SetUp() override
    {
        SetRunWhileInactive(1);
        ChangeWindowMode(1);
        ASSERT_EQ(InitLibraryLocked(), 0);
        ASSERT_EQ(IsSoundOutputReady(), 1);
    }
    void TearDown() override
    {
        // Shuts the library down before undoing the run-while-inactive setting that setup turned
        // on.
        EndLibraryLocked();
        SetRunWhileInactive(0);
    }
};
// Registration happens during static initialisation, before any test runs. Google Test owns and
// deletes the environment.
const auto *const Registered = testing::AddGlobalTestEnvironment(new MusicLibrary);

struct Music : testing::Test {
    QnTest::TemporaryFolder folder;
    // Stops the background before deleting handles, so no test leaves a playing piece, a temporary
    // MIDI file or live handles to the next one.
    void TearDown() override
    {
        StopBackgroundMusic();
        DeleteAllMusicHandles();
        DeleteAllSoundHandles();
    }
    // Writes the bytes into the test's temporary folder and returns the full path for the loaders.
    std::wstring Write(const wchar_t *name, const QnTest::Bytes &bytes)
    {
        const std::wstring path = folder.file(name);
        QnTest::WriteWholeFile(path, bytes);
        return path;
    }
};

// The stand-in for the scope of a test.
struct FakeMusic : Music {
    FakeSequencer fake;
    decltype(LateBoundApi.mciSendCommandW) saved = nullptr;
    void SetUp() override
    {
        Fake = &fake;
        saved = LateBoundApi.mciSendCommandW;
        LateBoundApi.mciSendCommandW = &FakeMciSendCommand;
    }
    void TearDown() override
    {
        Music::TearDown();
        LateBoundApi.mciSendCommandW = saved;
        Fake = nullptr;
    }
    // Posts the end notification the sequencer would send for device 7, then pumps so the library
    // has handled it before the test checks.
    static void Notify()
    {
        PostMessageW(GetMainHwnd(), MM_MCINOTIFY, MCI_NOTIFY_SUCCESSFUL, 7);
        PumpWindowMessagesLocked();
    }
};

// ---- Wine's sequencer --------------------------------------------------------------------

TEST_F(Music, AMidiFileOpensTheSequencerThroughATemporaryFileThatAStopDeletes)
{
    // Uses the real sequencer, so everything here depends on the shown MIDI image being accepted.
    const std::wstring path = Write(L"t.mid", MidiImage());
    ASSERT_EQ(PlayMusicFileW(path.c_str(), 1), 0);
    EXPECT_EQ(MusicState.backgroundIsSound, 0);
    EXPECT_EQ(IsBackgroundMusicPlaying(), 1);
    EXPECT_EQ(IsMusicHandlePlaying(MusicState.backgroundHandle), 1);
    // The path is copied before the stop, which deletes the file it names.
    const std::wstring temporary = SoundOutputState.temporaryMidiPath;
    ASSERT_FALSE(temporary.empty());
    EXPECT_TRUE(FileExists(temporary.c_str()));
    EXPECT_EQ(GetBackgroundMusicPositionMs(), 0) << "Wine's sequencer stays at 0";
    ASSERT_EQ(StopBackgroundMusic(), 0);
    EXPECT_FALSE(FileExists(temporary.c_str()));
    EXPECT_EQ(IsBackgroundMusicPlaying(), 0);
    EXPECT_EQ(MusicState.backgroundHandle, 0);
    // With no background left, the position query reports -1 rather than 0.
    EXPECT_EQ(GetBackgroundMusicPositionMs(), -1);
}

TEST_F(Music, WaveDataPlaysAsASoundThatBecomesTheBackground)
{
    // The image form: the new "Music" handle is the background when the
    // sequencer refuses it, and is deleted for the sound that replaces it.
    const QnTest::Bytes wave = WaveImage();
    // The sequencer refuses WAVE data, so the library falls back to a sound handle and marks the
    // background as a sound.
    ASSERT_EQ(PlayMusicImage(wave.data(), static_cast<int>(wave.size()), 3), 0);
    ASSERT_EQ(MusicState.backgroundIsSound, 1);
    const int first = MusicState.backgroundHandle;
    SoundRecord *sound = LookupSoundRecord(first, 0);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(IsBackgroundMusicPlaying(), 1);
    // Volume 128 set on the background reaches the sound's first channel, both as the 0–255 value
    // and as the level converted from it.
    ASSERT_EQ(SetBackgroundMusicVolume(128), 0);
    EXPECT_EQ(sound->channelVolume255[0], 128);
    EXPECT_EQ(sound->channelVolume[0], VolumeLevelFrom255(128));

    // The file form, a second background: the first is deleted.
    const std::wstring path = Write(L"m.wav", wave);
    ASSERT_EQ(PlayMusicFileW(path.c_str(), 1), 0);
    // Starting a second background deleted the first sound rather than leaving it playing.
    EXPECT_EQ(LookupSoundRecord(first, 1), nullptr);
    ASSERT_EQ(MusicState.backgroundIsSound, 1);
    const int second = MusicState.backgroundHandle;
    ASSERT_NE(LookupSoundRecord(second, 0), nullptr);
    // A WAVE file played as music is held as a stream image, not streamed from the file.
    EXPECT_EQ(LookupSoundRecord(second, 0)->files[0].dataType, SOUND_DATA_TYPE_STREAM_IMAGE);
    ASSERT_EQ(StopBackgroundMusic(), 0);
    EXPECT_EQ(LookupSoundRecord(second, 1), nullptr);
    EXPECT_EQ(MusicState.backgroundHandle, 0);
}

TEST_F(Music, StoppingAnyMusicHandleStopsASoundBackground)
{
    // The MIDI handle is opened but never played; the WAVE image then becomes a sound background.
    const QnTest::Bytes midi = MidiImage(), wave = WaveImage();
    const int music = OpenMusicImage(midi.data(), static_cast<int>(midi.size()));
    ASSERT_NE(music, -1);
    ASSERT_EQ(PlayMusicImage(wave.data(), static_cast<int>(wave.size()), 1), 0);
    const int sound = MusicState.backgroundHandle;
    ASSERT_EQ(MusicState.backgroundIsSound, 1);
    EXPECT_EQ(IsMusicHandlePlaying(music), IsSoundHandlePlaying(sound)) << "the sound is what plays";
    // Stopping an unrelated music handle still stops and deletes the sound background.
    ASSERT_EQ(StopMusicHandle(music), 0);
    EXPECT_EQ(LookupSoundRecord(sound, 1), nullptr);
    EXPECT_EQ(MusicState.backgroundHandle, 0);
}

// ---- The recording sequencer -------------------------------------------------------------

TEST_F(FakeMusic, ALoopingPieceRestartsFromTheTopAtEachEnd)
{
    const QnTest::Bytes midi = MidiImage();
    const int music = OpenMusicImage(midi.data(), static_cast<int>(midi.size()));
    ASSERT_NE(music, -1);
    // The first start sends MCI_NOTIFY alone, so it plays from the current position.
    ASSERT_EQ(PlayMusicHandle(music, 3), 0);
    ASSERT_EQ(fake.count(MCI_PLAY), 1);
    EXPECT_EQ(fake.calls.back().flags, static_cast<DWORD_PTR>(MCI_NOTIFY));
    // Each of three ends triggers a restart, giving 1 + 3 = 4 plays. The last one carries MCI_FROM
    // with position 0.
    for (int end = 0; end < 3; ++end) {
        Notify();
        EXPECT_EQ(IsMusicHandlePlaying(music), 1);
    }
    ASSERT_EQ(fake.count(MCI_PLAY), 4);
    EXPECT_EQ(fake.calls.back().flags, static_cast<DWORD_PTR>(MCI_NOTIFY | MCI_FROM));
    EXPECT_EQ(fake.calls.back().from, 0u);
    EXPECT_EQ(fake.count(MCI_CLOSE), 0);
    ASSERT_EQ(StopMusicHandle(music), 0);
    // Closing also removes the temporary MIDI file, which the final check confirms.
    EXPECT_EQ(fake.count(MCI_CLOSE), 1) << "a stop closes instead of restarting";
    EXPECT_EQ(IsMusicHandlePlaying(music), 0);
    EXPECT_FALSE(FileExists(SoundOutputState.temporaryMidiPath));
}

TEST_F(FakeMusic, APieceThatEndsClosesTheDevice)
{
    const QnTest::Bytes midi = MidiImage();
    const int music = OpenMusicImage(midi.data(), static_cast<int>(midi.size()));
    ASSERT_NE(music, -1);
    ASSERT_EQ(PlayMusicHandle(music, 1), 0);
    EXPECT_EQ(IsMusicHandlePlaying(music), 1);
    // Under play type 1 the single end closes the device, and the play count stays at 1 with no
    // restart.
    Notify();
    EXPECT_EQ(fake.count(MCI_CLOSE), 1);
    EXPECT_EQ(IsMusicHandlePlaying(music), 0);
    EXPECT_EQ(fake.count(MCI_PLAY), 1);
}

TEST_F(FakeMusic, AWaitingPlayReturnsAtTheEndAndLeavesNoBackground)
{
    fake.notifyOnPlay = true;
    const std::wstring path = Write(L"w.mid", MidiImage());
    ASSERT_EQ(PlayMusicFileW(path.c_str(), 0), 0);
    EXPECT_EQ(MusicState.backgroundHandle, 0);
    EXPECT_EQ(IsBackgroundMusicPlaying(), 0);
    EXPECT_EQ(fake.count(MCI_CLOSE), 1);
}

TEST_F(FakeMusic, ASequencerOffTheMapperIsRefusedAndItsFileDeleted)
{
    QnTest::LogCapture log;
    struct Case {
        DWORD_PTR port;
        const wchar_t *line;
    };
    const QnTest::Bytes midi = MidiImage();
    const int music = OpenMusicImage(midi.data(), static_cast<int>(midi.size()));
    ASSERT_NE(music, -1);
    // Any port other than 0xFFFF makes the start fail after open: the device is closed, no play is
    // sent and the temporary file is removed.
    fake.port = 0x0001;
    EXPECT_EQ(PlayMusicHandle(music, 1), -1);
    EXPECT_EQ(fake.count(MCI_CLOSE), 1);
    EXPECT_EQ(fake.count(MCI_PLAY), 0);
    EXPECT_FALSE(FileExists(SoundOutputState.temporaryMidiPath));
    EXPECT_EQ(IsMusicHandlePlaying(music), 0);
    bool logged = false;
    for (const std::wstring &entry : log.entries())
        logged = logged || entry.find(L"ＭＩＤＩ演奏開始処理でエラーが起きました２\n") != std::wstring::npos;
    EXPECT_TRUE(logged);
}

// ---- Loading ----------------------------------------------------------------------------------

TEST_F(Music, FilesAndImagesLoadDirectlyAndQueued)
{
    const QnTest::Bytes midi = MidiImage();
    const std::wstring path = Write(L"q.mid", midi);
    // Both the direct and the queued paths must give the same record once WaitHandleAsyncLoad has
    // returned.
    for (int asyncFlag : {0, 1}) {
        SCOPED_TRACE(asyncFlag);
        const int fromFile = OpenMusicFileWithFlag(path.c_str(), asyncFlag);
        const int fromImage = OpenMusicImageWithFlag(midi.data(), static_cast<int>(midi.size()), asyncFlag);
        ASSERT_NE(fromFile, -1);
        ASSERT_NE(fromImage, -1);
        WaitHandleAsyncLoad(fromFile);
        WaitHandleAsyncLoad(fromImage);
        for (int handle : {fromFile, fromImage}) {
            MusicRecord *music = LookupMusicRecord(handle, 0);
            ASSERT_NE(music, nullptr);
            // The record holds a copy of all the image bytes, starts at volume 255 and is not
            // playing.
            EXPECT_EQ(music->dataSize, static_cast<int>(midi.size()));
            EXPECT_EQ(std::memcmp(music->data, midi.data(), midi.size()), 0);
            EXPECT_EQ(music->volume, 255);
            EXPECT_EQ(music->playing, 0);
        }
    }
    QnTest::LogCapture log;
    // A missing file gives -1 and a log entry starting with the shown prefix.
    EXPECT_EQ(OpenMusicFileW(folder.file(L"none.mid").c_str()), -1);
    bool logged = false;
    for (const std::wstring &entry : log.entries())
        logged = logged || entry.find(L"Music File Open Error : ") != std::wstring::npos;
    EXPECT_TRUE(logged);
}

TEST_F(Music, ASoundAsMusicStreamsAWaveFileAndKeepsOtherImages)
{
    const QnTest::Bytes wave = WaveImage();
    // The loader's own data type must not leak: the global setting is read before the loop and
    // checked again after each load.
    ASSERT_EQ(SetCreateSoundDataType(1), 0);
    const int before = GetCreateSoundDataType();
    struct Case {
        const wchar_t *name;
        int dataType;
    };
    // The extension check ignores case: both .WAV spellings stream from the file, while .mp3 is
    // held as a stream image.
    for (const Case &c : {Case{L"A.WAV", SOUND_DATA_TYPE_STREAM_FILE}, Case{L"b.Wav", SOUND_DATA_TYPE_STREAM_FILE},
                          Case{L"a.mp3", SOUND_DATA_TYPE_STREAM_IMAGE}}) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.name)));
        const int handle = LoadSoundFileAsMusicW(Write(c.name, wave).c_str());
        ASSERT_NE(handle, -1);
        SoundRecord *sound = LookupSoundRecord(handle, 0);
        ASSERT_NE(sound, nullptr);
        EXPECT_EQ(sound->streamFlag, 1);
        EXPECT_EQ(sound->files[0].dataType, c.dataType);
        EXPECT_EQ(GetCreateSoundDataType(), before);
        DeleteSoundHandle(handle);
    }
}

TEST_F(Music, ResourcesLoadAndPlay)
{
    // Integer resource IDs. Each entry point is tried in its wide and ANSI forms.
    const wchar_t *wave = MAKEINTRESOURCEW(101), *midi = MAKEINTRESOURCEW(102);
    const int sound = LoadSoundFromResourceW(wave, L"WAVE", 2);
    ASSERT_NE(sound, -1);
    EXPECT_EQ(PlaySoundHandle(sound, 3, 1), 0);
    EXPECT_EQ(IsSoundHandlePlaying(sound), 1);
    EXPECT_NE(LoadSoundFromResource(MAKEINTRESOURCEA(101), "WAVE", 1), -1);
    for (int asyncFlag : {0, 1}) {
        const int music = LoadMusicFromResourceEx(midi, L"MIDI", asyncFlag);
        ASSERT_NE(music, -1);
        WaitHandleAsyncLoad(music);
        ASSERT_NE(LookupMusicRecord(music, 0), nullptr) << asyncFlag;
        // The loaded MIDI resource is expected to be 34 bytes.
        EXPECT_EQ(LookupMusicRecord(music, 0)->dataSize, 34);
    }
    EXPECT_NE(LoadMusicFromResource(MAKEINTRESOURCEA(102), "MIDI"), -1);
    ASSERT_EQ(PlayMusicFromResourceW(midi, L"MIDI", 1), 0);
    EXPECT_EQ(IsBackgroundMusicPlaying(), 1);
    EXPECT_EQ(MusicState.backgroundIsSound, 0);
    // What is not there.
    const wchar_t *missing[] = {MAKEINTRESOURCEW(999), L"NOTHING"};
    for (const wchar_t *name : missing) {
        EXPECT_EQ(LoadSoundFromResourceW(name, L"WAVE", 1), -1);
        EXPECT_EQ(LoadMusicFromResourceEx(name, L"MIDI", 0), -1);
        EXPECT_EQ(PlayMusicFromResourceW(name, L"MIDI", 1), -1);
        // Queued, the handle comes first and goes when its load fails.
        const int queued = LoadMusicFromResourceEx(name, L"MIDI", 1);
        ASSERT_NE(queued, -1);
        WaitHandleAsyncLoad(queued);
        EXPECT_EQ(LookupMusicRecord(queued, 1), nullptr);
    }
    EXPECT_EQ(PlayMusicFromResource("NOTHING", "MIDI", 1), -1);
}

// ---- Bad input --------------------------------------------------------------------------------

TEST_F(Music, BadHandlesPathsAndImagesAreRefusedWithoutHarm)
{
    const QnTest::Bytes wave = WaveImage();
    const int sound = LoadSoundFromMemImage(wave.data(), static_cast<int>(wave.size()), 1, -1);
    const QnTest::Bytes midi = MidiImage();
    const int deleted = OpenMusicImage(midi.data(), static_cast<int>(midi.size()));
    ASSERT_NE(sound, -1);
    ASSERT_NE(deleted, -1);
    ASSERT_EQ(DeleteHandle(deleted), 0);
    // No handle, zero, a sound handle and a deleted music handle are each refused by every music
    // call.
    for (int handle : {-1, 0, sound, deleted}) {
        SCOPED_TRACE(handle);
        EXPECT_EQ(PlayMusicHandle(handle, 1), -1);
        EXPECT_EQ(StopMusicHandle(handle), -1);
        EXPECT_EQ(IsMusicHandlePlaying(handle), -1);
        EXPECT_EQ(GetMusicHandlePositionMs(handle), -1);
        EXPECT_EQ(SetMusicHandleVolume(100, handle), -1);
    }
    EXPECT_EQ(OpenMusicImage(nullptr, 10), -1);
    EXPECT_EQ(OpenMusicImage(midi.data(), -1), -1);
    for (size_t units : {2047u, 2049u}) {
        // The path is padded with 'x' to exactly the given length: with a 40-unit folder, 2047 −
        // 40 − 1 = 2006 characters plus the backslash give 2047.
        const std::wstring path = folder.path() + L"\\" + std::wstring(units - folder.path().size() - 1, L'x');
        EXPECT_EQ(OpenMusicFileW(path.c_str()), -1);
        EXPECT_EQ(PlayMusicFileW(path.c_str(), 1), -1);
        EXPECT_EQ(LoadSoundFileAsMusicW(path.c_str()), -1);
    }
    // Empty, cut and damaged MIDI images: opened or refused, never a crash.
    uint64_t seed = 0x140;
    for (int i = 0; i < 24; ++i) {
        QnTest::Bytes image = MidiImage();
        // Cuts the image to a random length from 0 up to its full 34 bytes.
        image.resize(QnTest::SplitMix(seed) % (image.size() + 1));
        for (uint8_t &b : image)
            if (QnTest::SplitMix(seed) % 5 == 0) b = static_cast<uint8_t>(QnTest::SplitMix(seed));
        const int result = PlayMusicImage(image.data(), static_cast<int>(image.size()), 1);
        EXPECT_TRUE(result == 0 || result == -1);
        // Stopping after each try leaves no background behind, which the final check confirms.
        StopBackgroundMusic();
    }
    EXPECT_EQ(MusicState.backgroundHandle, 0);
}

} // namespace
