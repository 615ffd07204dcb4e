// Public header of the image writers: the JPEG and PNG writers over the
// third-party libraries, the JPEG Exif block, the BMP writer and the DDS
// writer. The readers are entries of the reader table (Quarn/QnImageRead.h).
#pragma once

#include "Quarn/QnImage.h"

namespace Quarn {

// The Exif block (APP1 data from "Exif\0\0" on) of the JPEG file at path, or
// of the memory image when path is null. With a null buffer only its length
// is returned; -1 when there is none or the buffer is too small.
int GetJpegExifData(const wchar_t *path, const void *memImage, int memSize, void *buffer, int bufferSize);
int GetJpegExifDataA(const char *path, void *buffer, int bufferSize);

// The narrow path is used when the wide one is null. Quality 0-100; the last
// argument is not used. 0, or -1 (a file left half written stays on disk).
int SaveJpegFile(const wchar_t *path, const char *narrowPath, BASEIMAGE *image, int quality, int reserved);
int SaveBaseImageAsJpeg(const wchar_t *path, BASEIMAGE *image, int quality, int reserved);
int SaveBaseImageAsJpegA(const char *path, BASEIMAGE *image, int quality, int reserved);
// An RGBA file when the image has alpha, else RGB, 8 bits per channel;
// level is zlib's compression level.
int SavePngFile(const wchar_t *path, const char *narrowPath, BASEIMAGE *image, int level);
int SaveBaseImageAsPng(const wchar_t *path, BASEIMAGE *image, int level);
int SaveBaseImageAsPngA(const char *path, BASEIMAGE *image, int level);

// An uncompressed BMP: 8-bit images with their palette, 16-, 24- and 32-bit
// images as 24-bit rows. -1 (and no file) for compressed and per-channel
// images and other depths.
int SaveBaseImageAsBmp(const wchar_t *path, const BASEIMAGE *image);
int SaveBaseImageAsBmpA(const char *path, const BASEIMAGE *image);

// images holds one image (six for a cube map, in face order) or, with
// mipCount of 2 or more, for each face mipCount images from the largest
// level down; all in the first one's format. DXT images are refused.
int SaveBaseImageAsDds(const wchar_t *path, const BASEIMAGE *images, int cubeFlag, int mipCount);
int SaveBaseImageAsDdsA(const char *path, const BASEIMAGE *image);

} // namespace Quarn
