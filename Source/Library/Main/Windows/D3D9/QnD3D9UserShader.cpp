// The program's own vertex and pixel shaders on Direct3D 9: the device
// object made from the byte code, the record's copy of that code (from which
// a reset device gets the object again), and the constants found by name in
// the constant table the shader compiler leaves in the code's first comment.
// The front end's shader dispatchers call these; the draws bind the objects
// through the state cache.
//
// The constant table is read from the copy, which the program may have
// handed over from anywhere: before any offset in it is trusted the table is
// checked to lie inside its comment, and each name and default inside it
// too. Code whose table fails the check makes a shader without constants.

#include "Windows/D3D9/QnD3D9Shader.h"

#include "Windows/D3D9/QnD3D9.h"

#include "Graphics/QnGraphicsShader.h"
#include "Quarn/QnChar.h"
#include "Quarn/QnCharString.h"
#include "Quarn/QnLog.h"
#include "Quarn/QnMemory.h"
#include "Quarn/QnRuntime.h"

#include <cstring>

namespace Quarn {

namespace {

// The layout of the table: a version token, the comment token, "CTAB", then
// the table itself, whose offsets count from its own start.
constexpr int TABLE_AT = 12;
constexpr int TABLE_HEADER_BYTES = 28;
constexpr int CONSTANT_COUNT_AT = TABLE_AT + 12;
constexpr int RECORDS_AT = TABLE_AT + TABLE_HEADER_BYTES;
constexpr int RECORD_BYTES = 20;
constexpr uint32_t COMMENT_OPCODE = 0xFFFE;
constexpr char TABLE_TAG[4] = {'C', 'T', 'A', 'B'};
constexpr int NAME_BUFFER_BYTES = 512;

using ConstantRecord = D3D9ShaderConstantRecord;
static_assert(sizeof(ConstantRecord) == RECORD_BYTES, "a constant record is 20 bytes");

uint32_t ReadWord(const unsigned char *code, int at)
{
    uint32_t word;
    std::memcpy(&word, code + at, sizeof word);
    return word;
}

// The table's end in bytes from the code's start: where its comment ends.
int64_t CommentEnd(const unsigned char *code) { return 8 + int64_t{(ReadWord(code, 4) >> 16) & 0x7FFF} * 4; }

// A name of the table: its offset, and a NUL before the comment ends.
bool NameInside(const unsigned char *code, int64_t commentEnd, uint32_t offset)
{
    const int64_t at = TABLE_AT + int64_t{offset};
    if (offset < TABLE_HEADER_BYTES || at >= commentEnd) return false;
    return std::memchr(code + at, 0, static_cast<size_t>(commentEnd - at)) != nullptr;
}

// The number of constant records of the code's table, 0 where the code has
// no table or one that does not hold together.
int ConstantCount(const unsigned char *code, int size)
{
    if (size < RECORDS_AT || (ReadWord(code, 4) & 0xFFFF) != COMMENT_OPCODE) return 0;
    if (std::memcmp(code + 8, TABLE_TAG, sizeof TABLE_TAG) != 0) return 0;
    const int64_t commentEnd = CommentEnd(code);
    const uint32_t count = ReadWord(code, CONSTANT_COUNT_AT);
    if (commentEnd > size || RECORDS_AT + int64_t{count} * RECORD_BYTES > commentEnd) return 0;
    for (uint32_t i = 0; i < count; ++i) {
        ConstantRecord record;
        std::memcpy(&record, code + RECORDS_AT + i * RECORD_BYTES, sizeof record);
        if (!NameInside(code, commentEnd, record.nameOffset)) return 0;
        // A default holds four floats per register.
        const int64_t defaultEnd = TABLE_AT + int64_t{record.defaultValueOffset} + int64_t{record.registerCount} * 16;
        if (record.defaultValueOffset != 0 && defaultEnd > commentEnd) return 0;
    }
    return static_cast<int>(count);
}

// Reads the copy's table into the record's back-end block.
void ReadConstantTable(SHADERDATA *record)
{
    const unsigned char *code = static_cast<const unsigned char *>(record->byteCode);
    const int count = ConstantCount(code, record->byteCodeSize);
    record->backEnd->constantCount = count;
    record->backEnd->constantTable = count > 0 ? const_cast<unsigned char *>(code + RECORDS_AT) : nullptr;
}

// The device object of the code, or null after logging.
IUnknown *CreateDeviceShader(int vertexShader, const void *byteCode, int async)
{
    const DWORD *code = static_cast<const DWORD *>(byteCode);
    if (vertexShader) {
        IDirect3DVertexShader9 *shader = nullptr;
        if (SUCCEEDED(G_D3D9_ApiCreateVertexShader(code, &shader, async)) && shader != nullptr) return shader;
        WriteLogTextUtf16(L"頂点シェーダーの作成に失敗しました\n");
        return nullptr;
    }
    IDirect3DPixelShader9 *shader = nullptr;
    if (SUCCEEDED(G_D3D9_ApiCreatePixelShader(code, &shader, async)) && shader != nullptr) return shader;
    WriteLogTextUtf16(L"ピクセルシェーダーの作成に失敗しました\n");
    return nullptr;
}

} // namespace

const D3D9ShaderConstantRecord *G_D3D9_FindShaderConstant(const SHADERDATA *record, const wchar_t *name)
{
    if (record == nullptr || name == nullptr || record->backEnd == nullptr) return nullptr;
    const SHADERBACKENDDATA &b = *record->backEnd;
    if (b.constantCount <= 0 || b.constantTable == nullptr) return nullptr;
    char narrow[NAME_BUFFER_BYTES] = {};
    if (TranscodeText(name, GetWideTextEncoding(), narrow, sizeof narrow, ENCODING_ASCII) <= 0) return nullptr;
    narrow[NAME_BUFFER_BYTES - 1] = 0;
    const unsigned char *table = static_cast<const unsigned char *>(record->byteCode) + TABLE_AT;
    const ConstantRecord *records = static_cast<const ConstantRecord *>(b.constantTable);
    for (int i = 0; i < b.constantCount; ++i) {
        const char *constantName = reinterpret_cast<const char *>(table + records[i].nameOffset);
        if (NarrowStrCmp(narrow, constantName) == 0) return &records[i];
    }
    return nullptr;
}

int G_D3D9_CreateUserShader(int handle, int vertexShader, void *byteCode, int size, int freeBlock, int inLoad)
{
    auto fail = [&](IUnknown *made) {
        if (made != nullptr) G_D3D9_ApiRelease(made, inLoad);
        if (freeBlock && byteCode != nullptr) QN_FREE(byteCode);
        return -1;
    };
    SHADERDATA *record = LookupShader(handle, inLoad);
    if (record == nullptr || byteCode == nullptr || size <= 0) return fail(nullptr);
    IUnknown *made = CreateDeviceShader(vertexShader, byteCode, inLoad);
    if (made == nullptr) return fail(nullptr);
    if (!KeepShaderByteCode(record, byteCode, size, vertexShader, freeBlock)) return fail(made);
    ReadConstantTable(record);
    record->backEnd->deviceShader = made;
    if (freeBlock) QN_FREE(byteCode);
    return 0;
}

int G_D3D9_ReleaseUserShader(SHADERDATA *record)
{
    if (record == nullptr || record->backEnd == nullptr) return 0;
    IUnknown *&shader = reinterpret_cast<IUnknown *&>(record->backEnd->deviceShader);
    if (shader != nullptr) G_D3D9_ApiRelease(shader, 0);
    shader = nullptr;
    return 0;
}

int G_D3D9_GetShaderConstCount(const wchar_t *name, SHADERDATA *record)
{
    const ConstantRecord *constant = G_D3D9_FindShaderConstant(record, name);
    return constant != nullptr ? constant->registerCount : -1;
}

int G_D3D9_GetShaderConstIndex(const wchar_t *name, SHADERDATA *record)
{
    const ConstantRecord *constant = G_D3D9_FindShaderConstant(record, name);
    return constant != nullptr ? constant->registerIndex : -1;
}

const float *G_D3D9_GetShaderConstDefault(const wchar_t *name, SHADERDATA *record)
{
    const ConstantRecord *constant = G_D3D9_FindShaderConstant(record, name);
    if (constant == nullptr || constant->defaultValueOffset == 0) return nullptr;
    const unsigned char *table = static_cast<const unsigned char *>(record->byteCode) + TABLE_AT;
    return reinterpret_cast<const float *>(table + constant->defaultValueOffset);
}

} // namespace Quarn
