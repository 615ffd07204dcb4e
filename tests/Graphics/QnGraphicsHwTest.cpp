// Hardware dispatch: every rule dispatcher, walked from the one list, with no
// back end and with the recording back end plugged in as Direct3D 9 and as
// Direct3D 11; the exceptions to the rule; the device choice; the settings
// that shape the device; and the numeric helpers of the front end.

#include "Graphics/QnGraphics.h"
#include "QnGraphicsRecordingBackEnd.h"
#include "Graphics/QnGraphicsState.h"
#include "Windows/Graphics/QnDDraw7.h"
#include "Base/QnLateBoundApi.h"
#include "Base/QnLibraryFlags.h"
#include "Base/QnRuntime.h"
#include "System/QnWindow.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <tuple>
#include <utility>

using namespace Quarn;
using QnTest::HwCall;
using QnTest::RecordingState;
using QnTest::ScopedRecordingBackEnds;

namespace {

// What one call of a dispatcher with distinct arguments gave.
struct DispatchOutcome {
    // Stays false for void dispatchers, so a result of 0 then means nothing; each generated case
    // copies the same void check into its own hasResult, and the tests compare results only when
    // it is set.
    bool hasResult = false;
    uint64_t result = 0;
    // Packed from the very tuple the dispatcher receives, so a recorded call's args can be
    // compared element for element with what was passed.
    std::vector<uint64_t> args;   // the arguments as handed over
};

template <class R, class... A, size_t... I>
DispatchOutcome CallDistinct(R (*dispatcher)(A...), [[maybe_unused]] int seed, std::index_sequence<I...>)
{
    // The arguments are built once and stored, so the values packed into outcome.args and the
    // values handed to the dispatcher are the same objects.
    const std::tuple<A...> args{QnTest::HwDistinct<A>(seed, static_cast<int>(I))...};
    DispatchOutcome outcome;
    outcome.args = QnTest::HwPack(std::get<I>(args)...);
    // if constexpr keeps HwBits from being instantiated on a void result; a void dispatcher is
    // just called and hasResult stays false.
    if constexpr (std::is_void_v<R>) {
        dispatcher(std::get<I>(args)...);
    } else {
        outcome.hasResult = true;
        outcome.result = QnTest::HwBits(dispatcher(std::get<I>(args)...));
    }
    return outcome;
}

// index_sequence_for yields 0..N-1 for the N parameters, so callers pass only the dispatcher and
// the seed.
template <class R, class... A> DispatchOutcome CallDistinct(R (*dispatcher)(A...), int seed)
{
    return CallDistinct(dispatcher, seed, std::index_sequence_for<A...>{});
}

// Rule::Rule follows the current backEnd; the other values fix or limit the target as ReachedKind
// maps them. The list's Own and EntryOnly rules have no enumerator because they produce no case.
enum class Rule { Rule, D3D9Always, D3D11Always, D3D9Only, D3D11Only, Both };

// One generated row per dispatcher that follows a rule.
struct DispatcherCase {
    const char *name;
    Rule rule;
    // Calls the G_Hw_ dispatcher named in the list row through CallDistinct with the given seed.
    DispatchOutcome (*call)(int seed);
    bool hasResult;
    // The row's noBackEnd expression turned into bits by HwBits: what the dispatcher must return
    // when no back end is reached; 0 for void results.
    uint64_t noBackEndBits;
    // Gives the bits of HwDefaultResult for this op name on back end `kind`, the answer the
    // recording back end returns unless a test overrides it.
    uint64_t (*recordedResult)(int kind);
};

// make returns the list row's noBackEnd expression; for a void result it is never called and the
// function returns 0.
template <class R> uint64_t FixedValueBits(R (*make)())
{
    if constexpr (std::is_void_v<R>) return 0;
    else return QnTest::HwBits(make());
}

template <class R> uint64_t RecordedResultBits(int kind, const char *name)
{
    if constexpr (std::is_void_v<R>) return 0;
    else return QnTest::HwBits(QnTest::HwDefaultResult<R>(kind, name));
}

// Expands one list row into a braced DispatcherCase with a trailing comma, so the rows can follow
// one another inside the vector's initializer. The name is stringized for messages and pasted onto
// G_Hw_ to pick the dispatcher; params is accepted and not used.
#define QN_HW_CASE(ruleName, name, result, noBackEnd, params)                                                          \
    DispatcherCase{#name,                                                                                              \
                   Rule::ruleName,                                                                                     \
                   [](int seed) { return CallDistinct(&G_Hw_##name, seed); },                                          \
                   !std::is_void_v<result>,                                                                            \
                   FixedValueBits<result>([]() -> result { return noBackEnd; }),                                       \
                   [](int kind) { return RecordedResultBits<result>(kind, #name); }},
#define QN_HW_CASE_Rule(name, result, noBackEnd, params) QN_HW_CASE(Rule, name, result, noBackEnd, params)
#define QN_HW_CASE_D3D9Always(name, result, noBackEnd, params) QN_HW_CASE(D3D9Always, name, result, noBackEnd, params)
#define QN_HW_CASE_D3D11Always(name, result, noBackEnd, params) QN_HW_CASE(D3D11Always, name, result, noBackEnd, params)
#define QN_HW_CASE_D3D9Only(name, result, noBackEnd, params) QN_HW_CASE(D3D9Only, name, result, noBackEnd, params)
#define QN_HW_CASE_D3D11Only(name, result, noBackEnd, params) QN_HW_CASE(D3D11Only, name, result, noBackEnd, params)
#define QN_HW_CASE_Both(name, result, noBackEnd, params) QN_HW_CASE(Both, name, result, noBackEnd, params)
// Own and EntryOnly rows expand to nothing, so dispatchers with those rules get no row in
// DispatcherCases and are left out of the rule-driven tests.
#define QN_HW_CASE_Own(name, result, noBackEnd, params)
#define QN_HW_CASE_EntryOnly(name, result, noBackEnd, params)

// Builds the table once, on first use, by including the op list with QN_HW_OP routed through
// QN_HW_CASE_<rule>; the rows keep the list's order and the function-local static gives every
// caller the same vector.
const std::vector<DispatcherCase> &DispatcherCases()
{
    static const std::vector<DispatcherCase> cases = {
#define QN_HW_OP(rule, name, result, noBackEnd, params, args, d3d9Twin, d3d11Twin)                                     \
    QN_HW_CASE_##rule(name, result, noBackEnd, params)
#include "Graphics/QnGraphicsHwList.h"
#undef QN_HW_OP
    };
    return cases;
}

// Which back end a rule reaches with backEnd `kind`: 0 none, 1, 2, or 3 both.
int ReachedKind(Rule rule, int kind)
{
    // Examples: kind 2 with D3D9Only gives 0, so nothing may be called; D3D9Always gives 1
    // whatever the kind; Rule::Rule with kind 0 gives 0.
    switch (rule) {
    case Rule::Rule: return kind;
    case Rule::D3D9Always: return 1;
    case Rule::D3D11Always: return 2;
    case Rule::D3D9Only: return kind == 1 ? 1 : 0;
    case Rule::D3D11Only: return kind == 2 ? 2 : 0;
    case Rule::Both: return 3;
    }
    // Reached only by a value outside the enumerators; it keeps every path returning.
    return 0;
}

// Runs the body with backEnd set, the platform state restored afterwards.
struct ApiKindScope {
    // The saved value is put back in the destructor, so a failed ASSERT or a continue inside the
    // loop body still restores backEnd.
    explicit ApiKindScope(int kind) : saved(GraphicsPlatformState.backEnd) { GraphicsPlatformState.backEnd = kind; }
    ~ApiKindScope() { GraphicsPlatformState.backEnd = saved; }
    int saved;
};

std::vector<HwCall> TakeCalls()
{
    std::vector<HwCall> calls;
    // swap empties the shared call list and hands back its contents, so each check sees only the
    // calls made since the previous TakeCalls.
    calls.swap(RecordingState().calls);
    return calls;
}

} // namespace

// ---- The back-end record -------------------------------------------------------------------

TEST(GraphicsHwTest, RecordingBackEndFillsEveryEntry)
{
    // Reads the record as an array of GRAPHICS_HW_OP_COUNT function pointers, one per op in list
    // order; each must be filled.
    const auto *entries = reinterpret_cast<void (*const *)()>(&QnTest::RecordingBackEnd<1>());
    for (int i = 0; i < GRAPHICS_HW_OP_COUNT; ++i) EXPECT_NE(entries[i], nullptr) << "entry " << i;
    // Registering into slot 0 stores nothing: the call returns nullptr and slot 0 still reads back
    // empty; kind 3 has no record either.
    EXPECT_EQ(RegisterGraphicsBackEnd(0, &QnTest::RecordingBackEnd<1>()), nullptr);
    EXPECT_EQ(GetGraphicsBackEnd(0), nullptr);
    EXPECT_EQ(GetGraphicsBackEnd(3), nullptr);
}

// Every entry of the Direct3D 9 record is filled exactly where its twin column
// names a twin; the recording record fills every entry.
TEST(GraphicsHwTest, Direct3D9RecordHasAnEntryForEveryNamedTwin)
{
    struct Row {
        const char *name;
        bool hasTwin;
    };
    // Built from the same list in the same order as the record's entries, so rows[i] describes
    // entry i.
    static const Row rows[] = {
#define QN_HW_OP(rule, name, result, noBackEnd, params, args, d3d9Twin, d3d11Twin)                                     \
    {#name, QN_HW_HAS_TWIN(d3d9Twin) == 1},
#include "Graphics/QnGraphicsHwList.h"
#undef QN_HW_OP
    };
    // Ties the row count to the entry count, so indexing rows and the two records with the same i
    // cannot run past either.
    static_assert(sizeof rows / sizeof rows[0] == GRAPHICS_HW_OP_COUNT);
    const auto *builtIn = reinterpret_cast<void (*const *)()>(&Direct3D9BackEndRecord);
    const auto *recording = reinterpret_cast<void (*const *)()>(&QnTest::RecordingBackEnd<1>());
    int named = 0;
    for (int i = 0; i < GRAPHICS_HW_OP_COUNT; ++i) {
        // Checked both ways: an entry filled without a named twin fails, and so does a named twin
        // left empty.
        EXPECT_EQ(builtIn[i] != nullptr, rows[i].hasTwin) << rows[i].name;
        if (rows[i].hasTwin) {
            EXPECT_NE(recording[i], nullptr) << rows[i].name;
            ++named;
        }
    }
    // More than half the ops must name a Direct3D 9 twin, so an empty twin column cannot pass the
    // loop unnoticed.
    EXPECT_GT(named, GRAPHICS_HW_OP_COUNT / 2);
    // Without a replacement the device choice's own record answers.
    const GraphicsBackEndRecord *saved = RegisterGraphicsBackEnd(GRAPHICS_BACKEND_D3D9, nullptr);
    // With the registration cleared, the lookup falls back to the built-in Direct3D 9 record; the
    // registration RegisterGraphicsBackEnd returned is put back afterwards.
    EXPECT_EQ(GetGraphicsBackEnd(GRAPHICS_BACKEND_D3D9), &Direct3D9BackEndRecord);
    EXPECT_EQ(BuiltInGraphicsBackEnd(GRAPHICS_BACKEND_D3D11), &Direct3D11BackEndRecord);
    RegisterGraphicsBackEnd(GRAPHICS_BACKEND_D3D9, saved);
}

// ---- Without a back end ------------------------------------------------------------------------

TEST(GraphicsHwTest, WithoutBackEndEveryRuleDispatcherGivesItsFixedValue)
{
    // Neither recording back end is registered, so kinds 1 and 2 must behave exactly like kind 0.
    ScopedRecordingBackEnds none(false, false);
    for (int kind : {0, 1, 2}) {
        ApiKindScope scope(kind);
        for (const DispatcherCase &c : DispatcherCases()) {
            // Only results are compared; void dispatchers are still called, with seed 1 for every
            // case.
            const DispatchOutcome outcome = c.call(1);
            if (c.hasResult) {
                EXPECT_EQ(outcome.result, c.noBackEndBits) << c.name << " kind " << kind;
            }
        }
    }
    EXPECT_EQ(G_Hw_GetApiKind(), 0);
    float color[4] = {5, 5, 5, 5};
    // ReadPixelF returns the caller's buffer and overwrites all four channels with -1, which the
    // 5s planted beforehand make visible.
    EXPECT_EQ(G_Hw_ReadPixelF(color, 3, 4), color);
    for (float channel : color) EXPECT_EQ(channel, -1.0f);
    EXPECT_EQ(G_Hw_GetD3D11FeatureLevel(), -1);
    EXPECT_EQ(G_Hw_SetD3D11DrawTargetView(nullptr, nullptr), -1);
    EXPECT_EQ(G_Hw_GetDirectDraw(), nullptr);
    EXPECT_EQ(G_Hw_FlushVertexBatch(0), 0);
    EXPECT_EQ(G_Hw_TerminateHardware(), 0);
    EXPECT_EQ(G_Hw_SetZBufferFormat(640, 480, 24), 0);
    G_Hw_ReleaseIdleStagingTextures();
}

// ---- With the recording back end -----------------------------------------------------------------

TEST(GraphicsHwTest, EachRuleDispatcherReachesOnlyTheTwinItsRuleNames)
{
    // Both recording back ends are registered, so every route a rule takes shows up in
    // RecordingState().calls.
    ScopedRecordingBackEnds both(true, true);
    int seed = 0;
    for (int kind : {0, 1, 2}) {
        ApiKindScope scope(kind);
        for (const DispatcherCase &c : DispatcherCases()) {
            // Each call gets a fresh seed, so its arguments are keyed differently from every other
            // call in the test.
            ++seed;
            const DispatchOutcome outcome = c.call(seed);
            const std::vector<HwCall> calls = TakeCalls();
            const int reached = ReachedKind(c.rule, kind);
            if (reached == 0) {
                EXPECT_TRUE(calls.empty()) << c.name << " kind " << kind;
                if (c.hasResult) {
                    EXPECT_EQ(outcome.result, c.noBackEndBits) << c.name;
                }
                continue;
            }
            // For Both, Direct3D 9 is called before Direct3D 11 with the same arguments, and the
            // dispatcher returns 0 whatever the twins answer.
            if (reached == 3) {
                ASSERT_EQ(calls.size(), 2u) << c.name;
                EXPECT_EQ(calls[0].kind, 1);
                EXPECT_EQ(calls[1].kind, 2);
                for (const HwCall &call : calls) EXPECT_EQ(call.args, outcome.args) << c.name;
                EXPECT_EQ(outcome.result, 0u) << c.name;
                continue;
            }
            // A single target means exactly one call, on the back end ReachedKind names, under the
            // op's own name, with the arguments as passed, returning that back end's default
            // answer.
            ASSERT_EQ(calls.size(), 1u) << c.name << " kind " << kind;
            EXPECT_EQ(calls[0].kind, reached) << c.name;
            EXPECT_EQ(calls[0].op, c.name);
            EXPECT_EQ(calls[0].args, outcome.args) << c.name;
            if (c.hasResult) {
                EXPECT_EQ(outcome.result, c.recordedResult(reached)) << c.name << " kind " << kind;
            }
        }
    }
}

TEST(GraphicsHwTest, ExceptionsToTheRule)
{
    ScopedRecordingBackEnds both(true, true);

    struct FlushCase {
        int kind;
        std::vector<uint64_t> expectedArgs;
    };
    // On either kind, FlushVertexBatch(1) reaches the current back end once with two arguments: -1
    // first, then the caller's 1.
    for (const FlushCase &c : {FlushCase{1, {QnTest::HwBits(-1), 1}}, FlushCase{2, {QnTest::HwBits(-1), 1}}}) {
        ApiKindScope scope(c.kind);
        G_Hw_FlushVertexBatch(1);
        const std::vector<HwCall> calls = TakeCalls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].kind, c.kind);
        EXPECT_EQ(calls[0].args, c.expectedArgs);
    }

    {
        ApiKindScope scope(2);
        // On Direct3D 11 the adapter count still comes from the Direct3D 9 twin (kind 1), while
        // GetD3D9Device and SetBackgroundColor answer nullptr and 0 without calling anything.
        EXPECT_EQ(G_Hw_GetAdapterCount(), QnTest::HwDefaultResult<int>(1, "GetAdapterCount"));
        EXPECT_EQ(TakeCalls().at(0).kind, 1);
        EXPECT_EQ(G_Hw_GetD3D9Device(), nullptr);
        EXPECT_TRUE(TakeCalls().empty());
        EXPECT_EQ(G_Hw_SetBackgroundColor(1, 2, 3), 0);
        EXPECT_TRUE(TakeCalls().empty());
        // The terminating twin's result counts on Direct3D 11 only.
        EXPECT_EQ(G_Hw_TerminateHardware(), QnTest::HwDefaultResult<int>(2, "TerminateHardware"));
        // Drops whatever TerminateHardware recorded so the next block starts empty.
        TakeCalls();
    }
    {
        ApiKindScope scope(1);
        // On Direct3D 9 the result is 0 even though the twin is called once.
        EXPECT_EQ(G_Hw_TerminateHardware(), 0);
        EXPECT_EQ(TakeCalls().size(), 1u);
        // Staging trim: Direct3D 9 only, textures before surfaces.
        G_Hw_ReleaseIdleStagingTextures();
        const std::vector<HwCall> calls = TakeCalls();
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[0].op, "TrimStagingTextures");
        EXPECT_EQ(calls[1].op, "TrimStagingSurfaces");
    }
    {
        ApiKindScope scope(2);
        G_Hw_ReleaseIdleStagingTextures();
        // On Direct3D 11 the trim records nothing.
        EXPECT_TRUE(TakeCalls().empty());
    }

    // Before any device: the callbacks and the depth-buffer setting reach both.
    {
        ApiKindScope scope(0);
        // Unary plus turns the captureless lambda into a plain function pointer, so it can be
        // passed on and packed like any other argument.
        auto callback = +[](void *) {};
        int argument = 0;
        // With no device chosen, the callback reaches both back ends: Direct3D 9 first as
        // StoreLostCallback, then Direct3D 11 with the callback and its argument unchanged.
        EXPECT_EQ(SetDeviceLostCallback(callback, &argument), 0);
        std::vector<HwCall> calls = TakeCalls();
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[0].op, "StoreLostCallback");
        EXPECT_EQ(calls[0].kind, 1);
        EXPECT_EQ(calls[1].kind, 2);
        EXPECT_EQ(calls[1].args, QnTest::HwPack(callback, static_cast<void *>(&argument)));
        // Still with no device chosen, the depth-buffer setting returns 0 and reaches both, the
        // second call getting width, height and depth as passed.
        EXPECT_EQ(G_Hw_SetZBufferFormat(320, 240, 16), 0);
        calls = TakeCalls();
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[1].args, QnTest::HwPack(320, 240, 16));
    }
    {
        ApiKindScope scope(1);
        // Once Direct3D 9 is chosen, only that back end is called and its answer becomes the
        // result.
        EXPECT_EQ(G_Hw_SetZBufferFormat(320, 240, 16), QnTest::HwDefaultResult<int>(1, "SetZBufferFormat"));
        EXPECT_EQ(TakeCalls().size(), 1u);
    }

    // The API kind: Direct3D 9's object first (1 or 2), then Direct3D 11's device (3).
    struct KindCase {
        int d3d9Answer;
        int d3d11Answer;
        int expected;
    };
    for (const KindCase &c : {KindCase{0, 0, 0}, KindCase{1, 3, 1}, KindCase{2, 0, 2}, KindCase{0, 3, 3}}) {
        // Example traces: {1, 3} gives 1 because a non-zero Direct3D 9 answer wins; {0, 3} gives 3
        // because Direct3D 9 answered 0; {0, 0} gives 0.
        RecordingState().answers[{1, "GetApiKind"}] = c.d3d9Answer;
        RecordingState().answers[{2, "GetApiKind"}] = c.d3d11Answer;
        EXPECT_EQ(G_Hw_GetApiKind(), c.expected);
    }
    // The calls made by the loop are not checked; clearing them keeps later size checks exact.
    TakeCalls();

    // Direct3D 11 graph queries refuse anything but a live graph on Direct3D 11.
    {
        ApiKindScope scope(2);
        // Both handles are refused with nullptr, and nothing reaches the back end.
        EXPECT_EQ(G_Hw_GetD3D11GraphTexture(0x04000001), nullptr);
        EXPECT_EQ(G_Hw_GetD3D11GraphRtv(-1), nullptr);
        EXPECT_TRUE(TakeCalls().empty());
    }

    float color[4] = {};
    // This scope lasts to the end of the test. ReadPixelF returns the Direct3D 11 back end's
    // answer and passes the buffer and coordinates through unchanged.
    ApiKindScope scope(2);
    EXPECT_EQ(G_Hw_ReadPixelF(color, 7, 8), QnTest::HwDefaultResult<float *>(2, "ReadPixelF"));
    EXPECT_EQ(TakeCalls().at(0).args, QnTest::HwPack(color, 7, 8));
}

// ---- Device choice ------------------------------------------------------------------------------

namespace {

// Puts back the two device flags and zeroes the DirectDraw 7 failure count after each case, since
// the device choice and the effects below write hardware.
struct DeviceChoiceScope {
    DeviceChoiceScope() : savedNoHardware(GraphicsState.noHardware), savedHardware(GraphicsState.hardware) {}
    ~DeviceChoiceScope()
    {
        GraphicsState.noHardware = savedNoHardware;
        GraphicsState.hardware = savedHardware;
        SetDDraw7CreateFailuresForTest(0);
    }
    int savedNoHardware;
    int savedHardware;
};

} // namespace

TEST(GraphicsHwTest, DeviceChoice)
{
    // d3d9 is an int; rows that write true or false give 1 or 0, so true selects the recording
    // record.
    struct Case {
        const char *what;
        int d3d9;   // 0 none, 1 the recording record, 2 the device choice's own row
        bool d3d11;
        int noHardware, noDirect3D11;
        int d3d9Result, d3d11Result;
        int ddrawFailures;
        int expectedResult, expectedApiKind, expectedHardware;
        std::vector<std::string> expectedCalls;   // "kind:op"
    };
    const Case cases[] = {
        {"no back end", false, false, 0, 0, 0, 0, 0, 0, 0, 0, {}},
        {"Direct3D 11 succeeds", true, true, 0, 0, 0, 0, 0, 0, 2, 1, {"2:InitializeHardware"}},
        {"Direct3D 11 fails, 9 succeeds", true, true, 0, 0, 0, -1, 0, 0, 1, 1,
         {"2:InitializeHardware", "1:InitializeHardware"}},
        {"Direct3D 11 forbidden, 9 fails", true, true, 0, 1, -1, 0, 0, 0, 0, 0, {"1:InitializeHardware"}},
        {"hardware off", true, true, 1, 0, 0, 0, 0, 0, 0, 0, {}},
        {"timing object fails", false, false, 1, 0, 0, 0, 1, -1, 0, 0, {}},
        {"hardware off, built-in 9 row", 2, true, 1, 0, 0, 0, 0, 0, 0, 0, {}},
    };
    // The software renderer makes the real DirectDraw 7 timing object.
    LoadLateBoundApis();
    // COM is set up for the DirectDraw 7 object made on the software path, and torn down only if
    // this call succeeded, S_FALSE included.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DeviceChoiceScope restore;
        ScopedRecordingBackEnds backEnds(c.d3d9 == 1, c.d3d11);
        // Clears the Direct3D 9 registration so the built-in record answers, as the last row
        // needs.
        if (c.d3d9 == 2) RegisterGraphicsBackEnd(GRAPHICS_BACKEND_D3D9, nullptr);
        GraphicsState.noHardware = c.noHardware;
        GraphicsState.hardware = 0;
        GraphicsPlatformState.noDirect3D11 = c.noDirect3D11;
        // Each choice follows a start on Direct3D 9: a software start must
        // not leave that back end in charge.
        GraphicsPlatformState.backEnd = GRAPHICS_BACKEND_D3D9;
        // Each back end's InitializeHardware returns the row's result. In the row "Direct3D 11
        // fails, 9 succeeds", 11 answers -1, so 9 is tried, answers 0 and its effect sets
        // hardware: result 0, backEnd 1, hardware 1, calls 2 then 1.
        RecordingState().answers[{1, "InitializeHardware"}] = c.d3d9Result;
        RecordingState().answers[{2, "InitializeHardware"}] = c.d3d11Result;
        for (int kind : {1, 2})
            RecordingState().effects[{kind, "InitializeHardware"}] = [kind, &c]() {
                // Sets hardware only for a result of 0, as a successful device start would.
                if ((kind == 1 ? c.d3d9Result : c.d3d11Result) == 0) GraphicsState.hardware = 1;
            };
        // Makes DirectDraw 7 creation fail that many times; the "timing object fails" row expects
        // -1 from the choice.
        SetDDraw7CreateFailuresForTest(c.ddrawFailures);

        EXPECT_EQ(G_Hw_InitializeHardware(), c.expectedResult);
        EXPECT_EQ(GraphicsPlatformState.backEnd, c.expectedApiKind);
        EXPECT_EQ(GraphicsState.hardware, c.expectedHardware);
        std::vector<std::string> calls;
        for (const HwCall &call : TakeCalls()) calls.push_back(std::to_string(call.kind) + ":" + call.op);
        EXPECT_EQ(calls, c.expectedCalls);
        // A DirectDraw 7 object must exist exactly when the choice returned 0 without hardware;
        // releasing it lets every case start without one.
        EXPECT_EQ(G_DDraw7_GetObject() != nullptr, c.expectedResult == 0 && c.expectedHardware == 0);
        G_DDraw7_Release();
    }
    if (SUCCEEDED(com)) CoUninitialize();
    FreeLateBoundApis();
}

// ---- Settings -------------------------------------------------------------------------------------

namespace {

struct SettingsScope {
    // Copies both whole state records and the initialised flag and assigns them back on exit, so
    // every setting a test changes is undone.
    SettingsScope() : graphics(GraphicsState), platform(GraphicsPlatformState), initialised(LibraryFlags.initialised) {}
    ~SettingsScope()
    {
        GraphicsState = graphics;
        GraphicsPlatformState = platform;
        LibraryFlags.initialised = initialised;
    }
    GraphicsStateRecord graphics;
    GraphicsPlatformStateRecord platform;
    int initialised;
};

} // namespace

TEST(GraphicsHwTest, DeviceChoiceSettingsBeforeStartup)
{
    SettingsScope restore;
    ScopedRecordingBackEnds none(false, false);
    struct Case {
        int kind;
        int expectedResult, noHardware, noDirect3D11;
    };
    // Start from the opposite of what each case stores.
    for (const Case &c : {Case{0, 0, 1, 1}, Case{1, 0, 0, 1}, Case{2, 0, 0, 1}, Case{3, 0, 0, 0}}) {
        GraphicsState.noHardware = !c.noHardware;
        GraphicsPlatformState.noDirect3D11 = !c.noDirect3D11;
        // Kind 0 sets noHardware and noDirect3D11; 1 and 2 clear noHardware and keep 11 blocked; 3
        // clears both. Each returns 0.
        EXPECT_EQ(SelectGraphicsApi(c.kind), c.expectedResult) << c.kind;
        EXPECT_EQ(GraphicsState.noHardware, c.noHardware) << c.kind;
        EXPECT_EQ(GraphicsPlatformState.noDirect3D11, c.noDirect3D11) << c.kind;
        EXPECT_EQ(IsHardwareRendering(), c.noHardware == 0) << c.kind;
    }
    // Kinds outside 0..3 are refused with -1.
    for (int kind : {4, -1}) EXPECT_EQ(SelectGraphicsApi(kind), -1);

    // EnableDirect3DRendering(0) sets both flags but (1) clears only noHardware, which is why
    // SetDirect3D11Allowed(1) is needed to clear noDirect3D11.
    EXPECT_EQ(EnableDirect3DRendering(0), 0);
    EXPECT_EQ(GraphicsState.noHardware, 1);
    EXPECT_EQ(GraphicsPlatformState.noDirect3D11, 1);
    EXPECT_EQ(EnableDirect3DRendering(1), 0);
    EXPECT_EQ(GraphicsState.noHardware, 0);
    EXPECT_EQ(SetDirect3D11Allowed(1), 0);
    EXPECT_EQ(GraphicsPlatformState.noDirect3D11, 0);
    EXPECT_EQ(EnableHardwareRenderingAlt(0), 0);
    EXPECT_EQ(GraphicsState.noHardware, 1);
    EXPECT_EQ(SetUseMultiThreadedDevice(1), 0);
    EXPECT_EQ(GraphicsPlatformState.multiThreadedDevice, 1);
    EXPECT_EQ(SetDisableDesktopComposition(1), 0);
    // SetDisableDesktopComposition(1) stores 2, and the Alt setter with 0 stores 1.
    EXPECT_EQ(GraphicsPlatformState.desktopCompositionOption, 2);
    EXPECT_EQ(SetDisableDesktopCompositionAlt(0), 0);
    EXPECT_EQ(GraphicsPlatformState.desktopCompositionOption, 1);
}

TEST(GraphicsHwTest, Direct3D9ChoiceGoesThroughTheBackEnd)
{
    SettingsScope restore;
    ScopedRecordingBackEnds d3d9(true, false);
    // With only a Direct3D 9 record registered, kind 2 is handed to it as one call with the single
    // argument 1, and the back end's default SelectDirect3D9 answer becomes the result.
    EXPECT_EQ(SelectGraphicsApi(2), QnTest::HwDefaultResult<int>(1, "SelectDirect3D9"));
    const std::vector<HwCall> calls = TakeCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args, QnTest::HwPack(1));
}

TEST(GraphicsHwTest, DeviceShapingSettersRefusedAfterStartup)
{
    SettingsScope restore;
    ScopedRecordingBackEnds both(true, true);
    // With initialised set, every device-shaping setter must return -1, leave both records byte
    // for byte unchanged and call no back end.
    LibraryFlags.initialised = 1;
    GraphicsState.hardware = 0;
    const GraphicsStateRecord graphicsBefore = GraphicsState;
    const GraphicsPlatformStateRecord platformBefore = GraphicsPlatformState;
    EXPECT_EQ(SelectGraphicsApi(0), -1);
    EXPECT_EQ(SelectGraphicsApi(3), -1);
    EXPECT_EQ(EnableDirect3DRendering(0), -1);
    EXPECT_EQ(SetDirect3D11Allowed(0), -1);
    EXPECT_EQ(EnableHardwareRenderingAlt(0), -1);
    EXPECT_EQ(SetUseMultiThreadedDevice(1), -1);
    EXPECT_EQ(SetDisableDesktopComposition(1), -1);
    EXPECT_EQ(SetDisableDesktopCompositionAlt(1), -1);
    EXPECT_EQ(std::memcmp(&graphicsBefore, &GraphicsState, sizeof GraphicsState), 0);
    EXPECT_EQ(std::memcmp(&platformBefore, &GraphicsPlatformState, sizeof GraphicsPlatformState), 0);
    EXPECT_TRUE(TakeCalls().empty());
    // After start-up the question is what the device choice made.
    GraphicsState.noHardware = 1;
    GraphicsState.hardware = 1;
    EXPECT_EQ(IsHardwareRendering(), 1);
    EXPECT_EQ(IsSoftwareRendering(), 0);
}

// ---- Numeric helpers --------------------------------------------------------------------------------

TEST(GraphicsNumericTest, TruncationIgnoresRoundingModeAndSaturatesToIntMin)
{
    // Truncation goes toward zero: -2.7 gives -2. Anything out of int32 range, or NaN, gives
    // INT32_MIN: 2147483647.9 gives INT32_MAX, yet 2147483648.0 gives INT32_MIN.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct DoubleCase {
        double value;
        int32_t expected;
    };
    const DoubleCase doubles[] = {
        {-2.7, -2}, {2.7, 2}, {2147483647.9, 2147483647}, {-2147483648.9, INT32_MIN},
        {2147483648.0, INT32_MIN}, {1e10, INT32_MIN}, {-1e10, INT32_MIN}, {nan, INT32_MIN},
    };
    struct FloatCase {
        float value;
        int32_t expected;
    };
    const FloatCase floats[] = {
        {2.999f, 2}, {-2.999f, -2}, {0.5f, 0}, {3e9f, INT32_MIN}, {std::numeric_limits<float>::quiet_NaN(), INT32_MIN},
    };
    // The rounding mode is saved and restored so later tests are unaffected; under FE_UPWARD 2.7
    // must still give 2.
    const int savedMode = std::fegetround();
    for (int mode : {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD}) {
        std::fesetround(mode);
        for (const DoubleCase &c : doubles) EXPECT_EQ(TruncDoubleToInt(c.value), c.expected) << c.value << " mode " << mode;
        for (const FloatCase &c : floats) EXPECT_EQ(TruncFloatToInt(c.value), c.expected) << c.value << " mode " << mode;
    }
    std::fesetround(savedMode);
}

TEST(GraphicsNumericTest, FastSinCosUsesTheTableInsideTenRadians)
{
    // The table must be built before FastSinCos reads SineTable.
    ASSERT_EQ(BuildSineTable(), 0);
    float s = 5, c = 5;
    FastSinCos(0.0f, &s, &c);
    EXPECT_EQ(s, 0.0f);
    EXPECT_EQ(c, 1.0f);

    // -pi/2 lands on index 49152: the table's -1 and its entry 0 for cosine.
    FastSinCos(-1.5707964f, &s, &c);
    // -pi/2 times 10430.378 is about -16384, which masked to 16 bits is 49152. Cosine reads a
    // quarter turn later: (49152 + 16384) & 0xFFFF is 0.
    EXPECT_EQ(s, SineTable[49152]);
    EXPECT_EQ(s, -1.0f);
    EXPECT_EQ(c, SineTable[0]);

    // 10.0 still uses the table; 10.001 is computed exactly.
    const float tenIndexSum = 10.0f * 10430.378f + 12582912.0f;
    // The test rebuilds the index as FastSinCos does: the low 16 bits of the float sum's bit
    // pattern, read through memcpy.
    uint32_t bits;
    std::memcpy(&bits, &tenIndexSum, sizeof bits);
    FastSinCos(10.0f, &s, &c);
    EXPECT_EQ(s, SineTable[bits & 0xFFFF]);
    EXPECT_EQ(c, SineTable[((bits & 0xFFFF) + 16384) & 0xFFFF]);
    float exactS, exactC;
    // Past ten radians in either sign the results equal FloatSinCos exactly, so the table is not
    // used there.
    for (float angle : {10.001f, -10.001f, 100.0f}) {
        FastSinCos(angle, &s, &c);
        FloatSinCos(angle, &exactS, &exactC);
        EXPECT_EQ(s, exactS) << angle;
        EXPECT_EQ(c, exactC) << angle;
    }
    // Everywhere inside the range it stays within the table's resolution.
    for (float angle = -10.0f; angle <= 10.0f; angle += 0.0137f) {
        // The loop condition keeps every angle inside [-10, 10], so every check here goes through
        // the table.
        FastSinCos(angle, &s, &c);
        EXPECT_NEAR(s, std::sin(angle), 1e-4) << angle;
        EXPECT_NEAR(c, std::cos(angle), 1e-4) << angle;
    }
}

TEST(GraphicsNumericTest, WideStringLength)
{
    // Counts wchar_t units up to the terminator: each of the five characters in the last string
    // takes one unit, giving 5.
    EXPECT_EQ(WideStringLength(L""), 0);
    EXPECT_EQ(WideStringLength(L"a"), 1);
    EXPECT_EQ(WideStringLength(L"画面モード"), 5);
}
