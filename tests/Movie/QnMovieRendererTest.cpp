// The movie renderer filter on hand-made media types and samples: which
// types it takes and as what kind, the refusals (no allocation for a size
// it cannot hold), how RGB rows land (pitch, bottom-up flip), YUV through the
// limited-range rule (also rows padded to 4 bytes), when planes and XRGB are
// made with a shader model of 2.0, short samples, the Release of its
// interfaces, and the frame format a movie record takes from it.

#include "Graphics/QnGraphicsRecordingBackEnd.h"
#include "Graphics/QnGraphicsState.h"
#include "Image/QnBaseImage.h"
#include "QnLimitedRangeRule.h"
#include "QnStrmRendererFakes.h"
#include "QnStrmTestSupport.h"
#include "Quarn/QnMemory.h"
#include "Windows/Movie/QnMovieWin.h"

#include <cstring>
#include <vector>

using namespace Quarn;
using namespace QnTest;

namespace {

constexpr GUID FourCc(char a, char b, char c, char d)
{
    return {static_cast<unsigned long>(uint8_t(a) | uint8_t(b) << 8 | uint8_t(c) << 16 | uint32_t(uint8_t(d)) << 24),
            0x0000,
            0x0010,
            {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}
constexpr GUID SubRgb32 = {0xE436EB7E, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
constexpr GUID SubRgb24 = {0xE436EB7D, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
constexpr GUID SubYv12 = FourCc('Y', 'V', '1', '2');
constexpr GUID FormatVideoInfo2 = {0xF72A76A0, 0xEB0A, 0x11D0, {0xAC, 0xE4, 0x00, 0x00, 0xC0, 0xCC, 0x16, 0xBA}};

// A video-info media type of the given subtype and size.
struct VideoType {
    VideoType(const GUID &subtype, LONG width, LONG height)
    {
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = height;
        info.AvgTimePerFrame = 416667;
        type.majortype = MajorVideo;
        type.subtype = subtype;
        type.formattype = FormatVideoInfo;
        type.cbFormat = sizeof info;
        type.pbFormat = reinterpret_cast<BYTE *>(&info);
    }
    VIDEOINFOHEADER info = {};
    AM_MEDIA_TYPE type = {};
};

// A sample holding the given bytes.
class BytesSample : public FakeSample {
public:
    explicit BytesSample(std::vector<BYTE> data) : bytes(std::move(data)) {}
    HRESULT STDMETHODCALLTYPE GetPointer(BYTE **buffer) override
    {
        *buffer = bytes.data();
        return S_OK;
    }
    LONG STDMETHODCALLTYPE GetSize() override { return static_cast<LONG>(bytes.size()); }
    LONG STDMETHODCALLTYPE GetActualDataLength() override { return static_cast<LONG>(bytes.size()); }
    std::vector<BYTE> bytes;
};

// A YV12 frame of one colour (planes Y, V, U), rows padded to `rowAlign`.
std::vector<BYTE> SolidYv12(int w, int h, BYTE y, BYTE u, BYTE v, int rowAlign = 1)
{
    auto pad = [rowAlign](int n) { return (n + rowAlign - 1) / rowAlign * rowAlign; };
    const int chromaW = rowAlign == 1 ? w / 2 : (w + 1) / 2, chromaH = rowAlign == 1 ? h / 2 : (h + 1) / 2;
    std::vector<BYTE> frame(size_t(pad(w)) * h, y);
    frame.insert(frame.end(), size_t(pad(chromaW)) * chromaH, v);
    frame.insert(frame.end(), size_t(pad(chromaW)) * chromaH, u);
    return frame;
}

class MovieRendererTest : public StrmTest {
protected:
    void SetUp() override
    {
        StrmTest::SetUp();
        startedImages_ = InitBaseImageModule() == 0;
        HRESULT created = E_FAIL;
        renderer = CreateMovieRenderer(nullptr, &created);
        ASSERT_NE(renderer, nullptr);
        EXPECT_EQ(created, S_OK);
    }
    void TearDown() override
    {
        delete renderer;
        if (startedImages_) TermBaseImageModule();
        StrmTest::TearDown();
    }
    D_CMovieRender::Frame Take()
    {
        renderer->LockFrame();
        const D_CMovieRender::Frame f = renderer->TakeFrame();
        renderer->UnlockFrame();
        return f;
    }
    uint32_t PixelAt(const D_CMovieRender::Frame &f, int x, int y)
    {
        uint32_t p;
        std::memcpy(&p, static_cast<const uint8_t *>(f.rgb) + ptrdiff_t(y) * f.outputPitch + x * 4, 4);
        return p;
    }
    D_CMovieRender *renderer = nullptr;

private:
    bool startedImages_ = false;
};

} // namespace

TEST_F(MovieRendererTest, TakesVideoInfoTypesOfItsEightSubtypesAndRefusesTheRest)
{
    EXPECT_EQ(renderer->AcceptMediaType(nullptr), E_POINTER);
    VideoType info2(SubRgb32, 8, 8);
    info2.type.formattype = FormatVideoInfo2;
    EXPECT_EQ(renderer->AcceptMediaType(&info2.type), E_INVALIDARG);
    VideoType audio(SubRgb32, 8, 8);
    audio.type.majortype = MajorAudio;
    EXPECT_EQ(renderer->AcceptMediaType(&audio.type), E_FAIL);
    VideoType unknown(FourCc('I', '4', '2', '0'), 8, 8);
    EXPECT_EQ(renderer->AcceptMediaType(&unknown.type), E_FAIL);

    const struct {
        GUID subtype;
        int kind;
    } subtypes[] = {{FourCc('N', 'V', '1', '1'), 7}, {FourCc('Y', 'V', 'Y', 'U'), 6}, {FourCc('U', 'Y', 'V', 'Y'), 5},
                    {FourCc('Y', 'U', 'Y', '2'), 4}, {FourCc('N', 'V', '1', '2'), 3}, {SubYv12, 2},
                    {SubRgb32, 1},                   {SubRgb24, 0}};
    for (const auto &c : subtypes) {
        VideoType t(c.subtype, 16, 8);
        ASSERT_EQ(renderer->StoreMediaType(&t.type), S_OK) << c.kind;
        const D_CMovieRender::Frame f = renderer->PeekFrame();
        EXPECT_EQ(f.kind, c.kind);
        EXPECT_EQ(f.width, 16);
        EXPECT_EQ(f.height, 8);
        EXPECT_EQ(f.outputPitch, c.kind == 0 ? 48 : 64) << c.kind;
    }
}

TEST_F(MovieRendererTest, RefusesSizesItCannotHoldWithoutAllocating)
{
    const int64_t before = GetAllocatedTotal();
    const struct {
        GUID subtype;
        LONG width, height;
    } sizes[] = {{SubRgb32, 0, 8},  {SubRgb32, 8, 0},        {SubRgb32, -1, 8},      {SubYv12, 8, -0x7FFFFFFF - 1},
                 {SubYv12, 0, 0},   {SubRgb24, 65536, 65536}, {SubRgb32, 65536, 65536}, {SubYv12, 65536, -65536},
                 {SubYv12, 0x7FFFFFFF, 1}};
    for (const auto &c : sizes) {
        VideoType t(c.subtype, c.width, c.height);
        EXPECT_EQ(renderer->AcceptMediaType(&t.type), E_FAIL) << c.width << " x " << c.height;
        EXPECT_EQ(renderer->StoreMediaType(&t.type), E_FAIL) << c.width << " x " << c.height;
    }
    VideoType noBlock(SubRgb32, 8, 8);
    noBlock.type.cbFormat = sizeof(VIDEOINFOHEADER) - 1;
    EXPECT_EQ(renderer->AcceptMediaType(&noBlock.type), E_FAIL);
    EXPECT_EQ(GetAllocatedTotal(), before);
    EXPECT_EQ(renderer->PeekFrame().rgb, nullptr);
}

TEST_F(MovieRendererTest, Rgb24RowsOfAnOddWidthArePaddedToFourBytes)
{
    VideoType t(SubRgb24, 321, -2);
    ASSERT_EQ(renderer->StoreMediaType(&t.type), S_OK);
    EXPECT_EQ(renderer->PeekFrame().outputPitch, 964);
    std::vector<BYTE> rows(964 * 2);
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = BYTE(i * 7);
    BytesSample sample(rows);
    ASSERT_EQ(renderer->RenderSample(&sample), S_OK);
    const D_CMovieRender::Frame f = Take();
    EXPECT_EQ(f.newFrame, 1);
    EXPECT_EQ(std::memcmp(f.rgb, rows.data(), rows.size()), 0);
}

TEST_F(MovieRendererTest, BottomUpRgb32IsFlippedAndTopDownCopiedAsItCame)
{
    const int w = 4, h = 3;
    std::vector<BYTE> rows(size_t(w) * 4 * h);
    for (int y = 0; y < h; ++y) std::memset(&rows[size_t(y) * w * 4], 0x10 * (y + 1), size_t(w) * 4);
    for (LONG height : {LONG(h), LONG(-h)}) {
        VideoType t(SubRgb32, w, height);
        ASSERT_EQ(renderer->StoreMediaType(&t.type), S_OK);
        BytesSample sample(rows);
        ASSERT_EQ(renderer->RenderSample(&sample), S_OK);
        const D_CMovieRender::Frame f = Take();
        ASSERT_NE(f.rgb, nullptr);
        for (int y = 0; y < h; ++y) {
            const int sourceRow = height > 0 ? h - 1 - y : y;
            EXPECT_EQ(static_cast<const BYTE *>(f.rgb)[y * w * 4], 0x10 * (sourceRow + 1)) << height << " row " << y;
        }
    }
}

TEST_F(MovieRendererTest, ASampleShorterThanItsTypeMakesNoFrame)
{
    const struct {
        GUID subtype;
        size_t bytes;
    } cases[] = {{SubRgb32, 16 * 8 * 4 - 1}, {SubRgb24, 48 * 8 - 1}, {SubYv12, 16 * 8 * 3 / 2 - 1}, {SubYv12, 0}};
    for (const auto &c : cases) {
        VideoType t(c.subtype, 16, 8);
        ASSERT_EQ(renderer->StoreMediaType(&t.type), S_OK);
        BytesSample sample(std::vector<BYTE>(c.bytes, 0x55));
        EXPECT_EQ(renderer->RenderSample(&sample), S_OK);
        EXPECT_EQ(Take().newFrame, 0) << c.bytes;
    }
    EXPECT_EQ(renderer->RenderSample(nullptr), E_POINTER);
}

// Limited-range Y'CbCr of named colours into XRGB as the Theora frames do:
// full red from (81, 90, 240), white from (235, 128, 128).
TEST_F(MovieRendererTest, Yv12IsReadAsLimitedRange)
{
    const struct {
        int y, u, v;
    } colours[] = {{81, 90, 240}, {145, 54, 34}, {41, 240, 110}, {235, 128, 128}, {16, 128, 128}, {126, 128, 128}};
    VideoType t(SubYv12, 16, 8);
    ASSERT_EQ(renderer->StoreMediaType(&t.type), S_OK);
    for (const auto &c : colours) {
        BytesSample sample(SolidYv12(16, 8, BYTE(c.y), BYTE(c.u), BYTE(c.v)));
        ASSERT_EQ(renderer->RenderSample(&sample), S_OK);
        const D_CMovieRender::Frame f = Take();
        const uint32_t expected = LimitedXrgb(c.y, c.u, c.v);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 16; ++x)
                ASSERT_PRED2(Near, PixelAt(f, x, y), expected) << c.y << "," << c.u << "," << c.v;
    }
    // Red reads as red, not as the washed-out (238, 14, 13) of the
    // full-range rule.
    BytesSample red(SolidYv12(16, 8, 81, 90, 240));
    ASSERT_EQ(renderer->RenderSample(&red), S_OK);
    EXPECT_GE(PixelAt(Take(), 3, 3) >> 16 & 0xFF, 250u);
}

// The system's splitter rounds every plane's rows to 4 bytes: a 321 x 16
// YV12 sample of 7,808 bytes, whose chroma rows are 164 bytes apart.
TEST_F(MovieRendererTest, Yv12RowsPaddedToFourBytesAreReadWithThoseRows)
{
    VideoType t(SubYv12, 321, 16);
    ASSERT_EQ(renderer->StoreMediaType(&t.type), S_OK);
    std::vector<BYTE> frame = SolidYv12(321, 16, 235, 128, 128, 4);
    ASSERT_EQ(frame.size(), 7808u);
    // The left half of the picture red, through both chroma planes.
    const size_t vAt = 324 * 16, uAt = vAt + 164 * 8;
    for (int row = 0; row < 8; ++row)
        for (int x = 0; x < 80; ++x) {
            frame[vAt + row * 164 + x] = 240;
            frame[uAt + row * 164 + x] = 90;
        }
    for (int row = 0; row < 16; ++row) std::memset(&frame[size_t(row) * 324], 81, 160);
    BytesSample sample(frame);
    ASSERT_EQ(renderer->RenderSample(&sample), S_OK);
    const D_CMovieRender::Frame f = Take();
    ASSERT_EQ(f.newFrame, 1);
    for (int y = 0; y < 16; ++y) {
        ASSERT_PRED2(Near, PixelAt(f, 0, y), LimitedXrgb(81, 90, 240)) << y;
        ASSERT_PRED2(Near, PixelAt(f, 159, y), LimitedXrgb(81, 90, 240)) << y;
        ASSERT_PRED2(Near, PixelAt(f, 160, y), LimitedXrgb(235, 128, 128)) << y;
        ASSERT_PRED2(Near, PixelAt(f, 320, y), LimitedXrgb(235, 128, 128)) << y;
    }
}

// A YV12 frame of varied bytes shows, bit for bit, what splitting it into
// the planes and converting those gives: on the processor alone (straight
// from the sample) and with the planes handed on and RGB wanted; even, odd
// and large sizes.
TEST_F(MovieRendererTest, Yv12FramesShowWhatTheirPlanesGiveBitForBit)
{
    const struct {
        int w, h;
    } sizes[] = {{16, 8}, {7, 5}, {321, 16}, {64, 48}, {2, 2}};
    for (const auto &size : sizes) {
        const int w = size.w, h = size.h;
        std::vector<BYTE> frame(size_t(w) * h + size_t(2) * (w / 2) * (h / 2));
        for (size_t i = 0; i < frame.size(); ++i) frame[i] = BYTE(i * 131 + (i >> 7) * 17);
        std::vector<uint8_t> yPlane(size_t(w) * h), uvPlane(size_t(w) * (h / 2) + 1);
        std::vector<uint8_t> expected(size_t(w) * h * 4);
        SplitYv12FrameToPlanes(frame.data(), w, h, yPlane.data(), uvPlane.data());
        ConvertLimitedPlanesToXrgb(yPlane.data(), w, uvPlane.data(), w, w, h, w / 2, h / 2, expected.data(), w * 4);
        for (const bool planes : {false, true}) {
            ScopedRecordingBackEnds backEnds(true, false);
            GraphicsPlatformState.backEnd = planes ? 1 : 0;
            RecordingState().answers[{1, "GetShaderVersion"}] = 200;
            VideoType t(SubYv12, w, h);
            ASSERT_EQ(renderer->StoreMediaType(&t.type), S_OK);
            GraphicsPlatformState.backEnd = 0;
            renderer->SetRgbWanted();
            BytesSample sample(frame);
            ASSERT_EQ(renderer->RenderSample(&sample), S_OK);
            const D_CMovieRender::Frame f = Take();
            ASSERT_EQ(f.newFrame, 1);
            EXPECT_EQ(f.yPlane != nullptr, planes);
            for (int y = 0; y < h; ++y)
                ASSERT_EQ(std::memcmp(static_cast<const uint8_t *>(f.rgb) + ptrdiff_t(y) * f.outputPitch,
                                      &expected[size_t(y) * w * 4], size_t(w) * 4),
                          0)
                    << w << " x " << h << (planes ? " with planes" : " alone") << ", row " << y;
        }
    }
}

// With a shader model of 2.0 the planes are made for every sample and XRGB
// only for the first, until the movie asks for RGB.
TEST_F(MovieRendererTest, AShaderModelOf200GetsPlanesEverySampleAndXrgbOnce)
{
    ScopedRecordingBackEnds backEnds(true, false);
    GraphicsPlatformState.backEnd = 1;
    RecordingState().answers[{1, "GetShaderVersion"}] = 200;
    VideoType t(SubYv12, 16, 8);
    ASSERT_EQ(renderer->StoreMediaType(&t.type), S_OK);
    GraphicsPlatformState.backEnd = 0;

    const BYTE lumas[] = {40, 80, 120, 160};
    for (int i = 0; i < 4; ++i) {
        if (i == 2) renderer->SetRgbWanted();
        BytesSample sample(SolidYv12(16, 8, lumas[i], 128, 128));
        ASSERT_EQ(renderer->RenderSample(&sample), S_OK);
        const D_CMovieRender::Frame f = Take();
        ASSERT_EQ(f.newFrame, 1) << i;
        ASSERT_NE(f.yPlane, nullptr);
        EXPECT_EQ(f.yPlane[5], lumas[i]) << i;
        EXPECT_EQ(f.uvWidth, 8);
        EXPECT_EQ(f.uvHeight, 4);
        EXPECT_EQ(f.uvPlane[0], 128);
        // Sample 1 keeps the first XRGB frame; from sample 2 on each is converted.
        const BYTE shown = lumas[i == 1 ? 0 : i];
        EXPECT_PRED2(Near, PixelAt(f, 2, 2), LimitedXrgb(shown, 128, 128)) << i;
    }
}

// The graph releases the filter more often than it adds references; that
// never frees the renderer or its frame, which the record deletes itself.
TEST_F(MovieRendererTest, ReleasingItsInterfacesKeepsTheFrame)
{
    VideoType t(SubRgb32, 8, 4);
    ASSERT_EQ(renderer->StoreMediaType(&t.type), S_OK);
    BytesSample sample(std::vector<BYTE>(8 * 4 * 4, 0x5A));
    ASSERT_EQ(renderer->RenderSample(&sample), S_OK);
    const D_CMovieRender::Frame before = Take();
    const LONG objects = StrmObjectCount;
    IUnknown *interfaces[] = {static_cast<IBaseFilter *>(renderer), static_cast<IAMovieSetup *>(renderer),
                              renderer->AsQualProp(), renderer->AsQualityControl()};
    for (IUnknown *i : interfaces)
        for (int n = 0; n < 100; ++n) {
            i->AddRef();
            i->Release();
            i->Release();
        }
    EXPECT_EQ(StrmObjectCount, objects);
    const D_CMovieRender::Frame after = Take();
    EXPECT_EQ(after.rgb, before.rgb);
    EXPECT_EQ(static_cast<const BYTE *>(after.rgb)[31], 0x5A);
    // A frame rendered afterwards still arrives.
    ASSERT_EQ(renderer->RenderSample(&sample), S_OK);
    EXPECT_EQ(Take().newFrame, 1);
}

// The frame image a movie record shows for each kind: RGB 8-8-8 for RGB24,
// ARGB and frame kind 1 for RGB32 with the frame-alpha setting, else XRGB.
TEST_F(MovieRendererTest, ARecordShowsTheFrameInTheFormatOfItsKind)
{
    const struct {
        GUID subtype;
        int alphaFromFrame;
        int colorBits, alphaBits, frameKind;
    } cases[] = {{SubRgb24, 0, 24, 0, 0}, {SubRgb24, 1, 24, 0, 0}, {SubRgb32, 0, 32, 0, 0},
                 {SubRgb32, 1, 32, 8, 1}, {SubYv12, 1, 32, 0, 0}};
    for (const auto &c : cases) {
        VideoType t(c.subtype, 8, 4);
        ASSERT_EQ(renderer->StoreMediaType(&t.type), S_OK);
        static MovieRecord record;
        record = MovieRecord{};
        record.openParams.alphaFromFrame = c.alphaFromFrame;
        ShowRendererFrame(&record, Take());
        EXPECT_EQ(record.frameImage.format.colorBits, c.colorBits);
        EXPECT_EQ(record.frameImage.format.alphaWidth, c.alphaBits);
        EXPECT_EQ(record.frameKind, c.frameKind);
        EXPECT_EQ(record.frameImage.width, 8);
        EXPECT_EQ(record.currentFrameImage, &record.frameImage);
        EXPECT_NE(record.frameImage.pixels, nullptr);
    }
}
