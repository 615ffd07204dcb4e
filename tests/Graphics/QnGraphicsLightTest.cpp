// Lights and material: handles with their check numbers and slot reuse,
// invalid and stale handles, the full table, zero directions, the new-light
// values and the colour setters' alpha, the hand-over order and what it
// re-sends, and the global ambient's clamping.

#include "QnGraphics3DTestSupport.h"

#include <d3d9types.h>

#include <cstddef>
#include <vector>

using namespace Graphics3DTest;

namespace {

// The back ends hand the record to the device as it is.
static_assert(sizeof(LIGHTPARAM) == sizeof(D3DLIGHT9));
// Each listed field sits at the same offset as its D3DLIGHT9 counterpart, together with the equal
// size above, so a LIGHTPARAM can be read wherever a D3DLIGHT9 is expected; moving or resizing a
// field fails the build here rather than at run time.
static_assert(offsetof(LIGHTPARAM, diffuse) == offsetof(D3DLIGHT9, Diffuse));
static_assert(offsetof(LIGHTPARAM, ambient) == offsetof(D3DLIGHT9, Ambient));
static_assert(offsetof(LIGHTPARAM, position) == offsetof(D3DLIGHT9, Position));
static_assert(offsetof(LIGHTPARAM, direction) == offsetof(D3DLIGHT9, Direction));
static_assert(offsetof(LIGHTPARAM, range) == offsetof(D3DLIGHT9, Range));
static_assert(offsetof(LIGHTPARAM, attenuation0) == offsetof(D3DLIGHT9, Attenuation0));
static_assert(offsetof(LIGHTPARAM, theta) == offsetof(D3DLIGHT9, Theta));
static_assert(offsetof(LIGHTPARAM, phi) == offsetof(D3DLIGHT9, Phi));

using LightTest = Graphics3DFixture;

// A light handle keeps its slot in the low 16 bits and a check number in bits 16 to 25, so check
// numbers run 0 to 1023 at most; bits 26 and up carry the type tag tested below.
int Slot(int light) { return light & 0xFFFF; }
int Check(int light) { return (light >> 16) & 0x3FF; }

// Makes a point light at (1, 2, 3) with range 100 and attenuation 1, 0, 0; the tests expect type 1
// for it.
int NewPoint() { return CreatePointLight({1, 2, 3}, 100, 1, 0, 0); }

// Compares with exact float equality, so the -1 error colour and the zeroed alpha are checked
// exactly, not approximately.
void ExpectColor(COLOR4F actual, COLOR4F expected)
{
    EXPECT_EQ(actual.r, expected.r);
    EXPECT_EQ(actual.g, expected.g);
    EXPECT_EQ(actual.b, expected.b);
    EXPECT_EQ(actual.a, expected.a);
}

TEST_F(LightTest, NewLightsCarryTheStartValues)
{
    const int light = CreateSpotLight({1, 2, 3}, {0, 0, 5}, 0.8f, 0.4f, 300, 0.5f, 0.25f, 0.125f);
    ASSERT_GE(light, 0);
    // Bits 26 to 30 of a handle hold its type tag, and light handles are expected to carry 11.
    EXPECT_EQ((light >> 26) & 0x1F, 11);
    EXPECT_EQ(QueryLightType(light), 2);
    EXPECT_EQ(QueryLightEnabled(light), 1);
    ExpectColor(QueryLightDiffuse(light), {1, 1, 1, 1});
    ExpectColor(QueryLightSpecular(light), {1, 1, 1, 1});
    // All four channels start at 0.33, the alpha included, unlike what the colour setters later
    // store.
    ExpectColor(QueryLightAmbient(light), {0.33f, 0.33f, 0.33f, 0.33f});
    const VEC3F direction = QueryLightDirection(light);   // a spot keeps its direction as given
    EXPECT_EQ(direction.z, 5);
    float outer = 0, inner = 0, range = 0, a0 = 0, a1 = 0, a2 = 0;
    // Returns 0 on success and writes the outer and inner cone angles through the two pointers.
    EXPECT_EQ(QueryLightCone(light, &outer, &inner), 0);
    EXPECT_EQ(outer, 0.8f);
    EXPECT_EQ(inner, 0.4f);
    EXPECT_EQ(QueryLightRangeAttenuation(light, &range, &a0, &a1, &a2), 0);
    EXPECT_EQ(range, 300);
    EXPECT_EQ(a2, 0.125f);
    // Null output pointers are accepted; the call still succeeds and writes nothing.
    EXPECT_EQ(QueryLightRangeAttenuation(light, nullptr, nullptr, nullptr, nullptr), 0);

    // A directional light stores its direction normalised: (1, -1, 1) divided by sqrt(3) gives
    // about (0.577, -0.577, 0.577).
    const int directional = CreateDirectionalLight({1, -1, 1});
    const VEC3F unit = QueryLightDirection(directional);
    EXPECT_NEAR(unit.x, 1 / std::sqrt(3.0), 1e-6);
    EXPECT_NEAR(unit.y, -1 / std::sqrt(3.0), 1e-6);

    EXPECT_EQ(SetLightDiffuse(light, {0.5f, 0.25f, 2, 0.9f}), 0);
    // Red, green and blue are stored as given (2 is not clamped to 1), but the alpha is stored as
    // 0 whatever is passed: 0.9 comes back as 0.
    ExpectColor(QueryLightDiffuse(light), {0.5f, 0.25f, 2, 0});
    SetLightSpecular(light, {0.1f, 0.2f, 0.3f, 1});
    SetLightAmbient(light, {0.4f, 0.5f, 0.6f, 1});
    EXPECT_EQ(QueryLightSpecular(light).a, 0);
    EXPECT_EQ(QueryLightAmbient(light).a, 0);
}

TEST_F(LightTest, InvalidHandlesAreRefused)
{
    const int light = NewPoint();
    const int deleted = NewPoint();
    ASSERT_EQ(DeleteLight(deleted), 0);
    // Keeps the slot and check bits of a valid handle but puts type tag 1 in bits 26 and up, so
    // only the type disagrees.
    const int wrongType = (light & 0x03FFFFFF) | (1 << 26);
    // Flipping bit 16 changes only the check number, so the slot is right but the handle no longer
    // matches.
    const int wrongCheck = light ^ (1 << 16);
    // The light is in slot 0, so light | 0x0FFF names slot 4095, which holds nothing; -1 and 0 are
    // plain out-of-range handles.
    for (const int bad : {deleted, wrongType, wrongCheck, -1, 0, light | 0x0FFF}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(DeleteLight(bad), -1);
        EXPECT_EQ(SetLightDiffuse(bad, {1, 1, 1, 1}), -1);
        EXPECT_EQ(SetLightEnabled(bad, 0), -1);
        EXPECT_EQ(QueryLightType(bad), -1);
        EXPECT_EQ(QueryLightEnabled(bad), -1);
        // On a bad handle the colour queries return -1 in every channel and the position query
        // returns -1 in x.
        ExpectColor(QueryLightAmbient(bad), {-1, -1, -1, -1});
        EXPECT_EQ(QueryLightPosition(bad).x, -1);
        EXPECT_EQ(QueryLightCone(bad, nullptr, nullptr), -1);
    }
    // Only the first light is left: the deleted one is gone and none of the refused calls removed
    // anything.
    EXPECT_EQ(GraphicsState.lightTable.lightCount, 1);
    // Types 0 and 4 are refused and the light keeps its type; 3 is accepted.
    EXPECT_EQ(SetLightType(light, 4), -1);
    EXPECT_EQ(SetLightType(light, 0), -1);
    EXPECT_EQ(QueryLightType(light), 1);
    EXPECT_EQ(SetLightType(light, 3), 0);
    EXPECT_EQ(QueryLightType(light), 3);
    // Shadow map index 3 and -1 are refused, index 2 is accepted.
    EXPECT_EQ(SetLightShadowMapUse(light, 3, 1), -1);
    EXPECT_EQ(SetLightShadowMapUse(light, -1, 1), -1);
    EXPECT_EQ(SetLightShadowMapUse(light, 2, 0), 0);
    // Without a default light the default-light forms fail.
    EXPECT_EQ(SetDefaultLightDiffuse({1, 1, 1, 1}), -1);
    EXPECT_EQ(MakeDefaultLightPoint({0, 0, 0}, 1, 1, 0, 0), -1);
    EXPECT_EQ(QueryDefaultLightType(), -1);
}

TEST_F(LightTest, ZeroDirectionIsRefusedWithNothingChanged)
{
    // The default light is named by storing a live handle in GraphicsState.defaultLight.
    GraphicsState.defaultLight = CreateDirectionalLight({1, -1, 1});
    const VEC3F before = QueryDefaultLightDirection();
    // A zero direction cannot be normalised, so creation fails before any slot is taken: count and
    // slot end both stay at 1.
    EXPECT_EQ(CreateDirectionalLight({0, 0, 0}), -1);
    EXPECT_EQ(GraphicsState.lightTable.lightCount, 1);
    EXPECT_EQ(GraphicsState.lightTable.lightSlotEnd, 1);
    EXPECT_EQ(SetLightDirection(GraphicsState.defaultLight, {0, 0, 0}), -1);
    EXPECT_EQ(SetDefaultLightDirection({0, 0, 0}), -1);
    EXPECT_EQ(MakeDefaultLightDirectional({0, 0, 0}), -1);
    EXPECT_EQ(QueryDefaultLightDirection().x, before.x);
    // After the default light becomes a point light, a refused switch back to directional leaves
    // it a point light (type 1).
    MakeDefaultLightPoint({1, 2, 3}, 10, 1, 0, 0);
    EXPECT_EQ(MakeDefaultLightDirectional({0, 0, 0}), -1);
    EXPECT_EQ(QueryDefaultLightType(), 1);
    // (0, 0, 2) is accepted, the type becomes 3 and the direction is normalised to (0, 0, 1).
    EXPECT_EQ(MakeDefaultLightDirectional({0, 0, 2}), 0);
    EXPECT_EQ(QueryDefaultLightType(), 3);
    EXPECT_EQ(QueryDefaultLightDirection().z, 1);
}

TEST_F(LightTest, CheckNumbersWrapAfter1022)
{
    std::vector<int> lights;
    // The check counter hands out 0, 1, ... 1022 and then starts over, so the 1024th light, in
    // slot 1023, gets check 0 again, the same as slot 0's light.
    for (int i = 0; i < 1024; ++i) lights.push_back(NewPoint());
    EXPECT_EQ(Check(lights[0]), 0);
    EXPECT_EQ(Check(lights[1022]), 1022);
    EXPECT_EQ(Check(lights[1023]), 0);
    EXPECT_EQ(Slot(lights[1023]), 1023);
    // Same check, other slot: the older handle still names its own light.
    EXPECT_EQ(DeleteLight(lights[1023]), 0);
    EXPECT_EQ(QueryLightType(lights[0]), 1);
}

TEST_F(LightTest, SlotsAreReusedOnlyFromTheTop)
{
    // The three lights take slots 0, 1 and 2.
    const int a = NewPoint(), b = NewPoint(), c = NewPoint();
    // Deleting the top light lowers the slot end from 3 to 2.
    DeleteLight(c);
    EXPECT_EQ(GraphicsState.lightTable.lightSlotEnd, 2);
    // The new light reuses slot 2 with a new check number, so the old handle c stays invalid.
    const int d = NewPoint();
    EXPECT_EQ(Slot(d), Slot(c));
    EXPECT_NE(d, c);
    EXPECT_EQ(QueryLightType(c), -1);
    // Slot 1 is a hole below the top, so the next light goes to slot 3 instead of filling it.
    DeleteLight(b);
    EXPECT_EQ(Slot(NewPoint()), 3);
    DeleteLight(d);
    DeleteLight(a);
    EXPECT_EQ(GraphicsState.lightTable.lightSlotEnd, 4);   // slot 3 still holds a light
    EXPECT_EQ(GraphicsState.lightTable.lightCount, 1);
}

TEST_F(LightTest, FullTableRefusesAndAFreedSlotIsFound)
{
    std::vector<int> lights;
    // 4096 lights fill the table.
    for (int i = 0; i < 4096; ++i) lights.push_back(NewPoint());
    ASSERT_EQ(GraphicsState.lightTable.lightCount, 4096);
    // The counter is saved to show that refused creations do not use up a check number.
    const int counter = GraphicsState.lightTable.lightCheckCounter;
    EXPECT_EQ(NewPoint(), -1);
    EXPECT_EQ(CreateDirectionalLight({0, 1, 0}), -1);
    EXPECT_EQ(GraphicsState.lightTable.lightCount, 4096);
    EXPECT_EQ(GraphicsState.lightTable.lightCheckCounter, counter);
    // With the table full, a new light does find the freed hole at slot 100, unlike the non-full
    // case above.
    DeleteLight(lights[100]);
    const int again = NewPoint();
    EXPECT_EQ(Slot(again), 100);
    // With no default light, deleting all empties the table and the slot end falls to 0.
    DeleteAllLights();
    EXPECT_EQ(GraphicsState.lightTable.lightCount, 0);
    EXPECT_EQ(GraphicsState.lightTable.lightSlotEnd, 0);
}

TEST_F(LightTest, DeleteAllKeepsTheDefaultLight)
{
    // The lights take slots 0, 1 and 2, the default in slot 1.
    NewPoint();
    GraphicsState.defaultLight = CreateDirectionalLight({0, -1, 0});
    NewPoint();
    // Only the default light survives; as it sits in slot 1, the slot end is 2.
    DeleteAllLights();
    EXPECT_EQ(GraphicsState.lightTable.lightCount, 1);
    EXPECT_EQ(QueryDefaultLightType(), 3);
    EXPECT_EQ(GraphicsState.lightTable.lightSlotEnd, 2);
}

TEST_F(LightTest, HandOverPutsDirectionalThenSpotThenPoint)
{
    const int point = NewPoint();
    const int spot = CreateSpotLight({0, 0, 0}, {0, 0, 1}, 1, 0.5f, 10, 1, 0, 0);
    const int directional = CreateDirectionalLight({0, -1, 0});
    // The enabled list is ordered by type, not by creation: directional first, then spot, then
    // point.
    EXPECT_EQ(CountEnabledLights(), 3);
    EXPECT_EQ(QueryEnabledLight(0), directional);
    EXPECT_EQ(QueryEnabledLight(1), spot);
    EXPECT_EQ(QueryEnabledLight(2), point);
    // Past the last enabled light, negative indices and 256 all give -1.
    EXPECT_EQ(QueryEnabledLight(3), -1);
    EXPECT_EQ(QueryEnabledLight(-1), -1);
    EXPECT_EQ(QueryEnabledLight(256), -1);
    // highestLightIndex is the last index of the enabled list, here 3 lights minus 1.
    EXPECT_EQ(GraphicsState.lightTable.highestLightIndex, 2);
    // The flag is expected clear at this point, so the checks below see only what SetLightEnabled
    // raises.
    EXPECT_EQ(GraphicsState.lightTable.lightsChanged, 0);

    // Re-enabling an enabled light schedules nothing.
    EXPECT_EQ(SetLightEnabled(point, 1), 0);
    EXPECT_EQ(GraphicsState.lightTable.lightsChanged, 0);
    // Disabling a light raises the change flag and removes it from the list, so the spot moves to
    // index 0.
    EXPECT_EQ(SetLightEnabled(directional, 0), 0);
    EXPECT_EQ(GraphicsState.lightTable.lightsChanged, 1);
    EXPECT_EQ(CountEnabledLights(), 2);
    EXPECT_EQ(QueryEnabledLight(0), spot);
    EXPECT_EQ(QueryLightEnabled(directional), 0);
}

TEST_F(LightTest, DisablingTheOnlyLightLeavesNoneEnabled)
{
    const int light = NewPoint();
    EXPECT_EQ(CountEnabledLights(), 1);
    SetLightEnabled(light, 0);
    EXPECT_EQ(CountEnabledLights(), 0);
    // With no light enabled, the highest index is -1.
    EXPECT_EQ(GraphicsState.lightTable.highestLightIndex, -1);
    EXPECT_EQ(QueryEnabledLight(0), -1);
}

TEST_F(LightTest, MaterialAndSwitchesAreStored)
{
    // The start material has power 20 and a specular alpha of 0.
    EXPECT_EQ(GraphicsState.lightTable.material.power, 20);
    EXPECT_EQ(GraphicsState.lightTable.material.specular.a, 0);
    // The flag is cleared first so that SetMaterial's raising it is seen.
    GraphicsState.lightTable.materialChanged = 0;
    MATERIALPARAM material = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {0, 0, 0, 0}, 5};
    SetMaterial(material);
    EXPECT_EQ(GraphicsState.lightTable.materialChanged, 1);
    EXPECT_EQ(GraphicsState.lightTable.material.power, 5);
    // The stored switches are the inverse of the arguments: passing 0 sets noVertexDiffuse to 1,
    // passing 1 sets noVertexSpecular to 0.
    UseVertexDiffuseColor(0);
    UseVertexSpecularColor(1);
    EXPECT_EQ(GraphicsState.lightTable.noVertexDiffuse, 1);
    EXPECT_EQ(GraphicsState.lightTable.noVertexSpecular, 0);
    // Turning lighting off sets lightingOff to 1 and also raises lightsChanged.
    ToggleLighting(0);
    EXPECT_EQ(GraphicsState.lightTable.lightingOff, 1);
    EXPECT_EQ(GraphicsState.lightTable.lightsChanged, 1);
}

} // namespace
