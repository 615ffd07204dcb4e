// The memory-image module's shared parts: the static colour formats of the
// four pixel kinds, the blend tables built at graphics start-up, the setters
// of the software renderer's draw state (called by the graphics front end),
// the blend-graph opacity table and the screen colour codes of drawing calls.

#include "Image/QnMemImg.h"

#include "Graphics/QnGraphics.h"
#include "Software/QnMemImgDrawForms.h"
#include "System/QnWindow.h"


namespace Quarn {

MemImgDrawStateRecord MemImgDrawState = {};
MemImgBlendTablesRecord MemImgBlendTables = {};

namespace {

struct MemImgFormatRow {
    int colorBits;
    uint32_t red, green, blue, alpha;
};

// [kind][alpha][palette] for the colour kinds; a palette pixel is one byte
// whose entries carry the kind's masks.
constexpr MemImgFormatRow COLOR_KIND_FORMATS[2][2][2] = {
    {{{16, 0xF800, 0x07E0, 0x001F, 0}, {8, 0xF800, 0x07E0, 0x001F, 0}},
     {{32, 0xF800, 0x07E0, 0x001F, 0x00FF0000}, {8, 0xF800, 0x07E0, 0x001F, 0x00FF0000}}},
    {{{32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0}, {8, 0x00FF0000, 0x0000FF00, 0x000000FF, 0}},
     {{32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}, {8, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}}},
};

struct MemImgFormats {
    COLORFORMAT color[2][2][2];
    COLORFORMAT singleChannel[2];   // kinds 2 and 3
};

// Built on first use and kept for the life of the process.
const MemImgFormats &Formats()
{
    static const MemImgFormats formats = [] {
        MemImgFormats f;
        for (int kind = 0; kind < 2; ++kind)
            for (int alpha = 0; alpha < 2; ++alpha)
                for (int palette = 0; palette < 2; ++palette) {
                    const MemImgFormatRow &row = COLOR_KIND_FORMATS[kind][alpha][palette];
                    SetupColorFormat(&f.color[kind][alpha][palette], row.colorBits, row.red, row.green, row.blue,
                                     row.alpha);
                }
        // Every channel of a single-channel kind is the whole pixel.
        SetupColorFormat(&f.singleChannel[0], 8, 0xFF, 0xFF, 0xFF, 0xFF);
        SetupColorFormat(&f.singleChannel[1], 16, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF);
        return f;
    }();
    return formats;
}

// The software screen's format: 16-bit only at a colour depth of 16.
const COLORFORMAT &ScreenFormat()
{
    return *GetMemImgColorFormat(GraphicsState.colorBits == 16 ? MEMIMG_COLOR_16 : MEMIMG_COLOR_32, 0, 0);
}

} // namespace

const COLORFORMAT *GetMemImgColorFormat(int colorType, int alphaFlag, int paletteFlag)
{
    const MemImgFormats &f = Formats();
    switch (colorType) {
    case MEMIMG_COLOR_16:
    case MEMIMG_COLOR_32: return &f.color[colorType][alphaFlag != 0][paletteFlag != 0];
    case MEMIMG_SINGLE_CHANNEL_8: return &f.singleChannel[0];
    case MEMIMG_SINGLE_CHANNEL_16: return &f.singleChannel[1];
    default: return nullptr;
    }
}

int InitMemImgModule()
{
    MemImgBlendTablesRecord &t = MemImgBlendTables;
    for (int k = 0; k < 64; ++k)
        for (int s = 0; s < 64; ++s)
            for (int d = 0; d < 64; ++d) t.blend6[k][s][d] = uint8_t((s * k + d * (63 - k)) / 63);
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) t.mul[a][b] = a * b / 255;
        for (int d = -255; d <= 255; ++d) t.diff[a][d + 255] = a * d / 255;   // C++ division truncates toward zero
        t.diff[a][511] = 0;
    }
    return 0;
}

int SetMemImgDefaultColorType(int colorType)
{
    MemImgDrawState.defaultColorType = colorType;
    return 0;
}

int SetMemImgDrawArea(const RECT *rect)
{
    MemImgDrawState.clipRect = *rect;
    return 0;
}

int SetMemImgDrawBlendMode(int mode, int param)
{
    MemImgDrawState.blendMode = mode;
    MemImgDrawState.blendParam = param;
    return 0;
}

int SetMemImgDrawBright(uint32_t color)
{
    MemImgDrawState.brightColor = color;
    return 0;
}

// Opacity of a blend-graph value v: a ramp of slope 256 / (range + 1) that
// crosses 256 at the border position, clamped to 0-255.
void BuildMemImgBlendGraphTable(int borderPosition, int borderRange)
{
    const int r = borderRange + 1;
    const int a = borderPosition * (65536 / r + 256) / 256;
    for (int i = 0; i < 256; ++i) {
        const int v = i * 256 / r - a + 256;
        MemImgDrawState.blendGraphTable[i] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
    }
}

uint32_t PackScreenColor(int red, int green, int blue)
{
    if (GraphicsState.hardware)
        return 0xFF000000u | uint32_t(red & 0xFF) << 16 | uint32_t(green & 0xFF) << 8 | uint32_t(blue & 0xFF);
    return PackFormatColor(&ScreenFormat(), red, green, blue, 0);
}

int UnpackScreenColor(uint32_t code, int *red, int *green, int *blue)
{
    int r, g, b;
    if (GraphicsState.hardware) {
        r = int(code >> 16 & 0xFF);
        g = int(code >> 8 & 0xFF);
        b = int(code & 0xFF);
    } else {
        const COLORFORMAT &f = ScreenFormat();
        auto channel = [code](uint32_t mask, int shift, int width) {
            return int(uint64_t((code & mask) >> shift) * 255 / ((uint64_t(1) << width) - 1));
        };
        r = channel(f.redMask, f.redShift, f.redWidth);
        g = channel(f.greenMask, f.greenShift, f.greenWidth);
        b = channel(f.blueMask, f.blueShift, f.blueWidth);
    }
    if (red) *red = r;
    if (green) *green = g;
    if (blue) *blue = b;
    return 0;
}

} // namespace Quarn
