// The built-in shader code services both hardware back ends use: unpacking a
// stored blob (as a pack or an opened archive), walking a positional pack and numbering light combinations
// (see QnGraphicsShaderCode.h). Called by the back ends' shader stores when
// they unpack their blobs at start-up or at the first 3D draw.

#include "Graphics/QnGraphicsShaderCode.h"

#include "File/QnArchive_.h"
#include "File/QnArchive_Codec.h"
#include "Quarn/QnArchive.h"
#include "Quarn/QnMemory.h"

#include <cstddef>

namespace Quarn {

void *UnpackStoredShaderBlob(StoredShaderBlob &blob, char *builtInText, bool zeroed, int *size)
{
    if (blob.text == nullptr) blob.text = builtInText;
    if (blob.text == nullptr) return nullptr;
    if (!blob.converted) {
        blob.blockSize = DecodeBinaryText(blob.text, blob.text);
        blob.converted = 1;
    }
    const int decoded =
        blob.blockSize > 0 ? DecodeArchiveLzBounded(blob.text, static_cast<size_t>(blob.blockSize), nullptr, 0) : -1;
    if (decoded < 0) return nullptr;
    void *buffer = zeroed ? QN_ALLOC_ZEROED(decoded != 0 ? decoded : 1) : QN_ALLOC(decoded != 0 ? decoded : 1);
    if (buffer == nullptr) return nullptr;
    if (DecodeArchiveLzBounded(blob.text, static_cast<size_t>(blob.blockSize), buffer, static_cast<size_t>(decoded)) !=
        decoded) {
        TrackedFree(buffer);
        return nullptr;
    }
    *size = decoded;
    return buffer;
}

void *UnpackStoredShaderPack(StoredShaderBlob &blob, char *builtInText, bool zeroed, int count, const void **code,
                             int32_t *size)
{
    int packSize = 0;
    void *buffer = UnpackStoredShaderBlob(blob, builtInText, zeroed, &packSize);
    if (buffer == nullptr) return nullptr;
    if (!WalkShaderPack(buffer, packSize, count, code, size)) {
        TrackedFree(buffer);
        return nullptr;
    }
    return buffer;
}

bool OpenStoredShaderArchive(StoredShaderBlob &blob, char *builtInText, void **buffer, ARCHIVEDATA *archive)
{
    int size = 0;
    *buffer = UnpackStoredShaderBlob(blob, builtInText, false, &size);
    if (*buffer == nullptr) return false;
    InitArchive(archive);
    return OpenArchiveFromMemory(archive, *buffer, static_cast<uint64_t>(size), 0, 0, nullptr, nullptr) == 0;
}

bool WalkShaderPack(const void *pack, int packSize, int count, const void **code, int32_t *size)
{
    const auto *bytes = static_cast<const unsigned char *>(pack);
    const int64_t header = 2 * static_cast<int64_t>(count);
    if (packSize < header) return false;
    int64_t total = header;
    for (int i = 0; i < count; ++i) total += bytes[2 * i] | (bytes[2 * i + 1] << 8);
    if (total > packSize) return false;
    int64_t cursor = header;
    for (int i = 0; i < count; ++i) {
        const int entry = bytes[2 * i] | (bytes[2 * i + 1] << 8);
        code[i] = entry != 0 ? bytes + cursor : nullptr;
        if (size != nullptr) size[i] = entry;
        cursor += entry;
    }
    return true;
}

void NumberLightCombinations(uint16_t *table, int slots, int codes)
{
    int size = 1;
    for (int i = 0; i < slots; ++i) size *= codes;
    uint16_t next = 0;
    for (int index = 0; index < size; ++index) {
        // Digits from the last slot (least significant) upwards: each must
        // not exceed the one before it, i.e. the next more significant one.
        bool ordered = true;
        int rest = index, lower = 0;
        for (int slot = 0; slot < slots; ++slot) {
            const int digit = rest % codes;
            rest /= codes;
            if (slot > 0 && digit < lower) ordered = false;
            lower = digit;
        }
        table[index] = ordered ? next++ : 0;
    }
}

void NumberLightCombinationTables(uint16_t *sixLights, uint16_t *threeLights, uint16_t *threeKinds)
{
    NumberLightCombinations(sixLights, 6, 4);
    NumberLightCombinations(threeLights, 3, 4);
    NumberLightCombinations(threeKinds, 3, 3);
}

} // namespace Quarn
