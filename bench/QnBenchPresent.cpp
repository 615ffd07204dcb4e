// Screen present: the engine's per-frame flip (PresentScreenDirect) of a
// 320 x 240 16-bit software screen into its window magnified twice, and at
// 1:1, against the bare GDI call a program would make itself in the same
// run: GetDC, StretchDIBits (SetDIBitsToDevice at 1:1) of the same memory
// image with a prebuilt header, ReleaseDC. Also counts the engine's live
// tracked blocks around every present, which must never change.

#include "QnBench.h"
#include "Quarn.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr int WIDTH = 320;
constexpr int HEIGHT = 240;
constexpr int WARM_UPS = 10;

struct ScreenHeader {
    BITMAPINFOHEADER header;
    DWORD masks[3];
};

// The top-left 320 x 240 of the image-like data as R5G6B5, through the lock.
bool FillScreen(void **pixels, int *pitch)
{
    const std::vector<unsigned char> data = QnBench::ImageLikeData();
    const RECT whole = {0, 0, WIDTH, HEIGHT};
    Quarn::BASEIMAGE image;
    if (Quarn::LockTargetScreenPixels(&whole, &image, Quarn::SCREEN_BACK, 0, 0, 0, 0) < 0) return false;
    for (int y = 0; y < HEIGHT; ++y) {
        auto *row = reinterpret_cast<uint16_t *>(static_cast<unsigned char *>(image.pixels) + y * image.pitch);
        for (int x = 0; x < WIDTH; ++x) {
            const unsigned char *p = &data[(size_t(y) * 1024 + x) * 4];
            row[x] = static_cast<uint16_t>((p[0] >> 3) << 11 | (p[1] >> 2) << 5 | p[2] >> 3);
        }
    }
    *pixels = image.pixels;
    *pitch = image.pitch;
    Quarn::UnlockTargetScreenPixels();
    return true;
}

// Rounds of presents, alternating with rounds of the bare call, which side
// goes first changing every round; the figure is the median of the rounds'
// own ratios, since the display server's speed drifts from second to second
// on a shared machine. A quick run only shows the path works.
struct Counts {
    int presents;   // per round and side
    int rounds;
};

struct PresentFigures {
    QnBench::PairedFigures rates;   // presents per second
    int changedCounts;              // presents after which the live block count differed
};

PresentFigures Measure(HWND window, const void *pixels, const ScreenHeader &info, int rate, Counts counts)
{
    const BITMAPINFO *bitmap = reinterpret_cast<const BITMAPINFO *>(&info);
    auto bare = [&] {
        const HDC dc = GetDC(window);
        if (rate == 1)
            SetDIBitsToDevice(dc, 0, 0, WIDTH, HEIGHT, 0, 0, 0, HEIGHT, pixels, bitmap, DIB_RGB_COLORS);
        else
            StretchDIBits(dc, 0, 0, WIDTH * rate, HEIGHT * rate, 0, 0, WIDTH, HEIGHT, pixels, bitmap, DIB_RGB_COLORS,
                          SRCCOPY);
        ReleaseDC(window, dc);
    };
    PresentFigures f = {};
    for (int i = 0; i < WARM_UPS; ++i) {
        Quarn::PresentScreenDirect();
        bare();
    }
    // GDI hands the pixels to the display server and returns before it has
    // drawn them, so a round that stopped the clock at its last call would
    // leave its drawing to be paid by the next round. Every round therefore
    // ends with a read back from the window, which waits until the server has
    // caught up.
    const HDC syncDc = GetDC(window);
    GetPixel(syncDc, 0, 0);
    f.rates = QnBench::TimePairs(
        counts.rounds, counts.presents,
        [&] {
            for (int i = 0; i < counts.presents; ++i) {
                const int before = Quarn::GetAllocationCount();
                Quarn::PresentScreenDirect();
                if (Quarn::GetAllocationCount() != before) ++f.changedCounts;
            }
            GetPixel(syncDc, 0, 0);
        },
        [&] {
            for (int i = 0; i < counts.presents; ++i) bare();
            GetPixel(syncDc, 0, 0);
        });
    ReleaseDC(window, syncDc);
    return f;
}

void RunScreenPresent(const QnBench::Options &options)
{
    // x2 presents run at about a tenth of the speed of x1 ones.
    const Counts countsX2 = options.quick ? Counts{20, 2} : Counts{200, 41};
    const Counts countsX1 = options.quick ? Counts{20, 2} : Counts{1000, 41};
    Quarn::SetSkipSound(1);
    Quarn::SetSkipInput(1);
    Quarn::SetRunWhileInactive(1);
    Quarn::ChangeWindowMode(1);
    Quarn::SetWindowExtendRate(2.0, -1.0);
    Quarn::RequestScreenMode(WIDTH, HEIGHT, 16, 60);
    Quarn::SelectGraphicsApi(0);
    Quarn::EnableVSyncWait(0);
    if (Quarn::InitLibraryLocked() < 0) {
        std::printf("Screen present: the engine did not start\n");
        return;
    }
    void *pixels = nullptr;
    int pitch = 0;
    if (Quarn::SelectDrawTarget(Quarn::SCREEN_BACK) < 0 || !FillScreen(&pixels, &pitch)) {
        std::printf("Screen present: the screen cannot be filled\n");
        Quarn::EndLibraryLocked();
        return;
    }
    ScreenHeader info = {};
    info.header.biSize = sizeof info.header;
    info.header.biWidth = pitch / 2;
    info.header.biHeight = -HEIGHT;
    info.header.biPlanes = 1;
    info.header.biBitCount = 16;
    info.header.biCompression = BI_BITFIELDS;
    info.masks[0] = 0xF800;
    info.masks[1] = 0x07E0;
    info.masks[2] = 0x001F;
    const HWND window = Quarn::GetMainHwnd();

    for (int rate : {2, 1}) {
        Quarn::SetWindowExtendRate(rate, -1.0);
        Quarn::PumpWindowMessagesLocked();
        const Counts counts = rate == 2 ? countsX2 : countsX1;
        const PresentFigures f = Measure(window, pixels, info, rate, counts);
        const std::string scale = rate == 2 ? "x2 StretchDIBits" : "x1 SetDIBitsToDevice";
        QnBench::PrintPaired("Screen present " + scale + ", PresentScreenDirect", f.rates, "bare GDI call",
                             "presents/s");
        QnBench::PrintFigure("Screen present " + scale + ", presents that changed the engine's live blocks",
                             f.changedCounts, ("of " + std::to_string(counts.presents * counts.rounds)).c_str());
    }
    Quarn::EndLibraryLocked();
    Quarn::SetWindowExtendRate(1.0, -1.0);
}

QnBench::Register reg("screen-present", RunScreenPresent);

} // namespace
