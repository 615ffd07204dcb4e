// The sound output device: starting DirectMusic in MIDI modes 1 and 2, which
// makes the DirectSound device itself (Windows/Sound/QnSoundWinDirectMusic.cpp),
// XAudio2 when the program asked for it (Windows/Sound/QnSoundWinXAudio2.cpp)
// or else DirectSound through COM
// (cooperative level on the desktop window, primary buffer and format, a
// silent looping buffer that keeps the device awake, and the device report
// in the log), ending it, the output settings a program makes before the sound system
// starts, and the sound streaming thread that services streams, the playing
// list and soft-sound players every 10 ms on machines with more than one
// logical processor. The sound system's set-up and shutdown call these.

#include "Base/QnHandle.h"
#include "Base/QnLateBoundApi.h"
#include "Base/QnLog.h"
#include "Sound/QnSound.h"
#include "System/QnSystem.h"
#include "System/QnWindow.h"
#include "Windows/Sound/QnSoundWinDirectMusic.h"
#include "Windows/Sound/QnSoundWinXAudio2.h"

#include <dsound.h>

namespace Quarn {

SoundOutputStateRecord SoundOutputState;

namespace {

constexpr GUID CLSID_DirectSoundObject = {0x47D4D946, 0x62E8, 0x11CF, {0x93, 0xBC, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
constexpr GUID IID_DirectSoundInterface = {0x279AFA83, 0x4981, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};

constexpr int SILENT_BUFFER_BYTES = 400;   // 100 frames of 16-bit stereo
constexpr int STREAM_THREAD_SLEEP_MS = 10;

IDirectSound *Device() { return static_cast<IDirectSound *>(static_cast<void *>(SoundOutputState.deviceInterface)); }

DWORD LocationFlag() { return SoundOutputState.useSoftwareSoundBuffers ? DSBCAPS_LOCSOFTWARE : DSBCAPS_STATIC; }

void ReleaseDevice()
{
    if (SoundOutputState.deviceInterface != nullptr) SoundOutputState.deviceInterface->Release();
    SoundOutputState.deviceInterface = nullptr;
}

void ReleaseBuffer(void **slot)
{
    if (*slot == nullptr) return;
    IDirectSoundBuffer *buffer = static_cast<IDirectSoundBuffer *>(*slot);
    buffer->Stop();
    buffer->Release();
    *slot = nullptr;
}

int FailDirectSound(const wchar_t *message)
{
    ReleaseBuffer(&SoundOutputState.primaryBuffer);
    ReleaseDevice();
    return WriteLogTextUtf16(message);
}

WAVEFORMATEX PcmFormat(int channels, int bits, int rate)
{
    WAVEFORMATEX format = {};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = static_cast<WORD>(channels);
    format.nSamplesPerSec = static_cast<DWORD>(rate);
    format.wBitsPerSample = static_cast<WORD>(bits);
    format.nBlockAlign = static_cast<WORD>(channels * bits / 8);
    format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
    return format;
}

// Steps 1-5: the device, its cooperative level, the primary buffer and its
// format.
int StartDirectSound()
{
    WriteLogTextUtf16(L"DirectSound の初期化を行います\n");
    WriteLogTextUtf16(L"DirectSound インターフェースの取得を行います....  ");
    void *object = nullptr;
    if (LateBoundApi.CoCreateInstance == nullptr ||
        FAILED(LateBoundApi.CoCreateInstance(CLSID_DirectSoundObject, nullptr, CLSCTX_ALL, IID_DirectSoundInterface,
                                             &object)) ||
        object == nullptr)
        return WriteLogTextUtf16(L"DirectSoundインターフェースの取得に失敗しました\n");
    SoundOutputState.deviceInterface = static_cast<IUnknown *>(object);
    WriteLogTextUtf16(L"成功\n");

    WriteLogTextUtf16(L"引き続きインターフェースの初期化処理...  ");
    const HRESULT result = Device()->Initialize(nullptr);
    if (FAILED(result)) {
        WriteLogTextUtf16(L"初期化に失敗しました\n");
        WriteLogFormatUtf16(L"エラーコード %x", static_cast<unsigned>(result));
        ReleaseDevice();
        return -1;
    }
    WriteLogTextUtf16(L"成功\n");

    if (FAILED(Device()->SetCooperativeLevel(GetDesktopWindow(), DSSCL_PRIORITY)))
        return FailDirectSound(L"DirectSoundの協調レベルの設定に失敗しました\n");

    DSBUFFERDESC description = {};
    description.dwSize = sizeof description;
    description.dwFlags = DSBCAPS_PRIMARYBUFFER | (SoundOutputState.useSoftwareSoundBuffers ? DSBCAPS_LOCSOFTWARE : 0);
    IDirectSoundBuffer *primary = nullptr;
    if (FAILED(Device()->CreateSoundBuffer(&description, &primary, nullptr)))
        return FailDirectSound(L"DirectSoundのプライマリサウンドバッファの作成に失敗しました\n");
    SoundOutputState.primaryBuffer = primary;

    DSCAPS caps = {};
    caps.dwSize = sizeof caps;
    Device()->GetCaps(&caps);
    const DWORD rate = caps.dwMaxSecondarySampleRate < 44100 ? caps.dwMaxSecondarySampleRate : 44100;
    const WAVEFORMATEX format = PcmFormat((caps.dwFlags & DSCAPS_PRIMARYSTEREO) ? 2 : 1,
                                          (caps.dwFlags & DSCAPS_PRIMARY16BIT) ? 16 : 8, static_cast<int>(rate));
    if (FAILED(primary->SetFormat(&format)))
        WriteLogTextUtf16(L"DirectSoundのプライマリサウンドバッファのフォーマット設定に失敗しました\n");
    return 0;
}

// A silent looping buffer keeps the device running for as long as the output
// exists; without it the output still works.
void StartSilentBuffer()
{
    WAVEFORMATEX format = PcmFormat(2, 16, 44100);
    DSBUFFERDESC description = {};
    description.dwSize = sizeof description;
    description.dwFlags = DSBCAPS_GLOBALFOCUS | LocationFlag();
    description.dwBufferBytes = SILENT_BUFFER_BYTES;
    description.lpwfxFormat = &format;
    IDirectSoundBuffer *silent = nullptr;
    if (FAILED(Device()->CreateSoundBuffer(&description, &silent, nullptr))) {
        WriteLogFormatUtf16(L"無音バッファの作成に失敗しました");
        return;
    }
    void *p1 = nullptr, *p2 = nullptr;
    DWORD n1 = 0, n2 = 0;
    if (FAILED(silent->Lock(0, SILENT_BUFFER_BYTES, &p1, &n1, &p2, &n2, 0))) {
        WriteLogFormatUtf16(L"無音バッファのロックに失敗しました");
        silent->Release();
        return;
    }
    if (p1 != nullptr) ZeroMemory(p1, n1);
    if (p2 != nullptr) ZeroMemory(p2, n2);
    silent->Unlock(p1, n1, p2, n2);
    silent->Play(0, 0, DSBPLAY_LOOPING);
    SoundOutputState.silentBuffer = silent;
}

BOOL CALLBACK LogDirectSoundDevice(GUID *guid, const wchar_t *description, const wchar_t *module, void *context)
{
    (void)guid;
    (void)context;
    WriteLogFormatUtf16(L"Module Name : %15s   Description : %s ", module, description);
    return TRUE;
}

const wchar_t *Ok(DWORD flags, DWORD bit) { return (flags & bit) != 0 ? L"OK" : L"NO"; }

using DirectSoundEnumerateFunction = HRESULT(WINAPI *)(LPDSENUMCALLBACKW, void *);

void ReportDevice()
{
    DSCAPS caps = {};
    caps.dwSize = sizeof caps;
    Device()->GetCaps(&caps);
    IncreaseLogIndent();
    WriteLogTextUtf16(L"DirectSound デバイスを列挙します\n");
    IncreaseLogIndent();
    const HMODULE library = LoadLibraryW(L"DSound.DLL");
    if (library == nullptr) {
        WriteLogTextUtf16(L"DSOUND.DLL のロードに失敗しました\n");
        DecreaseLogIndent();
        DecreaseLogIndent();
        return;
    }
    const auto enumerate =
        reinterpret_cast<DirectSoundEnumerateFunction>(reinterpret_cast<void (*)()>(GetProcAddress(library, "DirectSoundEnumerateW")));
    if (enumerate == nullptr) {
        FreeLibrary(library);
        WriteLogTextUtf16(L"DirectSound デバイスの列挙用関数のポインタ取得に失敗しました\n");
        DecreaseLogIndent();
        DecreaseLogIndent();
        return;
    }
    enumerate(reinterpret_cast<LPDSENUMCALLBACKW>(&LogDirectSoundDevice), nullptr);
    DecreaseLogIndent();
    const DWORD f = caps.dwFlags;
    WriteLogFormatUtf16(L"最大サンプリングレート:%.2fKHz 最小サンプリングレート:%.2fKHz ",
                        caps.dwMaxSecondarySampleRate / 1000.0, caps.dwMinSecondarySampleRate / 1000.0);
    WriteLogFormatUtf16(L"総サウンドメモリ領域:%.2fKB 空きサウンドメモリ領域:%.2fKB \n", caps.dwTotalHwMemBytes / 1024.0,
                        caps.dwFreeHwMemBytes / 1024.0);
    WriteLogFormatUtf16(L"利用可能サンプリング精度\n");
    WriteLogFormatUtf16(L"  Primary    16bit = %s  8bit = %s ", Ok(f, DSCAPS_PRIMARY16BIT), Ok(f, DSCAPS_PRIMARY8BIT));
    WriteLogFormatUtf16(L"  Secondary  16bit = %s  8bit = %s \n", Ok(f, DSCAPS_SECONDARY16BIT),
                        Ok(f, DSCAPS_SECONDARY8BIT));
    WriteLogFormatUtf16(L"利用可能チャンネル\n");
    WriteLogFormatUtf16(L"  Primary    MONO = %s   STEREO = %s ", Ok(f, DSCAPS_PRIMARYMONO), Ok(f, DSCAPS_PRIMARYSTEREO));
    WriteLogFormatUtf16(L"  Secondary  MONO = %s   STEREO = %s \n", Ok(f, DSCAPS_SECONDARYMONO),
                        Ok(f, DSCAPS_SECONDARYSTEREO));
    DecreaseLogIndent();
    FreeLibrary(library);
}

DWORD WINAPI SoundStreamThreadProc(void *parameter)
{
    (void)parameter;
    while (SoundOutputState.streamStopState != 1 && SoundSystemFlags.setUp) {
        TrackedLock *soundLock = &HandleTypeManagers[HANDLE_TYPE_SOUND].lock;
        TrackedLockEnter(soundLock, __FILE__, __LINE__);
        ServiceStreamSounds();
        PrunePlayingSoundList();
        TrackedLockLeave(soundLock);
        TrackedLock *softSoundLock = &HandleTypeManagers[HANDLE_TYPE_SOFTSOUND].lock;
        TrackedLockEnter(softSoundLock, __FILE__, __LINE__);
        ServiceSoftSoundPlayers();
        TrackedLockLeave(softSoundLock);
        Sleep(STREAM_THREAD_SLEEP_MS);
    }
    InterlockedExchange(&SoundOutputState.streamStopState, 2);
    return 0;
}

} // namespace

int InitSoundOutput()
{
    if (SoundOutputState.deviceInterface != nullptr) return -1;
    // DirectMusic in MIDI modes 1 and 2; when it cannot be created the mode
    // drops to 0 and the other outputs are tried.
    const int directMusic =
        SoundOutputState.midiMode == 1 || SoundOutputState.midiMode == 2 ? StartDirectMusicOutput() : 1;
    if (directMusic == -1) return -1;
    // XAudio2 when asked for; a failure there clears the flag and goes on
    // with DirectSound.
    if (directMusic != 0 && SoundOutputState.useXAudio2 && StartXAudio2Output() == 0) {
        ChooseSoundOutput();
        ResetSoundListener();
        return 0;
    }
    if (directMusic != 0 && StartDirectSound() != 0) return -1;
    ChooseSoundOutput();
    StartSilentBuffer();
    ReportDevice();
    ResetSoundListener();
    return 0;
}

int ShutdownSoundOutput()
{
    if (SoundOutputState.deviceInterface == nullptr) return 0;
    ReleaseSpareSoundBuffers();
    ShutdownMidiOutput();
    ShutdownDirectMusicOutput();
    if (SoundOutputState.xaudio2Version != 0) {
        const int result = ShutdownXAudio2Output();
        ChooseSoundOutput();
        return result;
    }
    ReleaseBuffer(&SoundOutputState.primaryBuffer);
    ReleaseBuffer(&SoundOutputState.silentBuffer);
    ReleaseDevice();
    WriteLogTextUtf16(L"DirectSound の終了処理は正常に終了しました\n");
    return 0;
}

int StartSoundStreamThread()
{
    SoundOutputState.streamThread = nullptr;
    SoundOutputState.streamThreadId = 0;
    SoundOutputState.streamStopState = 0;
    if (WindowState.logicalProcessorCount > 1) {
        DWORD id = 0;
        const HANDLE thread = CreateThread(nullptr, 0, &SoundStreamThreadProc, nullptr, CREATE_SUSPENDED, &id);
        if (thread != nullptr) {
            SetThreadPriority(thread, THREAD_PRIORITY_TIME_CRITICAL);
            SoundOutputState.streamThread = thread;
            SoundOutputState.streamThreadId = id;
            ResumeThread(thread);
        }
    }
    if (SoundOutputState.xaudio2Version != 0) {
        DecreaseLogIndent();
        WriteLogTextUtf16(L"XAudio2 の初期化は正常に終了しました\n");
    } else {
        WriteLogTextUtf16(L"DirectSound の初期化は正常に終了しました\n");
    }
    return 0;
}

int StopSoundStreamThread()
{
    if (SoundOutputState.deviceInterface == nullptr) return -1;
    if (SoundOutputState.streamThread == nullptr) return 0;
    // Always wait for the thread itself to end, however long a busy machine
    // keeps it from its next pass, so that nothing it services is torn down
    // under it; the window may already be gone. Messages other threads send
    // to this one meanwhile are answered, so that none waits on us.
    InterlockedCompareExchange(&SoundOutputState.streamStopState, 1, 0);
    const HANDLE thread = SoundOutputState.streamThread;
    while (MsgWaitForMultipleObjects(1, &thread, FALSE, INFINITE, QS_SENDMESSAGE) == WAIT_OBJECT_0 + 1) {
        MSG message;
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
    CloseHandle(thread);
    SoundOutputState.streamThread = nullptr;
    return 0;
}

IUnknown *GetSoundDeviceInterface() { return SoundOutputState.deviceInterface; }

int IsSoundOutputReady() { return SoundOutputState.deviceInterface != nullptr ? 1 : 0; }

int SetUseXAudio2(int flag)
{
    if (SoundSystemFlags.setUp) return -1;
    SoundOutputState.useXAudio2 = flag;
    return 0;
}

int SetUseSoftwareSoundBuffers(int flag)
{
    SoundOutputState.useSoftwareSoundBuffers = flag;
    return 0;
}

} // namespace Quarn
