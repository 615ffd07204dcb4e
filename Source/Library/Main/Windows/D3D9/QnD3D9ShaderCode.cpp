// The store of the Direct3D 9 back end's built-in shader byte code. The
// back end compiles nothing at run time: tools/shaders assembles every
// built-in shader at build time into four blobs (QnD3D9ShaderBlobs.cpp in the
// build tree), two archives of named files and two positional packs. This
// file turns them back into bytes, opens the archives, points the pack
// tables at each entry's code and frees it all again; it also numbers the
// light combinations by which the standard 3D shaders are chosen. Shader
// set-up unpacks the base set when the device first finds shader support
// and the standard 3D pack at the first 3D shader draw; termination frees
// both.
//
// A positional pack is N little-endian 16-bit sizes, then the code of every
// entry of non-zero size in index order; size 0 leaves an entry absent.

#include "Windows/D3D9/QnD3D9Shader.h"

#include "Base/QnHandle.h"
#include "Base/QnThread.h"
#include "Graphics/QnGraphicsShaderCode.h"
#include "Quarn/QnArchive.h"
#include "Quarn/QnMemory.h"
#include "Windows/Direct3D/QnDirect3D.h"

namespace Quarn {

// The blobs themselves, generated at build time.
extern char D3D9ShaderBase2DArchiveText[];
extern char D3D9ShaderFilterArchiveText[];
extern char D3D9ShaderChannelMixPackText[];
extern char D3D9ShaderStandard3DPackText[];

D3D9ShaderArchiveRecord D3D9ShaderArchive = {};

namespace {

char *const BuiltInBlobTexts[D3D9_SHADER_BLOB_COUNT] = {
    D3D9ShaderBase2DArchiveText,
    D3D9ShaderFilterArchiveText,
    D3D9ShaderChannelMixPackText,
    D3D9ShaderStandard3DPackText,
};

bool OpenBlobArchive(int index, void **buffer, ARCHIVEDATA *archive)
{
    return OpenStoredShaderArchive(D3D9ShaderArchive.blobs[index], BuiltInBlobTexts[index], buffer, archive);
}

void FreeBaseBuffers()
{
    D3D9ShaderArchiveRecord &s = D3D9ShaderArchive;
    CloseArchive(&s.base2DArchive);
    CloseArchive(&s.filterArchive);
    for (void **buffer : {&s.base2DBuffer, &s.filterBuffer, &s.channelMixBuffer}) {
        if (*buffer != nullptr) TrackedFree(*buffer);
        *buffer = nullptr;
    }
    for (int i = 0; i < D3D9_CHANNEL_MIX_SHADER_COUNT; ++i) {
        s.channelMixCode[i] = nullptr;
        s.channelMixSize[i] = 0;
    }
}

// The light tables, then the base 2D archive, the channel-mix pack and the
// filter archive; false at the first that fails.
bool UnpackBaseSet()
{
    D3D9ShaderArchiveRecord &s = D3D9ShaderArchive;
    G_D3D9_BuildLightCombinationTables();
    s.base2DBuffer = s.filterBuffer = s.channelMixBuffer = nullptr;
    bool ok = OpenBlobArchive(D3D9_SHADER_BLOB_BASE_2D, &s.base2DBuffer, &s.base2DArchive);
    if (ok) {
        const int mix = D3D9_SHADER_BLOB_CHANNEL_MIX;
        s.channelMixBuffer = UnpackStoredShaderPack(D3D9ShaderArchive.blobs[mix], BuiltInBlobTexts[mix], false,
                                                    D3D9_CHANNEL_MIX_SHADER_COUNT, s.channelMixCode, s.channelMixSize);
        ok = s.channelMixBuffer != nullptr;
    }
    return ok && OpenBlobArchive(D3D9_SHADER_BLOB_FILTER, &s.filterBuffer, &s.filterArchive);
}

// The "Graph" handle type's lock, once that type is set up; before that no
// thread can be loading graphs.
TrackedLock *GraphTypeLock()
{
    HandleTypeManager &graphs = HandleTypeManagers[HANDLE_TYPE_GRAPH];
    return graphs.setUp ? &graphs.lock : nullptr;
}

} // namespace

void G_D3D9_BuildLightCombinationTables()
{
    NumberLightCombinationTables(D3D9ShaderArchive.sixLightCombination, D3D9ShaderArchive.threeLightCombination,
                                 D3D9ShaderArchive.threeLightKindCombination);
}

int G_D3D9_UnpackBaseShaderCode()
{
    return UnpackShaderBaseSet(&D3D9ShaderArchive.baseUnpacked, UnpackBaseSet, FreeBaseBuffers);
}

int G_D3D9_FreeBaseShaderCode() { return FreeShaderBaseSet(&D3D9ShaderArchive.baseUnpacked, FreeBaseBuffers); }

int G_D3D9_UnpackNormal3DShaderCode()
{
    D3D9ShaderArchiveRecord &s = D3D9ShaderArchive;
    return UnpackShaderCodeOnce(&s.standard3DUnpacked, GraphTypeLock(), &s.standard3DBuffer, [] {
        const int standard = D3D9_SHADER_BLOB_STANDARD_3D;
        return UnpackStoredShaderPack(D3D9ShaderArchive.blobs[standard], BuiltInBlobTexts[standard], true,
                                      D3D9_STANDARD_3D_SHADER_COUNT, D3D9ShaderArchive.standard3DCode, nullptr);
    });
}

int G_D3D9_FreeNormal3DShaderCode()
{
    D3D9ShaderArchiveRecord &s = D3D9ShaderArchive;
    return FreeShaderCodeOnce(&s.standard3DUnpacked, &s.standard3DBuffer, s.standard3DCode, sizeof s.standard3DCode);
}

int G_D3D9_FreeShaderCode()
{
    G_D3D9_FreeBaseShaderCode();
    return G_D3D9_FreeNormal3DShaderCode();
}

} // namespace Quarn
