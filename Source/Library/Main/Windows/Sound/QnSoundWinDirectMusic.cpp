// DirectMusic output (MIDI modes 1 and 2). Start-up creates the loader and
// the performance, logs the MIDI ports, and lets the performance's InitAudio
// make the DirectSound device, which the engine keeps as its device interface
// so that every sound buffer plays through it. A piece of music is a segment
// loaded from the record's image in memory and downloaded to the
// performance; the master volume follows the music volume. The output device
// (QnSoundWin.cpp) starts and ends it; the MIDI player (QnSoundWinMidi.cpp)
// hands the music operations here in these modes. Every object comes from
// CoCreateInstance through the late-bound table, so tests can stand fakes in.

#include "Windows/Sound/QnSoundWinDirectMusic.h"

#include "Base/QnLateBoundApi.h"
#include "Base/QnLog.h"

#include <dmusici.h>

#include <cwchar>

namespace Quarn {

namespace {

constexpr GUID CLSID_Loader = {0xD2AC2892, 0xB39B, 0x11D1, {0x87, 0x04, 0x00, 0x60, 0x08, 0x93, 0xB1, 0xBD}};
constexpr GUID IID_Loader8 = {0x19E7C08C, 0x0A44, 0x4E6A, {0xA1, 0x16, 0x59, 0x5A, 0x7C, 0xD5, 0xDE, 0x8C}};
constexpr GUID CLSID_Performance = {0xD2AC2881, 0xB39B, 0x11D1, {0x87, 0x04, 0x00, 0x60, 0x08, 0x93, 0xB1, 0xBD}};
constexpr GUID IID_Performance8 = {0x679C4137, 0xC62E, 0x4147, {0xB2, 0xB4, 0x9D, 0x56, 0x9A, 0xCB, 0x25, 0x4C}};
constexpr GUID CLSID_Music = {0x636B9F10, 0x0C7D, 0x11D1, {0x95, 0xB2, 0x00, 0x20, 0xAF, 0xDC, 0x74, 0x21}};
constexpr GUID IID_Music = {0x6536115A, 0x7B2D, 0x11D2, {0xBA, 0x18, 0x00, 0x00, 0xF8, 0x75, 0xAC, 0x12}};
constexpr GUID IID_Music8 = {0x2D3629F7, 0x813D, 0x4939, {0x85, 0x08, 0xF0, 0x5C, 0x6B, 0x75, 0xFD, 0x97}};
constexpr GUID CLSID_Segment = {0xD2AC2882, 0xB39B, 0x11D1, {0x87, 0x04, 0x00, 0x60, 0x08, 0x93, 0xB1, 0xBD}};
constexpr GUID IID_Segment8 = {0xC6784488, 0x41A3, 0x418F, {0xAA, 0x15, 0xB3, 0x50, 0x93, 0xBA, 0x42, 0xD4}};
constexpr GUID GUID_MidiFile = {0x06621075, 0xE92E, 0x11D1, {0xA8, 0xC5, 0x00, 0xC0, 0x4F, 0xA3, 0x72, 0x6E}};
constexpr GUID GUID_MasterVolume = {0xD2AC28B1, 0xB39B, 0x11D1, {0x87, 0x04, 0x00, 0x60, 0x08, 0x93, 0xB1, 0xBD}};

constexpr DWORD PERFORMANCE_CHANNELS = 64;
constexpr DWORD OUTPUT_RATE = 44100;
constexpr DWORD ALL_TRACKS = 0xFFFFFFFF;
constexpr DWORD REPEAT_FOREVER = 0xFFFFFFFF;
constexpr int PLAY_TYPE_LOOP = 3;
constexpr int FULL_VOLUME = 255;
constexpr int SILENT_LEVEL = -10000;
constexpr LONGLONG REFERENCE_UNITS_PER_MS = 10000;
// A port's description is copied with a bound of 262 bytes.
constexpr size_t PORT_DESCRIPTION_CHARS = 262 / sizeof(wchar_t);

IDirectMusicLoader8 *Loader() { return static_cast<IDirectMusicLoader8 *>(static_cast<void *>(SoundOutputState.musicLoader)); }
IDirectMusicPerformance8 *Performance()
{
    return static_cast<IDirectMusicPerformance8 *>(static_cast<void *>(SoundOutputState.musicPerformance));
}
IDirectMusicSegment8 *Segment(MusicRecord *music) { return static_cast<IDirectMusicSegment8 *>(music->segment); }

template <class T>
void ReleaseSlot(T *&slot)
{
    if (slot != nullptr) slot->Release();
    slot = nullptr;
}

HRESULT Create(const GUID &classId, DWORD context, const GUID &interfaceId, void **object)
{
    *object = nullptr;
    if (LateBoundApi.CoCreateInstance == nullptr) return E_NOINTERFACE;
    const HRESULT result = LateBoundApi.CoCreateInstance(classId, nullptr, context, interfaceId, object);
    return SUCCEEDED(result) && *object == nullptr ? E_POINTER : result;
}

// The loader and the performance go before a failed start-up returns, which
// leaves nothing behind for the sound system's end to find.
int FailAfterCreation(const wchar_t *message)
{
    ShutdownDirectMusicOutput();
    return WriteLogTextUtf16(message);
}

void LogPorts(IDirectMusic8 *music)
{
    for (DWORD index = 0;; ++index) {
        DMUS_PORTCAPS caps = {};
        caps.dwSize = sizeof caps;
        if (music->EnumPort(index, &caps) != S_OK) break;
        wchar_t description[PORT_DESCRIPTION_CHARS];
        wcsncpy(description, caps.wszDescription, PORT_DESCRIPTION_CHARS - 1);
        description[PORT_DESCRIPTION_CHARS - 1] = L'\0';
        WriteLogFormatUtf16(L"%s  Device%d:%s ", caps.dwClass == DMUS_PC_OUTPUTCLASS ? L"Output port" : L"Input port",
                            static_cast<int>(index), description);
    }
}

// Reference time of the performance in ms, or -1 when no segment plays at
// that time.
int ReferenceMs()
{
    REFERENCE_TIME reference = 0;
    MUSIC_TIME musicTime = 0;
    if (FAILED(Performance()->GetTime(&reference, &musicTime))) return -1;
    // Only a refusal means no segment state: Wine answers S_OK without one.
    IDirectMusicSegmentState *state = nullptr;
    if (FAILED(Performance()->GetSegmentState(&state, musicTime))) return -1;
    if (state != nullptr) state->Release();
    return static_cast<int>(reference / REFERENCE_UNITS_PER_MS);
}

} // namespace

int StartDirectMusicOutput()
{
    WriteLogTextUtf16(L"DirectSound8 の初期化を行います\n");
    SoundOutputState.useXAudio2 = 0;
    void *object = nullptr;
    if (FAILED(Create(CLSID_Loader, CLSCTX_INPROC, IID_Loader8, &object))) {
        WriteLogTextUtf16(L"DirectMusicLoader8 オブジェクトの作成に失敗しました\n");
        WriteLogTextUtf16(L"前バージョンでの初期化処理に移ります\n");
        SoundOutputState.midiMode = 0;
        return 1;
    }
    SoundOutputState.musicLoader = static_cast<IUnknown *>(object);
    if (FAILED(Create(CLSID_Performance, CLSCTX_INPROC, IID_Performance8, &object))) {
        ReleaseSlot(SoundOutputState.musicLoader);
        WriteLogTextUtf16(L"DirectMusicPerformance オブジェクトの作成に失敗しました\n");
        SoundOutputState.midiMode = 0;
        return 1;
    }
    SoundOutputState.musicPerformance = static_cast<IUnknown *>(object);

    if (FAILED(Create(CLSID_Music, CLSCTX_INPROC_SERVER, IID_Music, &object)))
        return FailAfterCreation(L"DirectMusic オブジェクトの取得に失敗しました\n");
    IDirectMusic *first = static_cast<IDirectMusic *>(object);
    IDirectMusic8 *music = nullptr;
    const HRESULT asked = first->QueryInterface(IID_Music8, reinterpret_cast<void **>(&music));
    if (FAILED(asked) || music == nullptr) {
        first->Release();
        return FailAfterCreation(L"DirectMusic8 オブジェクトの取得に失敗しました\n");
    }
    LogPorts(music);
    music->Release();
    first->Release();

    DMUS_AUDIOPARAMS parameters = {};
    parameters.dwSize = sizeof parameters;
    parameters.fInitNow = TRUE;
    parameters.dwValidData = DMUS_AUDIOPARAMS_FEATURES | DMUS_AUDIOPARAMS_SAMPLERATE;
    parameters.dwFeatures = DMUS_AUDIOF_ALL;
    parameters.dwSampleRate = OUTPUT_RATE;
    IDirectMusic *fresh = nullptr;
    IDirectSound *sound = nullptr;
    const DWORD path = SoundOutputState.midiMode == 2 ? DMUS_APATH_DYNAMIC_STEREO : DMUS_APATH_SHARED_STEREOPLUSREVERB;
    const HRESULT started = Performance()->InitAudio(&fresh, &sound, nullptr, path, PERFORMANCE_CHANNELS,
                                                     DMUS_AUDIOF_ALL, &parameters);
    // The performance keeps its own reference to the DirectMusic object it made.
    if (fresh != nullptr) fresh->Release();
    if (started != S_OK || sound == nullptr) {
        if (sound != nullptr) sound->Release();
        return FailAfterCreation(L"DirectMusicPerformanceオブジェクトの初期化に失敗しました\n");
    }
    SoundOutputState.deviceInterface = sound;
    long master = 0;
    Performance()->GetGlobalParam(GUID_MasterVolume, &master, sizeof master);
    SoundOutputState.musicMasterVolume = static_cast<int32_t>(master);
    return 0;
}

int ShutdownDirectMusicOutput()
{
    if (SoundOutputState.musicPerformance != nullptr) {
        Performance()->Stop(nullptr, nullptr, 0, 0);
        Performance()->CloseDown();
    }
    ReleaseSlot(SoundOutputState.musicPerformance);
    ReleaseSlot(SoundOutputState.musicLoader);
    return 0;
}

int DirectMusicCreateSegment(MusicRecord *music)
{
    DMUS_OBJECTDESC description = {};
    description.dwSize = sizeof description;
    description.dwValidData = DMUS_OBJ_CLASS | DMUS_OBJ_MEMORY;
    description.guidClass = CLSID_Segment;
    description.pbMemData = static_cast<BYTE *>(music->data);
    description.llMemLength = music->dataSize;
    Loader()->ClearCache(IID_Segment8);
    void *segment = nullptr;
    if (FAILED(Loader()->GetObject(&description, IID_Segment8, &segment)) || segment == nullptr)
        return WriteLogTextUtf16(L"ミュージックデータから DirectMusicSegment8 を取得する処理が失敗しました\n");
    music->segment = segment;
    Segment(music)->SetParam(GUID_MidiFile, ALL_TRACKS, 0, 0, nullptr);
    Segment(music)->Download(Performance());
    return 0;
}

int DirectMusicReleaseSegment(MusicRecord *music)
{
    if (music->segment == nullptr) return 0;
    Segment(music)->Unload(Performance());
    Loader()->ReleaseObjectByUnknown(Segment(music));
    Segment(music)->Release();
    music->segment = nullptr;
    return 0;
}

int DirectMusicPlay(MusicRecord *music, int playType)
{
    Segment(music)->SetRepeats(playType == PLAY_TYPE_LOOP ? REPEAT_FOREVER : 0);
    // A refused play is reported, not taken for a piece that plays.
    if (FAILED(Performance()->PlaySegmentEx(Segment(music), nullptr, nullptr, DMUS_SEGF_REFTIME, 0, nullptr, nullptr,
                                            nullptr)))
        return -1;
    REFERENCE_TIME now = 0;
    Performance()->GetTime(&now, nullptr);
    music->startTime = static_cast<int32_t>(now / REFERENCE_UNITS_PER_MS);
    SoundOutputState.temporaryFileInUse = 0;
    return 0;
}

int DirectMusicStop(MusicRecord *music)
{
    Performance()->StopEx(Segment(music), 0, 0);
    return 0;
}

// A piece just started may not be reported playing yet: until it has been
// once, only a playing answer counts.
int DirectMusicUpdateState(MusicRecord *music)
{
    const int playing = Performance()->IsPlaying(Segment(music), nullptr) != S_FALSE ? 1 : 0;
    if (!music->startedSeen) {
        if (playing) music->startedSeen = 1;
    } else {
        music->playing = playing;
    }
    return 0;
}

int DirectMusicPosition(MusicRecord *music)
{
    const int now = ReferenceMs();
    return now < 0 ? -1 : now - music->startTime;
}

int DirectMusicPlayPosition() { return ReferenceMs(); }

int DirectMusicSetVolume(int volume)
{
    const int master = SoundOutputState.musicMasterVolume;
    long level = master;
    if (volume != FULL_VOLUME)
        level = static_cast<long>(static_cast<double>(master - SILENT_LEVEL) / 256.0 * volume) + SILENT_LEVEL;
    Performance()->SetGlobalParam(GUID_MasterVolume, &level, sizeof level);
    return 0;
}

} // namespace Quarn
