// The store of the Direct3D 11 back end's built-in shader byte code. The
// back end compiles nothing at run time: tools/shaders compiles every
// built-in shader at build time into four blobs (QnD3D11ShaderBlobs.cpp in
// the build tree): the base pack, the blend-mix pack, the filter archive of
// named files and the standard 3D pack. Start-up (G_D3D11_CreateShaderObjects)
// unpacks the first three once per process and points the code tables at
// each entry; the first standard 3D draw unpacks the fourth, possibly from a
// loading thread; termination frees both. The light-combination tables are
// numbered here too.
//
// A pack is N little-endian 16-bit sizes, then the code of every entry of
// non-zero size in index order; a pack whose sizes reach past its end, like
// a filter archive that does not open, fails the unpacking with everything
// freed rather than pointing entries past the buffer.

#include "Windows/D3D11/QnD3D11Shader.h"

#include "Base/QnThread.h"
#include "Windows/Direct3D/QnDirect3D.h"
#include "Quarn/QnArchive.h"
#include "Quarn/QnMemory.h"

namespace Quarn {

// The blobs themselves, generated at build time.
extern char D3D11ShaderBasePackText[];
extern char D3D11ShaderBlendMixPackText[];
extern char D3D11ShaderFilterArchiveText[];
extern char D3D11ShaderNormal3DPackText[];

D3D11ShaderCodeRecord D3D11ShaderCode = {};

namespace {

char *const BuiltInBlobTexts[D3D11_SHADER_BLOB_COUNT] = {
    D3D11ShaderBasePackText,
    D3D11ShaderBlendMixPackText,
    D3D11ShaderFilterArchiveText,
    D3D11ShaderNormal3DPackText,
};

StoredShaderBlob &Blob(int index) { return D3D11ShaderCode.blobs[index]; }

// Unpacks a pack blob and fills its table; null (nothing allocated) on failure.
void *UnpackPack(int index, int count, D3D11ShaderCodeEntry *table)
{
    const void *code[D3D11_NORMAL_3D_SHADER_COUNT];
    int32_t sizes[D3D11_NORMAL_3D_SHADER_COUNT];
    void *buffer = UnpackStoredShaderPack(Blob(index), BuiltInBlobTexts[index], false, count, code, sizes);
    if (buffer != nullptr)
        for (int i = 0; i < count; ++i) table[i] = {code[i], sizes[i]};
    return buffer;
}

void FreeBaseBuffers()
{
    D3D11ShaderCodeRecord &s = D3D11ShaderCode;
    CloseArchive(&s.filterArchive);
    for (void **buffer : {&s.baseBuffer, &s.blendMixBuffer, &s.filterBuffer}) {
        if (*buffer != nullptr) TrackedFree(*buffer);
        *buffer = nullptr;
    }
    for (D3D11ShaderCodeEntry &entry : s.base) entry = {};
    for (D3D11ShaderCodeEntry &entry : s.blendMix) entry = {};
}

// The light tables, then the base pack, the blend-mix pack and the filter
// archive; false at the first that fails.
bool UnpackBaseSet()
{
    D3D11ShaderCodeRecord &s = D3D11ShaderCode;
    G_D3D11_BuildLightCombinationTables();
    s.baseBuffer = UnpackPack(D3D11_SHADER_BLOB_BASE, D3D11_BASE_SHADER_COUNT, s.base);
    if (s.baseBuffer != nullptr)
        s.blendMixBuffer = UnpackPack(D3D11_SHADER_BLOB_BLEND_MIX, D3D11_BLEND_MIX_SHADER_COUNT, s.blendMix);
    bool ok = s.baseBuffer != nullptr && s.blendMixBuffer != nullptr;
    ok = ok && OpenStoredShaderArchive(Blob(D3D11_SHADER_BLOB_FILTER), BuiltInBlobTexts[D3D11_SHADER_BLOB_FILTER],
                                       &s.filterBuffer, &s.filterArchive);
    if (ok) ++s.baseUnpackCount;
    return ok;
}

BOOL CALLBACK InitNormal3DLock(PINIT_ONCE, PVOID, PVOID *)
{
    TrackedLockInit(&D3D11ShaderCode.normal3DLock);
    return TRUE;
}

// The 3D code's lock, made once for the process on its first use.
TrackedLock *Normal3DLock()
{
    InitOnceExecuteOnce(&D3D11ShaderCode.normal3DLockOnce, InitNormal3DLock, nullptr, nullptr);
    return &D3D11ShaderCode.normal3DLock;
}

} // namespace

void G_D3D11_BuildLightCombinationTables()
{
    NumberLightCombinationTables(D3D11ShaderCode.sixLightCombination, D3D11ShaderCode.threeLightCombination,
                                 D3D11ShaderCode.threeLightKindCombination);
}

int G_D3D11_SetupBaseShaderCode()
{
    return UnpackShaderBaseSet(&D3D11ShaderCode.baseSetUp, UnpackBaseSet, FreeBaseBuffers);
}

int G_D3D11_ReleaseBaseShaderCode() { return FreeShaderBaseSet(&D3D11ShaderCode.baseSetUp, FreeBaseBuffers); }

int G_D3D11_SetupNormal3DShaderCode()
{
    D3D11ShaderCodeRecord &s = D3D11ShaderCode;
    return UnpackShaderCodeOnce(&s.normal3DSetUp, Normal3DLock(), &s.normal3DBuffer, [] {
        return UnpackPack(D3D11_SHADER_BLOB_NORMAL_3D, D3D11_NORMAL_3D_SHADER_COUNT, D3D11ShaderCode.normal3D);
    });
}

int G_D3D11_ReleaseNormal3DShaderCode()
{
    D3D11ShaderCodeRecord &s = D3D11ShaderCode;
    return FreeShaderCodeOnce(&s.normal3DSetUp, &s.normal3DBuffer, s.normal3D, sizeof s.normal3D);
}

int G_D3D11_ReleaseShaderCode()
{
    G_D3D11_ReleaseBaseShaderCode();
    return G_D3D11_ReleaseNormal3DShaderCode();
}

} // namespace Quarn
