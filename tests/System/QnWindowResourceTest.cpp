// The program's resources, compiled from QnWindowServicesTest.rc into this
// test program: raw data by id and by name in both widths, and bitmap
// resources split into header and pixel blocks for every bit depth, with the
// bitmaps that are compressed, cut short or too small refused.

#include "Base/QnHeap.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace Quarn;

namespace {

struct BitmapBlocks {
    void *header = nullptr;
    void *pixels = nullptr;
    ~BitmapBlocks()
    {
        if (header != nullptr) TrackedFree(header);
        if (pixels != nullptr) TrackedFree(pixels);
    }
    const BITMAPINFOHEADER &info() const { return *static_cast<const BITMAPINFOHEADER *>(header); }
    uint32_t word(int index) const
    {
        uint32_t value;
        std::memcpy(&value, static_cast<const uint8_t *>(header) + 40 + 4 * index, 4);
        return value;
    }
    std::vector<uint8_t> pixelBytes(size_t count) const
    {
        const auto *p = static_cast<const uint8_t *>(pixels);
        return std::vector<uint8_t>(p, p + count);
    }
};

TEST(BitmapResource, BlocksFollowTheBitCount)
{
    struct Case {
        int id;
        int bits;
        int headerBlockBytes;
        std::vector<uint32_t> table;   // palette entries or masks after the header
        std::vector<uint8_t> pixels;
    };
    const std::vector<Case> cases = {
        {101, 1, 48, {0x000000, 0xFFFFFF},
         {0x01, 0, 0, 0x80, 0, 0, 0, 0x01, 0xFE, 0xFF, 0xFF, 0x7F, 0x80, 0, 0, 0}},
        // Only two palette entries are stored; the rest of the table is zero
        // and the pixels are found after the two.
        {102, 8, 1064, {0x112233, 0x445566, 0, 0}, {1, 0, 1, 0, 0, 1, 0, 0}},
        {103, 24, 44, {0}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        // No masks stored: the defaults, and the pixels straight after the header.
        {104, 32, 52, {0xFF0000, 0x00FF00, 0x0000FF}, {0, 0, 0xFF, 0, 0xFF, 0, 0, 0}},
        {105, 16, 52, {0xF800, 0x07E0, 0x001F}, {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0, 0, 0}},
        // Colours used beyond what 4 bits allow reads as the full palette.
        {109, 4, 40 + 64, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xABCDEF}, {0xF1, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        BitmapBlocks blocks;
        ASSERT_EQ(LoadBitmapResource(c.id, &blocks.header, &blocks.pixels), 0);
        ASSERT_NE(blocks.header, nullptr);
        ASSERT_NE(blocks.pixels, nullptr);
        // The heap rounds block sizes up a little.
        EXPECT_GE(GetAllocSize(blocks.header, 0), static_cast<uint32_t>(c.headerBlockBytes));
        EXPECT_LT(GetAllocSize(blocks.header, 0), static_cast<uint32_t>(c.headerBlockBytes + 16));
        EXPECT_GE(GetAllocSize(blocks.pixels, 0), c.pixels.size());
        EXPECT_LT(GetAllocSize(blocks.pixels, 0), c.pixels.size() + 16);
        EXPECT_EQ(blocks.info().biSize, 40u);
        EXPECT_EQ(blocks.info().biBitCount, c.bits);
        for (size_t i = 0; i < c.table.size(); ++i) EXPECT_EQ(blocks.word(static_cast<int>(i)), c.table[i]) << i;
        EXPECT_EQ(blocks.pixelBytes(c.pixels.size()), c.pixels);
    }
}

TEST(BitmapResource, TheOneBitRowsAreEightBytesAndTheHeightMayBeNegative)
{
    BitmapBlocks wide;
    ASSERT_EQ(LoadBitmapResource(101, &wide.header, &wide.pixels), 0);
    EXPECT_EQ(wide.info().biWidth, 33);
    EXPECT_EQ(wide.info().biHeight, 2);
    BitmapBlocks topDown;
    ASSERT_EQ(LoadBitmapResource(103, &topDown.header, &topDown.pixels), 0);
    EXPECT_EQ(topDown.info().biHeight, -2);
}

TEST(BitmapResource, WhatIsNotAWholeUncompressedBitmapIsRefused)
{
    // 106 is cut short, 107 run-length encoded, 108 shorter than a header,
    // 200 raw data of another type, 999 missing.
    for (const int id : {106, 107, 108, 200, 999}) {
        SCOPED_TRACE(id);
        const int blocksBefore = GetAllocationCount();
        void *header = reinterpret_cast<void *>(1);
        void *pixels = reinterpret_cast<void *>(1);
        EXPECT_EQ(LoadBitmapResource(id, &header, &pixels), -1);
        EXPECT_EQ(header, nullptr);
        EXPECT_EQ(pixels, nullptr);
        EXPECT_EQ(GetAllocationCount(), blocksBefore);
    }
}

TEST(BitmapResource, ABlockNotAskedForIsNotKept)
{
    const int blocksBefore = GetAllocationCount();
    void *pixels = nullptr;
    ASSERT_EQ(LoadBitmapResource(103, nullptr, &pixels), 0);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(GetAllocationCount(), blocksBefore + 1);
    TrackedFree(pixels);
}

TEST(ResourceData, ByIdAndByNameInBothWidths)
{
    void *data = nullptr;
    int size = 0;
    ASSERT_EQ(LoadResourceDataW(MAKEINTRESOURCEW(201), MAKEINTRESOURCEW(10) /* RT_RCDATA */, &data, &size), 0);
    EXPECT_EQ(std::string(static_cast<const char *>(data), static_cast<size_t>(size)), "hello");
    ASSERT_EQ(LoadResourceData(MAKEINTRESOURCEA(201), MAKEINTRESOURCEA(10), nullptr, &size), 0);
    EXPECT_EQ(size, 5);

    data = nullptr;
    ASSERT_EQ(LoadResourceDataW(L"NAMED", L"BLOB", &data, &size), 0);
    EXPECT_EQ(size, 4);
    EXPECT_STREQ(static_cast<const char *>(data), "xyz");
    data = nullptr;
    ASSERT_EQ(LoadResourceData("named", "blob", &data, nullptr), 0);   // names ignore case
    EXPECT_STREQ(static_cast<const char *>(data), "xyz");
}

TEST(ResourceData, EmptyMissingOrOfAnotherTypeGivesMinusOne)
{
    void *data = reinterpret_cast<void *>(1);
    int size = 7;
    EXPECT_EQ(LoadResourceDataW(MAKEINTRESOURCEW(200), MAKEINTRESOURCEW(10), &data, &size), -1);
    EXPECT_EQ(LoadResourceDataW(MAKEINTRESOURCEW(201), MAKEINTRESOURCEW(2), &data, &size), -1);
    EXPECT_EQ(LoadResourceDataW(L"ABSENT", L"BLOB", &data, &size), -1);
    EXPECT_EQ(LoadResourceData("NAMED", "OTHER", &data, &size), -1);
    EXPECT_EQ(data, reinterpret_cast<void *>(1));
    EXPECT_EQ(size, 7);
}

// Resources come from the module the program names; null goes back to the
// program's own.
TEST(ResourceData, TheResourceModuleIsWhereResourcesComeFrom)
{
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    ASSERT_NE(kernel, nullptr);
    EXPECT_EQ(SetResourceModule(kernel), 0);
    EXPECT_EQ(LoadResourceDataW(MAKEINTRESOURCEW(201), MAKEINTRESOURCEW(10), nullptr, nullptr), -1);
    void *header = nullptr;
    EXPECT_EQ(LoadBitmapResource(101, &header, nullptr), -1);
    EXPECT_EQ(SetResourceModule(nullptr), 0);
    EXPECT_EQ(LoadResourceDataW(MAKEINTRESOURCEW(201), MAKEINTRESOURCEW(10), nullptr, nullptr), 0);
    EXPECT_EQ(GetInstanceHandle(), GetModuleHandleW(nullptr));
}

} // namespace
