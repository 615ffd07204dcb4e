// Shadow maps inside a started library (real window, 320 x 240, 16 bits)
// with the recording back end as Direct3D 9 and 11: a new map's defaults,
// synchronous and queued creation and their failures, the light axes, the
// box and the matrices that map it into the shadow map's depth range, the
// draw bracket (use slots emptied, a second start refused, the saved draw
// targets, fog and camera put back by the finish and by a draw-target
// change), the blur after drawing, deletion of bound and drawn maps, the
// preview's vertices, and bad handles. Without a device no map is made.

#include "QnGraphicsPatternGraph.h"
#include "QnGraphicsRecordedCalls.h"
#include "QnGraphicsTestLibrary.h"

#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphics.h"
#include "Graphics/QnGraphicsObjects.h"
#include "Graphics/QnGraphicsShadowMap.h"
#include "Graphics/QnGraphicsState.h"
#include "Base/QnHandle.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace Quarn;

namespace {

// The environment is registered during static initialisation, so gtest runs its setup before any
// test here and its teardown after the last; the pointer is kept only so that the call is made.
const testing::Environment *const Environment =
    testing::AddGlobalTestEnvironment(new QnTest::SoftwareLibraryEnvironment);

// Reads the live count from the shadow-map handle manager; TearDown expects zero, so a map leaked
// by any test fails that test.
int LiveShadowMaps() { return HandleTypeManagers[HANDLE_TYPE_SHADOWMAP].count; }

// Counts recorded device calls of one name since the record was last cleared; tests clear it just
// before the step they measure, so earlier calls are not counted.
size_t CallCount(const char *op) { return QnTest::CallsOf(op).size(); }

// Treats p as a row vector with w = 1, so out[c] is the sum over r of in[r] times m[r][c] and the
// translation sits in row 3; for example, an identity matrix with m[3][0] = 5 sends (1,2,3) to
// (6,2,3,1).
VEC4F TimesMatrix(VEC3F p, const MAT44F &m)
{
    const float in[4] = {p.x, p.y, p.z, 1.0f};
    float out[4] = {};
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) out[c] += in[r] * m.m[r][c];
    return {out[0], out[1], out[2], out[3]};
}

// Compares every element exactly, so a camera matrix must come back bit for bit and not merely
// close.
bool SameMatrix(const MAT44D &a, const MAT44D &b)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (a.m[r][c] != b.m[r][c]) return false;
    return true;
}

// The library's draw target and the settings a test touches come back as
// they were; maps are made on the recording device of the test's kind.
class ShadowMap : public testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        // The back screen is selected before the recording device exists, and the record is
        // cleared afterwards, so no call made during setup counts in a test.
        ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
        // GetParam() is 1 or 2, the back-end kind given to INSTANTIATE_TEST_SUITE_P; the scope
        // keeps the recording device in place until it is reset.
        device_ = std::make_unique<QnTest::RecordingDeviceScope>(GetParam());
        QnTest::RecordingState().calls.clear();
    }
    void TearDown() override
    {
        GraphicsStateRecord &g = GraphicsState;
        // An open draw is finished first, while the device still exists, so the finish can put the
        // program state back and record its end call.
        if (g.shadowMapDrawing) FinishShadowMapDraw();
        // Some tests write these flags directly, so they are forced to zero even when no finish
        // ran.
        g.shadowMapDrawing = g.shadowMapSetUp = g.shadowMapTarget = 0;
        // All maps are deleted and graphs released before the device scope goes, so each handle is
        // released on the device that made it.
        DeleteAllHandles(HANDLE_TYPE_SHADOWMAP, nullptr);
        ReleaseAllGraphs(0);
        ToggleFog(0);
        // Restores the default, resetting draw settings on a target change; the bracket test turns
        // this off for one of its cases.
        ResetDrawSettingsOnTargetChange(1);
        // The blur test sets the pipeline flag and the bracket test sets four render-target slots;
        // both are undone here so the next test starts from zero.
        g.shaderPipeline = 0;
        g.renderTargetSlotCount = 0;
        device_.reset();
        SelectDrawTarget(SCREEN_BACK);
        EXPECT_EQ(LiveShadowMaps(), 0);
    }
    int NewMap(int width = 64, int height = 32)
    {
        // Creation is synchronous here unless a test enables queued loading; a refused size or a
        // failed device gives -1.
        const int map = CreateShadowMapHandle(width, height);
        // EXPECT rather than ASSERT records the failure but still returns the handle, so the
        // caller continues and then fails on the value.
        EXPECT_GT(map, 0);
        return map;
    }
    // Gives the map's record, or null for a handle that is not a live, loaded map (see the
    // queued-failure test).
    static SHADOWMAPDATA *Record(int map) { return LookupShadowMap(map, 1); }
    // A graph made in software, as the recording device makes no textures.
    int SoftwareGraph()
    {
        // Removing the device first makes the graph in software; the device is then reinstalled
        // with the same kind, so later calls are recorded again, and TearDown's ReleaseAllGraphs
        // frees the graph.
        device_.reset();
        const int graph = QnTest::MakePatternGraph(16, 16);
        device_ = std::make_unique<QnTest::RecordingDeviceScope>(GetParam());
        EXPECT_GT(graph, 0);
        return graph;
    }

    // Owns the recording device for one test; resetting it removes the device.
    std::unique_ptr<QnTest::RecordingDeviceScope> device_;
};

// Every TEST_P runs twice, once for back-end kind 1 and once for kind 2, with BackEndKindName
// naming each instance.
INSTANTIATE_TEST_SUITE_P(BothBackEnds, ShadowMap, testing::Values(1, 2), QnTest::BackEndKindName);

} // namespace

// ---- Creation -----------------------------------------------------------------------------------------

TEST_P(ShadowMap, ANewMapLooksDownWithTheDefaultParametersAndItsSize)
{
    const int map = NewMap(64, 32);
    const SHADOWMAPDATA *r = Record(map);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->lightDirection.x, 0.0f);
    EXPECT_EQ(r->lightDirection.y, -1.0f);
    EXPECT_EQ(r->lightDirection.z, 0.0f);
    EXPECT_EQ(r->shaderParam1, 0.002f);
    EXPECT_EQ(r->shaderParam2, 0.0007f);
    EXPECT_EQ(r->blur, 0);
    EXPECT_EQ(r->formatFlag, 1);
    EXPECT_EQ(r->bitDepth, 16);
    EXPECT_EQ(r->areaSet, 0);
    // The back-end pointer refers to storage inside the record itself, not to a separate
    // allocation.
    EXPECT_EQ(r->backEnd, &r->backEndData);
    int width = 0, height = 0;
    EXPECT_EQ(QueryShadowMapSize(map, &width, &height), 0);
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 32);
    // Exactly one device creation per map, passed the record and 0.
    const std::vector<QnTest::HwCall> made = QnTest::CallsOf("CreateShadowMap");
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].args, QnTest::HwPack(r, 0));
}

TEST_P(ShadowMap, RefusedSizesAndAFailedDeviceLeaveNoHandle)
{
    // A zero or negative value in either dimension is refused with -1.
    for (const auto &[w, h] : {std::pair{0, 16}, {16, 0}, {-5, 16}, {16, -1}}) {
        EXPECT_EQ(CreateShadowMapHandle(w, h), -1) << w << "x" << h;
    }
    // No device call was made, so the size check comes before any handle or device work.
    EXPECT_EQ(CallCount("CreateShadowMap"), 0u) << "refused before a handle is made";
    // Answers are keyed by back-end kind and operation name; this makes the recording device's
    // CreateShadowMap return -1 from here on.
    QnTest::RecordingState().answers[{GetParam(), "CreateShadowMap"}] = -1;
    EXPECT_EQ(CreateShadowMapHandle(16, 16), -1);
    // A failed device creation still deletes its handle, and that deletion releases the device
    // side once.
    EXPECT_EQ(CallCount("ReleaseShadowMap"), 1u) << "the deleted handle released what the device had";
    EXPECT_EQ(LiveShadowMaps(), 0);
}

TEST_P(ShadowMap, AQueuedCreationSetsTheMapUpOrDeletesIt)
{
    // With queued loading on, CreateShadowMapHandle hands back a handle at once and the map is set
    // up by a job; WaitHandleAsyncLoad blocks until that job is done.
    ASSERT_EQ(SetAsyncLoadEnabled(1), 0);
    const int map = CreateShadowMapHandle(40, 20);
    ASSERT_GT(map, 0);
    WaitHandleAsyncLoad(map);
    int width = 0, height = 0;
    EXPECT_EQ(QueryShadowMapSize(map, &width, &height), 0);
    EXPECT_EQ(width, 40);
    EXPECT_EQ(height, 20);

    QnTest::RecordingState().answers[{GetParam(), "CreateShadowMap"}] = -1;
    const int failed = CreateShadowMapHandle(40, 20);
    ASSERT_GT(failed, 0) << "the handle comes back before the job runs";
    WaitHandleAsyncLoad(failed);
    SetAsyncLoadEnabled(0);
    // The failed job deletes its handle, so lookup gives null and only the first map remains live.
    EXPECT_EQ(LookupShadowMap(failed, 1), nullptr);
    EXPECT_EQ(LiveShadowMaps(), 1);
}

// ---- Light and box -----------------------------------------------------------------------------------

TEST_P(ShadowMap, TheLightAxesAreOrthonormalColumnsEndingInTheLight)
{
    const int map = NewMap();
    SHADOWMAPDATA *r = Record(map);
    struct Case {
        VEC3F direction;
        // A 9 in rows[0][0] marks cases where only orthonormality and the third column are
        // checked.
        float rows[3][3];   // expected 3 x 3, or all 9 set to 9 for "any orthonormal"
    };
    // Cases: straight down (the default), +z with length 5 (the identity, so the direction is
    // normalised first), a general direction, and one just off straight down.
    const Case cases[] = {
        {{0.0f, -1.0f, 0.0f}, {{0, 1, 0}, {0, 0, -1}, {-1, 0, 0}}},
        {{0.0f, 0.0f, 5.0f}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
        {{1.0f, 2.0f, 3.0f}, {{9, 9, 9}, {9, 9, 9}, {9, 9, 9}}},
        {{1e-5f, -1.0f, 0.0f}, {{9, 9, 9}, {9, 9, 9}, {9, 9, 9}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.direction.x) + "," + std::to_string(c.direction.y) + "," +
                     std::to_string(c.direction.z));
        ASSERT_EQ(SetShadowMapLightVector(map, c.direction), 0);
        // The stored direction is the value as given, not normalised: z stays 5 in the second
        // case.
        EXPECT_EQ(r->lightDirection.x, c.direction.x);
        EXPECT_EQ(r->lightDirection.z, c.direction.z);
        // Column 2 of the view's 3 x 3 part must be the unit light direction, which is why the
        // cases' last columns equal the normalised directions.
        const VEC3F f = UnitVector(c.direction.x, c.direction.y, c.direction.z);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(r->lightView.m[i][2], i == 0 ? f.x : i == 1 ? f.y : f.z, 1e-6);
            for (int j = 0; j < 3; ++j) {
                // The rotation matrix must match the view's 3 x 3 part element for element.
                EXPECT_EQ(r->lightRotation.m[i][j], r->lightView.m[i][j]);
                if (c.rows[0][0] != 9) {
                    EXPECT_NEAR(r->lightView.m[i][j], c.rows[i][j], 1e-6) << i << j;
                }
                // Dot products of rows i and j: 1 on the diagonal and 0 elsewhere means the rows
                // are orthonormal.
                float dot = 0.0f;
                for (int k = 0; k < 3; ++k) dot += r->lightView.m[i][k] * r->lightView.m[j][k];
                EXPECT_NEAR(dot, i == j ? 1.0f : 0.0f, 1e-5) << i << j;
            }
        }
    }

    // A light without a direction changes nothing.
    const MAT44F before = r->lightView;
    // A zero vector and one of length 1e-7 are both refused as having no direction.
    EXPECT_EQ(SetShadowMapLightVector(map, VEC3F{0.0f, 0.0f, 0.0f}), -1);
    EXPECT_EQ(SetShadowMapLightVector(map, VEC3F{1e-7f, 0.0f, 0.0f}), -1);
    // The direction left is the last accepted one, the 1e-5 case.
    EXPECT_EQ(r->lightDirection.x, 1e-5f);
    EXPECT_EQ(std::memcmp(&before, &r->lightView, sizeof before), 0);
}

TEST_P(ShadowMap, ABoxWithoutExtentIsRefusedAndTheFlagStays)
{
    const int map = NewMap();
    const SHADOWMAPDATA *r = Record(map);
    // Equal x at both corners gives no extent, so the box is refused and the flag stays 0.
    EXPECT_EQ(SetShadowMapArea(map, {5, 0, 0}, {5, 10, 10}), -1);
    EXPECT_EQ(r->areaSet, 0);
    // Corners given high-then-low are accepted, so each axis is ordered: areaCorners[0] holds the
    // low ends.
    ASSERT_EQ(SetShadowMapArea(map, {10, 10, 10}, {0, 0, 0}), 0);
    EXPECT_EQ(r->areaSet, 1);
    // Corners with bit 0 of their index at the x end, bit 1 at y, bit 2 at z.
    EXPECT_EQ(r->areaCorners[0].x, 0.0f);
    // Index 5 has bits 0 and 2 set, so x and z are at their high ends and y is low.
    EXPECT_EQ(r->areaCorners[5].x, 10.0f);
    EXPECT_EQ(r->areaCorners[5].y, 0.0f);
    EXPECT_EQ(r->areaCorners[5].z, 10.0f);
    // Index 6 has bits 1 and 2 set, so x is low and y is high.
    EXPECT_EQ(r->areaCorners[6].x, 0.0f);
    EXPECT_EQ(r->areaCorners[6].y, 10.0f);
    // A zero z extent is refused even with a box set; the earlier box and its flag remain.
    EXPECT_EQ(SetShadowMapArea(map, {0, 0, 3}, {10, 10, 3}), -1);
    EXPECT_EQ(r->areaSet, 1);
    EXPECT_EQ(ClearShadowMapArea(map), 0);
    EXPECT_EQ(r->areaSet, 0);
}

TEST_P(ShadowMap, TheBoxLandsInsideTheMapsDepthRangeWhileDrawn)
{
    const int map = NewMap();
    ASSERT_EQ(SetShadowMapArea(map, {0, 0, 0}, {10, 10, 10}), 0);
    // The view projection is read while the map is drawn, when the box has been fitted to the
    // light.
    ASSERT_EQ(StartShadowMapDraw(map), 0);
    MAT44F viewProjection = {};
    ASSERT_EQ(GetShadowMapViewProjection(map, &viewProjection), 0);
    // A null output is accepted and still returns 0.
    EXPECT_EQ(GetShadowMapViewProjection(map, nullptr), 0);
    float low[3] = {9, 9, 9}, high[3] = {-9, -9, -9};
    for (int i = 0; i < 8; ++i) {
        // The same corner order as areaCorners: bit 0 selects x, bit 1 selects y, bit 2 selects z.
        const VEC3F corner = {(i & 1) ? 10.0f : 0.0f, (i & 2) ? 10.0f : 0.0f, (i & 4) ? 10.0f : 0.0f};
        const VEC4F p = TimesMatrix(corner, viewProjection);
        // A w of 1 for every corner means the projection is affine, so there is no perspective
        // divide.
        EXPECT_FLOAT_EQ(p.w, 1.0f);
        const float v[3] = {p.x, p.y, p.z};
        for (int k = 0; k < 3; ++k) {
            low[k] = std::min(low[k], v[k]);
            high[k] = std::max(high[k], v[k]);
        }
    }
    // x and y span exactly -1 to 1 and depth spans 0 to 1, so the box just fills the map and its
    // depth range.
    EXPECT_NEAR(low[0], -1.0f, 1e-5);
    EXPECT_NEAR(high[0], 1.0f, 1e-5);
    EXPECT_NEAR(low[1], -1.0f, 1e-5);
    EXPECT_NEAR(high[1], 1.0f, 1e-5);
    EXPECT_NEAR(low[2], 0.0f, 1e-5);
    EXPECT_NEAR(high[2], 1.0f, 1e-5);

    // The light's view and projection are what 3D drawing now uses.
    const SHADOWMAPDATA *r = Record(map);
    const MAT44F view = QueryViewTransform(), projection = QueryProjectionTransform();
    EXPECT_EQ(std::memcmp(&view, &r->lightView, sizeof view), 0);
    EXPECT_EQ(std::memcmp(&projection, &r->projection, sizeof projection), 0);
    // The projection kind is 2 while the shadow map is being drawn.
    EXPECT_EQ(GraphicsState.cameraState.projectionKind, 2);

    // A new light while drawing is followed at once; so is a cleared box,
    // which falls back to what the camera saw.
    ASSERT_EQ(SetShadowMapLightVector(map, VEC3F{1.0f, -1.0f, 0.0f}), 0);
    MAT44F turned = {};
    GetShadowMapViewProjection(map, &turned);
    EXPECT_NE(std::memcmp(&turned, &viewProjection, sizeof turned), 0);
    // With no box the fit falls back to what the camera saw; the test requires only that the
    // result changes and stays finite.
    ASSERT_EQ(ClearShadowMapArea(map), 0);
    MAT44F automatic = {};
    GetShadowMapViewProjection(map, &automatic);
    EXPECT_NE(std::memcmp(&automatic, &turned, sizeof turned), 0);
    for (int r4 = 0; r4 < 4; ++r4)
        for (int c = 0; c < 4; ++c) EXPECT_TRUE(std::isfinite(automatic.m[r4][c]));
}

TEST_P(ShadowMap, ParameterChangesReachTheShadersOnlyFromAUseSlot)
{
    const int map = NewMap();
    ASSERT_EQ(SetShadowMapShaderParam1(map, 0.5f), 0);
    ASSERT_EQ(SetShadowMapShaderParam2(map, 0.25f), 0);
    ASSERT_EQ(SetShadowMapBlur(map, 3), 0);
    // Before the map sits in a use slot, none of the three setters calls the device.
    EXPECT_EQ(CallCount("UpdateShadowMapParams"), 0u);
    // After binding at slot 2, the three setters together make two parameter updates.
    ASSERT_EQ(BindShadowMapSlot(2, map), 0);
    QnTest::RecordingState().calls.clear();
    ASSERT_EQ(SetShadowMapShaderParam1(map, 0.75f), 0);
    ASSERT_EQ(SetShadowMapShaderParam2(map, 0.125f), 0);
    ASSERT_EQ(SetShadowMapBlur(map, 4), 0);
    EXPECT_EQ(CallCount("UpdateShadowMapParams"), 2u);
    const SHADOWMAPDATA *r = Record(map);
    EXPECT_EQ(r->shaderParam1, 0.75f);
    EXPECT_EQ(r->shaderParam2, 0.125f);
    EXPECT_EQ(r->blur, 4);
}

// ---- The draw bracket -------------------------------------------------------------------------------

TEST_P(ShadowMap, StartingEmptiesTheMapsSlotsAndRefusesASecondStart)
{
    GraphicsStateRecord &g = GraphicsState;
    const int map = NewMap(), other = NewMap();
    ASSERT_EQ(BindShadowMapSlot(1, map), 0);
    ASSERT_EQ(BindShadowMapSlot(0, other), 0);
    ASSERT_EQ(g.shadowMapSlotCount, 2);
    // Finishing with nothing in progress is refused.
    EXPECT_EQ(FinishShadowMapDraw(), -1) << "nothing in progress";

    std::vector<int> clearedWith;
    // The effect runs when ClearDrawTarget is recorded, capturing the clear colour at that moment,
    // not the colour left afterwards.
    QnTest::RecordingState().effects[{GetParam(), "ClearDrawTarget"}] = [&clearedWith] {
        const GraphicsStateRecord &state = GraphicsState;
        clearedWith.assign(state.clearColor, state.clearColor + 3);
    };
    SetScreenClearColor(1, 2, 3);
    QnTest::RecordingState().calls.clear();
    ASSERT_EQ(StartShadowMapDraw(map), 0);
    // The start empties the slot holding the map being drawn (slot 1), keeps the other map's slot,
    // and lowers the count to 1.
    EXPECT_EQ(g.shadowMapSlots[1], 0);
    EXPECT_EQ(g.shadowMapSlots[0], other);
    EXPECT_EQ(g.shadowMapSlotCount, 1);
    // Render target 0 becomes the map, and the target and drawing flags point to it.
    EXPECT_EQ(g.renderTargets[0], map);
    EXPECT_EQ(g.shadowMapDrawing, 1);
    EXPECT_EQ(g.shadowMapTarget, map);
    EXPECT_EQ(g.shadowMapSetUp, 0);
    EXPECT_EQ(Record(map)->beingDrawn, 1);
    EXPECT_EQ(QnTest::CallsOf("BeginShadowMapDraw").at(0).args, QnTest::HwPack(Record(map)));
    // Cleared to white, the background colour the program's again.
    EXPECT_EQ(clearedWith, (std::vector<int>{255, 255, 255}));
    EXPECT_EQ(std::vector<int>(g.clearColor, g.clearColor + 3), (std::vector<int>{1, 2, 3}));

    // A second start of the same map is refused and the draw carries on.
    EXPECT_EQ(StartShadowMapDraw(map), -1);
    EXPECT_EQ(g.shadowMapDrawing, 1);

    // Starting another map finishes the first.
    ASSERT_EQ(StartShadowMapDraw(other), 0);
    EXPECT_EQ(Record(map)->beingDrawn, 0);
    EXPECT_EQ(g.shadowMapTarget, other);
    EXPECT_EQ(g.shadowMapSlotCount, 0);
    EXPECT_EQ(CallCount("EndShadowMapDraw"), 1u);
    ASSERT_EQ(FinishShadowMapDraw(), 0);
    // The finish returns render target 0 to the back screen.
    EXPECT_EQ(g.renderTargets[0], SCREEN_BACK);
    EXPECT_EQ(FinishShadowMapDraw(), -1);
}

TEST_P(ShadowMap, FinishRefusesAStaleOrUndrawnTarget)
{
    GraphicsStateRecord &g = GraphicsState;
    const int map = NewMap();
    // The drawing flags are forged while the map's beingDrawn is 0.
    g.shadowMapDrawing = 1;
    g.shadowMapTarget = map;
    // The map exists but is not being drawn, so the finish is refused and the flag kept.
    EXPECT_EQ(FinishShadowMapDraw(), -1) << "the map is not being drawn";
    EXPECT_EQ(g.shadowMapDrawing, 1);
    // A target that is not a live map is refused too, but the drawing flag is cleared.
    g.shadowMapTarget = map + 1;
    EXPECT_EQ(FinishShadowMapDraw(), -1);
    EXPECT_EQ(g.shadowMapDrawing, 0) << "a draw of no map is over";
    // Neither refusal reached the device's end call.
    EXPECT_EQ(CallCount("EndShadowMapDraw"), 0u);
}

TEST_P(ShadowMap, TheFinishAndADrawTargetChangePutTheProgramsStateBack)
{
    GraphicsStateRecord &g = GraphicsState;
    // Four render-target slots make slots 1 to 3 count, so the start has something to empty and
    // the finish something to restore.
    g.renderTargetSlotCount = 4;
    const int extra = SoftwareGraph();
    struct Case {
        const char *name;
        int keepSettings;                 // ResetDrawSettingsOnTargetChange(0) keeps the camera over a change
        std::function<int()> finish;
    };
    const Case cases[] = {
        {"finish", 0, [] { return FinishShadowMapDraw(); }},
        {"draw target change", 1, [] { return SelectDrawTarget(SCREEN_BACK); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The target-change case turns the reset off, so the camera it must restore is not reset
        // by the change itself.
        ResetDrawSettingsOnTargetChange(c.keepSettings ? 0 : 1);
        ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
        // Slot 1 holds the software graph; slots 2 and 3 are set empty with -1.
        ASSERT_EQ(BindRenderTargetSlot(1, extra, 0, 0), 0);
        for (int slot : {2, 3}) ASSERT_EQ(BindRenderTargetSlot(slot, -1, 0, 0), 0);
        ASSERT_EQ(ToggleFog(1), 0);
        ASSERT_EQ(SetCameraLookAtD({10, 20, -300}, {15, 25, 0}, {0, 1, 0}), 0);
        ASSERT_EQ(SetCameraClipRangeD(2.0, 900.0), 0);
        ASSERT_EQ(SetProjectionCenterD(100.0, 90.0), 0);
        // Snapshots of camera position, matrices, camera state and render targets taken before the
        // start, for comparison after the finish.
        const VEC3D position = QueryCameraPositionD();
        const MAT44D view = QueryViewTransformD(), projection = QueryProjectionTransformD();
        const CameraStateRecord camera = g.cameraState;
        int targets[RENDER_TARGET_SLOTS];
        std::copy(g.renderTargets, g.renderTargets + RENDER_TARGET_SLOTS, targets);

        const int map = NewMap();
        QnTest::RecordingState().calls.clear();
        ASSERT_EQ(StartShadowMapDraw(map), 0);
        // The start turns fog off and records it once with 0, sets slot 1 to -1 with three device
        // slot calls, and switches to the light's view.
        EXPECT_EQ(g.fog.fogEnabled, 0);
        EXPECT_EQ(QnTest::CallsOf("ApplyFogEnable").at(0).args, QnTest::HwPack(0));
        EXPECT_EQ(g.renderTargets[1], -1);
        EXPECT_EQ(CallCount("SetRenderTargetSlot"), 3u) << "slots 1-3 of the device emptied";
        EXPECT_FALSE(SameMatrix(QueryViewTransformD(), view));

        QnTest::RecordingState().calls.clear();
        // Either a finish or a change of draw target ends the draw the same way.
        ASSERT_EQ(c.finish(), 0);
        EXPECT_EQ(g.shadowMapDrawing, 0);
        EXPECT_EQ(Record(map)->beingDrawn, 0);
        EXPECT_EQ(CallCount("EndShadowMapDraw"), 1u);
        // Fog, camera position, view, projection, camera state, projection centre and every render
        // target come back as snapshotted.
        EXPECT_EQ(g.fog.fogEnabled, 1);
        const VEC3D after = QueryCameraPositionD();
        EXPECT_EQ(after.x, position.x);
        EXPECT_EQ(after.y, position.y);
        EXPECT_EQ(after.z, position.z);
        EXPECT_TRUE(SameMatrix(QueryViewTransformD(), view));
        EXPECT_TRUE(SameMatrix(QueryProjectionTransformD(), projection));
        EXPECT_EQ(g.cameraState.projectionKind, camera.projectionKind);
        EXPECT_EQ(g.cameraState.farZ, camera.farZ);
        EXPECT_EQ(g.cameraPose.projectionCenterX, 100.0);
        EXPECT_TRUE(std::equal(targets, targets + RENDER_TARGET_SLOTS, g.renderTargets));
        // Fog is re-enabled with a single device call.
        EXPECT_EQ(CallCount("ApplyFogEnable"), 1u);

        // Each case cleans up, so the second case starts from the same state and TearDown finds no
        // map left.
        ToggleFog(0);
        BindRenderTargetSlot(1, -1, 0, 0);
        DeleteShadowMapHandle(map);
    }
}

TEST_P(ShadowMap, TheBlurRunsOnceAfterDrawingWhenAskedFor)
{
    // The blur is then run through the filter's device path, so it shows up as a recorded
    // FilterGauss call.
    GraphicsState.shaderPipeline = 1;   // the filter's device path, which the recording back end notes
    const int map = NewMap();
    // Blur 0 must add no filter; blur 100 must add exactly one.
    for (int blur : {0, 100}) {
        SCOPED_TRACE(blur);
        ASSERT_EQ(SetShadowMapBlur(map, blur), 0);
        ASSERT_EQ(StartShadowMapDraw(map), 0);
        QnTest::RecordingState().calls.clear();
        ASSERT_EQ(FinishShadowMapDraw(), 0);
        const std::vector<QnTest::HwCall> gauss = QnTest::CallsOf("FilterGauss");
        if (blur == 0) {
            EXPECT_TRUE(gauss.empty());
            continue;
        }
        ASSERT_EQ(gauss.size(), 1u);
        EXPECT_EQ(gauss[0].args[1], QnTest::HwBits(8));
        EXPECT_EQ(gauss[0].args[2], QnTest::HwBits(1.0f)) << "strength 100 in hundredths";
        const std::vector<std::string> ops = QnTest::RecordedOps();
        // The blur is recorded after EndShadowMapDraw, so it filters the finished map.
        EXPECT_LT(std::find(ops.begin(), ops.end(), "EndShadowMapDraw"), std::find(ops.begin(), ops.end(), "FilterGauss"))
            << "the blur follows the end of the draw";
    }
}

// ---- Deleting -------------------------------------------------------------------------------------------

TEST_P(ShadowMap, DeletingEmptiesItsSlotsAndFinishesItsDraw)
{
    GraphicsStateRecord &g = GraphicsState;
    const int map = NewMap();
    ASSERT_EQ(BindShadowMapSlot(0, map), 0);
    ASSERT_EQ(BindShadowMapSlot(2, map), 0);
    ASSERT_EQ(g.shadowMapSlotCount, 2);
    int notice = 0;
    // The record's notice pointer is set to a local int, so the deletion can be seen to write 1 to
    // it.
    Record(map)->deletionNotice = &notice;
    QnTest::RecordingState().calls.clear();
    ASSERT_EQ(DeleteShadowMapHandle(map), 0);
    EXPECT_EQ(g.shadowMapSlots[0], 0);
    EXPECT_EQ(g.shadowMapSlots[2], 0);
    EXPECT_EQ(g.shadowMapSlotCount, 0);
    // Both emptied slots produce one invalidation, one matrix update and one parameter update
    // each, hence two of each.
    EXPECT_EQ(CallCount("InvalidateDrawStates"), 2u);
    EXPECT_EQ(CallCount("UpdateShadowMapMatrices"), 2u);
    EXPECT_EQ(CallCount("UpdateShadowMapParams"), 2u);
    EXPECT_EQ(CallCount("ReleaseShadowMap"), 1u);
    EXPECT_EQ(notice, 1);
    // A second delete of the same handle is refused.
    EXPECT_EQ(DeleteShadowMapHandle(map), -1);

    const int drawn = NewMap();
    ASSERT_EQ(StartShadowMapDraw(drawn), 0);
    QnTest::RecordingState().calls.clear();
    // Deleting the map being drawn ends the draw, returns render target 0 to the back screen, and
    // ends the draw before the release.
    ASSERT_EQ(DeleteShadowMapHandle(drawn), 0);
    EXPECT_EQ(g.shadowMapDrawing, 0);
    EXPECT_EQ(g.renderTargets[0], SCREEN_BACK);
    const std::vector<std::string> ops = QnTest::RecordedOps();
    EXPECT_LT(std::find(ops.begin(), ops.end(), "EndShadowMapDraw"), std::find(ops.begin(), ops.end(), "ReleaseShadowMap"));
}

// ---- Preview ---------------------------------------------------------------------------------------------

TEST_P(ShadowMap, ThePreviewDrawsTwoWhiteTrianglesOverTheRectangle)
{
    const int map = NewMap();
    std::vector<VTX2D_TEX> seen;
    // While the call is recorded, args[0] holds the vertex pointer and args[1] the count; the
    // vertices are copied at that point.
    QnTest::RecordingState().effects[{GetParam(), "DrawGraphVertices2D"}] = [&seen] {
        const QnTest::HwCall &call = QnTest::RecordingState().calls.back();
        const auto *v = reinterpret_cast<const VTX2D_TEX *>(static_cast<uintptr_t>(call.args[0]));
        seen.assign(v, v + call.args[1]);
    };
    // The 2D draw depth becomes every vertex's z.
    ASSERT_EQ(SetDrawDepth2D(0.25f), 0);
    for (int centre : {0, 1}) {
        SCOPED_TRACE(centre);
        // Offset 0 shifts every position by -0.5; offset 1 leaves them unshifted.
        GraphicsState.pixelCenterOffset = centre;
        QnTest::RecordingState().calls.clear();
        const int result = DrawShadowMapPreview(map, 10, 20, 110, 70);
        const std::vector<QnTest::HwCall> draws = QnTest::CallsOf("DrawGraphVertices2D");
        ASSERT_EQ(draws.size(), 1u);
        // The preview returns whatever the device's draw call returned.
        EXPECT_EQ(result, QnTest::HwDefaultResult<int>(GetParam(), "DrawGraphVertices2D"));
        const std::vector<uint64_t> &a = draws[0].args;
        // args[0], the vertex pointer, is skipped; the rest must match: 6 vertices, 4, the map's
        // record, then the fixed flags.
        EXPECT_EQ(std::vector<uint64_t>(a.begin() + 1, a.end()),
                  QnTest::HwPack(6, 4, static_cast<void *>(Record(map)), 0, 0, 0, 0, 0, 1));
        ASSERT_EQ(seen.size(), 6u);
        const float o = centre == 1 ? 0.0f : -0.5f;
        // Two triangles, (0,1,2) and (3,4,5), cover (10,20) to (110,70) with u and v running from
        // 0 to 1 across it.
        const float expected[6][4] = {{10, 20, 0, 0}, {110, 20, 1, 0}, {10, 70, 0, 1},
                                      {110, 70, 1, 1}, {10, 70, 0, 1}, {110, 20, 1, 0}};
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(seen[i].x, expected[i][0] + o) << i;
            EXPECT_EQ(seen[i].y, expected[i][1] + o) << i;
            EXPECT_EQ(seen[i].u, expected[i][2]) << i;
            EXPECT_EQ(seen[i].v, expected[i][3]) << i;
            EXPECT_EQ(seen[i].z, 0.25f);
            EXPECT_EQ(seen[i].rhw, 1.0f);
            EXPECT_EQ(seen[i].color, 0xFFFFFFFFu);
        }
    }
    // Offset and depth are set back, as TearDown does not reset them.
    GraphicsState.pixelCenterOffset = 0;
    SetDrawDepth2D(0.2f);
}

// ---- Bad handles and no device ------------------------------------------------------------------------

TEST_P(ShadowMap, BadStaleAndLoadingHandlesAreRefusedEverywhere)
{
    const int stale = NewMap();
    ASSERT_EQ(DeleteShadowMapHandle(stale), 0);
    const int graph = SoftwareGraph();
    // A map whose load has not ended.
    const int loading = CreateHandle(HANDLE_TYPE_SHADOWMAP, 1, -1);
    ASSERT_GT(loading, 0);
    const struct {
        const char *name;
        std::function<int(int)> call;
    } entries[] = {
        {"light", [](int h) { return SetShadowMapLightVector(h, VEC3F{0, 0, 1}); }},
        {"area", [](int h) { return SetShadowMapArea(h, VEC3F{0, 0, 0}, VEC3F{1, 1, 1}); }},
        {"clear area", [](int h) { return ClearShadowMapArea(h); }},
        {"param 1", [](int h) { return SetShadowMapShaderParam1(h, 1.0f); }},
        {"blur", [](int h) { return SetShadowMapBlur(h, 1); }},
        {"param 2", [](int h) { return SetShadowMapShaderParam2(h, 1.0f); }},
        {"view projection", [](int h) {
             MAT44F m;
             return GetShadowMapViewProjection(h, &m);
         }},
        {"view projection, null", [](int h) { return GetShadowMapViewProjection(h, nullptr); }},
        {"start", [](int h) { return StartShadowMapDraw(h); }},
        {"preview", [](int h) { return DrawShadowMapPreview(h, 0, 0, 10, 10); }},
        {"size", [](int h) { return QueryShadowMapSize(h, nullptr, nullptr); }},
        {"slot", [](int h) { return BindShadowMapSlot(0, h); }},
    };
    // Handles tried: negative, zero, unused, deleted, a graph of another type, and one still
    // loading.
    for (int handle : {-1, 0, 12345, stale, graph, loading})
        for (const auto &e : entries) {
            // A negative handle empties a use slot.
            if (handle < 0 && std::string(e.name) == "slot") continue;
            EXPECT_EQ(e.call(handle), -1) << e.name << " " << handle;
        }
    // A graph handle is refused by the map delete, and the graph survives it.
    for (int handle : {-1, 12345, stale, graph}) EXPECT_EQ(DeleteShadowMapHandle(handle), -1) << handle;
    EXPECT_NE(LookupLoadedGraph(graph), nullptr) << "a graph is no map to delete";
    // None of the refused calls started a draw or filled a slot.
    EXPECT_EQ(GraphicsState.shadowMapDrawing, 0);
    EXPECT_EQ(GraphicsState.shadowMapSlotCount, 0);
    // Ending the load lets TearDown delete the handle, which keeps the live count at zero.
    EndHandleAsyncLoad(loading);
}

// A plain TEST has no fixture, so no recording device is installed and the hardware flag is 0.
TEST(ShadowMapWithoutDevice, NoMapIsMadeAndNoSlotFilled)
{
    ASSERT_EQ(GraphicsState.hardware, 0);
    EXPECT_EQ(CreateShadowMapHandle(512, 512), -1);
    EXPECT_EQ(LiveShadowMaps(), 0);
    // Without a device, binding any handle to a use slot is refused.
    EXPECT_EQ(BindShadowMapSlot(0, 5), -1);
    EXPECT_EQ(FinishShadowMapDraw(), -1);
}
