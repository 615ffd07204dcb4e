// The program's shaders and constant buffers inside a library started in
// software: the software renderer's refusals and no-ops, and with the
// recording back end as Direct3D 9 and 11 (programmable shaders switched on
// by the test) the constants that reach the device register by register,
// shader creation from memory and files with its failures and asynchronous
// form, the constant lookups passed through, the constant buffers, and the
// render-target slots.

#include "QnGraphicsPatternGraph.h"
#include "QnGraphicsRecordedCalls.h"
#include "QnGraphicsTestLibrary.h"
#include "QnLogCapture.h"

#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphicsObjects.h"
#include "Graphics/QnGraphicsShader.h"
#include "Graphics/QnGraphicsState.h"
#include "Base/QnHandle.h"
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

// Registered at static initialisation, so gtest runs the environment's set-up before any test in
// this program and owns the object afterwards; the pointer is kept only so that the call happens.
const testing::Environment *const Environment =
    testing::AddGlobalTestEnvironment(new QnTest::SoftwareLibraryEnvironment);

using QnTest::CallsOf;
using QnTest::RecordingState;

// Counts the live handles of one type; tests take it before and after a refused or failing
// creation to show that no handle was left behind.
int LiveHandles(HandleType type) { return HandleTypeManagers[type].count; }

// Writes bytes to a file of the folder and gives its path.
std::wstring WriteBytes(const QnTest::TemporaryFolder &folder, const wchar_t *name, const std::string &bytes)
{
    // CREATE_ALWAYS truncates a file of the same name, so a second write under one name replaces
    // the bytes rather than appending.
    const std::wstring path = folder.file(name);
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    // With no bytes nothing is written, leaving a file that exists but has zero length, which is
    // what the empty-file case needs.
    if (!bytes.empty()) WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    return path;
}

// Element [row][column] holds base + row * 4 + column, so CountingMatrix(0) reads 0 to 15 row by
// row (m[1][2] is 6) and CountingMatrix(16) carries on from 16 to 31.
MAT44F CountingMatrix(float base)
{
    MAT44F m;
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column) m.m[row][column] = base + static_cast<float>(row * 4 + column);
    return m;
}

// What one G_Hw_SetShaderConstants call carried, with the values copied
// while the call ran (the setters hand over local buffers).
struct SentConstants {
    // Taken from the recorded call's arguments: kind from 0, layer from 1, first register from 2,
    // count from 4 and the update flag from 5; argument 3 is the pointer to the values.
    int kind, layer, first, count, update;
    std::vector<uint32_t> words;   // four per register, one per BOOL
};

// Base fixture; shader tests in software use it as it is, and the hardware variant adds a
// recording device on top.
class Shaders : public testing::Test {
protected:
    void TearDown() override
    {
        // The started and pipeline flags are set before the handle deletions and the pipeline flag
        // is cleared after them, so the next test begins with no pipeline and with no shader or
        // constant-buffer handle left over from this one.
        GraphicsState.shaderPipeline = 1;
        GraphicsState.started = 1;
        DeleteAllShaderHandles();
        DeleteAllShaderConstantBufferHandles();
        GraphicsState.shaderPipeline = 0;
        // A bound shader id would otherwise survive into the next test, where it could name a
        // handle that no longer exists.
        GraphicsState.userPixelShader = GraphicsState.userVertexShader = 0;
        // Tests that turn asynchronous loading on would leave every later creation asynchronous.
        SetAsyncLoadEnabled(0);
    }
};

// The recording back end as Direct3D 9 (1) or 11 (2) with programmable shaders.
class ShadersHardware : public Shaders, public testing::WithParamInterface<int> {
protected:
    void SetUp() override
    {
        // The parameter picks the back end the recording device answers as: 1 for Direct3D 9, 2
        // for Direct3D 11.
        device_ = std::make_unique<QnTest::RecordingDeviceScope>(GetParam());
        GraphicsState.shaderPipeline = 1;
        // The effect runs as each SetShaderConstants call is recorded, so the call just pushed is
        // calls.back().
        RecordingState().effects[{GetParam(), "SetShaderConstants"}] = [this] {
            const QnTest::HwCall &call = RecordingState().calls.back();
            SentConstants sent = {static_cast<int>(call.args[0]), static_cast<int>(call.args[1]),
                                  static_cast<int>(call.args[2]), static_cast<int>(call.args[4]),
                                  static_cast<int>(call.args[5]), {}};
            // Kinds 2 and 5 carry one word per register, the rest four: a count of 3 with kind 5
            // copies 3 words, a count of 2 with kind 3 copies 8.
            const size_t words = static_cast<size_t>(sent.count) * (sent.kind == 2 || sent.kind == 5 ? 1 : 4);
            sent.words.resize(words);
            // The values must be copied now, because the pointer in argument 3 names a setter's
            // local buffer that is gone once the call returns.
            std::memcpy(sent.words.data(), reinterpret_cast<const void *>(call.args[3]), words * 4);
            sent_.push_back(sent);
        };
        // The back end frees a block it was handed to free, whatever the outcome.
        RecordingState().effects[{GetParam(), "CreateUserShader"}] = [this] {
            // Argument 2 is the block of byte code, 3 its size, and 4 is 1 when the block was
            // handed over to be freed.
            const QnTest::HwCall &call = RecordingState().calls.back();
            void *block = reinterpret_cast<void *>(call.args[2]);
            // The bytes are copied before the block may be freed, so a test can still compare what
            // a file load delivered.
            handedBytes_.assign(static_cast<const char *>(block), static_cast<size_t>(call.args[3]));
            if (call.args[4] == 1) QN_FREE(block);
        };
        // Clears whatever the device scope recorded while it was set up, so each test counts only
        // its own calls.
        RecordingState().calls.clear();
    }
    void TearDown() override
    {
        // The base clean-up deletes handles while the recording device is still in place; only
        // after that is the device scope ended.
        Shaders::TearDown();
        device_.reset();
        // The slot count was read when the fixture was built, before SetUp, so a test that raises
        // it leaves no trace.
        GraphicsState.renderTargetSlotCount = savedSlotCount_;
        // Slot tests change renderTargets[0] directly; selecting the back screen brings the draw
        // target back to a known state.
        SelectDrawTarget(SCREEN_BACK);
    }
    int Kind() const { return GetParam(); }

    std::vector<SentConstants> sent_;
    std::string handedBytes_;
    int savedSlotCount_ = GraphicsState.renderTargetSlotCount;
    std::unique_ptr<QnTest::RecordingDeviceScope> device_;
};

// Each hardware test runs twice, once per back-end kind, with BackEndKindName naming the
// instances.
INSTANTIATE_TEST_SUITE_P(BothBackEnds, ShadersHardware, testing::Values(1, 2), QnTest::BackEndKindName);

// A software graph made and released while the device is away.
int SoftwareGraph(int width, int height)
{
    // With the hardware flag cleared the pattern graph is made in software, so no device call is
    // recorded for it.
    GraphicsState.hardware = 0;
    const int graph = QnTest::MakePatternGraph(width, height);
    GraphicsState.hardware = 1;
    return graph;
}

void ReleaseSoftwareGraph(int graph)
{
    // The graph is released under the same flag it was made with.
    GraphicsState.hardware = 0;
    ReleaseGraph(graph);
    GraphicsState.hardware = 1;
}

uint32_t Bits(float value)
{
    // memcpy reinterprets the float's bits without breaking aliasing rules: 1.0f gives 0x3F800000.
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

std::vector<uint32_t> FloatWords(std::initializer_list<float> values)
{
    std::vector<uint32_t> words;
    for (const float v : values) words.push_back(Bits(v));
    return words;
}

} // namespace

// ---- Constant registers ------------------------------------------------------------------------------

TEST_P(ShadersHardware, SettersTestTheirRangesAndSendTheRegisters)
{
    // Eight floats are enough for two float4 registers.
    const float four[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const int ints[2] = {7, -9};
    const BOOL bools[3] = {TRUE, FALSE, TRUE};
    const MAT44F matrices[2] = {CountingMatrix(0), CountingMatrix(100)};
    struct Case {
        const char *name;
        std::function<int()> call;
        int result;
        // A kind of -1 marks a case in which nothing may reach the device; the other numbers are
        // the constant kinds the setters send (3 pixel float, 0 vertex float, 4 pixel int, 1
        // vertex int, 5 pixel bool).
        int kind, first, count;   // kind -1: nothing sent
    } cases[] = {
        {"pixel float4 223", [] { return SetPixelShaderFloat4(223, 1, 2, 3, 4); }, 0, 3, 223, 1},
        {"pixel float4 224", [] { return SetPixelShaderFloat4(224, 1, 2, 3, 4); }, -1, -1, 0, 0},
        {"pixel float4 -1", [] { return SetPixelShaderFloat4(-1, 1, 2, 3, 4); }, -1, -1, 0, 0},
        {"vertex float4 255", [] { return SetVertexShaderFloat4(255, 1, 2, 3, 4); }, 0, 0, 255, 1},
        {"vertex float4 256", [] { return SetVertexShaderFloat4(256, 1, 2, 3, 4); }, -1, -1, 0, 0},
        {"pixel float4 array to the end", [&] { return SetPixelShaderFloat4Array(222, four, 2); }, 0, 3, 222, 2},
        {"pixel float4 array past the end", [&] { return SetPixelShaderFloat4Array(223, four, 2); }, -1, -1, 0, 0},
        {"float4 array negative count", [&] { return SetVertexShaderFloat4Array(0, four, -1); }, -1, -1, 0, 0},
        {"float4 array wrapping count", [&] { return SetVertexShaderFloat4Array(10, four, INT_MAX); }, -1, -1, 0, 0},
        {"float4 array count 0", [&] { return SetVertexShaderFloat4Array(3, four, 0); }, 0, -1, 0, 0},
        {"float4 array null values", [] { return SetVertexShaderFloat4Array(3, nullptr, 2); }, -1, -1, 0, 0},
        {"vertex matrix array 250 x 2", [&] { return SetVertexShaderMatrixArray(250, matrices, 2); }, -1, -1, 0, 0},
        {"vertex matrix array 248 x 2", [&] { return SetVertexShaderMatrixArray(248, matrices, 2); }, 0, 0, 248, 8},
        {"pixel matrix 220", [&] { return SetPixelShaderMatrix(220, matrices[0]); }, 0, 3, 220, 4},
        {"pixel matrix 221", [&] { return SetPixelShaderMatrix(221, matrices[0]); }, -1, -1, 0, 0},
        {"matrix array huge count", [&] { return SetPixelShaderMatrixArray(0, matrices, INT_MAX / 2); }, -1, -1, 0, 0},
        {"transposed array negative", [&] { return SetVertexShaderMatrixTransposedArray(0, matrices, -2); }, -1, -1,
         0, 0},
        {"pixel int4 15", [] { return SetPixelShaderInt4(15, 1, 2, 3, 4); }, 0, 4, 15, 1},
        {"vertex int4 16", [] { return SetVertexShaderInt4(16, 1, 2, 3, 4); }, -1, -1, 0, 0},
        {"vertex int4 array", [&] { return SetVertexShaderInt4Array(14, ints, 0); }, 0, -1, 0, 0},
        {"pixel bool 15", [] { return SetPixelShaderBool(15, TRUE); }, 0, 5, 15, 1},
        {"pixel bool array past 16", [&] { return SetPixelShaderBoolArray(14, bools, 3); }, -1, -1, 0, 0},
        {"pixel bool array", [&] { return SetPixelShaderBoolArray(13, bools, 3); }, 0, 5, 13, 3},
        {"vertex bool 16", [] { return SetVertexShaderBool(16, TRUE); }, -1, -1, 0, 0},
        {"pixel int 16", [] { return SetPixelShaderInt(16, 1); }, -1, -1, 0, 0},
        {"vertex int array", [&] { return SetVertexShaderIntArray(14, ints, 2); }, 0, 1, 14, 2},
        {"pixel float array past 224", [&] { return SetPixelShaderFloatArray(220, four, 5); }, -1, -1, 0, 0},
    };
    // Ranges traced by these cases: pixel float registers run from 0 to 223 and vertex ones from 0
    // to 255; an array must end inside them (222 + 2 = 224 fits, 223 + 2 does not), and each
    // matrix takes four registers (248 + 2 * 4 = 256 fits, 250 + 8 does not).
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sent_.clear();
        // A count of 0 returns success but sends nothing, while negative counts, counts that would
        // wrap past INT_MAX and null values all return -1 with nothing sent.
        EXPECT_EQ(c.call(), c.result);
        if (c.kind < 0) {
            EXPECT_TRUE(sent_.empty());
            continue;
        }
        ASSERT_EQ(sent_.size(), 1u);
        EXPECT_EQ(sent_[0].kind, c.kind);
        // Every constant that is sent goes with layer 3 and the update flag set.
        EXPECT_EQ(sent_[0].layer, 3);
        EXPECT_EQ(sent_[0].first, c.first);
        EXPECT_EQ(sent_[0].count, c.count);
        EXPECT_EQ(sent_[0].update, 1);
    }
}

// Checks the words themselves: a single float or int is repeated across all four components of its
// register, and matrices go row by row unless transposed.
TEST_P(ShadersHardware, SettersWriteTheValuesTheProgramMeant)
{
    struct Case {
        const char *name;
        std::function<int()> call;
        std::vector<uint32_t> words;
    };
    const MAT44F m = CountingMatrix(0);
    const MAT44F twoMatrices[2] = {CountingMatrix(0), CountingMatrix(16)};
    const float floats[2] = {0.25f, -3.0f};
    const int ints[2] = {7, -9};
    std::vector<uint32_t> rows, columns, transposedPair;
    for (int i = 0; i < 16; ++i) rows.push_back(Bits(static_cast<float>(i)));
    // A transposed matrix sends column i to register first + i: column 1 of CountingMatrix(0) is
    // 1, 5, 9, 13.
    for (int column = 0; column < 4; ++column)
        for (int row = 0; row < 4; ++row) columns.push_back(Bits(static_cast<float>(row * 4 + column)));
    // For the pair, the second matrix's columns follow the first's, with values 16 to 31.
    for (int k = 0; k < 2; ++k)
        for (int column = 0; column < 4; ++column)
            for (int row = 0; row < 4; ++row) transposedPair.push_back(Bits(static_cast<float>(k * 16 + row * 4 + column)));
    const Case cases[] = {
        {"float4", [] { return SetPixelShaderFloat4(3, 1.5f, 2, 3, 4); }, FloatWords({1.5f, 2, 3, 4})},
        {"float replicated", [] { return SetPixelShaderFloat(5, 0.5f); }, FloatWords({0.5f, 0.5f, 0.5f, 0.5f})},
        {"float array replicated", [&] { return SetVertexShaderFloatArray(7, floats, 2); },
         FloatWords({0.25f, 0.25f, 0.25f, 0.25f, -3, -3, -3, -3})},
        {"int replicated", [] { return SetVertexShaderInt(2, -4); },
         {uint32_t(-4), uint32_t(-4), uint32_t(-4), uint32_t(-4)}},
        {"int array replicated", [&] { return SetPixelShaderIntArray(0, ints, 2); },
         {7, 7, 7, 7, uint32_t(-9), uint32_t(-9), uint32_t(-9), uint32_t(-9)}},
        {"int4", [] { return SetPixelShaderInt4(1, 1, -2, 3, -4); }, {1, uint32_t(-2), 3, uint32_t(-4)}},
        {"bool", [] { return SetPixelShaderBool(0, TRUE); }, {1}},
        {"matrix rows", [&] { return SetVertexShaderMatrix(10, m); }, rows},
        {"matrix transposed: column i to register first + i", [&] { return SetVertexShaderMatrixTransposed(10, m); },
         columns},
        {"pixel matrix transposed", [&] { return SetPixelShaderMatrixTransposed(0, m); }, columns},
        {"transposed array", [&] { return SetPixelShaderMatrixTransposedArray(4, twoMatrices, 2); }, transposedPair},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sent_.clear();
        ASSERT_EQ(c.call(), 0);
        ASSERT_EQ(sent_.size(), 1u);
        EXPECT_EQ(sent_[0].words, c.words);
    }
}

// The resets have their own limits: pixel floats may be reset up to register 256 (224 + 32), past
// the 224 the setters allow.
TEST_P(ShadersHardware, ResetsTestTheirOwnLimits)
{
    struct Case {
        const char *name;
        std::function<int()> call;
        int result, kind, first, count;
    } cases[] = {
        {"pixel float up to 256", [] { return ResetPixelShaderFloat4(224, 32); }, 0, 3, 224, 32},
        {"pixel float past 256", [] { return ResetPixelShaderFloat4(224, 33); }, -1, -1, 0, 0},
        {"vertex float", [] { return ResetVertexShaderFloat4(0, 256); }, 0, 0, 0, 256},
        {"vertex int", [] { return ResetVertexShaderInt4(15, 1); }, 0, 1, 15, 1},
        {"vertex bool past 16", [] { return ResetVertexShaderBool(15, 2); }, -1, -1, 0, 0},
        {"pixel int", [] { return ResetPixelShaderInt4(0, 16); }, 0, 4, 0, 16},
        {"pixel bool", [] { return ResetPixelShaderBool(3, 4); }, 0, 5, 3, 4},
        {"negative first", [] { return ResetPixelShaderBool(-1, 4); }, -1, -1, 0, 0},
        {"negative count", [] { return ResetPixelShaderFloat4(10, -5); }, -1, -1, 0, 0},
        {"wrapping count", [] { return ResetVertexShaderFloat4(1, INT_MAX); }, -1, -1, 0, 0},
        {"count 0", [] { return ResetVertexShaderFloat4(4, 0); }, 0, -1, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RecordingState().calls.clear();
        // Vertex bools stop at 16, so 15 + 2 is refused, and a negative first register, a negative
        // count or a wrapping count are refused too; a count of 0 succeeds without a call.
        EXPECT_EQ(c.call(), c.result);
        const std::vector<QnTest::HwCall> resets = CallsOf("ResetShaderConstants");
        if (c.kind < 0) {
            EXPECT_TRUE(resets.empty());
            continue;
        }
        ASSERT_EQ(resets.size(), 1u);
        // A reset carries kind, layer 3, first register and count, with no values.
        EXPECT_EQ(resets[0].args, QnTest::HwPack(c.kind, 3, c.first, c.count));
    }
}

// Relies on the pipeline flag being off; the base fixture's TearDown leaves it that way.
TEST_F(Shaders, WithoutProgrammableShadersSettersDoNothingAndSucceed)
{
    QnTest::ScopedRecordingBackEnds backEnds(true, false);
    // With a back end selected, any call that got through would be recorded.
    GraphicsPlatformState.backEnd = GRAPHICS_BACKEND_D3D9;
    const MAT44F m = CountingMatrix(0);
    // Out-of-range registers, null values and bad counts are all accepted here, because without
    // programmable shaders each setter and reset returns 0 before any check.
    const std::function<int()> calls[] = {
        [] { return SetPixelShaderFloat4(5000, 1, 2, 3, 4); },
        [] { return SetVertexShaderFloat4Array(-3, nullptr, -1); },
        [&] { return SetVertexShaderMatrixArray(250, &m, 2); },
        [&] { return SetPixelShaderMatrixTransposed(300, m); },
        [] { return SetPixelShaderIntArray(0, nullptr, 99); },
        [] { return SetPixelShaderBool(-1, TRUE); },
        [] { return SetVertexShaderFloat(999, 1); },
        [] { return ResetPixelShaderFloat4(0, 1000); },
        [] { return ResetVertexShaderBool(-5, 1); },
    };
    for (size_t i = 0; i < std::size(calls); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(calls[i](), 0);
    }
    EXPECT_TRUE(RecordingState().calls.empty());
    // The back end goes back to none so later software tests see no device.
    GraphicsPlatformState.backEnd = GRAPHICS_BACKEND_NONE;
}

// ---- Shaders -------------------------------------------------------------------------------------

TEST_P(ShadersHardware, ShadersFromMemoryBindAndLeaveTheBindingWhenDeleted)
{
    // Arbitrary bytes: the call passes the block on without looking inside it.
    const std::string blob = "\x01\x02\xFF\xFE byte code";
    const int shader = CreatePixelShaderFromMemory(blob.data(), static_cast<int>(blob.size()));
    ASSERT_NE(shader, -1);
    const std::vector<QnTest::HwCall> creates = CallsOf("CreateUserShader");
    ASSERT_EQ(creates.size(), 1u);
    // The caller's block is handed over and kept: not to be freed.
    EXPECT_EQ(creates[0].args, QnTest::HwPack(shader, 0, blob.data(), static_cast<int>(blob.size()), 0, 0));
    EXPECT_EQ(LookupShader(shader, 0)->kind, 0);
    // The record's back-end pointer names storage inside the record itself.
    EXPECT_EQ(LookupShader(shader, 0)->backEnd, &LookupShader(shader, 0)->backEndData);

    // Binding checks the shader's kind, so a pixel shader is refused in the vertex slot.
    EXPECT_EQ(BindUserVertexShader(shader), -1);
    ASSERT_EQ(BindUserPixelShader(shader), 0);
    EXPECT_EQ(GraphicsState.userPixelShader, shader);
    const int vertex = CreateVertexShaderFromMemory(blob.data(), static_cast<int>(blob.size()));
    ASSERT_NE(vertex, -1);
    ASSERT_EQ(BindUserVertexShader(vertex), 0);

    const SHADERDATA *record = LookupShader(shader, 0);
    // Deleting a bound shader clears only the binding that names it; the vertex binding stays.
    ASSERT_EQ(DeleteShaderHandle(shader), 0);
    EXPECT_EQ(GraphicsState.userPixelShader, 0);
    EXPECT_EQ(GraphicsState.userVertexShader, vertex);
    const std::vector<QnTest::HwCall> releases = CallsOf("ReleaseUserShader");
    ASSERT_EQ(releases.size(), 1u);
    // The back end is handed the record to release before the handle goes away.
    EXPECT_EQ(releases[0].args, QnTest::HwPack(record));
    EXPECT_EQ(LookupShader(shader, 0), nullptr);
    EXPECT_EQ(BindUserPixelShader(shader), -1);
}

TEST_P(ShadersHardware, FailedCreationsLeaveNoHandle)
{
    const std::string blob = "code";
    const int before = LiveHandles(HANDLE_TYPE_SHADER);
    // A failure from the back end's creation must not leave a handle registered.
    RecordingState().answers[{Kind(), "CreateUserShader"}] = -1;
    EXPECT_EQ(CreatePixelShaderFromMemory(blob.data(), 4), -1);
    EXPECT_EQ(LiveHandles(HANDLE_TYPE_SHADER), before);
    RecordingState().answers.clear();

    struct Case {
        const char *name;
        std::function<int()> create;
    } refused[] = {
        {"null byte code", [] { return CreateVertexShaderFromMemory(nullptr, 4); }},
        {"size 0", [&] { return CreateVertexShaderFromMemory(blob.data(), 0); }},
        {"negative size", [&] { return CreatePixelShaderFromMemory(blob.data(), -4); }},
        {"null path", [] { return LoadPixelShaderFileW(nullptr); }},
        {"null narrow path", [] { return LoadVertexShaderFile(nullptr); }},
        {"graphics not started", [&] {
             // Creation is refused while graphics is not started; the flag is put back so the
             // remaining cases run started.
             GraphicsState.started = 0;
             const int result = CreatePixelShaderFromMemory(blob.data(), 4);
             GraphicsState.started = 1;
             return result;
         }},
        {"no device", [&] {
             // With the device reported absent, creation stops before the back end's creation
             // call.
             RecordingState().answers[{Kind(), "HasDevice"}] = 0;
             const int result = CreatePixelShaderFromMemory(blob.data(), 4);
             RecordingState().answers.clear();
             return result;
         }},
    };
    for (const Case &c : refused) {
        SCOPED_TRACE(c.name);
        RecordingState().calls.clear();
        EXPECT_EQ(c.create(), -1);
        // Each refusal happens before the back end is asked to create anything.
        EXPECT_TRUE(CallsOf("CreateUserShader").empty());
        EXPECT_EQ(LiveHandles(HANDLE_TYPE_SHADER), before);
    }
}

TEST_P(ShadersHardware, ShaderFilesAreReadWholeAndHandedOverToBeFreed)
{
    QnTest::TemporaryFolder folder;
    std::string bytes;
    // Varied byte values starting with a zero byte, so a read that stopped at a nul would fail the
    // comparison.
    for (int i = 0; i < 300; ++i) bytes += static_cast<char>(i * 37);
    const std::wstring path = WriteBytes(folder, L"pixel.pso", bytes);
    const std::wstring empty = WriteBytes(folder, L"empty.pso", "");
    QnTest::LogCapture log;

    const int shader = LoadPixelShaderFileW(path.c_str());
    ASSERT_NE(shader, -1);
    // The whole file reached the back end, byte for byte.
    EXPECT_EQ(handedBytes_, bytes);
    std::vector<QnTest::HwCall> creates = CallsOf("CreateUserShader");
    ASSERT_EQ(creates.size(), 1u);
    // Argument 1 is the kind: 0 for a pixel shader.
    EXPECT_EQ(creates[0].args[1], 0u);
    EXPECT_EQ(creates[0].args[4], 1u);   // the back end frees the block
    EXPECT_EQ(creates[0].args[5], 0u);

    const std::string narrowPath(path.begin(), path.end());
    const int vertex = LoadVertexShaderFile(narrowPath.c_str());
    ASSERT_NE(vertex, -1);
    // A vertex shader is recorded with kind 1.
    EXPECT_EQ(LookupShader(vertex, 0)->kind, 1);

    // A missing file and an empty one make nothing, silently; a failing
    // device creation still frees the block.
    const int before = LiveHandles(HANDLE_TYPE_SHADER);
    // A missing file and an empty one return -1 without a handle, and a failing creation gives -1
    // as well, all without a log entry.
    EXPECT_EQ(LoadPixelShaderFileW(folder.file(L"gone.pso").c_str()), -1);
    EXPECT_EQ(LoadPixelShaderFileW(empty.c_str()), -1);
    RecordingState().answers[{Kind(), "CreateUserShader"}] = -1;
    EXPECT_EQ(LoadVertexShaderFileW(path.c_str()), -1);
    EXPECT_EQ(LiveHandles(HANDLE_TYPE_SHADER), before);
    EXPECT_TRUE(log.entries().empty());
}

TEST_P(ShadersHardware, AsynchronousCreationsEndTheirLoads)
{
    QnTest::TemporaryFolder folder;
    const std::wstring path = WriteBytes(folder, L"vertex.vso", "vertex shader bytes");
    const std::string blob = "pixel blob";
    // While asynchronous loading is on, each creation returns a handle at once and finishes inside
    // a load.
    SetAsyncLoadEnabled(1);
    const int fromFile = LoadVertexShaderFileW(path.c_str());
    const int fromMemory = CreatePixelShaderFromMemory(blob.data(), static_cast<int>(blob.size()));
    const int lost = LoadPixelShaderFileW(folder.file(L"gone.pso").c_str());
    const int buffer = CreateShaderConstantBufferHandle(64);
    SetAsyncLoadEnabled(0);
    // A handle comes back even for a file that does not exist; the failure shows only when the
    // load runs.
    for (const int handle : {fromFile, fromMemory, lost, buffer}) ASSERT_NE(handle, -1);

    EXPECT_EQ(WaitHandleAsyncLoad(fromFile), 0);
    EXPECT_EQ(WaitHandleAsyncLoad(fromMemory), 0);
    EXPECT_EQ(WaitHandleAsyncLoad(buffer), 0);
    // The failed load took its handle with it.
    EXPECT_EQ(WaitHandleAsyncLoad(lost), -1);
    EXPECT_EQ(IsHandleLoading(lost), -1);

    ASSERT_NE(LookupUserShader(fromFile, 1), nullptr);
    ASSERT_NE(LookupUserShader(fromMemory, 0), nullptr);
    EXPECT_NE(GetShaderConstantBufferMemory(buffer), nullptr);
    const std::vector<QnTest::HwCall> creates = CallsOf("CreateUserShader");
    ASSERT_EQ(creates.size(), 2u);
    // Argument 5 is 1 for a shader made inside the load.
    for (const QnTest::HwCall &call : creates) EXPECT_EQ(call.args[5], 1u);   // made inside the load
    const std::vector<QnTest::HwCall> buffers = CallsOf("CreateConstantBuffer");
    ASSERT_EQ(buffers.size(), 1u);
    // The constant buffer's third argument is likewise 1 when it is made inside a load.
    EXPECT_EQ(buffers[0].args, QnTest::HwPack(buffer, 64, 1));
}

TEST_P(ShadersHardware, ConstantLookupsPassTheBackEndsAnswerThrough)
{
    const std::string blob = "code";
    const int shader = CreateVertexShaderFromMemory(blob.data(), 4);
    ASSERT_NE(shader, -1);
    // What each back end says of a name the shader lacks.
    const int absent = Kind() == 1 ? -1 : 0;
    RecordingState().answers[{Kind(), "GetShaderConstIndex"}] = absent;
    RecordingState().answers[{Kind(), "GetShaderConstCount"}] = absent;
    EXPECT_EQ(GetShaderConstIndex("missing", shader), absent);
    EXPECT_EQ(GetShaderConstIndexW(L"missing", shader), absent);
    EXPECT_EQ(GetShaderConstCount("missing", shader), absent);
    const std::vector<QnTest::HwCall> lookups = CallsOf("GetShaderConstIndex");
    // Only the two index lookups are recorded under this name; the count lookup is recorded under
    // its own.
    ASSERT_EQ(lookups.size(), 2u);
    // The back end receives the shader's record, not its handle.
    EXPECT_EQ(lookups[0].args[1], QnTest::HwBits(LookupShader(shader, 0)));
    // The wide call hands its name on as it is.
    EXPECT_STREQ(reinterpret_cast<const wchar_t *>(lookups[1].args[0]), L"missing");

    RecordingState().answers.clear();
    // With no answer set, each lookup returns the back end's default result.
    EXPECT_EQ(GetShaderConstIndexW(L"found", shader), QnTest::HwDefaultResult<int>(Kind(), "GetShaderConstIndex"));
    EXPECT_EQ(GetShaderConstDefault("found", shader),
              QnTest::HwDefaultResult<const float *>(Kind(), "GetShaderConstDefault"));

    // Bad handles, null names, handles of another type: nothing reaches the back end.
    RecordingState().calls.clear();
    const int graph = SoftwareGraph(4, 4);
    ASSERT_NE(graph, -1);
    // Zero, -1, a number past the shader that names no live handle, and a graph's handle of
    // another type: each fails before the back end is asked.
    for (const int bad : {0, -1, shader + 1, graph}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(GetShaderConstIndex("found", bad), -1);
        EXPECT_EQ(GetShaderConstCountW(L"found", bad), -1);
        EXPECT_EQ(GetShaderConstDefaultW(L"found", bad), nullptr);
    }
    EXPECT_EQ(GetShaderConstIndex(nullptr, shader), -1);
    EXPECT_EQ(GetShaderConstCountW(nullptr, shader), -1);
    EXPECT_EQ(GetShaderConstDefault(nullptr, shader), nullptr);
    EXPECT_TRUE(RecordingState().calls.empty());
    ReleaseSoftwareGraph(graph);
}

// In software no shader or constant buffer is made, whatever the arguments.
TEST_F(Shaders, TheSoftwareRendererMakesNoShadersOrBuffers)
{
    GraphicsState.shaderPipeline = 0;
    QnTest::TemporaryFolder folder;
    const std::wstring path = WriteBytes(folder, L"pixel.pso", "bytes");
    QnTest::LogCapture log;
    const std::string blob = "code";
    EXPECT_EQ(LoadPixelShaderFileW(path.c_str()), -1);
    EXPECT_EQ(CreateVertexShaderFromMemory(blob.data(), 4), -1);
    EXPECT_EQ(CreateShaderConstantBufferHandle(64), -1);
    // Even with the pipeline flag set there is no device.
    GraphicsState.shaderPipeline = 1;
    EXPECT_EQ(CreatePixelShaderFromMemory(blob.data(), 4), -1);
    EXPECT_EQ(CreateShaderConstantBufferHandle(64), -1);
    GraphicsState.shaderPipeline = 0;
    // Refusals in software are silent.
    EXPECT_TRUE(log.entries().empty());
    EXPECT_EQ(LiveHandles(HANDLE_TYPE_SHADER), 0);
    EXPECT_EQ(LiveHandles(HANDLE_TYPE_SHADER_CONSTANT_BUFFER), 0);

    EXPECT_EQ(GetShaderConstIndex("a", 1), -1);
    EXPECT_EQ(GetShaderConstDefaultW(L"a", 1), nullptr);
    EXPECT_EQ(GetShaderConstantBufferMemory(1), nullptr);
    EXPECT_EQ(UploadShaderConstantBuffer(1), -1);
    EXPECT_EQ(BindShaderConstantBuffer(1, 0, 0), -1);
    // Waiting for vertical blanks succeeds in software without a device.
    EXPECT_EQ(WaitForVerticalBlanks(3), 0);
    EXPECT_EQ(DeleteShaderHandle(1), -1);
}

// ---- Constant buffers ----------------------------------------------------------------------------------

TEST_P(ShadersHardware, ConstantBuffersReachTheBackEnd)
{
    const int buffer = CreateShaderConstantBufferHandle(64);
    ASSERT_NE(buffer, -1);
    const std::vector<QnTest::HwCall> creates = CallsOf("CreateConstantBuffer");
    ASSERT_EQ(creates.size(), 1u);
    // Arguments: handle, size in bytes, and 0 for a buffer made outside a load.
    EXPECT_EQ(creates[0].args, QnTest::HwPack(buffer, 64, 0));
    const SHADERCBDATA *record = ReadyHandleRecord<SHADERCBDATA>(buffer, HANDLE_TYPE_SHADER_CONSTANT_BUFFER);
    ASSERT_NE(record, nullptr);
    // As with shaders, the back-end pointer names storage inside the record.
    EXPECT_EQ(record->backEnd, &record->backEndData);

    EXPECT_EQ(GetShaderConstantBufferMemory(buffer),
              QnTest::HwDefaultResult<void *>(Kind(), "GetConstantBufferMemory"));
    EXPECT_EQ(UploadShaderConstantBuffer(buffer), 0);
    EXPECT_EQ(CallsOf("UploadConstantBuffer").size(), 1u);

    // Only the vertex and pixel stages take buffers, in slots 0-13.
    EXPECT_EQ(BindShaderConstantBuffer(buffer, 2, 0), 0);
    EXPECT_EQ(BindShaderConstantBuffer(buffer, 1, 14), -1);
    EXPECT_EQ(BindShaderConstantBuffer(buffer, 0, -1), -1);
    // Stage 2 was accepted with 0 yet not passed on, and slots 14 and -1 were refused, so none of
    // the three reached the back end.
    EXPECT_TRUE(CallsOf("BindConstantBuffer").empty());
    EXPECT_EQ(BindShaderConstantBuffer(buffer, 1, 13), 0);
    const std::vector<QnTest::HwCall> binds = CallsOf("BindConstantBuffer");
    ASSERT_EQ(binds.size(), 1u);
    // The bind hands over the record with the stage and slot.
    EXPECT_EQ(binds[0].args, QnTest::HwPack(record, 1, 13));

    // A back end without buffers (Direct3D 9's answer) fails the upload and bind.
    RecordingState().answers[{Kind(), "UploadConstantBuffer"}] = -1;
    RecordingState().answers[{Kind(), "BindConstantBuffer"}] = -1;
    EXPECT_EQ(UploadShaderConstantBuffer(buffer), -1);
    EXPECT_EQ(BindShaderConstantBuffer(buffer, 0, 0), -1);

    ASSERT_EQ(DeleteShaderConstantBufferHandle(buffer), 0);
    const std::vector<QnTest::HwCall> releases = CallsOf("ReleaseConstantBuffer");
    ASSERT_EQ(releases.size(), 1u);
    EXPECT_EQ(releases[0].args, QnTest::HwPack(record));
    // After deletion every call on the handle fails, and the back end is not asked.
    EXPECT_EQ(GetShaderConstantBufferMemory(buffer), nullptr);
    EXPECT_EQ(UploadShaderConstantBuffer(buffer), -1);
    EXPECT_EQ(BindShaderConstantBuffer(buffer, 0, 0), -1);
}

TEST_P(ShadersHardware, RefusedConstantBuffersLeaveNoHandle)
{
    const int before = LiveHandles(HANDLE_TYPE_SHADER_CONSTANT_BUFFER);
    // Sizes of 0 or below are refused before the back end is asked.
    EXPECT_EQ(CreateShaderConstantBufferHandle(0), -1);
    EXPECT_EQ(CreateShaderConstantBufferHandle(-16), -1);
    EXPECT_TRUE(CallsOf("CreateConstantBuffer").empty());
    RecordingState().answers[{Kind(), "CreateConstantBuffer"}] = -1;
    EXPECT_EQ(CreateShaderConstantBufferHandle(100), -1);
    // A failing back-end creation is asked once and still leaves no handle.
    EXPECT_EQ(CallsOf("CreateConstantBuffer").size(), 1u);
    EXPECT_EQ(LiveHandles(HANDLE_TYPE_SHADER_CONSTANT_BUFFER), before);
    // A shader handle is no buffer.
    RecordingState().answers.clear();
    const std::string blob = "code";
    const int shader = CreatePixelShaderFromMemory(blob.data(), 4);
    // A shader handle is of another type, so buffer calls on it fail.
    EXPECT_EQ(GetShaderConstantBufferMemory(shader), nullptr);
    EXPECT_EQ(UploadShaderConstantBuffer(shader), -1);
}

// ---- Render targets, start-up flag, vertical blank ----------------------------------------------------

namespace {

// What a draw-target change leaves behind.
struct TargetSnapshot {
    // What a draw-target change leaves behind: target, size, draw area, camera state and pose.
    int target, width, height;
    RECT area;
    CameraStateRecord camera;
    CameraPoseRecord pose;
};

TargetSnapshot Snapshot()
{
    const GraphicsStateRecord &g = GraphicsState;
    // Slot 0 of renderTargets holds the draw target.
    return {g.renderTargets[0], g.targetWidth, g.targetHeight, g.drawArea, g.cameraState, g.cameraPose};
}

void ExpectSame(const TargetSnapshot &a, const TargetSnapshot &b)
{
    EXPECT_EQ(a.target, b.target);
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    EXPECT_EQ(std::memcmp(&a.area, &b.area, sizeof a.area), 0);
    EXPECT_EQ(std::memcmp(&a.camera, &b.camera, sizeof a.camera), 0);
    EXPECT_EQ(std::memcmp(&a.pose, &b.pose, sizeof a.pose), 0);
}

// The draw target from the screen with a small area and a moved camera.
template <class Select> TargetSnapshot SelectFromScreen(Select select)
{
    // Each selection starts from the back screen with the same small area and moved camera, so two
    // snapshots can differ only by the selection that follows.
    EXPECT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
    SetDrawClipRect(3, 4, 20, 30);
    SetCameraClipRange(2.0f, 50.0f);
    EXPECT_EQ(select(), 0);
    return Snapshot();
}

} // namespace

TEST_F(Shaders, SlotZeroIsTheDrawTargetAlsoInSoftware)
{
    // Made in software, as the library is running without a device.
    const int graph = CreateScreenGraph(40, 24, 0);
    ASSERT_NE(graph, -1);
    const TargetSnapshot selected = SelectFromScreen([&] { return SelectDrawTarget(graph); });
    // Binding slot 0 with surface 0 and mip 0 does what selecting a draw target does, down to the
    // area and the camera.
    const TargetSnapshot bound = SelectFromScreen([&] { return BindRenderTargetSlot(0, graph, 0, 0); });
    EXPECT_EQ(bound.target, graph);
    EXPECT_EQ(bound.width, 40);
    ExpectSame(selected, bound);

    // In software slot 8, slot -1 and slot 1 are all refused.
    EXPECT_EQ(BindRenderTargetSlot(8, graph, 0, 0), -1);
    EXPECT_EQ(BindRenderTargetSlot(-1, graph, 0, 0), -1);
    EXPECT_EQ(BindRenderTargetSlot(1, graph, 0, 0), -1);
    // Anything but the plain form needs a device.
    EXPECT_EQ(BindRenderTargetSlot(0, graph, 0, 1), -1);
    // The refusals leave the draw target as the successful bind set it.
    EXPECT_EQ(GraphicsState.renderTargets[0], graph);
    ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
    ReleaseGraph(graph);
}

TEST_P(ShadersHardware, SlotsStoreTheirTargetsAndTellTheDevice)
{
    const int graph = SoftwareGraph(40, 24);
    const int other = SoftwareGraph(8, 8);
    RecordingState().calls.clear();
    ASSERT_NE(graph, -1);
    ASSERT_NE(other, -1);
    // The device is given four slots, so slot 4 falls outside them.
    GraphicsState.renderTargetSlotCount = 4;
    // Set directly so the first bind starts from the screen.
    GraphicsState.renderTargets[0] = SCREEN_BACK;

    // Mip 2 of a 40 x 24 graph is 10 x 6.
    ASSERT_EQ(BindRenderTargetSlot(0, graph, 0, 2), 0);
    const GraphicsStateRecord &g = GraphicsState;
    EXPECT_EQ(g.renderTargets[0], graph);
    EXPECT_EQ(g.renderTargetMip[0], 2);
    EXPECT_EQ(g.targetWidth, 10);
    EXPECT_EQ(g.targetHeight, 6);
    std::vector<std::string> ops = QnTest::RecordedOps();
    ASSERT_GE(ops.size(), 2u);
    // The target's alpha is refreshed before the device is told of the slot.
    EXPECT_EQ(ops[0], "RefreshTargetAlpha");
    EXPECT_EQ(ops[1], "SetRenderTargetSlot");
    EXPECT_EQ(CallsOf("SetRenderTargetSlot")[0].args, QnTest::HwPack(0, graph, 0, 2));
    // The draw area and the camera follow the new target.
    EXPECT_EQ(g.drawArea.right, 10);
    EXPECT_EQ(g.drawArea.bottom, 6);
    // The camera is placed at the middle of the 10 x 6 target, at 5 and 3.
    EXPECT_EQ(g.cameraPose.position.x, 5.0);
    EXPECT_EQ(g.cameraPose.position.y, 3.0);

    RecordingState().calls.clear();
    // Slots other than 0 store a graph and surface but leave the draw target's size alone.
    ASSERT_EQ(BindRenderTargetSlot(3, other, 5, 0), 0);
    EXPECT_EQ(g.renderTargets[3], other);
    EXPECT_EQ(g.renderTargetSurface[3], 5);
    EXPECT_EQ(g.targetWidth, 10);   // only slot 0 is the draw target
    EXPECT_EQ(CallsOf("SetRenderTargetSlot")[0].args, QnTest::HwPack(3, other, 5, 0));
    // A graph of -1 empties a slot other than 0.
    ASSERT_EQ(BindRenderTargetSlot(3, -1, 0, 0), 0);
    EXPECT_EQ(g.renderTargets[3], -1);

    RecordingState().calls.clear();
    struct Case {
        const char *name;
        int slot, graph, surface, mip;
    } refused[] = {
        {"slot past the device's count", 4, other, 0, 0},
        {"surface past the cube faces", 1, other, 6, 0},
        {"negative mip", 1, other, 0, -1},
        {"no such graph", 1, other + 4096, 0, 0},
        {"no graph as draw target", 0, -1, 0, 1},
    };
    for (const Case &c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BindRenderTargetSlot(c.slot, c.graph, c.surface, c.mip), -1);
    }
    // Every refusal happens before the device is told.
    EXPECT_TRUE(CallsOf("SetRenderTargetSlot").empty());

    // A device that refuses reports it; what was stored stays.
    RecordingState().answers[{Kind(), "SetRenderTargetSlot"}] = -1;
    // The device's failure is returned, yet the slot keeps the graph it was given.
    EXPECT_EQ(BindRenderTargetSlot(2, other, 1, 0), -1);
    EXPECT_EQ(g.renderTargets[2], other);
    RecordingState().answers.clear();
    // Slot 2 is emptied and slot 0 set back directly so the next case starts clean.
    BindRenderTargetSlot(2, -1, 0, 0);
    GraphicsState.renderTargets[0] = SCREEN_BACK;
    ReleaseSoftwareGraph(graph);
    ReleaseSoftwareGraph(other);
}

TEST_P(ShadersHardware, VerticalBlankWaitGoesToTheDeviceOnce)
{
    EXPECT_EQ(WaitForVerticalBlanks(3), 0);
    const std::vector<QnTest::HwCall> waits = CallsOf("WaitVBlank");
    ASSERT_EQ(waits.size(), 1u);
    // The count of blanks goes to the device in one call rather than one call per blank.
    EXPECT_EQ(waits[0].args, QnTest::HwPack(3));
}

TEST_F(Shaders, TheSoftwareOnlyFlagIsRefusedOnceStarted)
{
    const int before = GraphicsState.noHardware;
    // The opposite of the current value is asked for, so any change would show; once started, the
    // flag is refused and stays.
    EXPECT_EQ(SetNoHardwareFlag(before ? 0 : 1), -1);
    EXPECT_EQ(GraphicsState.noHardware, before);
}
