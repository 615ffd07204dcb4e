// The image module's start and end, its settings and its lookup tables:
// BaseImageModuleState (registered readers, dither mode, premultiply on load,
// BMP alpha use, 16-bit DIB use, transparent colour) and BaseImageTables
// (clamp, YUV rows for the movies, premultiply and un-premultiply). Library
// start-up calls InitBaseImageModule before any image is read and
// TermBaseImageModule at the end. Also the sub-rectangle views.

#include "Image/QnBaseImage.h"

#include <algorithm>

namespace Quarn {

BaseImageModuleStateRecord BaseImageModuleState = {};
BaseImageTablesRecord BaseImageTables = {};

namespace {

void BuildTables(BaseImageTablesRecord &t)
{
    for (int i = -512; i < 768; ++i) t.clamp[i + 512] = uint8_t(std::clamp(i, 0, 255));
    for (int k = 0; k < 256; ++k) {
        t.yuvRows[YUV_R_FROM_CR][k] = 26148 * (k - 128);
        t.yuvRows[YUV_G_FROM_CB][k] = -6406 * (k - 128);
        t.yuvRows[YUV_G_FROM_CR][k] = -13320 * (k - 128);
        t.yuvRows[YUV_B_FROM_CB][k] = 33062 * (k - 128);
        t.yuvRows[YUV_LUMA][k] = 19070 * (k - 16);
    }
    for (int c = 0; c < 256; ++c) {
        for (int a = 0; a < 256; ++a) {
            t.premultiply[c][a] = uint8_t(c * a / 255);
            t.unpremultiply[c][a] = a == 0 ? 0 : uint8_t(std::min(255, c * 255 / a));
        }
    }
}

} // namespace

int InitBaseImageModule()
{
    if (BaseImageModuleState.initialised != 0) return -1;
    if (BaseImageInitPlatform() != 0) return -1;
    BuildTables(BaseImageTables);
    BaseImageModuleState.initialised = 1;
    return 0;
}

int TermBaseImageModule()
{
    if (BaseImageModuleState.initialised == 0) return -1;
    if (BaseImageTermPlatform() != 0) return -1;
    BaseImageModuleState.initialised = 0;
    return 0;
}

int SetImageDitherMode(int mode)
{
    BaseImageModuleState.ditherMode = mode;
    return 0;
}

int GetImageDitherMode() { return BaseImageModuleState.ditherMode; }

int SetImageLoadPremultiply(int flag)
{
    BaseImageModuleState.premultiplyOnLoad = flag;
    return 0;
}

int SetBmpAlphaChannelUse(int flag)
{
    BaseImageModuleState.bmpAlphaChannel = flag;
    return 0;
}

int SetDibSixteenBitUse(int value)
{
    BaseImageModuleState.dibNoSixteenBit = value == 1 ? 0 : 1;   // stored as "do not use"
    return 0;
}

int DeriveBaseImageRect(const BASEIMAGE *src, int x1, int y1, int x2, int y2, BASEIMAGE *view)
{
    if (x1 < 0 || y1 < 0 || x1 >= x2 || y1 >= y2 || x2 > src->width || y2 > src->height) return -1;
    if (src->format.compressedCode != 0 || src->mipCount >= 2 || src->pixels == nullptr) return -1;
    *view = *src;
    view->width = x2 - x1;
    view->height = y2 - y1;
    view->pixels = static_cast<uint8_t *>(src->pixels) + ptrdiff_t(y1) * src->pitch + ptrdiff_t(x1) * src->format.bytesPerPixel;
    return 0;
}

} // namespace Quarn
