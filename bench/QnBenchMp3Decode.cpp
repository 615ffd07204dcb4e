// MP3 decode: a 30-s 128-kbit/s MP3 decoded whole from memory through the
// engine's decoder, against msacm32 called bare on the same bytes; then the
// same file through the engine's two system-framework decoders alone
// (DirectShow, Media Foundation), against the engine's ACM decoder. The file
// is made at build time beside the program (bench.mp3).

#include "QnBench.h"
#include "Base/QnLateBoundApi.h"   // the system entries, which library start-up loads
#include "Sound/QnSound.h"   // the decoder layer's start, which library start-up runs
#include "Quarn.h"

#include <mmreg.h>
#include <msacm.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

namespace {

// The same conversion with msacm32 alone: the format record from the first
// frame (no tag in this file), 2,048-byte steps into 4/3 s of PCM.
size_t BarePass(const std::vector<unsigned char> &mp3)
{
    static constexpr int bitrates[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    const int bitrate = bitrates[mp3[2] >> 4 & 15];
    MPEGLAYER3WAVEFORMAT source = {};
    source.wfx = {WAVE_FORMAT_MPEGLAYER3, 2, 44100, static_cast<DWORD>(bitrate * 1000 / 8), 1, 0,
                  MPEGLAYER3_WFX_EXTRA_BYTES};
    source.wID = MPEGLAYER3_ID_MPEG;
    source.fdwFlags = (mp3[2] >> 1) & 1;
    source.nBlockSize = static_cast<WORD>(144000 * bitrate / 44100 + source.fdwFlags);
    source.nFramesPerBlock = 1;
    source.nCodecDelay = 700;
    WAVEFORMATEX pcm = {};
    pcm.wFormatTag = WAVE_FORMAT_PCM;
    if (acmFormatSuggest(nullptr, &source.wfx, &pcm, sizeof(pcm), ACM_FORMATSUGGESTF_WFORMATTAG) != 0) return 0;
    HACMSTREAM stream = nullptr;
    if (acmStreamOpen(&stream, nullptr, &source.wfx, &pcm, nullptr, 0, 0, ACM_STREAMOPENF_NONREALTIME) != 0) return 0;
    std::vector<unsigned char> buffer(pcm.nAvgBytesPerSec * 4 / 3);
    size_t position = 0, made = 0;
    while (position < mp3.size()) {
        ACMSTREAMHEADER header = {};
        header.cbStruct = sizeof(header);
        header.pbSrc = const_cast<unsigned char *>(mp3.data()) + position;
        header.cbSrcLength = static_cast<DWORD>(mp3.size() - position < 2048 ? mp3.size() - position : 2048);
        header.pbDst = buffer.data();
        header.cbDstLength = static_cast<DWORD>(buffer.size());
        acmStreamPrepareHeader(stream, &header, 0);
        acmStreamConvert(stream, &header, ACM_STREAMCONVERTF_BLOCKALIGN);
        acmStreamUnprepareHeader(stream, &header, 0);
        if (header.cbDstLengthUsed == 0) break;
        made += header.cbDstLengthUsed;
        position += header.cbSrcLengthUsed;
    }
    acmStreamClose(stream, 0);
    return made;
}

void RunMp3Decode(const QnBench::Options &options)
{
    const std::vector<unsigned char> mp3 = QnBench::ReadBesideProgram(L"bench.mp3");
    if (mp3.size() < 4) {
        std::printf("MP3 decode: bench.mp3 is missing beside the program\n");
        return;
    }
    const bool started = Quarn::SetupSoundDecoders() == 0;
    WAVEFORMATEX format = {};
    size_t engineBytes = 0, bareBytes = 0;
    const int passes = options.quick ? 1 : 5;
    const double engine = QnBench::BestOf(passes, [&] { engineBytes = QnBench::DecodeThroughEngine(mp3, &format); });
    const double bare = QnBench::BestOf(passes, [&] { bareBytes = BarePass(mp3); });
    // The frameworks' passes are slow and each starts a graph or a reader:
    // fewer of them.
    constexpr int ONLY_DIRECTSHOW = 0x5F, ONLY_MEDIA_FOUNDATION = 0x3F;
    WAVEFORMATEX frameworkFormat = {};
    size_t directShowBytes = 0, mediaFoundationBytes = 0;
    const int frameworkPasses = options.quick ? 1 : 2;
    // The framework decoders reach the system through the late-bound entries.
    Quarn::LoadLateBoundApis();
    const double directShow = QnBench::BestOf(frameworkPasses, [&] {
        directShowBytes = QnBench::DecodeThroughEngine(mp3, &frameworkFormat, ONLY_DIRECTSHOW);
    });
    const double mediaFoundation = QnBench::BestOf(frameworkPasses, [&] {
        mediaFoundationBytes = QnBench::DecodeThroughEngine(mp3, &frameworkFormat, ONLY_MEDIA_FOUNDATION);
    });
    if (started) Quarn::ShutdownSoundDecoders();
    Quarn::FreeLateBoundApis();
    if (engineBytes == 0 || engineBytes != bareBytes || format.nAvgBytesPerSec == 0) {
        std::printf("MP3 decode: FAILED (engine %zu bytes, bare %zu)\n", engineBytes, bareBytes);
        return;
    }
    const double seconds = static_cast<double>(engineBytes) / format.nAvgBytesPerSec;
    QnBench::PrintCompared("MP3 decode", seconds / engine, "msacm32 bare", seconds / bare, "x real time");
    for (const auto &[name, time, bytes] : {std::tuple{"MP3 decode through DirectShow", directShow, directShowBytes},
                                            std::tuple{"MP3 decode through Media Foundation", mediaFoundation,
                                                       mediaFoundationBytes}}) {
        if (bytes == 0) {
            std::printf("%s: FAILED\n", name);
            continue;
        }
        QnBench::PrintCompared(name, seconds / time, "engine ACM", seconds / engine, "x real time");
    }
}

QnBench::Register reg("mp3-decode", RunMp3Decode);

} // namespace
