// Font data files ("FNTF"): a font as pre-rendered glyph images, so that text
// can be drawn in a face the player does not have installed. This source
// loads such files from disk or memory into "Font" handles (at once or as a
// queued load), parses them into the record, hands their glyphs to the glyph
// cache on demand (AddFontGlyphs calls FetchFontDataGlyph) and writes them
// from an installed face (CreateFontDataFile). The device reset re-parses a
// data font from the copy of its file the record keeps.
//
// A file is checked against its own length before anything is read: every
// block, record and image must lie inside it, and a compressed image must
// unpack to exactly its raw size within the decode buffer.

#include "Font/QnFont.h"

#include "Base/QnASyncLoad.h"
#include "Base/QnCharWide.h"
#include "Base/QnLibraryFlags.h"
#include "Base/QnLog.h"
#include "Base/QnMemory.h"
#include "Base/QnRuntime.h"
#include "File/QnArchive_Codec.h"
#include "File/QnFile.h"
#include "File/QnFileOutput.h"
#include "Quarn/QnImage.h"
#include "System/QnWindow.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace Quarn {

namespace {

// Compared against the first four bytes of a file when loading, and written there by
// FontDataWriter::Write.
constexpr char FNTF_MAGIC[4] = {'F', 'N', 'T', 'F'};
constexpr uint32_t FNTF_FILE_HEAD = 24;        // the part of the header stored unpacked
constexpr uint32_t FNTF_HEADER_SIZE = 368;     // the unpacked header before the records
// The UTF-16 face name occupies header bytes 24 to 279, up to the metrics block: 128 units.
constexpr uint32_t FNTF_FACE_NAME = 24;
constexpr uint32_t FNTF_METRICS = 280;
// One byte here selects image type 0, 1 or 2, which indexes ImageTypes.
constexpr uint32_t FNTF_IMAGE_TYPE = 300;
constexpr uint32_t FNTF_GLYPH_MAXIMUM = 0x110000;   // one record per code at most
// Codes are rendered and stored 16 at a time when writing, and the font made for writing asks for
// that many cache cells.
constexpr int FNTF_WRITE_BATCH = 16;
// The initial room for stored images, and the extra added each time the image buffer grows.
constexpr int64_t FNTF_IMAGE_BUFFER = 32 * 1024 * 1024;

// One glyph record of the file.
struct FontDataRecord {
    uint32_t code;
    // 1 when the image is an LZ block, 0 when it is stored raw; any other value fails the load.
    uint8_t compressed;
    uint8_t zero;
    int16_t xOffset;
    int16_t yOffset;
    int16_t advance;
    // A zero width or height means the record has no image, so its offset and pitch go unchecked.
    uint16_t width;
    uint16_t height;
    uint32_t imageOffset;   // from the start of the image data
    // Bytes per row of the raw image; it must be at least MinimumPitch for the image type.
    uint32_t pitch;
    uint8_t reserved[8];
};
static_assert(sizeof(FontDataRecord) == 32 && offsetof(FontDataRecord, imageOffset) == 16 &&
                  offsetof(FontDataRecord, pitch) == 20,
              "a glyph record is the file's 32 bytes");

// The 20 bytes at header offset 280.
struct FontDataMetrics {
    uint16_t thickness;
    uint16_t size;
    uint16_t height;
    uint16_t leadingExtra;
    uint8_t italic;
    uint8_t zero;
    // Must be non-zero; record widths and heights are limited to four times this value.
    uint16_t cellSize;
    uint16_t charSetId;
    // Written from the font's text encoding and loaded back into codePage.
    uint16_t textEncoding;
    uint16_t ascent;
    uint16_t zero2;
};
static_assert(sizeof(FontDataMetrics) == 20, "the metrics block is 20 bytes");

// Image type -> glyph source kind, font type and the narrowest row.
struct ImageTypeRow {
    int kind;
    uint32_t fontType;
};
// Indexed by the header's image type, giving bit images, 4-bit levels or 8-bit levels and the font
// type the record takes.
constexpr ImageTypeRow ImageTypes[] = {
    {GLYPH_KIND_BITS, FONT_TYPE_PLAIN},
    {GLYPH_KIND_NIBBLES, FONT_TYPE_ANTIALIAS_4X4},
    {GLYPH_KIND_LEVELS_256, FONT_TYPE_ANTIALIAS_8X8},
};

// The smallest row in bytes for each image type, at 1, 4 or 8 bits per pixel: width 10 needs 2, 5
// and 10 bytes.
uint64_t MinimumPitch(int imageType, uint64_t width)
{
    return imageType == 0 ? (width + 7) / 8 : imageType == 1 ? (width + 1) / 2 : width;
}

// Reads through memcpy, so an unaligned offset is fine; the value comes out in host byte order.
uint32_t ReadU32(const uint8_t *p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Rounds up to the alignment of std::max_align_t, so pointer tables placed at the result are
// aligned; with 16, 1000 becomes 1008.
size_t AlignUp(size_t value) { return (value + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1); }

// The checked shape of a file: what ParseFontDataFile allocates and fills.
struct FontDataShape {
    // The image data offset, the largest decoded image size, the record count and the count of
    // codes above 0xFFFF, all read from the file's head.
    uint32_t imageOffset, decodeSize, count, wideCount;
    // Decoded and encoded sizes of the packed header block, read from its first eight bytes at
    // offset 24.
    uint32_t blockDecoded, blockEncoded;
};

// The fixed part of a file: magic, counts, the header block inside the file
// and the image data behind it. False for anything else.
bool CheckFileHead(const uint8_t *file, size_t size, FontDataShape *shape)
{
    // Room for the fixed head and one LZ block header is the least a file can have.
    if (file == nullptr || size < FNTF_FILE_HEAD + ARCHIVE_LZ_HEADER_SIZE) return false;
    if (std::memcmp(file, FNTF_MAGIC, 4) != 0) return false;
    FontDataShape s;
    s.imageOffset = ReadU32(file + 8);
    s.decodeSize = ReadU32(file + 12);
    s.count = ReadU32(file + 16);
    s.wideCount = ReadU32(file + 20);
    s.blockDecoded = ReadU32(file + FNTF_FILE_HEAD);
    s.blockEncoded = ReadU32(file + FNTF_FILE_HEAD + 4);
    // More records than codes, or more wide codes than records, are refused.
    if (s.count > FNTF_GLYPH_MAXIMUM || s.wideCount > s.count) return false;
    // The packed block must unpack to exactly the rest of the header plus 32 bytes per record: 10
    // records need 368 - 24 + 320 = 664 bytes.
    const uint64_t needed = FNTF_HEADER_SIZE - FNTF_FILE_HEAD + uint64_t(s.count) * sizeof(FontDataRecord);
    if (s.blockDecoded != needed) return false;
    // The encoded block must fit between offset 24 and the end of the file.
    if (s.blockEncoded < ARCHIVE_LZ_HEADER_SIZE || s.blockEncoded > size - FNTF_FILE_HEAD) return false;
    // The image data must start after the header block and not past the end of the file.
    if (s.imageOffset < FNTF_FILE_HEAD + uint64_t(s.blockEncoded) || s.imageOffset > size) return false;
    *shape = s;
    return true;
}

// Every record against the image data: sizes within four cells, rows at
// least as wide as the type needs, raw images inside the data, compressed
// ones unpacking to their raw size within the decode buffer. The largest
// compressed raw size goes to *decodeNeeded.
bool CheckRecords(const FontDataRecord *records, const FontDataShape &shape, int imageType, int cellSize,
                  const uint8_t *imageData, uint64_t imageBytes, uint32_t *decodeNeeded)
{
    uint32_t wide = 0, largest = 0;
    // Widths and heights above four cells are refused: with a 32-pixel cell the limit is 128.
    const uint32_t limit = 4u * static_cast<uint32_t>(cellSize);
    for (uint32_t i = 0; i < shape.count; ++i) {
        const FontDataRecord &r = records[i];
        // Wide codes are counted and compared with the head's count, which also bounds the list
        // ParseFontDataFile fills.
        if (r.code > 0xFFFF) ++wide;
        if (r.compressed > 1 || r.width > limit || r.height > limit) return false;
        // Empty glyphs carry no image, so their offset and pitch go unchecked.
        if (r.width == 0 || r.height == 0) continue;
        if (r.pitch < MinimumPitch(imageType, r.width)) return false;
        const uint64_t raw = uint64_t(r.pitch) * r.height;
        // Checked before the subtraction so room cannot wrap below zero.
        if (r.imageOffset > imageBytes) return false;
        const uint64_t room = imageBytes - r.imageOffset;
        if (!r.compressed) {
            if (raw > room) return false;
            continue;
        }
        // A compressed image needs at least an LZ header's bytes left in the image data.
        if (room < ARCHIVE_LZ_HEADER_SIZE) return false;
        const uint8_t *block = imageData + r.imageOffset;
        // A compressed block starts with its decoded size, which must equal pitch x height, and
        // its encoded size, which must fit in the remaining image data; the decoded size must also
        // fit the head's decode size.
        if (ReadU32(block) != raw || ReadU32(block + 4) > room || raw > shape.decodeSize) return false;
        // The largest unpacked size sets the single decode buffer that all glyphs share.
        largest = std::max(largest, static_cast<uint32_t>(raw));
    }
    if (wide != shape.wideCount) return false;
    *decodeNeeded = largest;
    return true;
}

// Frees the file block and the decode buffer and nulls both pointers.
void FreeFontData(FontRecord *font)
{
    QN_FREE(font->dataBlock);
    QN_FREE(font->dataWork);
    font->dataBlock = font->dataWork = nullptr;
}

using FontDataFileArguments = AsyncLoadArguments<FontCreateParams, HandleValue, const wchar_t *, int32_t>;
using FontDataMemArguments = AsyncLoadArguments<FontCreateParams, HandleValue, const void *, int32_t, int32_t>;

int FinishQueuedLoad(HandleValue handle, int result)
{
    // A failed load must never become visible as a usable handle.
    if (result != 0) DeleteHandleWhenLoaded(handle);
    // The queued-load state ends whether the load succeeded or not.
    EndHandleAsyncLoad(handle);
    return result;
}

} // namespace

int LoadFontDataFileAsyncCallback(AsyncLoadItem *item)
{
    // Unpacks the arguments queued by LoadFontDataFileWithParams and loads with asyncData set to
    // 1.
    const auto [params, handle, path, edgeSize] = FontDataFileArguments::Unpack(item);
    return FinishQueuedLoad(handle, LoadFontDataFileCore(&params, handle, path, edgeSize, 1));
}

int LoadFontDataMemAsyncCallback(AsyncLoadItem *item)
{
    // Parses the queued memory image with asyncData set to 1.
    const auto [params, handle, image, size, edgeSize] = FontDataMemArguments::Unpack(item);
    return FinishQueuedLoad(handle, ParseFontDataFile(&params, handle, image, size, edgeSize, 1));
}

// ---- Loading ---------------------------------------------------------------------------------------

int LoadFontDataFile(const char *path, int edgeSize)
{
    // Converts the path to wide text; a failed conversion returns -1.
    const WideText wide(path);
    if (wide.failed()) return -1;
    return LoadFontDataFileW(wide.get(), edgeSize);
}

int LoadFontDataFileW(const wchar_t *path, int edgeSize)
{
    FontCreateParams params;
    InitFontCreateParams(&params);
    // Uses default creation parameters, and the load is queued when asynchronous loading is
    // enabled.
    return LoadFontDataFileWithParams(&params, path, edgeSize, IsAsyncLoadEnabled());
}

int LoadFontDataFileWithParams(const FontCreateParams *params, const wchar_t *path, int edgeSize, int async)
{
    // Refused before the font system is set up or without a path.
    if (!FontSystem.initialised || path == nullptr) return -1;
    WaitWhileInactive();
    // The handle exists before loading, so a queued load can return it at once; it is deleted when
    // queuing or a direct load fails.
    const HandleValue handle = CreateHandle(HANDLE_TYPE_FONT, 0, -1);
    if (handle == -1) return -1;
    if (async) {
        AsyncLoadItem *item = FontDataFileArguments::Pack(LoadFontDataFileAsyncCallback, *params, handle, path, edgeSize);
        if (QueueHandleAsyncLoad(handle, item) != 0) {
            DeleteHandle(handle);
            return -1;
        }
        return handle;
    }
    if (LoadFontDataFileCore(params, handle, path, edgeSize, 0) != 0) {
        DeleteHandle(handle);
        return -1;
    }
    return handle;
}

int LoadFontDataFromMemory(const void *image, int size, int edgeSize)
{
    FontCreateParams params;
    InitFontCreateParams(&params);
    return LoadFontDataFromMemoryWithParams(&params, image, size, edgeSize, -1, IsAsyncLoadEnabled());
}

int LoadFontDataFromMemoryWithParams(const FontCreateParams *params, const void *image, int size, int edgeSize,
                                     int handleToReuse, int async)
{
    // size must be positive, and the image is read only up to size bytes.
    if (!FontSystem.initialised || image == nullptr || size <= 0) return -1;
    WaitWhileInactive();
    // handleToReuse is passed on to CreateHandle; the default call passes -1.
    const HandleValue handle = CreateHandle(HANDLE_TYPE_FONT, 0, handleToReuse);
    if (handle == -1) return -1;
    if (async) {
        AsyncLoadItem *item = FontDataMemArguments::Pack(LoadFontDataMemAsyncCallback, *params, handle, image, size,
                                                         edgeSize);
        if (QueueHandleAsyncLoad(handle, item) != 0) {
            DeleteHandle(handle);
            return -1;
        }
        return handle;
    }
    if (ParseFontDataFile(params, handle, image, size, edgeSize, 0) != 0) {
        DeleteHandle(handle);
        return -1;
    }
    return handle;
}

int LoadFontDataFileCore(const FontCreateParams *params, HandleValue handle, const wchar_t *path, int edgeSize,
                         int asyncData)
{
    const intptr_t file = FileAccessOpen(path, 0, 1, 0);
    if (file == 0) return WriteLogFormatUtf16(L"Font Data File Open Error : %s", path);
    // Seeking to the end (origin 2) and telling gives the file size, then the position returns to
    // the start.
    FileAccessSeek(file, 0, 0, 2);
    const int64_t size = FileAccessTell(file);
    FileAccessSeek(file, 0, 0, 0);
    // Empty files and files above INT32_MAX bytes are refused like a failed allocation.
    void *image = size > 0 && size <= INT32_MAX ? QN_ALLOC(static_cast<size_t>(size)) : nullptr;
    if (image == nullptr) {
        FileAccessClose(file);
        return WriteLogFormatUtf16(L"Font Data File Load : Memory Alloc Error : %s", path);
    }
    const size_t read = FileAccessRead(image, 1, static_cast<size_t>(size), file);
    FileAccessClose(file);
    // A short read fails without parsing.
    const int result = read == static_cast<size_t>(size)
                           ? ParseFontDataFile(params, handle, image, static_cast<int>(size), edgeSize, asyncData)
                           : -1;
    // ParseFontDataFile keeps its own copy of the file, so the read buffer is freed on every path.
    QN_FREE(image);
    return result;
}

int ParseFontDataFile(const FontCreateParams *params, HandleValue handle, const void *image, int size, int edgeSize,
                      int asyncData)
{
    FontRecord *font = HandleRecordOfType<FontRecord>(handle, HANDLE_TYPE_FONT);
    if (font == nullptr || size <= 0) return -1;
    // A negative edge size is treated as no edge.
    if (edgeSize < 0) edgeSize = 0;
    const uint8_t *file = static_cast<const uint8_t *>(image);
    FontDataShape shape;
    if (!CheckFileHead(file, static_cast<size_t>(size), &shape)) return -1;

    // One block: the copy of the file, the unpacked header, the code table
    // and the list of records above 0xFFFF.
    const size_t headerBytes = FNTF_FILE_HEAD + size_t(shape.blockDecoded);
    // The file copy sits at offset 0, the header after it at an aligned offset, then the code
    // table and the wide list; a 1000-byte file with 16-byte alignment puts the header at 1008.
    const size_t headerAt = AlignUp(static_cast<size_t>(size));
    const size_t tableAt = AlignUp(headerAt + headerBytes);
    // The code table holds FONT_CODE_TABLE_SIZE record pointers indexed by codes up to 0xFFFF.
    const size_t wideAt = tableAt + FONT_CODE_TABLE_SIZE * sizeof(FontDataRecord *);
    const size_t total = wideAt + size_t(shape.wideCount) * sizeof(FontDataRecord *);
    uint8_t *block = static_cast<uint8_t *>(QN_ALLOC(total));
    if (block == nullptr) return -1;
    std::memcpy(block, file, static_cast<size_t>(size));
    uint8_t *header = block + headerAt;
    // The packed block in the copy unpacks into the header after its first 24 bytes; anything
    // other than exactly blockDecoded bytes fails the load.
    if (DecodeArchiveLzBounded(block + FNTF_FILE_HEAD, shape.blockEncoded, header + FNTF_FILE_HEAD,
                               shape.blockDecoded) != static_cast<int>(shape.blockDecoded)) {
        QN_FREE(block);
        return -1;
    }
    // The head is copied in front, so header offsets such as 280 and 300 match the file's header
    // layout.
    std::memcpy(header, block, FNTF_FILE_HEAD);

    FontDataMetrics metrics;
    std::memcpy(&metrics, header + FNTF_METRICS, sizeof metrics);
    const int imageType = header[FNTF_IMAGE_TYPE];
    // Records follow the 368-byte header; the block size check makes exactly count of them fit.
    const FontDataRecord *records = reinterpret_cast<const FontDataRecord *>(header + FNTF_HEADER_SIZE);
    const uint8_t *imageData = block + shape.imageOffset;
    uint32_t decodeNeeded = 0;
    // Image types above 2 and a zero cell size are refused first, because the record check depends
    // on both.
    if (imageType > 2 || metrics.cellSize == 0 ||
        !CheckRecords(records, shape, imageType, metrics.cellSize, imageData, uint64_t(size) - shape.imageOffset,
                      &decodeNeeded)) {
        QN_FREE(block);
        return -1;
    }
    // One decode buffer for the largest unpacked image, or none when nothing is compressed.
    void *work = decodeNeeded > 0 ? QN_ALLOC(decodeNeeded) : nullptr;
    if (decodeNeeded > 0 && work == nullptr) {
        QN_FREE(block);
        return -1;
    }

    auto **table = reinterpret_cast<const FontDataRecord **>(block + tableAt);
    auto **wide = reinterpret_cast<const FontDataRecord **>(block + wideAt);
    // Codes without a record stay null, which FetchFontDataGlyph reports as missing.
    std::fill(table, table + FONT_CODE_TABLE_SIZE, nullptr);
    for (uint32_t i = 0, w = 0; i < shape.count; ++i) {
        // A code listed twice keeps its last record in the table, while in the wide list the first
        // match wins.
        if (records[i].code <= 0xFFFF) table[records[i].code] = &records[i];
        else wide[w++] = &records[i];
    }

    // From here the record owns the block and the decode buffer; the failure path below frees them
    // with FreeFontData.
    font->fromDataFile = 1;
    font->dataBlock = block;
    font->dataImageSize = size;
    font->dataHeader = header;
    font->dataGlyphs = const_cast<FontDataRecord *>(records);
    font->dataImage = block + shape.imageOffset;
    font->dataImageBytes = size - static_cast<int32_t>(shape.imageOffset);
    font->dataImageKind = ImageTypes[imageType].kind;
    font->dataCodeTable = table;
    font->dataWideGlyphs = wide;
    font->dataWideCount = static_cast<int32_t>(shape.wideCount);
    font->dataWork = work;
    font->dataWorkSize = static_cast<int32_t>(decodeNeeded);

    // Bit 0 marks an edge when edgeSize is positive, on top of the font type taken from the image
    // type.
    font->typeFlags = ImageTypes[imageType].fontType | (edgeSize > 0 ? 1u : 0u);
    font->edgeSize = edgeSize;
    font->thickness = metrics.thickness;
    font->size = metrics.size;
    font->height = metrics.height;
    font->leadingExtra = metrics.leadingExtra;
    font->italic = metrics.italic;
    font->cellSize = metrics.cellSize;
    font->charSetId = metrics.charSetId;
    font->codePage = metrics.textEncoding;
    font->ascent = metrics.ascent;
    font->charSpacing = 0;
    font->lineSpacingSet = 0;
    font->lineSpacing = 0;
    font->textEncoding = -1;
    font->lostFlag = nullptr;
    // The face name field holds up to 128 UTF-16 units; the copy is also limited to the record's
    // buffer, and its last unit is forced to 0.
    const size_t nameUnits = std::min<size_t>(FONT_FACE_NAME_UNITS, (FNTF_METRICS - FNTF_FACE_NAME) / 2);
    std::memcpy(font->faceNameW, header + FNTF_FACE_NAME, nameUnits * 2);
    font->faceNameW[nameUnits - 1] = 0;
    // The narrow face name is converted from the UTF-16 copy.
    TranscodeText(font->faceNameW, ENCODING_UTF16LE, font->faceName, sizeof font->faceName, GetNarrowTextEncoding());

    // A failure in either GDI font creation or cache set-up undoes both the cache and the file
    // data.
    if (CreateGdiFont(params, font, 0) != 0 || SetupFontGlyphCache(params, font, asyncData) != 0) {
        ReleaseFontGlyphCache(font);
        FreeFontData(font);
        return -1;
    }
    return 0;
}

// Frees the file block and decode buffer of a data font.
void ReleaseFontData(FontRecord *font) { FreeFontData(font); }

// ---- Glyphs ---------------------------------------------------------------------------------------

int FetchFontDataGlyph(FontRecord *font, FontGlyphEntry *entry, uint32_t code, int uploadNow)
{
    // Finds the code's record through the direct table for codes up to 0xFFFF and a linear search
    // of the wide list otherwise; a missing code fails the fetch, and AddFontGlyphs then moves to
    // the next code.
    const FontDataRecord *record = nullptr;
    if (code <= 0xFFFF) {
        record = static_cast<const FontDataRecord *const *>(font->dataCodeTable)[code];
    } else {
        const auto *const *wide = static_cast<const FontDataRecord *const *>(font->dataWideGlyphs);
        for (int i = 0; i < font->dataWideCount && record == nullptr; ++i)
            if (wide[i]->code == code) record = wide[i];
    }
    if (record == nullptr) return -1;
    const uint8_t *pixels = nullptr;
    if (record->width != 0 && record->height != 0) {
        pixels = static_cast<const uint8_t *>(font->dataImage) + record->imageOffset;
        if (record->compressed) {
            // Checked at load: the block lies in the image data and unpacks
            // to pitch x height bytes, no more than the decode buffer.
            const size_t room = static_cast<size_t>(font->dataImageBytes) - record->imageOffset;
            // Decodes into the shared buffer, so the next compressed glyph overwrites these
            // pixels.
            if (DecodeArchiveLzBounded(pixels, room, font->dataWork, static_cast<size_t>(font->dataWorkSize)) < 0)
                return -1;
            pixels = static_cast<const uint8_t *>(font->dataWork);
        }
    }
    // A glyph without an image is passed as empty with null pixels, along with its offsets and
    // advance.
    return StoreGlyphInCache(font, entry, code, pixels == nullptr, font->dataImageKind, pixels, record->width,
                             record->height, static_cast<int>(record->pitch), record->xOffset, record->yOffset,
                             record->advance, uploadNow);
}

// ---- Writing ---------------------------------------------------------------------------------------

namespace {

// The codes to write: those of the text in the font's encoding, each once,
// in order; every code from 1 to 0xFFFF without a text.
std::vector<uint32_t> CodesToWrite(const char *characters, int font)
{
    std::vector<uint32_t> codes;
    if (characters == nullptr) {
        // No text means every code from 1 to 0xFFFF, 65,535 codes, in order.
        for (uint32_t c = 1; c <= 0xFFFF; ++c) codes.push_back(c);
        return codes;
    }
    const TextEncoding encoding = QueryFontTextEncoding(font);
    // One flag per possible code keeps each code once, in order of first appearance.
    std::vector<bool> listed(FNTF_GLYPH_MAXIMUM);
    for (const char *p = characters;;) {
        int bytes = 0;
        const uint32_t code = ReadCharCode(p, encoding, &bytes);
        // Reading stops at the first zero code or at a character that takes no bytes.
        if (code == 0 || bytes <= 0) break;
        p += bytes;
        const uint32_t utf32 = TranscodeChar(code, encoding, ENCODING_UTF32LE);
        // Codes that convert to 0 or to a value past the last code point are skipped.
        if (utf32 == 0 || utf32 >= FNTF_GLYPH_MAXIMUM || listed[utf32]) continue;
        listed[utf32] = true;
        codes.push_back(utf32);
    }
    return codes;
}

// A growing tracked buffer.
struct WriteBuffer {
    // size is the allocated byte count and used the bytes written so far; the destructor frees
    // data.
    uint8_t *data = nullptr;
    int64_t size = 0, used = 0;
    ~WriteBuffer() { QN_FREE(data); }
    bool Reserve(int64_t bytes)
    {
        // Allocates zeroed memory; requests above INT32_MAX are refused.
        if (bytes > INT32_MAX) return false;
        data = static_cast<uint8_t *>(QN_ALLOC_ZEROED(static_cast<size_t>(bytes)));
        size = data != nullptr ? bytes : 0;
        return data != nullptr;
    }
    bool Grow(int64_t bytes)
    {
        if (bytes > INT32_MAX) return false;
        uint8_t *grown = static_cast<uint8_t *>(QN_ALLOC_ZEROED(static_cast<size_t>(bytes)));
        if (grown == nullptr) return false;
        // Only the used bytes are copied, and the rest of the larger buffer stays zero.
        std::memcpy(grown, data, static_cast<size_t>(used));
        QN_FREE(data);
        data = grown;
        size = bytes;
        return true;
    }
};

// The glyph's pixels packed as the image type stores them, read by alpha
// from the cache cell one pixel inside its corner.
void PackGlyph(FontRecord *font, const FontGlyphEntry *glyph, int imageType, uint8_t *out, int pitch)
{
    // The glyph is read from one pixel inside its cell's top-left corner in the cache image:
    // column 2, row 3 of 32-pixel cells starts at (65, 97).
    const int left = glyph->column * font->cellSize + 1, top = glyph->row * font->cellSize + 1;
    // Rows start zeroed because the packing below ORs pixels in.
    std::memset(out, 0, static_cast<size_t>(pitch) * glyph->height);
    for (int y = 0; y < glyph->height; ++y)
        for (int x = 0; x < glyph->width; ++x) {
            int r = 0, g = 0, b = 0, a = 0;
            GetBaseImagePixelRgba(&font->cacheImage, left + x, top + y, &r, &g, &b, &a);
            uint8_t *row = out + static_cast<size_t>(y) * pitch;
            if (imageType == 0) {
                // Type 0 stores one bit per pixel, leftmost pixel in the high bit, set for any
                // non-zero alpha; x = 10 sets 0x20 in byte 1.
                if (a != 0) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
            } else if (imageType == 1) {
                // Type 1 stores the top 4 alpha bits, even x in the high nibble and odd x in the
                // low one; alpha 0xB7 at x = 5 puts 0xB in the low nibble of byte 2.
                row[x >> 1] |= static_cast<uint8_t>((a >> 4) << ((x & 1) ? 0 : 4));
            } else {
                // Type 2 stores the alpha byte itself.
                row[x] = static_cast<uint8_t>(a);
            }
        }
}

// What makes two stored images the same: the record's flag and metrics and
// the stored bytes.
uint64_t ImageKey(const FontDataRecord &r, const uint8_t *bytes, size_t size)
{
    // A 64-bit xor-multiply hash; equal keys only mark candidates, and Add compares the bytes
    // before sharing an image.
    uint64_t h = 0xCBF29CE484222325ull;
    const auto mix = [&](const void *p, size_t n) {
        const uint8_t *b = static_cast<const uint8_t *>(p);
        for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 0x100000001B3ull;
    };
    mix(&r.compressed, 1);
    // Ten bytes from xOffset cover xOffset, yOffset, advance, width and height, leaving out code
    // and imageOffset.
    mix(&r.xOffset, 10);
    mix(bytes, size);
    return h;
}

// Collects records and stored images for CreateFontDataFile: Reserve comes first, then Add for
// each glyph, then a single Write.
class FontDataWriter {
public:
    FontDataWriter(FontRecord *font, int imageType) : font_(font), imageType_(imageType) {}

    // Adds one glyph; false when memory ran out (logged).
    bool Add(const FontGlyphEntry *glyph, uint32_t code)
    {
        FontDataRecord r = {};
        r.code = code;
        r.xOffset = glyph->xOffset;
        r.yOffset = glyph->yOffset;
        r.advance = glyph->advance;
        r.width = glyph->width;
        r.height = glyph->height;
        // Rows are packed at the minimum pitch for the type, so equal widths give equal pitches
        // within one file.
        r.pitch = static_cast<uint32_t>(MinimumPitch(imageType_, glyph->width));
        const size_t raw = size_t(r.pitch) * glyph->height;
        const uint8_t *stored = nullptr;
        size_t storedSize = 0;
        if (raw > 0) {
            // The scratch holds the packed image followed by room for the LZ output; it is
            // replaced by a larger one only when a glyph needs more than it has.
            if (scratch_.size() < raw * 3 + ARCHIVE_LZ_HEADER_SIZE + 0x8000) {
                scratch_.clear();
                scratch_.shrink_to_fit();
                try {
                    scratch_.resize(raw * 3 + ARCHIVE_LZ_HEADER_SIZE + 0x8000);
                } catch (...) {
                    WriteLogTextUtf16(L"フォントデータ画像一時記憶用メモリの確保に失敗しました\n");
                    return false;
                }
            }
            uint8_t *packed = scratch_.data();
            uint8_t *compressed = packed + raw;
            PackGlyph(font_, glyph, imageType_, packed, static_cast<int>(r.pitch));
            const int encoded = EncodeArchiveLz(packed, static_cast<int>(raw), compressed);
            // The compressed form is kept only when it is smaller than the raw image.
            r.compressed = encoded > 0 && static_cast<size_t>(encoded) < raw;
            stored = r.compressed ? compressed : packed;
            storedSize = r.compressed ? static_cast<size_t>(encoded) : raw;
            // decodeSize_ tracks the largest raw size among compressed images, the size the reader
            // checks every compressed image against.
            if (r.compressed) decodeSize_ = std::max(decodeSize_, static_cast<uint32_t>(raw));
            const uint64_t key = ImageKey(r, stored, storedSize);
            bool shared = false;
            // Among records with the same key, one whose flag, metrics, stored size and stored
            // bytes all match lends its image offset, so an identical image is stored only once.
            for (auto [it, end] = seen_.equal_range(key); it != end && !shared; ++it) {
                const FontDataRecord &earlier = records_[it->second];
                const size_t earlierSize = storedSizes_[it->second];
                shared = earlier.compressed == r.compressed && std::memcmp(&earlier.xOffset, &r.xOffset, 10) == 0 &&
                         earlierSize == storedSize &&
                         std::memcmp(images_.data + earlier.imageOffset, stored, storedSize) == 0;
                if (shared) r.imageOffset = earlier.imageOffset;
            }
            if (!shared) {
                // When the image buffer is full it grows by twice this image plus 32 MiB.
                if (images_.used + int64_t(storedSize) > images_.size &&
                    !images_.Grow(images_.size + 2 * int64_t(storedSize) + FNTF_IMAGE_BUFFER)) {
                    WriteLogTextUtf16(L"フォントデータファイルヘッダ情報一時記憶用メモリの拡張に失敗しました\n");
                    return false;
                }
                r.imageOffset = static_cast<uint32_t>(images_.used);
                std::memcpy(images_.data + images_.used, stored, storedSize);
                images_.used += int64_t(storedSize);
                // Only records whose images were stored are entered for later sharing.
                seen_.emplace(key, records_.size());
            }
        }
        // Empty glyphs still get a record, with no image and a stored size of 0.
        records_.push_back(r);
        storedSizes_.push_back(storedSize);
        if (code > 0xFFFF) ++wideCount_;
        return true;
    }

    bool Reserve(size_t count)
    {
        // Three times the header with 32 bytes per record: room for the unpacked header and
        // records and, behind them, the LZ output that Write places there.
        headerSize_ = 3 * (int64_t(FNTF_HEADER_SIZE) + 32 * int64_t(count));
        if (!header_.Reserve(headerSize_) || !images_.Reserve(FNTF_IMAGE_BUFFER)) {
            WriteLogTextUtf16(L"フォントデータファイルヘッダ情報一時記憶用メモリの確保に失敗しました\n");
            return false;
        }
        return true;
    }

    // The whole file; -1 (logged) when it cannot be created.
    int Write(const wchar_t *path)
    {
        uint8_t *h = header_.data;
        // Of this buffer only the part from offset 24 is written, as the packed block; the file's
        // head is built separately below.
        std::memcpy(h, FNTF_MAGIC, 4);
        FontDataMetrics m = {};
        m.thickness = font_->thickness;
        m.size = font_->size;
        m.height = font_->height;
        m.leadingExtra = font_->leadingExtra;
        m.italic = font_->italic;
        m.cellSize = font_->cellSize;
        m.charSetId = font_->charSetId;
        m.textEncoding = static_cast<uint16_t>(QueryFontTextEncoding(font_->header.handle));
        m.ascent = font_->ascent;
        std::memcpy(h + FNTF_METRICS, &m, sizeof m);
        h[FNTF_IMAGE_TYPE] = static_cast<uint8_t>(imageType_);
        // The face name goes into bytes 24 to 277 at most, leaving the last two bytes before the
        // metrics zero.
        std::memcpy(h + FNTF_FACE_NAME, font_->faceNameW,
                    std::min<size_t>(sizeof font_->faceNameW, FNTF_METRICS - FNTF_FACE_NAME - 2));
        std::memcpy(h + FNTF_HEADER_SIZE, records_.data(), records_.size() * sizeof(FontDataRecord));
        // The same size the reader expects as blockDecoded: 344 plus 32 per record.
        const int unpacked = static_cast<int>(FNTF_HEADER_SIZE - FNTF_FILE_HEAD + records_.size() * 32);
        uint8_t *packed = h + FNTF_HEADER_SIZE + records_.size() * 32;
        // The packed block goes after the records in the header buffer, which Reserve sized for
        // it.
        const int encoded = EncodeArchiveLz(h + FNTF_FILE_HEAD, unpacked, packed);
        if (encoded < 0) return WriteLogTextUtf16(L"フォントデータファイルヘッダ情報一時記憶用メモリの確保に失敗しました\n");
        // The file head: magic, four zero bytes, then the image data offset (head plus packed
        // block), the largest decoded image, the record count and the wide count, in the order
        // CheckFileHead reads them.
        const uint32_t head[6] = {0, 0, FNTF_FILE_HEAD + static_cast<uint32_t>(encoded), decodeSize_,
                                  static_cast<uint32_t>(records_.size()), wideCount_};
        uint8_t first[FNTF_FILE_HEAD];
        std::memcpy(first, head, sizeof first);
        // The magic overwrites the first zero word.
        std::memcpy(first, FNTF_MAGIC, 4);

        // Any old file is deleted before the new one is created.
        DeleteDiskFile(path);
        OutputFileHandle file = CreateOutputFile(path);
        if (file == nullptr) return WriteLogTextUtf16(L"フォントデータファイルのオープンに失敗しました\n");
        // Each write runs only after the previous one succeeded, and the file is closed in every
        // case once it was opened.
        int result = WriteOutputFile(file, first, sizeof first, nullptr);
        if (result == 0) result = WriteOutputFile(file, packed, encoded, nullptr);
        if (result == 0 && images_.used > 0)
            result = WriteOutputFile(file, images_.data, static_cast<int>(images_.used), nullptr);
        CloseOutputFile(file);
        return result;
    }

private:
    FontRecord *font_;
    int imageType_;
    WriteBuffer header_, images_;
    int64_t headerSize_ = 0;
    std::vector<FontDataRecord> records_;
    std::vector<size_t> storedSizes_;
    std::unordered_multimap<uint64_t, size_t> seen_;
    std::vector<uint8_t> scratch_;
    uint32_t decodeSize_ = 0, wideCount_ = 0;
};

} // namespace

int CreateFontDataFile(const char *path, const char *faceName, int size, int imageType, int thickness, int italic,
                       int charSetId, const char *characters)
{
    if (!FontSystem.initialised || path == nullptr) return -1;
    const WideText widePath(path), wideFace(faceName);
    if (widePath.failed() || wideFace.failed()) return -1;

    // The font is made with a texture cache of 16 cells, straight alpha, and
    // 32-bit cells only for grey levels; the program's settings come back.
    FontCreateParams &create = FontSystem.settings.create;
    const FontCreateParams saved = create;
    create.noTextureCache = 0;
    create.cacheCharCount = FNTF_WRITE_BATCH;
    create.premultipliedCache = 0;
    int type = FONT_TYPE_PLAIN;
    // Image type 0 keeps 16-bit cells with a plain font; types 1 and 2 use an 8x8 antialiased font
    // with 32-bit cells allowed.
    if (imageType == 0) create.no32BitCache = 1;
    else if (imageType == 1 || imageType == 2) {
        create.no32BitCache = 0;
        type = FONT_TYPE_ANTIALIAS_8X8;
    }
    FontCreateParams params;
    InitFontCreateParams(&params);
    // The creation parameters are taken while the overrides are in place, and the program's
    // settings are restored before the font is made.
    create = saved;
    const int handle = CreateFontToHandleWithParams(&params, wideFace.get(), size, thickness, type, charSetId, 0,
                                                    italic, -1, 0);
    if (handle == -1) return -1;
    FontRecord *font = LookupFontRecord(handle);
    // Glyphs are read back from the texture cache's base image, so a font without one, or an
    // unknown image type, is deleted and refused.
    if (font == nullptr || !font->textureCache || (imageType != 0 && imageType != 1 && imageType != 2)) {
        DeleteFontHandle(handle);
        return -1;
    }
    // A raster GDI face is always written as bit images.
    if (font->gdi->rasterFont) imageType = 0;

    const std::vector<uint32_t> codes = CodesToWrite(characters, handle);
    int result = 0;
    {
        FontDataWriter writer(font, imageType);
        if (!writer.Reserve(codes.size())) result = -1;
        for (size_t i = 0; result == 0 && i < codes.size(); i += FNTF_WRITE_BATCH) {
            const int batch = static_cast<int>(std::min<size_t>(FNTF_WRITE_BATCH, codes.size() - i));
            // Each batch renders up to 16 codes into the cache, which was sized for 16 cells, and
            // then reads them back one by one.
            AddFontGlyphs(batch, codes.data() + i, font, 1);
            for (int n = 0; n < batch && result == 0; ++n) {
                FontRecord *holder = nullptr;
                int x = 0, y = 0;
                // Bound glyphs are not used; glyphs found only in a substitution font, and glyphs
                // with no size and no advance, are left out of the file.
                const FontGlyphEntry *glyph = FindFontGlyph(font, codes[i + n], &holder, &x, &y, 0, 0);
                if (glyph == nullptr || holder != font || (glyph->width == 0 && glyph->height == 0 && glyph->advance == 0))
                    continue;
                if (!writer.Add(glyph, codes[i + n])) result = -1;
            }
        }
        // The file is written only when every glyph was added.
        if (result == 0) result = writer.Write(widePath.get());
    }
    // The temporary font is deleted whether writing succeeded or not.
    DeleteFontHandle(handle);
    return result;
}

} // namespace Quarn
