// The MIDI player behind "Music" handles. In MIDI modes 1 and 2 DirectMusic
// plays them (Windows/Sound/QnSoundWinDirectMusic.cpp); otherwise the MCI
// "sequencer" device, which plays only files, so each piece is written to a temporary file first; data
// the sequencer cannot open is played as a "Sound" handle instead and becomes
// the background music. Looping is a restart from the top at each end
// notification (OnMidiMciNotify, called by the window procedure). Also the
// entry points that load sounds and music from the program's resources.
// Sound/QnSoundMusic.cpp calls the Win... operations.

#include "Base/QnASyncLoad.h"
#include "Base/QnCharWide.h"
#include "Base/QnLateBoundApi.h"
#include "Base/QnLog.h"
#include "File/QnFileOutput.h"
#include "Quarn/QnLibraryFlags.h"
#include "Quarn/QnWindow.h"
#include "Sound/QnSound.h"
#include "System/QnSystem.h"
#include "System/QnWindow.h"
#include "Windows/Sound/QnSoundWinDirectMusic.h"

#include <windows.h>
#include <mmsystem.h>

namespace Quarn {

namespace {

constexpr DWORD_PTR SEQUENCER_MAPPER_PORT = 0xFFFF;
constexpr int STOP_PUMPS = 5;

// The output started DirectMusic (MIDI mode 1 or 2).
bool PlayedByDirectMusic() { return SoundOutputState.musicPerformance != nullptr; }

MCIERROR Mci(MCIDEVICEID device, UINT message, DWORD_PTR flags, void *parameters)
{
    if (LateBoundApi.mciSendCommandW == nullptr) return MCIERR_UNSUPPORTED_FUNCTION;
    return LateBoundApi.mciSendCommandW(device, message, flags, reinterpret_cast<DWORD_PTR>(parameters));
}

MCIERROR DeviceCommand(UINT message, DWORD_PTR flags, void *parameters)
{
    return Mci(static_cast<MCIDEVICEID>(SoundOutputState.mciDevice), message, flags, parameters);
}

void DeleteTemporaryMidiFile()
{
    if (SoundOutputState.temporaryMidiPath[0] != L'\0') DeleteDiskFile(SoundOutputState.temporaryMidiPath);
}

// A failure after the device opened: it is closed and the file goes.
int FailOpenDevice(const wchar_t *message)
{
    DeviceCommand(MCI_CLOSE, 0, nullptr);
    WriteLogTextUtf16(message);
    DeleteTemporaryMidiFile();
    return -1;
}

// The piece as a sound, when the sequencer cannot open it: it becomes the
// background music in place of the one before.
int PlayMusicAsSound(MusicRecord *music, int playType)
{
    SoundLoadParams params;
    InitSoundLoadParams(&params);
    params.dataType = SOUND_DATA_TYPE_STREAM_IMAGE;
    const int sound = LoadSoundFromMemImageWithParams(&params, 1, -1, music->data, music->dataSize, 1, -1, 0, 0);
    if (sound == -1) {
        MusicState.backgroundHandle = 0;
        MusicState.backgroundIsSound = 0;
        return -1;
    }
    SetSoundHandleVolume(music->volume, sound);
    const int previous = MusicState.backgroundHandle;
    const int previousIsSound = MusicState.backgroundIsSound;
    MusicState.backgroundHandle = sound;
    MusicState.backgroundIsSound = 1;
    if (previous != 0) {
        if (previousIsSound)
            DeleteSoundHandle(previous);
        else if (LookupMusicRecord(previous, 1) != nullptr)
            DeleteHandle(previous);
    }
    PlaySoundHandle(sound, playType, 1);
    return 0;
}

} // namespace

// The sequencer needs nothing prepared and holds no object per piece.
int WinCreateMusicSegment(MusicRecord *music)
{
    return PlayedByDirectMusic() ? DirectMusicCreateSegment(music) : 0;
}

int WinReleaseMusicSegment(MusicRecord *music)
{
    if (PlayedByDirectMusic()) return DirectMusicReleaseSegment(music);
    music->segment = nullptr;
    return 0;
}

int WinPlayMusic(MusicRecord *music, int playType)
{
    if (PlayedByDirectMusic()) return DirectMusicPlay(music, playType);
    DeleteTemporaryMidiFile();
    wchar_t *path = SoundOutputState.temporaryMidiPath;
    const OutputFileHandle file = CreateTempFile(path, sizeof SoundOutputState.temporaryMidiPath);
    if (file == nullptr) return -1;
    const int written = WriteOutputFile(file, music->data, music->dataSize, nullptr);
    CloseOutputFile(file);
    if (written != 0) {
        DeleteTemporaryMidiFile();
        return -1;
    }

    MCI_OPEN_PARMSW open = {};
    open.lpstrDeviceType = L"sequencer";
    open.lpstrElementName = path;
    if (Mci(0, MCI_OPEN, MCI_OPEN_TYPE | MCI_OPEN_ELEMENT, &open) != 0) {
        DeleteTemporaryMidiFile();
        return PlayMusicAsSound(music, playType);
    }
    SoundOutputState.mciDevice = open.wDeviceID;
    MCI_STATUS_PARMS status = {};
    status.dwItem = MCI_SEQ_STATUS_PORT;
    if (DeviceCommand(MCI_STATUS, MCI_STATUS_ITEM, &status) != 0)
        return FailOpenDevice(L"ＭＩＤＩ演奏開始処理でエラーが起きました１\n");
    if (status.dwReturn != SEQUENCER_MAPPER_PORT) return FailOpenDevice(L"ＭＩＤＩ演奏開始処理でエラーが起きました２\n");
    MCI_PLAY_PARMS play = {};
    play.dwCallback = reinterpret_cast<DWORD_PTR>(GetMainHwnd());
    if (DeviceCommand(MCI_PLAY, MCI_NOTIFY, &play) != 0) return FailOpenDevice(L"ＭＩＤＩ演奏に失敗しました\n");
    SoundOutputState.temporaryFileInUse = 1;
    return 0;
}

int WinStopMusic(MusicRecord *music)
{
    if (PlayedByDirectMusic()) {
        DirectMusicStop(music);
    } else {
        OnMidiMciNotify(0, 0);
        for (int i = 0; i < STOP_PUMPS; ++i) PumpWindowMessages();
    }
    if (SoundOutputState.temporaryFileInUse) {
        DeleteTemporaryMidiFile();
        SoundOutputState.temporaryFileInUse = 0;
    }
    return 0;
}

// The sequencer's end arrives as a notification instead.
int WinUpdateMusicState(MusicRecord *music) { return PlayedByDirectMusic() ? DirectMusicUpdateState(music) : 0; }

int WinIsMusicPlaying(MusicRecord *music)
{
    if (PlayedByDirectMusic()) return music->playing;
    return SoundOutputState.midiMode == 0 ? MusicState.midiPlaying : -1;
}

int WinGetMusicPosition(MusicRecord *music)
{
    return PlayedByDirectMusic() ? DirectMusicPosition(music) : GetBackgroundMusicPositionMs();
}

int WinGetMusicPlayPosition()
{
    if (PlayedByDirectMusic()) return DirectMusicPlayPosition();
    MCI_SET_PARMS set = {};
    set.dwTimeFormat = MCI_FORMAT_MILLISECONDS;
    if (DeviceCommand(MCI_SET, MCI_SET_TIME_FORMAT, &set) != 0) return -1;
    MCI_STATUS_PARMS status = {};
    status.dwItem = MCI_STATUS_POSITION;
    if (DeviceCommand(MCI_STATUS, MCI_STATUS_ITEM, &status) != 0) return -1;
    return static_cast<int>(status.dwReturn);
}

// The sequencer has no volume of its own.
int WinSetMusicVolume(int volume) { return PlayedByDirectMusic() ? DirectMusicSetVolume(volume) : 0; }

// Any end of a piece (the code is not looked at): a looping piece starts
// again from the top, any other closes the device.
int OnMidiMciNotify(WPARAM, LPARAM)
{
    if (MusicState.loop == 1) {
        MCI_PLAY_PARMS play = {};
        play.dwCallback = reinterpret_cast<DWORD_PTR>(GetMainHwnd());
        play.dwFrom = 0;
        DeviceCommand(MCI_PLAY, MCI_NOTIFY | MCI_FROM, &play);
        MusicState.midiPlaying = 1;
    } else if (MusicState.midiPlaying == 1) {
        DeviceCommand(MCI_CLOSE, 0, nullptr);
        MusicState.midiPlaying = 0;
    }
    return 0;
}

int ShutdownMidiOutput()
{
    DeleteTemporaryMidiFile();
    SoundOutputState.temporaryMidiPath[0] = L'\0';
    SoundOutputState.temporaryFileInUse = 0;
    return 0;
}

// ---- From the program's resources ----------------------------------------------------------

namespace {

// Runs the call with the two names in UTF-16; ids up to 0xFFFF pass as
// they are.
template <class Call>
int WithWideNames(const char *name, const char *type, Call call)
{
    const WideText wideName(IS_INTRESOURCE(name) ? nullptr : name);
    const WideText wideType(IS_INTRESOURCE(type) ? nullptr : type);
    if (wideName.failed() || wideType.failed()) return -1;
    return call(IS_INTRESOURCE(name) ? reinterpret_cast<const wchar_t *>(name) : wideName.get(),
                IS_INTRESOURCE(type) ? reinterpret_cast<const wchar_t *>(type) : wideType.get());
}

// A name travels through the queue as a text, or as an id with an empty text.
int32_t NameId(const wchar_t *name)
{
    return IS_INTRESOURCE(name) ? static_cast<int32_t>(reinterpret_cast<uintptr_t>(name)) : -1;
}
const wchar_t *NameText(const wchar_t *name) { return IS_INTRESOURCE(name) ? L"" : name; }
const wchar_t *NameOf(int32_t id, const wchar_t *text)
{
    return id >= 0 ? reinterpret_cast<const wchar_t *>(static_cast<uintptr_t>(id)) : text;
}

int LoadMusicResourceIntoHandle(int handle, const wchar_t *name, const wchar_t *type, int loadingFlag)
{
    if (LookupMusicRecord(handle, loadingFlag) == nullptr) return -1;
    void *data = nullptr;
    int size = 0;
    if (LoadResourceDataW(name, type, &data, &size) != 0) return -1;
    return OpenMusicImageWorker(handle, data, size, loadingFlag);
}

// handle, name id, name, type id, type
using ResourceLoadArguments = AsyncLoadArguments<HandleValue, int32_t, const wchar_t *, int32_t, const wchar_t *>;

int LoadMusicFromResourceAsyncWorker(AsyncLoadItem *item)
{
    auto [handle, nameId, name, typeId, type] = ResourceLoadArguments::Unpack(item);
    if (LoadMusicResourceIntoHandle(handle, NameOf(nameId, name), NameOf(typeId, type), 1) != 0)
        DeleteHandleWhenLoaded(handle);
    EndHandleAsyncLoad(handle);
    return 0;
}

} // namespace

int LoadSoundFromResourceW(const wchar_t *name, const wchar_t *type, int bufferCount)
{
    void *data = nullptr;
    int size = 0;
    if (LoadResourceDataW(name, type, &data, &size) != 0) return -1;
    return LoadSoundFromMemImage(data, size, bufferCount, -1);
}

int LoadSoundFromResource(const char *name, const char *type, int bufferCount)
{
    return WithWideNames(name, type, [&](const wchar_t *n, const wchar_t *t) {
        return LoadSoundFromResourceW(n, t, bufferCount);
    });
}

int PlayMusicFromResourceW(const wchar_t *name, const wchar_t *type, int playType)
{
    void *data = nullptr;
    int size = 0;
    if (LoadResourceDataW(name, type, &data, &size) != 0) return -1;
    return PlayMusicImage(data, size, playType);
}

int PlayMusicFromResource(const char *name, const char *type, int playType)
{
    return WithWideNames(name, type, [&](const wchar_t *n, const wchar_t *t) {
        return PlayMusicFromResourceW(n, t, playType);
    });
}

int LoadMusicFromResourceEx(const wchar_t *name, const wchar_t *type, int asyncFlag)
{
    if (!SoundSystemFlags.setUp) return -1;
    WaitWhileInactive();
    const int handle = CreateHandle(HANDLE_TYPE_MUSIC, 0, -1);
    if (handle == -1) return -1;
    const int result =
        asyncFlag ? QueueHandleAsyncLoad(handle, ResourceLoadArguments::Pack(&LoadMusicFromResourceAsyncWorker, handle,
                                                                             NameId(name), NameText(name),
                                                                             NameId(type), NameText(type)))
                  : LoadMusicResourceIntoHandle(handle, name, type, 0);
    if (result != 0) {
        DeleteHandle(handle);
        return -1;
    }
    return handle;
}

int LoadMusicFromResourceW(const wchar_t *name, const wchar_t *type)
{
    return LoadMusicFromResourceEx(name, type, IsAsyncLoadEnabled() ? 1 : 0);
}

int LoadMusicFromResource(const char *name, const char *type)
{
    return WithWideNames(name, type, [&](const wchar_t *n, const wchar_t *t) { return LoadMusicFromResourceW(n, t); });
}

} // namespace Quarn
