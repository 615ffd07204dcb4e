// Ogg Vorbis and Ogg Opus decoding, the second and third decoders the frame
// tries (QnSoundConvert.cpp). Both read through the decoder's own stream by
// callbacks and never close it. A Vorbis file may carry its loop in the
// comments "LOOPSTART=" and "LOOPLENGTH=" (upper case only), which sound
// loading and stream sounds take through GetSoundDecoderLoopPoints. With the
// decoder's variant flag set (movie sound tracks) Vorbis goes through the
// engine's own reader (QnVorbisFileVariant.cpp) on the same file record.

#include "Base/QnMemory.h"
#include "Sound/QnSoundConvert.h"
#include "Sound/QnVorbisFileVariant.h"
#include "Sound/QnVorbisSetup.h"

#include <opusfile.h>

#include <cstring>

namespace Quarn {

namespace {

constexpr int OGG_WORK_SIZE = 4096;
// Holes in the data are passed over; this many in a row end the sound. Any
// other failure ends it at once: reading on would make the library start
// its decoder again over the state the failed start left.
constexpr int MAX_CONSECUTIVE_HOLES = 16;

const STREAMACCESS *Source(void *source)
{
    return static_cast<const STREAMACCESS *>(source);
}

size_t OggVorbisReadCallback(void *buffer, size_t itemSize, size_t itemCount, void *source)
{
    if (source == nullptr) return 0;
    return Source(source)->ops.Read(buffer, itemSize, itemCount, Source(source)->handle);
}

int OggVorbisSeekCallback(void *source, ogg_int64_t offset, int origin)
{
    if (source == nullptr) return -1;
    return SoundStreamSeek(*Source(source), offset, origin);
}

int OggVorbisCloseCallback(void *)
{
    return 0;
}

long OggVorbisTellCallback(void *source)
{
    if (source == nullptr) return -1;
    return static_cast<long>(static_cast<int32_t>(SoundStreamTell(*Source(source))));
}

int OpusReadCallback(void *source, unsigned char *buffer, int byteCount)
{
    if (source == nullptr || byteCount <= 0) return source == nullptr ? -1 : 0;
    return static_cast<int>(SoundStreamRead(*Source(source), buffer, static_cast<size_t>(byteCount)));
}

int OpusSeekCallback(void *source, opus_int64 offset, int origin)
{
    if (source == nullptr) return -1;
    return SoundStreamSeek(*Source(source), offset, origin);
}

opus_int64 OpusTellCallback(void *source)
{
    if (source == nullptr) return -1;
    return SoundStreamTell(*Source(source));
}

int OpusCloseCallback(void *)
{
    return 0;
}

OggVorbis_File *VorbisFile(SoundDecoder *decoder)
{
    return static_cast<OggVorbis_File *>(decoder->state.oggVorbis.file);
}

OggOpusFile *OpusFile(SoundDecoder *decoder)
{
    return static_cast<OggOpusFile *>(decoder->state.opus.file);
}

// Comment values: an optional '-' and digits, leading non-digits skipped.
int64_t CommentNumber(const char *text)
{
    while (*text != '\0' && *text != '-' && (*text < '0' || *text > '9')) ++text;
    const bool negative = *text == '-';
    if (negative) ++text;
    int64_t value = 0;
    while (*text >= '0' && *text <= '9' && value < (int64_t{1} << 40)) value = value * 10 + (*text++ - '0');
    return negative ? -value : value;
}

// The loop from the comments, clamped to the sound's length.
void ReadLoopComments(SoundDecoder *decoder, const vorbis_comment *comments, int64_t totalSamples)
{
    SoundDecodeOggVorbisState &ogg = decoder->state.oggVorbis;
    ogg.loopStart = -1;
    ogg.loopEnd = -1;
    if (comments == nullptr || comments->comments <= 0) return;
    int64_t start = -1;
    int64_t length = -1;
    for (int i = 0; i < comments->comments; ++i) {
        const char *text = comments->user_comments[i];
        if (text == nullptr) continue;
        if (std::strncmp(text, "LOOPSTART=", 10) == 0) start = CommentNumber(text + 10);
        else if (std::strncmp(text, "LOOPLENGTH=", 11) == 0) length = CommentNumber(text + 11);
    }
    auto clamp = [totalSamples](int64_t v) { return static_cast<int32_t>(v > totalSamples ? totalSamples : v); };
    if (start >= 0) {
        ogg.loopStart = clamp(start);
        ogg.loopEnd = clamp(length > 0 ? start + length : totalSamples);
    } else if (length > 0) {
        ogg.loopStart = 0;
        ogg.loopEnd = clamp(length);
    }
}

void SetPcmFormat(SoundDecoder *decoder, int channels, int rate, int bytesPerSample)
{
    WAVEFORMATEX &out = decoder->outputFormat;
    std::memset(&out, 0, sizeof(out));
    out.wFormatTag = WAVE_FORMAT_PCM;
    out.nChannels = static_cast<WORD>(channels);
    out.nSamplesPerSec = static_cast<DWORD>(rate);
    out.wBitsPerSample = static_cast<WORD>(8 * bytesPerSample);
    out.nBlockAlign = static_cast<WORD>(channels * bytesPerSample);
    out.nAvgBytesPerSec = out.nBlockAlign * out.nSamplesPerSec;
    decoder->workSize = OGG_WORK_SIZE;
}

// A seek's position kept within the sound, and the decoder's read state
// moved there once the reader has seeked.
int64_t SeekTarget(int samplePosition, int64_t total)
{
    const int64_t position = samplePosition < 0 ? 0 : samplePosition;
    return position > total ? total : position;
}

void SeekDone(SoundDecoder *decoder, int64_t position)
{
    decoder->bytesLeft = 0;
    decoder->readOffset = 0;
    decoder->outputPosition = static_cast<int32_t>(position * decoder->outputFormat.nBlockAlign);
}

} // namespace

// ---- Ogg Vorbis -----------------------------------------------------------------------------

int SoundDecodeOpenOggVorbis(SoundDecoder *decoder)
{
    SoundDecodeOggVorbisState &ogg = decoder->state.oggVorbis;
    std::memset(&ogg, 0, sizeof(ogg));
    auto *file = static_cast<OggVorbis_File *>(QN_ALLOC_ZEROED(sizeof(OggVorbis_File)));
    if (file == nullptr) return -1;
    const ov_callbacks callbacks = {OggVorbisReadCallback, OggVorbisSeekCallback, OggVorbisCloseCallback,
                                    OggVorbisTellCallback};
    // Either reader clears its own record when the open fails.
    const bool variant = decoder->vorbisVariantFlag != 0;
    const int opened = variant ? VorbisVariantTestOpen(&decoder->stream, file, nullptr, 0, callbacks)
                               : ov_open_callbacks(&decoder->stream, file, nullptr, 0, callbacks);
    if (opened != 0 || (variant && VorbisVariantOpen(file) != 0)) {
        QN_FREE(file);
        return -1;
    }
    ogg.file = file;
    ogg.opened = 1;
    // The engine's reader checks each set-up header as it takes it; the
    // library's takes them out of sight, so the file is walked for them once.
    if (!variant && CheckVorbisStreamSetups(decoder->stream) != 0) {
        SoundDecodeCloseOggVorbis(decoder);
        return -1;
    }
    const vorbis_info *info = variant ? VorbisVariantInfo(file) : ov_info(file, -1);
    const int64_t total = variant ? VorbisVariantPcmTotal(file, -1) : ov_pcm_total(file, -1);
    const int bytesPerSample = decoder->oggBytesPerSample == 1 ? 1 : 2;
    // A stream whose length or format cannot be known is refused, and the
    // decoder left cleared for the next one in the chain.
    if (info == nullptr || info->channels <= 0 || info->channels > 255 || info->rate <= 0 || info->rate > 1000000 ||
        total < 0 || total * info->channels * bytesPerSample > 0x7FFFFFFF) {
        SoundDecodeCloseOggVorbis(decoder);
        return -1;
    }
    ReadLoopComments(decoder, variant ? VorbisVariantComment(file) : ov_comment(file, -1), total);
    ogg.bytesPerSample = bytesPerSample;
    SetPcmFormat(decoder, info->channels, static_cast<int>(info->rate), bytesPerSample);
    decoder->dataSize = static_cast<int32_t>(total * info->channels * bytesPerSample);
    decoder->method = SoundDecodeMethodOggVorbis;
    return 0;
}

int SoundDecodeReadOggVorbisInto(SoundDecoder *decoder, void *target)
{
    SoundDecodeOggVorbisState &ogg = decoder->state.oggVorbis;
    const int word = ogg.bytesPerSample;
    char *into = static_cast<char *>(target);
    for (int holes = 0; holes < MAX_CONSECUTIVE_HOLES; ++holes) {
        int link = 0;
        const long got = decoder->vorbisVariantFlag != 0
                             ? VorbisVariantRead(VorbisFile(decoder), into, decoder->workSize, 0, word, word == 1 ? 0 : 1,
                                                 &link)
                             : ov_read(VorbisFile(decoder), into, decoder->workSize, 0, word, word == 1 ? 0 : 1, &link);
        if (got == 0 || (got < 0 && got != OV_HOLE)) return -1;
        if (got > 0) return static_cast<int>(got);
    }
    return -1;
}

int SoundDecodeReadOggVorbis(SoundDecoder *decoder)
{
    const int got = SoundDecodeReadOggVorbisInto(decoder, decoder->workBuffer);
    if (got < 0) return -1;
    decoder->bytesLeft = got;
    return 0;
}

int SoundDecodeSeekOggVorbis(SoundDecoder *decoder, int samplePosition)
{
    const bool variant = decoder->vorbisVariantFlag != 0;
    const int64_t total = variant ? VorbisVariantPcmTotal(VorbisFile(decoder), -1) : ov_pcm_total(VorbisFile(decoder), -1);
    const int64_t position = SeekTarget(samplePosition, total);
    if (variant) VorbisVariantPcmSeek(VorbisFile(decoder), position);
    else ov_pcm_seek(VorbisFile(decoder), position);
    SeekDone(decoder, position);
    return 0;
}

int SoundDecodeTotalOggVorbis(SoundDecoder *decoder)
{
    return decoder->dataSize;
}

int SoundDecodeLoopPointsOggVorbis(SoundDecoder *decoder, int *loopStart, int *loopEnd)
{
    const SoundDecodeOggVorbisState &ogg = decoder->state.oggVorbis;
    if (ogg.loopStart < 0 || ogg.loopEnd < 0) return -1;
    if (loopStart != nullptr) *loopStart = ogg.loopStart;
    if (loopEnd != nullptr) *loopEnd = ogg.loopEnd;
    return 0;
}

int SoundDecodeCloseOggVorbis(SoundDecoder *decoder)
{
    SoundDecodeOggVorbisState &ogg = decoder->state.oggVorbis;
    if (ogg.opened) {
        if (decoder->vorbisVariantFlag != 0) VorbisVariantClear(VorbisFile(decoder));
        else ov_clear(VorbisFile(decoder));
        QN_FREE(ogg.file);
        ogg.file = nullptr;
        ogg.opened = 0;
    }
    return 0;
}

// ---- Opus -------------------------------------------------------------------------------------

// Opus always decodes at 48 kHz, whatever rate the file names.
int SoundDecodeOpenOpus(SoundDecoder *decoder)
{
    SoundDecodeOpusState &opus = decoder->state.opus;
    std::memset(&opus, 0, sizeof(opus));
    const OpusFileCallbacks callbacks = {OpusReadCallback, OpusSeekCallback, OpusTellCallback, OpusCloseCallback};
    int error = 0;
    OggOpusFile *file = op_open_callbacks(&decoder->stream, &callbacks, nullptr, 0, &error);
    if (file == nullptr) return -1;
    opus.file = file;
    opus.opened = 1;
    const OpusHead *head = op_head(file, -1);
    const int64_t total = op_pcm_total(file, -1);
    if (head == nullptr || head->channel_count <= 0 || total < 0 ||
        total * head->channel_count * 2 > 0x7FFFFFFF) {
        SoundDecodeCloseOpus(decoder);
        return -1;
    }
    SetPcmFormat(decoder, head->channel_count, 48000, 2);
    opus.frameBytes = decoder->outputFormat.nBlockAlign;
    decoder->dataSize = static_cast<int32_t>(total * opus.frameBytes);
    decoder->method = SoundDecodeMethodOpus;
    return 0;
}

// op_read counts 16-bit values in and gives samples per channel back.
int SoundDecodeReadOpusInto(SoundDecoder *decoder, void *target)
{
    SoundDecodeOpusState &opus = decoder->state.opus;
    for (int holes = 0; holes < MAX_CONSECUTIVE_HOLES; ++holes) {
        const int got = op_read(OpusFile(decoder), static_cast<opus_int16 *>(target), decoder->workSize / 2, nullptr);
        if (got == 0 || (got < 0 && got != OP_HOLE)) return -1;
        if (got > 0) return got * opus.frameBytes;
    }
    return -1;
}

int SoundDecodeReadOpus(SoundDecoder *decoder)
{
    const int got = SoundDecodeReadOpusInto(decoder, decoder->workBuffer);
    if (got < 0) return -1;
    decoder->bytesLeft = got;
    return 0;
}

int SoundDecodeSeekOpus(SoundDecoder *decoder, int samplePosition)
{
    const int64_t position = SeekTarget(samplePosition, op_pcm_total(OpusFile(decoder), -1));
    op_pcm_seek(OpusFile(decoder), position);
    SeekDone(decoder, position);
    return 0;
}

int SoundDecodeTotalOpus(SoundDecoder *decoder)
{
    return decoder->dataSize;
}

int SoundDecodeCloseOpus(SoundDecoder *decoder)
{
    SoundDecodeOpusState &opus = decoder->state.opus;
    if (opus.opened) {
        op_free(OpusFile(decoder));
        opus.file = nullptr;
        opus.opened = 0;
    }
    return 0;
}

} // namespace Quarn
