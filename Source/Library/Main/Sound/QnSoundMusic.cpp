// "Music" handles and the background music: loading MIDI file images from
// files and memory (directly or queued), playing, stopping, volume and the
// per-frame poll of the playing pieces, and the one background music, which
// becomes a "Sound" handle when its data cannot be played as MIDI. The
// player itself is the Windows half (Windows/Sound/QnSoundWinMidi.cpp).
// Programs call the public functions; the message pump calls
// UpdateMusicPlayState and library end StopBackgroundMusic.

#include "Base/QnASyncLoad.h"
#include "Base/QnCharWide.h"
#include "Base/QnLog.h"
#include "Base/QnMemory.h"
#include "File/QnFile.h"
#include "Quarn/QnLibraryFlags.h"
#include "Sound/QnSound.h"
#include "System/QnSystem.h"
#include "System/QnWindow.h"

#include <climits>
#include <cstring>
#include <cwchar>
#include <cwctype>

namespace Quarn {

// Every function here shares MusicState: currentHandle is the one music handle the player is
// sounding, and the background slot holds either a music handle or, when backgroundIsSound is set,
// a sound handle. Each routine that stops, queries or sets volume checks that flag and sends the
// call to the sound functions instead of the MIDI player. Loads go through RunMusicLoad, which
// either runs a worker at once or queues a callback. Each worker ends in OpenMusicImageWorker,
// which keeps a private copy of the bytes on the record. MusicDeleteCallback clears any state
// entry that still names the dying handle.
MusicStateRecord MusicState;

namespace {

constexpr int FULL_PATH_UNITS = 2048;
// Play type 0 makes PlayMusicHandle block until the piece ends, and 3 sets the loop flag; any
// other value plays once without waiting.
constexpr int PLAY_TYPE_WAIT = 0;
constexpr int PLAY_TYPE_LOOP = 3;

int AsyncFlag() { return IsAsyncLoadEnabled() ? 1 : 0; }

// True only when the background slot is set and holds a sound handle; stop, query and volume calls
// use it to send the call to that sound.
bool HasSoundBackground() { return MusicState.backgroundHandle != 0 && MusicState.backgroundIsSound; }

// Only clears the slot and never deletes anything, so callers that delete must read the fields
// first.
void ForgetBackground()
{
    MusicState.backgroundHandle = 0;
    MusicState.backgroundIsSound = 0;
}

// Deletes the background music, whichever kind it is.
void DeleteBackground()
{
    const int handle = MusicState.backgroundHandle;
    const int isSound = MusicState.backgroundIsSound;
    // The slot is cleared before the delete, so when MusicDeleteCallback checks whether the dying
    // handle is the background, the slot is already empty.
    ForgetBackground();
    if (handle == 0) return;
    if (isSound)
        DeleteSoundHandle(handle);
    else if (LookupMusicRecord(handle, 1) != nullptr)
        DeleteHandle(handle);
}

// Reads the whole file into a temporary block. OpenMusicImageWorker copies those bytes, so the
// block is freed as soon as it returns; on an open or allocation failure the log call's result is
// returned.
int OpenMusicFileWorker(int handle, const wchar_t *path, int loadingFlag)
{
    const intptr_t file = FileAccessOpen(path, 0, 0, 0);
    if (file == 0 || file == -1) return WriteLogFormatUtf16(L"Music File Open Error : %s", path);
    // The size is found by seeking to the end and reading the position, then the file is rewound
    // for the read.
    FileAccessSeek(file, 0, 0, SEEK_END);
    const int64_t size = FileAccessTell(file);
    FileAccessSeek(file, 0, 0, SEEK_SET);
    // The image size is an int, so larger files get no block; an empty file still gets 1 byte, so
    // a 0-byte file reads 0 and opens a 0-byte image.
    void *block = size >= 0 && size <= INT_MAX ? QN_ALLOC(static_cast<size_t>(size > 0 ? size : 1)) : nullptr;
    if (block == nullptr) {
        FileAccessClose(file);
        return WriteLogFormatUtf16(L"Music File Memory Alloc Error : %s", path);
    }
    // got, not size, goes on, so a short read passes only the bytes actually read.
    const size_t got = FileAccessRead(block, 1, static_cast<size_t>(size), file);
    FileAccessClose(file);
    const int result = OpenMusicImageWorker(handle, block, static_cast<int>(got), loadingFlag);
    QN_FREE(block);
    return result;
}

// handle, full path
using FileLoadArguments = AsyncLoadArguments<HandleValue, const wchar_t *>;
// handle, image, bytes
using ImageLoadArguments = AsyncLoadArguments<HandleValue, const void *, int32_t>;

int OpenMusicFileAsyncCallback(AsyncLoadItem *item)
{
    auto [handle, path] = FileLoadArguments::Unpack(item);
    // Runs from the load queue with loadingFlag 1, since the handle is not ready yet; a failed
    // load marks the handle for deletion, and the load is ended in every case.
    if (OpenMusicFileWorker(handle, path, 1) != 0) DeleteHandleWhenLoaded(handle);
    EndHandleAsyncLoad(handle);
    return 0;
}

int OpenMusicImageAsyncCallback(AsyncLoadItem *item)
{
    auto [handle, image, size] = ImageLoadArguments::Unpack(item);
    if (OpenMusicImageWorker(handle, image, size, 1) != 0) DeleteHandleWhenLoaded(handle);
    EndHandleAsyncLoad(handle);
    return 0;
}

// Queues a load for a new handle, or runs it here; the handle or -1.
template <class Pack, class Work>
int RunMusicLoad(int asyncFlag, Pack &&pack, Work &&work)
{
    if (!SoundSystemFlags.setUp) return -1;
    WaitWhileInactive();
    // The handle exists before any loading, so a queued load has a record to fill; on any nonzero
    // result it is deleted and -1 returned.
    const int handle = CreateHandle(HANDLE_TYPE_MUSIC, 0, -1);
    if (handle == -1) return -1;
    const int result = asyncFlag ? QueueHandleAsyncLoad(handle, pack(handle)) : work(handle);
    if (result != 0) {
        DeleteHandle(handle);
        return -1;
    }
    return handle;
}

bool EndsWithWav(const wchar_t *path)
{
    // Compares only the last three characters, ignoring case: "A.WAV" and "xwav" both match, and
    // "av" is too short.
    const size_t length = std::wcslen(path);
    if (length < 3) return false;
    const wchar_t *tail = path + length - 3;
    return std::towlower(tail[0]) == L'w' && std::towlower(tail[1]) == L'a' && std::towlower(tail[2]) == L'v';
}

} // namespace

MusicRecord *LookupMusicRecord(int handle, int allowLoading)
{
    if (!IsSoundOutputReady()) return nullptr;
    // Loaders pass allowLoading nonzero to reach records whose async load has not ended; play,
    // stop and query calls pass 0.
    return allowLoading ? HandleRecordOfType<MusicRecord>(handle, HANDLE_TYPE_MUSIC)
                        : ReadyHandleRecord<MusicRecord>(handle, HANDLE_TYPE_MUSIC);
}

// ---- Loading --------------------------------------------------------------------------------

int OpenMusicImageWorker(int handle, const void *image, int size, int loadingFlag)
{
    MusicRecord *music = LookupMusicRecord(handle, loadingFlag);
    // A null image is accepted here only with size 0.
    if (music == nullptr || size < 0 || (image == nullptr && size > 0)) return -1;
    // The record keeps its own copy, so the caller's image need not outlive the call; at least 1
    // byte is allocated so an empty image still gets a block.
    void *copy = QN_ALLOC(static_cast<size_t>(size > 0 ? size : 1));
    if (copy == nullptr) return WriteLogTextUtf16(L"ミュージックデータを一時的に保存しておくメモリ領域の確保に失敗しました\n");
    if (size > 0) std::memcpy(copy, image, static_cast<size_t>(size));
    // Opening again on the same record replaces the earlier data.
    if (music->data != nullptr) QN_FREE(music->data);
    music->data = copy;
    music->dataSize = size;
    // On failure the new data stays attached to the record and is freed later by
    // MusicDeleteCallback.
    if (WinCreateMusicSegment(music) != 0) return -1;
    music->playing = 0;
    return 0;
}

int OpenMusicFileWithFlag(const wchar_t *path, int asyncFlag)
{
    if (path == nullptr) return -1;
    wchar_t fullPath[FULL_PATH_UNITS];
    // Only the queued path builds a full path, and the callback gets fullPath; the direct worker
    // opens path as given.
    if (asyncFlag && MakeFullPath(path, fullPath, sizeof fullPath, nullptr) != 0) return -1;
    return RunMusicLoad(
        asyncFlag, [&](int handle) { return FileLoadArguments::Pack(&OpenMusicFileAsyncCallback, handle, fullPath); },
        [&](int handle) { return OpenMusicFileWorker(handle, path, 0); });
}

int OpenMusicFileW(const wchar_t *path) { return OpenMusicFileWithFlag(path, AsyncFlag()); }

int OpenMusicFile(const char *path)
{
    wchar_t wide[PATH_BUFFER_UNITS];
    return OpenMusicFileW(PathToWide(path, wide, sizeof wide));
}

int OpenMusicImageWithFlag(const void *image, int size, int asyncFlag)
{
    // Unlike the worker, this refuses a null image even when size is 0.
    if (image == nullptr || size < 0) return -1;
    return RunMusicLoad(
        asyncFlag,
        [&](int handle) { return ImageLoadArguments::Pack(&OpenMusicImageAsyncCallback, handle, image, size); },
        [&](int handle) { return OpenMusicImageWorker(handle, image, size, 0); });
}

int OpenMusicImage(const void *image, int size) { return OpenMusicImageWithFlag(image, size, AsyncFlag()); }

int MusicDeleteCallback(HandleHeader *record)
{
    MusicRecord *music = reinterpret_cast<MusicRecord *>(record);
    const int handle = record->handle;
    // Only the piece the player is sounding is stopped; its loop flag is cleared first, as
    // StopMusicHandle also does.
    if (music->playing && MusicState.currentHandle == handle) {
        MusicState.loop = 0;
        WinStopMusic(music);
    }
    if (MusicState.currentHandle == handle) MusicState.currentHandle = 0;
    // Both state entries are dropped so nothing keeps naming a deleted handle; a sound background
    // is left alone because its handle is not this one.
    if (MusicState.backgroundHandle == handle && !MusicState.backgroundIsSound) ForgetBackground();
    const int released = WinReleaseMusicSegment(music);
    if (music->data != nullptr) {
        // The bytes are zeroed before being freed, and they are freed even when releasing the
        // segment failed, though that case returns -1.
        std::memset(music->data, 0, static_cast<size_t>(music->dataSize));
        QN_FREE(music->data);
        music->data = nullptr;
    }
    return released != 0 ? -1 : 0;
}

// ---- Playing --------------------------------------------------------------------------------

int PlayMusicHandle(int handle, int playType)
{
    // Worked out before playing, since WinPlayMusic may turn the background into a sound.
    const bool isBackground = handle == MusicState.backgroundHandle && !MusicState.backgroundIsSound;
    WaitWhileInactive();
    MusicRecord *music = LookupMusicRecord(handle, 0);
    if (music == nullptr) return -1;
    // Only one piece sounds at a time, so the current one is stopped first.
    if (MusicState.currentHandle != 0) StopMusicHandle(MusicState.currentHandle);
    if (WinPlayMusic(music, playType) != 0) return -1;
    // The player may have made the background a sound, deleting this very
    // handle when it was the background: nothing of its record is left.
    if (isBackground && MusicState.backgroundIsSound) {
        if (playType == PLAY_TYPE_WAIT) StopBackgroundMusic();
        return 0;
    }
    // Looked up again because the record may have gone during WinPlayMusic; 0 is still returned
    // since the play call succeeded.
    music = LookupMusicRecord(handle, 0);
    if (music == nullptr) return 0;
    MusicState.midiPlaying = 1;
    MusicState.currentHandle = handle;
    MusicState.loop = playType == PLAY_TYPE_LOOP ? 1 : 0;
    music->playing = 1;
    music->startedSeen = 0;
    if (playType != PLAY_TYPE_WAIT) return 0;
    // Loops until the message pump returns nonzero or the playing check gives anything but 1
    // (stopped or -1), sleeping 1 ms each pass, then stops the piece.
    while (PumpWindowMessages() == 0) {
        if ((isBackground ? IsBackgroundMusicPlaying() : IsMusicHandlePlaying(handle)) != 1) break;
        Sleep(1);
    }
    if (isBackground)
        StopBackgroundMusic();
    else
        StopMusicHandle(handle);
    return 0;
}

int StopMusicHandle(int handle)
{
    MusicRecord *music = LookupMusicRecord(handle, 0);
    if (music == nullptr) return -1;
    // A background that plays as a sound is what "the music" is now.
    if (HasSoundBackground()) {
        const int sound = MusicState.backgroundHandle;
        ForgetBackground();
        StopSoundHandle(sound);
        DeleteSoundHandle(sound);
        return 0;
    }
    MusicState.loop = 0;
    if (WinStopMusic(music) != 0) return -1;
    music->playing = 0;
    music->startedSeen = 0;
    return 0;
}

int IsMusicHandlePlaying(int handle)
{
    MusicRecord *music = LookupMusicRecord(handle, 0);
    if (music == nullptr) return -1;
    // Likewise answers for the sound background instead of this handle whenever one exists.
    if (HasSoundBackground()) return IsSoundHandlePlaying(MusicState.backgroundHandle);
    return WinIsMusicPlaying(music);
}

int GetMusicHandlePositionMs(int handle)
{
    MusicRecord *music = LookupMusicRecord(handle, 0);
    return music != nullptr ? WinGetMusicPosition(music) : -1;
}

int SetMusicHandleVolume(int volume, int handle)
{
    MusicRecord *music = LookupMusicRecord(handle, 0);
    if (music == nullptr) return -1;
    music->volume = volume;
    // The value is stored on the record but applied to the background (sound or player), not only
    // to this handle.
    return SetBackgroundMusicVolume(volume);
}

int UpdateMusicPlayState()
{
    const HandleTypeManager &manager = HandleTypeManagers[HANDLE_TYPE_MUSIC];
    if (!SoundSystemFlags.setUp || !manager.setUp) return 0;
    // Walks lowestSlot to highestSlot, clipped to 0 and below maximum: lowest -1, highest 5,
    // maximum 4 visits slots 0 to 3. The first failing update returns -1 and skips the rest.
    for (int slot = manager.lowestSlot; slot <= manager.highestSlot && slot < manager.maximum; ++slot) {
        if (slot < 0) continue;
        MusicRecord *music = reinterpret_cast<MusicRecord *>(manager.slots[slot]);
        if (music != nullptr && music->playing && WinUpdateMusicState(music) != 0) return -1;
    }
    return 0;
}

// ---- The background music -------------------------------------------------------------------

int PlayMusicFileW(const wchar_t *path, int playType)
{
    if (!IsSoundOutputReady() || path == nullptr) return -1;
    DeleteBackground();
    // Opened without queuing so the handle is ready to play at once.
    const int music = OpenMusicFileWithFlag(path, 0);
    if (music == -1) return -1;
    MusicState.backgroundHandle = music;
    MusicState.backgroundIsSound = 0;
    if (PlayMusicHandle(music, playType) == 0) return 0;

    // The MIDI player refused it: play the file as a sound.
    DeleteBackground();
    SoundLoadParams params;
    InitSoundLoadParams(&params);
    params.dataType = SOUND_DATA_TYPE_STREAM_IMAGE;
    const int sound = CreateSoundHandle(params.is3D, params.keepOnDeleteAll, 0);
    if (sound == -1) return -1;
    wchar_t fullPath[FULL_PATH_UNITS];
    if (MakeFullPath(path, fullPath, sizeof fullPath, nullptr) != 0 ||
        LoadSoundFileWorker(&params, sound, fullPath, 1, -1, 0) != 0) {
        DeleteSoundHandle(sound);
        return -1;
    }
    MusicState.backgroundHandle = sound;
    MusicState.backgroundIsSound = 1;
    // The play result is not checked; once loaded, 0 is returned.
    PlaySoundHandle(sound, playType, 1);
    return 0;
}

int PlayMusicFile(const char *path, int playType)
{
    wchar_t wide[PATH_BUFFER_UNITS];
    return PlayMusicFileW(PathToWide(path, wide, sizeof wide), playType);
}

int PlayMusicImage(const void *image, int size, int playType)
{
    if (!IsSoundOutputReady() || image == nullptr || size < 0) return -1;
    DeleteBackground();
    const int music = OpenMusicImageWithFlag(image, size, 0);
    // Here the sound fallback is taken only when opening fails; a failed play still returns 0.
    if (music != -1) {
        MusicState.backgroundHandle = music;
        MusicState.backgroundIsSound = 0;
        PlayMusicHandle(music, playType);
        return 0;
    }
    SoundLoadParams params;
    InitSoundLoadParams(&params);
    const int sound = LoadSoundFromMemImageWithParams(&params, 1, -1, image, size, 1, -1, 0, 0);
    if (sound == -1) return -1;
    MusicState.backgroundHandle = sound;
    MusicState.backgroundIsSound = 1;
    PlaySoundHandle(sound, playType, 1);
    return 0;
}

int StopBackgroundMusic()
{
    const int handle = MusicState.backgroundHandle;
    // An empty slot is not an error.
    if (handle == 0) return 0;
    if (MusicState.backgroundIsSound)
        StopSoundHandle(handle);
    else
        StopMusicHandle(handle);
    // Stopping is followed by deleting, so the slot is empty afterwards.
    DeleteBackground();
    return 0;
}

int IsBackgroundMusicPlaying()
{
    if (MusicState.backgroundHandle == 0) return 0;
    if (MusicState.backgroundIsSound) return IsSoundHandlePlaying(MusicState.backgroundHandle);
    MusicRecord *music = LookupMusicRecord(MusicState.backgroundHandle, 0);
    // A music background whose record is gone reports 0, not -1.
    return music != nullptr ? WinIsMusicPlaying(music) : 0;
}

// The position comes from the player as a whole, and only while the background reports 1.
int GetBackgroundMusicPositionMs() { return IsBackgroundMusicPlaying() == 1 ? WinGetMusicPlayPosition() : -1; }

int SetBackgroundMusicVolume(int volume)
{
    if (HasSoundBackground())
        SetSoundHandleVolume(volume, MusicState.backgroundHandle);
    else
        WinSetMusicVolume(volume);
    return 0;
}

int LoadSoundFileAsMusicW(const wchar_t *path)
{
    if (!SoundSystemFlags.setUp || path == nullptr) return -1;
    // The global create type is switched only for this load and then restored: names ending in
    // "wav" stream from the file, others from an in-memory image.
    const int saved = GetCreateSoundDataType();
    SetCreateSoundDataType(EndsWithWav(path) ? SOUND_DATA_TYPE_STREAM_FILE : SOUND_DATA_TYPE_STREAM_IMAGE);
    SoundLoadParams params;
    InitSoundLoadParams(&params);
    const int handle = LoadSoundFileWithParams(&params, path, 1, -1, AsyncFlag(), 0);
    SetCreateSoundDataType(saved);
    return handle;
}

int LoadSoundFileAsMusic(const char *path)
{
    wchar_t wide[PATH_BUFFER_UNITS];
    return LoadSoundFileAsMusicW(PathToWide(path, wide, sizeof wide));
}

} // namespace Quarn
