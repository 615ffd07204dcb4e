// The XAudio2 output: starting version 2.8 from "XAudio2_8.dll", or else
// version 2.7 through COM with X3DAudio from "X3DAudio1_7.dll", each with
// its mastering voice and the output channel mask that 3D sound needs, and
// ending it again. Any failure clears the use-XAudio2 flag so that the
// output start-up in Windows/Sound/QnSoundWin.cpp goes on with DirectSound; every
// step leaves its line in the log.

#include "Windows/Sound/QnSoundWinXAudio2.h"

#include "Base/QnLateBoundApi.h"
#include "Base/QnLog.h"

namespace Quarn {

namespace {

// The class and interface that StartVersion2_7 asks CoCreateInstance for; version 2.8 needs
// neither, because its DLL exports XAudio2Create, which StartVersion2_8 calls directly.
constexpr GUID CLSID_XAudio2_7 = {0x5A508685, 0xA254, 0x4FBA, {0x9B, 0x82, 0x9A, 0x24, 0xB0, 0x03, 0x06, 0xAF}};
constexpr GUID IID_IXAudio2_7 = {0x8BCF1F58, 0x9FE7, 0x4583, {0x8A, 0xC6, 0xE2, 0xAD, 0xC4, 0x65, 0xC8, 0xBB}};

// Passed as the speed of sound to X3DAudioInitialize in both versions, so 3D calculations use this
// value.
constexpr float SPEED_OF_SOUND = 343.5f;

using XAudio2CreateFunction = HRESULT(WINAPI *)(D_IXAudio2_8 **, UINT32, UINT32);
// X3DAudio's entry points use the C calling convention.
using X3DAudioInitialize28Function = HRESULT(__cdecl *)(UINT32, float, BYTE *);
using X3DAudioInitialize27Function = void(__cdecl *)(UINT32, float, BYTE *);

// Turns a GetProcAddress result into the signature it is called with; a null FARPROC stays null,
// which is why callers test the stored pointer before calling through it.
template <typename Function>
Function EntryPoint(FARPROC proc)
{
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(proc));
}

SoundOutputStateRecord &Out() { return SoundOutputState; }

// Called only from FreeModules, so no entry point outlives the module it came from.
void ClearEntryPoints()
{
    Out().xaudio2Create = nullptr;
    Out().createAudioReverb = nullptr;
    Out().x3dAudioInitialize = nullptr;
    Out().x3dAudioCalculate = nullptr;
}

// Every handle and entry point is nulled after freeing, so a second call finds nothing left to
// free.
void FreeModules()
{
    if (Out().xaudio2Module != nullptr) FreeLibrary(Out().xaudio2Module);
    if (Out().x3dAudioModule != nullptr) FreeLibrary(Out().x3dAudioModule);
    Out().xaudio2Module = nullptr;
    Out().x3dAudioModule = nullptr;
    ClearEntryPoints();
}

// Takes the device as an argument rather than reading the slot, because on the 2.7 failure paths
// the device is not yet stored in deviceInterface. The slot and the version are cleared either
// way.
void ReleaseDevice(IUnknown *device)
{
    if (device != nullptr) device->Release();
    Out().deviceInterface = nullptr;
    Out().xaudio2Version = 0;
}

// Every way out without XAudio2: nothing of it stays, the flag reads 0 and
// the indent of the XAudio2 entries is dropped again.
int GiveUpXAudio2(IUnknown *device)
{
    ReleaseDevice(device);
    FreeModules();
    Out().masteringVoice = nullptr;
    Out().useXAudio2 = 0;
    // Balances the IncreaseLogIndent at the top of StartXAudio2Output; every failing start path
    // returns -1 through here.
    DecreaseLogIndent();
    return -1;
}

// Counts the set bits of a speaker mask, one per channel: a mask of 0x3 gives 2 and 0x3F gives 6.
int CountBits(uint32_t mask)
{
    int count = 0;
    for (int bit = 0; bit < 32; ++bit) count += static_cast<int>((mask >> bit) & 1u);
    return count;
}

// The module is already loaded by StartXAudio2Output. All four entry points are kept in the shared
// state, although only XAudio2Create is needed here; StartXAudio2Output uses the X3DAudio
// initializer next.
int StartVersion2_8()
{
    WriteLogTextUtf16(L"XAudio2_8.dll を使用します\n");
    HMODULE module = Out().xaudio2Module;
    Out().xaudio2Create = GetProcAddress(module, "XAudio2Create");
    Out().createAudioReverb = GetProcAddress(module, "CreateAudioReverb");
    Out().x3dAudioInitialize = GetProcAddress(module, "X3DAudioInitialize");
    Out().x3dAudioCalculate = GetProcAddress(module, "X3DAudioCalculate");

    WriteLogTextUtf16(L"XAudio2 インターフェースの取得と初期化を行います....  ");
    D_IXAudio2_8 *device = nullptr;
    const auto create = EntryPoint<XAudio2CreateFunction>(Out().xaudio2Create);
    // A missing export reads as E_NOINTERFACE, so it takes the same logged failure path as a
    // refused create.
    const HRESULT result = create != nullptr ? create(&device, 0, D_XAUDIO2_PROCESSOR_2_8) : E_NOINTERFACE;
    if (FAILED(result) || device == nullptr) {
        WriteLogTextUtf16(L"初期化に失敗しました\n");
        WriteLogFormatUtf16(L"エラーコード %x", static_cast<unsigned>(result));
        // A failed create may still have written a device; GiveUpXAudio2 releases it if so.
        return GiveUpXAudio2(device);
    }
    WriteLogTextUtf16(L"成功 Ver2.8\n");
    Out().deviceInterface = device;
    // Version 8 picks the 2.8 branches in StartXAudio2Output and XAudio2CreateSourceVoice.
    Out().xaudio2Version = 8;

    D_IXAudio2MasteringVoice *master = nullptr;
    // Uses the default channel count at the configured output rate. The final stream category
    // argument exists only in 2.8, and the 2.7 call below has no such argument.
    if (FAILED(device->CreateMasteringVoice(&master, D_XAUDIO2_DEFAULT_CHANNELS,
                                            static_cast<UINT32>(Out().outputSampleRate), 0, nullptr, nullptr,
                                            D_AUDIO_CATEGORY_GAME_EFFECTS)) ||
        master == nullptr) {
        WriteLogTextUtf16(L"XAudio2MasteringVoiceの作成に失敗しました\n");
        return GiveUpXAudio2(device);
    }
    Out().masteringVoice = master;
    DWORD mask = 0;
    // In 2.8 the mastering voice reports the mask itself, and the channel count is derived from
    // its bits.
    master->GetChannelMask(&mask);
    Out().outputChannelMask = mask;
    Out().outputChannelCount = CountBits(mask);
    return 0;
}

// Tries COM creation, then Initialize, then X3DAudio1_7.dll, in that order. Without X3DAudio the
// whole 2.7 path is given up, not just 3D sound. The device is stored in the shared state only
// once the DLL has loaded.
int StartVersion2_7()
{
    WriteLogTextUtf16(L"XAudio2 インターフェースの取得を行います....  ");
    void *object = nullptr;
    if (Out().hideXAudio2_7 || LateBoundApi.CoCreateInstance == nullptr ||
        FAILED(LateBoundApi.CoCreateInstance(CLSID_XAudio2_7, nullptr, CLSCTX_ALL, IID_IXAudio2_7, &object)) ||
        object == nullptr) {
        WriteLogTextUtf16(L"XAudio2インターフェースの取得に失敗しました\n");
        return GiveUpXAudio2(nullptr);
    }
    D_IXAudio2_7 *device = static_cast<D_IXAudio2_7 *>(static_cast<IUnknown *>(object));
    WriteLogFormatUtf16(L"成功 Ver2.%d\n", 7);
    WriteLogTextUtf16(L"引き続きインターフェースの初期化処理...  ");
    const HRESULT result = device->Initialize(0, D_XAUDIO2_PROCESSOR_2_7);
    if (FAILED(result)) {
        WriteLogTextUtf16(L"初期化に失敗しました\n");
        WriteLogFormatUtf16(L"エラーコード %x", static_cast<unsigned>(result));
        return GiveUpXAudio2(device);
    }
    WriteLogTextUtf16(L"成功\n");
    WriteLogTextUtf16(L"X3DAudio.DLL の読み込み中... ");
    Out().x3dAudioModule = LoadLibraryW(L"X3DAudio1_7.dll");
    if (Out().x3dAudioModule == nullptr) {
        WriteLogTextUtf16(L"失敗、X3DAudio、XAudio2は使用しません\n");
        return GiveUpXAudio2(device);
    }
    WriteLogTextUtf16(L"成功\n");
    // Either lookup may give null; StartXAudio2Output tests only the initializer before calling
    // it.
    Out().x3dAudioInitialize = GetProcAddress(Out().x3dAudioModule, "X3DAudioInitialize");
    Out().x3dAudioCalculate = GetProcAddress(Out().x3dAudioModule, "X3DAudioCalculate");
    Out().deviceInterface = device;
    Out().xaudio2Version = 7;

    D_IXAudio2MasteringVoice *master = nullptr;
    if (FAILED(device->CreateMasteringVoice(&master, D_XAUDIO2_DEFAULT_CHANNELS,
                                            static_cast<UINT32>(Out().outputSampleRate), 0, 0, nullptr)) ||
        master == nullptr) {
        WriteLogTextUtf16(L"XAudio2MasteringVoiceの作成に失敗しました\n");
        return GiveUpXAudio2(device);
    }
    Out().masteringVoice = master;

    // The device's own output format gives the channel mask and count.
    D_XAUDIO2_DEVICE_DETAILS details = {};
    // The result is not checked. The details start zeroed, so a call that writes nothing leaves a
    // channel mask and count of 0.
    device->GetDeviceDetails(0, &details);
    const WAVEFORMATEX &format = details.OutputFormat.Format;
    IncreaseLogIndent();
    WriteLogFormatUtf16(L"Device Name : %s", details.DisplayName);
    WriteLogFormatUtf16(L"チャンネル数:%d", static_cast<int>(format.nChannels));
    WriteLogFormatUtf16(L"ビット精度:%dbit", static_cast<int>(format.wBitsPerSample));
    WriteLogFormatUtf16(L"サンプリングレート:%dHz", static_cast<int>(format.nSamplesPerSec));
    DecreaseLogIndent();
    Out().outputChannelMask = details.OutputFormat.dwChannelMask;
    Out().outputChannelCount = format.nChannels;
    return 0;
}

} // namespace

// Returns 0 with the device and mastering voice set, or -1 with everything already undone by
// GiveUpXAudio2 and useXAudio2 cleared. 2.8 is used whenever its DLL loads and is not hidden;
// otherwise 2.7 is tried.
int StartXAudio2Output()
{
    WriteLogTextUtf16(L"XAudio2 の初期化を行います\n");
    IncreaseLogIndent();
    // Cleared first so that a failure before any voice is made leaves no stale voice for shutdown
    // to destroy.
    Out().masteringVoice = nullptr;
    Out().xaudio2Module = Out().hideXAudio2_8 ? nullptr : LoadLibraryW(L"XAudio2_8.dll");
    const int started = Out().xaudio2Module != nullptr ? StartVersion2_8() : StartVersion2_7();
    if (started != 0) return -1;

    // 2.8's X3DAudioInitialize reports a result, 2.7's does not.
    if (Out().x3dAudioInitialize != nullptr) {
        // Fills the X3DAudio instance buffer in the shared state for the output channel mask. The
        // result from 2.8 is not checked, so both branches carry on the same way.
        if (Out().xaudio2Version == 8)
            EntryPoint<X3DAudioInitialize28Function>(Out().x3dAudioInitialize)(Out().outputChannelMask,
                                                                               SPEED_OF_SOUND,
                                                                               Out().x3dAudioInstance);
        else
            EntryPoint<X3DAudioInitialize27Function>(Out().x3dAudioInitialize)(Out().outputChannelMask,
                                                                               SPEED_OF_SOUND,
                                                                               Out().x3dAudioInstance);
    }
    BuildNativeReverbPresets();
    return 0;
}

// Destroys the mastering voice before releasing the device that created it, then frees the
// modules. Each step tests or nulls its slot, so shutdown after a failed start does nothing
// harmful.
int ShutdownXAudio2Output()
{
    if (Out().masteringVoice != nullptr) static_cast<D_IXAudio2Voice *>(Out().masteringVoice)->DestroyVoice();
    Out().masteringVoice = nullptr;
    ReleaseDevice(Out().deviceInterface);
    FreeModules();
    return 0;
}

// Requires a started device: the slot is dereferenced without a null test. The two versions'
// interfaces have different layouts, so the call is made through the type the version names.
HRESULT XAudio2CreateSourceVoice(D_IXAudio2SourceVoice **voice, const WAVEFORMATEX *format,
                                 D_IXAudio2VoiceCallback *callback, const D_XAUDIO2_VOICE_SENDS *sends)
{
    // Flags 0, at most twice the data's rate.
    constexpr float MAX_FREQUENCY_RATIO = 2.0f;
    IUnknown *device = Out().deviceInterface;
    // Any version other than 8 is treated as 2.7.
    if (Out().xaudio2Version == 8)
        return static_cast<D_IXAudio2_8 *>(device)->CreateSourceVoice(voice, format, 0, MAX_FREQUENCY_RATIO, callback,
                                                                      sends, nullptr);
    return static_cast<D_IXAudio2_7 *>(device)->CreateSourceVoice(voice, format, 0, MAX_FREQUENCY_RATIO, callback,
                                                                  sends, nullptr);
}

} // namespace Quarn
