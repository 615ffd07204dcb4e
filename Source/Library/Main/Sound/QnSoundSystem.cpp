// The sound system as a whole and the "Sound" handle: registering the three
// sound handle types, the shared lists and their locks, the sine table, the
// ordered set-up and shutdown around the output device and the streaming
// thread, creating and deleting sound handles (the delete callback releases
// buffers and the shared PCM), the delete-alls, the suspension of every
// buffer while the main window is inactive, and the two per-frame services:
// pruning the playing list and deleting finished auto-delete sounds.
// Library start-up and end, the window's activation handling and the pump
// call in here; the loaders and players build on the records.

#include "Base/QnHandle.h"
#include "Base/QnMemory.h"
#include "Base/QnRuntime.h"
#include "Sound/QnSound.h"

#include <cstring>

namespace Quarn {

SoundSystemRecord SoundSystem;

namespace {

constexpr float SINE_PI = 3.14159265358979323846f;

HandleTypeManager &SoundManager() { return HandleTypeManagers[HANDLE_TYPE_SOUND]; }

bool Ready() { return SoundSystemFlags.setUp != 0 && IsSoundOutputReady() != 0; }

// The lock of a list, held for one scope.
class ListLock {
public:
    ListLock(TrackedLock *lock, const char *file, int line) : lock_(lock) { TrackedLockEnter(lock_, file, line); }
    ~ListLock() { TrackedLockLeave(lock_); }
    ListLock(const ListLock &) = delete;
    ListLock &operator=(const ListLock &) = delete;

private:
    TrackedLock *lock_;
};
#define QN_SOUND_LIST_LOCK(lock) ListLock listLock(lock, __FILE__, __LINE__)

// ---- Type callbacks -----------------------------------------------------------------

int InitSoundRecordDefaults(HandleHeader *header)
{
    SoundRecord *sound = reinterpret_cast<SoundRecord *>(header);
    sound->reverbPreset = 0;
    if (WinGetReverbPreset(0, &sound->reverbParams) != 0) sound->reverbParams = ReverbParams{};
    for (int i = 0; i < SOUNDBUFFER_MAX_CHANNELS; ++i) {
        sound->channelVolume[i] = 0;
        sound->channelVolume255[i] = 255;
    }
    sound->position3D = {0.0f, 0.0f, 0.0f};
    sound->velocity3D = {0.0f, 0.0f, 0.0f};
    sound->pan = 0;
    sound->frequency = 0;
    sound->range3D = 14.0f;
    sound->deleteWhenStopped = 0;
    sound->fileCount = 0;
    sound->largeBufferFlag = 0;
    return 0;
}

int InitSoftSoundRecord(HandleHeader *) { return 0; }

int InitMusicRecord(HandleHeader *header)
{
    reinterpret_cast<MusicRecord *>(header)->volume = 255;
    return 0;
}

int KeepSoundOnDeleteAll(HandleHeader *header) { return reinterpret_cast<SoundRecord *>(header)->keepOnDeleteAll; }
int KeepIfSoftSoundPlayer(HandleHeader *header) { return reinterpret_cast<SoftSoundRecord *>(header)->isPlayer; }
int KeepIfPlainSoftSound(HandleHeader *header) { return !reinterpret_cast<SoftSoundRecord *>(header)->isPlayer; }

struct HandleTypeSetup {
    HandleType type;
    int recordSize;
    HandleCallback create;
    HandleCallback remove;
};
const HandleTypeSetup SoundHandleTypes[] = {
    {HANDLE_TYPE_SOUND, sizeof(SoundRecord), &InitSoundRecordDefaults, &OnSoundHandleDelete},
    {HANDLE_TYPE_SOFTSOUND, sizeof(SoftSoundRecord), &InitSoftSoundRecord, &SoftSoundDeleteCallback},
    {HANDLE_TYPE_MUSIC, sizeof(MusicRecord), &InitMusicRecord, &MusicDeleteCallback},
};

int RegisterSoundHandleTypes()
{
    for (const HandleTypeSetup &t : SoundHandleTypes) {
        for (const HandleTypeRegistration &r : HandleTypeRegistrations) {
            if (r.type != t.type) continue;
            if (InitHandleType(t.type, t.recordSize, r.maximum, t.create, t.remove, r.name) != 0) return -1;
        }
    }
    return 0;
}

void TerminateSoundHandleTypes()
{
    for (const HandleTypeSetup &t : SoundHandleTypes) TerminateHandleType(t.type);
}

void CreateListsAndLocks()
{
    SoundSystemRecord &s = SoundSystem;
    TrackedLockInit(&s.sound3DListLock);
    TrackedLockInit(&s.playingListLock);
    TrackedLockInit(&s.streamListLock);
    InitHandleList(&s.sound3DListHead, &s.sound3DListTail);
    InitHandleList(&s.streamListHead, &s.streamListTail);
    InitHandleList(&s.softSoundPlayerListHead, &s.softSoundPlayerListTail);
    InitHandleList(&s.autoDeleteListHead, &s.autoDeleteListTail);
    InitHandleList(&s.playingListHead, &s.playingListTail);
}

void DeleteLocks()
{
    TrackedLockDelete(&SoundSystem.sound3DListLock);
    TrackedLockDelete(&SoundSystem.playingListLock);
    TrackedLockDelete(&SoundSystem.streamListLock);
}

// Entry i = sin(2 pi i / 65536) x 16384, the angle and the sine in single
// precision.
void FillSineTable()
{
    for (int i = 0; i < SOUND_SINE_STEPS; ++i) {
        const float angle = static_cast<float>(i) * SINE_PI * 2.0f * (1.0f / 65536.0f);
        float sine = 0.0f, cosine = 0.0f;
        FloatSinCos(angle, &sine, &cosine);
        SoundSystem.sineTable[i] = static_cast<int16_t>(sine * 16384.0f);
    }
}

// The delete-all passes of set-up and shutdown, in their order.
void DeleteAllSoundsAndSoftSounds()
{
    DeleteAllSoundHandles();
    DeleteAllSoftSounds();
    DeleteAllSoftSoundPlayers();
}

// Whether a buffer counts as playing: its remembered state while suspended,
// else the buffer's own; -1 when that cannot be told.
int BufferPlaying(SoundRecord *sound, int index)
{
    if (sound->suspended[index]) return sound->wasPlaying[index];
    return SoundBufferGetStatus(&sound->buffers[index]);
}

// A stream sound has finished when its buffer no longer plays (or did not
// play when suspended); a buffered sound when every one of its buffers is
// valid and silent.
bool HasFinished(SoundRecord *sound, int handle)
{
    if (sound->streamFlag) return IsStreamSoundPlaying(handle) == 0;
    for (int i = 0; i < sound->bufferCount && i < SOUND_MAX_BUFFERS; ++i) {
        if (!sound->buffers[i].valid) return false;
        if (BufferPlaying(sound, i) != 0) return false;
    }
    return true;
}

void UnlinkAutoDelete(SoundRecord *sound)
{
    if (!sound->deleteWhenStopped) return;
    RemoveHandleListNode(&sound->autoDeleteNode);
    sound->deleteWhenStopped = 0;
}

// Suspends (1) or resumes (0) one buffer slot.
void SuspendSlot(SoundRecord *sound, int index, int suspend)
{
    SoundBufferRecord *buffer = &sound->buffers[index];
    if (!buffer->valid) return;
    if (suspend) {
        // A buffer whose state cannot be told (no platform object) is left
        // alone, and so never restarted either.
        if (sound->suspended[index]) return;
        const int playing = SoundBufferGetStatus(buffer);
        if (playing == -1) return;
        sound->suspended[index] = 1;
        sound->wasPlaying[index] = playing;
        if (playing) SoundBufferStop(buffer, 1);
        return;
    }
    if (sound->suspended[index] && sound->wasPlaying[index]) SoundBufferPlay(buffer, buffer->loop);
    sound->suspended[index] = 0;
}

} // namespace

TrackedLock *SoundTypeLock() { return &SoundManager().lock; }

SoundRecord *LookupSoundRecord(int handle, int allowLoading)
{
    if (!Ready()) return nullptr;
    return allowLoading ? HandleRecordOfType<SoundRecord>(handle, HANDLE_TYPE_SOUND)
                        : ReadyHandleRecord<SoundRecord>(handle, HANDLE_TYPE_SOUND);
}

// ---- Set-up and shutdown ------------------------------------------------------------

int SetupSoundSystem()
{
    if (SoundSystemFlags.setUp) return -1;
    if (SoundSystem.outputRate == 0) SoundSystem.outputRate = SOUND_OUTPUT_RATE;
    if (SoundOutputState.outputSampleRate == 0) SoundOutputState.outputSampleRate = SoundSystem.outputRate;
    if (RegisterSoundHandleTypes() != 0) {
        TerminateSoundHandleTypes();
        return -1;
    }
    CreateListsAndLocks();
    FillSineTable();
    if (InitSoundOutput() != 0) {
        // Nothing of the sound system stays behind a failed start.
        TerminateSoundHandleTypes();
        DeleteLocks();
        return -1;
    }
    ResetSoundListener();
    ResetSoundCreateSettings();
    SoundSystemFlags.setUp = 1;
    DeleteAllSoundsAndSoftSounds();
    if (StartSoundStreamThread() != 0) return -1;
    return SetupToneBuffers() != 0 ? -1 : 0;
}

int ShutdownSoundSystem()
{
    if (!SoundSystemFlags.setUp) return -1;
    if (StopSoundStreamThread() != 0) return -1;
    ShutdownToneBuffers();
    FinishSoundCapture();
    DeleteAllSoundsAndSoftSounds();
    DeleteAllMusicHandles();
    TerminateSoundHandleTypes();
    DeleteLocks();
    if (ShutdownSoundOutput() != 0) return -1;
    SoundSystemFlags.setUp = 0;
    return 0;
}

// A new mode while output exists restarts the whole sound system, so every
// sound handle goes with the old output.
int SetMidiMode(int mode)
{
    if (mode < 0 || mode > 2) return -1;
    if (mode == SoundOutputState.midiMode) return 0;
    SoundOutputState.midiMode = mode;
    if (!IsSoundOutputReady()) return 0;
    ShutdownSoundSystem();
    return SetupSoundSystem();
}

int SetSoundSoftwareMixMode(int flag)
{
    // Players and the tone buffers own a buffer too: none may outlive the
    // output it was made on, which alone can release it.
    const bool remake = flag != SoundSystemFlags.softwareMixMode && SoundSystemFlags.setUp;
    if (remake) {
        DeleteAllSoundHandles();
        DeleteAllSoftSoundPlayers();
        ShutdownToneBuffers();
    }
    SoundSystemFlags.softwareMixMode = flag;
    ChooseSoundOutput();
    if (remake) SetupToneBuffers();
    return 0;
}

// ---- Handles ---------------------------------------------------------------------

int CreateSoundHandle(int is3D, int keepOnDeleteAll, int loading)
{
    if (!Ready()) return -1;
    const HandleValue handle = CreateHandle(HANDLE_TYPE_SOUND, loading, -1);
    if (handle == -1) return -1;
    SoundRecord *sound = reinterpret_cast<SoundRecord *>(LookupHandle(handle));
    if (sound == nullptr) return -1;
    sound->is3D = is3D;
    sound->keepOnDeleteAll = keepOnDeleteAll;
    if (is3D) {
        QN_SOUND_LIST_LOCK(&SoundSystem.sound3DListLock);
        InsertHandleListNode(&SoundSystem.sound3DListHead, &sound->node3D, handle, sound);
    }
    return handle;
}

int OnSoundHandleDelete(HandleHeader *record)
{
    SoundRecord *sound = reinterpret_cast<SoundRecord *>(record);
    // The handle is still valid here, under the type's lock. A stream stops
    // only what it plays itself: sharers may be playing through its buffer.
    if (sound->streamFlag)
        StopStreamSoundHandle(record->handle);
    else if (sound->buffers[0].valid)
        StopSoundBuffers(sound);
    // A stream whose deletion was put off has left the lists already.
    if (sound->is3D && !sound->deletionDeferred) {
        {
            QN_SOUND_LIST_LOCK(&SoundSystem.sound3DListLock);
            RemoveHandleListNode(&sound->node3D);
        }
        if (sound->inPlayingList) {
            QN_SOUND_LIST_LOCK(&SoundSystem.playingListLock);
            sound->inPlayingList = 0;
            RemoveHandleListNode(&sound->playingNode);
        }
    }
    UnlinkAutoDelete(sound);
    if (ReleaseStreamSound(sound) != 0) return 1;
    for (SoundBufferRecord &buffer : sound->buffers)
        if (buffer.valid) SoundBufferRelease(&buffer);
    sound->bufferCount = 0;
    if (sound->pcmRefCount != nullptr && --*sound->pcmRefCount <= 0) {
        QN_FREE(sound->pcm);
        QN_FREE(sound->pcmRefCount);
    }
    sound->pcm = nullptr;
    sound->pcmRefCount = nullptr;
    return 0;
}

int DeleteSoundHandle(int handle, int unused)
{
    (void)unused;
    // Deletion waits for or cancels a load, so a loading sound is accepted.
    if (LookupSoundRecord(handle, 1) == nullptr) return -1;
    return DeleteHandle(handle);
}

int ReleaseSoundHandle(int handle) { return DeleteSoundHandle(handle, 0); }

int DeleteAllSoundHandles(int unused)
{
    (void)unused;
    if (!SoundSystemFlags.setUp) return -1;
    DeleteAllHandles(HANDLE_TYPE_SOUND, &KeepSoundOnDeleteAll);
    SoundSystem.playFileHandle = -1;
    return 0;
}

int DeleteAllSoftSounds()
{
    if (!SoundSystemFlags.setUp) return -1;
    return DeleteAllHandles(HANDLE_TYPE_SOFTSOUND, &KeepIfSoftSoundPlayer);
}

int DeleteAllSoftSoundPlayers()
{
    if (!SoundSystemFlags.setUp) return -1;
    return DeleteAllHandles(HANDLE_TYPE_SOFTSOUND, &KeepIfPlainSoftSound);
}

int DeleteAllMusicHandles()
{
    if (!SoundSystemFlags.setUp) return -1;
    return DeleteAllHandles(HANDLE_TYPE_MUSIC, nullptr);
}

int DeleteSoftSoundHandle(int handle)
{
    if (!Ready()) return -1;
    // A loading soft sound may be deleted too.
    const SoftSoundRecord *soft = HandleRecordOfType<SoftSoundRecord>(handle, HANDLE_TYPE_SOFTSOUND);
    if (soft == nullptr || soft->isPlayer) return -1;
    return DeleteHandle(handle);
}

int CreateMusicHandle()
{
    if (!Ready()) return -1;
    return CreateHandle(HANDLE_TYPE_MUSIC, 0, -1);
}

// ---- Housekeeping --------------------------------------------------------------------

int SuspendAllSounds(int suspend)
{
    if (!Ready()) return -1;
    TrackedLockEnter(SoundTypeLock(), __FILE__, __LINE__);
    const HandleTypeManager &manager = SoundManager();
    for (HandleListNode *node = manager.listHead.next; node != &manager.listTail; node = node->next) {
        SoundRecord *sound = static_cast<SoundRecord *>(node->record);
        for (int i = 0; i < SOUND_MAX_BUFFERS; ++i) SuspendSlot(sound, i, suspend);
    }
    SuspendToneBuffer(suspend);
    TrackedLockLeave(SoundTypeLock());
    return 0;
}

int PrunePlayingSoundList()
{
    if (!SoundSystemFlags.setUp) return -1;
    QN_SOUND_LIST_LOCK(&SoundSystem.playingListLock);
    // Restart from the head after every removal, until a walk removes nothing.
    for (bool removed = true; removed;) {
        removed = false;
        for (HandleListNode *node = SoundSystem.playingListHead.next; node != &SoundSystem.playingListTail;
             node = node->next) {
            SoundRecord *sound = static_cast<SoundRecord *>(node->record);
            bool sounding = false;
            for (int i = 0; i < sound->bufferCount && i < SOUND_MAX_BUFFERS; ++i)
                if (sound->buffers[i].valid && SoundBufferReverbTail(&sound->buffers[i]) != -1) sounding = true;
            if (sounding) continue;
            sound->inPlayingList = 0;
            RemoveHandleListNode(node);
            removed = true;
            break;
        }
    }
    return 0;
}

int DeleteFinishedAutoDeleteSounds()
{
    if (!SoundSystemFlags.setUp) return -1;
    for (bool deleted = true; deleted;) {
        deleted = false;
        for (HandleListNode *node = SoundSystem.autoDeleteListHead.next; node != &SoundSystem.autoDeleteListTail;
             node = node->next) {
            SoundRecord *sound = LookupSoundRecord(node->handle, 0);
            if (sound == nullptr || !HasFinished(sound, node->handle)) continue;
            // A deletion that fails must not keep the walk going for ever.
            if (DeleteHandle(node->handle) != 0) UnlinkAutoDelete(sound);
            deleted = true;
            break;
        }
    }
    return 0;
}

int SetSoundHandleAutoDelete(int flag, int handle)
{
    SoundRecord *sound = LookupSoundRecord(handle, 0);
    if (sound == nullptr) return -1;
    const int wanted = flag != 0 ? 1 : 0;
    if (wanted == sound->deleteWhenStopped) return 0;
    if (wanted) {
        InsertHandleListNode(&SoundSystem.autoDeleteListHead, &sound->autoDeleteNode, handle, sound);
        sound->deleteWhenStopped = 1;
    } else {
        UnlinkAutoDelete(sound);
    }
    return 0;
}

} // namespace Quarn
