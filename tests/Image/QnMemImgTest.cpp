// Memory images: set-up sizes and refusals, reference counting of views,
// uploads from base images (palette, premultiplied plane, transparent-run
// table), copies, fills, the blend tables, the draw-state setters and the
// screen colour codes.

#include "Graphics/QnGraphics.h"
#include "Image/QnMemImg.h"
#include "QnTestRandom.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

using namespace Quarn;

namespace {

// A memory image released at the end of the test.
struct ScopedMemImg {
    // Zero-initialised and released in the destructor. A second release is harmless, as the views
    // test shows, so tests may also release it early.
    MEMIMG image = {};
    ~ScopedMemImg() { ReleaseMemImg(&image); }
    MEMIMG *operator->() { return &image; }
    MEMIMG *get() { return &image; }
};

// Holds a base image and discards it when the scope ends.
struct ScopedBaseImage {
    BASEIMAGE image = {};
    ~ScopedBaseImage() { DiscardBaseImage(&image); }
    BASEIMAGE *get() { return &image; }
};

// The run-table row starting at row y (codes up to and including the end).
std::vector<uint8_t> RunRow(const MEMIMG &image, int y)
{
    // The table is one byte stream. From the expectations below: codes 0x00-0x3F are transparent
    // runs, 0x40-0x7F opaque runs, and 0x80-0xBF partly transparent runs, each storing length - 1;
    // 0xC0 ends a row.
    const uint8_t *p = image.store->runTable;
    // Skips y rows by stepping past each row's end code.
    for (int row = 0; row < y; ++row)
        while (*p++ < 0xC0) {}
    std::vector<uint8_t> codes;
    // Collects the codes up to and including the row's end code.
    do codes.push_back(*p); while (*p++ < 0xC0);
    return codes;
}

void SetPixel32(BASEIMAGE &image, int x, int y, uint32_t value)
{
    // Byte offset y x pitch + x x 4, written in native byte order.
    std::memcpy(static_cast<uint8_t *>(image.pixels) + y * image.pitch + x * 4, &value, 4);
}

// One row image of 32-bit ARGB or XRGB pixels.
void MakeRow32(ScopedBaseImage &base, bool alpha, const std::vector<uint32_t> &row)
{
    const int width = int(row.size());
    // A failed creation returns only from this helper; the calling test carries on.
    ASSERT_EQ(0, alpha ? CreateArgb8BaseImage(width, 1, base.get()) : CreateXrgb8BaseImage(width, 1, base.get()));
    for (int x = 0; x < width; ++x) SetPixel32(base.image, x, 0, row[size_t(x)]);
}

// A 1-byte palette image with entry i = (i * 8, 255 - i, i) and the given row.
void MakePaletteRow(ScopedBaseImage &base, const std::vector<uint8_t> &row)
{
    COLORFORMAT format;
    SetPaletteColorFormat(&format);
    ASSERT_EQ(0, CreateBaseImageOfFormat(int(row.size()), 1, &format, base.get()));
    // The red value wraps at 256: entry 31 has red 248, and entry 32 has red 0.
    for (int i = 0; i < 256; ++i) SetBaseImagePaletteEntry(base.get(), i, (i * 8) & 0xFF, 255 - i, i, 255);
    // Only the first row is written, so this suits one-row images only.
    std::memcpy(base.image.pixels, row.data(), row.size());
}

} // namespace

// ---- Set-up ---------------------------------------------------------------------

TEST(MemImgSetup, PitchBytesAndFlagsByKind)
{
    struct Case {
        // A pitch of -1 asks the engine to compute it.
        int width, kind, palette, alpha, pitch;
        // From the cases, a computed pitch is the row bytes rounded up to 16. The shift is
        // log2(pitch) only when the pitch equals the smallest power of two not below the row
        // bytes, and -1 otherwise. Width 1 of kind 0 is 2 bytes, padded to 16, but that smallest
        // power is 2, so the shift is -1.
        int wantPitch, wantShift, wantBytes, wantPalette, wantAlpha;
    };
    const Case cases[] = {
        {320, 0, 0, 0, -1, 640, -1, 2, 0, 0},
        {512, 0, 0, 0, -1, 1024, 10, 2, 0, 0},
        {1, 0, 0, 0, -1, 16, -1, 2, 0, 0},
        {100, 0, 0, 1, -1, 400, -1, 4, 0, 1},    // kind 0 with alpha: 4 bytes
        {4, 1, 0, 0, -1, 16, 4, 4, 0, 0},
        {100, 1, 1, 1, -1, 112, -1, 1, 1, 0},    // a palette forces alpha off
        {10, 2, 1, 1, -1, 16, 4, 1, 0, 0},       // single channel: neither
        {10, 3, 0, 1, -1, 32, 5, 2, 0, 0},
        {100, 0, 0, 0, 256, 256, 8, 2, 0, 0},    // a given pitch is kept
        {100, 0, 0, 0, 512, 512, -1, 2, 0, 0},   // not the tight power of two
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "width " << c.width << " kind " << c.kind << " pitch " << c.pitch);
        ScopedMemImg image;
        // Height 3, transparent key 7, and 0 for the argument that the work-tables test sets to 1,
        // so no run table or alpha plane is expected.
        ASSERT_EQ(0, SetupMemImg(image.get(), c.width, 3, c.pitch, 7, c.kind, c.palette, c.alpha, 0, nullptr));
        const MEMIMGSTORE &s = *image->store;
        EXPECT_EQ(MEMIMG_INIT_CHECK, image->initCheck);
        EXPECT_EQ(c.width, image->width);
        EXPECT_EQ(3, image->height);
        EXPECT_EQ(s.pixels, image->pixels);
        EXPECT_EQ(c.wantPitch, s.pitch);
        EXPECT_EQ(c.wantShift, s.pitchShift);
        EXPECT_EQ(c.wantBytes, s.colorFormat->bytesPerPixel);
        EXPECT_EQ(c.wantPalette, s.paletteFlag);
        EXPECT_EQ(c.wantAlpha, s.alphaFlag);
        EXPECT_EQ(c.wantPalette != 0, s.palette != nullptr);
        if (s.palette != nullptr) {
            // paletteCopy must start 1024 bytes past palette.
            EXPECT_EQ(static_cast<uint8_t *>(s.palette) + 1024, s.paletteCopy);
        }
        EXPECT_EQ(1, s.referenceCount);
        // Transparency is switched on at set-up, whatever the kind.
        EXPECT_EQ(1, s.transparentEnable);
        EXPECT_EQ(7u, s.transparentColor);
        // The store must point at the same static format the lookup returns.
        EXPECT_EQ(GetMemImgColorFormat(c.kind, s.alphaFlag, s.paletteFlag), s.colorFormat);
        EXPECT_EQ(nullptr, s.runTable);
        EXPECT_EQ(nullptr, s.alphaPlane);
    }
}

TEST(MemImgSetup, WorkTablesByKind)
{
    struct Case {
        int kind, palette, alpha;
        bool plane, runs;
    };
    // The cases expect an alpha plane only when alpha is on, and a run table for every kind but 2.
    const Case cases[] = {{0, 0, 0, false, true}, {0, 0, 1, true, true}, {1, 0, 1, true, true},
                          {1, 1, 0, false, true}, {2, 0, 0, false, false}, {3, 0, 0, false, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " alpha " << c.alpha);
        ScopedMemImg image;
        ASSERT_EQ(0, SetupMemImg(image.get(), 9, 2, -1, 0, c.kind, c.palette, c.alpha, 1, nullptr));
        EXPECT_EQ(c.plane, image->store->alphaPlane != nullptr);
        // The image's own alphaPlane must mirror the store's, including when both are null.
        EXPECT_EQ(image->store->alphaPlane, image->alphaPlane);
        EXPECT_EQ(c.runs, image->store->runTable != nullptr);
    }
}

TEST(MemImgSetup, RefusesSetUpImagesAndBadSizes)
{
    ScopedMemImg image;
    ASSERT_EQ(0, CreateMemImg(image.get(), 100, 10, 0));
    // Bytewise snapshots of the image and its store, so a refused second set-up can be shown to
    // change nothing.
    const MEMIMG before = image.image;
    const MEMIMGSTORE storeBefore = *image->store;
    EXPECT_EQ(-1, SetupMemImg(image.get(), 50, 5, -1, 0, 1, 0, 1, 1, nullptr));
    EXPECT_EQ(0, std::memcmp(&before, &image.image, sizeof before));
    EXPECT_EQ(0, std::memcmp(&storeBefore, image->store, sizeof storeBefore));

    // None of the refused set-ups may leave an allocation behind.
    const int blocks = GetAllocationCount();
    struct Bad {
        int width, height, pitch, kind;
    };
    const Bad bad[] = {{0, 10, -1, 0}, {10, 0, -1, 0}, {-5, 10, -1, 1}, {10, -1, -1, 1},
                       {40000, 40000, -1, 1},    // pitch x height past the int range
                       {100, 10, 100, 0},        // pitch below the row bytes
                       {10, 10, -1, 4}, {10, 10, -1, -2}};
    for (const Bad &b : bad) {
        SCOPED_TRACE(testing::Message() << b.width << " x " << b.height << " kind " << b.kind);
        MEMIMG other = {};
        EXPECT_EQ(-1, SetupMemImg(&other, b.width, b.height, b.pitch, 0, b.kind, 0, 0, 1, nullptr));
        // On refusal the output stays zeroed: no init check and no store.
        EXPECT_EQ(0u, other.initCheck);
        EXPECT_EQ(nullptr, other.store);
    }
    EXPECT_EQ(blocks, GetAllocationCount());
}

TEST(MemImgSetup, DefaultTypeAndSingleChannel16)
{
    // CreateMemImg with kind -1 takes this default.
    SetMemImgDefaultColorType(1);
    ScopedMemImg a, b;
    ASSERT_EQ(0, CreateMemImg(a.get(), 4, 4, -1));
    EXPECT_EQ(1, a->store->colorType);
    // Restored to 0 so later images, and later tests, get kind 0 again.
    SetMemImgDefaultColorType(0);
    ASSERT_EQ(0, CreateMemImgSingleChannel16(b.get(), 4, 4));
    EXPECT_EQ(3, b->store->colorType);
    EXPECT_EQ(2, b->store->colorFormat->bytesPerPixel);
    // The single 16-bit channel is held in the red mask.
    EXPECT_EQ(0xFFFFu, b->store->colorFormat->redMask);
}

// ---- Views and release ---------------------------------------------------------------

TEST(MemImgViews, PixelsLiveUntilTheLastReference)
{
    const int blocks = GetAllocationCount();
    MEMIMG image = {}, left = {}, right = {};
    // 40 x 20, kind 1 with alpha and work tables, so both pixels and a plane exist.
    ASSERT_EQ(0, SetupMemImg(&image, 40, 20, -1, 0, 1, 0, 1, 1, nullptr));
    DeriveMemImgRect(&left, &image, 0, 0, 20, 20);
    DeriveMemImgRect(&right, &image, 20, 5, 20, 15);
    // The image and its two views all hold the same store.
    EXPECT_EQ(3, image.store->referenceCount);
    // A view's origin is the parent's byte offset: 5 rows of pitch plus 20 pixels of 4 bytes.
    EXPECT_EQ(static_cast<uint8_t *>(image.pixels) + 5 * image.store->pitch + 20 * 4, right.pixels);
    // The alpha plane uses the same pitch and pixel size as the pixels.
    EXPECT_EQ(static_cast<uint8_t *>(image.alphaPlane) + 5 * image.store->pitch + 20 * 4, right.alphaPlane);
    EXPECT_EQ(image.store, right.store);

    // While the views still reference the store, releasing the parent must free nothing.
    const int live = GetAllocationCount();
    EXPECT_EQ(0, ReleaseMemImg(&image));
    EXPECT_EQ(nullptr, image.store);
    EXPECT_EQ(0, IsMemImgValid(&image));
    EXPECT_EQ(0, ReleaseMemImg(&image));   // a second release does nothing
    EXPECT_EQ(0, ReleaseMemImg(&left));
    EXPECT_EQ(live, GetAllocationCount());
    // The right view can still be written after its parent is released.
    FillMemImgRect(&right, nullptr, 0x12345678);   // still writable
    // (19, 14) is the bottom-right pixel of the 20 x 15 view.
    EXPECT_EQ(0x12345678u, GetMemImgPixel(&right, 19, 14));
    EXPECT_EQ(0, ReleaseMemImg(&right));
    // The last release frees the store and everything it owns.
    EXPECT_EQ(blocks, GetAllocationCount());
}

TEST(MemImgViews, CallerPixelsAreNeverFreed)
{
    const int blocks = GetAllocationCount();
    // 64-byte pitch x 8 rows. 16 pixels of 4 bytes also fill exactly 64 bytes.
    void *pixels = QN_ALLOC(64 * 8);
    MEMIMG image = {}, view = {};
    ASSERT_EQ(0, SetupMemImg(&image, 16, 8, 64, 0, 1, 0, 0, 0, pixels));
    EXPECT_EQ(pixels, image.pixels);
    EXPECT_EQ(1, image.store->callerOwnedPixels);
    DeriveMemImgRect(&view, &image, 1, 1, 2, 2);
    ReleaseMemImg(&image);
    ReleaseMemImg(&view);
    // One block remains after both releases: the caller's pixels.
    EXPECT_EQ(blocks + 1, GetAllocationCount());
    QN_FREE(pixels);
    EXPECT_EQ(blocks, GetAllocationCount());
}

TEST(MemImgViews, DeriveOutsideLeavesTheOutputAlone)
{
    ScopedMemImg image;
    ASSERT_EQ(0, CreateMemImg(image.get(), 10, 10, 0));
    // Rectangles as x, y, width, height on a 10 x 10 image. Each starts outside the image or runs
    // past an edge, such as 0 + 11 > 10.
    const int rects[][4] = {{-1, 0, 5, 5}, {0, -1, 5, 5}, {6, 0, 5, 5}, {0, 6, 5, 5}, {0, 0, 11, 1}};
    for (const auto &r : rects) {
        MEMIMG out;
        // Filled with 0xA5 so that any write to the output would show.
        std::memset(&out, 0xA5, sizeof out);
        DeriveMemImgRect(&out, image.get(), r[0], r[1], r[2], r[3]);
        EXPECT_EQ(0xA5A5A5A5u, out.initCheck);
        // A refused view takes no reference.
        EXPECT_EQ(1, image->store->referenceCount);
    }
    MEMIMG unset = {}, out = {};
    // A zeroed, never set-up source also leaves the output untouched.
    DeriveMemImgRect(&out, &unset, 0, 0, 1, 1);
    EXPECT_EQ(0u, out.initCheck);
}

// ---- Uploads -----------------------------------------------------------------------------

TEST(MemImgUpload, RunTableCodes)
{
    // 130 transparent 16-bit pixels: runs of 64, 64 and 2.
    {
        ScopedBaseImage base;
        ASSERT_EQ(0, CreateR5g6b5BaseImage(130, 1, base.get()));
        // 0x07E0 is full green in 5-6-5, matching the key used below.
        for (int x = 0; x < 130; ++x) static_cast<uint16_t *>(base.image.pixels)[x] = 0x07E0;
        ScopedMemImg image;
        ASSERT_EQ(0, SetupMemImg(image.get(), 130, 1, -1, 0x07E0, 0, 0, 0, 1, nullptr));
        // Source rectangle, destination origin, then a last argument that sets transparentEnable.
        // A whole-image upload makes the run table valid.
        ASSERT_EQ(0, CopyBaseImageToMemImg(base.get(), nullptr, image.get(), 0, 0, 130, 1, 0, 0, 1));
        EXPECT_EQ(1, image->store->runTableValid);
        EXPECT_EQ((std::vector<uint8_t>{0x3F, 0x3F, 0x01, 0xC0}), RunRow(image.image, 0));
    }
    // 32-bit alpha row 0, 0, 128, 255: transparent 2, partial 1, opaque 1.
    {
        ScopedBaseImage base;
        MakeRow32(base, true, {0x00102030, 0x00405060, 0x80FFFFFF, 0xFF010203});
        ScopedMemImg image;
        ASSERT_EQ(0, SetupMemImg(image.get(), 4, 1, -1, 0, 1, 0, 1, 1, nullptr));
        ASSERT_EQ(0, CopyBaseImageToMemImg(base.get(), nullptr, image.get(), 0, 0, 4, 1, 0, 0, 0));
        // Alpha 0 counts as transparent, 0x80 as partial and 0xFF as opaque. That gives 0x01 (2
        // transparent), 0x80 (1 partial) and 0x40 (1 opaque).
        EXPECT_EQ((std::vector<uint8_t>{0x01, 0x80, 0x40, 0xC0}), RunRow(image.image, 0));
    }
    // Palette image: the key is an index.
    {
        ScopedBaseImage base;
        MakePaletteRow(base, {5, 5, 1, 2, 5});
        ScopedMemImg image;
        ASSERT_EQ(0, SetupMemImg(image.get(), 5, 1, -1, 5, 1, 1, 0, 1, nullptr));
        ASSERT_EQ(0, CopyBaseImageToMemImg(base.get(), nullptr, image.get(), 0, 0, 5, 1, 0, 0, 1));
        // 0x01 = indices 5, 5; 0x41 = 1, 2; 0x00 = the last 5.
        EXPECT_EQ((std::vector<uint8_t>{0x01, 0x41, 0x00, 0xC0}), RunRow(image.image, 0));
    }
    // 32-bit without alpha compares all 32 bits, and rows end separately:
    // 65 opaque pixels split into 64 and 1.
    {
        ScopedBaseImage base;
        ASSERT_EQ(0, CreateXrgb8BaseImage(65, 2, base.get()));
        for (int x = 0; x < 65; ++x) {
            SetPixel32(base.image, x, 0, 0xFFFF0000);
            SetPixel32(base.image, x, 1, x < 3 ? 0xFF00FF00 : 0xFFFF0000);
        }
        ScopedMemImg image;
        // This key differs from every pixel in the top byte, so nothing matches. Each row is 65
        // opaque pixels: 0x7F (64) + 0x40 (1).
        ASSERT_EQ(0, SetupMemImg(image.get(), 65, 2, -1, 0x0000FF00, 1, 0, 0, 1, nullptr));
        ASSERT_EQ(0, CopyBaseImageToMemImg(base.get(), nullptr, image.get(), 0, 0, 65, 2, 0, 0, 1));
        EXPECT_EQ((std::vector<uint8_t>{0x7F, 0x40, 0xC0}), RunRow(image.image, 0));
        EXPECT_EQ((std::vector<uint8_t>{0x7F, 0x40, 0xC0}), RunRow(image.image, 1));
        // Released early so the holder can be set up again; the destructor's second release does
        // nothing.
        ReleaseMemImg(image.get());
        ASSERT_EQ(0, SetupMemImg(image.get(), 65, 2, -1, 0xFF00FF00, 1, 0, 0, 1, nullptr));
        ASSERT_EQ(0, CopyBaseImageToMemImg(base.get(), nullptr, image.get(), 0, 0, 65, 2, 0, 0, 1));
        EXPECT_EQ((std::vector<uint8_t>{0x7F, 0x40, 0xC0}), RunRow(image.image, 0));
        // Row 1's first three pixels now equal the key: 0x02 (3 transparent) + 0x7D (62 opaque) =
        // 65.
        EXPECT_EQ((std::vector<uint8_t>{0x02, 0x7D, 0xC0}), RunRow(image.image, 1));
    }
}

TEST(MemImgUpload, PartialUploadClearsTheFlags)
{
    ScopedBaseImage base;
    MakeRow32(base, true, {0xFF000000, 0x80000000, 0x00000000, 0xFFFFFFFF});
    ScopedMemImg image;
    ASSERT_EQ(0, SetupMemImg(image.get(), 4, 1, -1, 0, 1, 0, 1, 1, nullptr));
    ASSERT_EQ(0, CopyBaseImageToMemImg(base.get(), nullptr, image.get(), 0, 0, 4, 1, 0, 0, 0));
    EXPECT_EQ(1, image->store->runTableValid);
    EXPECT_EQ(1, image->store->premultipliedValid);
    // Only 2 pixels written at destination x 1, so neither table can be trusted any more.
    ASSERT_EQ(0, CopyBaseImageToMemImg(base.get(), nullptr, image.get(), 0, 0, 2, 1, 1, 0, 0));
    EXPECT_EQ(0, image->store->runTableValid);
    EXPECT_EQ(0, image->store->premultipliedValid);

    // An upload of the whole size through a view that is not the whole store
    // builds nothing either.
    ScopedMemImg big, view;
    ASSERT_EQ(0, SetupMemImg(big.get(), 8, 2, -1, 0, 1, 0, 1, 1, nullptr));
    // The view covers the 4 x 1 region at (4, 1) of the 8 x 2 image.
    DeriveMemImgRect(view.get(), big.get(), 4, 1, 4, 1);
    ASSERT_EQ(0, CopyBaseImageToMemImg(base.get(), nullptr, view.get(), 0, 0, 4, 1, 0, 0, 0));
    EXPECT_EQ(0, big->store->runTableValid);
    // (7, 1) is the view's last pixel and receives the source's last value.
    EXPECT_EQ(0xFFFFFFFFu, GetMemImgPixel(big.get(), 7, 1));

    // Rectangles reaching outside either image are refused and change nothing.
    const int before = image->store->runTableValid;
    // Destination x 1 + width 4 runs past the 4-pixel image.
    EXPECT_EQ(-1, CopyBaseImageToMemImg(base.get(), nullptr, image.get(), 0, 0, 4, 1, 1, 0, 0));
    // Source x 1 + width 4 runs past the 4-pixel source.
    EXPECT_EQ(-1, CopyBaseImageToMemImg(base.get(), nullptr, image.get(), 1, 0, 4, 1, 0, 0, 0));
    EXPECT_EQ(-1, CopyBaseImageToMemImg(base.get(), nullptr, image.get(), 0, 0, 0, 1, 0, 0, 0));
    EXPECT_EQ(before, image->store->runTableValid);
}

TEST(MemImgUpload, PremultipliedPlane)
{
    // Kind 1: each byte x A >> 8, A kept.
    {
        ScopedBaseImage base;
        MakeRow32(base, true, {0x80C86432, 0xFFFFFFFF, 0x00FFFFFF});
        ScopedMemImg image;
        ASSERT_EQ(0, SetupMemImg(image.get(), 3, 1, -1, 0, 1, 0, 1, 1, nullptr));
        ASSERT_EQ(0, CopyBaseImageToMemImg(base.get(), nullptr, image.get(), 0, 0, 3, 1, 0, 0, 0));
        const uint32_t *plane = static_cast<const uint32_t *>(image->alphaPlane);
        EXPECT_EQ(0x80643219u, plane[0]);   // 200, 100, 50 at 128 -> 100, 50, 25
        // 255 x 255 >> 8 = 254, so even full alpha darkens by one step.
        EXPECT_EQ(0xFFFEFEFEu, plane[1]);
        EXPECT_EQ(0x00000000u, plane[2]);
    }
    // Kind 0 with alpha: the 5-, 6- and 5-bit fields x A >> 8, A in bits 16-23.
    {
        ScopedBaseImage base;
        MakeRow32(base, true, {0x80FFFFFF, 0x40FF0000});
        ScopedMemImg image;
        ASSERT_EQ(0, SetupMemImg(image.get(), 2, 1, -1, 0, 0, 0, 1, 1, nullptr));
        ASSERT_EQ(0, CopyBaseImageToMemImg(base.get(), nullptr, image.get(), 0, 0, 2, 1, 0, 0, 0));
        // Kind 0 with alpha stores the 5-6-5 colour in the low 16 bits and alpha in bits 16-23.
        // The top byte reads back as all ones.
        EXPECT_EQ(0xFF80FFFFu, GetMemImgPixel(image.get(), 0, 0));   // spare byte set
        const uint32_t *plane = static_cast<const uint32_t *>(image->alphaPlane);
        // White's 31 and 63 at alpha 128: 31 x 128 >> 8 = 15 and 63 x 128 >> 8 = 31.
        EXPECT_EQ(0x00800000u | 15u << 11 | 31u << 5 | 15u, plane[0]);
        // Red 31 at alpha 64: 31 x 64 >> 8 = 7. Green and blue stay 0.
        EXPECT_EQ(0x00400000u | 7u << 11, plane[1]);
        // Both pixels are partly transparent: one run of 2, code 0x81.
        EXPECT_EQ((std::vector<uint8_t>{0x81, 0xC0}), RunRow(image.image, 0));
    }
}

TEST(MemImgUpload, PaletteEntriesAndTransparentEnable)
{
    ScopedBaseImage base;
    MakePaletteRow(base, {0, 7, 3, 1});
    struct Case {
        int kind;
        uint32_t entry3;
    };
    // Entry 3 is (24, 252, 3).
    const Case cases[] = {{1, 24u << 16 | 252u << 8 | 3u}, {0, (24u >> 3) << 11 | (252u >> 2) << 5 | 3u >> 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        ScopedMemImg image;
        ASSERT_EQ(0, SetupMemImg(image.get(), 4, 1, -1, 0, c.kind, 1, 0, 0, nullptr));
        ASSERT_EQ(0, CopyBaseImageToMemImg(base.get(), nullptr, image.get(), 0, 0, 4, 1, 0, 0, 0));
        const MEMIMGSTORE &s = *image->store;
        // Highest index in the row (7) + 1.
        EXPECT_EQ(8, s.paletteEntriesUsed);
        EXPECT_EQ(0, s.transparentEnable);
        // Palette images store the index, not the colour.
        EXPECT_EQ(3u, GetMemImgPixel(image.get(), 2, 0));
        const size_t bytes = c.kind == 1 ? 4 : 2;
        uint32_t entry = 0, last = 0;
        std::memcpy(&entry, static_cast<uint8_t *>(s.palette) + 3 * bytes, bytes);
        std::memcpy(&last, static_cast<uint8_t *>(s.palette) + 255 * bytes, bytes);
        EXPECT_EQ(c.entry3, entry);
        // Entry 255 is (248, 0, 255), which is non-zero in both kinds, so a conversion of only the
        // used entries would show.
        EXPECT_NE(0u, last);   // all 256 entries are converted
        EXPECT_EQ(0, std::memcmp(s.palette, s.paletteCopy, 256 * bytes));
        // A 1 x 1 upload with the last argument 1 switches transparency on, even though the upload
        // is partial.
        ASSERT_EQ(0, CopyBaseImageToMemImg(base.get(), nullptr, image.get(), 0, 0, 1, 1, 0, 0, 1));
        EXPECT_EQ(1, image->store->transparentEnable);
    }
}

TEST(MemImgUpload, SingleChannelTakesRed)
{
    ScopedBaseImage base;
    // Reds are 0xC8 and 0x01; the other channels must be ignored.
    MakeRow32(base, false, {0xFFC81020, 0xFF0110FF});
    ScopedMemImg gray8, gray16;
    ASSERT_EQ(0, CreateMemImg(gray8.get(), 2, 1, 2));
    ASSERT_EQ(0, CreateMemImgSingleChannel16(gray16.get(), 2, 1));
    ASSERT_EQ(0, CopyBaseImageToMemImg(base.get(), nullptr, gray8.get(), 0, 0, 2, 1, 0, 0, 1));
    ASSERT_EQ(0, CopyBaseImageToMemImg(base.get(), nullptr, gray16.get(), 0, 0, 2, 1, 0, 0, 1));
    EXPECT_EQ(0xC8u, GetMemImgPixel(gray8.get(), 0, 0));
    EXPECT_EQ(0x01u, GetMemImgPixel(gray8.get(), 1, 0));
    EXPECT_EQ(1, gray8->store->transparentEnable);
    // In the 16-bit channel the 8-bit red ends up in the high byte.
    EXPECT_EQ(0xC8u, GetMemImgPixel(gray16.get(), 0, 0) >> 8);
}

// ---- Copies, fills and pixels ------------------------------------------------------------

TEST(MemImgCopy, BetweenImagesConvertsAndClips)
{
    ScopedMemImg src16, dst32, pal;
    ASSERT_EQ(0, CreateMemImg(src16.get(), 4, 4, 0));
    ASSERT_EQ(0, CreateMemImg(dst32.get(), 4, 4, 1));
    // 0xF800 is full red in 5-6-5.
    FillMemImgRect(src16.get(), nullptr, 0xF800);
    FillMemImgRect(dst32.get(), nullptr, 0);
    const RECT part = {2, 1, 6, 6};   // reaches past the source, and above and right of the destination
    // Clipping the source to 4 x 4 leaves x 2-3, y 1-3. Placed at (3, -1), only column 3 and rows
    // 0-1 land inside. Red widens to 0xF80000, with zero low bits.
    CopyMemImgRect(dst32.get(), src16.get(), &part, 3, -1);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(x == 3 && y <= 1 ? 0x00F80000u : 0u, GetMemImgPixel(dst32.get(), x, y) & 0xFFFFFF)
                << x << "," << y;

    // A palette source copies through its own palette.
    ScopedBaseImage base;
    MakePaletteRow(base, {0, 31});
    ASSERT_EQ(0, SetupMemImg(pal.get(), 2, 1, -1, 0, 1, 1, 0, 0, nullptr));
    ASSERT_EQ(0, CopyBaseImageToMemImg(base.get(), nullptr, pal.get(), 0, 0, 2, 1, 0, 0, 0));
    // Success may be any non-negative value.
    EXPECT_LE(0, CopyMemImgRect(dst32.get(), pal.get(), nullptr, 0, 0));
    EXPECT_EQ(0x00F8E01Fu, GetMemImgPixel(dst32.get(), 1, 0) & 0xFFFFFF);   // entry 31 = (248, 224, 31)
}

TEST(MemImgCopy, ToBaseImageOnlyFromPlainColourKinds)
{
    ScopedBaseImage dest;
    ASSERT_EQ(0, CreateXrgb8BaseImage(4, 4, dest.get()));
    struct Case {
        int kind, palette, alpha, result;
    };
    const Case cases[] = {{1, 0, 0, 0}, {0, 0, 0, 0}, {2, 0, 0, -1}, {3, 0, 0, -1}, {1, 1, 0, -1}, {1, 0, 1, -1},
                          {0, 0, 1, -1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " palette " << c.palette << " alpha " << c.alpha);
        ScopedMemImg image;
        ASSERT_EQ(0, SetupMemImg(image.get(), 2, 2, -1, 0, c.kind, c.palette, c.alpha, 0, nullptr));
        // 0x001F is full blue in kind 0. In the other kinds 0xF8 is the blue byte, so a converted
        // copy reads blue 0xF8 either way.
        FillMemImgRect(image.get(), nullptr, c.kind == 0 && !c.palette ? 0x001F : 0x000000F8);
        std::memset(dest.image.pixels, 0, size_t(dest.image.pitch) * 4);
        // The 2 x 2 source lands at (1, 1), so (2, 2) is its bottom-right pixel. (0, 0) lies
        // outside the copy and must stay 0.
        EXPECT_EQ(c.result, CopyMemImgRectToBaseImage(dest.get(), image.get(), 0, 0, 2, 2, 1, 1, 0, 0));
        EXPECT_EQ(c.result == 0 ? 0xF8u : 0u, GetBaseImagePixelArgb(dest.get(), 2, 2) & 0xFF);
        EXPECT_EQ(0u, GetBaseImagePixelArgb(dest.get(), 0, 0) & 0xFFFFFF);
    }
    // Pixels equal to the key are skipped on request; the copy is clipped.
    ScopedMemImg image;
    ASSERT_EQ(0, CreateMemImg(image.get(), 2, 1, 1));
    const RECT left = {0, 0, 1, 1};
    FillMemImgRect(image.get(), nullptr, 0xFF00FF00);
    FillMemImgRect(image.get(), &left, 0xFF0000FF);
    std::memset(dest.image.pixels, 0, size_t(dest.image.pitch) * 4);
    // Pixel 0 equals the key and is skipped. Pixel 1 would land at x 4, past the 4-wide
    // destination, and is clipped.
    EXPECT_LE(0, CopyMemImgRectToBaseImage(dest.get(), image.get(), 0, 0, 2, 1, 3, 0, 0xFF0000FF, 1));
    EXPECT_EQ(0u, GetBaseImagePixelArgb(dest.get(), 3, 0) & 0xFFFFFF);
    ASSERT_EQ(0, CopyMemImgRectToBaseImage(dest.get(), image.get(), 1, 0, 1, 1, 3, 0, 0, 0));
    EXPECT_EQ(0x00FF00u, GetBaseImagePixelArgb(dest.get(), 3, 0) & 0xFFFFFF);
}

TEST(MemImgFill, ClipRectToRectAndFills)
{
    struct Clip {
        RECT r, clip, want;
    };
    // Rectangles are left, top, right, bottom. An inverted one collapses onto its top-left corner
    // instead of being swapped. Edges past the clip are clamped to it.
    const Clip clips[] = {
        {{50, 50, 10, 10}, {0, 0, 100, 100}, {50, 50, 50, 50}},   // inverted: empty, not swapped
        {{-10, -10, 20, 20}, {0, 0, 100, 100}, {0, 0, 20, 20}},
        {{150, 150, 200, 200}, {0, 0, 100, 100}, {100, 100, 100, 100}},
        {{5, 5, 8, 8}, {0, 0, 100, 100}, {5, 5, 8, 8}},
    };
    for (const Clip &c : clips) {
        RECT r = c.r;
        EXPECT_EQ(0, ClipRectToRect(&r, &c.clip));
        EXPECT_EQ(c.want.left, r.left);
        EXPECT_EQ(c.want.top, r.top);
        EXPECT_EQ(c.want.right, r.right);
        EXPECT_EQ(c.want.bottom, r.bottom);
    }

    struct Fill {
        int kind, alpha, palette;
        uint32_t value, read;
    };
    const Fill fills[] = {{0, 0, 0, 0x12345678, 0x5678}, {1, 0, 0, 0x12345678, 0x12345678},
                          {0, 1, 0, 0x12345678, 0x12345678}, {1, 0, 1, 0x1FF, 0xFF}, {2, 0, 0, 0x1FF, 0xFF}};
    for (const Fill &f : fills) {
        SCOPED_TRACE(f.kind);
        ScopedMemImg image;
        ASSERT_EQ(0, SetupMemImg(image.get(), 6, 6, -1, 0, f.kind, f.palette, f.alpha, 0, nullptr));
        FillMemImgRect(image.get(), nullptr, 0);
        // Lies wholly right of the 6-pixel image, so it fills nothing.
        const RECT outside = {6, 0, 9, 6};
        FillMemImgRect(image.get(), &outside, f.value);
        // Clipped to x 4-5, y 0-1.
        const RECT partly = {4, -2, 9, 2};
        FillMemImgRect(image.get(), &partly, f.value);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 6; ++x)
                EXPECT_EQ(x >= 4 && y < 2 ? f.read : 0u, GetMemImgPixel(image.get(), x, y)) << x << "," << y;
    }
}

// ---- Formats, tables and draw state -------------------------------------------------------

TEST(MemImgModule, StaticFormats)
{
    struct Case {
        int kind, alpha, palette, bits, bytes;
        uint32_t red, alphaMask;
    };
    const Case cases[] = {{0, 0, 0, 16, 2, 0xF800, 0},          {0, 0, 1, 8, 1, 0xF800, 0},
                          {0, 1, 0, 32, 4, 0xF800, 0xFF0000},   {1, 0, 0, 32, 4, 0xFF0000, 0},
                          {1, 1, 0, 32, 4, 0xFF0000, 0xFF000000}, {1, 1, 1, 8, 1, 0xFF0000, 0xFF000000},
                          {2, 1, 1, 8, 1, 0xFF, 0xFF},          {3, 0, 0, 16, 2, 0xFFFF, 0xFFFF}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << c.alpha << c.palette);
        const COLORFORMAT *f = GetMemImgColorFormat(c.kind, c.alpha, c.palette);
        ASSERT_NE(nullptr, f);
        // The same pointer each time: the formats are static tables, not per-call copies.
        EXPECT_EQ(f, GetMemImgColorFormat(c.kind, c.alpha, c.palette));
        EXPECT_EQ(c.bits, f->colorBits);
        EXPECT_EQ(c.bytes, f->bytesPerPixel);
        EXPECT_EQ(c.red, f->redMask);
        EXPECT_EQ(c.alphaMask, f->alphaMask);
    }
    // Kind 2 has no spare bits, and the 8-bit grey also shows in greenWidth.
    EXPECT_EQ(0u, GetMemImgColorFormat(2, 0, 0)->spareMask);
    EXPECT_EQ(8, GetMemImgColorFormat(2, 0, 0)->greenWidth);
    EXPECT_EQ(nullptr, GetMemImgColorFormat(4, 0, 0));
    EXPECT_EQ(nullptr, GetMemImgColorFormat(-1, 0, 0));
}

TEST(MemImgModule, BlendTables)
{
    // Fills the shared blend tables that the checks below read.
    ASSERT_EQ(0, InitMemImgModule());
    const MemImgBlendTablesRecord &t = MemImgBlendTables;
    for (int s = 0; s < 64; s += 7)
        for (int d = 0; d < 64; d += 5) {
            EXPECT_EQ(s, t.blend6[63][s][d]);
            EXPECT_EQ(d, t.blend6[0][s][d]);
        }
    // blend6[a][s][d] mixes s and d by a out of 63: (40 x 21 + 10 x 42) / 63 = 20.
    EXPECT_EQ((40 * 21 + 10 * 42) / 63, t.blend6[21][40][10]);
    EXPECT_EQ(255, t.mul[255][255]);
    EXPECT_EQ(127, t.mul[255][127]);
    // mul[a][b] is a x b / 255 truncated, so 254 x 1 / 255 gives 0.
    EXPECT_EQ(0, t.mul[254][1]);
    // diff's second index is d + 255, and the result is a x d / 255.
    EXPECT_EQ(-128, t.diff[128][0]);          // d = -255
    EXPECT_EQ(128, t.diff[128][510]);         // d = 255
    EXPECT_EQ(0, t.diff[128][255]);           // the centre
    EXPECT_EQ(0, t.diff[1][255 - 254]);       // -254 / 255 truncates toward zero
    // Index 254 is d = -1: 255 x -1 / 255 = -1.
    EXPECT_EQ(-1, t.diff[255][255 - 1]);
}

TEST(MemImgModule, BlendGraphTable)
{
    BuildMemImgBlendGraphTable(0, 0);
    // Position 0 with range 0 gives 255 everywhere, and so does range 255.
    for (int i = 0; i < 256; ++i) EXPECT_EQ(255, MemImgDrawState.blendGraphTable[i]);
    BuildMemImgBlendGraphTable(0, 255);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(255, MemImgDrawState.blendGraphTable[i]);
    BuildMemImgBlendGraphTable(255, 0);
    for (int i = 0; i < 255; ++i) EXPECT_EQ(0, MemImgDrawState.blendGraphTable[i]);
    // Only the last entry is 1; all others are 0.
    EXPECT_EQ(1, MemImgDrawState.blendGraphTable[255]);
    // Position 128, range 63: r = 64, a = 128 x 1280 / 256 = 640; v = 4i - 384.
    BuildMemImgBlendGraphTable(128, 63);
    EXPECT_EQ(0, MemImgDrawState.blendGraphTable[96]);
    EXPECT_EQ(4, MemImgDrawState.blendGraphTable[97]);
    EXPECT_EQ(252, MemImgDrawState.blendGraphTable[159]);
    // 4 x 96 - 384 = 0 and 4 x 159 - 384 = 252. At 160 the value 256 is clamped to 255.
    EXPECT_EQ(255, MemImgDrawState.blendGraphTable[160]);
}

TEST(MemImgModule, DrawStateSetters)
{
    // The draw state is global; it is restored at the end so later tests start from the same
    // state.
    const MemImgDrawStateRecord saved = MemImgDrawState;
    const RECT area = {1, 2, 30, 40};
    EXPECT_EQ(0, SetMemImgDrawArea(&area));
    EXPECT_EQ(0, SetMemImgDrawBlendMode(3, 200));
    EXPECT_EQ(0, SetMemImgDrawBright(0x00FF8040));
    EXPECT_EQ(0, std::memcmp(&area, &MemImgDrawState.clipRect, sizeof area));
    EXPECT_EQ(3, MemImgDrawState.blendMode);
    EXPECT_EQ(200, MemImgDrawState.blendParam);
    EXPECT_EQ(0x00FF8040u, MemImgDrawState.brightColor);
    MemImgDrawState = saved;
}

TEST(MemImgModule, ScreenColourCodes)
{
    const GraphicsStateRecord saved = GraphicsState;
    struct Case {
        int hardware, bits, r, g, b;
        uint32_t code;
    };
    // With hardware set, the code is 0xFF followed by R, G, B whatever the bit depth. At 16 bits
    // it is 5-6-5: (0, 255, 8) gives 63 << 5 | 8 >> 3 = 0x07E1.
    const Case cases[] = {{1, 16, 255, 0, 0, 0xFFFF0000}, {0, 16, 255, 0, 0, 0xF800},
                          {0, 32, 255, 0, 0, 0xFFFF0000}, {0, 24, 1, 2, 3, 0xFF010203},
                          {0, 16, 0, 255, 8, 0x07E1},     {1, 32, 0x12, 0x34, 0x56, 0xFF123456}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "hardware " << c.hardware << " bits " << c.bits);
        GraphicsState.hardware = c.hardware;
        GraphicsState.colorBits = c.bits;
        EXPECT_EQ(c.code, PackScreenColor(c.r, c.g, c.b));
    }
    GraphicsState.hardware = 0;
    GraphicsState.colorBits = 16;
    int r = -1, g = -1, b = -1;
    EXPECT_EQ(0, UnpackScreenColor(0xF800, &r, &g, &b));
    EXPECT_EQ(255, r);
    EXPECT_EQ(0, g);
    EXPECT_EQ(0, b);
    // A null green pointer is allowed. Blue 16 of 31 widens to 16 x 255 / 31 = 131.
    EXPECT_EQ(0, UnpackScreenColor(0x0410, &r, nullptr, &b));   // green 32 of 63, blue 16 of 31
    EXPECT_EQ(16 * 255 / 31, b);
    GraphicsState.hardware = 1;
    // In hardware mode the code is unpacked byte by byte.
    EXPECT_EQ(0, UnpackScreenColor(0xFF123456, &r, &g, &b));
    EXPECT_EQ(0x12, r);
    EXPECT_EQ(0x34, g);
    EXPECT_EQ(0x56, b);
    // GraphicsState is global, so it is restored for other tests.
    GraphicsState = saved;
}

// A top-down uncompressed TGA of 32-bit BGRA (or 24-bit BGR) pixels.
std::vector<uint8_t> MakeTga(int depth, int width, int height, const std::vector<uint32_t> &argb)
{
    // 18-byte header: image type 2 (uncompressed true colour), 16-bit little-endian width and
    // height, then depth. Descriptor bit 0x20 puts the first row on top; 0x28 adds 8 alpha bits.
    std::vector<uint8_t> b = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, uint8_t(width), uint8_t(width >> 8), uint8_t(height),
                              uint8_t(height >> 8), uint8_t(depth), uint8_t(depth == 32 ? 0x28 : 0x20)};
    for (uint32_t v : argb)
        for (int k = 0; k < depth / 8; ++k) b.push_back(uint8_t(v >> (8 * k)));
    return b;
}

void WriteBytes(const char *path, const std::vector<uint8_t> &bytes)
{
    std::FILE *f = std::fopen(path, "wb");
    // A failed open returns only from this helper.
    ASSERT_NE(nullptr, f);
    // An empty vector still leaves an empty file, which the truncation loop's first step needs.
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

TEST(MemImgFile, TgaFilesBecomeMemoryImages)
{
    const int blocks = GetAllocationCount();
    // Written to the working directory and removed at the end.
    WriteBytes("memimg-alpha.tga", MakeTga(32, 3, 1, {0x00000000, 0x80FF0000, 0xFF00FF00}));
    WriteBytes("memimg-plain.tga", MakeTga(24, 2, 1, {0x00FF00FF, 0x00102030}));
    {
        ScopedMemImg image;
        // Key 0, kind 1, and 1 as the argument the palette test calls keep.
        ASSERT_EQ(0, CreateMemImgFromFile(L"memimg-alpha.tga", image.get(), 0, 1, 1));
        const MEMIMGSTORE &s = *image->store;
        EXPECT_EQ(1, s.alphaFlag);
        EXPECT_EQ(0, s.paletteFlag);
        EXPECT_EQ(1, s.runTableValid);
        EXPECT_EQ(1, s.premultipliedValid);
        EXPECT_EQ(0x80FF0000u, GetMemImgPixel(image.get(), 1, 0));
        // Alpha 0 is one transparent pixel (0x00), 0x80 one partial pixel, and 0xFF one opaque
        // pixel.
        EXPECT_EQ((std::vector<uint8_t>{0x00, 0x80, 0x40, 0xC0}), RunRow(image.image, 0));
    }
    {
        // The key colour is packed into the kind's format (spare bits set),
        // and -1 takes the default kind.
        ScopedMemImg image;
        SetMemImgDefaultColorType(1);
        // Kind -1 takes the default, set to 1 just before and reset right after.
        ASSERT_EQ(0, CreateMemImgFromFile(L"memimg-plain.tga", image.get(), 0xFF00FF, -1, 0));
        SetMemImgDefaultColorType(0);
        EXPECT_EQ(1, image->store->colorType);
        EXPECT_EQ(0xFFFF00FFu, image->store->transparentColor);
        EXPECT_EQ(1, image->store->transparentEnable);
        // The magenta first pixel matches the key: 0x00, then one opaque pixel, 0x40.
        EXPECT_EQ((std::vector<uint8_t>{0x00, 0x40, 0xC0}), RunRow(image.image, 0));
        ScopedMemImg image16;
        ASSERT_EQ(0, CreateMemImgFromFile(L"memimg-plain.tga", image16.get(), 0xFF00FF, 0, 0));
        // Magenta packed into kind 0's 5-6-5 format.
        EXPECT_EQ(0xF81Fu, image16->store->transparentColor);
        EXPECT_EQ(0xF81Fu, GetMemImgPixel(image16.get(), 0, 0));
    }
    std::remove("memimg-alpha.tga");
    std::remove("memimg-plain.tga");
    EXPECT_EQ(blocks, GetAllocationCount());
}

// An 8-bit BI_RGB BMP with all 256 palette entries, entry i being
// (red i, green 255 - i, blue i * 8); rows given top first, stored bottom-up.
std::vector<uint8_t> MakeBmp8(int width, int height, const std::vector<uint8_t> &indices)
{
    // Rows padded to a multiple of 4: width 5 gives 8.
    const int pitch = (width + 3) / 4 * 4;
    // 1078 = 14 + 40 header bytes + 256 four-byte entries.
    const uint32_t offset = 14 + 40 + 1024, size = offset + uint32_t(pitch * height);
    auto le = [](std::vector<uint8_t> &b, uint32_t v, int bytes) {
        for (int k = 0; k < bytes; ++k) b.push_back(uint8_t(v >> (8 * k)));
    };
    std::vector<uint8_t> b = {'B', 'M'};
    le(b, size, 4);
    le(b, 0, 4);
    le(b, offset, 4);
    le(b, 40, 4);
    le(b, uint32_t(width), 4);
    le(b, uint32_t(height), 4);
    le(b, 1, 2);
    le(b, 8, 2);
    le(b, 0, 4);   // BI_RGB
    le(b, uint32_t(pitch * height), 4);
    le(b, 2835, 4);
    le(b, 2835, 4);
    // All 256 colours declared as used.
    le(b, 256, 4);
    le(b, 0, 4);
    // Written little-endian, each entry lands as B, G, R, 0.
    for (int i = 0; i < 256; ++i) le(b, uint32_t(i) << 16 | uint32_t(255 - i) << 8 | uint32_t(i * 8 & 0xFF), 4);
    // Last row first, with zero padding bytes after each row.
    for (int y = height - 1; y >= 0; --y)
        for (int x = 0; x < pitch; ++x) b.push_back(x < width ? indices[size_t(y * width + x)] : 0);
    return b;
}

// Kept, the palette stays: pixels are the file's indices and the entries
// are converted into the kind; otherwise the pixels are the entries' colours.
TEST(MemImgFile, AnEightBitBmpKeepsItsPaletteOnlyWhenAsked)
{
    const int blocks = GetAllocationCount();
    const std::vector<uint8_t> indices = {1, 2, 3, 4, 200, 5, 6, 7, 8, 9};
    WriteBytes("memimg-palette.bmp", MakeBmp8(5, 2, indices));
    // The colour each kind should hold for palette entry i: 24-bit RGB for kind 1, and the top
    // 5-6-5 bits for kind 0.
    auto colour = [](int kind, uint32_t i) {
        const uint32_t r = i, g = 255 - i, b = i * 8 & 0xFF;
        return kind == 1 ? r << 16 | g << 8 | b : (r >> 3) << 11 | (g >> 2) << 5 | b >> 3;
    };
    for (int kind : {0, 1})
        for (int keep : {1, 0}) {
            SCOPED_TRACE(std::to_string(kind) + " keep " + std::to_string(keep));
            ScopedMemImg image;
            ASSERT_EQ(0, CreateMemImgFromFile(L"memimg-palette.bmp", image.get(), 0, kind, keep));
            const MEMIMGSTORE &s = *image->store;
            EXPECT_EQ(kind, s.colorType);
            EXPECT_EQ(keep, s.paletteFlag);
            EXPECT_EQ(0, s.alphaFlag);
            // Masks off any spare bits that the kind sets above its colour.
            const uint32_t significant = kind == 1 ? 0xFFFFFFu : 0xFFFFu;
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 5; ++x) {
                    const uint32_t index = indices[size_t(y * 5 + x)];
                    EXPECT_EQ(keep ? index : colour(kind, index), GetMemImgPixel(image.get(), x, y) & significant)
                        << x << ", " << y;
                }
            if (keep) {
                // Highest index in the file (200) + 1.
                EXPECT_EQ(201, s.paletteEntriesUsed);
                const size_t bytes = kind == 1 ? 4 : 2;
                for (uint32_t entry : {0u, 7u, 200u, 255u}) {
                    uint32_t value = 0;
                    std::memcpy(&value, static_cast<uint8_t *>(s.palette) + entry * bytes, bytes);
                    EXPECT_EQ(colour(kind, entry), value & significant) << "entry " << entry;
                }
            }
        }
    std::remove("memimg-palette.bmp");
    EXPECT_EQ(blocks, GetAllocationCount());
}

TEST(MemImgFile, MissingAndDamagedFilesFail)
{
    const int blocks = GetAllocationCount();
    MEMIMG image = {};
    // A missing file fails even with the default kind, and the output stays invalid.
    EXPECT_EQ(-1, CreateMemImgFromFile(L"no-such-picture.bmp", &image, 0, -1, 0));
    EXPECT_EQ(0, IsMemImgValid(&image));
    EXPECT_EQ(-1, CreateMemImgFromFile(L"no-such-picture.tga", &image, 0, 5, 0));   // and a bad kind
    EXPECT_EQ(blocks, GetAllocationCount());

    // Truncated at every length and mutated at random: a failure or a
    // picture, never a crash or a leak.
    std::vector<uint32_t> pixels;
    // Twelve distinct pixels, so a damaged byte anywhere changes the picture.
    for (int i = 0; i < 12; ++i) pixels.push_back(0x01000000u * uint32_t(i * 23) + uint32_t(i * 0x10305));
    const std::vector<uint8_t> good = MakeTga(32, 4, 3, pixels);
    uint64_t seed = 0x7A9;
    // Steps below good.size() truncate the file to n bytes. The 40 steps after that overwrite 3
    // random bytes of the whole file.
    for (size_t n = 0; n < good.size() + 40; ++n) {
        std::vector<uint8_t> bytes = good;
        if (n < good.size()) {
            bytes.resize(n);
        } else {
            for (int k = 0; k < 3; ++k) bytes[QnTest::SplitMix(seed) % bytes.size()] = uint8_t(QnTest::SplitMix(seed));
        }
        WriteBytes("memimg-damaged.tga", bytes);
        MEMIMG damaged = {};
        const int result = CreateMemImgFromFile(L"memimg-damaged.tga", &damaged, 0, 1, 1);
        EXPECT_TRUE(result == 0 || result == -1);
        // Below 18 bytes not even the TGA header is complete, so the read must fail.
        if (n < 18) {
            EXPECT_EQ(-1, result) << n;
        }
        // Only a successful read owns a store to release.
        if (result == 0) {
            EXPECT_EQ(0, ReleaseMemImg(&damaged));
        }
        // Checked after every step, so a leak is tied to the length or round that caused it.
        EXPECT_EQ(blocks, GetAllocationCount()) << n;
    }
    std::remove("memimg-damaged.tga");
}
