// The global draw switches without a window, against the recording back end
// standing in for a hardware device: what each setter stores, which of them
// flush the vertex batch, raise drawSettingsChanged or reach the device, the
// two Z groups, the bindings' refusals, the start-up options before and after
// library start-up, the device limits, and a drawable graph's own depth
// buffer on a pretend device.

#include "Graphics/QnGraph.h"
#include "QnGraphTestDevice.h"
#include "Graphics/QnGraphics.h"
#include "QnGraphicsRecordingBackEnd.h"
#include "Graphics/QnGraphicsState.h"
#include "Base/QnLibraryFlags.h"
#include "System/QnWindow.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace Quarn;

namespace {

// A hardware back end (the recording Direct3D 9 one) over the draw-state
// defaults; the state record comes back as it was afterwards.
struct Switches : testing::Test {
    // The copy is taken when the fixture is built, before SetUp changes anything, so TearDown can
    // put back the record exactly as the rest of the test program had it.
    std::unique_ptr<GraphicsStateRecord> saved = std::make_unique<GraphicsStateRecord>(GraphicsState);
    std::unique_ptr<QnTest::ScopedRecordingBackEnds> backEnds;

    void SetUp() override
    {
        // The recording back ends live only as long as this pointer; TearDown drops them before it
        // restores the state record.
        backEnds = std::make_unique<QnTest::ScopedRecordingBackEnds>(true, false);
        // Back end 1 is the kind that every answers entry in these tests is keyed on, so the
        // answers set below reach the setters under test.
        GraphicsPlatformState.backEnd = 1;
        GraphicsState.hardware = 1;
        // The fog defaults are what the fog cases measure against: fog off, mode 3, white, range 0
        // to 1500. "range as given" expects no calls only because 0..1500 is already in force
        // here.
        GraphicsState.fog = {0, 3, 0xFFFFFFFFu, 0.0f, 1500.0f, 0.0f};
        // Both compare groups start at 4, so the first SetZCompare(2) is a change in both groups.
        GraphicsState.zCompare2D = GraphicsState.zCompare3D = 4;
        // Anisotropy starts at 1 so that SetMaxAnisotropy(8) counts as a change and reaches the
        // device.
        GraphicsState.maxAnisotropy = 1;
        // The change flag starts cleared so that the first case sees only its own effect.
        GraphicsState.drawSettingsChanged = 0;
    }
    void TearDown() override
    {
        backEnds.reset();
        GraphicsState = *saved;
    }
    static std::vector<std::string> Calls()
    {
        std::vector<std::string> seen;
        // Each recorded call becomes "op arg arg ..."; the arguments are printed as signed, so a
        // recorded -1 reads "-1" rather than 18446744073709551615.
        for (const QnTest::HwCall &call : QnTest::RecordingState().calls) {
            std::string text = call.op;
            for (uint64_t a : call.args) text += " " + std::to_string(static_cast<int64_t>(a));
            seen.push_back(text);
        }
        return seen;
    }
    static void Forget()
    {
        // Forget clears both the call log and the change flag, so each step that follows is judged
        // only by what it did itself.
        QnTest::RecordingState().calls.clear();
        GraphicsState.drawSettingsChanged = 0;
    }
};

// Float arguments are recorded as their bit pattern, and this gives the text that Calls() prints
// for such an argument.
std::string FloatBits(float value) { return std::to_string(static_cast<int64_t>(QnTest::HwBits(value))); }

} // namespace

TEST_F(Switches, FogSettersFlushStoreAndTellTheDevice)
{
    const GraphicsStateRecord &g = GraphicsState;
    struct Case {
        const char *name;
        std::function<int()> set;
        std::vector<std::string> calls;   // empty: the value was in force
        int changed;
    };
    // The cases share state and run in order, so each "again" case relies on the one before it
    // having stored its value. Only turning fog on raises drawSettingsChanged; the other changes
    // flush the batch and tell the device without raising it. For colours only the low 8 bits of
    // each component are kept: 0x1FF gives 0xFF, packed as 0xFFFF0000. Then (255, 0x100, 0)
    // reduces to the same colour, so nothing is sent.
    const Case cases[] = {
        {"fog on", [] { return ToggleFog(1); }, {"FlushVertexBatch -1 0", "ApplyFogEnable 1"}, 1},
        {"fog on again", [] { return ToggleFog(1); }, {}, 0},
        {"mode", [] { return SetFogMode(1); }, {"FlushVertexBatch -1 0", "ApplyFogMode 1"}, 0},
        {"mode again", [] { return SetFogMode(1); }, {}, 0},
        {"colour, low 8 bits", [] { return SetFogColor(0x1FF, 0, 0); },
         {"FlushVertexBatch -1 0", "ApplyFogColor " + std::to_string(0xFFFF0000u)}, 0},
        {"the same colour", [] { return SetFogColor(255, 0x100, 0); }, {}, 0},
        {"range as given", [] { return SetFogRange(0.0f, 1500.0f); }, {}, 0},
        {"range", [] { return SetFogRange(0.0f, 100.0f); },
         {"FlushVertexBatch -1 0", "ApplyFogRange " + FloatBits(0.0f) + " " + FloatBits(100.0f)}, 0},
        {"density", [] { return SetFogDensity(0.5f); }, {"FlushVertexBatch -1 0", "ApplyFogDensity " + FloatBits(0.5f)}, 0},
    };
    for (const Case &c : cases) {
        Forget();
        EXPECT_EQ(c.set(), 0) << c.name;
        EXPECT_EQ(Calls(), c.calls) << c.name;
        EXPECT_EQ(g.drawSettingsChanged, c.changed) << c.name;
    }
    // The query functions read back what the cases left in the record.
    EXPECT_EQ(IsFogEnabled(), 1);
    EXPECT_EQ(QueryFogMode(), 1);
    EXPECT_EQ(g.fog.fogColor, 0xFFFF0000u);
    int red = -1, blue = -1;
    // A null green pointer is accepted, and red and blue are still unpacked from 0xFFFF0000.
    EXPECT_EQ(QueryFogColor(&red, nullptr, &blue), 0);
    EXPECT_EQ(red, 255);
    EXPECT_EQ(blue, 0);
    float start = -1.0f, end = -1.0f;
    EXPECT_EQ(QueryFogRange(&start, &end), 0);
    // Null pointers are accepted by QueryFogRange; the values filled in by the earlier call stay
    // as they are.
    EXPECT_EQ(QueryFogRange(nullptr, nullptr), 0);
    EXPECT_EQ(start, 0.0f);
    EXPECT_EQ(end, 100.0f);
    EXPECT_EQ(QueryFogDensity(), 0.5f);

    // In software the values are kept for later and no device hears of them.
    GraphicsState.hardware = 0;
    // With hardware and backEnd both 0, the setters still store their values but record no device
    // call.
    GraphicsPlatformState.backEnd = 0;
    Forget();
    EXPECT_EQ(ToggleFog(0), 0);
    EXPECT_EQ(SetFogColor(1, 2, 3), 0);
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(g.fog.fogEnabled, 0);
    // The colour packs 0xFF in the top byte, then red, green and blue: (1, 2, 3) gives 0xFF010203.
    EXPECT_EQ(g.fog.fogColor, 0xFF010203u);
}

TEST_F(Switches, GeneralZSettersSetBothGroupsFor3DOnlyThe3DOne)
{
    GraphicsStateRecord &g = GraphicsState;
    struct Group {
        const char *name;
        int (*general)(int);
        int (*for3D)(int);
        // Pointers to members let one loop check the same rules on each of the four field pairs.
        int32_t GraphicsStateRecord::*field2D;
        int32_t GraphicsStateRecord::*field3D;
    };
    const Group groups[] = {
        {"enable", EnableZBuffer, EnableZBufferFor3D, &GraphicsStateRecord::zEnable2D, &GraphicsStateRecord::zEnable3D},
        {"write", EnableZWrite, EnableZWriteFor3D, &GraphicsStateRecord::zWrite2D, &GraphicsStateRecord::zWrite3D},
        {"compare", SetZCompare, SetZCompareFor3D, &GraphicsStateRecord::zCompare2D, &GraphicsStateRecord::zCompare3D},
        {"bias", SetZBias, SetZBiasFor3D, &GraphicsStateRecord::zBias2D, &GraphicsStateRecord::zBias3D},
    };
    for (const Group &z : groups) {
        // Stored unchecked, in both groups.
        Forget();
        // A general setter stores 2 in both the 2D and 3D fields without range checks, flushes
        // once and raises the change flag.
        EXPECT_EQ(z.general(2), 0) << z.name;
        EXPECT_EQ(g.*z.field2D, 2) << z.name;
        EXPECT_EQ(g.*z.field3D, 2) << z.name;
        EXPECT_EQ(Calls(), std::vector<std::string>{"FlushVertexBatch -1 0"}) << z.name;
        EXPECT_EQ(g.drawSettingsChanged, 1) << z.name;
        // The 3D group alone.
        Forget();
        // The For3D setter changes only the 3D field and leaves the 2D value of 2 as it was.
        EXPECT_EQ(z.for3D(0), 0) << z.name;
        EXPECT_EQ(g.*z.field2D, 2) << z.name;
        EXPECT_EQ(g.*z.field3D, 0) << z.name;
        EXPECT_EQ(g.drawSettingsChanged, 1) << z.name;
        Forget();
        // Repeating a For3D call with the value already held records nothing.
        EXPECT_EQ(z.for3D(0), 0) << z.name;
        EXPECT_TRUE(Calls().empty()) << z.name;
        // The general setter is skipped only when both groups hold the value.
        EXPECT_EQ(z.general(2), 0) << z.name;
        EXPECT_EQ(g.*z.field3D, 2) << z.name << ": a general setter overrides an earlier For3D call";
        Forget();
        // Now both groups hold 2, so the general setter has nothing to do: it records no call and
        // leaves the flag cleared.
        EXPECT_EQ(z.general(2), 0) << z.name;
        EXPECT_TRUE(Calls().empty()) << z.name;
        EXPECT_EQ(g.drawSettingsChanged, 0) << z.name;
    }
    // The depth buffer's format goes to the back end.
    Forget();
    // Both depth-buffer setters return the back end's answer, here -1. The recorded calls show the
    // bit depth sent with -1 for width and height, and the size sent with -1 for the depth.
    QnTest::RecordingState().answers[{1, "SetZBufferFormat"}] = -1;
    EXPECT_EQ(SetZBufferBitDepth(24), -1);
    EXPECT_EQ(SetZBufferSize(640, 480), -1);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"SetZBufferFormat -1 -1 24", "SetZBufferFormat 640 480 -1"}));
}

TEST_F(Switches, RenderSwitches)
{
    const GraphicsStateRecord &g = GraphicsState;
    struct Case {
        const char *name;
        std::function<int()> set;
        // The reader captures g by reference, so it sees the field after the setter has run.
        std::function<int()> stored;
        int expected;
        std::vector<std::string> calls;
    };
    // Both cull setters write the same field. UseSpecular stores the inverse: 0 sets noSpecular to
    // 1, and 5, like any other nonzero value tested, clears it. Of these setters, only the
    // anisotropy one sends anything to the device besides the flush.
    const Case cases[] = {
        {"cull", [] { return SetCullMode(2); }, [&] { return g.cullMode; }, 2, {"FlushVertexBatch -1 0"}},
        {"cull, second name", [] { return SetCullModeAlt(7); }, [&] { return g.cullMode; }, 7, {"FlushVertexBatch -1 0"}},
        {"specular off, stored inverted", [] { return UseSpecular(0); }, [&] { return g.noSpecular; }, 1,
         {"FlushVertexBatch -1 0"}},
        {"specular on", [] { return UseSpecular(5); }, [&] { return g.noSpecular; }, 0, {"FlushVertexBatch -1 0"}},
        {"anisotropy", [] { return SetMaxAnisotropy(8); }, [&] { return g.maxAnisotropy; }, 8,
         {"FlushVertexBatch -1 0", "ApplyMaxAnisotropy 8"}},
        {"parameter as alpha", [] { return UseBlendParamAsAlpha(1); }, [&] { return g.paramAsAlpha; }, 1,
         {"FlushVertexBatch -1 0"}},
    };
    // Each setter runs twice with the same value; the second run must record nothing and leave the
    // change flag cleared.
    for (const Case &c : cases) {
        Forget();
        EXPECT_EQ(c.set(), 0) << c.name;
        EXPECT_EQ(c.stored(), c.expected) << c.name;
        EXPECT_EQ(Calls(), c.calls) << c.name;
        EXPECT_EQ(g.drawSettingsChanged, 1) << c.name;
        Forget();
        EXPECT_EQ(c.set(), 0) << c.name;
        EXPECT_TRUE(Calls().empty()) << c.name << " again";
        EXPECT_EQ(g.drawSettingsChanged, 0) << c.name << " again";
    }

    // The device-facing switches give the back end's answer.
    Forget();
    // Each device-facing setter returns whatever answer is set for back end 1. SetLevel10Option
    // has no answer set here and returns 0.
    QnTest::RecordingState().answers[{1, "SetUseShaderPipeline"}] = 7;
    QnTest::RecordingState().answers[{1, "SetQuadDrawMode"}] = -1;
    QnTest::RecordingState().answers[{1, "ChooseVertexProcessing"}] = 5;
    EXPECT_EQ(SetShaderPipelineUse(1), 7);
    EXPECT_EQ(SetQuadDrawMode(1), -1);
    EXPECT_EQ(ChooseHardwareVertexProcessing(0), 5);
    EXPECT_EQ(SetLevel10Option(3), 0);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"SetUseShaderPipeline 1", "SetQuadDrawMode 1",
                                                 "ChooseVertexProcessing 0", "SetLevel10Option 3"}));

    // The no-operations do nothing at all.
    const auto before = std::make_unique<GraphicsStateRecord>(GraphicsState);
    // Four different no-operation entry points each take 1 and return 0.
    Forget();
    for (int (*noOp)(int) : {NoOpGraphicsSetting, NoOpGraphicsSetting2, NoOpGraphicsSetting3, NoOpGraphicsSetting4})
        EXPECT_EQ(noOp(1), 0);
    EXPECT_TRUE(Calls().empty());
    // Every byte of the record is compared with the copy taken before the calls, so any stored
    // field would show up.
    EXPECT_EQ(std::memcmp(before.get(), &GraphicsState, sizeof GraphicsState), 0);
}

TEST_F(Switches, Bindings)
{
    GraphicsStateRecord &g = GraphicsState;
    // Textures: stage 0-15, -1 unbinds, anything but a graph or shadow map is refused.
    g.userTextures[3] = 77;
    // Stages 16, -1 and 1000 are refused before the handle is looked at.
    for (int stage : {16, -1, 1000}) EXPECT_EQ(BindUserTexture(stage, 5), -1) << stage;
    // 12345 is neither a graph nor a shadow map, so the binding is refused and stage 3 keeps its
    // 77.
    EXPECT_EQ(BindUserTexture(3, 12345), -1);
    EXPECT_EQ(g.userTextures[3], 77);
    // -1 unbinds the stage, which stores 0.
    EXPECT_EQ(BindUserTexture(3, -1), 0);
    EXPECT_EQ(g.userTextures[3], 0);

    // Shaders: 0 or negative unbinds; a handle must be a live shader.
    g.userVertexShader = g.userPixelShader = 9;
    // Shader handles of 0 or below unbind, storing 0 in place of the 9 set above.
    EXPECT_EQ(BindUserVertexShader(0), 0);
    EXPECT_EQ(BindUserPixelShader(-4), 0);
    EXPECT_EQ(g.userVertexShader, 0);
    EXPECT_EQ(g.userPixelShader, 0);
    // A handle that is no live shader is refused.
    EXPECT_EQ(BindUserVertexShader(12345), -1);
    EXPECT_EQ(BindUserPixelShader(12345), -1);

    // Shadow-map slots: emptying an empty slot keeps the count.
    Forget();
    // A negative handle empties slot 1. The count stays 0 because the slot was already empty, yet
    // the three device updates are still recorded.
    EXPECT_EQ(BindShadowMapSlot(1, -5), 0);
    EXPECT_EQ(g.shadowMapSlotCount, 0);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"InvalidateDrawStates", "UpdateShadowMapMatrices",
                                                 "UpdateShadowMapParams"}));
    g.shadowMapSlots[1] = 99;
    g.shadowMapSlotCount = 1;
    // Emptying a filled slot clears it and lowers the count from 1 to 0.
    EXPECT_EQ(BindShadowMapSlot(1, -1), 0);
    EXPECT_EQ(g.shadowMapSlots[1], 0);
    EXPECT_EQ(g.shadowMapSlotCount, 0);
    Forget();
    // Slots 3 and -1 are refused, as are the handles 0 and 12345 on slot 0. None of these refusals
    // records a call or changes the count.
    for (int slot : {3, -1}) EXPECT_EQ(BindShadowMapSlot(slot, -1), -1) << slot;
    EXPECT_EQ(BindShadowMapSlot(0, 0), -1) << "0 is no shadow map";
    EXPECT_EQ(BindShadowMapSlot(0, 12345), -1);
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(g.shadowMapSlotCount, 0);
}

TEST_F(Switches, VertexShaderBooleans)
{
    GraphicsStateRecord &g = GraphicsState;
    // Only the first three of the 16 values are set; the rest are FALSE.
    const BOOL values[16] = {TRUE, FALSE, TRUE};
    // The recorded call carries the array's address, so the expected text needs it as a number.
    const std::string address = std::to_string(reinterpret_cast<uintptr_t>(values));
    // Without programmable shaders nothing is done, whatever the range.
    g.shaderPipeline = 0;
    Forget();
    // With shaderPipeline at 0, even out-of-range registers return 0 and nothing is sent.
    EXPECT_EQ(SetVertexShaderBoolArray(10, values, 7), 0);
    EXPECT_EQ(SetVertexShaderBool(99, TRUE), 0);
    EXPECT_TRUE(Calls().empty());

    g.shaderPipeline = 1;
    struct Case {
        int first, count, result;
    };
    // Registers 0 to 15 are accepted. 10 + 7 ends at 17 and is refused, while 10 + 6 ends at 16
    // and is accepted. First -1 is refused. {1, INT_MAX} expects a refusal where first + count
    // does not fit in an int.
    for (const Case &c : {Case{10, 7, -1}, Case{-1, 1, -1}, Case{1, INT_MAX, -1}, Case{10, 6, 0}, Case{0, 16, 0}}) {
        Forget();
        EXPECT_EQ(SetVertexShaderBoolArray(c.first, values, c.count), c.result) << c.first << "+" << c.count;
        // A refusal records nothing; an accepted range records one call carrying first, the array
        // address and count.
        const std::vector<std::string> expected =
            c.result < 0 ? std::vector<std::string>{}
                         : std::vector<std::string>{"SetShaderConstants 2 3 " + std::to_string(c.first) + " " +
                                                    address + " " + std::to_string(c.count) + " 1"};
        EXPECT_EQ(Calls(), expected) << c.first << "+" << c.count;
    }
    // A single register 16 is outside 0 to 15 and is refused.
    EXPECT_EQ(SetVertexShaderBool(16, TRUE), -1);
    Forget();
    EXPECT_EQ(SetVertexShaderBool(15, TRUE), 0);
    ASSERT_EQ(QnTest::RecordingState().calls.size(), 1u);
    // Argument 2 of the recorded call is the register and argument 4 the count, here 1.
    EXPECT_EQ(QnTest::RecordingState().calls[0].args[2], 15u);
    EXPECT_EQ(QnTest::RecordingState().calls[0].args[4], 1u);
}

TEST_F(Switches, StartupOptionsAndLimits)
{
    GraphicsStateRecord &g = GraphicsState;
    // Both globals are changed below and are put back before the limits checks.
    const int savedInitialised = LibraryFlags.initialised;
    const int savedPreserve = WindowState.fpuPreserve;

    // Once the library reports itself initialised, all four start-up options return -1 and change
    // nothing.
    LibraryFlags.initialised = 1;
    g.noHardware = 0;
    EXPECT_EQ(EnableHardwareRendering(1), -1);
    EXPECT_EQ(EnableHardwareRendering(0), -1);
    EXPECT_EQ(UseSoftwareRendering(1), -1);
    EXPECT_EQ(UseDoublePrecision3D(1), -1);
    EXPECT_EQ(g.noHardware, 0);
    EXPECT_EQ(g.doublePrecision3D, 0);

    LibraryFlags.initialised = 0;
    struct Case {
        int (*option)(int);
        int flag, noHardware;
    };
    // EnableHardwareRendering(0) sets noHardware and 3 clears it. UseSoftwareRendering sets it for
    // 1 but clears it for 2.
    for (const Case &c : {Case{EnableHardwareRendering, 0, 1}, Case{EnableHardwareRendering, 3, 0},
                          Case{UseSoftwareRendering, 1, 1}, Case{UseSoftwareRendering, 2, 0}}) {
        EXPECT_EQ(c.option(c.flag), 0);
        EXPECT_EQ(g.noHardware, c.noHardware) << c.flag;
    }
    // Asking for double precision also sets the window's fpuPreserve, which starts at 0 here.
    WindowState.fpuPreserve = 0;
    EXPECT_EQ(UseDoublePrecision3D(1), 0);
    EXPECT_EQ(g.doublePrecision3D, 1);
    EXPECT_EQ(WindowState.fpuPreserve, 1);
    LibraryFlags.initialised = savedInitialised;
    WindowState.fpuPreserve = savedPreserve;

    // The limit queries return these fields as stored, and QueryMaxTextureSize accepts null
    // pointers.
    g.maxTextureWidth = 4096;
    g.maxTextureHeight = 2048;
    g.maxPrimitiveCount = 65535;
    g.maxVertexIndex = 0xFFFFFF;
    int width = 0, height = 0;
    EXPECT_EQ(QueryMaxTextureSize(&width, &height), 0);
    EXPECT_EQ(QueryMaxTextureSize(nullptr, nullptr), 0);
    EXPECT_EQ(width, 4096);
    EXPECT_EQ(height, 2048);
    EXPECT_EQ(QueryMaxPrimitiveCount(), 65535);
    EXPECT_EQ(QueryMaxVertexIndex(), 0xFFFFFF);
}

TEST(GraphDepthBuffer, ADrawableHardwareGraphHasItsDeviceObjectsRemade)
{
    // The pretend device lets a drawable graph create device objects, and it counts each object it
    // creates.
    QnTest::PretendGraphDevice device;
    GRAPHCREATEPARAM param;
    InitDrawableGraphCreateParams(&param, 32, 0);
    const int target = CreateGraphFromParams(&param, 64, 32, 0, 0, 0, 0, 0);
    ASSERT_GT(target, 0);
    // The image pointer is kept across every case, so each case reads the same graph's record; the
    // graph starts with no depth buffer.
    const ORIGIMAGE *image = LookupLoadedGraph(target)->image;
    ASSERT_EQ(image->depthBuffer, 0);

    struct Case {
        int flag, bits;
        int depthBuffer, format, remade;
    };
    // The cases run in order, each from the state the previous one left. The expected formats are
    // 0 for 16 bits, 1 for 24 and 2 for 32. Asking for what the graph already has, for example {1,
    // -1} after a 24-bit buffer, creates nothing. Any change, including removing the buffer,
    // remakes the device objects.
    const Case cases[] = {
        {0, 16, 0, 0, 0},    // what the graph has already
        {1, 24, 1, 1, 1},
        {1, -1, 1, 1, 0},    // a negative depth keeps the format of the buffer it has
        {1, 32, 1, 2, 1},
        {1, 8, 1, 0, 1},     // anything else is 16 bits
        {0, -1, 0, 0, 1},
        {1, -1, 1, 0, 1},    // without a buffer a negative depth means 16 bits
    };
    for (const Case &c : cases) {
        // Remaking is measured as the growth in the device's created count across one call.
        const int created = QnTest::GraphDevice().created;
        EXPECT_EQ(SetGraphDepthBuffer(target, c.flag, c.bits), 0) << c.flag << "/" << c.bits;
        EXPECT_EQ(image->depthBuffer, c.depthBuffer) << c.flag << "/" << c.bits;
        EXPECT_EQ(image->depthFormat, c.format) << c.flag << "/" << c.bits;
        EXPECT_EQ(QnTest::GraphDevice().created - created, c.remade) << c.flag << "/" << c.bits;
    }

    // Only a live, drawable graph with device objects.
    InitPlainGraphCreateParams(&param, 32, 0, 0);
    const int plain = CreateGraphFromParams(&param, 16, 16, 0, 0, 0, 0, 0);
    ASSERT_GT(plain, 0);
    const int created = QnTest::GraphDevice().created;
    // The plain graph is not drawable, and 0, -1 and 12345 are not live graphs, so each of these
    // is refused.
    for (int bad : {plain, 0, -1, 12345}) EXPECT_EQ(SetGraphDepthBuffer(bad, 1, 24), -1) << bad;
    ReleaseGraph(target, 0);
    EXPECT_EQ(SetGraphDepthBuffer(target, 1, 24), -1) << "released";
    // None of the refused calls created any device object.
    EXPECT_EQ(QnTest::GraphDevice().created, created);
    ReleaseGraph(plain, 0);
}
