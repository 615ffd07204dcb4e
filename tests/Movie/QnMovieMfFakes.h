// Test fakes for Media Foundation movies: a source reader that the late-bound
// table's MFCreateSourceReaderFromURL hands out, serving IYUV samples of a
// pattern the test can reproduce, with the stream facts, failures and buffer
// layouts each case asks for; media buffers that end right before a page
// that may not be touched, so that reading past one faults; counts of the
// fakes still alive; the file the fake movies open; and a scope refusing the
// system's filter graph.
#pragma once

#include "Base/QnLateBoundApi.h"
#include "Movie/QnMovie.h"
#include "Movie/QnTheora.h"
#include "QnLogCapture.h"
#include "Quarn.h"
#include "Sound/QnSoundTestWave.h"

#include <windows.h>
#include <mfapi.h>
#include <mferror.h>
#include <mfidl.h>
#include <mfreadwrite.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace QnTest {

// The movie handles' line for an open the platform layer failed.
inline const std::wstring PlatformOpenFailed = L"ムービーファイルオープン処理時にエラーが発生しました";

inline LONG FakeReadersAlive = 0;
inline LONG FakeBuffersAlive = 0;

// IUnknown of a fake with one interface, deleted at its last Release.
template <class Interface> class FakeUnknown : public Interface {
public:
    virtual ~FakeUnknown() = default;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **out) override
    {
        if (iid == IID_IUnknown || iid == __uuidof(Interface)) {
            *out = static_cast<Interface *>(this);
            this->AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const LONG left = InterlockedDecrement(&refs_);
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }

private:
    LONG refs_ = 1;
};

// Short: one byte short of the packed layout; Empty: no bytes at all.
enum class BufferLayout { Packed, Padded, Short, Empty };

// What the next fake reader answers.
struct FakeMovieShape {
    uint32_t width = 64, height = 48;
    uint32_t numerator = 24, denominator = 1;
    bool hasAspect = false;            // as under Wine
    int64_t duration = 10000000;
    int samples = 24;
    int64_t stampShift = 0;            // added to every time stamp
    int failFromRead = -1;             // ReadSample fails from this call on
    bool failWithoutSample = false;    // ... answering S_OK with neither a sample nor a flag
    int shortFrom = -1;                // samples from this one on come in Short buffers
    bool typeChangedForever = false;
    bool refuseFullType = true;        // stride or aspect ratio on the output type: refused, as under Wine
    bool refuseOpen = false;
    int refuseOpens = 0;               // the next opens refused
    BufferLayout layout = BufferLayout::Packed;
};

// Sample i's planes: luma, then the U and the V value at a pixel pair.
inline uint8_t PatternY(int x, int y, int i) { return static_cast<uint8_t>(16 + (x * 3 + y * 5 + i * 7) % 200); }
inline uint8_t PatternU(int x, int y, int i) { return static_cast<uint8_t>(60 + (x + 2 * y + i) % 120); }
inline uint8_t PatternV(int x, int y, int i) { return static_cast<uint8_t>(190 - (2 * x + y + i) % 120); }

inline uint32_t RoundUp(uint32_t v, uint32_t to) { return (v + to - 1) / to * to; }

// The IYUV bytes of sample i in a layout.
inline std::vector<uint8_t> IyuvBytes(const FakeMovieShape &s, int i)
{
    const uint32_t w = s.width, h = s.height, cw = w / 2, ch = h / 2;
    const bool padded = s.layout == BufferLayout::Padded;
    const uint32_t lumaPitch = padded ? RoundUp(w, 16) : RoundUp(w, 4);
    const uint32_t lumaRows = padded ? RoundUp(h, 16) : h;
    const uint32_t chromaPitch = padded ? RoundUp(cw, 8) : RoundUp(cw, 4);
    const uint32_t chromaRows = padded ? RoundUp(ch, 8) : ch;
    std::vector<uint8_t> bytes(lumaPitch * lumaRows + 2 * chromaPitch * chromaRows, 0);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) bytes[y * lumaPitch + x] = PatternY(static_cast<int>(x), static_cast<int>(y), i);
    uint8_t *u = bytes.data() + lumaPitch * lumaRows, *v = u + chromaPitch * chromaRows;
    for (uint32_t y = 0; y < ch; ++y)
        for (uint32_t x = 0; x < cw; ++x) {
            u[y * chromaPitch + x] = PatternU(static_cast<int>(x), static_cast<int>(y), i);
            v[y * chromaPitch + x] = PatternV(static_cast<int>(x), static_cast<int>(y), i);
        }
    if (s.layout == BufferLayout::Short || (s.shortFrom >= 0 && i >= s.shortFrom)) bytes.resize(bytes.size() - 1);
    if (s.layout == BufferLayout::Empty) bytes.clear();
    return bytes;
}

class FakeBuffer final : public FakeUnknown<IMFMediaBuffer> {
public:
    explicit FakeBuffer(const std::vector<uint8_t> &bytes) : length_(static_cast<DWORD>(bytes.size()))
    {
        InterlockedIncrement(&FakeBuffersAlive);
        SYSTEM_INFO system;
        GetSystemInfo(&system);
        const size_t page = system.dwPageSize, pages = (bytes.size() + page - 1) / page + 1;
        base_ = static_cast<uint8_t *>(VirtualAlloc(nullptr, pages * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        DWORD previous = 0;
        VirtualProtect(base_ + (pages - 1) * page, page, PAGE_NOACCESS, &previous);
        data_ = base_ + (pages - 1) * page - bytes.size();
        if (!bytes.empty()) std::memcpy(data_, bytes.data(), bytes.size());
    }
    ~FakeBuffer()
    {
        VirtualFree(base_, 0, MEM_RELEASE);
        InterlockedDecrement(&FakeBuffersAlive);
    }
    HRESULT STDMETHODCALLTYPE Lock(BYTE **data, DWORD *maximum, DWORD *current) override
    {
        *data = data_;
        if (maximum != nullptr) *maximum = length_;
        if (current != nullptr) *current = length_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Unlock() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetCurrentLength(DWORD *length) override
    {
        *length = length_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetCurrentLength(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMaxLength(DWORD *length) override
    {
        *length = length_;
        return S_OK;
    }

private:
    DWORD length_;
    uint8_t *base_ = nullptr;
    uint8_t *data_ = nullptr;
};

class FakeReader final : public FakeUnknown<IMFSourceReader> {
public:
    explicit FakeReader(const FakeMovieShape &shape) : shape_(shape)
    {
        InterlockedIncrement(&FakeReadersAlive);
        Quarn::LateBoundApi.MFCreateMediaType(&native_);
        native_->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
        native_->SetUINT64(MF_MT_FRAME_SIZE, static_cast<UINT64>(shape.width) << 32 | shape.height);
        native_->SetUINT64(MF_MT_FRAME_RATE, static_cast<UINT64>(shape.numerator) << 32 | shape.denominator);
        if (shape.hasAspect) native_->SetUINT64(MF_MT_PIXEL_ASPECT_RATIO, 1ULL << 32 | 1);
    }
    ~FakeReader()
    {
        native_->Release();
        InterlockedDecrement(&FakeReadersAlive);
    }
    HRESULT STDMETHODCALLTYPE GetStreamSelection(DWORD, BOOL *selected) override
    {
        *selected = TRUE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetStreamSelection(DWORD, BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetNativeMediaType(DWORD, DWORD, IMFMediaType **type) override
    {
        return GetCurrentMediaType(0, type);
    }
    HRESULT STDMETHODCALLTYPE GetCurrentMediaType(DWORD, IMFMediaType **type) override
    {
        native_->AddRef();
        *type = native_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetCurrentMediaType(DWORD, DWORD *, IMFMediaType *type) override
    {
        ++typeSets;
        UINT32 stride = 0;
        if (shape_.refuseFullType && SUCCEEDED(type->GetUINT32(MF_MT_DEFAULT_STRIDE, &stride)))
            return MF_E_TOPO_CODEC_NOT_FOUND;
        GUID subtype = {};
        type->GetGUID(MF_MT_SUBTYPE, &subtype);
        return subtype == MFVideoFormat_IYUV ? S_OK : MF_E_INVALIDMEDIATYPE;
    }
    HRESULT STDMETHODCALLTYPE SetCurrentPosition(REFGUID, REFPROPVARIANT position) override
    {
        positions.push_back(position.hVal.QuadPart);
        // The next sample is the first whose stamp is at or after the position.
        next_ = 0;
        while (next_ < shape_.samples && StampOf(next_) < position.hVal.QuadPart) ++next_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ReadSample(DWORD, DWORD, DWORD *, DWORD *flags, LONGLONG *time,
                                         IMFSample **sample) override
    {
        *flags = 0;
        *sample = nullptr;
        const int call = reads++;
        if (shape_.failFromRead >= 0 && call >= shape_.failFromRead) return shape_.failWithoutSample ? S_OK : E_FAIL;
        if (shape_.typeChangedForever) {
            *flags = MF_SOURCE_READERF_CURRENTMEDIATYPECHANGED;
            return S_OK;
        }
        if (next_ >= shape_.samples) {
            *flags = MF_SOURCE_READERF_ENDOFSTREAM;
            return S_OK;
        }
        auto create = reinterpret_cast<HRESULT(WINAPI *)(IMFSample **)>(
            reinterpret_cast<void *>(GetProcAddress(Quarn::LateBoundApi.mfplat, "MFCreateSample")));
        IMFSample *made = nullptr;
        create(&made);
        FakeBuffer *buffer = new FakeBuffer(IyuvBytes(shape_, next_));
        made->AddBuffer(buffer);
        buffer->Release();
        *time = StampOf(next_);
        made->SetSampleTime(*time);
        ++next_;
        *sample = made;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Flush(DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetServiceForStream(DWORD, REFGUID, REFIID, void **out) override
    {
        *out = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetPresentationAttribute(DWORD, REFGUID key, PROPVARIANT *value) override
    {
        if (key != MF_PD_DURATION) return MF_E_ATTRIBUTENOTFOUND;
        PropVariantInit(value);
        value->vt = VT_UI8;
        value->uhVal.QuadPart = static_cast<ULONGLONG>(shape_.duration);
        return S_OK;
    }

    // The stamp of sample i: i frames at the fake movie's rate (0/0 reads as 60/1).
    int64_t StampOf(int i) const
    {
        const uint64_t num = shape_.numerator != 0 && shape_.denominator != 0 ? shape_.numerator : 60;
        const uint64_t den = shape_.numerator != 0 && shape_.denominator != 0 ? shape_.denominator : 1;
        return static_cast<int64_t>(static_cast<uint64_t>(i) * den * 10000000ULL / num) + shape_.stampShift;
    }

    int reads = 0;
    int typeSets = 0;
    std::vector<int64_t> positions;

private:
    FakeMovieShape shape_;
    IMFMediaType *native_ = nullptr;
    int next_ = 0;
};

// Installs the fake reader maker in the late-bound table for a scope; each
// reader it makes follows the fake movie's shape at the time and is kept for the test to
// look at (one reference of the scope's own).
class FakeReaderScope {
public:
    explicit FakeReaderScope(const FakeMovieShape &shape)
    {
        Current() = this;
        shape_ = shape;
        saved_ = Quarn::LateBoundApi.MFCreateSourceReaderFromURL;
        Quarn::LateBoundApi.MFCreateSourceReaderFromURL = &Make;
    }
    ~FakeReaderScope()
    {
        Quarn::LateBoundApi.MFCreateSourceReaderFromURL = saved_;
        for (FakeReader *reader : made) reader->Release();
        Current() = nullptr;
    }
    FakeReaderScope(const FakeReaderScope &) = delete;
    FakeReaderScope &operator=(const FakeReaderScope &) = delete;

    FakeMovieShape shape_;
    std::vector<FakeReader *> made;
    std::vector<std::wstring> paths;

private:
    static FakeReaderScope *&Current()
    {
        static FakeReaderScope *current = nullptr;
        return current;
    }
    static HRESULT WINAPI Make(LPCWSTR path, IMFAttributes *, IMFSourceReader **out)
    {
        FakeReaderScope *scope = Current();
        scope->paths.push_back(path);
        *out = nullptr;
        if (scope->shape_.refuseOpen) return MF_E_UNSUPPORTED_BYTESTREAM_TYPE;
        if (scope->shape_.refuseOpens > 0) {
            --scope->shape_.refuseOpens;
            return MF_E_UNSUPPORTED_BYTESTREAM_TYPE;
        }
        FakeReader *reader = new FakeReader(scope->shape_);
        reader->AddRef();
        scope->made.push_back(reader);
        *out = reader;
        return S_OK;
    }
    decltype(Quarn::LateBoundApi.MFCreateSourceReaderFromURL) saved_;
};

// An ISO box of the given type around its parts, with a 32-bit size or, when
// `wide`, a 64-bit one.
inline Bytes IsoBox(const char *type, std::initializer_list<Bytes> parts, bool wide = false)
{
    Bytes body;
    for (const Bytes &part : parts) body.insert(body.end(), part.begin(), part.end());
    const uint64_t size = body.size() + (wide ? 16 : 8);
    Bytes box;
    auto put32 = [&box](uint64_t v) {
        for (int i = 24; i >= 0; i -= 8) box.push_back(uint8_t(v >> i));
    };
    put32(wide ? 1 : size);
    box.insert(box.end(), type, type + 4);
    if (wide) {
        put32(size >> 32);
        put32(size);
    }
    box.insert(box.end(), body.begin(), body.end());
    return box;
}

// The smallest movie box the movie-file check lets through: a movie header,
// and one picture track of no samples with every box the system's reader
// needs (the tables empty, one sample description).
inline Bytes SmallestMovieBox(bool wide = false)
{
    const Bytes flags(4, 0), none(4, 0), scale = {0, 0, 0x03, 0xE8};
    const Bytes times = {0, 0, 0, 0, 0, 0, 0, 0};
    const Bytes table = IsoBox("stbl", {IsoBox("stsd", {flags, {0, 0, 0, 1}, IsoBox("mp4v", {})}),
                                        IsoBox("stts", {flags, none}), IsoBox("stsc", {flags, none}),
                                        IsoBox("stsz", {flags, none, none}), IsoBox("stco", {flags, none})});
    const Bytes media = IsoBox("mdia", {IsoBox("mdhd", {flags, times, scale, none}),
                                        IsoBox("hdlr", {flags, none, {'v', 'i', 'd', 'e'}}),
                                        IsoBox("minf", {table})});
    return IsoBox("moov",
                  {IsoBox("mvhd", {flags, times, scale, none}),
                   IsoBox("trak", {IsoBox("tkhd", {flags, times, {0, 0, 0, 1}, none, none}), media})},
                  wide);
}

// The file the fake movies open: an MP4 file of a file-type box and the
// smallest movie box, which the open's container check lets through; the
// fake reader ignores it, and the sound track finds nothing in it to play.
inline const wchar_t *FakeMoviePath()
{
    static const QnTest::TemporaryFolder folder;
    static const std::wstring path = folder.file(L"fake-movie.mp4");
    static const bool written = [] {
        Bytes file = {0, 0, 0, 16, 'f', 't', 'y', 'p', 'i', 's', 'o', 'm', 0, 0, 2, 0};
        const Bytes movie = SmallestMovieBox();
        file.insert(file.end(), movie.begin(), movie.end());
        QnTest::WriteWholeFile(path, file);
        return true;
    }();
    (void)written;
    return path.c_str();
}

// Refuses the system's filter graph for a scope, so that an open Media
// Foundation fails ends there instead of trying the graph; every other class
// is made as usual.
class NoFilterGraphScope {
public:
    NoFilterGraphScope()
    {
        Saved() = Quarn::LateBoundApi.CoCreateInstance;
        Quarn::LateBoundApi.CoCreateInstance = &Create;
    }
    ~NoFilterGraphScope() { Quarn::LateBoundApi.CoCreateInstance = Saved(); }
    NoFilterGraphScope(const NoFilterGraphScope &) = delete;
    NoFilterGraphScope &operator=(const NoFilterGraphScope &) = delete;

private:
    static decltype(Quarn::LateBoundApi.CoCreateInstance) &Saved()
    {
        static decltype(Quarn::LateBoundApi.CoCreateInstance) saved = nullptr;
        return saved;
    }
    static HRESULT WINAPI Create(REFCLSID id, LPUNKNOWN outer, DWORD context, REFIID iid, LPVOID *out)
    {
        static constexpr GUID filterGraph = {0xE436EBB3, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
        if (id == filterGraph) {
            *out = nullptr;
            return REGDB_E_CLASSNOTREG;
        }
        return Saved()(id, outer, context, iid, out);
    }
};

// Planes of w x h (Y rows, then (U, V) rows) converted with the engine's
// conversion into packed XRGB pixels.
inline std::vector<uint32_t> ConvertedPlanes(std::vector<uint8_t> &y, std::vector<uint8_t> &uv, int w, int h)
{
    Quarn::TheoraFrameStockEntry planes = {};
    planes.y = y.data(), planes.uv = uv.data();
    planes.yWidth = w, planes.yHeight = h, planes.yStride = w;
    planes.uvWidth = w / 2, planes.uvHeight = h / 2, planes.uvPitch = 2 * (w / 2);
    std::vector<uint32_t> pixels(static_cast<size_t>(w * h));
    Quarn::BASEIMAGE image = {};
    Quarn::SetXrgb8ColorFormat(&image.format);
    image.width = w, image.height = h, image.pitch = w * 4, image.pixels = pixels.data();
    Quarn::ConvertYuvPlanesToXrgb(planes, 0, 0, image);
    return pixels;
}

// The picture of a frame image, row after row without the padding.
inline std::vector<uint32_t> PictureOf(const Quarn::BASEIMAGE *image)
{
    std::vector<uint32_t> pixels;
    for (int r = 0; r < image->height; ++r) {
        const uint32_t *row =
            reinterpret_cast<const uint32_t *>(static_cast<const uint8_t *>(image->pixels) + r * image->pitch);
        pixels.insert(pixels.end(), row, row + image->width);
    }
    return pixels;
}

// The movie clock's time source for a test: the value the test sets.
inline int64_t MovieNow = 0;
inline int64_t MovieClock() { return MovieNow; }

// Moves the clock from start one frame of 24 fps at a time up to the frame,
// syncing the movie at each step.
inline void StepMovieClock(int movie, int64_t start, int lastFrame)
{
    for (int frame = 1; frame <= lastFrame; ++frame) {
        MovieNow = start + frame * 41667;
        Quarn::SyncMovieFrame(movie, nullptr);
    }
}

} // namespace QnTest
