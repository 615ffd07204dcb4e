// Soft sounds: "SoftSound" handles holding PCM samples in memory. Their
// creation (direct and queued), loading from any file or image the decoders
// read, sample reads and writes, conversions between integer and float data,
// copying, saving as a WAVE file and the type's delete callback. Players
// are in QnSoundSoftPlayer.cpp, the spectrum in QnSoundSoftSpectrum.cpp; a
// "Sound" is made from a soft
// sound in QnSoundLoad.cpp. Programs call these; the pitch and time-stretch
// loaders open their working copies here.

#include "Base/QnASyncLoad.h"
#include "Base/QnCharWide.h"
#include "Base/QnLibraryFlags.h"
#include "Base/QnLog.h"
#include "Base/QnMemory.h"
#include "Base/QnRuntime.h"
#include "File/QnFile.h"
#include "File/QnFileOutput.h"
#include "Sound/QnSound.h"
#include "System/QnWindow.h"

#include <climits>
#include <cstring>

namespace Quarn {

namespace {

// Size in bytes of the full-path buffer; OpenSoftSoundWithParams divides it by sizeof(wchar_t) to
// get the array length.
constexpr int FULL_PATH_BYTES = 2048;
// The RIFF header (12 bytes), the fmt chunk header (8) with its 18-byte body, and the data chunk
// header (8): 12 + 8 + 18 + 8 = 46.
constexpr int WAV_HEADER_BYTES = 46;

// ---- Sample kinds -----------------------------------------------------------------

enum class SampleKind { U8, S16, F32 };

// The float tag decides first, whatever the bit count. Among the other formats, only 8 bits read
// as unsigned bytes; every other width reads as signed 16-bit.
SampleKind KindOf(const SoftSoundRecord *s)
{
    if (s->format.wFormatTag == SOUND_FORMAT_TAG_FLOAT) return SampleKind::F32;
    return s->format.wBitsPerSample == 8 ? SampleKind::U8 : SampleKind::S16;
}

bool IsFloat(const SoftSoundRecord *s) { return KindOf(s) == SampleKind::F32; }

// Takes a 64-bit value so that callers can clamp wide results before narrowing them.
int Clamp(int64_t v, int low, int high) { return static_cast<int>(v < low ? low : v > high ? high : v); }

// The float conversions every part of the soft sounds shares: 8-bit samples
// have their zero at 127.
float U8ToFloat(int v) { return static_cast<float>(v - 127) / 128.0f; }
// -32768 maps to exactly -1.0 and 32767 to just under 1.0.
float S16ToFloat(int v) { return static_cast<float>(v) / 32768.0f; }
// Truncated toward zero and clamped; far outside the range (or NaN) the
// float is clamped first, as its conversion to an integer would be undefined.
int TruncClamp(float v, int low, int high)
{
    // The negated test also catches NaN, which fails every comparison and so returns low.
    if (!(v > static_cast<float>(low) - 1.0f)) return low;
    if (v > static_cast<float>(high) + 1.0f) return high;
    return Clamp(static_cast<int64_t>(v), low, high);
}
// 1.0 gives 255 and 0.5 gives 191; -1.0 gives -1, which is clamped to 0.
uint8_t FloatToU8(float v) { return static_cast<uint8_t>(TruncClamp(v * 128.0f + 127.0f, 0, 255)); }
// 1.0 gives 32768, clamped to 32767; -1.0 gives -32768.
int16_t FloatToS16(float v) { return static_cast<int16_t>(TruncClamp(v * 32768.0f, -32768, 32767)); }

// One sample of frame f, channel c, as stored.
uint8_t *SampleAt(const SoftSoundRecord *s, int frame, int channel)
{
    // Frames and channels are interleaved, so a sample's offset is frame x nBlockAlign + channel x
    // bytes per sample. Channel 1 of frame 10 in 16-bit stereo sits at 10 x 4 + 2 = 42. The sum is
    // in size_t so large frames do not overflow int, and callers must pass a frame inside the
    // sound.
    return static_cast<uint8_t *>(s->samples) + static_cast<size_t>(frame) * s->format.nBlockAlign +
           static_cast<size_t>(channel) * (s->format.wBitsPerSample / 8);
}

// Integer samples come back as stored, 8-bit as 0..255 and 16-bit as signed. Float samples are
// scaled to the 16-bit range, so 0.5 reads as 16384. Values past the int range saturate, and NaN
// reads as INT_MIN.
int ReadRaw(const SoftSoundRecord *s, int frame, int channel)
{
    const uint8_t *at = SampleAt(s, frame, channel);
    switch (KindOf(s)) {
    case SampleKind::U8: return *at;
    case SampleKind::S16: {
        int16_t v;
        // memcpy reads the bytes without needing the address to be aligned for int16_t.
        std::memcpy(&v, at, 2);
        return v;
    }
    case SampleKind::F32: break;
    }
    float v;
    std::memcpy(&v, at, 4);
    const float scaled = v * 32768.0f;
    if (!(scaled > -2147483648.0f)) return INT_MIN;
    if (scaled >= 2147483647.0f) return INT_MAX;
    return static_cast<int>(scaled);
}

// Every kind is returned as a float where 1.0 is full scale, through the shared conversions above.
float ReadFloat(const SoftSoundRecord *s, int frame, int channel)
{
    const uint8_t *at = SampleAt(s, frame, channel);
    switch (KindOf(s)) {
    case SampleKind::U8: return U8ToFloat(*at);
    case SampleKind::S16: {
        int16_t v;
        std::memcpy(&v, at, 2);
        return S16ToFloat(v);
    }
    case SampleKind::F32: break;
    }
    float v;
    std::memcpy(&v, at, 4);
    return v;
}

// The inverse of ReadRaw. Integers are clamped to the stored range, so 300 becomes 255 in an 8-bit
// sound. Float sounds store value / 32768 unclamped, so 16384 becomes 0.5.
void WriteRaw(const SoftSoundRecord *s, int frame, int channel, int value)
{
    uint8_t *at = SampleAt(s, frame, channel);
    switch (KindOf(s)) {
    case SampleKind::U8: *at = static_cast<uint8_t>(Clamp(value, 0, 255)); return;
    case SampleKind::S16: {
        const int16_t v = static_cast<int16_t>(Clamp(value, -32768, 32767));
        std::memcpy(at, &v, 2);
        return;
    }
    case SampleKind::F32: break;
    }
    const float v = static_cast<float>(value) / 32768.0f;
    std::memcpy(at, &v, 4);
}

// Integer kinds get the value truncated and clamped; float sounds store it unchanged.
void WriteFloat(const SoftSoundRecord *s, int frame, int channel, float value)
{
    uint8_t *at = SampleAt(s, frame, channel);
    switch (KindOf(s)) {
    case SampleKind::U8: *at = FloatToU8(value); return;
    case SampleKind::S16: {
        const int16_t v = FloatToS16(value);
        std::memcpy(at, &v, 2);
        return;
    }
    case SampleKind::F32: break;
    }
    std::memcpy(at, &value, 4);
}

// The sample functions' lookup: a ready plain soft sound and a frame inside it.
SoftSoundRecord *SampleTarget(int handle, int frame)
{
    // The lookup is ready-only, so a sound still loading is refused; a null sample block is
    // refused too.
    SoftSoundRecord *s = LookupPlainSoftSound(handle, 0);
    if (s == nullptr || frame < 0 || frame >= s->frames || s->samples == nullptr) return nullptr;
    return s;
}

// Two plain soft sounds of equal frames and channels (loading ones allowed,
// as their counts are then still 0).
bool ConversionPair(int source, int destination, SoftSoundRecord **from, SoftSoundRecord **to)
{
    *from = LookupPlainSoftSound(source, 1);
    *to = LookupPlainSoftSound(destination, 1);
    return *from != nullptr && *to != nullptr && (*from)->frames == (*to)->frames &&
           (*from)->format.nChannels == (*to)->format.nChannels;
}

// ---- Creation -----------------------------------------------------------------------

// A format and frame count the sound layer can hold, whose bytes fit an int.
bool IsHoldable(int isPlayer, int channels, int bits, int rate, int floatFlag, int frames)
{
    // Channel count, rate and sample width are checked first; a player stops there, as it keeps no
    // sample block here.
    if (channels < 1 || channels > SOFTSOUND_MAX_CHANNELS || rate <= 0) return false;
    if (!floatFlag && bits != 8 && bits != 16) return false;
    if (isPlayer) return true;
    const int64_t blockAlign = static_cast<int64_t>(channels) * (floatFlag ? 4 : bits / 8);
    // Both the frame count and the rate times the block align must fit an int. With 16-bit stereo
    // (4 bytes) that allows up to 536870911 frames.
    return frames >= 0 && frames * blockAlign <= INT_MAX && rate * blockAlign <= INT_MAX;
}

// handle, is player, channels, bits, rate, frames, float flag, format source
using CreateArguments = AsyncLoadArguments<HandleValue, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t>;

// Runs the creation on the loading side with loadingFlag 1. On failure the handle is marked for
// deletion once its load ends, and EndHandleAsyncLoad runs either way; the callback itself always
// returns 0.
int SoftSoundCreateAsyncCallback(AsyncLoadItem *item)
{
    auto [handle, isPlayer, channels, bits, rate, frames, floatFlag, formatSource] = CreateArguments::Unpack(item);
    const int result = SoftSoundCreateWorker(handle, isPlayer, channels, bits, rate, frames, floatFlag, formatSource, 1);
    if (result != 0) DeleteHandleWhenLoaded(handle);
    EndHandleAsyncLoad(handle);
    return 0;
}

// ---- Loading ------------------------------------------------------------------------

int OpenSoftSoundWorker(const SoundLoadParams *params, int handle, const wchar_t *path, const void *image,
                        int imageBytes, int loadingFlag)
{
    // Decodes a file, when path is given, or else a memory image into PCM. It then creates the
    // handle's sample block in the decoder's format and copies the PCM in. Once opened, the stream
    // is closed on every path.
    STREAMACCESS stream;
    if (path != nullptr) {
        const intptr_t file = FileAccessOpen(path, 0, 0, 0);
        // Both 0 and -1 count as a failed open.
        if (file == 0 || file == -1) return -1;
        stream = {*GetFileStreamOps(), file};
    } else {
        const intptr_t memory = MemStreamOpen(image, imageBytes);
        if (memory == 0) return -1;
        stream = {*GetMemStreamOps(), memory};
    }
    auto close = [&] {
        if (path != nullptr)
            FileAccessClose(stream.handle);
        else
            MemStreamClose(stream.handle);
    };
    SoundDecoder decoder;
    MemFill(&decoder, 0, sizeof decoder);
    if (SetupSoundDecoder(&decoder, &stream, params->decoderDisableMask, params->oggBytesPerSample,
                          params->vorbisVariantFlag) != 0) {
        close();
        return WriteLogFormatUtf16(L"ソフトサウンド用の音声ファイルのＰＣＭへの変換に失敗しました");
    }
    WAVEFORMATEX format = {};
    void *pcm = nullptr;
    int pcmBytes = 0;
    if (DecodeSoundToMemory(&decoder, &format, &pcm, &pcmBytes) != 0) {
        TerminateSoundDecoder(&decoder);
        close();
        return WriteLogFormatUtf16(L"ソフトサウンド用の音声ファイルを格納するメモリ領域の確保に失敗しました");
    }
    // The decoder and stream are released before the sample block is made, since only the decoded
    // PCM is needed from here.
    TerminateSoundDecoder(&decoder);
    close();
    const int isFloat = format.wFormatTag == SOUND_FORMAT_TAG_FLOAT ? 1 : 0;
    // A zero block align gives -1 frames, which IsHoldable rejects inside AddSoftSoundData.
    const int frames = format.nBlockAlign > 0 ? pcmBytes / format.nBlockAlign : -1;
    // AddSoftSoundData recomputes the block align from channels and bits. If that differs from the
    // decoder's, the PCM bytes would not map onto the new frames, so the load fails.
    if (AddSoftSoundData(handle, 0, format.nChannels, format.wBitsPerSample, static_cast<int>(format.nSamplesPerSec),
                         isFloat, frames, loadingFlag) != 0 ||
        LookupPlainSoftSound(handle, loadingFlag)->format.nBlockAlign != format.nBlockAlign) {
        QN_FREE(pcm);
        return -1;
    }
    SoftSoundRecord *s = LookupPlainSoftSound(handle, loadingFlag);
    // Copies frames x block align bytes, so a trailing partial frame of the PCM is dropped.
    MemCopy(s->samples, pcm, static_cast<size_t>(s->frames) * s->format.nBlockAlign);
    QN_FREE(pcm);
    return 0;
}

// parameters, handle, full path (or null), image, image bytes
using OpenArguments = AsyncLoadArguments<SoundLoadParams, HandleValue, const wchar_t *, const void *, int32_t>;

// The same pattern as the creation callback: the worker runs with loadingFlag 1, the handle is
// deleted on failure, and EndHandleAsyncLoad always runs.
int OpenSoftSoundAsyncCallback(AsyncLoadItem *item)
{
    auto [params, handle, path, image, imageBytes] = OpenArguments::Unpack(item);
    const int result = OpenSoftSoundWorker(&params, handle, path, image, imageBytes, 1);
    if (result != 0) DeleteHandleWhenLoaded(handle);
    EndHandleAsyncLoad(handle);
    return 0;
}

// Decides whether the New and Open calls queue their work.
int AsyncFlag() { return IsAsyncLoadEnabled() ? 1 : 0; }

// Writes a 46-byte RIFF/WAVE header, then the samples. For 1000 frames of 16-bit stereo, dataBytes
// is 4000 and the RIFF size is 4038, the file length minus its first 8 bytes. The fmt body is the
// first 18 bytes of the sound's format, with the byte rate recomputed and cbSize 0. The file is
// closed whether or not the writes succeed.
int WriteWavFile(const SoftSoundRecord *s, const wchar_t *path)
{
    const OutputFileHandle file = CreateOutputFile(path);
    if (file == nullptr) return -1;
    const uint32_t dataBytes = static_cast<uint32_t>(s->frames) * s->format.nBlockAlign;
    uint8_t header[WAV_HEADER_BYTES];
    // Stores a 32-bit value little-endian at a byte offset in the header.
    auto put32 = [&](int at, uint32_t v) {
        for (int i = 0; i < 4; ++i) header[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    std::memcpy(header, "RIFF", 4);
    put32(4, dataBytes + 38);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    put32(16, 18);
    WAVEFORMATEX format = s->format;
    format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
    format.cbSize = 0;
    std::memcpy(header + 20, &format, 18);
    std::memcpy(header + 38, "data", 4);
    put32(42, dataBytes);
    int result = WriteOutputFile(file, header, WAV_HEADER_BYTES, nullptr);
    // With no frames, only the header is written.
    if (result == 0 && dataBytes > 0) result = WriteOutputFile(file, s->samples, static_cast<int>(dataBytes), nullptr);
    CloseOutputFile(file);
    return result == 0 ? 0 : -1;
}

} // namespace

// ---- Records ----------------------------------------------------------------------------

SoftSoundRecord *LookupPlainSoftSound(int handle, int allowLoading)
{
    // With allowLoading, the record is returned even while an async load is pending; otherwise
    // only a ready one is. Player records are never returned.
    SoftSoundRecord *s = allowLoading ? HandleRecordOfType<SoftSoundRecord>(handle, HANDLE_TYPE_SOFTSOUND)
                                      : ReadyHandleRecord<SoftSoundRecord>(handle, HANDLE_TYPE_SOFTSOUND);
    return s != nullptr && !s->isPlayer ? s : nullptr;
}

// Players are released through ReleaseSoftSoundPlayer. Plain sounds free their sample block and
// null the pointer, so a second call frees nothing.
int SoftSoundDeleteCallback(HandleHeader *record)
{
    SoftSoundRecord *s = reinterpret_cast<SoftSoundRecord *>(record);
    if (s->isPlayer) {
        ReleaseSoftSoundPlayer(s);
        return 0;
    }
    if (s->samples != nullptr) QN_FREE(s->samples);
    s->samples = nullptr;
    return 0;
}

// Fills in the format of a created handle and, for plain sounds, allocates the sample block.
// loadingFlag lets the async worker through while asyncLoadCount is nonzero; a direct call on a
// loading handle fails. The block align is channels x bytes per sample: 8 for float stereo, 1 for
// 8-bit mono.
int AddSoftSoundData(int handle, int isPlayer, int channels, int bits, int rate, int floatFlag, int frames,
                     int loadingFlag)
{
    SoftSoundRecord *s = HandleRecordOfType<SoftSoundRecord>(handle, HANDLE_TYPE_SOFTSOUND);
    if (s == nullptr || (!loadingFlag && s->header.asyncLoadCount != 0)) return -1;
    // Frames times the block align must fit an int before anything is
    // allocated: a wrapped size would give a short block.
    if (!IsHoldable(isPlayer, channels, bits, rate, floatFlag, frames)) return -1;
    s->isPlayer = isPlayer;
    WAVEFORMATEX &f = s->format;
    f.wFormatTag = floatFlag ? SOUND_FORMAT_TAG_FLOAT : WAVE_FORMAT_PCM;
    f.wBitsPerSample = static_cast<WORD>(floatFlag ? 32 : bits);
    f.nChannels = static_cast<WORD>(channels);
    f.nSamplesPerSec = static_cast<DWORD>(rate);
    f.nBlockAlign = static_cast<WORD>(channels * (f.wBitsPerSample / 8));
    f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
    f.cbSize = 0;
    // A player takes only the format; InitSoftSoundPlayer sets up the rest.
    if (isPlayer) return InitSoftSoundPlayer(s, handle);
    const size_t bytes = static_cast<size_t>(frames) * f.nBlockAlign;
    // At least one byte is allocated, so a zero-frame sound still has a non-null sample block.
    s->samples = QN_ALLOC(bytes > 0 ? bytes : 1);
    if (s->samples == nullptr)
        return WriteLogFormatUtf16(L"ソフトハンドルの波形を格納するメモリ領域の確保に失敗しました in AddSoftSoundData");
    // frames is set only after the allocation succeeds, so a failed one leaves the count as it
    // was.
    s->frames = frames;
    return 0;
}

int SoftSoundCreateWorker(int handle, int isPlayer, int channels, int bits, int rate, int frames, int floatFlag,
                          int formatSource, int loadingFlag)
{
    // With a format source, its channels, bits, rate and float tag replace the given ones while
    // frames stays the caller's; the source must be ready.
    if (HandleRecordOfType<SoftSoundRecord>(handle, HANDLE_TYPE_SOFTSOUND) == nullptr) return -1;
    if (formatSource != -1) {
        const SoftSoundRecord *source = ReadyHandleRecord<SoftSoundRecord>(formatSource, HANDLE_TYPE_SOFTSOUND);
        if (source == nullptr) return -1;
        channels = source->format.nChannels;
        bits = source->format.wBitsPerSample;
        rate = static_cast<int>(source->format.nSamplesPerSec);
        floatFlag = source->format.wFormatTag == SOUND_FORMAT_TAG_FLOAT ? 1 : 0;
    }
    return AddSoftSoundData(handle, isPlayer, channels, bits, rate, floatFlag, frames, loadingFlag);
}

int CreateSoftSoundHandle(int isPlayer, int channels, int bits, int rate, int frames, int floatFlag, int formatSource,
                          int asyncFlag)
{
    // -1 means no format source; any other negative handle is refused.
    if (formatSource < 0 && formatSource != -1) return -1;
    // These checks run before a handle exists, so a bad request creates nothing. With a format
    // source, the copied format is checked later in AddSoftSoundData.
    if (formatSource == -1 && !IsHoldable(isPlayer, channels, bits, rate, floatFlag, frames)) return -1;
    if (formatSource != -1 && ReadyHandleRecord<SoftSoundRecord>(formatSource, HANDLE_TYPE_SOFTSOUND) == nullptr)
        return -1;
    WaitWhileInactive();
    const HandleValue handle = CreateHandle(HANDLE_TYPE_SOFTSOUND, 0, -1);
    if (handle == -1) return -1;
    // A queued creation returns the handle at once, and a later failure deletes it through
    // DeleteHandleWhenLoaded. A failure to queue deletes it here.
    if (asyncFlag) {
        AsyncLoadItem *item = CreateArguments::Pack(&SoftSoundCreateAsyncCallback, handle, isPlayer, channels, bits,
                                                    rate, frames, floatFlag, formatSource);
        if (QueueHandleAsyncLoad(handle, item) != 0) {
            DeleteHandle(handle);
            return -1;
        }
        return handle;
    }
    // A direct creation deletes the handle on failure, so the caller gets either a finished handle
    // or -1.
    if (SoftSoundCreateWorker(handle, isPlayer, channels, bits, rate, frames, floatFlag, formatSource, 0) != 0) {
        DeleteHandle(handle);
        return -1;
    }
    return handle;
}

namespace {

// Integer PCM, following the library's async setting.
int NewPlain(int channels, int bits, int rate, int frames)
{
    return CreateSoftSoundHandle(0, channels, bits, rate, frames, 0, -1, AsyncFlag());
}

} // namespace

int NewSoftSoundMono16Bit22KHz(int frames) { return NewPlain(1, 16, 22050, frames); }
int NewSoftSoundMono16Bit44KHz(int frames) { return NewPlain(1, 16, 44100, frames); }
int NewSoftSoundMono8Bit22KHz(int frames) { return NewPlain(1, 8, 22050, frames); }
int NewSoftSoundMono8Bit44KHz(int frames) { return NewPlain(1, 8, 44100, frames); }
int NewSoftSoundStereo16Bit22KHz(int frames) { return NewPlain(2, 16, 22050, frames); }
int NewSoftSoundStereo16Bit44KHz(int frames) { return NewPlain(2, 16, 44100, frames); }
int NewSoftSoundStereo8Bit22KHz(int frames) { return NewPlain(2, 8, 22050, frames); }
int NewSoftSoundStereo8Bit44KHz(int frames) { return NewPlain(2, 8, 44100, frames); }

int NewSoftSoundLike(int softSound, int frames)
{
    // A negative handle is refused here, since -1 would otherwise mean no format source and reach
    // the format checks with all zeroes.
    if (softSound < 0) return -1;
    return CreateSoftSoundHandle(0, 0, 0, 0, frames, 0, softSound, AsyncFlag());
}

int NewSoftSoundOfFormat(int channels, int bits, int rate, int frames, int floatFlag)
{
    // Any nonzero float flag becomes 1.
    return CreateSoftSoundHandle(0, channels, bits, rate, frames, floatFlag != 0 ? 1 : 0, -1, AsyncFlag());
}

// ---- Loading ---------------------------------------------------------------------------------

int OpenSoftSoundWithParams(const SoundLoadParams *params, const wchar_t *path, const void *image, int imageBytes,
                            int asyncFlag)
{
    // Needs either a path or an image with a positive size.
    if (path == nullptr && (image == nullptr || imageBytes <= 0)) return -1;
    WaitWhileInactive();
    const HandleValue handle = CreateHandle(HANDLE_TYPE_SOFTSOUND, 0, -1);
    if (handle == -1) return -1;
    wchar_t fullPath[FULL_PATH_BYTES / sizeof(wchar_t)];
    if (path != nullptr) {
        MakeFullPath(path, fullPath, sizeof fullPath, nullptr);
        path = fullPath;
    }
    // As with creation, a queued open returns its handle before loading, and the handle is deleted
    // if the load fails later.
    if (asyncFlag) {
        AsyncLoadItem *item = OpenArguments::Pack(&OpenSoftSoundAsyncCallback, *params, handle, path, image, imageBytes);
        if (QueueHandleAsyncLoad(handle, item) != 0) {
            DeleteHandle(handle);
            return -1;
        }
        return handle;
    }
    if (OpenSoftSoundWorker(params, handle, path, image, imageBytes, 0) != 0) {
        DeleteHandle(handle);
        return -1;
    }
    return handle;
}

int OpenSoftSoundFileW(const wchar_t *path)
{
    if (path == nullptr) return -1;
    SoundLoadParams params;
    InitSoundLoadParams(&params);
    return OpenSoftSoundWithParams(&params, path, nullptr, 0, AsyncFlag());
}

int OpenSoftSoundFile(const char *path)
{
    if (path == nullptr) return -1;
    wchar_t wide[PATH_BUFFER_UNITS];
    // The narrow path is converted to wide before the shared open.
    return OpenSoftSoundFileW(PathToWide(path, wide, sizeof wide));
}

int OpenSoftSoundImage(const void *image, int imageBytes)
{
    SoundLoadParams params;
    InitSoundLoadParams(&params);
    // The image is decoded through a memory stream, with the loader settings from
    // InitSoundLoadParams.
    return OpenSoftSoundWithParams(&params, nullptr, image, imageBytes, AsyncFlag());
}

// ---- Queries and samples -------------------------------------------------------------------------

void *GetSoftSoundSamplePointer(int softSound)
{
    // Allows a loading sound, so the pointer can be taken while an async load is pending; unknown
    // handles and players give null.
    const SoftSoundRecord *s = LookupPlainSoftSound(softSound, 1);
    return s != nullptr ? s->samples : nullptr;
}

// Each out-pointer may be null to skip that value; bits reads 32 for float sounds.
int QuerySoftSoundFormat(int softSound, int *channels, int *bits, int *rate, int *isFloat)
{
    const SoftSoundRecord *s = LookupPlainSoftSound(softSound, 0);
    if (s == nullptr) return -1;
    if (channels != nullptr) *channels = s->format.nChannels;
    if (bits != nullptr) *bits = s->format.wBitsPerSample;
    if (rate != nullptr) *rate = static_cast<int>(s->format.nSamplesPerSec);
    if (isFloat != nullptr) *isFloat = IsFloat(s) ? 1 : 0;
    return 0;
}

int GetSoftSoundLength(int softSound)
{
    // A sound still loading reads as -1, as does a player.
    const SoftSoundRecord *s = LookupPlainSoftSound(softSound, 0);
    return s != nullptr ? s->frames : -1;
}

int GetSoftSoundSample(int softSound, int frame, int *first, int *second)
{
    const SoftSoundRecord *s = SampleTarget(softSound, frame);
    if (s == nullptr) return -1;
    // The values are returned raw, as ReadRaw gives them.
    const bool stereo = s->format.nChannels >= 2;
    if (first != nullptr) *first = ReadRaw(s, frame, 0);
    // For a mono sound the second value is silence: 127 in 8-bit, 0 otherwise.
    if (second != nullptr) *second = stereo ? ReadRaw(s, frame, 1) : KindOf(s) == SampleKind::U8 ? 127 : 0;
    return 0;
}

int GetSoftSoundSampleF(int softSound, int frame, float *first, float *second)
{
    const SoftSoundRecord *s = SampleTarget(softSound, frame);
    if (s == nullptr) return -1;
    if (first != nullptr) *first = ReadFloat(s, frame, 0);
    // Mono sounds give 0.0 for the second channel.
    if (second != nullptr) *second = s->format.nChannels >= 2 ? ReadFloat(s, frame, 1) : 0.0f;
    return 0;
}

namespace {

// Both writes: the second value only where there is a second channel.
template <class Value> int PutFrame(int softSound, int frame, Value first, Value second,
                                    void (*write)(const SoftSoundRecord *, int, int, Value))
{
    const SoftSoundRecord *s = SampleTarget(softSound, frame);
    if (s == nullptr) return -1;
    write(s, frame, 0, first);
    // Channels beyond the second are not written.
    if (s->format.nChannels >= 2) write(s, frame, 1, second);
    return 0;
}

} // namespace

// Values are clamped to the stored integer range; float sounds store them divided by 32768.
int PutSoftSoundSample(int softSound, int frame, int first, int second)
{
    return PutFrame(softSound, frame, first, second, &WriteRaw);
}

int PutSoftSoundSampleF(int softSound, int frame, float first, float second)
{
    // Integer sounds get the floats truncated and clamped.
    return PutFrame(softSound, frame, first, second, &WriteFloat);
}

// ---- Conversions and copies ------------------------------------------------------------------------

int ConvertSoftSoundFloatToPcm(int source, int destination)
{
    SoftSoundRecord *from, *to;
    // The source must be float and the destination integer, with equal frames and channels. One
    // handle cannot be both, so source and destination are always different sounds.
    if (!ConversionPair(source, destination, &from, &to) || !IsFloat(from) || IsFloat(to)) return -1;
    // Interleaved data with the same channel count line up sample for sample, so one flat pass
    // over frames x channels converts everything.
    const int samples = from->frames * from->format.nChannels;
    const float *in = static_cast<const float *>(from->samples);
    if (KindOf(to) == SampleKind::U8) {
        uint8_t *out = static_cast<uint8_t *>(to->samples);
        for (int i = 0; i < samples; ++i) out[i] = FloatToU8(in[i]);
    } else {
        int16_t *out = static_cast<int16_t *>(to->samples);
        for (int i = 0; i < samples; ++i) out[i] = FloatToS16(in[i]);
    }
    return 0;
}

int ConvertSoftSoundPcmToFloat(int source, int destination)
{
    SoftSoundRecord *from, *to;
    // The reverse pair: an integer source and a float destination.
    if (!ConversionPair(source, destination, &from, &to) || IsFloat(from) || !IsFloat(to)) return -1;
    const int samples = from->frames * from->format.nChannels;
    float *out = static_cast<float *>(to->samples);
    if (KindOf(from) == SampleKind::U8) {
        const uint8_t *in = static_cast<const uint8_t *>(from->samples);
        for (int i = 0; i < samples; ++i) out[i] = U8ToFloat(in[i]);
    } else {
        const int16_t *in = static_cast<const int16_t *>(from->samples);
        for (int i = 0; i < samples; ++i) out[i] = S16ToFloat(in[i]);
    }
    return 0;
}

int CopySoftSoundSamples(int source, int destination)
{
    SoftSoundRecord *from, *to;
    // Equal channels, bits and format tag mean equal block aligns, so one byte copy moves every
    // frame.
    if (!ConversionPair(source, destination, &from, &to) || from->format.wBitsPerSample != to->format.wBitsPerSample ||
        from->format.wFormatTag != to->format.wFormatTag)
        return -1;
    // Copying a sound onto itself would change nothing and is skipped.
    if (from != to) MemCopy(to->samples, from->samples, static_cast<size_t>(from->frames) * from->format.nBlockAlign);
    return 0;
}

// ---- WAVE files -------------------------------------------------------------------------------------

int WriteSoftSoundWavFileW(int softSound, const wchar_t *path)
{
    // Only a ready plain sound is written.
    const SoftSoundRecord *s = LookupPlainSoftSound(softSound, 0);
    if (s == nullptr || path == nullptr) return -1;
    return WriteWavFile(s, path);
}

int WriteSoftSoundWavFile(int softSound, const char *path)
{
    if (path == nullptr) return -1;
    wchar_t wide[PATH_BUFFER_UNITS];
    // The narrow path is converted to wide before writing.
    return WriteSoftSoundWavFileW(softSound, PathToWide(path, wide, sizeof wide));
}

} // namespace Quarn
