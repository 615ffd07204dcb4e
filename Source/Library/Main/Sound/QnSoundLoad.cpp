// Loading sounds: the create-time settings and the load parameter block made
// from them, the loop-point text file beside a sound file, reading a whole
// file through the file layer, decoding a file image to PCM and choosing
// between up to ten buffers sharing that PCM and streaming (long sounds and
// sounds with loop points), the synchronous and queued forms of every
// loader, duplication of a loaded sound, and the temporary WAV image that
// raw PCM is wrapped in; sounds made from a soft sound, and stream sounds of
// an intro followed by a looping part. Programs, the music fallback and
// movie sound tracks call these.

#include "Base/QnASyncLoad.h"
#include "Base/QnChar.h"
#include "File/QnFile.h"
#include "Base/QnLibraryFlags.h"
#include "Base/QnLog.h"
#include "Base/QnMemory.h"
#include "Base/QnRuntime.h"
#include "Sound/QnSound.h"
#include "Quarn/QnSoundDecode.h"

#include <climits>
#include <cmath>
#include <cstring>

namespace Quarn {

// The create-time settings that InitSoundLoadParams copies into each new load's parameter block.
// Setters below change single fields. ResetSoundCreateSettings restores only some of them.
SoundCreateSettingsRecord SoundCreateSettings = {0, 0, 0, 1.0f, 0.0f, 0, 1.0f, 0, 0, 0, 0, 0, 0, 2, 0};

namespace {

// Sizes here are in bytes. Wide-character arrays get their element counts by dividing by
// sizeof(wchar_t).
constexpr int FULL_PATH_BYTES = 2048;
// Size of the buffer for the loop text file's name. MakeLoopTextFileName receives it in bytes and
// turns it into a count of wide units.
constexpr int LOOP_NAME_BYTES = 3072;
// The zeroed wide area that TranscodeText writes into. It is larger than the converted limit plus
// one terminator unit, so the converted text always ends in zeros.
constexpr int LOOP_TEXT_AREA_BYTES = 512;
constexpr int LOOP_TEXT_CONVERTED_BYTES = 480;
// Enough file bytes for 480 converted bytes in any of the four encodings.
constexpr int LOOP_TEXT_RAW_BYTES = 960;
// The largest image a sound may be loaded from: INT_MAX, so every size and offset still fits the
// int byte counts used below.
constexpr int SOUND_MAX_FILE_BYTES = 0x7FFFFFFF;

// A range counts as set only when its ends differ. The setters store 0,0 for an unordered pair,
// which therefore reads as unset.
bool RangeSet(int start, int end) { return start != end; }

bool AnyLoopRange(const SoundLoadParams *p)
{
    return RangeSet(p->loopStartMs, p->loopEndMs) || RangeSet(p->loopStartSamples, p->loopEndSamples);
}

// Only caps the count at SOUND_MAX_BUFFERS. Zero or negative counts pass through unchanged.
int ClampBufferCount(int count) { return count > SOUND_MAX_BUFFERS ? SOUND_MAX_BUFFERS : count; }

// Step 6 of the file worker and step 10 of the image core: the millisecond
// range wins when it is set; results are not looked at.
void ApplyLoopRange(const SoundLoadParams *p, int handle)
{
    // Example: with milliseconds (1000, 2000) and samples (10, 20) both set, only the millisecond
    // range is applied.
    if (!RangeSet(p->loopStartMs, p->loopEndMs)) {
        if (RangeSet(p->loopStartSamples, p->loopEndSamples))
            SetSoundHandleLoopSamples(p->loopStartSamples, p->loopEndSamples, handle);
    } else {
        SetSoundHandleLoopMs(p->loopStartMs, p->loopEndMs, handle);
    }
}

// Writes the record's PCM into each of its buffers through lock and unlock.
// A duplicate that locks the very memory written just before already holds
// the bytes: it is locked and unlocked, not written again.
int WritePcmIntoBuffers(SoundRecord *sound)
{
    // The pointer and size of the last single-region lock that was written. A later lock that
    // returns the same memory and size with no second region means the PCM is already there.
    void *written = nullptr;
    int writtenBytes = 0;
    for (int i = 0; i < sound->bufferCount; ++i) {
        SoundBufferRecord *buffer = &sound->buffers[i];
        // The lock covers the whole buffer: its length in blocks times the block size.
        const int bytes = buffer->length * buffer->format.nBlockAlign;
        void *p1 = nullptr, *p2 = nullptr;
        int n1 = 0, n2 = 0;
        if (SoundBufferLock(buffer, 0, bytes, &p1, &n1, &p2, &n2) != 0)
            return WriteLogTextUtf16(L"サウンドデータの転送に失敗しました_1\n");
        const uint8_t *pcm = static_cast<const uint8_t *>(sound->pcm);
        // Copies when the memory differs from the last write, or when the lock wrapped into a
        // second region. A wrapped lock's data continues from byte n1 of the PCM.
        if (p1 != written || n1 != writtenBytes || p2 != nullptr) {
            MemCopy(p1, pcm, static_cast<size_t>(n1));
            if (p2 != nullptr && n2 > 0) MemCopy(p2, pcm + n1, static_cast<size_t>(n2));
            // After a wrapped lock nothing is remembered, so the next buffer is always written.
            written = p2 == nullptr ? p1 : nullptr;
            writtenBytes = n1;
        }
        if (SoundBufferUnlock(buffer, p1, n1, p2, n2) != 0)
            return WriteLogTextUtf16(L"サウンドデータの転送に失敗しました_2\n");
    }
    return 0;
}

// ---- Queued loads: each names its arguments once, for packing and unpacking ----

// parameters, handle, full path, buffer count, buffer owner
using FileLoadArguments = AsyncLoadArguments<SoundLoadParams, HandleValue, const wchar_t *, int32_t, int32_t>;
// parameters, created here, handle, image, image bytes, buffer count, buffer owner
using ImageLoadArguments =
    AsyncLoadArguments<SoundLoadParams, int32_t, HandleValue, const void *, int32_t, int32_t, int32_t>;

// Runs on the loading side with loadingFlag 1. A failed worker leaves the handle to be deleted
// once its load ends. EndHandleAsyncLoad runs whatever the result, and the job itself always
// reports 0.
int FileLoadJob(AsyncLoadItem *item)
{
    auto [params, handle, path, bufferCount, bufferOwner] = FileLoadArguments::Unpack(item);
    const int result = LoadSoundFileWorker(&params, handle, path, bufferCount, bufferOwner, 1);
    if (result != 0) DeleteHandleWhenLoaded(handle);
    EndHandleAsyncLoad(handle);
    return 0;
}

int ImageLoadJob(AsyncLoadItem *item)
{
    auto [params, createHandle, handle, image, imageBytes, bufferCount, bufferOwner] = ImageLoadArguments::Unpack(item);
    const int result = LoadSoundMemByMemImageBase(&params, handle, image, imageBytes, bufferCount, bufferOwner, 1);
    // Only a handle this load created is deleted on failure. A caller's existing handle is left to
    // the caller.
    if (result != 0 && createHandle) DeleteHandleWhenLoaded(handle);
    EndHandleAsyncLoad(handle);
    return 0;
}

// intro and loop files (full paths) or images; the handle first
using IntroLoopFileArguments = AsyncLoadArguments<SoundLoadParams, HandleValue, const wchar_t *, const wchar_t *>;
using IntroLoopImageArguments =
    AsyncLoadArguments<SoundLoadParams, HandleValue, const void *, int32_t, const void *, int32_t>;

// The intro is entry 0, played once; the loop part entry 1, repeated for ever.
int IntroLoopFilesWorker(SoundLoadParams *params, int handle, const wchar_t *intro, const wchar_t *loop,
                         int loadingFlag)
{
    // The intro is appended with 0 and the loop part with -1 as the third argument. If the intro
    // fails, the loop file is not appended at all.
    if (AppendStreamFileWithParams(params, intro, 0, handle, params->dataType, -1, loadingFlag) != 0 ||
        AppendStreamFileWithParams(params, loop, -1, handle, params->dataType, -1, loadingFlag) != 0)
        return -1;
    // Any negative result from PrepareStreamSound becomes -1. Zero and positive results count as
    // success.
    return PrepareStreamSound(handle, loadingFlag) < 0 ? -1 : 0;
}

int IntroLoopImagesWorker(SoundLoadParams *params, int handle, const void *intro, int introBytes, const void *loop,
                          int loopBytes, int loadingFlag)
{
    if (AppendStreamImageWithParams(params, intro, introBytes, 0, handle, params->dataType, -1, loadingFlag) != 0 ||
        AppendStreamImageWithParams(params, loop, loopBytes, -1, handle, params->dataType, -1, loadingFlag) != 0)
        return -1;
    return PrepareStreamSound(handle, loadingFlag) < 0 ? -1 : 0;
}

// Queued form of the file worker. A failure marks the handle for deletion after the load, rather
// than deleting it while the load is still open.
int IntroLoopFilesJob(AsyncLoadItem *item)
{
    auto [params, handle, intro, loop] = IntroLoopFileArguments::Unpack(item);
    if (IntroLoopFilesWorker(&params, handle, intro, loop, 1) != 0) DeleteHandleWhenLoaded(handle);
    EndHandleAsyncLoad(handle);
    return 0;
}

int IntroLoopImagesJob(AsyncLoadItem *item)
{
    auto [params, handle, intro, introBytes, loop, loopBytes] = IntroLoopImageArguments::Unpack(item);
    if (IntroLoopImagesWorker(&params, handle, intro, introBytes, loop, loopBytes, 1) != 0)
        DeleteHandleWhenLoaded(handle);
    EndHandleAsyncLoad(handle);
    return 0;
}

// Queues the item made for a new handle, or runs the worker at once; a
// failure either way deletes the handle.
template <class Pack, class Work> int RunIntroLoopLoad(int handle, int asyncFlag, Pack &&pack, Work &&work)
{
    if (asyncFlag) {
        if (QueueHandleAsyncLoad(handle, pack()) != 0) {
            DeleteHandle(handle);
            return -1;
        }
        // A queued load returns the handle at once. Failures after queuing are handled by the job,
        // not here.
        return handle;
    }
    if (work() != 0) {
        DeleteHandle(handle);
        return -1;
    }
    return handle;
}

// Turns the async switch into 0 or 1, the flag form every loader takes.
int AsyncFlag() { return IsAsyncLoadEnabled() ? 1 : 0; }

} // namespace

// ---- Create-time settings ------------------------------------------------------------

void ResetSoundCreateSettings()
{
    // Only the data type, pitch, time stretch, Ogg sample width and keep flag are reset. The 3D
    // flag, loop ranges, tag switch and decoder mask keep their values.
    SoundCreateSettingsRecord &s = SoundCreateSettings;
    s.dataType = SOUND_DATA_TYPE_PCM;
    s.pitchFlag = 0;
    s.pitchRate = 1.0f;
    s.pitchCents = 0.0f;
    s.timeStretchFlag = 0;
    s.timeStretchRate = 1.0f;
    s.oggBytesPerSample = 2;
    s.keepOnDeleteAll = 0;
}

// Copies the pitch rate but not the cents. The Vorbis variant flag always starts at 0 here.
void InitSoundLoadParams(SoundLoadParams *p)
{
    const SoundCreateSettingsRecord &s = SoundCreateSettings;
    p->keepOnDeleteAll = s.keepOnDeleteAll;
    p->is3D = s.is3D;
    p->dataType = s.dataType;
    p->pitchFlag = s.pitchFlag;
    p->pitchRate = s.pitchRate;
    p->timeStretchFlag = s.timeStretchFlag;
    p->timeStretchRate = s.timeStretchRate;
    p->loopStartMs = s.loopStartMs;
    p->loopStartSamples = s.loopStartSamples;
    p->loopEndMs = s.loopEndMs;
    p->loopEndSamples = s.loopEndSamples;
    p->ignoreLoopTags = s.ignoreLoopTags;
    p->decoderDisableMask = s.decoderDisableMask;
    p->oggBytesPerSample = s.oggBytesPerSample;
    p->vorbisVariantFlag = 0;
    // A PCM load with any loop range is turned into a streamed image load, since loops are only
    // played from streams.
    if (p->dataType == SOUND_DATA_TYPE_PCM && AnyLoopRange(p)) p->dataType = SOUND_DATA_TYPE_STREAM_IMAGE;
}

int SetCreate3DSoundFlag(int flag)
{
    SoundCreateSettings.is3D = flag != 0 ? 1 : 0;
    return 0;
}

// Values 0 to 3 pass. A negative type becomes a large unsigned value and is rejected. Type 1 is
// stored as SOUND_DATA_TYPE_PCM, and the others as given.
int SetCreateSoundDataType(int type)
{
    if (static_cast<unsigned>(type) > 3) return -1;
    SoundCreateSettings.dataType = type == 1 ? SOUND_DATA_TYPE_PCM : type;
    return 0;
}

int GetCreateSoundDataType() { return SoundCreateSettings.dataType; }

int SetCreateSoundKeep(int flag)
{
    SoundCreateSettings.keepOnDeleteAll = flag != 0 ? 1 : 0;
    return 0;
}

// Passes loadingFlag 1 to the lookup, as the loaders do while a load is in progress.
int SetSoundHandleKeep(int handle, int flag)
{
    // Only the handle's creation reads the setting: a load may still run.
    SoundRecord *sound = LookupSoundRecord(handle, 1);
    if (sound == nullptr) return -1;
    sound->keepOnDeleteAll = flag != 0 ? 1 : 0;
    return 0;
}

int SetCreateSoundPitchRate(float cents)
{
    SoundCreateSettingsRecord &s = SoundCreateSettings;
    if (std::fabs(cents) < 1e-7f) {
        s.pitchFlag = 0;
        s.pitchRate = 1.0f;
        s.pitchCents = 0.0f;
    } else {
        s.pitchFlag = 1;
        s.pitchRate = std::pow(2.0f, cents / 1200.0f);
        s.pitchCents = cents;
    }
    return 0;
}

// Gives back the cents last set, not the rate. After a reset or a near-zero set this is 0.
float GetCreateSoundPitchRate() { return SoundCreateSettings.pitchCents; }

// Rates within about 1e-7 of 1 turn stretching off and store exactly 1. Any other value is stored
// as given, with the flag set.
int SetCreateSoundTimeStretchRate(float rate)
{
    SoundCreateSettingsRecord &s = SoundCreateSettings;
    if (rate > 0.9999999f && rate < 1.0000001f) {
        s.timeStretchFlag = 0;
        s.timeStretchRate = 1.0f;
    } else {
        s.timeStretchFlag = 1;
        s.timeStretchRate = rate;
    }
    return 0;
}

float GetCreateSoundTimeStretchRate() { return SoundCreateSettings.timeStretchRate; }

// Setting a sample range clears the millisecond range, so only one is ever set from here. An
// unordered or equal pair stores 0,0. For example, (5000, 100) leaves no range at all.
int SetCreateSoundLoopSamples(int loopStart, int loopEnd)
{
    SoundCreateSettingsRecord &s = SoundCreateSettings;
    s.loopStartMs = 0;
    s.loopEndMs = 0;
    const bool ordered = loopStart < loopEnd;
    s.loopStartSamples = ordered ? loopStart : 0;
    s.loopEndSamples = ordered ? loopEnd : 0;
    return 0;
}

// Either pointer may be null; that value is then skipped.
int GetCreateSoundLoopSamples(int *loopStart, int *loopEnd)
{
    if (loopStart != nullptr) *loopStart = SoundCreateSettings.loopStartSamples;
    if (loopEnd != nullptr) *loopEnd = SoundCreateSettings.loopEndSamples;
    return 0;
}

// The millisecond counterpart of SetCreateSoundLoopSamples: it clears the sample range and stores
// 0,0 for an unordered or equal pair.
int SetCreateSoundLoopMs(int loopStartMs, int loopEndMs)
{
    SoundCreateSettingsRecord &s = SoundCreateSettings;
    s.loopStartSamples = 0;
    s.loopEndSamples = 0;
    const bool ordered = loopStartMs < loopEndMs;
    s.loopStartMs = ordered ? loopStartMs : 0;
    s.loopEndMs = ordered ? loopEndMs : 0;
    return 0;
}

int GetCreateSoundLoopMs(int *loopStartMs, int *loopEndMs)
{
    if (loopStartMs != nullptr) *loopStartMs = SoundCreateSettings.loopStartMs;
    if (loopEndMs != nullptr) *loopEndMs = SoundCreateSettings.loopEndMs;
    return 0;
}

// Stored as given, not reduced to 0 or 1. Any nonzero value stops the PCM path from reading a
// decoder's loop points.
int SetCreateSoundIgnoreLoopTags(int flag)
{
    SoundCreateSettings.ignoreLoopTags = flag;
    return 0;
}

int GetCreateSoundIgnoreLoopTags() { return SoundCreateSettings.ignoreLoopTags; }

// The mask reaches SetupSoundDecoder through the parameter block when a load decodes to PCM.
int SetCreateSoundDecoderDisableMask(int mask)
{
    SoundCreateSettings.decoderDisableMask = mask;
    return 0;
}

int GetCreateSoundDecoderDisableMask() { return SoundCreateSettings.decoderDisableMask; }

// ---- Files and images ----------------------------------------------------------------

int MakeLoopTextFileName(const wchar_t *path, wchar_t *out, int outBytes)
{
    // The buffer size comes in bytes and is turned into wide units for the capacity check.
    const int units = outBytes / static_cast<int>(sizeof(wchar_t));
    int length = 0;
    while (path[length] != L'\0') ++length;
    int cut = length;
    // The name is cut at the last dot anywhere in the path, or at its end when there is none. For
    // example, "bgm/title.ogg" becomes "bgm/title_loop.txt".
    for (int i = length - 1; i >= 0; --i) {
        if (path[i] == L'.') {
            cut = i;
            break;
        }
    }
    static constexpr wchar_t SUFFIX[] = L"_loop.txt";
    const int suffixUnits = static_cast<int>(sizeof SUFFIX / sizeof SUFFIX[0]);   // with the terminator
    // The suffix count includes its terminator, so the output needs cut + 10 units. Nothing is
    // written when it does not fit.
    if (cut + suffixUnits > units) return -1;
    MemCopy(out, path, static_cast<size_t>(cut) * sizeof(wchar_t));
    MemCopy(out + cut, SUFFIX, sizeof SUFFIX);
    return 0;
}

namespace {

bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// The text's terminator differs from any keyword character, so a text shorter than the word fails.
bool StartsWith(const wchar_t *text, const wchar_t *word)
{
    for (; *word != L'\0'; ++text, ++word)
        if (*text != *word) return false;
    return true;
}

const wchar_t *FindChar(const wchar_t *text, wchar_t c)
{
    for (; *text != L'\0'; ++text)
        if (*text == c) return text;
    return nullptr;
}

// The value after the keyword: the first "=", the first digit after it, the
// run of digits. Null when one is missing or the value passes INT_MAX.
const wchar_t *ReadLoopValue(const wchar_t *from, int *value)
{
    // Spaces, signs or other characters between "=" and the first digit are skipped. "LOOPSTART =
    // 44100" and "LOOPSTART=-5" read 44100 and 5.
    const wchar_t *equals = FindChar(from, L'=');
    if (equals == nullptr) return nullptr;
    const wchar_t *digit = equals + 1;
    while (*digit != L'\0' && !IsDigit(*digit)) ++digit;
    if (*digit == L'\0') return nullptr;
    // Accumulates in 64 bits and checks after every digit, so a value like 3000000000 is rejected
    // before it can wrap.
    int64_t v = 0;
    for (; IsDigit(*digit); ++digit) {
        v = v * 10 + (*digit - L'0');
        if (v > INT_MAX) return nullptr;
    }
    *value = static_cast<int>(v);
    // Points just past the digits, where the search for the next keyword starts.
    return digit;
}

} // namespace

// The first "L" in the text must begin LOOPSTART, so any earlier "L" fails the parse. The next "L"
// after the start value must begin LOOPEND or LOOPLENGTH.
int ParseLoopText(const wchar_t *text, int *loopStart, int *loopEnd)
{
    const wchar_t *at = FindChar(text, L'L');
    if (at == nullptr || !StartsWith(at, L"LOOPSTART")) return -1;
    int start = 0, value = 0;
    at = ReadLoopValue(at + 9, &start);
    if (at == nullptr || *at == L'\0') return -1;   // the start value may not end the text
    at = FindChar(at, L'L');
    if (at == nullptr) return -1;
    int64_t end;
    if (StartsWith(at, L"LOOPEND")) {
        if (ReadLoopValue(at + 7, &value) == nullptr) return -1;
        end = value;
    } else if (StartsWith(at, L"LOOPLENGTH")) {
        if (ReadLoopValue(at + 10, &value) == nullptr) return -1;
        end = static_cast<int64_t>(start) + value;
        if (end > INT_MAX) return -1;
    } else {
        return -1;
    }
    // The range must be non-empty, so LOOPEND equal to LOOPSTART fails.
    if (start >= end) return -1;
    *loopStart = start;
    *loopEnd = static_cast<int>(end);
    return 0;
}

int ReadLoopTextFile(const wchar_t *path, int *loopStart, int *loopEnd)
{
    const intptr_t file = FileAccessOpen(path, 0, 0, 0);
    if (file == 0 || file == -1) return -1;
    uint8_t raw[LOOP_TEXT_RAW_BYTES + 8] = {};
    // Reads up to 963 bytes: a UTF-8 mark of three bytes plus 960 bytes of text.
    const size_t got = FileAccessRead(raw, 1, LOOP_TEXT_RAW_BYTES + 3, file);
    FileAccessClose(file);
    if (got < 3) return -1;
    // With no byte-order mark the text is read as Shift-JIS and nothing is skipped.
    TextEncoding encoding = ENCODING_SHIFTJIS;
    size_t skip = 0;
    if (raw[0] == 0xFF && raw[1] == 0xFE) {
        encoding = ENCODING_UTF16LE;
        skip = 2;
    } else if (raw[0] == 0xFE && raw[1] == 0xFF) {
        encoding = ENCODING_UTF16BE;
        skip = 2;
    } else if (raw[0] == 0xEF && raw[1] == 0xBB && raw[2] == 0xBF) {
        encoding = ENCODING_UTF8;
        skip = 3;
    }
    // Only the file's own bytes: the rest of the area stays zero, so the
    // text ends where the file does (a lone last byte of UTF-16 pairs with 0).
    uint8_t text[LOOP_TEXT_RAW_BYTES + 8] = {};
    // Example: a file of 963 bytes with no mark keeps 960 bytes, and its last three are dropped.
    const size_t own = got - skip < LOOP_TEXT_RAW_BYTES ? got - skip : LOOP_TEXT_RAW_BYTES;
    std::memcpy(text, raw + skip, own);
    wchar_t converted[LOOP_TEXT_AREA_BYTES / sizeof(wchar_t)] = {};
    // The limit is 480 converted bytes plus one terminator unit, which fits inside the zeroed wide
    // area.
    TranscodeText(text, encoding, converted, LOOP_TEXT_CONVERTED_BYTES + static_cast<int>(sizeof(wchar_t)),
                  ENCODING_UTF16LE);
    return ParseLoopText(converted, loopStart, loopEnd);
}

// The caller owns the image on success and releases it with QN_FREE. reportErrors only affects the
// open and allocation messages; a short read fails without a message.
int ReadWholeSoundFile(const wchar_t *path, void **image, int *bytes, int reportErrors)
{
    const intptr_t file = FileAccessOpen(path, 0, 0, 0);
    if (file == 0 || file == -1) {
        if (reportErrors) WriteLogFormatUtf16(L"File Open Error : %s", path);
        return -1;
    }
    // The size is found by seeking to the end and reading the position. The file is then rewound
    // for the read.
    FileAccessSeek(file, 0, 0, SEEK_END);
    const int64_t size = FileAccessTell(file);
    FileAccessSeek(file, 0, 0, SEEK_SET);
    // A file of 2 GiB or more cannot be held as one sound image.
    void *block = size >= 0 && size <= SOUND_MAX_FILE_BYTES ? QN_ALLOC(static_cast<size_t>(size)) : nullptr;
    if (block == nullptr) {
        if (reportErrors) WriteLogFormatUtf16(L"File Load : Memory Alloc Error : %s", path);
        FileAccessClose(file);
        return -1;
    }
    const size_t got = FileAccessRead(block, 1, static_cast<size_t>(size), file);
    FileAccessClose(file);
    // A read shorter than the size found frees the block. Nothing is returned through the out
    // parameters then.
    if (got != static_cast<size_t>(size)) {
        QN_FREE(block);
        return -1;
    }
    *image = block;
    *bytes = static_cast<int>(size);
    return 0;
}

// Builds a RIFF image: "RIFF", a size, "WAVEfmt ", the format size and record, "data", the PCM
// size and the PCM. These eight header fields account for the 28 fixed bytes.
int BuildWavImage(void **image, int *bytes, const void *format, int formatBytes, const void *pcm, int pcmBytes)
{
    // Sizes are summed in 64 bits, so a total that would pass INT_MAX is refused before it can
    // wrap.
    if (formatBytes < 0 || pcmBytes < 0 || static_cast<int64_t>(formatBytes) + pcmBytes + 28 > SOUND_MAX_FILE_BYTES)
        return -1;
    const int total = 28 + formatBytes + pcmBytes;
    uint8_t *out = static_cast<uint8_t *>(QN_ALLOC(static_cast<size_t>(total)));
    if (out == nullptr) return WriteLogFormatUtf16(L"仮WAVEファイルイメージ用のメモリ確保に失敗しました");
    auto put32 = [](uint8_t *at, uint32_t v) {
        for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
    };
    std::memcpy(out, "RIFF", 4);
    // The RIFF size excludes its own eight-byte header. Example: a format of 18 bytes and 1000 PCM
    // bytes give a total of 1046, a stored size of 1038, "data" at offset 38 and the PCM at offset
    // 46.
    put32(out + 4, static_cast<uint32_t>(total - 8));
    std::memcpy(out + 8, "WAVEfmt ", 8);
    put32(out + 16, static_cast<uint32_t>(formatBytes));
    MemCopy(out + 20, format, static_cast<size_t>(formatBytes));
    std::memcpy(out + 20 + formatBytes, "data", 4);
    put32(out + 24 + formatBytes, static_cast<uint32_t>(pcmBytes));
    MemCopy(out + 28 + formatBytes, pcm, static_cast<size_t>(pcmBytes));
    *image = out;
    *bytes = total;
    return 0;
}

// ---- Buffers of a handle ---------------------------------------------------------------

int CreateSoundHandleBuffers(const WAVEFORMATEX *format, int dataBytes, int streamFlag, int bufferCount, int handle,
                             int sourceHandle, int loadingFlag)
{
    if (!IsSoundOutputReady()) return -1;
    SoundRecord *sound = LookupSoundRecord(handle, loadingFlag);
    if (sound == nullptr) return -1;
    SoundRecord *source = nullptr;
    if (sourceHandle != -1) {
        source = LookupSoundRecord(sourceHandle, 0);
        if (source == nullptr || source->streamFlag != 0) return -1;
        format = &source->format;
        dataBytes = source->dataBytes;
    }
    // A streaming handle always gets exactly one buffer of dataBytes, whatever count was asked
    // for.
    if (streamFlag) {
        if (SoundBufferCreate(&sound->buffers[0], dataBytes, format, nullptr, 1, 1, sound->is3D) != 0)
            return WriteLogTextUtf16(L"ストリーム風サウンドバッファの作成に失敗しました\n");
        sound->bufferCount = 1;
    } else {
        int made = 0;
        for (int i = 0; i < bufferCount && i < SOUND_MAX_BUFFERS; ++i) {
            SoundBufferRecord *buffer = &sound->buffers[i];
            if (i == 0) {
                // If the source's buffer cannot be duplicated, a new buffer is created instead.
                if (source == nullptr || SoundBufferDuplicate(buffer, &source->buffers[0], sound->is3D) != 0) {
                    if (SoundBufferCreate(buffer, dataBytes, format, nullptr, 1, 0, sound->is3D) != 0)
                        return WriteLogTextUtf16(L"DirectSoundBuffer の作成に失敗しました\n");
                }
            } else {
                SoundBufferRecord *from = source != nullptr ? &source->buffers[0] : &sound->buffers[0];
                // The first failed duplicate stops the loop. Example: asking for 4 buffers when
                // the third duplicate fails leaves bufferCount at 2.
                if (SoundBufferDuplicate(buffer, from, sound->is3D) != 0) break;
            }
            made = i + 1;
        }
        sound->bufferCount = made;
    }
    sound->streamFlag = streamFlag;
    if (streamFlag) {
        // Streaming handles are linked into the system's stream list under its lock.
        TrackedLockEnter(&SoundSystem.streamListLock, __FILE__, __LINE__);
        InsertHandleListNode(&SoundSystem.streamListHead, &sound->streamNode, handle, sound);
        TrackedLockLeave(&SoundSystem.streamListLock);
    }
    return 0;
}

// ---- The image core ------------------------------------------------------------------

int LoadSoundMemByMemImageBase(SoundLoadParams *params, int handle, const void *image, int imageBytes,
                               int bufferCount, int bufferOwner, int loadingFlag)
{
    if (!IsSoundOutputReady() || bufferCount > SOUND_MAX_BUFFERS) return -1;
    // Rates only apply through a soft sound, so this path skips the decoder below entirely. The
    // soft sound is deleted whatever the result.
    if (params->pitchFlag || params->timeStretchFlag) {
        const int soft = OpenSoftSoundWithParams(params, nullptr, image, imageBytes, 0);
        if (soft == -1) return WriteLogFormatUtf16(L"LoadSoundMemByMemImageBase Error 1");
        const int result = ApplySoftSoundRates(handle, params, soft, bufferCount, loadingFlag);
        DeleteSoftSoundHandle(soft);
        if (result < 0) return WriteLogFormatUtf16(L"LoadSoundMemByMemImageBase Error %d", -result);
        return 0;
    }
    if (params->dataType == SOUND_DATA_TYPE_PCM) {
        const intptr_t memory = MemStreamOpen(image, imageBytes);
        if (memory == 0) return WriteLogFormatUtf16(L"音声ファイルのＰＣＭへの変換に失敗しました");
        STREAMACCESS stream = {*GetMemStreamOps(), memory};
        SoundDecoder decoder;
        // The decoder is zeroed before setup.
        MemFill(&decoder, 0, sizeof decoder);
        if (SetupSoundDecoder(&decoder, &stream, params->decoderDisableMask, params->oggBytesPerSample,
                              params->vorbisVariantFlag) != 0) {
            MemStreamClose(memory);
            return WriteLogFormatUtf16(L"音声ファイルのＰＣＭへの変換に失敗しました");
        }
        WAVEFORMATEX format = {};
        void *pcm = nullptr;
        int pcmBytes = 0;
        if (DecodeSoundToMemory(&decoder, &format, &pcm, &pcmBytes) != 0) {
            TerminateSoundDecoder(&decoder);
            MemStreamClose(memory);
            return WriteLogFormatUtf16(L"音声ファイルを格納するメモリ領域の確保に失敗しました");
        }
        int loopStart = -1, loopEnd = -1;
        // Loop points stored in the file are read only when no range is set and tags are not
        // ignored.
        if (!AnyLoopRange(params) && !params->ignoreLoopTags) GetSoundDecoderLoopPoints(&decoder, &loopStart, &loopEnd);
        TerminateSoundDecoder(&decoder);
        MemStreamClose(memory);

        if (loopStart >= 0 && loopEnd >= 0) {
            // A looping sound is always streamed.
            params->loopStartSamples = loopStart;
            params->loopEndSamples = loopEnd;
            QN_FREE(pcm);
            params->dataType = SOUND_DATA_TYPE_STREAM_IMAGE;
        } else if (format.nAvgBytesPerSec != 0 &&
                   static_cast<uint32_t>(pcmBytes) / format.nAvgBytesPerSec <= SOUND_BUFFERED_SECONDS_LIMIT &&
                   CreateSoundHandleBuffers(&format, pcmBytes, 0, bufferCount, handle, -1, loadingFlag) == 0) {
            SoundRecord *sound = LookupSoundRecord(handle, loadingFlag);
            sound->frequency = static_cast<int>(format.nSamplesPerSec);
            int32_t *count = static_cast<int32_t *>(QN_ALLOC(sizeof(int32_t)));
            if (count == nullptr) {
                QN_FREE(pcm);
                return WriteLogFormatUtf16(L"サウンドデータの参照数を保存するメモリ領域の確保に失敗しました");
            }
            sound->format = format;
            // The record takes the decoded PCM with a reference count of 1. DuplicateSoundHandle
            // later shares both the PCM and the count.
            sound->pcm = pcm;
            sound->dataBytes = pcmBytes;
            *count = 1;
            sound->pcmRefCount = count;
            if (WritePcmIntoBuffers(sound) != 0) return -1;
            ApplyLoopRange(params, handle);
            return 0;
        } else {
            QN_FREE(pcm);
            params->dataType = SOUND_DATA_TYPE_STREAM_IMAGE;
        }
    }
    // The image is in memory, so a file-stream type is loaded as an image stream.
    const int dataType = params->dataType == SOUND_DATA_TYPE_STREAM_FILE ? SOUND_DATA_TYPE_STREAM_IMAGE : params->dataType;
    if (AppendStreamImageWithParams(params, image, imageBytes, 0, handle, dataType, bufferOwner, loadingFlag) == -1)
        return -1;
    // The loop first, so that the first fill already follows it and nothing
    // is decoded twice.
    ApplyLoopRange(params, handle);
    // The stream is prepared but its result is not checked here.
    PrepareStreamSound(handle, loadingFlag);
    return 0;
}

// Returns the new handle, or 0 when loading into an existing one. A load is queued only when
// asyncFlag is set and the call is not already part of a running load.
int LoadSoundFromMemImageWithParams(const SoundLoadParams *params, int createHandle, int existingHandle,
                                    const void *image, int imageBytes, int bufferCount, int bufferOwner, int asyncFlag,
                                    int loadingFlag)
{
    if (!IsSoundOutputReady()) return -1;
    int handle = existingHandle;
    if (createHandle) {
        handle = CreateSoundHandle(params->is3D, params->keepOnDeleteAll, loadingFlag);
        if (handle == -1) return -1;
    } else if (loadingFlag) {
        BeginHandleAsyncLoad(existingHandle, -1);
    }
    const int success = createHandle ? handle : 0;
    if (asyncFlag && !loadingFlag) {
        AsyncLoadItem *item = ImageLoadArguments::Pack(&ImageLoadJob, *params, createHandle, handle, image, imageBytes,
                                                       bufferCount, bufferOwner);
        if (QueueHandleAsyncLoad(handle, item) != 0) {
            if (createHandle) DeleteHandle(handle);
            return -1;
        }
        return success;
    }
    // The core may rewrite the data type and loop range, so it works on a copy and the caller's
    // block stays unchanged.
    SoundLoadParams local = *params;
    const int result = LoadSoundMemByMemImageBase(&local, handle, image, imageBytes, bufferCount, bufferOwner,
                                                  loadingFlag);
    // Failures during a running load mark the handle for deletion once the load ends. Outside a
    // load, the handle is deleted at once.
    if (loadingFlag) EndHandleAsyncLoad(handle);
    if (result != 0) {
        if (createHandle && !loadingFlag) DeleteHandle(handle);
        if (createHandle && loadingFlag) DeleteHandleWhenLoaded(handle);
        return -1;
    }
    return success;
}

// ---- The file worker -------------------------------------------------------------------

int LoadSoundFileWorker(SoundLoadParams *params, int handle, const wchar_t *fullPath, int bufferCount,
                        int bufferOwner, int loadingFlag)
{
    if (!IsSoundOutputReady()) return -1;
    bufferCount = ClampBufferCount(bufferCount);
    // A loop text file is looked for only when no loop range is set. A found range turns a PCM
    // load into a streamed image, as in InitSoundLoadParams.
    if (!AnyLoopRange(params)) {
        wchar_t loopName[LOOP_NAME_BYTES / sizeof(wchar_t)];
        int loopStart = 0, loopEnd = 0;
        if (MakeLoopTextFileName(fullPath, loopName, sizeof loopName) == 0 &&
            ReadLoopTextFile(loopName, &loopStart, &loopEnd) == 0) {
            params->loopStartSamples = loopStart;
            params->loopEndSamples = loopEnd;
            if (params->dataType == SOUND_DATA_TYPE_PCM) params->dataType = SOUND_DATA_TYPE_STREAM_IMAGE;
        }
    }
    if (params->pitchFlag || params->timeStretchFlag) {
        SoundLoadParams fresh;
        // The soft sound is opened with parameters freshly made from the current create settings.
        // The passed parameters only supply the rates and buffer count afterwards.
        InitSoundLoadParams(&fresh);
        const int soft = OpenSoftSoundWithParams(&fresh, fullPath, nullptr, 0, 0);
        if (soft == -1) return WriteLogFormatUtf16(L"Sound File Load Error 2 : %s", fullPath);
        const int result = ApplySoftSoundRates(handle, params, soft, bufferCount, loadingFlag);
        DeleteSoftSoundHandle(soft);
        if (result < 0) return WriteLogFormatUtf16(L"Sound File Setup Error %d : %s", -result, fullPath);
    } else if (params->dataType == SOUND_DATA_TYPE_PCM) {
        void *image = nullptr;
        int imageBytes = 0;
        if (ReadWholeSoundFile(fullPath, &image, &imageBytes, 1) != 0)
            return WriteLogFormatUtf16(L"Sound File Load Error : %s", fullPath);
        if (loadingFlag) BeginHandleAsyncLoad(handle, -1);
        // A file read whole is loaded as an image with buffer owner -1, and the image is freed
        // once the core returns.
        const int result = LoadSoundMemByMemImageBase(params, handle, image, imageBytes, bufferCount, -1, loadingFlag);
        if (loadingFlag) EndHandleAsyncLoad(handle);
        QN_FREE(image);
        if (result != 0) return WriteLogFormatUtf16(L"Sound File Setup Error : %s", fullPath);
        return 0;
    } else {
        if (AppendStreamFileWithParams(params, fullPath, 0, handle, params->dataType, bufferOwner, loadingFlag) == -1)
            return -1;
        // The loop first, so that the first fill already follows it and
        // nothing is decoded twice.
        ApplyLoopRange(params, handle);
        PrepareStreamSound(handle, loadingFlag);
        return 0;
    }
    // Only the pitch and time-stretch path reaches here. The other paths apply the loop range
    // themselves.
    ApplyLoopRange(params, handle);
    return 0;
}

int LoadSoundFileWithParams(const SoundLoadParams *params, const wchar_t *path, int bufferCount, int bufferOwner,
                            int asyncFlag, int loadingFlag)
{
    if (!IsSoundOutputReady() || path == nullptr) return -1;
    // The handle is created before the path is resolved, so a queued load can return it at once.
    const int handle = CreateSoundHandle(params->is3D, params->keepOnDeleteAll, loadingFlag);
    if (handle == -1) return -1;
    wchar_t fullPath[FULL_PATH_BYTES / sizeof(wchar_t)];
    MakeFullPath(path, fullPath, sizeof fullPath, nullptr);
    if (asyncFlag && !loadingFlag) {
        AsyncLoadItem *item = FileLoadArguments::Pack(&FileLoadJob, *params, handle, fullPath, bufferCount, bufferOwner);
        if (QueueHandleAsyncLoad(handle, item) != 0) {
            DeleteHandle(handle);
            return -1;
        }
        return handle;
    }
    SoundLoadParams local = *params;
    const int result = LoadSoundFileWorker(&local, handle, fullPath, bufferCount, bufferOwner, loadingFlag);
    if (loadingFlag) EndHandleAsyncLoad(handle);
    // A failed load deletes the handle, either at once or after the load ends.
    if (result != 0) {
        if (loadingFlag)
            DeleteHandleWhenLoaded(handle);
        else
            DeleteHandle(handle);
        return -1;
    }
    return handle;
}

// ---- Public loaders ---------------------------------------------------------------------

int LoadSoundFileW(const wchar_t *path, int bufferCount, int bufferOwner)
{
    SoundLoadParams params;
    InitSoundLoadParams(&params);
    // Uses the current create settings, and queues the load when asynchronous loading is on.
    return LoadSoundFileWithParams(&params, path, bufferCount, bufferOwner, AsyncFlag(), 0);
}

// The narrow path is widened with PathToWide into a local buffer before the wide loader runs.
int LoadSoundFile(const char *path, int bufferCount, int bufferOwner)
{
    wchar_t wide[PATH_BUFFER_UNITS];
    return LoadSoundFileW(PathToWide(path, wide, sizeof wide), bufferCount, bufferOwner);
}

// These forms pass -1 as the buffer owner.
int LoadSoundFileBuffersW(const wchar_t *path, int bufferCount) { return LoadSoundFileW(path, bufferCount, -1); }

int LoadSoundFileBuffers(const char *path, int bufferCount) { return LoadSoundFile(path, bufferCount, -1); }

int LoadSoundFromMemImage(const void *image, int imageBytes, int bufferCount, int bufferOwner)
{
    SoundLoadParams params;
    InitSoundLoadParams(&params);
    return LoadSoundFromMemImageWithParams(&params, 1, -1, image, imageBytes, bufferCount, bufferOwner, AsyncFlag(),
                                           0);
}

int LoadSoundFromMemImage(const void *image, int imageBytes, int bufferCount)
{
    return LoadSoundFromMemImage(image, imageBytes, bufferCount, -1);
}

// The raw PCM is wrapped in a WAV image and loaded synchronously with one buffer. The image is
// freed once the load returns.
int LoadSoundFromPcm(const void *pcm, int pcmBytes, const void *format, int formatBytes)
{
    void *image = nullptr;
    int imageBytes = 0;
    if (BuildWavImage(&image, &imageBytes, format, formatBytes, pcm, pcmBytes) != 0) return -1;
    SoundLoadParams params;
    InitSoundLoadParams(&params);
    const int handle = LoadSoundFromMemImageWithParams(&params, 1, -1, image, imageBytes, 1, -1, 0, 0);
    QN_FREE(image);
    return handle;
}

int DuplicateSoundHandle(int handle, int bufferCount)
{
    SoundRecord *source = LookupSoundRecord(handle, 0);
    // Only non-streaming sounds that own shared PCM can be duplicated.
    if (source == nullptr || source->streamFlag != 0 || source->pcmRefCount == nullptr) return -1;
    const int copy = CreateSoundHandle(source->is3D, source->keepOnDeleteAll, 0);
    if (copy == -1) return -1;
    SoundRecord *sound = LookupSoundRecord(copy, 0);
    // The source is looked up again after CreateSoundHandle, rather than reusing the earlier
    // pointer.
    source = LookupSoundRecord(handle, 0);
    sound->format = source->format;
    sound->pcm = source->pcm;
    sound->dataBytes = source->dataBytes;
    sound->pcmRefCount = source->pcmRefCount;
    // The copy shares the source's PCM, and the shared count goes up by one.
    ++*sound->pcmRefCount;
    // A 3D source gets exactly one buffer. Others are capped at SOUND_MAX_BUFFERS.
    const int count = source->is3D ? 1 : ClampBufferCount(bufferCount);
    if (CreateSoundHandleBuffers(&sound->format, sound->dataBytes, 0, count, copy, handle, 0) != 0) {
        WriteLogTextUtf16(L"複製サウンドの DirectSoundBuffer の作成に失敗しました\n");
        DeleteHandle(copy);
        return -1;
    }
    sound->frequency = static_cast<int>(sound->format.nSamplesPerSec);
    // The duplicated buffers may lock the same memory. WritePcmIntoBuffers then skips copying
    // bytes that are already there.
    if (WritePcmIntoBuffers(sound) != 0) {
        DeleteHandle(copy);
        return -1;
    }
    return copy;
}

// ---- Sounds from soft sounds, and intro-loop sounds ---------------------------------------

int LoadSoundFromSoftSound(int softSound, int bufferCount)
{
    if (!IsSoundOutputReady()) return -1;
    const SoftSoundRecord *soft = LookupPlainSoftSound(softSound, 0);
    if (soft == nullptr) return -1;
    void *image = nullptr;
    int imageBytes = 0;
    // The PCM size is the block size times the frame count, worked out in 64 bits. For example, 4
    // × 44100 gives 176,400 bytes, and sizes past INT_MAX are refused.
    const int64_t pcmBytes = static_cast<int64_t>(soft->format.nBlockAlign) * soft->frames;
    if (pcmBytes > INT_MAX ||
        BuildWavImage(&image, &imageBytes, &soft->format, 18, soft->samples, static_cast<int>(pcmBytes)) != 0)
        return -1;
    SoundLoadParams params;
    InitSoundLoadParams(&params);
    // The source is an image, so a file-stream setting is loaded as PCM instead.
    if (params.dataType == SOUND_DATA_TYPE_STREAM_FILE) params.dataType = SOUND_DATA_TYPE_PCM;
    const int handle = CreateSoundHandle(params.is3D, params.keepOnDeleteAll, 0);
    if (handle == -1) {
        QN_FREE(image);
        return -1;
    }
    // The load is synchronous, with buffer owner -1. The temporary image is freed right after.
    const int result = LoadSoundMemByMemImageBase(&params, handle, image, imageBytes, bufferCount, -1, 0);
    QN_FREE(image);
    if (result != 0) {
        DeleteHandle(handle);
        return -1;
    }
    return handle;
}

int LoadIntroLoopSoundFilesWithParams(const SoundLoadParams *params, const wchar_t *introPath,
                                      const wchar_t *loopPath, int asyncFlag)
{
    if (!IsSoundOutputReady() || introPath == nullptr || loopPath == nullptr) return -1;
    const int handle = CreateSoundHandle(params->is3D, params->keepOnDeleteAll, 0);
    if (handle == -1) return -1;
    // Both paths are made full before the load starts, whether it is queued or run directly.
    wchar_t intro[FULL_PATH_BYTES / sizeof(wchar_t)], loop[FULL_PATH_BYTES / sizeof(wchar_t)];
    MakeFullPath(introPath, intro, sizeof intro, nullptr);
    MakeFullPath(loopPath, loop, sizeof loop, nullptr);
    // The direct worker gets a local copy of the parameters. The queued job packs the caller's
    // block instead.
    SoundLoadParams local = *params;
    return RunIntroLoopLoad(
        handle, asyncFlag,
        [&] { return IntroLoopFileArguments::Pack(&IntroLoopFilesJob, *params, handle, intro, loop); },
        [&] { return IntroLoopFilesWorker(&local, handle, intro, loop, 0); });
}

int LoadIntroLoopSoundImagesWithParams(const SoundLoadParams *params, const void *introImage, int introBytes,
                                       const void *loopImage, int loopBytes, int asyncFlag)
{
    if (!IsSoundOutputReady()) return -1;
    const int handle = CreateSoundHandle(params->is3D, params->keepOnDeleteAll, 0);
    if (handle == -1) return -1;
    SoundLoadParams local = *params;
    return RunIntroLoopLoad(
        handle, asyncFlag,
        [&] {
            return IntroLoopImageArguments::Pack(&IntroLoopImagesJob, *params, handle, introImage, introBytes,
                                                 loopImage, loopBytes);
        },
        [&] { return IntroLoopImagesWorker(&local, handle, introImage, introBytes, loopImage, loopBytes, 0); });
}

int LoadIntroLoopSoundFilesW(const wchar_t *introPath, const wchar_t *loopPath)
{
    SoundLoadParams params;
    InitSoundLoadParams(&params);
    return LoadIntroLoopSoundFilesWithParams(&params, introPath, loopPath, AsyncFlag());
}

// Both paths are checked for null before either is widened.
int LoadIntroLoopSoundFiles(const char *introPath, const char *loopPath)
{
    if (introPath == nullptr || loopPath == nullptr) return -1;
    wchar_t intro[PATH_BUFFER_UNITS], loop[PATH_BUFFER_UNITS];
    return LoadIntroLoopSoundFilesW(PathToWide(introPath, intro, sizeof intro), PathToWide(loopPath, loop, sizeof loop));
}

// Like the file form, these use the current create settings and the async switch.
int LoadIntroLoopSoundImages(const void *introImage, int introBytes, const void *loopImage, int loopBytes)
{
    SoundLoadParams params;
    InitSoundLoadParams(&params);
    return LoadIntroLoopSoundImagesWithParams(&params, introImage, introBytes, loopImage, loopBytes, AsyncFlag());
}

} // namespace Quarn
