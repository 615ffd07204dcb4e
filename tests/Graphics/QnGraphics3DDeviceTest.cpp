// What the 3D state hands to a device: a recording back end plugged in as
// Direct3D 9 notes every transform, texture transform, light and ambient sent
// with its contents, so the tests see the flush before each matrix, the sent
// flags, neutral calls that send nothing, and the light hand-over's order,
// its re-sends and the indices it switches off.

#include "QnGraphics3DTestSupport.h"
#include "QnGraphicsRecordingBackEnd.h"

#include <string>
#include <vector>

using namespace Graphics3DTest;

namespace {

// One call the capturing back end received: its entry name and the numbers it was given, copied at
// call time because the entries receive pointers.
struct Sent {
    std::string op;
    std::vector<double> values;
};

// A function-local static, so the capture-less lambdas below, which become plain function
// pointers, can reach it. SetUp, TearDown and the tests clear it between checks.
std::vector<Sent> &SentLog()
{
    static std::vector<Sent> log;
    return log;
}

// Returns 0 so each lambda can hand Note's result straight back as the back end's answer.
int Note(const char *op, std::vector<double> values)
{
    SentLog().push_back({op, std::move(values)});
    return 0;
}

// Sixteen values, row by row, widened to double so they compare directly with the logged values.
std::vector<double> Flat(const MAT44F &m)
{
    std::vector<double> values;
    for (const auto &row : m.m)
        for (float e : row) values.push_back(e);
    return values;
}

// Narrows to float first, so a MAT44D set by a test compares exactly with the MAT44F the device
// was sent.
std::vector<double> Flat(const MAT44D &m)
{
    MAT44F f;
    CopyMatrixDoubleToFloat(&f, &m);
    return Flat(f);
}

// The recording back end with the entries of the 3D state replaced by ones
// that keep what the pointers pointed at.
GraphicsBackEndRecord CapturingBackEnd()
{
    // Starts from the recording back end of kind 1 and overrides only the 3D entries; any other
    // entry keeps recording as before.
    GraphicsBackEndRecord record = QnTest::RecordingBackEnd<1>();
    record.FlushVertexBatch = [](int target, int post) { return Note("Flush", {double(target), double(post)}); };
    record.RefreshWorldMatrix = [](const MAT44F *m) { return Note("RefreshWorld", Flat(*m)); };
    record.RefreshViewMatrix = [](const MAT44F *m) { return Note("RefreshView", Flat(*m)); };
    record.RefreshProjectionMatrix = [](const MAT44F *m) { return Note("RefreshProjection", Flat(*m)); };
    record.ApplyProjectionSetting = [](const MAT44F *m) { return Note("ApplyProjectionSetting", Flat(*m)); };
    record.ApplyWorldMatrix = [](const MAT44F *m) { return Note("ApplyWorld", Flat(*m)); };
    // Logged as: the used flag, the sixteen matrix values, then the stage. The tests read
    // values[0], values[1] (m00) and back().
    record.ApplyTextureTransform = [](int used, const MAT44F *m, int stage) {
        std::vector<double> values = Flat(*m);
        values.insert(values.begin(), used);
        values.push_back(stage);
        return Note("ApplyTextureTransform", values);
    };
    record.SetLightingEnable = [](int flag) { return Note("LightingEnable", {double(flag)}); };
    // Index, type, diffuse red and alpha. This is enough to tell which light went to which index
    // and whether its colour changed.
    record.SetLightParam = [](int index, const LIGHTPARAM *p) {
        return Note("LightParam", {double(index), double(p->type), p->diffuse.r, p->diffuse.a});
    };
    record.EnableLight = [](int index, int flag) { return Note("EnableLight", {double(index), double(flag)}); };
    record.SetGlobalAmbient = [](const COLOR4F *c) { return Note("GlobalAmbient", {c->r, c->g, c->b, c->a}); };
    // This entry returns nothing and carries no arguments, so only its name is logged.
    record.UpdateShadowMapParams = [] { Note("ShadowMapParams", {}); };
    return record;
}

class Graphics3DDeviceTest : public Graphics3DFixture {
protected:
    // The base reset runs before record_ is registered as kind 1 and selected. Hardware is set to
    // 1 so the setters take the sending path.
    void SetUp() override
    {
        Graphics3DFixture::SetUp();
        SentLog().clear();
        RegisterGraphicsBackEnd(1, &record_);
        GraphicsPlatformState.backEnd = 1;
        GraphicsState.hardware = 1;
    }
    // The fixture's clean-up runs with hardware off and kind 1 unregistered. The log is cleared
    // again so nothing carries into the next test.
    void TearDown() override
    {
        GraphicsState.hardware = 0;
        RegisterGraphicsBackEnd(1, nullptr);
        Graphics3DFixture::TearDown();
        SentLog().clear();
    }
    static std::vector<std::string> SentOps()
    {
        std::vector<std::string> ops;
        for (const Sent &sent : SentLog()) ops.push_back(sent.op);
        return ops;
    }

private:
    // Declared before record_, so the recording scope exists when CapturingBackEnd copies
    // RecordingBackEnd<1>() during member initialisation.
    QnTest::ScopedRecordingBackEnds backEnds_{false, false};
    // Owned by the fixture; SetUp registers its address, so it must outlive the registration that
    // TearDown removes.
    GraphicsBackEndRecord record_ = CapturingBackEnd();
};

using Ops = std::vector<std::string>;

TEST_F(Graphics3DDeviceTest, MatrixSettersFlushStoreAndSend)
{
    const MAT44D m = Translation(1, 2, 3);
    struct Case {
        const char *name;
        int (*set)(MAT44D);
        Ops ops;
        int32_t TransformsRecord::*flag;
        int flagAfter;
    } cases[] = {
        {"world", AssignWorldMatrixD, {"Flush", "RefreshWorld"}, &TransformsRecord::worldSent, 1},
        {"view", AssignViewMatrixD, {"Flush", "RefreshView"}, &TransformsRecord::viewSent, 1},
        {"projection", AssignProjectionMatrixD, {"Flush", "Flush", "RefreshProjection"},
         &TransformsRecord::projectionSent, 1},
        {"viewport", AssignViewportMatrixD, {"Flush", "ApplyProjectionSetting"}, &TransformsRecord::projectionSent, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SentLog().clear();
        // Starts each flag at the opposite of its expected end value. For example, world starts at
        // 0 and must end at 1, so the check after the call proves the setter changed it.
        GraphicsState.transforms.*c.flag = 1 - c.flagAfter;
        GraphicsState.transforms.state2DSent = 1;
        c.set(m);
        EXPECT_EQ(SentOps(), c.ops);
        // Every setter's first send is a flush with arguments -1 and 0.
        EXPECT_EQ(SentLog().front().values, (std::vector<double>{-1, 0}));
        // The last send carries m narrowed to float.
        EXPECT_EQ(SentLog().back().values, Flat(m));
        EXPECT_EQ(GraphicsState.transforms.*c.flag, c.flagAfter);
        EXPECT_EQ(GraphicsState.transforms.blendValid, 1);
    }
    EXPECT_EQ(GraphicsState.transforms.state2DSent, 1);   // only the projection clears it, and it came before
    AssignProjectionMatrixD(m);
    // After the loop, world, view, projection and viewport are all the translation by (1, 2, 3).
    // The origin therefore becomes (1,2,3), then (2,4,6), (3,6,9) and (4,8,12), which is the value
    // checked below.
    EXPECT_EQ(GraphicsState.transforms.state2DSent, 0);
    // The blend matrix follows at once.
    ExpectNear3(WorldToScreenD({0, 0, 0}), {4, 8, 12}, 1e-12);
}

TEST_F(Graphics3DDeviceTest, SoftwareRenderingSendsNoMatrix)
{
    GraphicsState.hardware = 0;
    AssignWorldMatrixD(Translation(1, 0, 0));
    AssignProjectionMatrixD(Identity());
    SetTextureTransform(1, 0, 1, 1, 0, 0, 0);
    // Without hardware only two flushes reach the device. The texture transform is still stored as
    // on, and the world is not marked as sent.
    EXPECT_EQ(SentOps(), (Ops{"Flush", "Flush"}));
    EXPECT_EQ(GraphicsState.transforms.worldSent, 0);
    EXPECT_EQ(GraphicsState.transforms.textureTransformOn, 1);
}

TEST_F(Graphics3DDeviceTest, DirectSendsMarkTheStoredMatricesUnsent)
{
    MAT44F m;
    MakeTranslationMatrix(&m, 5, 6, 7);
    GraphicsState.transforms.worldSent = GraphicsState.transforms.state3DSent = GraphicsState.transforms.textureTransformSent = 1;
    SendWorldMatrixDirect(m);
    EXPECT_EQ(SentOps(), Ops{"ApplyWorld"});
    EXPECT_EQ(SentLog()[0].values, Flat(m));
    EXPECT_EQ(GraphicsState.transforms.worldSent, 0);
    EXPECT_EQ(GraphicsState.transforms.state3DSent, 0);
    // A direct send leaves the stored world alone: it is still the identity from the fixture's
    // reset.
    ExpectMatrixNear(QueryWorldTransformD(), Identity(), 0);
    GraphicsState.transforms.state3DSent = 1;
    // Used flag 1 and stage 2 must appear first and last in the logged values.
    SendTextureTransformDirect(1, m, 2);
    EXPECT_EQ(SentLog()[1].values.front(), 1);
    EXPECT_EQ(SentLog()[1].values.back(), 2);
    EXPECT_EQ(GraphicsState.transforms.textureTransformSent, 0);
    EXPECT_EQ(GraphicsState.transforms.state3DSent, 0);
}

TEST_F(Graphics3DDeviceTest, NeutralTextureTransformSendsNothingUntilOneIsSet)
{
    // An identity texture transform while none is on returns 0 and sends nothing. The third
    // argument becomes m00, as the next call with 2 shows.
    EXPECT_EQ(SetTextureTransform(0, 0, 1, 1, 0, 0, 0), 0);
    EXPECT_TRUE(SentLog().empty());
    SetTextureTransform(0, 0, 2, 1, 0, 0, 0);
    ASSERT_EQ(SentOps(), Ops{"ApplyTextureTransform"});
    EXPECT_EQ(SentLog()[0].values[0], 1);
    EXPECT_EQ(SentLog()[0].values[1], 2);   // m00
    EXPECT_EQ(SentLog()[0].values.back(), -1);
    EXPECT_EQ(GraphicsState.transforms.textureTransformSent, 1);
    ResetTextureTransform();   // turning it off is sent
    ASSERT_EQ(SentLog().size(), 2u);
    EXPECT_EQ(SentLog()[1].values[0], 0);
    EXPECT_EQ(SentLog()[1].values[1], 1);
    SentLog().clear();
    // A second reset finds the transform already off and sends nothing.
    ResetTextureTransform();
    EXPECT_TRUE(SentLog().empty());
}

TEST_F(Graphics3DDeviceTest, TransformFor2DIsStoredForThePreamble)
{
    MAT44F m;
    MakeScalingMatrix(&m, 2, 2, 1);
    GraphicsState.transforms.state2DSent = 1;
    // Only a flush is sent. The matrix is stored and state2DSent cleared, so the 2D state goes out
    // again later.
    SetTransform2D(m);
    EXPECT_EQ(SentOps(), Ops{"Flush"});
    EXPECT_EQ(GraphicsState.transforms.transform2DOn, 1);
    EXPECT_EQ(GraphicsState.transforms.state2DSent, 0);
    EXPECT_EQ(GraphicsState.transforms.transform2D.d.m[0][0], 2);
    ResetTransform2D();
    EXPECT_EQ(GraphicsState.transforms.transform2DOn, 0);
    EXPECT_EQ(GraphicsState.transforms.transform2D.f.m[0][0], 1);
}

TEST_F(Graphics3DDeviceTest, HandOverSendsDirectionalFirstAndOnlyWhatChanged)
{
    const int point = CreatePointLight({0, 0, 0}, 100, 1, 0, 0);
    const int directional = CreateDirectionalLight({0, -1, 0});
    ASSERT_EQ(ApplyLightsToHardware(), 0);
    // The directional light, created second, is sent first at index 0 as type 3. The point light
    // follows at index 1 as type 1.
    EXPECT_EQ(SentOps(), (Ops{"LightingEnable", "LightParam", "EnableLight", "LightParam", "EnableLight",
                          "ShadowMapParams"}));
    EXPECT_EQ(SentLog()[0].values, std::vector<double>{1});
    EXPECT_EQ(SentLog()[1].values, (std::vector<double>{0, 3, 1, 1}));
    EXPECT_EQ(SentLog()[2].values, (std::vector<double>{0, 1}));
    EXPECT_EQ(SentLog()[3].values, (std::vector<double>{1, 1, 1, 1}));

    // Nothing changed: only the lighting switch.
    SentLog().clear();
    ApplyLightsToHardware();
    EXPECT_EQ(SentOps(), Ops{"LightingEnable"});

    // One changed light is sent again, the other is left alone.
    SentLog().clear();
    SetLightDiffuse(point, {0.5f, 0.5f, 0.5f, 1});
    ApplyLightsToHardware();
    EXPECT_EQ(SentOps(), (Ops{"LightingEnable", "LightParam", "EnableLight", "ShadowMapParams"}));
    // Only the point light goes again, still at index 1, with its new red of 0.5.
    EXPECT_EQ(SentLog()[1].values, (std::vector<double>{1, 1, 0.5, 0}));

    // Disabling the directional light moves the point light to index 0 and
    // switches index 1 off.
    SentLog().clear();
    // Disabling the light starts the hand-over without an ApplyLightsToHardware call.
    SetLightEnabled(directional, 0);
    EXPECT_EQ(CountEnabledLights(), 1);
    EXPECT_EQ(SentOps(), (Ops{"LightingEnable", "LightParam", "EnableLight", "EnableLight", "ShadowMapParams"}));
    EXPECT_EQ(SentLog()[1].values[0], 0);
    EXPECT_EQ(SentLog()[3].values, (std::vector<double>{1, 0}));

    // After a device reset every enabled light goes again.
    SentLog().clear();
    // The resend flag makes an unchanged enabled light go again, and the hand-over clears the
    // flag.
    GraphicsState.lightTable.resendAllLights = 1;
    ApplyLightsToHardware();
    EXPECT_EQ(SentOps(), (Ops{"LightingEnable", "LightParam", "EnableLight", "ShadowMapParams"}));
    EXPECT_EQ(GraphicsState.lightTable.resendAllLights, 0);
}

TEST_F(Graphics3DDeviceTest, HandOverSwitchesOffUpToTheOldHighestIndex)
{
    const int a = CreatePointLight({0, 0, 0}, 1, 1, 0, 0);
    const int b = CreatePointLight({0, 0, 0}, 1, 1, 0, 0);
    const int c = CreatePointLight({0, 0, 0}, 1, 1, 0, 0);
    ApplyLightsToHardware();
    DeleteLight(b);
    DeleteLight(c);
    SentLog().clear();
    // The log was cleared after the deletions, so the switch-offs below are sent by the time of
    // this query. Light a keeps index 0 unchanged and is not re-sent.
    EXPECT_EQ(QueryEnabledLight(0), a);
    EXPECT_EQ(SentOps(), (Ops{"LightingEnable", "EnableLight", "EnableLight", "ShadowMapParams"}));
    EXPECT_EQ(SentLog()[1].values, (std::vector<double>{1, 0}));
    EXPECT_EQ(SentLog()[2].values, (std::vector<double>{2, 0}));

    SentLog().clear();
    // With no enabled lights left, only index 0 is switched off.
    SetLightEnabled(a, 0);
    EXPECT_EQ(CountEnabledLights(), 0);
    EXPECT_EQ(SentOps(), (Ops{"LightingEnable", "EnableLight", "ShadowMapParams"}));
    EXPECT_EQ(SentLog()[1].values, (std::vector<double>{0, 0}));
}

TEST_F(Graphics3DDeviceTest, AmbientIsClampedAndLightingSwitchIsSent)
{
    // Red 1.5 is clamped to 1 and green -0.2 to 0. Blue 0.5 and alpha 2 pass unchanged.
    SetGlobalAmbientLight({1.5f, -0.2f, 0.5f, 2.0f});
    ASSERT_EQ(SentOps(), Ops{"GlobalAmbient"});
    EXPECT_EQ(SentLog()[0].values, (std::vector<double>{1, 0, 0.5, 2}));
    SentLog().clear();
    // The switch is sent at once and again by the hand-over, followed by the shadow-map update
    // even with no lights.
    ToggleLighting(0);
    ApplyLightsToHardware();
    EXPECT_EQ(SentOps(), (Ops{"LightingEnable", "LightingEnable", "ShadowMapParams"}));
    EXPECT_EQ(SentLog()[0].values, std::vector<double>{0});
    EXPECT_EQ(SentLog()[1].values, std::vector<double>{0});
}

} // namespace
