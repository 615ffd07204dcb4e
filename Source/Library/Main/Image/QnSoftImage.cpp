// "SoftImage" handles: BASEIMAGEs the engine holds for a program behind
// handles of type 2, made in any preset format or loaded from files and
// memory (on the asynchronous-load workers when that is on), and worked on
// through checked wrappers around the image module's operations: pixels,
// palettes, lines and circles, copies between soft images, text, the screen,
// the desktop, the layered window and the writers. Owns the handle type and
// the module's state; library start-up and end call the module functions,
// programs the rest, and the graphs made from soft images
// (Graphics/QnGraphSoftImage.cpp) look their images up here.

#include "Image/QnImage.h"

#include "Base/QnASyncLoad.h"
#include "Base/QnCharWide.h"
#include "Base/QnHandle.h"
#include "System/QnWindow.h"
#include "Quarn/QnFile.h"
#include "Quarn/QnFont.h"
#include "Quarn/QnGraphics.h"
#include "Quarn/QnImageCodec.h"
#include "Quarn/QnImageRead.h"
#include "Quarn/QnLibraryFlags.h"
#include "Quarn/QnSoftImage.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace Quarn {

// Keeps the engine's soft images as handle records whose only payload is a BASEIMAGE, with
// SoftImageState.setUp guarding the handle type's set-up and tear-down. Nearly every public entry
// resolves its handle through LookupSoftImage inside WithSoftImage or WithSoftImagePair, which
// turn a failed lookup into -1 or null before the image operation runs. Images are made by
// MakeSoftImageWith, which creates the handle first and deletes it if the creator fails. Loads go
// through LoadSoftImageCore, which either queues a job that fills the record later or reads at
// once. The Fast pixel accessors alone skip every check and index the slot table directly.
SoftImageStateRecord SoftImageState;

namespace {

// Length in wchar_t units of the buffer that a queued file load's full path is built in.
constexpr int SOFTIMAGE_PATH_UNITS = 1024;

// Create callback for the handle type: it leaves the record alone and reports success, since the
// Make and Load paths fill the image afterwards.
int CreateNothing(HandleHeader *) { return 0; }

// Delete callback: releases only the pixel block of the record's image, reading the header pointer
// as the whole SOFTIMAGE record.
int FreeSoftImageRecord(HandleHeader *record)
{
    FreeBaseImagePixels(&reinterpret_cast<SOFTIMAGE *>(record)->image);
    return 0;
}

// Finds the registration entry for the soft image type; if none matches it falls back to the
// table's first entry, so InitSoftImageModule always gets a maximum and a name.
const HandleTypeRegistration &SoftImageRegistration()
{
    for (const HandleTypeRegistration &r : HandleTypeRegistrations)
        if (r.type == HANDLE_TYPE_SOFTIMAGE) return r;
    return HandleTypeRegistrations[0];
}

// Runs an operation on the image of a checked handle and gives its result;
// -1 (or null) without it.
template <class Operation> auto WithSoftImage(int softImage, Operation operation)
{
    using Result = decltype(operation(static_cast<BASEIMAGE *>(nullptr)));
    // Result is deduced from the operation itself, so one template serves int-returning and
    // pointer-returning wrappers.
    BASEIMAGE *image = LookupSoftImage(softImage);
    if (image == nullptr) {
        // Chosen at compile time: GetSoftImagePixels on a stale handle yields nullptr,
        // GetSoftImagePitch yields -1; an operation's own -1 cannot be told apart from a bad
        // handle.
        if constexpr (std::is_pointer_v<Result>)
            return static_cast<Result>(nullptr);
        else
            return static_cast<Result>(-1);
    }
    return operation(image);
}

// The same for two handles, both checked before either image is touched.
template <class Operation> int WithSoftImagePair(int source, int dest, Operation operation)
{
    // Both lookups happen before either check, and passing the same handle twice gives the
    // operation one image as both source and destination.
    BASEIMAGE *sourceImage = LookupSoftImage(source);
    BASEIMAGE *destImage = LookupSoftImage(dest);
    if (sourceImage == nullptr || destImage == nullptr) return -1;
    return operation(sourceImage, destImage);
}

// A new handle whose image the creator makes; no handle is left when it fails.
template <class Create> int MakeSoftImageWith(Create create)
{
    // The handle comes first so the creator writes straight into the record's image.
    const int handle = CreateHandle(HANDLE_TYPE_SOFTIMAGE, 0, -1);
    if (handle == -1) return -1;
    auto *record = HandleRecordOfType<SOFTIMAGE>(handle, HANDLE_TYPE_SOFTIMAGE);
    // Any nonzero creator result counts as failure; the handle is deleted so the caller gets -1
    // and no half-made image stays reachable.
    if (record == nullptr || create(&record->image) != 0) {
        DeleteHandle(handle);
        return -1;
    }
    return handle;
}

// The creator is a template argument, so each preset format gets its own instantiation and the
// makers below stay one line each.
template <int (*Create)(int, int, BASEIMAGE *)> int MakeSoftImageOf(int width, int height)
{
    return MakeSoftImageWith([&](BASEIMAGE *image) { return Create(width, height, image); });
}

// ---- Loading ----

// Reads the file (or the memory image when path is null) into the handle's
// image; the handle may be loading, as it is for the load's own job.
int ReadIntoSoftImage(int handle, const wchar_t *path, const void *memImage, int size)
{
    // Fetched by type alone, not through LookupSoftImage, so a load job can fill a handle that is
    // still loading; -1 once the handle is gone.
    auto *record = HandleRecordOfType<SOFTIMAGE>(handle, HANDLE_TYPE_SOFTIMAGE);
    if (record == nullptr) return -1;
    // A non-null path picks the file reader; otherwise the memory reader gets memImage and size.
    const int read = path != nullptr ? ReadImageFileToBaseImage(path, &record->image, 0)
                                     : ReadImageMemoryToBaseImage(memImage, size, &record->image, 0);
    // Any nonzero reader result becomes -1, the convention every caller here checks.
    return read == 0 ? 0 : -1;
}

int LoadFileJob(AsyncLoadItem *item);
int LoadMemoryJob(AsyncLoadItem *item);
using LoadFileArguments = AsyncLoadArguments<int32_t, const wchar_t *>;
using LoadMemoryArguments = AsyncLoadArguments<int32_t, const void *, int32_t>;

// A failed load asks for the handle's deletion before its load ends, so that
// nobody waiting on the load sees the failed handle alive. A handle the
// program deleted meanwhile is not read into: the deletion waits for the
// load, and the lookup above finds nothing once it is gone.
int EndLoadJob(int handle, int result)
{
    if (result != 0) DeleteHandleWhenLoaded(handle);
    // Always ends the load and returns 0; whether it worked is told by the handle surviving, not
    // by this return value.
    EndHandleAsyncLoad(handle);
    return 0;
}

int LoadFileJob(AsyncLoadItem *item)
{
    // Unpacks exactly the handle and full path that LoadSoftImageCore packed for this job.
    const auto [handle, path] = LoadFileArguments::Unpack(item);
    return EndLoadJob(handle, ReadIntoSoftImage(handle, path, nullptr, 0));
}

int LoadMemoryJob(AsyncLoadItem *item)
{
    const auto [handle, memImage, size] = LoadMemoryArguments::Unpack(item);
    // Same as the file job, with the memory image and its size in place of a path.
    return EndLoadJob(handle, ReadIntoSoftImage(handle, nullptr, memImage, size));
}

int LoadSoftImageCore(const wchar_t *path, const void *memImage, int size)
{
    // A load needs a path, or a memory image with a positive size: LoadSoftImageFromMemory(buffer,
    // 0) fails here before any handle exists.
    if (path == nullptr && (memImage == nullptr || size <= 0)) return -1;
    if (WindowState.active == 0 && WindowState.activationInProgress == 0) WaitWhileInactive();
    // Made before reading so the asynchronous path can hand the handle back at once, before its
    // image is filled.
    const int handle = CreateHandle(HANDLE_TYPE_SOFTIMAGE, 0, -1);
    if (handle == -1) return -1;
    if (IsAsyncLoadEnabled()) {
        AsyncLoadItem *item = nullptr;
        if (path != nullptr) {
            // The path is made full before queuing because the job reads it later, on a worker.
            wchar_t fullPath[SOFTIMAGE_PATH_UNITS] = {};
            MakeFullPath(path, fullPath, sizeof fullPath, nullptr);
            item = LoadFileArguments::Pack(LoadFileJob, handle, fullPath);
        } else {
            item = LoadMemoryArguments::Pack(LoadMemoryJob, handle, memImage, size);
        }
        // If the job cannot be queued, nothing would ever fill or end the handle's load, so it is
        // deleted and -1 returned.
        if (QueueHandleAsyncLoad(handle, item) != 0) {
            DeleteHandle(handle);
            return -1;
        }
        return handle;
    }
    // Synchronous path: the image is read now, and a failed read deletes the fresh handle.
    if (ReadIntoSoftImage(handle, path, memImage, size) != 0) {
        DeleteHandle(handle);
        return -1;
    }
    return handle;
}

// Narrow entries run their wide twin on the converted text.
template <class Call> int WithWideText(const char *text, Call call)
{
    // A null text and a failed conversion both give -1 without running the wide entry.
    if (text == nullptr) return -1;
    const WideText wide(text);
    if (wide.get() == nullptr) return -1;
    // The wide buffer lives until call returns, as it is owned by the WideText in this frame.
    return call(wide.get());
}

// The edge image of a text draw: none for -1, else a checked soft image.
bool EdgeImageOf(int edgeSoftImage, BASEIMAGE **edge)
{
    *edge = nullptr;
    // -1 means no edge image and counts as success; any other value must look up as a soft image,
    // otherwise false and the draw stops before the target is touched.
    if (edgeSoftImage == -1) return true;
    *edge = LookupSoftImage(edgeSoftImage);
    return *edge != nullptr;
}

// The fast accessors' pixel: the record in the handle's slot, unchecked.
uint32_t *FastPixel(int softImage, int x, int y)
{
    // No type, range, liveness or format check: the caller must pass a live soft image with 32-bit
    // pixels and in-range coordinates.
    const HandleTypeManager &manager = HandleTypeManagers[HANDLE_TYPE_SOFTIMAGE];
    // The slot index is the handle's low bits under HANDLE_SLOT_BITS.
    auto *record = reinterpret_cast<SOFTIMAGE *>(manager.slots[static_cast<uint32_t>(softImage) & HANDLE_SLOT_BITS]);
    // Row start is pixels plus y times pitch bytes, then x 4-byte pixels; with pitch 400, (3, 2)
    // lands at byte 800 + 12 = 812.
    return reinterpret_cast<uint32_t *>(static_cast<uint8_t *>(record->image.pixels) +
                                        static_cast<ptrdiff_t>(y) * record->image.pitch) +
           x;
}

} // namespace

// ---- The module ---------------------------------------------------------------------------

int InitSoftImageModule()
{
    // A second Init returns -1 and leaves the type as it is.
    if (SoftImageState.setUp) return -1;
    const HandleTypeRegistration &r = SoftImageRegistration();
    // Records are sized for SOFTIMAGE, with the maximum and name taken from the registration
    // table.
    if (InitHandleType(HANDLE_TYPE_SOFTIMAGE, sizeof(SOFTIMAGE), r.maximum, CreateNothing, FreeSoftImageRecord,
                       r.name) != 0)
        return -1;
    // Set only after the handle type has been initialised, so a failed Init can be retried.
    SoftImageState.setUp = 1;
    return 0;
}

int TermSoftImageModule()
{
    // Term without a prior Init returns -1.
    if (!SoftImageState.setUp) return -1;
    SoftImageState.setUp = 0;
    // Images still alive go first, through the delete callback.
    DeleteAllHandles(HANDLE_TYPE_SOFTIMAGE, nullptr);
    // The type is torn down only after all its handles have been deleted.
    TerminateHandleType(HANDLE_TYPE_SOFTIMAGE);
    return 0;
}

// Deletes every soft image but keeps the module and its handle type set up.
int DeleteAllSoftImages() { return DeleteAllHandles(HANDLE_TYPE_SOFTIMAGE, nullptr); }

BASEIMAGE *LookupSoftImage(int softImage)
{
    // Only a record that ReadyHandleRecord accepts for this type yields an image; anything else
    // gives null, which the wrappers report as failure.
    auto *record = ReadyHandleRecord<SOFTIMAGE>(softImage, HANDLE_TYPE_SOFTIMAGE);
    return record != nullptr ? &record->image : nullptr;
}

// ---- Making, loading and deleting ----------------------------------------------------------

int MakeArgb8SoftImage(int width, int height) { return MakeSoftImageOf<CreateArgb8BaseImage>(width, height); }
// The plain maker is the ARGB8 one.
int MakeSoftImage(int width, int height) { return MakeArgb8SoftImage(width, height); }
int MakeXrgb8SoftImage(int width, int height) { return MakeSoftImageOf<CreateXrgb8BaseImage>(width, height); }
int MakeRgb8SoftImage(int width, int height) { return MakeSoftImageOf<CreateRgb8BaseImage>(width, height); }
int MakeR5g6b5SoftImage(int width, int height) { return MakeSoftImageOf<CreateR5g6b5BaseImage>(width, height); }
int MakeX1r5g5b5SoftImage(int width, int height) { return MakeSoftImageOf<CreateX1r5g5b5BaseImage>(width, height); }
int MakeA1r5g5b5SoftImage(int width, int height) { return MakeSoftImageOf<CreateA1r5g5b5BaseImage>(width, height); }
int MakeArgb4SoftImage(int width, int height) { return MakeSoftImageOf<CreateArgb4BaseImage>(width, height); }
int MakeR5g5b5a1SoftImage(int width, int height) { return MakeSoftImageOf<CreateR5g5b5a1BaseImage>(width, height); }
int MakeRgba16fSoftImage(int width, int height) { return MakeSoftImageOf<CreateRgba16fBaseImage>(width, height); }
int MakeRgba32fSoftImage(int width, int height) { return MakeSoftImageOf<CreateRgba32fBaseImage>(width, height); }
// Goes through MakeSoftImageWith with a lambda because the creator takes an extra alphaFlag, which
// MakeSoftImageOf's fixed signature cannot carry.
int MakeRgb332PaletteSoftImage(int width, int height, int alphaFlag)
{
    return MakeSoftImageWith(
        [&](BASEIMAGE *image) { return CreateRgb332PaletteBaseImage(width, height, image, alphaFlag); });
}

int LoadSoftImage(const wchar_t *path) { return LoadSoftImageCore(path, nullptr, 0); }

// The narrow path is converted to wide text, then loaded as the wide entry does.
int LoadSoftImageA(const char *path) { return WithWideText(path, LoadSoftImage); }

int LoadSoftImageFromMemory(const void *memImage, int size)
{
    // A null memory image is rejected here; the size is checked in LoadSoftImageCore.
    if (memImage == nullptr) return -1;
    return LoadSoftImageCore(nullptr, memImage, size);
}

int DeleteSoftImage(int softImage)
{
    // Checked first, so a value that is not a ready soft image handle returns -1 without reaching
    // DeleteHandle.
    if (LookupSoftImage(softImage) == nullptr) return -1;
    return DeleteHandle(softImage);
}

// ---- Questions ---------------------------------------------------------------------------------

int GetSoftImageSize(int softImage, int *width, int *height)
{
    // Each out pointer is optional; a null one is skipped.
    return WithSoftImage(softImage, [&](BASEIMAGE *image) {
        if (width != nullptr) *width = image->width;
        if (height != nullptr) *height = image->height;
        return 0;
    });
}

int GetSoftImagePitch(int softImage)
{
    return WithSoftImage(softImage, [](BASEIMAGE *image) { return image->pitch; });
}

void *GetSoftImagePixels(int softImage)
{
    return WithSoftImage(softImage, [](BASEIMAGE *image) { return image->pixels; });
}

int CheckSoftImageAlpha(int softImage)
{
    return WithSoftImage(softImage, [](BASEIMAGE *image) {
        // Alpha counts only with a nonzero alpha mask and more than one byte per pixel, so a
        // one-byte palette image reports 0 whatever its mask says.
        return image->format.alphaMask != 0 && image->format.bytesPerPixel > 1 ? 1 : 0;
    });
}

int CheckSoftImagePalette(int softImage)
{
    // A palette image is identified by one byte per pixel alone.
    return WithSoftImage(softImage, [](BASEIMAGE *image) { return image->format.bytesPerPixel == 1 ? 1 : 0; });
}

int ClassifySoftImageAlpha(int softImage)
{
    return WithSoftImage(softImage, [](BASEIMAGE *image) { return ClassifyBaseImageAlpha(image); });
}

// ---- Pixels --------------------------------------------------------------------------------------

int ClearSoftImageRect(int softImage, int x, int y, int width, int height)
{
    return WithSoftImage(softImage, [&](BASEIMAGE *image) { return ZeroBaseImageRect(image, x, y, width, height); });
}

int FillSoftImage(int softImage, int r, int g, int b, int a)
{
    return WithSoftImage(softImage, [&](BASEIMAGE *image) { return FillBaseImage(image, r, g, b, a); });
}

int SetSoftImagePixel(int softImage, int x, int y, int r, int g, int b, int a)
{
    return WithSoftImage(softImage,
                         [&](BASEIMAGE *image) { return SetBaseImagePixelRgba(image, x, y, r, g, b, a); });
}

int SetSoftImagePixelF(int softImage, int x, int y, float r, float g, float b, float a)
{
    return WithSoftImage(softImage, [&](BASEIMAGE *image) { return SetBaseImagePixelF(image, x, y, r, g, b, a); });
}

int SetSoftImagePixelIndex(int softImage, int x, int y, int index)
{
    return WithSoftImage(softImage, [&](BASEIMAGE *image) { return SetBaseImagePixelIndex(image, x, y, index); });
}

int GetSoftImagePixel(int softImage, int x, int y, int *r, int *g, int *b, int *a)
{
    return WithSoftImage(softImage,
                         [&](BASEIMAGE *image) { return GetBaseImagePixelRgba(image, x, y, r, g, b, a); });
}

int GetSoftImagePixelF(int softImage, int x, int y, float *r, float *g, float *b, float *a)
{
    return WithSoftImage(softImage, [&](BASEIMAGE *image) { return GetBaseImagePixelF(image, x, y, r, g, b, a); });
}

int GetSoftImagePixelIndex(int softImage, int x, int y)
{
    return WithSoftImage(softImage, [&](BASEIMAGE *image) { return GetBaseImagePixelIndex(image, x, y); });
}

int SetSoftImagePaletteEntry(int softImage, int index, int r, int g, int b, int a)
{
    return WithSoftImage(softImage,
                         [&](BASEIMAGE *image) { return SetBaseImagePaletteEntry(image, index, r, g, b, a); });
}

int GetSoftImagePaletteEntry(int softImage, int index, int *r, int *g, int *b, int *a)
{
    return WithSoftImage(softImage,
                         [&](BASEIMAGE *image) { return GetBaseImagePaletteEntry(image, index, r, g, b, a); });
}

// Only alpha is masked to 8 bits; r, g and b are shifted as given, so they must stay in 0..255: r
// = 256 becomes 0x01000000 and lands in the alpha byte.
void SetSoftImagePixelArgb32Fast(int softImage, int x, int y, int r, int g, int b, int a)
{
    *FastPixel(softImage, x, y) = static_cast<uint32_t>(a & 0xFF) << 24 | static_cast<uint32_t>(r) << 16 |
                                  static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b);
}

// Writes 0 into the top byte; channels must be in 0..255, as for the ARGB setter.
void SetSoftImagePixelXrgb32Fast(int softImage, int x, int y, int r, int g, int b)
{
    *FastPixel(softImage, x, y) =
        static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b);
}

void GetSoftImagePixelArgb32Fast(int softImage, int x, int y, int *r, int *g, int *b, int *a)
{
    // Alpha needs no mask, since shifting a 32-bit value right by 24 leaves only the top byte.
    const uint32_t value = *FastPixel(softImage, x, y);
    *a = static_cast<int>(value >> 24);
    *r = static_cast<int>(value >> 16 & 0xFF);
    *g = static_cast<int>(value >> 8 & 0xFF);
    *b = static_cast<int>(value & 0xFF);
}

// The top byte is read but ignored.
void GetSoftImagePixelRgb32Fast(int softImage, int x, int y, int *r, int *g, int *b)
{
    const uint32_t value = *FastPixel(softImage, x, y);
    *r = static_cast<int>(value >> 16 & 0xFF);
    *g = static_cast<int>(value >> 8 & 0xFF);
    *b = static_cast<int>(value & 0xFF);
}

// ---- Drawing and copying -------------------------------------------------------------------------

int DrawLineSoftImage(int softImage, int x1, int y1, int x2, int y2, int r, int g, int b, int a)
{
    return WithSoftImage(softImage,
                         [&](BASEIMAGE *image) { return DrawLineBaseImage(image, x1, y1, x2, y2, r, g, b, a); });
}

int DrawCircleSoftImage(int softImage, int x, int y, int radius, int r, int g, int b, int a, int fill)
{
    return WithSoftImage(
        softImage, [&](BASEIMAGE *image) { return DrawCircleBaseImage(image, x, y, radius, r, g, b, a, fill); });
}

// Argument order is the source rectangle, the source handle, then the destination position and the
// destination handle.
int BltSoftImage(int sourceX, int sourceY, int width, int height, int source, int destX, int destY, int dest)
{
    return WithSoftImagePair(source, dest, [&](BASEIMAGE *from, BASEIMAGE *to) {
        return CopyBaseImageRect(sourceX, sourceY, width, height, destX, destY, from, to);
    });
}

// Opacity is passed through unchanged; its range is the blend's own.
int BltSoftImageWithAlphaBlend(int sourceX, int sourceY, int width, int height, int source, int destX, int destY,
                               int dest, int opacity)
{
    return WithSoftImagePair(source, dest, [&](BASEIMAGE *from, BASEIMAGE *to) {
        return BlendBaseImageRect(sourceX, sourceY, width, height, destX, destY, from, to, opacity);
    });
}

// r, g, b and a form the key colour passed to the keyed copy.
int BltSoftImageWithTransColor(int sourceX, int sourceY, int width, int height, int source, int destX, int destY,
                               int dest, int r, int g, int b, int a)
{
    return WithSoftImagePair(source, dest, [&](BASEIMAGE *from, BASEIMAGE *to) {
        return CopyBaseImageRectKeyed(sourceX, sourceY, width, height, destX, destY, from, to, r, g, b, a);
    });
}

// The image operations are passed as they are; WithSoftImage deduces their int result type.
int TurnSoftImage180(int softImage) { return WithSoftImage(softImage, TurnBaseImage180); }
int MirrorSoftImage(int softImage) { return WithSoftImage(softImage, MirrorBaseImage); }
int FlipSoftImageVertically(int softImage) { return WithSoftImage(softImage, FlipBaseImageVertically); }

// The edge image is checked before the target, so a bad edge handle fails even with a good target.
int DrawFontTextToSoftImage(int x, int y, const wchar_t *text, int softImage, int edgeSoftImage, int font,
                            int vertical)
{
    BASEIMAGE *edge = nullptr;
    if (!EdgeImageOf(edgeSoftImage, &edge)) return -1;
    return WithSoftImage(softImage, [&](BASEIMAGE *image) {
        return DrawFontTextToBaseImageW(x, y, text, image, edge, font, vertical);
    });
}

// Only the text is converted; the handles and font pass through to the wide entry.
int DrawFontTextToSoftImageA(int x, int y, const char *text, int softImage, int edgeSoftImage, int font,
                             int vertical)
{
    return WithWideText(text, [&](const wchar_t *wide) {
        return DrawFontTextToSoftImage(x, y, wide, softImage, edgeSoftImage, font, vertical);
    });
}

// Same order of checks as the font version, without a font handle.
int DrawDefaultFontTextToSoftImage(int x, int y, const wchar_t *text, int softImage, int edgeSoftImage,
                                   int vertical)
{
    BASEIMAGE *edge = nullptr;
    if (!EdgeImageOf(edgeSoftImage, &edge)) return -1;
    return WithSoftImage(softImage, [&](BASEIMAGE *image) {
        return DrawDefaultFontTextToBaseImageW(x, y, text, image, edge, vertical);
    });
}

int DrawDefaultFontTextToSoftImageA(int x, int y, const char *text, int softImage, int edgeSoftImage, int vertical)
{
    return WithWideText(text, [&](const wchar_t *wide) {
        return DrawDefaultFontTextToSoftImage(x, y, wide, softImage, edgeSoftImage, vertical);
    });
}

// ---- The screen, the desktop and the window ---------------------------------------------------

int DrawSoftImage(int x, int y, int softImage)
{
    // Draws the image at x, y through PutBaseImage.
    return WithSoftImage(softImage, [&](BASEIMAGE *image) { return PutBaseImage(x, y, image); });
}

// The screen rectangle's corners are passed straight to the image module.
int CopyScreenRectToSoftImage(int x1, int y1, int x2, int y2, int softImage)
{
    return WithSoftImage(softImage,
                         [&](BASEIMAGE *image) { return CopyScreenRectToBaseImage(x1, y1, x2, y2, image); });
}

// Like the copy above, but the capture lands at destX, destY in the image.
int CopyScreenRectToSoftImageAt(int x1, int y1, int x2, int y2, int softImage, int destX, int destY)
{
    return WithSoftImage(softImage, [&](BASEIMAGE *image) {
        return CopyScreenRectToBaseImageAt(x1, y1, x2, y2, image, destX, destY);
    });
}

// Desktop rectangle corners and the destination position are passed through unchanged.
int CaptureDesktopToSoftImage(int x1, int y1, int x2, int y2, int softImage, int destX, int destY)
{
    return WithSoftImage(softImage, [&](BASEIMAGE *image) {
        return CaptureDesktopToBaseImage(x1, y1, x2, y2, image, destX, destY);
    });
}

int ShowSoftImageOnLayeredWindow(int softImage)
{
    return WithSoftImage(softImage, [](BASEIMAGE *image) { return ShowBaseImageOnLayeredWindow(image); });
}

// The corners select the part of the image that is shown.
int ShowSoftImageRectOnLayeredWindow(int softImage, int x1, int y1, int x2, int y2)
{
    return WithSoftImage(softImage,
                         [&](BASEIMAGE *image) { return ShowBaseImageRectOnLayeredWindow(image, x1, y1, x2, y2); });
}

int ShowSoftImageOnLayeredWindowKeyed(int softImage)
{
    return WithSoftImage(softImage, [](BASEIMAGE *image) { return ShowBaseImageOnLayeredWindowKeyed(image); });
}

// Keyed form of the rectangle version above.
int ShowSoftImageRectOnLayeredWindowKeyed(int softImage, int x1, int y1, int x2, int y2)
{
    return WithSoftImage(softImage, [&](BASEIMAGE *image) {
        return ShowBaseImageRectOnLayeredWindowKeyed(image, x1, y1, x2, y2);
    });
}

// ---- Saving ----------------------------------------------------------------------------------------

int SaveSoftImageAsBmp(const wchar_t *path, int softImage)
{
    return WithSoftImage(softImage, [&](BASEIMAGE *image) { return SaveBaseImageAsBmp(path, image); });
}

int SaveSoftImageAsBmpA(const char *path, int softImage)
{
    // Narrow saves pass the path straight to the image module's narrow writer; no conversion
    // happens here.
    return WithSoftImage(softImage, [&](BASEIMAGE *image) { return SaveBaseImageAsBmpA(path, image); });
}

int SaveSoftImageAsDds(const wchar_t *path, int softImage)
{
    // The wide DDS save passes two fixed extra arguments that the narrow variant below does not.
    return WithSoftImage(softImage, [&](BASEIMAGE *image) { return SaveBaseImageAsDds(path, image, 0, 1); });
}

int SaveSoftImageAsDdsA(const char *path, int softImage)
{
    return WithSoftImage(softImage, [&](BASEIMAGE *image) { return SaveBaseImageAsDdsA(path, image); });
}

int SaveSoftImageAsJpeg(const wchar_t *path, int softImage, int quality, int reserved)
{
    // Quality and the reserved value go to the JPEG writer unchanged.
    return WithSoftImage(softImage,
                         [&](BASEIMAGE *image) { return SaveBaseImageAsJpeg(path, image, quality, reserved); });
}

int SaveSoftImageAsJpegA(const char *path, int softImage, int quality, int reserved)
{
    return WithSoftImage(softImage,
                         [&](BASEIMAGE *image) { return SaveBaseImageAsJpegA(path, image, quality, reserved); });
}

int SaveSoftImageAsPng(const wchar_t *path, int softImage, int level)
{
    // The level is passed to the PNG writer unchanged.
    return WithSoftImage(softImage, [&](BASEIMAGE *image) { return SaveBaseImageAsPng(path, image, level); });
}

int SaveSoftImageAsPngA(const char *path, int softImage, int level)
{
    return WithSoftImage(softImage, [&](BASEIMAGE *image) { return SaveBaseImageAsPngA(path, image, level); });
}

} // namespace Quarn
