// The DirectShow decoder of the platform chain, tried after the Audio
// Compression Manager and before Media Foundation: the file image goes into
// the movie area's memory reader as an MPEG audio stream, the system's graph
// builder adds its parser and decoder, the engine's sample grabber catches
// the decoded PCM in front of the system's null renderer, and the graph runs
// unclocked to its end. The whole sound is then one PCM block that the
// memory-PCM method (4) serves like a buffer. The platform chain
// (QnSoundConvertWin.cpp) calls these; the grabber's streaming thread calls
// DirectShowPcmSampleCallback while the opener waits.

#include "Base/QnLateBoundApi.h"
#include "Base/QnMemory.h"
#include "Base/QnASyncLoad.h"
#include "Quarn/QnLog.h"
#include "System/QnSystem.h"
#include "System/QnWindow.h"
#include "Windows/Movie/QnStrmTransform.h"
#include "Windows/Sound/QnSoundConvertWin.h"

#include <climits>
#include <cstring>

#include <control.h>
#include <evcode.h>

namespace Quarn {

SoundDirectShowRecord SoundDirectShow = {&DirectShowPcmSampleCallback};

namespace {

constexpr int PCM_BLOCK_FILE_MULTIPLE = 10;
constexpr int64_t PCM_GROWTH_STEP = 0x100000;
constexpr DWORD COMPLETION_WAIT_MS = 100;
constexpr DWORD UNLIMITED_RATE = 0xFFFFFFFF;
constexpr uint16_t WAVE_TAG_PCM = 1;
// How far past an ID3v2 tag the first MPEG audio frame is looked for.
constexpr int64_t FRAME_SEARCH_BYTES = 65536;

// The published class and type ids the graph is built from.
constexpr CLSID FILTER_GRAPH = {0xE436EBB3, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
constexpr CLSID NULL_RENDERER = {0xC1F400A4, 0x3F08, 0x11D3, {0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};
constexpr GUID MAJOR_STREAM = {0xE436EB83, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
constexpr GUID SUB_MPEG1_AUDIO = {0xE436EB87, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
constexpr GUID MAJOR_AUDIO = {0x73647561, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
constexpr GUID SUB_PCM = {0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
constexpr GUID FORMAT_WAVE = {0x05589F81, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
constexpr IID MEDIA_FILTER = {0x56A86899, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
constexpr IID MEDIA_CONTROL = {0x56A868B1, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
constexpr IID MEDIA_EVENT = {0x56A868B6, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
constexpr IID GRAPH_BUILDER = {0x56A868A9, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
constexpr IID BASE_FILTER = {0x56A86895, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

// The conversion's log lines, in Shift-JIS, by the step that failed.
enum DirectShowFailure {
    FailMemStream,
    FailMemReader,
    FailNullRenderer,
    FailGraphBuilder,
    FailGrabber,
    FailGrabberType,
    FailAddGrabber,
    FailAddReader,
    FailRender,
    FailAddNullRenderer,
    FailSwapRenderer,
    FailConnectedType,
    FailStreamFormat,
    FailAudioFormat,
    FailCallback,
    FailPcmBlock,
    FailMediaFilter,
    FailMediaControl,
    FailMediaEvent,
    FailProgramEnded,
    FailConversionError,
    FailPcmRegrow,
};
constexpr const char *DirectShowFailureLines[] = {
    // MP3変換用 D_CMemStream の作成に失敗しました
    "MP3\x95\xCF\x8A\xB7\x97p D_CMemStream \x82\xCC\x8D\xEC\x90\xAC\x82\xC9\x8E\xB8\x94s\x82\xB5\x82\xDC\x82\xB5\x82\xBD\n",
    // MP3変換用 D_CMemReader の作成に失敗しました
    "MP3\x95\xCF\x8A\xB7\x97p D_CMemReader \x82\xCC\x8D\xEC\x90\xAC\x82\xC9\x8E\xB8\x94s\x82\xB5\x82\xDC\x82\xB5\x82\xBD\n",
    // MP3変換用 NullRender の作成に失敗しました
    "MP3\x95\xCF\x8A\xB7\x97p NullRender \x82\xCC\x8D\xEC\x90\xAC\x82\xC9\x8E\xB8\x94s\x82\xB5\x82\xDC\x82\xB5\x82\xBD\n",
    // MP3変換用 IGraphBuilder の作成に失敗しました
    "MP3\x95\xCF\x8A\xB7\x97p IGraphBuilder \x82\xCC\x8D\xEC\x90\xAC\x82\xC9\x8E\xB8\x94s\x82\xB5\x82\xDC\x82\xB5\x82\xBD\n",
    // MP3変換用 D_CSampleGrabber の作成に失敗しました
    "MP3\x95\xCF\x8A\xB7\x97p D_CSampleGrabber \x82\xCC\x8D\xEC\x90\xAC\x82\xC9\x8E\xB8\x94s\x82\xB5\x82\xDC\x82\xB5\x82\xBD\n",
    // サンプルグラバフィルタのメディアタイプの設定に失敗しました
    "\x83T\x83\x93\x83v\x83\x8B\x83O\x83\x89\x83o\x83t\x83" "B\x83\x8B\x83^\x82\xCC\x83\x81\x83" "f\x83" "B\x83" "A\x83^\x83" "C\x83v\x82\xCC\x90\xDD\x92\xE8\x82\xC9\x8E\xB8\x94s\x82\xB5\x82\xDC\x82\xB5\x82\xBD\n",
    // サンプルグラバフィルタのグラフへの追加に失敗しました
    "\x83T\x83\x93\x83v\x83\x8B\x83O\x83\x89\x83o\x83t\x83" "B\x83\x8B\x83^\x82\xCC\x83O\x83\x89\x83t\x82\xD6\x82\xCC\x92\xC7\x89\xC1\x82\xC9\x8E\xB8\x94s\x82\xB5\x82\xDC\x82\xB5\x82\xBD\n",
    // メモリファイルフィルタのグラフへの追加に失敗しました
    "\x83\x81\x83\x82\x83\x8A\x83t\x83@\x83" "C\x83\x8B\x83t\x83" "B\x83\x8B\x83^\x82\xCC\x83O\x83\x89\x83t\x82\xD6\x82\xCC\x92\xC7\x89\xC1\x82\xC9\x8E\xB8\x94s\x82\xB5\x82\xDC\x82\xB5\x82\xBD\n",
    // グラフの構築に失敗しました
    "\x83O\x83\x89\x83t\x82\xCC\x8D\x5C\x92z\x82\xC9\x8E\xB8\x94s\x82\xB5\x82\xDC\x82\xB5\x82\xBD\n",
    // ヌルレンダラーフィルタのグラフへの追加に失敗しました
    "\x83k\x83\x8B\x83\x8C\x83\x93\x83_\x83\x89\x81[\x83t\x83" "B\x83\x8B\x83^\x82\xCC\x83O\x83\x89\x83t\x82\xD6\x82\xCC\x92\xC7\x89\xC1\x82\xC9\x8E\xB8\x94s\x82\xB5\x82\xDC\x82\xB5\x82\xBD\n",
    // 既存レンダラーをNullレンダラーと交換する処理が失敗しました
    "\x8A\xF9\x91\xB6\x83\x8C\x83\x93\x83_\x83\x89\x81[\x82\xF0Null\x83\x8C\x83\x93\x83_\x83\x89\x81[\x82\xC6\x8C\xF0\x8A\xB7\x82\xB7\x82\xE9\x8F\x88\x97\x9D\x82\xAA\x8E\xB8\x94s\x82\xB5\x82\xDC\x82\xB5\x82\xBD\n",
    // 音声が含まれていないか、オーディオフォーマットの取得に失敗しました。
    "\x89\xB9\x90\xBA\x82\xAA\x8A\xDC\x82\xDC\x82\xEA\x82\xC4\x82\xA2\x82\xC8\x82\xA2\x82\xA9\x81" "A\x83I\x81[\x83" "f\x83" "B\x83I\x83t\x83H\x81[\x83}\x83" "b\x83g\x82\xCC\x8E\xE6\x93\xBE\x82\xC9\x8E\xB8\x94s\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x81" "B\n",
    // サポート外のストリームフォーマットです。
    "\x83T\x83|\x81[\x83g\x8AO\x82\xCC\x83X\x83g\x83\x8A\x81[\x83\x80\x83t\x83H\x81[\x83}\x83" "b\x83g\x82\xC5\x82\xB7\x81" "B\n",
    // サポート外のオーディオフォーマットです。
    "\x83T\x83|\x81[\x83g\x8AO\x82\xCC\x83I\x81[\x83" "f\x83" "B\x83I\x83t\x83H\x81[\x83}\x83" "b\x83g\x82\xC5\x82\xB7\x81" "B\n",
    // コールバック関数を設定できません
    "\x83R\x81[\x83\x8B\x83o\x83" "b\x83N\x8A\xD6\x90\x94\x82\xF0\x90\xDD\x92\xE8\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\n",
    // PCMデータを格納するメモリ領域の確保に失敗しました
    "PCM\x83" "f\x81[\x83^\x82\xF0\x8Ai\x94[\x82\xB7\x82\xE9\x83\x81\x83\x82\x83\x8A\x97\xCC\x88\xE6\x82\xCC\x8Am\x95\xDB\x82\xC9\x8E\xB8\x94s\x82\xB5\x82\xDC\x82\xB5\x82\xBD\n",
    // IMediaFilter の取得に失敗しました
    "IMediaFilter \x82\xCC\x8E\xE6\x93\xBE\x82\xC9\x8E\xB8\x94s\x82\xB5\x82\xDC\x82\xB5\x82\xBD\n",
    // IMediaControl の取得に失敗しました
    "IMediaControl \x82\xCC\x8E\xE6\x93\xBE\x82\xC9\x8E\xB8\x94s\x82\xB5\x82\xDC\x82\xB5\x82\xBD\n",
    // IMediaEvent の取得に失敗しました
    "IMediaEvent \x82\xCC\x8E\xE6\x93\xBE\x82\xC9\x8E\xB8\x94s\x82\xB5\x82\xDC\x82\xB5\x82\xBD\n",
    // MP3変換の途中でソフトが終了しました
    "MP3\x95\xCF\x8A\xB7\x82\xCC\x93r\x92\x86\x82\xC5\x83\x5C\x83t\x83g\x82\xAA\x8FI\x97\xB9\x82\xB5\x82\xDC\x82\xB5\x82\xBD\n",
    // MP3変換の途中でエラーが発生しました
    "MP3\x95\xCF\x8A\xB7\x82\xCC\x93r\x92\x86\x82\xC5\x83G\x83\x89\x81[\x82\xAA\x94\xAD\x90\xB6\x82\xB5\x82\xDC\x82\xB5\x82\xBD\n",
    // PCMデータを格納するメモリ領域の再確保に失敗しました
    "PCM\x83" "f\x81[\x83^\x82\xF0\x8Ai\x94[\x82\xB7\x82\xE9\x83\x81\x83\x82\x83\x8A\x97\xCC\x88\xE6\x82\xCC\x8D\xC4\x8Am\x95\xDB\x82\xC9\x8E\xB8\x94s\x82\xB5\x82\xDC\x82\xB5\x82\xBD\n",
};
static_assert(sizeof(DirectShowFailureLines) / sizeof(DirectShowFailureLines[0]) == FailPcmRegrow + 1);

int Fail(DirectShowFailure failure)
{
    WriteLogTextSjis(DirectShowFailureLines[failure]);
    return -1;
}

// Everything one conversion makes. The destructor lets go of it in the order
// the graph needs: the graph stopped and the engine's filters out of it,
// the graph's interfaces, then the engine's own filters, which Release never
// destroys, the reader before the stream its read queue reads, and the file
// image last.
struct DirectShowConversion {
    uint8_t *image = nullptr;
    D_CMemStream *stream = nullptr;
    D_CMemReader *reader = nullptr;
    IBaseFilter *nullRenderer = nullptr;
    IGraphBuilder *graph = nullptr;
    D_CSampleGrabber *grabber = nullptr;
    IMediaFilter *mediaFilter = nullptr;
    IMediaControl *control = nullptr;
    IMediaEvent *events = nullptr;
    StrmMediaType readerType;
    StrmMediaType grabberType;
    StrmMediaType connectedType;

    DirectShowConversion() = default;
    DirectShowConversion(const DirectShowConversion &) = delete;
    DirectShowConversion &operator=(const DirectShowConversion &) = delete;
    ~DirectShowConversion()
    {
        // The system's graph may outlive its last release here (a running
        // one keeps a reference to itself for a while), so it is stopped,
        // which also ends the grabber's calls, and the engine's filters are
        // taken out of it before they are deleted.
        if (control != nullptr) control->Stop();
        if (graph != nullptr && grabber != nullptr) graph->RemoveFilter(grabber->AsFilter());
        if (graph != nullptr && reader != nullptr) graph->RemoveFilter(reader->AsFilter());
        ReleaseInterface(events);
        ReleaseInterface(mediaFilter);
        ReleaseInterface(control);
        ReleaseInterface(graph);
        ReleaseInterface(nullRenderer);
        delete grabber;
        DeleteMemReaderFilter(reader);
        DeleteMemStream(stream);
        if (image != nullptr) QN_FREE(image);
    }
};

// COM for the calling thread while the conversion lives. A thread that has
// none (an asynchronous-load worker) gets the multithreaded apartment and
// gives it back; a thread that has one keeps it as it is.
class ConversionApartment {
public:
    ConversionApartment()
        : entered_(LateBoundApi.CoInitializeEx != nullptr &&
                   SUCCEEDED(LateBoundApi.CoInitializeEx(nullptr, COINIT_MULTITHREADED)))
    {
    }
    ~ConversionApartment()
    {
        if (entered_) LateBoundApi.CoUninitialize();
    }
    ConversionApartment(const ConversionApartment &) = delete;
    ConversionApartment &operator=(const ConversionApartment &) = delete;

private:
    bool entered_;
};

// The pump between waits. The window's messages and the frame's housekeeping
// belong to the main thread, so a load running on a worker only watches for
// the program's end. True once the program is ending.
bool PumpReportsEnd()
{
    if (IsMainThread()) return PumpWindowMessages() != 0;
    return WindowState.endRequested != 0;
}

// The whole stream into a tracked block; null (nothing logged) when it is
// empty, cannot be held or cannot be read.
uint8_t *ReadWholeStream(const STREAMACCESS &stream, int64_t *size)
{
    SoundStreamSeek(stream, 0, 2);
    *size = SoundStreamTell(stream);
    SoundStreamSeek(stream, 0, 0);
    if (*size <= 0 || *size > INT_MAX) return nullptr;
    auto *image = static_cast<uint8_t *>(QN_ALLOC(static_cast<size_t>(*size)));
    if (image == nullptr) return nullptr;
    if (SoundStreamRead(stream, image, static_cast<size_t>(*size)) != static_cast<size_t>(*size)) {
        QN_FREE(image);
        return nullptr;
    }
    return image;
}

// Whether MPEG audio frames begin near the image's start (after an ID3v2
// tag): a frame header whose next frame begins with a header of the same
// kind, or whose frame ends the image. The system's parser (Wine's, at
// least), handed data in which it finds no frame, never returns from the
// graph building, so such data never reaches it: the building fails as it
// would on any data that holds no audio.
bool StartsWithMpegAudioFrames(const uint8_t *image, int64_t size)
{
    int64_t at = size >= 10 ? Id3v2TagBytes(image) : 0;
    const int64_t searchEnd = at + FRAME_SEARCH_BYTES < size ? at + FRAME_SEARCH_BYTES : size;
    for (; at + 4 <= searchEnd; ++at) {
        MpegFrameHeader frame = {};
        if (ParseMp3FrameHeader(image + at, &frame) != 0 || frame.bitrateIndex == 0) continue;
        const int64_t next = at + frame.frameLength;
        if (next == size) return true;
        MpegFrameHeader following = {};
        if (next + 4 <= size && ParseMp3FrameHeader(image + next, &following) == 0 && following.bitrateIndex != 0 &&
            following.layerIndex == frame.layerIndex && following.sampleRate == frame.sampleRate)
            return true;
    }
    return false;
}

// The graph builder's renderer for the grabber's output gives way to the
// null renderer: the first filter, in enumeration order, with a connected
// input pin and no output pin is disconnected at both ends, and the pin it
// was connected to goes to the null renderer's input instead.
bool SwapRendererForNull(DirectShowConversion &c)
{
    IEnumFilters *filters = nullptr;
    if (FAILED(c.graph->EnumFilters(&filters)) || filters == nullptr) return false;
    IPin *upstream = nullptr;
    IBaseFilter *filter = nullptr;
    while (upstream == nullptr && filters->Next(1, &filter, nullptr) == S_OK) {
        IPin *input = FindPinByDirection(filter, PINDIR_INPUT);
        IPin *output = FindPinByDirection(filter, PINDIR_OUTPUT);
        if (input != nullptr && output == nullptr && SUCCEEDED(input->ConnectedTo(&upstream)) && upstream != nullptr) {
            c.graph->Disconnect(input);
            c.graph->Disconnect(upstream);
        }
        ReleaseInterface(input);
        ReleaseInterface(output);
        filter->Release();
    }
    filters->Release();
    if (upstream == nullptr) return false;
    IPin *nullInput = FindPinByDirection(c.nullRenderer, PINDIR_INPUT);
    const bool connected = nullInput != nullptr && SUCCEEDED(c.graph->Connect(upstream, nullInput));
    ReleaseInterface(nullInput);
    upstream->Release();
    return connected;
}

// Steps 1 to 11 of the conversion: the graph built around the file image.
int BuildGraph(SoundDecoder *decoder, DirectShowConversion &c, int64_t *fileSize)
{
    int64_t &size = *fileSize;
    c.image = ReadWholeStream(decoder->stream, &size);
    if (c.image == nullptr) return -1;
    c.stream = CreateMemStream(c.image, static_cast<DWORD>(size), 0, UNLIMITED_RATE);
    if (c.stream == nullptr) return Fail(FailMemStream);
    c.readerType.SetMajorType(MAJOR_STREAM);
    c.readerType.SetSubtype(SUB_MPEG1_AUDIO);
    HRESULT status = S_OK;
    c.reader = CreateMemReaderFilter(c.stream, &c.readerType, &status);
    if (c.reader == nullptr || FAILED(status)) return Fail(FailMemReader);
    const LateBoundApiTable &api = LateBoundApi;
    if (FAILED(api.CoCreateInstance(NULL_RENDERER, nullptr, CLSCTX_INPROC_SERVER, BASE_FILTER,
                                    reinterpret_cast<void **>(&c.nullRenderer))) ||
        c.nullRenderer == nullptr)
        return Fail(FailNullRenderer);
    if (FAILED(api.CoCreateInstance(FILTER_GRAPH, nullptr, CLSCTX_INPROC, GRAPH_BUILDER,
                                    reinterpret_cast<void **>(&c.graph))) ||
        c.graph == nullptr)
        return Fail(FailGraphBuilder);
    c.grabber = CreateSampleGrabberFilter(nullptr, &status);
    if (c.grabber == nullptr || FAILED(status)) return Fail(FailGrabber);
    c.grabberType.SetMajorType(MAJOR_AUDIO);
    c.grabberType.SetSubtype(SUB_PCM);
    if (c.grabber->AsGrabber()->SetAcceptedType(&c.grabberType) != S_OK) return Fail(FailGrabberType);
    if (FAILED(c.graph->AddFilter(c.grabber->AsFilter(), L"SampleGrabber"))) return Fail(FailAddGrabber);
    if (FAILED(c.graph->AddFilter(c.reader->AsFilter(), L"MemFile"))) return Fail(FailAddReader);
    IPin *readerOutput = FindPinByDirection(c.reader->AsFilter(), PINDIR_OUTPUT);
    const bool rendered = readerOutput != nullptr && StartsWithMpegAudioFrames(c.image, size) &&
                          SUCCEEDED(c.graph->Render(readerOutput));
    ReleaseInterface(readerOutput);
    if (!rendered) return Fail(FailRender);
    return 0;
}

// Steps 12 to 18: the null renderer in, the grabber's type checked, the
// output format set, the callback given and the PCM block made.
int PrepareCapture(SoundDecoder *decoder, DirectShowConversion &c, int64_t fileSize)
{
    if (FAILED(c.graph->AddFilter(c.nullRenderer, L"File Renderer"))) return Fail(FailAddNullRenderer);
    if (!SwapRendererForNull(c)) return Fail(FailSwapRenderer);
    if (FAILED(c.grabber->AsGrabber()->GetConnectedType(&c.connectedType))) return Fail(FailConnectedType);
    if (GuidsDiffer(c.connectedType.formattype, FORMAT_WAVE) || c.connectedType.pbFormat == nullptr ||
        c.connectedType.cbFormat < sizeof(PCMWAVEFORMAT))
        return Fail(FailStreamFormat);
    WAVEFORMATEX connected = {};
    std::memcpy(&connected, c.connectedType.pbFormat, sizeof(PCMWAVEFORMAT));
    // A format whose block is empty would make the method's seeks and the
    // bits per sample meaningless: it is as foreign as a compressed one.
    if (connected.wFormatTag != WAVE_TAG_PCM || connected.nChannels == 0 || connected.nBlockAlign == 0)
        return Fail(FailAudioFormat);
    WAVEFORMATEX &out = decoder->outputFormat;
    out.wFormatTag = WAVE_TAG_PCM;
    out.nChannels = connected.nChannels;
    out.nSamplesPerSec = connected.nSamplesPerSec;
    out.nBlockAlign = connected.nBlockAlign;
    out.nAvgBytesPerSec = connected.nBlockAlign * connected.nSamplesPerSec;
    out.wBitsPerSample = static_cast<WORD>(connected.nBlockAlign * 8 / connected.nChannels);
    out.cbSize = 0;
    if (FAILED(c.grabber->AsGrabber()->SetSampleCallback(SoundDirectShow.sampleCallback,
                                                         reinterpret_cast<DWORD_PTR>(decoder))))
        return Fail(FailCallback);
    SoundDecodeMemoryPcmState &s = decoder->state.memoryPcm;
    // Ten times the file, but never a capacity an int cannot hold.
    const int64_t capacity = fileSize * PCM_BLOCK_FILE_MULTIPLE;
    if (capacity > INT_MAX) return Fail(FailPcmBlock);
    s.pcm = static_cast<uint8_t *>(QN_ALLOC(static_cast<size_t>(capacity)));
    if (s.pcm == nullptr) return Fail(FailPcmBlock);
    s.capacity = static_cast<int32_t>(capacity);
    s.size = 0;
    return 0;
}

// Steps 19 and 20: the graph runs with no clock until it completes, the
// program's end or the graph's error stopping it first.
int RunToCompletion(DirectShowConversion &c)
{
    if (FAILED(c.graph->QueryInterface(MEDIA_FILTER, reinterpret_cast<void **>(&c.mediaFilter))) ||
        c.mediaFilter == nullptr)
        return Fail(FailMediaFilter);
    c.mediaFilter->SetSyncSource(nullptr);
    if (FAILED(c.graph->QueryInterface(MEDIA_CONTROL, reinterpret_cast<void **>(&c.control))) ||
        c.control == nullptr)
        return Fail(FailMediaControl);
    if (FAILED(c.graph->QueryInterface(MEDIA_EVENT, reinterpret_cast<void **>(&c.events))) || c.events == nullptr)
        return Fail(FailMediaEvent);
    // A graph that does not run would never complete: that is its error.
    if (FAILED(c.control->Run())) return Fail(FailConversionError);
    for (;;) {
        if (PumpReportsEnd()) return Fail(FailProgramEnded);
        long code = 0;
        const HRESULT waited = c.events->WaitForCompletion(COMPLETION_WAIT_MS, &code);
        if (waited == S_OK && code == EC_COMPLETE) return 0;
        if (waited == S_OK && code == EC_ERRORABORT) return Fail(FailConversionError);
        // Only the time-out means "not yet"; any other failure would be
        // answered the same way for ever.
        if (FAILED(waited) && waited != E_ABORT && waited != VFW_E_TIMEOUT) return Fail(FailConversionError);
    }
}

int ConvertThroughGraph(SoundDecoder *decoder)
{
    SoundDecodeMemoryPcmState &s = decoder->state.memoryPcm;
    s = SoundDecodeMemoryPcmState{};
    int result = 0;
    {
        DirectShowConversion c;
        int64_t fileSize = 0;
        result = BuildGraph(decoder, c, &fileSize);
        if (result == 0) result = PrepareCapture(decoder, c, fileSize);
        if (result == 0) result = RunToCompletion(c);
        if (result == 0 && s.pcm == nullptr) result = Fail(FailPcmRegrow);
    }
    if (result == 0) {
        decoder->method = SoundDecodeMethodMemoryPcm;
        decoder->workSize = static_cast<int32_t>(decoder->outputFormat.nAvgBytesPerSec);
        decoder->dataSize = s.size;
        s.readPosition = 0;
        return 0;
    }
    // Only now that the graph is gone: its streaming thread may have been in
    // the callback until then.
    if (s.pcm != nullptr) QN_FREE(s.pcm);
    s = SoundDecodeMemoryPcmState{};
    return -1;
}

} // namespace

int SoundDecodeOpenDirectShow(SoundDecoder *decoder)
{
    // Without the system's COM entries (a program that never started the
    // engine's system layer) there is no graph to build: the decoder is
    // simply not there, as Media Foundation's is not without its entries.
    const LateBoundApiTable &api = LateBoundApi;
    if (api.CoCreateInstance == nullptr || api.CoTaskMemAlloc == nullptr || api.CoTaskMemFree == nullptr) return -1;
    const ConversionApartment apartment;
    return ConvertThroughGraph(decoder);
}

HRESULT DirectShowPcmSampleCallback(IMediaSample *sample, REFERENCE_TIME *, REFERENCE_TIME *, BOOL,
                                    DWORD_PTR context)
{
    SoundDecodeMemoryPcmState &s = reinterpret_cast<SoundDecoder *>(context)->state.memoryPcm;
    if (s.pcm == nullptr || sample == nullptr) return S_OK;
    BYTE *data = nullptr;
    const LONG length = sample->GetActualDataLength();
    if (length <= 0 || FAILED(sample->GetPointer(&data)) || data == nullptr) return S_OK;
    // Sizes are counted in 64 bits: a sum past what an int holds would
    // otherwise wrap to a small capacity and the copy would run past the
    // block. Such a sound stops being collected instead.
    const int64_t needed = static_cast<int64_t>(s.size) + length;
    if (needed > s.capacity) {
        int64_t capacity = s.capacity;
        while (capacity < needed) capacity += PCM_GROWTH_STEP;
        uint8_t *grown = capacity <= INT_MAX ? static_cast<uint8_t *>(QN_ALLOC(static_cast<size_t>(capacity))) : nullptr;
        if (grown != nullptr) std::memcpy(grown, s.pcm, static_cast<size_t>(s.size));
        QN_FREE(s.pcm);
        s.pcm = grown;
        if (grown == nullptr) return S_OK;
        s.capacity = static_cast<int32_t>(capacity);
    }
    std::memcpy(s.pcm + s.size, data, static_cast<size_t>(length));
    s.size += length;
    return S_OK;
}

IPin *FindPinByDirection(IBaseFilter *filter, int direction)
{
    IEnumPins *pins = nullptr;
    if (filter == nullptr || FAILED(filter->EnumPins(&pins)) || pins == nullptr) return nullptr;
    IPin *found = nullptr;
    IPin *pin = nullptr;
    while (found == nullptr && pins->Next(1, &pin, nullptr) == S_OK) {
        PIN_DIRECTION pinDirection;
        if (SUCCEEDED(pin->QueryDirection(&pinDirection)) && static_cast<int>(pinDirection) == direction) {
            found = pin;
        } else {
            pin->Release();
        }
    }
    pins->Release();
    return found;
}

// ---- The memory PCM method (4) ----------------------------------------------------------------

int SoundDecodeReadMemoryPcm(SoundDecoder *decoder)
{
    SoundDecodeMemoryPcmState &s = decoder->state.memoryPcm;
    if (s.readPosition >= s.size) return -1;
    const int n = s.size - s.readPosition < decoder->workSize ? s.size - s.readPosition : decoder->workSize;
    std::memcpy(decoder->workBuffer, s.pcm + s.readPosition, static_cast<size_t>(n));
    decoder->bytesLeft = n;
    decoder->readOffset = 0;
    s.readPosition += n;
    return 0;
}

// A position before the start or past the end stands at that end, so that a
// read never leaves the block.
int SoundDecodeSeekMemoryPcm(SoundDecoder *decoder, int samplePosition)
{
    SoundDecodeMemoryPcmState &s = decoder->state.memoryPcm;
    int64_t position = static_cast<int64_t>(samplePosition) * decoder->outputFormat.nBlockAlign;
    if (position < 0) position = 0;
    if (position > s.size) position = s.size;
    s.readPosition = static_cast<int32_t>(position);
    decoder->outputPosition = s.readPosition;
    decoder->bytesLeft = 0;
    decoder->readOffset = 0;
    return 0;
}

int SoundDecodeTotalMemoryPcm(SoundDecoder *decoder)
{
    return decoder->state.memoryPcm.size;
}

int SoundDecodeCloseMemoryPcm(SoundDecoder *decoder)
{
    SoundDecodeMemoryPcmState &s = decoder->state.memoryPcm;
    if (s.pcm != nullptr) QN_FREE(s.pcm);
    s = SoundDecodeMemoryPcmState{};
    return 0;
}

} // namespace Quarn
