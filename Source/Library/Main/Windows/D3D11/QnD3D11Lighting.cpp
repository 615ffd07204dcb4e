// Lights, material, fog and matrices on the Direct3D 11 back end. The device
// has no fixed-function lighting, fog or transforms: the front end's 3D
// settings are kept here (D3D11Lighting3D) and turned into the constants of
// base buffers 0 (lights, material, fog), 1 (matrices, lighting flags) and 2
// (texture transform) that the standard 3D shaders read. The switches that
// choose a shader (lighting, fog on, fog mode) are only kept. Every setter
// follows the back end's rule: compare, flush the batch before a change,
// raise the states-changed flag. Reached through the front end's dispatchers
// and the re-send of QnD3D11State.cpp; main thread only.

#include "Windows/D3D11/QnD3D11State.h"

#include "Graphics/QnGraphicsState.h"
#include "Quarn/QnGraphics3D.h"
#include "Quarn/QnMath.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Quarn {

// The kept 3D settings; setters compare against these and write base constants only on a change or
// during a refresh.
D3D11Lighting3DRecord D3D11Lighting3D = {};

namespace {

// Slot n starts at float 28 × n of base buffer 0; within a block, 0 is the type, 4-6 position, 7
// range squared, 8-10 direction, 11 falloff, 12-14 diffuse, 15 and 19 spot terms, 16-18 specular,
// 20-23 ambient, 24-26 attenuation.
constexpr int LIGHT_BLOCK = 28;   // floats per light slot in base buffer 0
// Uploaded as float 187 beside the fog constants.
constexpr float E = 2.7182817f;
// The kept light and material records are raw storage read back through reinterpret_cast, so their
// sizes must match the public records exactly.
static_assert(sizeof(LIGHTPARAM) == sizeof(D3D11Lighting3D.lights[0]), "a light record is 104 bytes");
static_assert(sizeof(MATERIALPARAM) == sizeof(D3D11Lighting3D.material), "a material record is 68 bytes");

bool NoDevice() { return D3D11DeviceState.device == nullptr; }
// Set while the back end re-sends every state: setters then store and apply even unchanged values
// and skip the batch flush.
bool RefreshAll() { return D3D11BoundState.refreshAll != 0; }
void FlushUnlessRefresh()
{
    if (!RefreshAll()) G_Hw_FlushVertexBatch(0);
}

// The back end's rule over a kept value of any size, compared bytewise.
template <class Effect> int SetKept(void *kept, const void *value, size_t size, Effect effect, bool raise = true)
{
    if (NoDevice()) return -1;
    if (std::memcmp(kept, value, size) == 0 && !RefreshAll()) return 0;
    FlushUnlessRefresh();
    std::memmove(kept, value, size);
    effect();
    if (raise) D3D11DrawMode.statesChanged = 1;
    return 0;
}

template <class T, class Effect> int SetKeptValue(T &kept, T value, Effect effect)
{
    return SetKept(&kept, &value, sizeof value, effect);
}

const LIGHTPARAM &KeptLight(int slot) { return *reinterpret_cast<const LIGHTPARAM *>(D3D11Lighting3D.lights[slot]); }
const MATERIALPARAM &KeptMaterial() { return *reinterpret_cast<const MATERIALPARAM *>(D3D11Lighting3D.material); }

// A light's position and direction in view space, into its block.
void WriteViewSpaceLight(float *block, const LIGHTPARAM &light, const MAT44F &view)
{
    // Converted with the given view, so the block holds view-space values; floats 7 and 11 in
    // between are left to the caller.
    VEC3F position = {};
    VEC3F direction = {};
    TransformPointInto(&position, &light.position, &view);
    TransformDirectionInto(&direction, &light.direction, &view);
    block[4] = position.x;
    block[5] = position.y;
    block[6] = position.z;
    block[8] = direction.x;
    block[9] = direction.y;
    block[10] = direction.z;
}

void WriteColor3(float *out, const COLOR4F &color)
{
    out[0] = color.r;
    out[1] = color.g;
    out[2] = color.b;
}

// The kept value is the raw flag, the constant only 0 or 1: a flag of 2 uploads 1.0f, and going
// from 1 to 2 still flushes and rewrites the same 1.0f.
int SetFlagConstant(int32_t &kept, int flag, int buffer, int index)
{
    return SetKeptValue(kept, static_cast<int32_t>(flag),
                        [&] { G_D3D11_WriteBaseConstants(buffer)[index] = flag != 0 ? 1.0f : 0.0f; });
}

} // namespace

// Writes column r of m as output row r, transposing; rows limits how many float4 rows go out, e.g.
// rows 3 fills out[0..11] from m.m[0..3][0..2].
void G_D3D11_WriteTransposed(float *out, const MAT44F &m, int rows)
{
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < 4; ++c) out[r * 4 + c] = m.m[c][r];
}

// ---- Lights and material ------------------------------------------------------------------------------

int G_D3D11_UpdateLightAmbient()
{
    const D3D11Lighting3DRecord &l = D3D11Lighting3D;
    const MATERIALPARAM &material = KeptMaterial();
    float *f = G_D3D11_WriteBaseConstants(D3D11_CB_LIGHTS);
    // Slot 0 is always visited and slots above highestLight never; each enabled slot's floats
    // 20-23 become light ambient times material ambient, replacing the raw ambient the light
    // setter wrote there.
    for (int slot = 0; slot <= l.highestLight; ++slot) {
        if (!l.lightEnabled[slot]) continue;
        const COLOR4F &a = KeptLight(slot).ambient;
        float *out = f + LIGHT_BLOCK * slot + 20;
        out[0] = a.r * material.ambient.r;
        out[1] = a.g * material.ambient.g;
        out[2] = a.b * material.ambient.b;
        out[3] = a.a * material.ambient.a;
    }
    const float *g = l.globalAmbient;
    // The global term at 176-179 is global ambient times material ambient plus emissive; for
    // example 0.2 × 0.5 + 0.1 gives 0.2.
    f[176] = g[0] * material.ambient.r + material.emissive.r;
    f[177] = g[1] * material.ambient.g + material.emissive.g;
    f[178] = g[2] * material.ambient.b + material.emissive.b;
    f[179] = g[3] * material.ambient.a + material.emissive.a;
    return 0;
}

int G_D3D11_SetGlobalAmbient(const COLOR4F *color)
{
    // The global colour feeds only floats 176-179, but the full ambient pass serves as the effect.
    return SetKept(D3D11Lighting3D.globalAmbient, color, sizeof(COLOR4F), G_D3D11_UpdateLightAmbient);
}

int G_D3D11_StateEnableLight(int slot, int flag)
{
    D3D11Lighting3DRecord &l = D3D11Lighting3D;
    // The unsigned cast makes negative slots fail the same test as slots past the end.
    if (static_cast<unsigned>(slot) >= D3D11_LIGHT_SLOTS) return -1;
    return SetKeptValue(l.lightEnabled[slot], static_cast<int32_t>(flag), [&] {
        // The kept flag is already stored when this runs; disabling the highest slot walks down to
        // the next enabled one, e.g. with slots 0 and 3 enabled, disabling 3 steps to 2, 1 and
        // stops at 0, never below.
        if (flag == 1) {
            l.highestLight = std::max(l.highestLight, slot);
        } else if (slot == l.highestLight) {
            while (l.highestLight > 0 && !l.lightEnabled[l.highestLight]) --l.highestLight;
        }
        // Rerun because the set of enabled slots the ambient pass multiplies has changed.
        G_D3D11_UpdateLightAmbient();
    });
}

int G_D3D11_EnableLight(int slot, int flag) { return G_D3D11_StateEnableLight(slot, flag); }

int G_D3D11_StateSetLight(int slot, const LIGHTPARAM *light)
{
    if (static_cast<unsigned>(slot) >= D3D11_LIGHT_SLOTS) return -1;
    // The last argument false leaves states-changed unraised for a light, though a changed light
    // still flushes the batch first.
    return SetKept(
        D3D11Lighting3D.lights[slot], light, sizeof(LIGHTPARAM),
        [&] {
            float *block = G_D3D11_WriteBaseConstants(D3D11_CB_LIGHTS) + LIGHT_BLOCK * slot;
            // The type's first four bytes are copied unconverted into float 0, so the buffer holds
            // its bit pattern.
            std::memcpy(&block[0], &light->type, sizeof(float));
            // Uses the current view transform; a later view change rewrites these through
            // G_D3D11_ApplyViewMatrix.
            WriteViewSpaceLight(block, *light, GraphicsState.transforms.view.f);
            block[7] = light->range * light->range;
            block[11] = light->falloff;
            WriteColor3(block + 12, light->diffuse);
            block[15] = std::cos(light->phi * 0.5f);
            WriteColor3(block + 16, light->specular);
            // With theta 0 and phi π/2, float 15 is cos(π/4) ≈ 0.7071 and float 19 is 1/(1 −
            // 0.7071) ≈ 3.414.
            block[19] = 1.0f / (std::cos(light->theta * 0.5f) - std::cos(light->phi * 0.5f));
            WriteColor3(block + 20, light->ambient);
            block[23] = light->ambient.a;
            block[24] = light->attenuation0;
            block[25] = light->attenuation1;
            block[26] = light->attenuation2;
            G_D3D11_UpdateLightAmbient();
        },
        false);
}

int G_D3D11_SetLightParam(int slot, const LIGHTPARAM *light) { return G_D3D11_StateSetLight(slot, light); }

int G_D3D11_StateSetLighting(int flag)
{
    // Only stored; the empty effect still flushes the batch and raises states-changed.
    return SetKeptValue(D3D11Lighting3D.lightingEnable, static_cast<int32_t>(flag), [] {});
}

int G_D3D11_SetLightingEnable(int flag) { return G_D3D11_StateSetLighting(flag); }

int G_D3D11_StateSetMaterial(const MATERIALPARAM *material)
{
    return SetKept(D3D11Lighting3D.material, material, sizeof(MATERIALPARAM), [&] {
        float *f = G_D3D11_WriteBaseConstants(D3D11_CB_LIGHTS);
        // Diffuse at 168-171 and specular at 172-175 go straight up; ambient and emissive reach
        // the buffer only through the ambient pass.
        std::memcpy(f + 168, &material->diffuse, sizeof(COLOR4F));
        std::memcpy(f + 172, &material->specular, sizeof(COLOR4F));
        // Held at 1e-11 or above, so a power of 0 or below uploads 1e-11.
        f[180] = std::max(1e-11f, material->power);
        G_D3D11_UpdateLightAmbient();
    });
}

int G_D3D11_StateSetSpecular(int flag)
{
    // Floats 60, 61 and 62 of base buffer 1 hold diffuse-from-vertex, specular-from-vertex and
    // specular.
    return SetFlagConstant(D3D11Lighting3D.specularEnable, flag, D3D11_CB_MATRICES, 62);
}

int G_D3D11_StateSetDiffuseFromVertex(int flag)
{
    return SetFlagConstant(D3D11Lighting3D.diffuseFromVertex, flag, D3D11_CB_MATRICES, 60);
}

int G_D3D11_StateSetSpecularFromVertex(int flag)
{
    return SetFlagConstant(D3D11Lighting3D.specularFromVertex, flag, D3D11_CB_MATRICES, 61);
}

// ---- Fog ------------------------------------------------------------------------------------------------

int G_D3D11_UpdateFogConstants()
{
    if (NoDevice()) return -1;
    const D3D11Lighting3DRecord &l = D3D11Lighting3D;
    float *f = G_D3D11_WriteBaseConstants(D3D11_CB_LIGHTS);
    // With d a distance, f[184] + d × f[185] equals (end − d)/(end − start); for start 10 and end
    // 110 these are 1.1 and −0.01, so d = 60 gives 0.5.
    f[184] = l.fogEnd / (l.fogEnd - l.fogStart);
    f[185] = -1.0f / (l.fogEnd - l.fogStart);
    f[186] = l.fogDensity;
    f[187] = E;
    return 0;
}

int G_D3D11_StateSetFogEnable(int flag)
{
    return SetKeptValue(D3D11Lighting3D.fogEnable, static_cast<int32_t>(flag), [] {});
}

int G_D3D11_ApplyFogEnable(int flag)
{
    // The Apply wrappers drop the setter's result, returning 0 even without a device.
    G_D3D11_StateSetFogEnable(flag);
    return 0;
}

int G_D3D11_RefreshFogEnable()
{
    D3D11Lighting3DRecord &l = D3D11Lighting3D;
    // Copies the front end's flag with no device check, flush or states-changed flag.
    if (l.fogEnable != GraphicsState.fog.fogEnabled) l.fogEnable = GraphicsState.fog.fogEnabled;
    return 0;
}

int G_D3D11_StateSetFogMode(int mode)
{
    return SetKeptValue(D3D11Lighting3D.fogMode, static_cast<int32_t>(mode), [] {});
}

int G_D3D11_ApplyFogMode(int mode)
{
    G_D3D11_StateSetFogMode(mode);
    return 0;
}

int G_D3D11_StateSetFogColor(uint32_t color)
{
    return SetKeptValue(D3D11Lighting3D.fogColor, color, [&] {
        float *f = G_D3D11_WriteBaseConstants(D3D11_CB_LIGHTS);
        // Red from bits 16-23, green 8-15, blue 0-7, each over 255; alpha is fixed at 1 and the
        // top byte ignored, so 0x00FF8000 uploads 1.0, 0.502, 0.0.
        f[188] = static_cast<float>((color >> 16) & 0xFF) / 255.0f;
        f[189] = static_cast<float>((color >> 8) & 0xFF) / 255.0f;
        f[190] = static_cast<float>(color & 0xFF) / 255.0f;
        f[191] = 1.0f;
    });
}

int G_D3D11_ApplyFogColor(uint32_t color)
{
    G_D3D11_StateSetFogColor(color);
    return 0;
}

int G_D3D11_StateSetFogDensity(float density)
{
    // A density change reruns the whole fog upload, recomputing the range terms from the kept
    // start and end.
    return SetKeptValue(D3D11Lighting3D.fogDensity, density, G_D3D11_UpdateFogConstants);
}

int G_D3D11_ApplyFogDensity(float density)
{
    G_D3D11_StateSetFogDensity(density);
    return 0;
}

int G_D3D11_StateSetFogRange(float start, float end)
{
    D3D11Lighting3DRecord &l = D3D11Lighting3D;
    if (NoDevice()) return -1;
    // Unlike SetKept, this always flushes, refresh or not, and always raises states-changed; the
    // constants are rewritten only when start or end differs or during a refresh.
    G_Hw_FlushVertexBatch(0);
    bool stored = false;
    if (l.fogStart != start || RefreshAll()) {
        l.fogStart = start;
        stored = true;
    }
    if (l.fogEnd != end || RefreshAll()) {
        l.fogEnd = end;
        stored = true;
    }
    if (stored) G_D3D11_UpdateFogConstants();
    D3D11DrawMode.statesChanged = 1;
    return 0;
}

int G_D3D11_ApplyFogRange(float start, float end)
{
    G_D3D11_StateSetFogRange(start, end);
    return 0;
}

// ---- Matrices -------------------------------------------------------------------------------------------

int G_D3D11_ApplyProjectionMatrix(const MAT44F *projection)
{
    if (NoDevice()) return -1;
    // All four projection rows go at float 16; view takes 32-43 and world 44-55, three rows each,
    // ahead of the flags at 60-62. Matrices are neither compared nor flushed for.
    G_D3D11_WriteTransposed(G_D3D11_WriteBaseConstants(D3D11_CB_MATRICES) + 16, *projection, 4);
    return 0;
}

// The lights' view-space positions and directions follow the new view at
// once, enabled or not, without a light call.
int G_D3D11_ApplyViewMatrix(const MAT44F *view)
{
    if (NoDevice()) return -1;
    float *lights = G_D3D11_WriteBaseConstants(D3D11_CB_LIGHTS);
    // Every slot is rewritten from its kept record, enabled or not.
    for (int slot = 0; slot < D3D11_LIGHT_SLOTS; ++slot)
        WriteViewSpaceLight(lights + LIGHT_BLOCK * slot, KeptLight(slot), *view);
    G_D3D11_WriteTransposed(G_D3D11_WriteBaseConstants(D3D11_CB_MATRICES) + 32, *view, 3);
    return 0;
}

int G_D3D11_ApplyWorldMatrix(const MAT44F *world)
{
    if (NoDevice()) return -1;
    G_D3D11_WriteTransposed(G_D3D11_WriteBaseConstants(D3D11_CB_MATRICES) + 44, *world, 3);
    return 0;
}

// The refresh entries do exactly what the apply entries do.
int G_D3D11_RefreshViewMatrix(const MAT44F *view) { return G_D3D11_ApplyViewMatrix(view); }
int G_D3D11_RefreshWorldMatrix(const MAT44F *world) { return G_D3D11_ApplyWorldMatrix(world); }

// ---- Texture-coordinate transform -----------------------------------------------------------------------

int G_D3D11_StateUploadTextureTransform()
{
    MAT44F matrix;
    // Copied out of the raw kept storage into a MAT44F before upload.
    std::memcpy(&matrix, D3D11Lighting3D.textureTransform, sizeof matrix);
    // Only the first two rows go up, at float 48 of base buffer 2.
    G_D3D11_WriteTransposed(G_D3D11_WriteBaseConstants(D3D11_CB_SHADOW_MATRICES) + 48, matrix, 2);
    return 0;
}

// One transform serves every stage. Only an enable of exactly 1 keeps the
// matrix; any other value sends the identity.
int G_D3D11_StateSetTextureTransform(int enable, const MAT44F *matrix)
{
    D3D11Lighting3DRecord &l = D3D11Lighting3D;
    if (NoDevice()) return -1;
    // Skips only when both old and new enable are 0; any other call rewrites and uploads, even an
    // unchanged matrix, and an enable of 2 stores 2 and sends the identity.
    if (l.textureTransformEnable == 0 && enable == 0 && !RefreshAll()) return 0;
    FlushUnlessRefresh();
    l.textureTransformEnable = enable;
    MAT44F kept = {};
    for (int i = 0; i < 4; ++i) kept.m[i][i] = 1.0f;
    // A null matrix with enable 1 also sends the identity.
    if (enable == 1 && matrix != nullptr) kept = *matrix;
    std::memcpy(l.textureTransform, &kept, sizeof kept);
    G_D3D11_StateUploadTextureTransform();
    D3D11DrawMode.statesChanged = 1;
    return 0;
}

// The third argument is ignored.
int G_D3D11_ApplyTextureTransform(int used, const MAT44F *matrix, int)
{
    return G_D3D11_StateSetTextureTransform(used, matrix);
}

} // namespace Quarn
