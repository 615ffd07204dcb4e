// Public header of image reading: the parameter block of a read, the
// program's own readers, the reader dispatch over a stream, and the read
// functions that load an image file or a memory image into a BASEIMAGE (or a
// DIB), with the optional separate alpha image.
#pragma once

#include "Quarn/QnImage.h"
#include "QnFile.h"

#include <cstdint>

namespace Quarn {

// A built-in reader: 0 when it recognised the data and filled the image.
// With headerOnly it fills the format and size and allocates no pixels.
using ImageReaderFn = int (*)(STREAMACCESS *stream, BASEIMAGE *image, int headerOnly);
// A reader the program registers; it always reads the whole image.
using UserImageReaderFn = int (*)(STREAMACCESS *stream, BASEIMAGE *image);
constexpr int USER_IMAGE_READER_SLOTS = 10;

struct IMAGELOADPARAM {
    UserImageReaderFn readers[USER_IMAGE_READER_SLOTS];   // registered readers, packed from 0
    int32_t readerCount;
    int32_t headerOnly;
    FILEACCESSFUNCTIONS fileAccess;   // its Open and Close open and close image files
    STREAMOPS fileStreamOps;
    STREAMOPS memStreamOps;
    int32_t premultiply;
    int32_t transparentToAlpha;       // 1: the transparent colour becomes alpha 0 in the premultiply step
    uint32_t transparentColor;        // 0x00RRGGBB
};

// The built-in readers in the order they are tried, ended by a null entry.
extern const ImageReaderFn DefaultImageReaderTable[];

int AddUserImageReader(UserImageReaderFn reader);
int RemoveUserImageReader(UserImageReaderFn reader);
int InitImageLoadParam(IMAGELOADPARAM *param, int headerOnly);
int InitImageLoadParamReaders(IMAGELOADPARAM *param, int headerOnly);

int RunImageReaders(const IMAGELOADPARAM *param, STREAMACCESS *stream, BASEIMAGE *image);
int ReadImageFromStream(STREAMACCESS *stream, BASEIMAGE *image);

// From the file at path, or from the memory image when fromMemory is not 0;
// with dibFlag the result is a BITMAPINFO block and pixel bits (both the
// caller's, freed with TrackedFree).
int ReadImageWithParam(const IMAGELOADPARAM *param, const wchar_t *path, const void *memImage, int memSize,
                       int fromMemory, int dibFlag, int mirrorFlag, BASEIMAGE *image, tagBITMAPINFO **info,
                       void **bits);
// -1 no colour image, 0 both read, 1 the colour image without an alpha image.
// alphaKind 0: the file named after path with "_a" before its last ".";
// 1: the alpha memory image.
int ReadColorAndAlphaImagesWithParam(const IMAGELOADPARAM *param, const wchar_t *path, const void *memImage,
                                     int memSize, int fromMemory, const void *alphaMemImage, int alphaMemSize,
                                     int alphaKind, BASEIMAGE *color, BASEIMAGE *alpha, int mirrorFlag);
int GetImageFileSize(const wchar_t *path, int *width, int *height);
int GetImageFileSizeA(const char *path, int *width, int *height);
int GetImageMemorySize(const void *memImage, int memSize, int *width, int *height);

int ReadImageWithDefaultParam(const wchar_t *path, const void *memImage, int memSize, int fromMemory, int dibFlag,
                              int mirrorFlag, BASEIMAGE *image, tagBITMAPINFO **info, void **bits);
int ReadImageFileA(const char *path, const void *memImage, int memSize, int fromMemory, int dibFlag, int mirrorFlag,
                   BASEIMAGE *image, tagBITMAPINFO **info, void **bits);
int ReadImageToBaseImageA(const char *path, const void *memImage, int memSize, int fromMemory, BASEIMAGE *image,
                          int mirrorFlag);
int ReadImageToBaseImageA2(const char *path, const void *memImage, int memSize, int fromMemory, BASEIMAGE *image,
                           int mirrorFlag);
int ReadImageToBaseImage(const wchar_t *path, const void *memImage, int memSize, int fromMemory, BASEIMAGE *image,
                         int mirrorFlag);
int ReadImageFileToBaseImageA(const char *path, BASEIMAGE *image, int mirrorFlag);
int ReadImageFileToBaseImage(const wchar_t *path, BASEIMAGE *image, int mirrorFlag);
int ReadImageMemoryToBaseImage(const void *memImage, int memSize, BASEIMAGE *image, int mirrorFlag);
int ReadColorAndAlphaImages(const wchar_t *path, const void *memImage, int memSize, int fromMemory,
                            const void *alphaMemImage, int alphaMemSize, int alphaKind, BASEIMAGE *color,
                            BASEIMAGE *alpha, int mirrorFlag);
int ReadColorAndAlphaImagesA(const char *path, const void *memImage, int memSize, int fromMemory,
                             const void *alphaMemImage, int alphaMemSize, int alphaKind, BASEIMAGE *color,
                             BASEIMAGE *alpha, int mirrorFlag);

// The engine's own readers.
int ReadBmpImage(STREAMACCESS *stream, BASEIMAGE *image, int headerOnly);
int ReadTgaImage(STREAMACCESS *stream, BASEIMAGE *image, int headerOnly);
int ReadBgraImage(STREAMACCESS *stream, BASEIMAGE *image, int headerOnly);
int ReadJpegImage(STREAMACCESS *stream, BASEIMAGE *image, int headerOnly);
int ReadPngImage(STREAMACCESS *stream, BASEIMAGE *image, int headerOnly);
int ReadDdsImage(STREAMACCESS *stream, BASEIMAGE *image, int headerOnly);
int ReadTiffImage(STREAMACCESS *stream, BASEIMAGE *image, int headerOnly);

} // namespace Quarn
