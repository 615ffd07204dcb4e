// Base images and colour formats: the fixed formats the engine names, the
// generic builder that derives a format from masks, the create and release
// functions of BASEIMAGE, and the whole-image turn, mirror and flip. Every
// image reader, writer and converter builds on these; pixel blocks come from
// the tracked allocator and belong to the record that holds them.

#include "Image/QnBaseImage.h"
#include "Base/QnMemory.h"

#include <climits>
#include <cstring>
#include <utility>

namespace Quarn {

// Writes bytesPerPixel and colorBits, then stores each of the five masks with the width and shift
// PlaceOfMask finds for it; palette, channel, float and compression fields stay as they were.
void PlaceColorMasks(COLORFORMAT &f, int colorBits, uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha,
                     uint32_t spare)
{
    // Integer division: 24 gives 3 and 16 gives 2, while a colorBits that is not a multiple of 8
    // is cut down, so 12 gives 1.
    f.bytesPerPixel = uint8_t(colorBits / 8);
    f.colorBits = uint8_t(colorBits);
    // These four arrays are parallel: index i names the same channel in each, in the order red,
    // green, blue, alpha, spare.
    const uint32_t masks[5] = {red, green, blue, alpha, spare};
    uint8_t *widths[5] = {&f.redWidth, &f.greenWidth, &f.blueWidth, &f.alphaWidth, &f.spareWidth};
    uint8_t *shifts[5] = {&f.redShift, &f.greenShift, &f.blueShift, &f.alphaShift, &f.spareShift};
    uint32_t *maskFields[5] = {&f.redMask, &f.greenMask, &f.blueMask, &f.alphaMask, &f.spareMask};
    for (int i = 0; i < 5; ++i) {
        const MaskPlace place = PlaceOfMask(masks[i]);
        *widths[i] = place.width;
        *shifts[i] = place.shift;
        *maskFields[i] = masks[i];
    }
}

namespace {

// Sets every field but the palette for a mask format; the palette is the
// caller's (the presets keep it unless they say otherwise).
void SetMaskFields(COLORFORMAT &f, int colorBits, uint32_t red, uint32_t green, uint32_t blue,
                   uint32_t alpha, uint32_t spare, int maxPaletteIndex)
{
    // Clearing these turns a record that last held a channel or float format back into a mask
    // format.
    f.compressedCode = 0;
    f.channelCount = 0;
    f.channelBits = 0;
    f.floatFlag = 0;
    PlaceColorMasks(f, colorBits, red, green, blue, alpha, spare);
    f.maxPaletteIndex = maxPaletteIndex;
}

void SetPaletteFields(COLORFORMAT &f, bool alpha)
{
    // Each pixel is an eight-bit palette index; the masks describe the 32-bit palette entries in
    // the layout the palette loops below write, with the top byte as alpha or as spare.
    SetMaskFields(f, 8, 0x00FF0000u, 0x0000FF00u, 0x000000FFu, alpha ? 0xFF000000u : 0u,
                  alpha ? 0u : 0xFF000000u, 255);
}

int SetFloatFormat(COLORFORMAT &f, int channelBits)
{
    // Zeroes the whole record, palette and masks included, before setting the channel fields.
    std::memset(&f, 0, sizeof f);
    f.channelCount = 4;
    f.channelBits = uint8_t(channelBits);
    f.floatFlag = 1;
    // Four channels: 16 bits give 8 bytes per pixel, and 32 bits give 16.
    f.bytesPerPixel = uint8_t(4 * channelBits / 8);
    return 0;
}

} // namespace

int SetArgb8ColorFormat(COLORFORMAT *f)
{
    SetMaskFields(*f, 32, 0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u, 0, 0);
    return 0;
}
int SetXrgb8ColorFormat(COLORFORMAT *f)
{
    SetMaskFields(*f, 32, 0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0, 0xFF000000u, 0);
    return 0;
}
int SetRgb8ColorFormat(COLORFORMAT *f)
{
    SetMaskFields(*f, 24, 0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0, 0, 0);
    return 0;
}
int SetR5g6b5ColorFormat(COLORFORMAT *f)
{
    SetMaskFields(*f, 16, 0xF800u, 0x07E0u, 0x001Fu, 0, 0, 0);
    return 0;
}
int SetX1r5g5b5ColorFormat(COLORFORMAT *f)
{
    // The top bit is spare; the A1 preset below puts alpha in that same bit.
    SetMaskFields(*f, 16, 0x7C00u, 0x03E0u, 0x001Fu, 0, 0x8000u, 0);
    return 0;
}
int SetA1r5g5b5ColorFormat(COLORFORMAT *f)
{
    SetMaskFields(*f, 16, 0x7C00u, 0x03E0u, 0x001Fu, 0x8000u, 0, 0);
    return 0;
}
int SetArgb4ColorFormat(COLORFORMAT *f)
{
    SetMaskFields(*f, 16, 0x0F00u, 0x00F0u, 0x000Fu, 0xF000u, 0, 0);
    return 0;
}
int SetR5g5b5a1ColorFormat(COLORFORMAT *f)
{
    // Alpha sits in the lowest bit with the colours above it, unlike the A1 preset.
    SetMaskFields(*f, 16, 0xF800u, 0x07C0u, 0x003Eu, 0x0001u, 0, 0);
    return 0;
}
int SetPaletteColorFormat(COLORFORMAT *f)
{
    SetPaletteFields(*f, false);
    return 0;
}
int SetGrayColorFormat(COLORFORMAT *f)
{
    SetPaletteFields(*f, false);
    // Entry i gets i in all three colour bytes, so entry 128 is 0x808080, and the top byte is 0.
    for (uint32_t i = 0; i < 256; ++i) f->palette[i] = i << 16 | i << 8 | i;
    return 0;
}
int SetRgb332PaletteColorFormat(COLORFORMAT *f, int alphaFlag)
{
    // Only an alphaFlag of exactly 1 gives an alpha mask; a value of 2 counts as no alpha.
    SetPaletteFields(*f, alphaFlag == 1);
    for (uint32_t i = 0; i < 256; ++i) {
        // Index bits: the low three are red, the next three green, the top two blue. For i = 197,
        // red is 5 * 255 / 7 = 182, green is (197 >> 3) & 7 = 0, and blue is 3 * 85 = 255.
        const uint32_t red = (i & 7) * 255 / 7;
        const uint32_t green = ((i >> 3) & 7) * 255 / 7;
        const uint32_t blue = ((i >> 6) & 3) * 85;
        f->palette[i] = red << 16 | green << 8 | blue;
    }
    return 0;
}
int SetRgba16fColorFormat(COLORFORMAT *f) { return SetFloatFormat(*f, 16); }
int SetRgba32fColorFormat(COLORFORMAT *f) { return SetFloatFormat(*f, 32); }

int SetupColorFormat(COLORFORMAT *f, int colorBits, uint32_t redMask, uint32_t greenMask, uint32_t blueMask,
                     uint32_t alphaMask, int channelCount, int channelBits, int floatFlag)
{
    std::memset(f, 0, sizeof *f);
    // The channel path needs both counts non-zero and ignores the masks and colorBits; 4 channels
    // of 16 bits give 8 bytes per pixel.
    if (channelCount != 0 && channelBits != 0) {
        f->channelCount = uint8_t(channelCount);
        f->channelBits = uint8_t(channelBits);
        f->floatFlag = uint8_t(floatFlag);
        f->bytesPerPixel = uint8_t(channelCount * channelBits / 8);
        return 0;
    }
    // Spare takes whatever bits of DepthBits(colorBits) no colour or alpha mask claims.
    const uint32_t spare = DepthBits(colorBits) & ~(redMask | greenMask | blueMask | alphaMask);
    SetMaskFields(*f, colorBits, redMask, greenMask, blueMask, alphaMask, spare, 0);
    return 0;
}

// ---- Creating and releasing -----------------------------------------------------

namespace {

// Sets the size and pitch of an image whose format is already in place and
// allocates its pixel block.
int AllocatePixels(BASEIMAGE *image, int width, int height)
{
    // Fields are reset before any check, so a failing call leaves null pixels and a zero pitch,
    // mip count and face count.
    image->pixels = nullptr;
    image->width = width;
    image->height = height;
    image->pitch = 0;
    image->mipCount = 0;
    image->faceCount = 0;
    const int64_t rowBytes = int64_t(width) * image->format.bytesPerPixel;
    // A zero bytesPerPixel fails here, as from a mask format below 8 colour bits or a channel
    // format with fewer than 8 bits in all.
    if (width <= 0 || height <= 0 || rowBytes == 0) return -1;
    // Rows round up to a multiple of 4 bytes: width 5 at 3 bytes is 15, padded to 16.
    const int64_t pitch = (rowBytes + 3) / 4 * 4;
    // Checked in 64 bits before narrowing, so neither the pitch nor the block size can wrap an
    // int.
    if (pitch > INT_MAX || pitch * height > INT_MAX) return -1;
    image->pitch = int32_t(pitch);
    image->pixels = QN_ALLOC(size_t(pitch * height));
    // On allocation failure, pitch stays set but pixels is null and the call returns -1.
    return image->pixels != nullptr ? 0 : -1;
}

// The preset must fill the format first, since AllocatePixels reads bytesPerPixel from it.
template <int (*Preset)(COLORFORMAT *)>
int CreateWithPreset(int width, int height, BASEIMAGE *image)
{
    Preset(&image->format);
    return AllocatePixels(image, width, height);
}

} // namespace

int CreateArgb8BaseImage(int w, int h, BASEIMAGE *image) { return CreateWithPreset<SetArgb8ColorFormat>(w, h, image); }
int CreateXrgb8BaseImage(int w, int h, BASEIMAGE *image) { return CreateWithPreset<SetXrgb8ColorFormat>(w, h, image); }
int CreateRgb8BaseImage(int w, int h, BASEIMAGE *image) { return CreateWithPreset<SetRgb8ColorFormat>(w, h, image); }
int CreateR5g6b5BaseImage(int w, int h, BASEIMAGE *image) { return CreateWithPreset<SetR5g6b5ColorFormat>(w, h, image); }
int CreateX1r5g5b5BaseImage(int w, int h, BASEIMAGE *image) { return CreateWithPreset<SetX1r5g5b5ColorFormat>(w, h, image); }
int CreateA1r5g5b5BaseImage(int w, int h, BASEIMAGE *image) { return CreateWithPreset<SetA1r5g5b5ColorFormat>(w, h, image); }
int CreateArgb4BaseImage(int w, int h, BASEIMAGE *image) { return CreateWithPreset<SetArgb4ColorFormat>(w, h, image); }
int CreateR5g5b5a1BaseImage(int w, int h, BASEIMAGE *image) { return CreateWithPreset<SetR5g5b5a1ColorFormat>(w, h, image); }
int CreateRgba16fBaseImage(int w, int h, BASEIMAGE *image) { return CreateWithPreset<SetRgba16fColorFormat>(w, h, image); }
int CreateRgba32fBaseImage(int w, int h, BASEIMAGE *image) { return CreateWithPreset<SetRgba32fColorFormat>(w, h, image); }

int CreateRgb332PaletteBaseImage(int width, int height, BASEIMAGE *image, int alphaFlag)
{
    SetRgb332PaletteColorFormat(&image->format, alphaFlag);
    return AllocatePixels(image, width, height);
}

int CreateBaseImageOfFormat(int width, int height, const COLORFORMAT *format, BASEIMAGE *image)
{
    // Copies the whole format, palette included, before the block is sized from it.
    image->format = *format;
    return AllocatePixels(image, width, height);
}

int FreeBaseImagePixels(BASEIMAGE *image)
{
    // Zeroing the whole record after the free makes a second call on it do nothing but zero it
    // again.
    if (image->pixels != nullptr) QN_FREE(image->pixels);
    std::memset(image, 0, sizeof *image);
    return 0;
}

int DiscardBaseImage(BASEIMAGE *image) { return FreeBaseImagePixels(image); }

// ---- Turn, mirror and flip ----------------------------------------------------------

namespace {

// Pixels of Bytes bytes moved as units; only width x Bytes bytes of a row are
// touched, the row padding stays as it was.
template <int Bytes>
struct PixelUnit {
    // A plain byte array, so std::swap moves a whole pixel, and 3-byte pixels need no alignment.
    uint8_t b[Bytes];
};

template <int Bytes>
void ReverseRow(uint8_t *row, int width)
{
    auto *p = reinterpret_cast<PixelUnit<Bytes> *>(row);
    // In an odd width the middle pixel stays put.
    for (int l = 0, r = width - 1; l < r; ++l, --r) std::swap(p[l], p[r]);
}

template <int Bytes>
void SwapRows(uint8_t *a, uint8_t *b, int width, bool reverse)
{
    auto *pa = reinterpret_cast<PixelUnit<Bytes> *>(a);
    auto *pb = reinterpret_cast<PixelUnit<Bytes> *>(b);
    // With reverse, pixel x meets pixel width - 1 - x of the other row, which is what turning the
    // pair by 180 degrees needs.
    for (int x = 0; x < width; ++x) std::swap(pa[x], pb[reverse ? width - 1 - x : x]);
}

enum class WholeOp { Turn, Mirror, Flip };

template <int Bytes>
void RunWholeOp(BASEIMAGE &image, WholeOp op)
{
    uint8_t *base = static_cast<uint8_t *>(image.pixels);
    const int w = image.width, h = image.height;
    // Each row starts at y times the pitch; ptrdiff_t keeps that product from overflowing int.
    auto row = [&](int y) { return base + ptrdiff_t(y) * image.pitch; };
    if (op == WholeOp::Mirror) {
        for (int y = 0; y < h; ++y) ReverseRow<Bytes>(row(y), w);
        return;
    }
    const bool turn = op == WholeOp::Turn;
    // Swaps rows y and h - 1 - y for the top h / 2 rows; a flip keeps pixel order, while a turn
    // reverses it.
    for (int y = 0; y < h / 2; ++y) SwapRows<Bytes>(row(y), row(h - 1 - y), w, turn);
    // An odd height leaves a middle row unpaired; a turn still reverses it, while a flip leaves it
    // as it is.
    if (turn && (h & 1) != 0) ReverseRow<Bytes>(row(h / 2), w);
}

int WholeImageOp(BASEIMAGE *image, WholeOp op)
{
    // Compressed, empty or pixel-less images return -1 and are left untouched.
    if (image->format.compressedCode != 0 || image->pixels == nullptr || image->width <= 0 || image->height <= 0)
        return -1;
    switch (image->format.bytesPerPixel) {
    case 1: RunWholeOp<1>(*image, op); break;
    case 2: RunWholeOp<2>(*image, op); break;
    case 3: RunWholeOp<3>(*image, op); break;
    case 4: RunWholeOp<4>(*image, op); break;
    default: break;
    }
    return 0;
}

} // namespace

int TurnBaseImage180(BASEIMAGE *image) { return WholeImageOp(image, WholeOp::Turn); }
int MirrorBaseImage(BASEIMAGE *image) { return WholeImageOp(image, WholeOp::Mirror); }
int FlipBaseImageVertically(BASEIMAGE *image) { return WholeImageOp(image, WholeOp::Flip); }
int MirrorBaseImageHorizontally(BASEIMAGE *image) { return WholeImageOp(image, WholeOp::Mirror); }

} // namespace Quarn
