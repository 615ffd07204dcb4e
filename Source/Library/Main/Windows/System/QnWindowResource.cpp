// The program's resources: which module they are taken from, raw resource
// data, and RT_BITMAP resources split into a header block (the 40-byte
// header followed by the palette, the three colour masks or four zero bytes)
// and a pixel block. Programs call these directly; the menu and the tool bar
// load their resources from the same module. Resources are data from a file
// like any other: a bitmap whose header promises more than the resource holds
// is refused rather than read past its end.

#include "Base/QnCharWide.h"
#include "System/QnWindow.h"
#include "Quarn/QnMemory.h"

#include <cstdint>
#include <cstring>

#include <windows.h>

namespace Quarn {

HMODULE GetResourceModule()
{
    return WindowState.resourceModule != nullptr ? WindowState.resourceModule : GetModuleHandleW(nullptr);
}

int SetResourceModule(HMODULE module)
{
    WindowState.resourceModule = module;
    return 0;
}

HINSTANCE GetInstanceHandle()
{
    return WindowState.instance != nullptr ? WindowState.instance : GetModuleHandleW(nullptr);
}

namespace {

// The locked bytes of a resource; -1 when it is missing or empty.
int LockResourceBytes(const wchar_t *name, const wchar_t *type, const uint8_t **data, DWORD *size)
{
    const HMODULE module = GetResourceModule();
    const HRSRC found = FindResourceW(module, name, type);
    if (found == nullptr) return -1;
    const DWORD bytes = SizeofResource(module, found);
    if (bytes == 0) return -1;
    const HGLOBAL loaded = LoadResource(module, found);
    const void *locked = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (locked == nullptr) return -1;
    *data = static_cast<const uint8_t *>(locked);
    *size = bytes;
    return 0;
}

} // namespace

int LoadResourceDataW(const wchar_t *name, const wchar_t *type, void **data, int *size)
{
    const uint8_t *bytes = nullptr;
    DWORD length = 0;
    if (LockResourceBytes(name, type, &bytes, &length) != 0) return -1;
    if (data != nullptr) *data = const_cast<uint8_t *>(bytes);
    if (size != nullptr) *size = static_cast<int>(length);
    return 0;
}

// Names and types that are ids (at most 0xFFFF) pass unchanged.
int LoadResourceData(const char *name, const char *type, void **data, int *size)
{
    const WideText wideName(IS_INTRESOURCE(name) ? nullptr : name);
    const WideText wideType(IS_INTRESOURCE(type) ? nullptr : type);
    if (wideName.failed() || wideType.failed()) return -1;
    return LoadResourceDataW(IS_INTRESOURCE(name) ? reinterpret_cast<const wchar_t *>(name) : wideName.get(),
                             IS_INTRESOURCE(type) ? reinterpret_cast<const wchar_t *>(type) : wideType.get(), data,
                             size);
}

// ---- Bitmap resources ---------------------------------------------------------------

namespace {

constexpr uint32_t HEADER_BYTES = sizeof(BITMAPINFOHEADER);
constexpr uint32_t MASK_BYTES = 3 * sizeof(uint32_t);

// Where a bitmap resource's parts lie and how large the blocks are.
struct BitmapLayout {
    uint32_t headerBlockBytes;
    uint32_t tableOffset;     // palette or masks in the resource
    uint32_t tableBytes;      // 0: the masks are the defaults
    uint32_t pixelOffset;
    size_t pixelBytes;
    uint32_t defaultMasks[3];
};

// -1 for what is not an uncompressed bitmap or does not fit in the resource.
// Headers longer than 40 bytes hold bit-field masks at byte 40 themselves.
// A bitmap of 16 or 32 bits without masks gets the masks its pixels have
// (5-5-5 and 8-8-8), and its pixels follow the header directly.
int MeasureBitmap(const BITMAPINFOHEADER &h, DWORD resourceBytes, BitmapLayout *layout)
{
    const uint32_t b = h.biBitCount;
    const bool known = b == 1 || b == 4 || b == 8 || b == 16 || b == 24 || b == 32;
    const bool bitFields = h.biCompression == BI_BITFIELDS;
    if (!known || (h.biCompression != BI_RGB && !(bitFields && (b == 16 || b == 32)))) return -1;
    if (h.biSize < HEADER_BYTES || h.biSize > resourceBytes || h.biWidth <= 0 || h.biHeight == 0) return -1;
    const uint64_t height = h.biHeight < 0 ? -static_cast<int64_t>(h.biHeight) : h.biHeight;
    const uint64_t rowBytes = (static_cast<uint64_t>(h.biWidth) * b + 31) / 32 * 4;

    BitmapLayout l = {};
    l.tableOffset = h.biSize;
    if (b <= 8) {
        const uint32_t entries = h.biClrUsed != 0 && h.biClrUsed < (1u << b) ? h.biClrUsed : 1u << b;
        l.headerBlockBytes = HEADER_BYTES + (4u << b);
        l.tableBytes = 4 * entries;
        l.pixelOffset = h.biSize + l.tableBytes;
    } else if (bitFields) {
        l.headerBlockBytes = HEADER_BYTES + MASK_BYTES;
        l.tableOffset = HEADER_BYTES;
        l.tableBytes = MASK_BYTES;
        l.pixelOffset = h.biSize > HEADER_BYTES ? h.biSize : HEADER_BYTES + MASK_BYTES;
    } else if (b == 16 || b == 32) {
        l.headerBlockBytes = HEADER_BYTES + MASK_BYTES;
        l.pixelOffset = h.biSize;
        l.defaultMasks[0] = b == 16 ? 0x7C00 : 0xFF0000;
        l.defaultMasks[1] = b == 16 ? 0x03E0 : 0x00FF00;
        l.defaultMasks[2] = b == 16 ? 0x001F : 0x0000FF;
    } else {
        l.headerBlockBytes = HEADER_BYTES + 4;
        l.pixelOffset = h.biSize;
    }
    const uint64_t pixelBytes = rowBytes * height;
    if (l.tableOffset + static_cast<uint64_t>(l.tableBytes) > resourceBytes) return -1;
    if (pixelBytes > resourceBytes || l.pixelOffset + pixelBytes > resourceBytes) return -1;
    l.pixelBytes = static_cast<size_t>(pixelBytes);
    *layout = l;
    return 0;
}

} // namespace

int LoadBitmapResource(int resourceId, void **headerBlock, void **pixelBlock)
{
    if (headerBlock != nullptr) *headerBlock = nullptr;
    if (pixelBlock != nullptr) *pixelBlock = nullptr;
    const uint8_t *data = nullptr;
    DWORD bytes = 0;
    if (LockResourceBytes(MAKEINTRESOURCEW(resourceId), MAKEINTRESOURCEW(2) /* RT_BITMAP */, &data, &bytes) != 0)
        return -1;
    if (bytes < HEADER_BYTES) return -1;
    BITMAPINFOHEADER header;
    std::memcpy(&header, data, HEADER_BYTES);
    BitmapLayout layout;
    if (MeasureBitmap(header, bytes, &layout) != 0) return -1;

    auto *headerCopy = static_cast<uint8_t *>(QN_ALLOC_ZEROED(layout.headerBlockBytes));
    if (headerCopy == nullptr) return -1;
    header.biSize = HEADER_BYTES;
    std::memcpy(headerCopy, &header, HEADER_BYTES);
    if (layout.tableBytes != 0)
        std::memcpy(headerCopy + HEADER_BYTES, data + layout.tableOffset, layout.tableBytes);
    else if (layout.defaultMasks[0] != 0)
        std::memcpy(headerCopy + HEADER_BYTES, layout.defaultMasks, MASK_BYTES);

    void *pixels = QN_ALLOC(layout.pixelBytes);
    if (pixels == nullptr) {
        QN_FREE(headerCopy);
        return 0;
    }
    std::memcpy(pixels, data + layout.pixelOffset, layout.pixelBytes);
    if (headerBlock != nullptr) *headerBlock = headerCopy;
    else QN_FREE(headerCopy);
    if (pixelBlock != nullptr) *pixelBlock = pixels;
    else QN_FREE(pixels);
    return 0;
}

} // namespace Quarn
