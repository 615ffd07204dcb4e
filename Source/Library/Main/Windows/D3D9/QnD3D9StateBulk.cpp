// The Direct3D 9 state cache's 3D entry points and bulk passes: matrices
// with their constant registers, lights, material and the ambient products,
// the draw projection, the forwarders the front end's dispatchers reach, and
// the four passes that bring cache and device into agreement (defaults after
// device creation, the re-send of cached states, the refresh of every state,
// the full re-send after a reset). Start-up, reset and the front end call
// these; the single-state setters are in QnD3D9State.cpp.

#include "Windows/D3D9/QnD3D9State.h"

#include "Base/QnLibraryFlags.h"
#include "Graphics/QnGraphics3D.h"
#include "Graphics/QnGraphicsHw.h"
#include "Graphics/QnGraphicsState.h"
#include "Windows/D3D9/QnD3D9.h"
#include "Windows/D3D9/QnD3D9DrawPrep.h"
#include "Windows/D3D9/QnD3D9StateInternal.h"
#include "Quarn/QnGraphFilter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Quarn {

using namespace D3D9Cache;

// SetLightParam reinterprets a LIGHTPARAM as a D3DLIGHT9, so the two types must have the same size
// for that cast to read a whole light.
static_assert(sizeof(LIGHTPARAM) == sizeof(D3DLIGHT9), "a light travels to the device as it is");
// AsDevice hands a MAT44F to the device as a D3DMATRIX by cast, which needs the two to have the
// same size.
static_assert(sizeof(MAT44F) == sizeof(D3DMATRIX), "a matrix travels to the device as it is");

namespace {

// Kind indices into the shader-constant set, in the header's order: vertex float, vertex int,
// vertex bool, then pixel float.
constexpr int VERTEX_FLOAT = 0, VERTEX_BOOL = 2, PIXEL_FLOAT = 3;
// Lights 0 to 3 have vertex-shader registers as well as pixel-shader registers; lights 4 and 5
// have only pixel-shader registers; higher slots have no shader registers.
constexpr int VERTEX_LIGHTS = 4, PIXEL_LIGHTS = 6;

const D3DMATRIX *AsDevice(const MAT44F *matrix) { return reinterpret_cast<const D3DMATRIX *>(matrix); }

// A matrix as four constant registers: the transpose, so that a shader
// multiplies a row vector by columns.
void WriteTransposed(int first, const MAT44F &matrix)
{
    // Each matrix goes to two places: the fixed-function transform as it is, and the vertex float
    // registers first to first + 3 as its transpose.
    MAT44F transposed;
    TransposeMatrixInto(&transposed, &matrix);
    WriteConstants(VERTEX_FLOAT, first, &transposed, 4);
}

// No device means no send at all: neither the transform nor the constant registers change.
void SendMatrix(D3DTRANSFORMSTATETYPE state, const MAT44F *matrix, int firstRegister)
{
    if (!HasDevice()) return;
    G_D3D9_ApiSetTransform(state, AsDevice(matrix));
    WriteTransposed(firstRegister, *matrix);
}

void Multiply(float out[4], const D3DCOLORVALUE &a, const D3DCOLORVALUE &b)
{
    out[0] = a.r * b.r;
    out[1] = a.g * b.g;
    out[2] = a.b * b.b;
    out[3] = a.a * b.a;
}

// Position as a point through the front end's view, direction through the
// rotation part of the given matrix.
void LightPlace(const D3DLIGHT9 &light, const MAT44F &direction, float position[4], float facing[4])
{
    // The position always goes through the front end's current view, not the matrix passed in;
    // only the direction uses that matrix.
    const MAT44F &view = GraphicsState.transforms.view.f;
    const float p[3] = {light.Position.x, light.Position.y, light.Position.z};
    const float d[3] = {light.Direction.x, light.Direction.y, light.Direction.z};
    // Row-vector convention: each output column is the input's dot product with that column of the
    // matrix's upper 3x3 part. The position then adds the view's fourth row (its translation), so
    // a light at (1, 0, 0) under a view that only moves by (0, 0, 5) lands at (1, 0, 5).
    for (int column = 0; column < 3; ++column) {
        position[column] = view.m[3][column];
        facing[column] = 0.0f;
        for (int row = 0; row < 3; ++row) {
            position[column] += p[row] * view.m[row][column];
            facing[column] += d[row] * direction.m[row][column];
        }
    }
    // A w of 1 marks the position as a point and a w of 0 marks the facing as a direction.
    position[3] = 1.0f;
    facing[3] = 0.0f;
}

// Rewrites only the first two registers of a light's block (position and direction) and leaves its
// colours and attenuation as they were.
void WriteLightPlace(int slot, const MAT44F &direction)
{
    float place[2][4];
    LightPlace(D3D9StateCache.lights[slot], direction, place[0], place[1]);
    // The vertex block starts at 14 + 7 * slot, the pixel block at 32 + 7 * slot; for slot 2 that
    // is vertex registers 28 to 34 and pixel registers 46 to 52.
    if (slot < VERTEX_LIGHTS) WriteConstants(VERTEX_FLOAT, 14 + 7 * slot, place, 2);
    WriteConstants(PIXEL_FLOAT, 32 + 7 * slot, place, 2);
}

void WriteLightBlock(int slot)
{
    const D3DLIGHT9 &light = D3D9StateCache.lights[slot];
    // Seven registers per light: position, direction, diffuse, specular, ambient, then range
    // squared, falloff and the first two attenuations, then the last attenuation and the two cone
    // terms.
    float block[7][4] = {};
    LightPlace(light, GraphicsState.transforms.view.f, block[0], block[1]);
    std::memcpy(block[2], &light.Diffuse, sizeof block[2]);
    std::memcpy(block[3], &light.Specular, sizeof block[3]);
    std::memcpy(block[4], &light.Ambient, sizeof block[4]);
    // Theta and Phi are full cone angles, so half of each goes into the cosine. With Theta 2π/3
    // and Phi π, inner is 0.5, outer is 0 and the stored scale 1 / (inner - outer) is 2.
    const float inner = std::cos(light.Theta / 2.0f), outer = std::cos(light.Phi / 2.0f);
    const float block5[4] = {light.Range * light.Range, light.Falloff, light.Attenuation0, light.Attenuation1};
    const float block6[4] = {light.Attenuation2, outer, 1.0f / (inner - outer), 0.0f};
    std::memcpy(block[5], block5, sizeof block5);
    std::memcpy(block[6], block6, sizeof block6);
    // The first four lights also get three pixel registers at 9 + 3 * slot: diffuse, specular and
    // ambient.
    if (slot < VERTEX_LIGHTS) {
        WriteConstants(VERTEX_FLOAT, 14 + 7 * slot, block, 7);
        WriteConstants(PIXEL_FLOAT, 9 + 3 * slot, block[2], 3);
    }
    // The raw ambient written here is replaced by the ambient product when
    // G_D3D9_UpdateLightAmbientConstants runs for an enabled light.
    WriteConstants(PIXEL_FLOAT, 32 + 7 * slot, block, 7);
}

int SendDrawProjection()
{
    // The projection sent is the one ComputeDrawProjection derives from the draw area; vertex
    // registers 2 to 5 get its transpose.
    const MAT44F m = ComputeDrawProjection();
    SendMatrix(D3DTS_PROJECTION, &m, 2);
    return 0;
}

// The draw area as viewport and scissor, without the projection.
bool DrawAreaToDevice(const RECT &area)
{
    // An empty or inverted area, such as (10, 10, 10, 50), changes nothing and reports false.
    if (area.right <= area.left || area.bottom <= area.top) return false;
    G_D3D9_SetViewportRect(area.left, area.top, area.right, area.bottom);
    G_D3D9_SetScissorRect(&area);
    return true;
}

} // namespace

// ---- Matrices ---------------------------------------------------------------------------------------

int G_D3D9_ApplyWorldMatrix(const MAT44F *world)
{
    // World matrix: vertex registers 94 to 97.
    SendMatrix(D3DTS_WORLD, world, 94);
    return 0;
}

// Refresh and apply do the same work for the world matrix.
int G_D3D9_RefreshWorldMatrix(const MAT44F *world) { return G_D3D9_ApplyWorldMatrix(world); }

int G_D3D9_ApplyViewMatrix(const MAT44F *view)
{
    // View matrix: vertex registers 6 to 9.
    if (!HasDevice()) return 0;
    // All six light slots with pixel registers get their position and direction redone, enabled or
    // not, because those registers hold view-space values.
    SendMatrix(D3DTS_VIEW, view, 6);
    // The lights' constants are in view space: every cached light moves with the view.
    for (int slot = 0; slot < PIXEL_LIGHTS; ++slot) WriteLightPlace(slot, *view);
    return 0;
}

int G_D3D9_RefreshViewMatrix(const MAT44F *view) { return G_D3D9_ApplyViewMatrix(view); }

int G_D3D9_ApplyProjectionMatrix(const MAT44F *projection)
{
    SendMatrix(D3DTS_PROJECTION, projection, 2);
    return 0;
}

// Both of these ignore the matrix they are given and send the draw-area projection instead.
int G_D3D9_RefreshProjectionMatrix(const MAT44F *) { return SendDrawProjection(); }
int G_D3D9_ApplyProjectionSetting(const MAT44F *) { return SendDrawProjection(); }

int G_D3D9_UpdateDrawAreaProjection(int flagA, int, int flagC)
{
    // Only the first and third flags matter: with both zero nothing is sent; the second argument
    // is never read.
    if (flagA == 0 && flagC == 0) return 0;
    return SendDrawProjection();
}

// ---- Lights and material ------------------------------------------------------------------------------

int G_D3D9_UpdateLightAmbientConstants()
{
    const D3D9StateCacheRecord &c = D3D9StateCache;
    // Only slots up to the highest enabled light and below six are visited; a disabled slot keeps
    // whatever ambient its block last had.
    for (int slot = 0; slot <= c.highestLight && slot < PIXEL_LIGHTS; ++slot) {
        if (c.lightEnabled[slot] == 0) continue;
        float product[4];
        // Per light, ambient register = light ambient × material ambient, channel by channel; for
        // slot 1 that goes to vertex 25, pixel 14 and pixel 43.
        Multiply(product, c.lights[slot].Ambient, c.material.Ambient);
        if (slot < VERTEX_LIGHTS) {
            WriteConstants(VERTEX_FLOAT, 18 + 7 * slot, product, 1);
            WriteConstants(PIXEL_FLOAT, 11 + 3 * slot, product, 1);
        }
        WriteConstants(PIXEL_FLOAT, 36 + 7 * slot, product, 1);
    }
    // The scene term is global ambient × material ambient + material emissive, written to register
    // 1 of both vertex and pixel floats.
    const D3DCOLORVALUE global = {c.ambient[0], c.ambient[1], c.ambient[2], c.ambient[3]};
    float scene[4];
    Multiply(scene, global, c.material.Ambient);
    const float emissive[4] = {c.material.Emissive.r, c.material.Emissive.g, c.material.Emissive.b,
                               c.material.Emissive.a};
    for (int channel = 0; channel < 4; ++channel) scene[channel] += emissive[channel];
    WriteConstants(VERTEX_FLOAT, 1, scene, 1);
    WriteConstants(PIXEL_FLOAT, 1, scene, 1);
    return 0;
}

int G_D3D9_SetLight(int slot, const D3DLIGHT9 *light)
{
    D3D9StateCacheRecord &c = D3D9StateCache;
    // A negative slot or a null light is rejected; without a device the call succeeds but caches
    // and sends nothing.
    if (slot < 0 || light == nullptr) return -1;
    if (!HasDevice()) return 0;
    // The flush comes before anything changes, so batched vertices are drawn with the lights they
    // were queued under.
    Flush();
    // Slots of 256 and above still reach the device below but are not cached.
    if (slot < D3D9_LIGHT_SLOTS) c.lights[slot] = *light;
    if (slot < PIXEL_LIGHTS) {
        // The block is written first and the ambient products after, so that an enabled light's
        // ambient register ends up holding the product rather than the raw colour.
        WriteLightBlock(slot);
        G_D3D9_UpdateLightAmbientConstants();
    }
    if (slot < VERTEX_LIGHTS) {
        // Two vertex bools at 5 + 3 * slot: "point or spot" and "spot". A directional light sets
        // both to false.
        const BOOL kind[2] = {light->Type == D3DLIGHT_POINT || light->Type == D3DLIGHT_SPOT,
                              light->Type == D3DLIGHT_SPOT};
        WriteConstants(VERTEX_BOOL, 5 + 3 * slot, kind, 2);
    }
    return Result(G_D3D9_ApiSetLight(static_cast<DWORD>(slot), light));
}

int G_D3D9_SetLightEnable(int slot, int flag)
{
    D3D9StateCacheRecord &c = D3D9StateCache;
    if (slot < 0) return -1;
    if (!HasDevice()) return 0;
    Flush();
    // Lights enabled with any value other than 1 are cached but never raise highestLight.
    if (slot < D3D9_LIGHT_SLOTS) {
        c.lightEnabled[slot] = flag;
        // Only a plain 1 raises the highest slot; taking the highest one away
        // looks downward for the next enabled one.
        if (flag == 1) {
            c.highestLight = std::max(c.highestLight, slot);
        } else if (c.highestLight == slot) {
            // The walk down stops at slot 0 even if it is disabled. For example, with lights 0 and
            // 2 enabled, disabling 2 walks to 1, then to 0, and highestLight becomes 0.
            int index = slot;
            while (index > 0 && c.lightEnabled[index] == 0) --index;
            c.highestLight = index;
        }
        G_D3D9_UpdateLightAmbientConstants();
    }
    // The enable bool at 4 + 3 * slot is written only under shader pipeline 1 and only for the
    // first four lights.
    if (GraphicsState.shaderPipeline == 1 && slot < VERTEX_LIGHTS) {
        const BOOL on = flag;
        WriteConstants(VERTEX_BOOL, 4 + 3 * slot, &on, 1);
    }
    return Result(G_D3D9_ApiLightEnable(static_cast<DWORD>(slot), flag));
}

int G_D3D9_SetMaterial(const D3DMATERIAL9 *material)
{
    D3D9StateCacheRecord &c = D3D9StateCache;
    if (!HasDevice()) return 0;
    // The front end keeps no extra material parameters: they stay zero.
    static constexpr float Extra[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // While the cached extra parameters are non-zero, the material is taken without comparing it.
    // Otherwise an identical material returns early, unless refreshAll forces a send. Under
    // refreshAll no flush happens either way.
    if (std::memcmp(Extra, c.materialExtra, sizeof Extra) != 0) {
        if (!c.refreshAll) Flush();
    } else if (!c.refreshAll) {
        if (std::memcmp(material, &c.material, sizeof *material) == 0) return 0;
        Flush();
    }
    c.material = *material;
    std::memcpy(c.materialExtra, Extra, sizeof Extra);
    // Third register: specular power followed by the three extras, which are always zero here.
    const float third[4] = {material->Power, Extra[0], Extra[1], Extra[2]};
    float registers[3][4];
    std::memcpy(registers[0], &material->Diffuse, sizeof registers[0]);
    std::memcpy(registers[1], &material->Specular, sizeof registers[1]);
    std::memcpy(registers[2], third, sizeof third);
    // Material diffuse, specular and power go to vertex registers 11 to 13 and pixel registers 2
    // to 4. The ambient products are then redone because they depend on the material's ambient.
    WriteConstants(VERTEX_FLOAT, 11, registers, 3);
    WriteConstants(PIXEL_FLOAT, 2, registers, 3);
    G_D3D9_UpdateLightAmbientConstants();
    return Result(G_D3D9_ApiSetMaterial(material));
}

// ---- Entry points of the front end's dispatchers ---------------------------------------------------

int G_D3D9_SetSampleFilter(int mode) { return G_D3D9_SetSampleFilterMode(mode), 0; }
// Each of these forwarders throws away the setter's result with the comma operator and always
// returns 0.
int G_D3D9_ApplyMaxAnisotropy(int value) { return G_D3D9_SetMaxAnisotropy(value, -1), 0; }
int G_D3D9_ApplyTextureAddress(int mode, int stage) { return G_D3D9_SetTextureAddress(mode, stage), 0; }
int G_D3D9_ApplyTextureAddressUV(int modeU, int modeV, int stage)
{
    return G_D3D9_SetTextureAddressU(modeU, stage), G_D3D9_SetTextureAddressV(modeV, stage), 0;
}
int G_D3D9_ApplyTextureTransform(int used, const MAT44F *matrix, int stage)
{
    return G_D3D9_SetTextureTransform(used, matrix, stage), 0;
}

int G_D3D9_ApplyFogEnable(int flag) { return G_D3D9_SetFogEnable(flag), 0; }
int G_D3D9_ApplyFogMode(int mode) { return G_D3D9_SetFogVertexMode(mode), 0; }
int G_D3D9_ApplyFogColor(uint32_t color) { return G_D3D9_SetFogColor(color), 0; }
int G_D3D9_ApplyFogDensity(float density) { return G_D3D9_SetFogDensity(density), 0; }
int G_D3D9_ApplyFogRange(float start, float end) { return G_D3D9_SetFogRange(start, end), 0; }

int G_D3D9_RefreshFogEnable()
{
    // The setter is called only when the front end's fog flag differs from the cached one.
    if (GraphicsState.fog.fogEnabled != D3D9StateCache.fogEnable) G_D3D9_SetFogEnable(GraphicsState.fog.fogEnabled);
    return 0;
}

// Unlike the forwarders above, these pass the setter's result through.
int G_D3D9_EnableLight(int index, int flag) { return G_D3D9_SetLightEnable(index, flag); }

int G_D3D9_SetLightParam(int index, const LIGHTPARAM *param)
{
    return G_D3D9_SetLight(index, reinterpret_cast<const D3DLIGHT9 *>(param));
}

int G_D3D9_SetLightingEnable(int flag) { return G_D3D9_SetLighting(flag); }

// Each channel is clamped into a byte before packing, so that a value out of
// 0-1 cannot spill into its neighbour.
int G_D3D9_SetGlobalAmbient(const COLOR4F *color)
{
    // A value of 0.5 scales to 127.5 and becomes 127; 1.2 scales to 306 and clamps to 255. A NaN
    // fails the comparison and gives 0.
    auto channel = [](float value) {
        const float scaled = value * 255.0f;
        if (!(scaled > 0.0f)) return 0u;
        return scaled >= 255.0f ? 255u : static_cast<unsigned>(static_cast<int>(scaled));
    };
    // Packed as 0x00RRGGBB: the alpha byte is always zero and the colour's alpha is never read.
    return G_D3D9_SetAmbientColor(channel(color->r) << 16 | channel(color->g) << 8 | channel(color->b));
}

int G_D3D9_SetDefaultStates()
{
    G_D3D9_StateApplyDefaults();
    return 0;
}

int G_D3D9_ApplyDrawArea(int x1, int y1, int x2, int y2)
{
    // Fails with -1 without a device or for an empty area. On success the projection is always
    // sent, since the third flag is 1, and the front end is told it went out.
    if (!HasDevice()) return -1;
    const RECT area = {x1, y1, x2, y2};
    if (!DrawAreaToDevice(area)) return -1;
    G_D3D9_UpdateDrawAreaProjection(0, 0, 1);
    GraphicsState.transforms.projectionSent = 1;
    return 0;
}

int G_D3D9_SetUseShaderPipeline(int flag)
{
    // The device state stores the inverse: a flag of 0 means the shader pipeline is off.
    const int32_t off = flag == 0;
    // Before initialisation, or when nothing changes, only the stored flag moves; no batch flush,
    // scene end or re-send happens.
    if (!LibraryFlags.initialised || off == D3D9DeviceState.shaderPipelineOff) {
        D3D9DeviceState.shaderPipelineOff = off;
        return 0;
    }
    // Batched vertices are drawn and the scene is ended under the old pipeline before the switch.
    // After it, every cached state is re-sent for the new one.
    G_Hw_FlushVertexBatch(0);
    G_D3D9_EndSceneIfNeeded();
    D3D9DeviceState.shaderPipelineOff = off;
    GraphicsState.drawSettingsChanged = 1;
    D3D9StateCache.lastDrawFlags = 1;
    G_D3D9_ResendCachedStates();
    return 0;
}

int G_D3D9_SetQuadDrawMode(int flag)
{
    D3D9DeviceState.quadDrawMode = flag;
    return 0;
}

// Only flags change here; nothing reaches the device.
int G_D3D9_InvalidateDrawStates()
{
    D3D9StateCache.blendStagesStale = 1;
    D3D9StateCache.dirty = 1;
    return 0;
}

int G_D3D9_ApplyStageProgram(const D3D9StageProgram *program, int texturesOnly, int handles, int shaderAllowed)
{
    // The flush draws pending vertices under the old stages. Afterwards the stages, textures and
    // draw settings are marked stale so later draw preparation rebuilds them.
    Flush();
    G_D3D9_ApplyBlendStages(program, texturesOnly, handles, shaderAllowed);
    D3D9StateCache.blendStagesStale = 1;
    D3D9StateCache.texturesStale = 1;
    D3D9StateCache.dirty = 1;
    return 0;
}

// ---- Bulk passes ---------------------------------------------------------------------------------------

int G_D3D9_ResetFixedStates()
{
    D3D9StateCacheRecord &c = D3D9StateCache;
    if (!HasDevice()) return -1;
    // Under refreshAll the caller's pass has already settled the batch, so no flush happens here.
    if (!c.refreshAll) Flush();
    // Only the first four samplers get their U and V addressing re-sent from the cache.
    for (int s = 0; s < 4; ++s) {
        G_D3D9_ApiSetSamplerState(static_cast<DWORD>(s), D3DSAMP_ADDRESSU, static_cast<DWORD>(c.addressU[s]));
        G_D3D9_ApiSetSamplerState(static_cast<DWORD>(s), D3DSAMP_ADDRESSV, static_cast<DWORD>(c.addressV[s]));
    }
    // The first four stages get coordinate sets 0, 1, 1, 0, and the cached programme records this
    // so it matches the device.
    static constexpr int32_t CoordinateSets[4] = {0, 1, 1, 0};
    for (int s = 0; s < 4; ++s) {
        G_D3D9_ApiSetTextureStageState(static_cast<DWORD>(s), D3DTSS_TEXCOORDINDEX,
                                       static_cast<DWORD>(CoordinateSets[s]));
        c.currentProgram.stages[s].texCoordIndex = CoordinateSets[s];
    }
    // Result arguments are reset only when the device state reports a temp register; otherwise the
    // cached result fields stay as they were.
    if (D3D9DeviceState.tempRegister) {
        for (int s = 0; s < 4; ++s) {
            G_D3D9_ApiSetTextureStageState(static_cast<DWORD>(s), D3DTSS_RESULTARG, D3DTA_CURRENT);
            c.currentProgram.stages[s].result = 0;
        }
    }
    G_D3D9_ApiSetRenderState(D3DRS_SHADEMODE, static_cast<DWORD>(c.shadeMode));
    G_D3D9_ApiSetRenderState(D3DRS_LIGHTING, static_cast<DWORD>(c.lighting));
    // The cached cull value stays: the pass that called this sends it later.
    G_D3D9_ApiSetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    G_D3D9_ApiSetRenderState(D3DRS_DITHERENABLE, FALSE);
    // Fixed constants in register 0: vertex (0, 1, 0, 0) and pixel (0, 0.5, 1, 2).
    static constexpr float VertexZeroOne[4] = {0.0f, 1.0f, 0.0f, 0.0f};
    static constexpr float PixelSteps[4] = {0.0f, 0.5f, 1.0f, 2.0f};
    WriteConstants(VERTEX_FLOAT, 0, VertexZeroOne, 1);
    WriteConstants(PIXEL_FLOAT, 0, PixelSteps, 1);
    G_D3D9_ResetVertexShader(0);
    G_D3D9_ResetPixelShader(0);
    // The cache forgets the stream and index buffers, so the next setter call for either sees a
    // change.
    c.streamBuffer = nullptr;
    c.streamStride = 0;
    c.indexBuffer = nullptr;
    return 0;
}

int G_D3D9_ResendCachedStates()
{
    D3D9StateCacheRecord &c = D3D9StateCache;
    if (!HasDevice()) return 0;
    // With refreshAll set, SetMaterial above sends without comparing, and ResetFixedStates skips
    // its flush. The flag is cleared again at the end of this pass.
    c.refreshAll = 1;
    c.dirty = 1;
    G_D3D9_SetFogEnable(c.fogEnable);
    const D3DVIEWPORT9 viewport = c.viewport;
    G_D3D9_SetViewport(&viewport);
    const RECT scissor = c.scissor;
    G_D3D9_SetScissorRect(&scissor);
    G_D3D9_SetDrawTexture(c.drawTexture);
    // The fixed states run after the viewport, scissor and draw texture, and before the sample
    // filter and blend stages.
    G_D3D9_ResetFixedStates();
    G_D3D9_SetSampleFilterMode(c.sampleFilterMode);
    // The cached blend stages are applied twice, once with shaders disallowed and once with them
    // allowed.
    G_D3D9_ApplyBlendStages(nullptr, 0, 1, 0);
    G_D3D9_ApplyBlendStages(nullptr, 0, 1, 1);
    G_D3D9_SetZEnable(c.zEnable);
    G_D3D9_SetZWriteEnable(c.zWriteEnable);
    G_D3D9_SetZFunc(c.zFunc);
    G_D3D9_SetDepthBias(c.depthBias);
    G_D3D9_SetFillMode(c.fillMode);
    G_D3D9_SetCullMode(c.cullMode);
    G_D3D9_SetShadeMode(c.shadeMode);
    const D3DMATERIAL9 material = c.material;
    G_D3D9_SetMaterial(&material);
    G_D3D9_SetSpecularEnable(c.specularEnable);
    G_D3D9_SetDiffuseFromVertex(c.diffuseFromVertex);
    G_D3D9_SetSpecularFromVertex(c.specularFromVertex);
    // The constants go from the mirror, what the device had, not from the writers.
    D3D9ShaderConstantSetRecord &set = D3D9ShaderConstantSet;
    for (int kind = 0; kind < D3D9_CONSTANT_KINDS; ++kind) {
        const D3D9ConstantBlock &mirror = set.mirror[kind];
        // The mirror is copied out first because the upload also writes the mirror; the copy keeps
        // the source unchanged while that happens. Each kind is uploaded in full, from register 0
        // to its register count.
        alignas(16) uint8_t values[D3D9_CONSTANT_BLOCK_BYTES];
        std::memcpy(values, mirror.values, sizeof values);
        G_D3D9_ShaderConstUpload(&set, kind, 0, values, mirror.registerCount);
    }
    c.refreshAll = 0;
    return 0;
}

int G_D3D9_RefreshAllStates()
{
    D3D9StateCacheRecord &c = D3D9StateCache;
    if (!HasDevice()) return -1;
    G_D3D9_ResendCachedStates();
    // ResendCachedStates clears refreshAll on its way out, so the flag is raised again for the
    // blend mode and draw preparation that follow.
    c.refreshAll = 1;
    G_D3D9_SetDrawBlendMode(c.blendMode, c.alphaTestForTransparency, c.alphaBlendForTransparency);
    G_D3D9_PrepareDraw(0);
    c.refreshAll = 0;
    return 0;
}

int G_D3D9_ResendAllStates()
{
    D3D9StateCacheRecord &c = D3D9StateCache;
    if (!HasDevice()) return -1;
    // Full re-send after a reset. Dithering goes straight to the device because no setter here
    // handles it.
    G_D3D9_ApiSetRenderState(D3DRS_DITHERENABLE, FALSE);
    c.refreshAll = 1;
    c.dirty = 1;
    // The batch is dropped rather than drawn, and the cached draw texture is cleared, so the
    // closing ResendCachedStates passes null as the draw texture.
    c.drawTexture = nullptr;
    G_D3D9_DropBatchVertices();
    G_D3D9_SetDrawBlendMode(c.blendMode, c.alphaTestForTransparency, c.alphaBlendForTransparency);
    G_D3D9_SetDrawIgnoreTextureColor(c.ignoreTextureColor);
    G_D3D9_SetCullMode(c.cullMode);
    G_D3D9_SetSampleFilterMode(c.sampleFilterMode);
    G_D3D9_SetShadeMode(c.shadeMode);
    G_D3D9_SetMaxAnisotropy(c.maxAnisotropyAll, -1);
    G_D3D9_SetCullMode(c.cullMode);
    // Only the first eight stages get addressing and texture transforms re-sent.
    for (int s = 0; s < 8; ++s) {
        G_D3D9_SetTextureAddressU(c.addressU[s], s);
        G_D3D9_SetTextureAddressV(c.addressV[s], s);
        G_D3D9_SetTextureAddressW(c.addressW[s], s);
    }
    for (int s = 0; s < 8; ++s) {
        const MAT44F matrix = c.textureTransforms[s];
        G_D3D9_SetTextureTransform(c.textureTransformOn[s], &matrix, s);
    }
    G_D3D9_SetFogEnable(c.fogEnable);
    G_D3D9_SetFogVertexMode(c.fogVertexMode);
    G_D3D9_SetFogColor(c.fogColor);
    G_D3D9_SetFogRange(c.fogStart, c.fogEnd);
    G_D3D9_SetFogDensity(c.fogDensity);
    G_D3D9_SetZEnable(c.zEnable);
    G_D3D9_SetZWriteEnable(c.zWriteEnable);
    G_D3D9_SetZFunc(c.zFunc);
    G_D3D9_SetDepthBias(c.depthBias);
    G_D3D9_SetFillMode(c.fillMode);
    // Matrices come from the front end's transforms. The view matrix also moves the lights'
    // places; the projection is the draw-area one.
    const TransformsRecord &t = GraphicsState.transforms;
    G_D3D9_ApplyWorldMatrix(&t.world.f);
    G_D3D9_ApplyViewMatrix(&t.view.f);
    SendDrawProjection();
    const D3DMATERIAL9 material = c.material;
    G_D3D9_SetMaterial(&material);
    // Specular goes straight to the device, bypassing its setter.
    G_D3D9_ApiSetRenderState(D3DRS_SPECULARENABLE, static_cast<DWORD>(c.specularEnable));
    G_D3D9_SetDiffuseFromVertex(c.diffuseFromVertex);
    G_D3D9_SetSpecularFromVertex(c.specularFromVertex);
    // Each ambient channel is scaled to 0 to 255 and truncated, then masked to a byte. The alpha
    // lands in the top byte, giving 0xAARRGGBB.
    auto byte = [](float value) { return static_cast<D3DCOLOR>(static_cast<int>(value * 255.0f)) & 0xFF; };
    G_D3D9_SetAmbientColor(byte(c.ambient[3]) << 24 | byte(c.ambient[0]) << 16 | byte(c.ambient[1]) << 8 |
                           byte(c.ambient[2]));
    G_D3D9_ApiSetRenderState(D3DRS_LIGHTING, static_cast<DWORD>(c.lighting));
    for (int slot = 0; slot < D3D9_LIGHT_SLOTS; ++slot) {
        // Type 0 is not a Direct3D light type, so these slots are skipped.
        if (c.lights[slot].Type == 0) continue;
        const D3DLIGHT9 light = c.lights[slot];
        G_D3D9_SetLight(slot, &light);
        G_D3D9_SetLightEnable(slot, c.lightEnabled[slot]);
    }
    // The front end's draw area becomes the viewport and scissor again; an empty area leaves both
    // alone.
    DrawAreaToDevice(GraphicsState.drawArea);
    G_D3D9_ResetTexCoordIndices();
    G_D3D9_ApplyBlendStages(nullptr, 0, 1, 0);
    G_D3D9_ApplyBlendStages(nullptr, 0, 1, 1);
    // This ends with ResendCachedStates, which also uploads the shader constants from the mirror
    // and clears refreshAll.
    G_D3D9_ResendCachedStates();
    c.refreshAll = 0;
    return 0;
}

// Runs right after device creation, while a device exists.
int G_D3D9_StateApplyDefaults()
{
    D3D9StateCacheRecord &c = D3D9StateCache;
    if (!HasDevice()) return 0;
    // Runs right after device creation: the filter shader cache and vertex batch are cleared
    // before any state goes out.
    ResetGraphFilterShaderCache();
    G_D3D9_ResetVertexBatch();

    int32_t *const frontEnd[3] = {GraphicsState.textureAddressU, GraphicsState.textureAddressV,
                                  GraphicsState.textureAddressW};
    // Direct3D address modes start at 1, so a zero entry in the front end's tables is turned into
    // clamp before it is used.
    for (int32_t *table : frontEnd)
        for (int s = 0; s < D3D9_STAGES; ++s)
            if (table[s] == 0) table[s] = D3DTADDRESS_CLAMP;

    static constexpr int32_t DefaultFilters[3][3] = {{D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_POINT},
                                                     {D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_LINEAR},
                                                     {D3DTEXF_ANISOTROPIC, D3DTEXF_ANISOTROPIC, D3DTEXF_LINEAR}};
    for (int s = 0; s < D3D9_STAGES; ++s) {
        const DWORD stage = static_cast<DWORD>(s);
        G_D3D9_ApiSetSamplerState(stage, D3DSAMP_ADDRESSU, static_cast<DWORD>(GraphicsState.textureAddressU[s]));
        G_D3D9_ApiSetSamplerState(stage, D3DSAMP_ADDRESSV, static_cast<DWORD>(GraphicsState.textureAddressV[s]));
        G_D3D9_ApiSetSamplerState(stage, D3DSAMP_ADDRESSW, static_cast<DWORD>(GraphicsState.textureAddressW[s]));
        // Modes 0 to 2 (point, bilinear, anisotropic) overwrite each stage's cached filters from
        // the table; any other mode sends the cached per-stage filters unchanged. The mode read
        // here is the previous one, before it is set to 3 below.
        if (c.sampleFilterMode >= 0 && c.sampleFilterMode <= 2) {
            c.magFilter[s] = DefaultFilters[c.sampleFilterMode][0];
            c.minFilter[s] = DefaultFilters[c.sampleFilterMode][1];
            c.mipFilter[s] = DefaultFilters[c.sampleFilterMode][2];
        }
        G_D3D9_ApiSetSamplerState(stage, D3DSAMP_MAGFILTER, static_cast<DWORD>(c.magFilter[s]));
        G_D3D9_ApiSetSamplerState(stage, D3DSAMP_MINFILTER, static_cast<DWORD>(c.minFilter[s]));
        G_D3D9_ApiSetSamplerState(stage, D3DSAMP_MIPFILTER, static_cast<DWORD>(c.mipFilter[s]));
        // The cached anisotropy is reset to 1 but not sent here.
        c.maxAnisotropy[s] = 1;
    }
    // The four vertex-texture samplers always get clamp addressing, point filtering and no mip
    // filtering.
    for (DWORD sampler = D3DVERTEXTEXTURESAMPLER0; sampler <= D3DVERTEXTEXTURESAMPLER3; ++sampler) {
        G_D3D9_ApiSetSamplerState(sampler, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
        G_D3D9_ApiSetSamplerState(sampler, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
        G_D3D9_ApiSetSamplerState(sampler, D3DSAMP_ADDRESSW, D3DTADDRESS_CLAMP);
        G_D3D9_ApiSetSamplerState(sampler, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        G_D3D9_ApiSetSamplerState(sampler, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        G_D3D9_ApiSetSamplerState(sampler, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    }
    static constexpr struct {
        D3DRENDERSTATETYPE state;
        DWORD value;
    } DefaultStates[] = {
        {D3DRS_CULLMODE, D3DCULL_NONE},
        {D3DRS_LIGHTING, TRUE},
        {D3DRS_SHADEMODE, D3DSHADE_FLAT},
        {D3DRS_DITHERENABLE, FALSE},
        {D3DRS_SPECULARENABLE, TRUE},
        {D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL},
        {D3DRS_NORMALIZENORMALS, TRUE},
        {D3DRS_FOGENABLE, FALSE},
        {D3DRS_FOGVERTEXMODE, D3DFOG_NONE},
        {D3DRS_FOGCOLOR, 0},
        {D3DRS_FOGSTART, 0},            // 0.0f
        {D3DRS_FOGEND, 0x3F800000u},    // 1.0f
    };
    for (const auto &entry : DefaultStates) G_D3D9_ApiSetRenderState(entry.state, entry.value);
    // The cached material is read back from the device rather than set.
    G_D3D9_ApiGetMaterial(&c.material);

    c.currentProgram.stageCount = 0;
    // Every stage is reset to texture-by-diffuse arguments with both operations disabled, and the
    // stage count is zero.
    for (D3D9StageRecord &stage : c.currentProgram.stages) {
        stage.texture = nullptr;
        stage.result = 0;
        stage.alphaArg1 = D3DTA_TEXTURE;
        stage.alphaArg2 = D3DTA_DIFFUSE;
        stage.alphaOp = D3DTOP_DISABLE;
        stage.colorArg1 = D3DTA_TEXTURE;
        stage.colorArg2 = D3DTA_DIFFUSE;
        stage.colorOp = D3DTOP_DISABLE;
    }

    c.lighting = 1;
    c.maxAnisotropyAll = 1;
    c.shadeMode = D3DSHADE_FLAT;
    c.zEnable = 1;
    c.zWriteEnable = 0;
    c.zFunc = D3DCMP_LESSEQUAL;
    c.depthBias = 0;
    c.fillMode = D3DFILL_SOLID;
    c.cullMode = 0;
    c.specularEnable = 1;
    c.fogEnable = 0;
    c.fogColor = 0;
    c.fogVertexMode = 0;
    c.fogStart = 0.0f;
    c.fogEnd = 1.0f;
    // The cached addressing copies the front end's tables after the zero entries were replaced.
    std::copy_n(GraphicsState.textureAddressU, D3D9_STAGES, c.addressU);
    std::copy_n(GraphicsState.textureAddressV, D3D9_STAGES, c.addressV);
    std::copy_n(GraphicsState.textureAddressW, D3D9_STAGES, c.addressW);
    c.viewport = {0, 0, static_cast<DWORD>(GraphicsState.mainWidth), static_cast<DWORD>(GraphicsState.mainHeight),
                  0.0f, 1.0f};
    // Mode 3 is per stage, so the following re-send keeps the filters set above.
    c.sampleFilterMode = 3;
    c.renderTargets[0] = D3D9DeviceState.backBuffer;
    c.dirty = 1;
    c.modulateColor = 0;
    c.modulateAlpha = 0;
    c.blendMode = 0;
    c.userAlphaTestFunc = -1;
    c.userAlphaTestRef = 0;
    c.alphaTestForTransparency = 0;
    c.alphaBlendForTransparency = 0;
    c.blendStagesStale = 1;
    c.texturesStale = 0;
    c.blendTexture = nullptr;
    c.blendGraphKind = 0;
    c.blendGraphBorder = -1;
    c.drawTexture = nullptr;
    // The scene flag is cleared before the re-send, so that the begin below starts a scene if the
    // device object exists.
    D3D9DeviceState.inScene = 0;

    G_D3D9_ResendCachedStates();
    if (G_D3D9_ApiHasObject() && !D3D9DeviceState.inScene) {
        G_D3D9_ApiBeginScene();
        D3D9DeviceState.inScene = 1;
        c.lastDrawFlags = 0;
    }
    // Draw preparation runs once after the scene has begun, with flag 0.
    G_D3D9_PrepareDraw(0);
    // The primed point at (0, 0): the first flush draws it, which may write
    // that pixel; kept as the engine always did.
    G_D3D9_PrimeVertexBatch();
    return 0;
}

} // namespace Quarn
