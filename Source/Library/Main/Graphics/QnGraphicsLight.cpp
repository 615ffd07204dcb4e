// Fixed-function lighting: light handles (up to 4096 at once) with the
// default light that lives from the draw-state reset to graphics end, the
// global material, the global ambient colour and the lighting switch.
// Parameter changes only mark a light; before lit drawing the back ends (and
// the enumeration calls) run the hand-over, which gives the enabled lights
// hardware indices in a fixed order (directional, spot, point, each in slot
// order), re-sends only what changed or moved, and switches off the indices
// no longer in use.
//
// Light handles do not come from the handle manager: they are made and
// checked here with the same bit layout (slot in bits 0-15, check number in
// bits 16-25, type 11 in bits 26-30).

#include "Graphics/QnGraphics3D.h"
#include "Graphics/QnGraphicsHw.h"
#include "Graphics/QnGraphicsState.h"
#include "Base/QnLog.h"
#include "Base/QnMemory.h"
#include "Base/QnRuntime.h"

#include <initializer_list>
#include <type_traits>

namespace Quarn {

namespace {

// Shifted into bits 26-30 of each handle in AddLightRecord as (type << 10) << 16; FindLight reads
// those five bits back and refuses a handle of any other type.
constexpr int32_t LightHandleType = 11;
// The check number runs 0 to 1022 and starts again at 0.
constexpr int32_t LightCheckLimit = 1023;

LightTableRecord &Lights() { return GraphicsState.lightTable; }

// A handle resolves only when it is not negative, carries type 11, names a slot below LIGHT_MAX
// that holds a record, and its bits 16-25 match that record's check number. A handle kept after
// DeleteLight therefore finds nothing, and so does one whose slot has since been reused by a
// record with another check number.
LIGHTDATA *FindLight(int light)
{
    if (light < 0 || ((light >> 26) & 0x1F) != LightHandleType) return nullptr;
    const int slot = light & 0xFFFF;
    if (slot >= LIGHT_MAX) return nullptr;
    LIGHTDATA *data = Lights().lightSlots[slot];
    if (data == nullptr || data->checkNumber != ((light >> 16) & 0x3FF)) return nullptr;
    return data;
}

// Three levels of flag: changed makes the hand-over resend this light even when its hardware index
// stays the same, lightsChanged makes the hand-over run at all, and drawSettingsChanged tells the
// draw state that something moved.
void MarkChanged(LIGHTDATA *data)
{
    data->changed = 1;
    Lights().lightsChanged = 1;
    GraphicsState.drawSettingsChanged = 1;
}

// Runs a change on a valid light and marks it; -1 on an invalid handle or
// when the change refuses its input.
template <typename Change> int ChangeLight(int light, Change change)
{
    LIGHTDATA *data = FindLight(light);
    // Every change in this file refuses before it writes any field, so a -1 from a refused change
    // leaves the light exactly as it was, and the light is not marked.
    if (data == nullptr || !change(data->param)) return -1;
    MarkChanged(data);
    return 0;
}

// The direction scaled to unit length; false for a zero direction, which
// cannot be scaled.
bool UnitDirection(const VEC3F &direction, VEC3F *out)
{
    // The negated comparison also refuses a NaN length. Example: (3, 0, 4) gives lengthSq 25 and
    // length 5, so the unit direction is (0.6, 0, 0.8).
    const float lengthSq = DotVectors(&direction, &direction);
    if (!(lengthSq > 0.0f)) return false;
    const float length = FloatSqrt(lengthSq);
    *out = {direction.x / length, direction.y / length, direction.z / length};
    return true;
}

// The colour setters store alpha 0. A light's colours keep a non-zero alpha only while they still
// hold the defaults set in AddLightRecord (1 or 0.33).
COLOR4F ColorWithoutAlpha(const COLOR4F &color) { return {color.r, color.g, color.b, 0.0f}; }

// Slots are appended at lightSlotEnd. The lower slots are searched for the first free one only
// once the end has reached LIGHT_MAX, and -1 comes back when every slot is taken. When the
// allocation fails, the log call's result is returned.
int AddLightRecord()
{
    LightTableRecord &t = Lights();
    int slot = t.lightSlotEnd;
    if (slot >= LIGHT_MAX) {
        for (slot = 0; slot < LIGHT_MAX && t.lightSlots[slot] != nullptr; ++slot) {
        }
        if (slot == LIGHT_MAX) return -1;
    }
    // The zeroed block leaves enabled, changed, the type and the vectors at 0. The type stays 0
    // until CreateLight applies the kind.
    auto *data = static_cast<LIGHTDATA *>(QN_ALLOC_ZEROED(sizeof(LIGHTDATA)));
    if (data == nullptr) return WriteLogFormatUtf16(L"ライト用のメモリの確保に失敗しました");
    LIGHTPARAM &p = data->param;
    p.diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
    p.specular = {1.0f, 1.0f, 1.0f, 1.0f};
    p.ambient = {0.33f, 0.33f, 0.33f, 0.33f};
    p.range = 2000.0f;
    p.falloff = 1.0f;
    p.attenuation0 = 0.1f;
    p.theta = 2.0f;
    p.phi = 2.0f;
    data->hardwareIndex = -1;
    data->checkNumber = t.lightCheckCounter;
    // The check number wraps from 1022 back to 0, so 1023 check numbers are in use before one
    // repeats.
    t.lightCheckCounter = t.lightCheckCounter + 1 == LightCheckLimit ? 0 : t.lightCheckCounter + 1;
    // Example: slot 5 with check number 7 gives (7 | 11264) << 16 | 5 = 738656261. Bit 31 stays
    // clear, so every handle made here is positive.
    data->handle = slot | ((data->checkNumber | (LightHandleType << 10)) << 16);
    // The record must sit in its slot before the enable call below, because SetLightEnabled finds
    // the light through FindLight.
    t.lightSlots[slot] = data;
    t.lightCount += 1;
    // The end grows only for a slot appended at the end; filling a gap below it leaves
    // lightSlotEnd as it is.
    if (slot == t.lightSlotEnd) t.lightSlotEnd += 1;
    // The record starts with enabled at 0, so this call flips it to 1 and marks the light changed
    // for the next hand-over.
    SetLightEnabled(data->handle, 1);
    return data->handle;
}

// Type 1 is a point light. The direction is left as it was, so a light turned into a point light
// keeps its old direction.
void SetPoint(LIGHTPARAM &p, const VEC3F &position, float range, float a0, float a1, float a2)
{
    p.type = 1;
    p.position = position;
    p.range = range;
    p.attenuation0 = a0;
    p.attenuation1 = a1;
    p.attenuation2 = a2;
}

// The spot takes the point fields first, then type 2. phi holds the outer angle and theta the
// inner one. The direction is stored as given, without the unit scaling that SetLightDirection
// applies.
void SetSpot(LIGHTPARAM &p, const VEC3F &position, const VEC3F &direction, float outer, float inner, float range,
             float a0, float a1, float a2)
{
    SetPoint(p, position, range, a0, a1, a2);
    p.type = 2;
    p.direction = direction;
    p.phi = outer;
    p.theta = inner;
    p.falloff = 1.0f;
}

// A create function: a new record, then its kind.
template <typename Kind> int CreateLight(Kind kind)
{
    const int light = AddLightRecord();
    // Applying the kind goes through ChangeLight, so the new light is marked once more. Every
    // create kind returns true, which is why the result is not checked.
    if (light >= 0) ChangeLight(light, kind);
    return light;
}

} // namespace

int CreateDirectionalLight(VEC3F direction)
{
    VEC3F unit;
    // A zero direction is refused before AddLightRecord runs, so no slot or check number is used
    // up.
    if (!UnitDirection(direction, &unit)) return -1;
    return CreateLight([&](LIGHTPARAM &p) {
        p.type = 3;
        p.direction = unit;
        return true;
    });
}

int CreatePointLight(VEC3F position, float range, float attenuation0, float attenuation1, float attenuation2)
{
    return CreateLight([&](LIGHTPARAM &p) {
        SetPoint(p, position, range, attenuation0, attenuation1, attenuation2);
        return true;
    });
}

int CreateSpotLight(VEC3F position, VEC3F direction, float outerAngle, float innerAngle, float range,
                    float attenuation0, float attenuation1, float attenuation2)
{
    return CreateLight([&](LIGHTPARAM &p) {
        SetSpot(p, position, direction, outerAngle, innerAngle, range, attenuation0, attenuation1, attenuation2);
        return true;
    });
}

// Deleting does not switch off the light's hardware index; the next hand-over does that, because
// the light no longer takes part.
int DeleteLight(int light)
{
    LIGHTDATA *data = FindLight(light);
    if (data == nullptr) return -1;
    LightTableRecord &t = Lights();
    const int slot = light & 0xFFFF;
    t.lightCount -= 1;
    QN_FREE(data);
    t.lightSlots[slot] = nullptr;
    // lightSlotEnd is trimmed only when the deleted slot was the last one in use. Example: slots
    // 0, 1 and 2 are used with end 3. Deleting 1 leaves the end at 3; deleting 2 afterwards walks
    // the end back to 1.
    if (slot == t.lightSlotEnd - 1) {
        while (t.lightSlotEnd > 0 && t.lightSlots[t.lightSlotEnd - 1] == nullptr) t.lightSlotEnd -= 1;
    }
    t.lightsChanged = 1;
    GraphicsState.drawSettingsChanged = 1;
    return 0;
}

int DeleteAllLights()
{
    LightTableRecord &t = Lights();
    for (int slot = t.lightSlotEnd - 1; slot >= 0; --slot) {
        const LIGHTDATA *data = t.lightSlots[slot];
        // Every record except the default light is deleted.
        if (data != nullptr && data->handle != GraphicsState.defaultLight) DeleteLight(data->handle);
    }
    return 0;
}

void DeleteEveryLight()
{
    DeleteAllLights();
    // After this the default light is -1, so each default setter and query fails through
    // FindLight's negative-handle check.
    DeleteLight(GraphicsState.defaultLight);
    GraphicsState.defaultLight = -1;
}

// ---- Per-light setters --------------------------------------------------------------

int SetLightType(int light, int type)
{
    return ChangeLight(light, [&](LIGHTPARAM &p) {
        // Only 1 (point), 2 (spot) and 3 (directional) are accepted; these are the three types the
        // hand-over gives hardware indices to.
        if (type < 1 || type > 3) return false;
        p.type = type;
        return true;
    });
}

int SetLightDiffuse(int light, COLOR4F color)
{
    return ChangeLight(light, [&](LIGHTPARAM &p) { return p.diffuse = ColorWithoutAlpha(color), true; });
}
int SetLightSpecular(int light, COLOR4F color)
{
    return ChangeLight(light, [&](LIGHTPARAM &p) { return p.specular = ColorWithoutAlpha(color), true; });
}
int SetLightAmbient(int light, COLOR4F color)
{
    return ChangeLight(light, [&](LIGHTPARAM &p) { return p.ambient = ColorWithoutAlpha(color), true; });
}
int SetLightPosition(int light, VEC3F position)
{
    return ChangeLight(light, [&](LIGHTPARAM &p) { return p.position = position, true; });
}
int SetLightDirection(int light, VEC3F direction)
{
    // For a zero direction the stored direction is left untouched and the call returns -1.
    return ChangeLight(light, [&](LIGHTPARAM &p) { return UnitDirection(direction, &p.direction); });
}
int SetLightCone(int light, float outerAngle, float innerAngle)
{
    return ChangeLight(light, [&](LIGHTPARAM &p) {
        p.phi = outerAngle;
        p.theta = innerAngle;
        p.falloff = 1.0f;
        return true;
    });
}
int SetLightRangeAttenuation(int light, float range, float attenuation0, float attenuation1, float attenuation2)
{
    return ChangeLight(light, [&](LIGHTPARAM &p) {
        p.range = range;
        p.attenuation0 = attenuation0;
        p.attenuation1 = attenuation1;
        p.attenuation2 = attenuation2;
        return true;
    });
}

// Setting the state the light already has returns 0 without marking anything.
int SetLightEnabled(int light, int flag)
{
    LIGHTDATA *data = FindLight(light);
    if (data == nullptr) return -1;
    const int32_t enabled = flag != 0 ? 1 : 0;
    if (enabled == data->enabled) return 0;
    data->enabled = enabled;
    // Dropping the index means that, once the light is enabled again, its index always differs
    // from the one the hand-over assigns, so the light is resent.
    if (enabled == 0) data->hardwareIndex = -1;
    MarkChanged(data);
    return 0;
}

int SetLightShadowMapUse(int light, int slot, int flag)
{
    LIGHTDATA *data = FindLight(light);
    // Only shadow-map slots 0 to 2 are accepted.
    if (data == nullptr || slot < 0 || slot > 2) return -1;
    // The flag is stored inverted: noShadowMap is 1 when the light is not to use that shadow map.
    data->noShadowMap[slot] = flag == 0 ? 1 : 0;
    MarkChanged(data);
    return 0;
}

// The default wrappers return -1 while defaultLight is -1.
int SetDefaultLightDiffuse(COLOR4F color) { return SetLightDiffuse(GraphicsState.defaultLight, color); }
int SetDefaultLightSpecular(COLOR4F color) { return SetLightSpecular(GraphicsState.defaultLight, color); }
int SetDefaultLightAmbient(COLOR4F color) { return SetLightAmbient(GraphicsState.defaultLight, color); }
int SetDefaultLightPosition(VEC3F position) { return SetLightPosition(GraphicsState.defaultLight, position); }
int SetDefaultLightDirection(VEC3F direction) { return SetLightDirection(GraphicsState.defaultLight, direction); }
int SetDefaultLightCone(float outerAngle, float innerAngle)
{
    return SetLightCone(GraphicsState.defaultLight, outerAngle, innerAngle);
}
int SetDefaultLightRangeAttenuation(float range, float attenuation0, float attenuation1, float attenuation2)
{
    return SetLightRangeAttenuation(GraphicsState.defaultLight, range, attenuation0, attenuation1, attenuation2);
}
int SetDefaultLightEnabled(int flag) { return SetLightEnabled(GraphicsState.defaultLight, flag); }
int SetDefaultLightShadowMapUse(int slot, int flag) { return SetLightShadowMapUse(GraphicsState.defaultLight, slot, flag); }

int MakeDefaultLightDirectional(VEC3F direction)
{
    return ChangeLight(GraphicsState.defaultLight, [&](LIGHTPARAM &p) {
        VEC3F unit;
        // Unlike CreateDirectionalLight, the lookup comes first here, so an invalid default light
        // and a zero direction both end in -1.
        if (!UnitDirection(direction, &unit)) return false;
        p.type = 3;
        p.direction = unit;
        return true;
    });
}

int MakeDefaultLightPoint(VEC3F position, float range, float attenuation0, float attenuation1, float attenuation2)
{
    return ChangeLight(GraphicsState.defaultLight, [&](LIGHTPARAM &p) {
        SetPoint(p, position, range, attenuation0, attenuation1, attenuation2);
        return true;
    });
}

int MakeDefaultLightSpot(VEC3F position, VEC3F direction, float outerAngle, float innerAngle, float range,
                         float attenuation0, float attenuation1, float attenuation2)
{
    return ChangeLight(GraphicsState.defaultLight, [&](LIGHTPARAM &p) {
        SetSpot(p, position, direction, outerAngle, innerAngle, range, attenuation0, attenuation1, attenuation2);
        return true;
    });
}

// ---- Getters ------------------------------------------------------------------------------

namespace {
// An alpha of -1 marks a failed colour query: a stored colour's alpha is 0 after a setter, or 1 or
// 0.33 from the defaults.
constexpr COLOR4F NoColor = {-1.0f, -1.0f, -1.0f, -1.0f};
constexpr VEC3F NoVector = {-1.0f, -1.0f, -1.0f};

// One field of a light, or the failure value on an invalid handle.
template <typename T, typename Record> T FieldOf(int light, T Record::*field, T failed)
{
    const LIGHTDATA *data = FindLight(light);
    if (data == nullptr) return failed;
    // The member pointer's class picks the branch at compile time: LIGHTDATA fields are read from
    // the record, and LIGHTPARAM fields from its param.
    if constexpr (std::is_same_v<Record, LIGHTDATA>) return data->*field;
    else return data->param.*field;
}
} // namespace

int QueryLightType(int light) { return FieldOf(light, &LIGHTPARAM::type, -1); }
int QueryLightEnabled(int light) { return FieldOf(light, &LIGHTDATA::enabled, -1); }
COLOR4F QueryLightDiffuse(int light) { return FieldOf(light, &LIGHTPARAM::diffuse, NoColor); }
COLOR4F QueryLightSpecular(int light) { return FieldOf(light, &LIGHTPARAM::specular, NoColor); }
COLOR4F QueryLightAmbient(int light) { return FieldOf(light, &LIGHTPARAM::ambient, NoColor); }
VEC3F QueryLightPosition(int light) { return FieldOf(light, &LIGHTPARAM::position, NoVector); }
VEC3F QueryLightDirection(int light) { return FieldOf(light, &LIGHTPARAM::direction, NoVector); }
int QueryLightCone(int light, float *outerAngle, float *innerAngle)
{
    const LIGHTDATA *data = FindLight(light);
    if (data == nullptr) return -1;
    // Null out-pointers are skipped, so a caller can ask for just one of the values.
    if (outerAngle != nullptr) *outerAngle = data->param.phi;
    if (innerAngle != nullptr) *innerAngle = data->param.theta;
    return 0;
}
int QueryLightRangeAttenuation(int light, float *range, float *attenuation0, float *attenuation1,
                               float *attenuation2)
{
    const LIGHTDATA *data = FindLight(light);
    if (data == nullptr) return -1;
    if (range != nullptr) *range = data->param.range;
    if (attenuation0 != nullptr) *attenuation0 = data->param.attenuation0;
    if (attenuation1 != nullptr) *attenuation1 = data->param.attenuation1;
    if (attenuation2 != nullptr) *attenuation2 = data->param.attenuation2;
    return 0;
}

int QueryDefaultLightType() { return QueryLightType(GraphicsState.defaultLight); }
int QueryDefaultLightEnabled() { return QueryLightEnabled(GraphicsState.defaultLight); }
COLOR4F QueryDefaultLightDiffuse() { return QueryLightDiffuse(GraphicsState.defaultLight); }
COLOR4F QueryDefaultLightSpecular() { return QueryLightSpecular(GraphicsState.defaultLight); }
COLOR4F QueryDefaultLightAmbient() { return QueryLightAmbient(GraphicsState.defaultLight); }
VEC3F QueryDefaultLightPosition() { return QueryLightPosition(GraphicsState.defaultLight); }
VEC3F QueryDefaultLightDirection() { return QueryLightDirection(GraphicsState.defaultLight); }
int QueryDefaultLightCone(float *outerAngle, float *innerAngle)
{
    return QueryLightCone(GraphicsState.defaultLight, outerAngle, innerAngle);
}
int QueryDefaultLightRangeAttenuation(float *range, float *attenuation0, float *attenuation1, float *attenuation2)
{
    return QueryLightRangeAttenuation(GraphicsState.defaultLight, range, attenuation0, attenuation1, attenuation2);
}

// ---- Hand-over and enumeration --------------------------------------------------------------

int ApplyLightsToHardware()
{
    LightTableRecord &t = Lights();
    // The lighting switch is sent on every call, even when no light has changed.
    G_Hw_SetLightingEnable(t.lightingOff == 0 ? 1 : 0);
    if (!t.lightsChanged && !t.resendAllLights) return 0;
    const int32_t oldHighest = t.highestLightIndex;
    int32_t next = 0;
    t.highestLightIndex = -1;
    // Lights with any other type value, such as the 0 of a record whose kind was never set, get no
    // hardware index and are not counted.
    for (const int32_t type : {3, 2, 1}) {
        for (int slot = 0; slot < t.lightSlotEnd; ++slot) {
            LIGHTDATA *data = t.lightSlots[slot];
            if (data == nullptr || !data->enabled || data->param.type != type) continue;
            // Only the first LIGHT_HARDWARE_MAX lights are recorded for QueryEnabledLight;
            // enabledLightCount still counts every enabled light.
            if (next < LIGHT_HARDWARE_MAX) t.enabledLightSlots[next] = slot;
            // Example: disabling the only directional light moves every spot and point light down
            // by one index, so each of them is resent.
            if (data->hardwareIndex != next || data->changed || t.resendAllLights) {
                data->hardwareIndex = next;
                data->changed = 0;
                G_Hw_SetLightParam(next, &data->param);
                G_Hw_EnableLight(next, 1);
            }
            t.highestLightIndex = next;
            next += 1;
        }
    }
    t.enabledLightCount = next;
    // Example: with an old highest index of 4 and a new one of 2, indices 3 and 4 are switched
    // off. When no lights are left, every index from 0 up to the old highest is switched off.
    for (int32_t index = t.highestLightIndex + 1; index <= oldHighest; ++index) G_Hw_EnableLight(index, 0);
    t.lightsChanged = 0;
    t.resendAllLights = 0;
    GraphicsState.drawSettingsChanged = 1;
    // The shadow-map parameters are updated after each hand-over that gets past the early return.
    G_Hw_UpdateShadowMapParams();
    return 0;
}

int CountEnabledLights()
{
    // Only lightsChanged brings the hand-over forward here; a pending resendAllLights alone waits
    // for the next lit draw.
    if (Lights().lightsChanged) ApplyLightsToHardware();
    return Lights().enabledLightCount;
}

int QueryEnabledLight(int index)
{
    if (Lights().lightsChanged) ApplyLightsToHardware();
    const LightTableRecord &t = Lights();
    // The bound by LIGHT_HARDWARE_MAX matches the table, which holds no entries beyond it.
    if (index < 0 || index >= LIGHT_HARDWARE_MAX || index >= t.enabledLightCount) return -1;
    const LIGHTDATA *data = t.lightSlots[t.enabledLightSlots[index]];
    return data != nullptr ? data->handle : -1;
}

// ---- Global settings ------------------------------------------------------------------------

int SetMaterial(MATERIALPARAM material)
{
    Lights().material = material;
    // materialChanged is the flag by which the back end notices that the material needs sending.
    Lights().materialChanged = 1;
    GraphicsState.drawSettingsChanged = 1;
    return 0;
}

int UseVertexDiffuseColor(int flag)
{
    // Stored inverted: 1 means the vertex diffuse colour is not used.
    Lights().noVertexDiffuse = flag == 0 ? 1 : 0;
    GraphicsState.drawSettingsChanged = 1;
    return 0;
}

int UseVertexSpecularColor(int flag)
{
    Lights().noVertexSpecular = flag == 0 ? 1 : 0;
    GraphicsState.drawSettingsChanged = 1;
    return 0;
}

int SetGlobalAmbientLight(COLOR4F color)
{
    // Red, green and blue are clamped to 0..1 and alpha passes through unchanged. Example: (1.5,
    // -0.2, 0.5, 2) is sent as (1, 0, 0.5, 2). Nothing is kept in the light table.
    const auto clamp = [](float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; };
    const COLOR4F sent = {clamp(color.r), clamp(color.g), clamp(color.b), color.a};
    G_Hw_SetGlobalAmbient(&sent);
    return 0;
}

int ToggleLighting(int flag)
{
    Lights().lightingOff = flag == 0 ? 1 : 0;
    // The flag is sent exactly as given, while the hand-over sends 1 or 0 from lightingOff.
    // Setting lightsChanged makes the next hand-over run in full.
    G_Hw_SetLightingEnable(flag);
    Lights().lightsChanged = 1;
    GraphicsState.drawSettingsChanged = 1;
    return 0;
}

} // namespace Quarn
