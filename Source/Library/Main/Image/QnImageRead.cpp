// Image reading: the registered readers, the parameter block of a read, the
// dispatch that offers a rewound stream to the program's readers and then to
// the built-in ones, and the read functions with their post-processing
// (mirror, premultiplied alpha or the transparent colour to alpha 0, DIB
// output) and the separate "_a" alpha image. Graph loading and the public
// read wrappers come through here.

#include "Image/QnBaseImage.h"
#include "Base/QnChar.h"
#include "Base/QnMemory.h"

#include <windows.h>

#include <cstring>

namespace Quarn {

// The table is tried in this order after the program's readers. The walk stops at the nullptr
// entry, so new readers belong before it.
const ImageReaderFn DefaultImageReaderTable[] = {
    ReadBmpImage, ReadJpegImage, ReadPngImage, ReadTgaImage, ReadDdsImage, ReadTiffImage, ReadBgraImage, nullptr,
};

namespace {

// The DIB form's BITMAPINFO block: the header and 256 colour entries.
constexpr size_t DIB_INFO_BYTES = 1068;

// A stream over the source of one read; closed exactly once.
struct OpenedStream {
    STREAMACCESS stream{};
    bool open = false;
    OpenedStream(const IMAGELOADPARAM &param, const wchar_t *path, const void *memImage, int memSize, int fromMemory)
    {
        if (fromMemory != 0) {
            // A memory stream takes its operations from param and opens over memImage and memSize.
            stream.ops = param.memStreamOps;
            stream.handle = MemStreamOpen(memImage, memSize);
        } else {
            // A file read with no open function or no path leaves the stream closed, and the read
            // fails.
            if (param.fileAccess.Open == nullptr || path == nullptr) return;
            stream.ops = param.fileStreamOps;
            stream.handle = param.fileAccess.Open(path, 0, 1, 0);
        }
        // Handles 0 and -1 both count as a failed open.
        open = stream.handle != 0 && stream.handle != -1;
    }
    void close()
    {
        // close clears open, so calling it before the destructor does not close the stream a
        // second time.
        if (open) stream.ops.Close(stream.handle);
        open = false;
    }
    ~OpenedStream() { close(); }
};

bool IsExactArgb8(const COLORFORMAT &f)
{
    // Only this exact A8R8G8B8 layout allows each row to be walked as 32-bit words with alpha in
    // the top byte.
    return f.colorBits == 32 && f.bytesPerPixel == 4 && f.floatFlag == 0 && f.spareMask == 0 &&
           f.alphaMask == 0xFF000000u && f.redMask == 0xFF0000 && f.greenMask == 0xFF00 && f.blueMask == 0xFF;
}

// The premultiply step: an image without alpha and the transparent-colour
// flag 1 turns its transparent colour into 0 (the image made A8R8G8B8
// first); anything else is premultiplied.
int PremultiplyStep(const IMAGELOADPARAM &param, BASEIMAGE &image)
{
    // Images that have alpha, or a transparent-colour flag other than 1, are premultiplied. Only
    // alpha-less images with flag 1 take the colour-key path below.
    if (image.format.alphaWidth != 0 || param.transparentToAlpha != 1) return PremultiplyBaseImageAlpha(&image);
    if (DecompressDxtBaseImage(&image, 1) != 0) return -1;
    if (!IsExactArgb8(image.format)) {
        BASEIMAGE argb{};
        // On failure only the new image is freed. The caller still owns the original and frees it.
        if (CreateArgb8BaseImage(image.width, image.height, &argb) != 0 || CopyBaseImageWhole(0, 0, &image, &argb) != 0) {
            FreeBaseImagePixels(&argb);
            return -1;
        }
        FreeBaseImagePixels(&image);
        // The struct copy hands over the new image's pixels, after the old pixels have been freed.
        image = argb;
    }
    // The colour's top byte is forced to 0xFF, so only pixels with alpha byte 0xFF and the
    // matching r, g and b are replaced.
    const uint32_t key = param.transparentColor | 0xFF000000u;
    for (int y = 0; y < image.height; ++y) {
        auto *row = reinterpret_cast<uint32_t *>(static_cast<uint8_t *>(image.pixels) + ptrdiff_t(y) * image.pitch);
        for (int x = 0; x < image.width; ++x)
            if (row[x] == key) row[x] = 0;
    }
    return 0;
}

} // namespace

// Duplicates and null are both rejected, and a full table returns -1. The count goes up only when
// a slot is actually filled.
int AddUserImageReader(UserImageReaderFn reader)
{
    BaseImageModuleStateRecord &s = BaseImageModuleState;
    int free = -1;
    for (int i = 0; i < USER_IMAGE_READER_SLOTS; ++i) {
        if (s.userReaders[i] == reader) return -1;
        if (s.userReaders[i] == nullptr && free < 0) free = i;
    }
    if (free < 0 || reader == nullptr) return -1;
    s.userReaders[free] = reader;
    ++s.userReaderCount;
    return 0;
}

int RemoveUserImageReader(UserImageReaderFn reader)
{
    BaseImageModuleStateRecord &s = BaseImageModuleState;
    for (int i = 0; i < USER_IMAGE_READER_SLOTS; ++i) {
        // Only the first matching slot is cleared. A null reader never matches.
        if (reader != nullptr && s.userReaders[i] == reader) {
            s.userReaders[i] = nullptr;
            --s.userReaderCount;
            return 0;
        }
    }
    return -1;
}

int InitImageLoadParamReaders(IMAGELOADPARAM *param, int headerOnly)
{
    int count = 0;
    // The registered readers are packed to the front in slot order, so empty slots leave no gaps
    // in param.
    for (UserImageReaderFn reader : BaseImageModuleState.userReaders)
        if (reader != nullptr) param->readers[count++] = reader;
    for (int i = count; i < USER_IMAGE_READER_SLOTS; ++i) param->readers[i] = nullptr;
    param->readerCount = count;
    param->headerOnly = headerOnly;
    return 0;
}

// The module's premultiply and transparent-colour settings are copied now. Later changes do not
// affect this parameter block.
int InitImageLoadParam(IMAGELOADPARAM *param, int headerOnly)
{
    InitImageLoadParamReaders(param, headerOnly);
    param->fileAccess = *GetFileAccessFunctions();
    param->fileStreamOps = *GetFileStreamOps();
    param->memStreamOps = *GetMemStreamOps();
    param->premultiply = BaseImageModuleState.premultiplyOnLoad;
    param->transparentToAlpha = BaseImageModuleState.transparentToAlpha;
    param->transparentColor = BaseImageModuleState.transparentColor;
    return 0;
}

int RunImageReaders(const IMAGELOADPARAM *param, STREAMACCESS *stream, BASEIMAGE *image)
{
    std::memset(image, 0, sizeof *image);
    // The program's readers first, never told about header-only reads.
    for (int i = 0; i < param->readerCount && i < USER_IMAGE_READER_SLOTS; ++i) {
        if (param->readers[i] == nullptr) continue;
        // Each attempt starts from a rewound stream and a zeroed image, so fields left by a failed
        // reader cannot carry into the next one.
        stream->ops.Seek(stream->handle, 0, 0, 0);
        std::memset(image, 0, sizeof *image);
        if (param->readers[i](stream, image) == 0) return 0;
    }
    for (const ImageReaderFn *reader = DefaultImageReaderTable; *reader != nullptr; ++reader) {
        stream->ops.Seek(stream->handle, 0, 0, 0);
        std::memset(image, 0, sizeof *image);
        // Only the built-in readers receive the header-only flag.
        if ((*reader)(stream, image, param->headerOnly) == 0) return 0;
    }
    // After every reader has failed, the caller receives a zeroed image.
    std::memset(image, 0, sizeof *image);
    return -1;
}

int ReadImageFromStream(STREAMACCESS *stream, BASEIMAGE *image)
{
    // Only the reader list is filled in. The read gets no file operations, no premultiply and no
    // transparent-colour settings.
    IMAGELOADPARAM param{};
    InitImageLoadParamReaders(&param, 0);
    return RunImageReaders(&param, stream, image);
}

int ReadImageWithParam(const IMAGELOADPARAM *param, const wchar_t *path, const void *memImage, int memSize,
                       int fromMemory, int dibFlag, int mirrorFlag, BASEIMAGE *imageOut, BITMAPINFO **info, void **bits)
{
    BASEIMAGE image{};
    {
        // The scope closes the stream before any post-processing or DIB work begins.
        OpenedStream source(*param, path, memImage, memSize, fromMemory);
        if (!source.open) return -1;
        if (RunImageReaders(param, &source.stream, &image) != 0) return -1;
    }
    // A header-only read skips mirroring and premultiplying.
    if (param->headerOnly == 0) {
        // Mirroring needs plain pixels, so DXT data is decoded first.
        if (mirrorFlag == 1 && (DecompressDxtBaseImage(&image, 1) != 0 || MirrorBaseImageHorizontally(&image) != 0)) {
            FreeBaseImagePixels(&image);
            return -1;
        }
        if (param->premultiply != 0 && PremultiplyStep(*param, image) != 0) {
            FreeBaseImagePixels(&image);
            return -1;
        }
    }
    if (dibFlag == 0) {
        *imageOut = image;
        return 0;
    }
    // With dibFlag set, imageOut is never written. Only info and bits carry the result.
    if (DecompressDxtBaseImage(&image, 1) != 0) {
        FreeBaseImagePixels(&image);
        return -1;
    }
    // The block is zeroed so header fields the conversion leaves alone read as 0.
    auto *block = static_cast<BITMAPINFO *>(QN_ALLOC_ZEROED(DIB_INFO_BYTES));
    if (block == nullptr) {
        FreeBaseImagePixels(&image);
        return -1;
    }
    const int converted = ConvertBaseImageToDib(&image, block, bits, 0, 0);
    if (converted < 0) {
        FreeBaseImagePixels(&image);
        QN_FREE(block);
        *info = nullptr;
        return -1;
    }
    if (converted == 1) FreeBaseImagePixels(&image);   // the bits are a new block; else they are the image's own
    *info = block;
    return 0;
}

void AlphaPathOf(const wchar_t *path, wchar_t (&out)[ALPHA_PATH_UNITS])
{
    int lastDot = -1, length = 0;
    for (; path[length] != 0; ++length)
        if (path[length] == L'.') lastDot = length;
    const int split = lastDot >= 0 ? lastDot : length;
    int n = 0;
    auto put = [&](wchar_t c) {
        // Output past ALPHA_PATH_UNITS - 1 units is dropped, and the terminator always fits.
        if (n < ALPHA_PATH_UNITS - 1) out[n++] = c;
    };
    // The suffix goes before the extension: "dir/pic.png" becomes "dir/pic_a.png", and "pic" with
    // no dot becomes "pic_a".
    for (int i = 0; i < split; ++i) put(path[i]);
    put(L'_');
    put(L'a');
    for (int i = split; i < length; ++i) put(path[i]);
    out[n] = 0;
}

int ReadColorAndAlphaImagesWithParam(const IMAGELOADPARAM *param, const wchar_t *path, const void *memImage,
                                     int memSize, int fromMemory, const void *alphaMemImage, int alphaMemSize,
                                     int alphaKind, BASEIMAGE *color, BASEIMAGE *alpha, int mirrorFlag)
{
    if (ReadImageWithParam(param, path, memImage, memSize, fromMemory, 0, mirrorFlag, color, nullptr, nullptr) != 0)
        return -1;
    // A null alpha target returns 1 once the colour image has been read.
    if (alpha == nullptr) return 1;
    int result = -1;
    // Kind 0 builds the alpha path from a file path and needs a file read. Kind 1 reads alpha from
    // memory. Any other kind reads no alpha and returns 1.
    if (alphaKind == 0 && path != nullptr && fromMemory == 0) {
        wchar_t alphaPath[ALPHA_PATH_UNITS];
        AlphaPathOf(path, alphaPath);
        result = ReadImageWithParam(param, alphaPath, nullptr, 0, 0, 0, mirrorFlag, alpha, nullptr, nullptr);
    } else if (alphaKind == 1) {
        result = ReadImageWithParam(param, nullptr, alphaMemImage, alphaMemSize, 1, 0, mirrorFlag, alpha, nullptr, nullptr);
    }
    // 0 means both images were read and 1 means colour only. A failed alpha read still leaves the
    // colour image with the caller, and only a colour failure returns -1.
    return result == 0 ? 0 : 1;
}

namespace {

int HeaderOnlySize(const wchar_t *path, const void *memImage, int memSize, int fromMemory, int *width, int *height)
{
    IMAGELOADPARAM param{};
    // The full parameter block is used, so the header-only read goes through both the program's
    // readers and the built-in ones.
    InitImageLoadParam(&param, 1);
    BASEIMAGE image{};
    if (ReadImageWithParam(&param, path, memImage, memSize, fromMemory, 0, 0, &image, nullptr, nullptr) != 0) return -1;
    if (width != nullptr) *width = image.width;
    if (height != nullptr) *height = image.height;
    FreeBaseImagePixels(&image);   // a header-only read has no pixels; a program reader may have made some
    return 0;
}

// Narrow paths to UTF-16 in the default encoding, through the stack buffer.
struct WidePath {
    wchar_t buffer[PATH_BUFFER_UNITS];
    const wchar_t *path;
    // path points at the converted text inside buffer, so it is valid only while this object
    // lives.
    explicit WidePath(const char *narrow) : path(PathToWide(narrow, buffer, sizeof buffer)) {}
};

} // namespace

int GetImageFileSize(const wchar_t *path, int *width, int *height)
{
    return HeaderOnlySize(path, nullptr, 0, 0, width, height);
}

int GetImageFileSizeA(const char *path, int *width, int *height)
{
    const WidePath wide(path);
    return GetImageFileSize(wide.path, width, height);
}

int GetImageMemorySize(const void *memImage, int memSize, int *width, int *height)
{
    return HeaderOnlySize(nullptr, memImage, memSize, 1, width, height);
}

int ReadImageWithDefaultParam(const wchar_t *path, const void *memImage, int memSize, int fromMemory, int dibFlag,
                              int mirrorFlag, BASEIMAGE *image, BITMAPINFO **info, void **bits)
{
    IMAGELOADPARAM param{};
    InitImageLoadParam(&param, 0);
    return ReadImageWithParam(&param, path, memImage, memSize, fromMemory, dibFlag, mirrorFlag, image, info, bits);
}

// The narrow path is converted first. Memory reads and DIB output pass through unchanged.
int ReadImageFileA(const char *path, const void *memImage, int memSize, int fromMemory, int dibFlag, int mirrorFlag,
                   BASEIMAGE *image, BITMAPINFO **info, void **bits)
{
    const WidePath wide(path);
    return ReadImageWithDefaultParam(wide.path, memImage, memSize, fromMemory, dibFlag, mirrorFlag, image, info, bits);
}

int ReadImageToBaseImageA(const char *path, const void *memImage, int memSize, int fromMemory, BASEIMAGE *image,
                          int mirrorFlag)
{
    return ReadImageFileA(path, memImage, memSize, fromMemory, 0, mirrorFlag, image, nullptr, nullptr);
}

int ReadImageToBaseImageA2(const char *path, const void *memImage, int memSize, int fromMemory, BASEIMAGE *image,
                           int mirrorFlag)
{
    // This performs exactly the same read as ReadImageToBaseImageA.
    return ReadImageToBaseImageA(path, memImage, memSize, fromMemory, image, mirrorFlag);
}

int ReadImageToBaseImage(const wchar_t *path, const void *memImage, int memSize, int fromMemory, BASEIMAGE *image,
                         int mirrorFlag)
{
    return ReadImageWithDefaultParam(path, memImage, memSize, fromMemory, 0, mirrorFlag, image, nullptr, nullptr);
}

// A file read, with no memory source.
int ReadImageFileToBaseImageA(const char *path, BASEIMAGE *image, int mirrorFlag)
{
    return ReadImageToBaseImageA(path, nullptr, 0, 0, image, mirrorFlag);
}

int ReadImageFileToBaseImage(const wchar_t *path, BASEIMAGE *image, int mirrorFlag)
{
    return ReadImageToBaseImage(path, nullptr, 0, 0, image, mirrorFlag);
}

// A memory read; no path is used.
int ReadImageMemoryToBaseImage(const void *memImage, int memSize, BASEIMAGE *image, int mirrorFlag)
{
    return ReadImageToBaseImage(nullptr, memImage, memSize, 1, image, mirrorFlag);
}

int ReadColorAndAlphaImages(const wchar_t *path, const void *memImage, int memSize, int fromMemory,
                            const void *alphaMemImage, int alphaMemSize, int alphaKind, BASEIMAGE *color,
                            BASEIMAGE *alpha, int mirrorFlag)
{
    IMAGELOADPARAM param{};
    InitImageLoadParam(&param, 0);
    return ReadColorAndAlphaImagesWithParam(&param, path, memImage, memSize, fromMemory, alphaMemImage, alphaMemSize,
                                            alphaKind, color, alpha, mirrorFlag);
}

int ReadColorAndAlphaImagesA(const char *path, const void *memImage, int memSize, int fromMemory,
                             const void *alphaMemImage, int alphaMemSize, int alphaKind, BASEIMAGE *color,
                             BASEIMAGE *alpha, int mirrorFlag)
{
    const WidePath wide(path);
    return ReadColorAndAlphaImages(wide.path, memImage, memSize, fromMemory, alphaMemImage, alphaMemSize, alphaKind,
                                   color, alpha, mirrorFlag);
}

} // namespace Quarn
