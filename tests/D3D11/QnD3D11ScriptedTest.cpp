// The Direct3D 11 back end where no real device answers as the case needs:
// the wrapper layer's counting rules, the object-count dump, the feature-level
// list and the capability rows, the multisample check, the format tables and
// the adapter table, all against a scripted object layer (the wrappers'
// observer answering the calls), and the refusals of the output-window table.

#include "Windows/D3D11/QnD3D11.h"

#include "QnLogCapture.h"
#include "Graphics/QnGraphicsState.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

using namespace Quarn;

namespace {

// ---- The scripted object layer -------------------------------------------------------------------

// Answers every call that reaches a wrapper: the script sees the call and
// sets its result (S_OK unless it says otherwise); calls are kept by name.
std::function<void(D3D11ApiCall &)> Script;
// Names of the calls that reached Answer, in order. ScriptedLayer clears it on construction, and
// tests clear it again just before checking that a step asked nothing.
std::vector<std::string> Calls;

// The observer that ScriptedLayer installs. It logs the method name, marks the call answered and
// sets S_OK before the script runs, so a script only writes what differs, such as a failing result
// or an out-parameter. With no script set, every wrapped call succeeds.
void Answer(D3D11ApiCall &call)
{
    Calls.push_back(call.method);
    call.answered = 1;
    call.result = S_OK;
    if (Script) Script(call);
}

// Builds a distinct, non-null pointer from a small number by shifting it left four bits, so
// Fake(1) is 0x10. It serves only as an identity; the adapter script shifts an argument right by
// four to get the number back, so 105 round-trips to 105.
template <class T> T *Fake(uintptr_t n) { return reinterpret_cast<T *>(n << 4); }
// Reads argument i of a call as a pointer to T. Scripts use it to write out-parameters such as a
// created object, a quality-level count or a support mask.
template <class T> T *Arg(const D3D11ApiCall &call, int i) { return reinterpret_cast<T *>(call.arguments[i]); }

// The back end's state, with a device, context and factory that exist only
// in the script; everything is put back at the end.
class ScriptedLayer {
public:
    // Keeps a heap copy of the whole device state and a copy of the graphics state. The
    // constructor then clears the device state, so each test starts from zero counters and empty
    // tables, and the destructor can put both back.
    ScriptedLayer() : saved_(new D3D11DeviceStateRecord(D3D11DeviceState)), graphics_(GraphicsState)
    {
        // Zeroing resets every object counter, table and adapter or window record. The counting
        // tests measure against these zeros.
        D3D11DeviceState = {};
        // The device, context and factory are non-null numbers only the script knows, so code that
        // needs a device finds one. Every call made on them is answered by Answer.
        D3D11DeviceState.device = Fake<ID3D11Device>(1);
        D3D11DeviceState.context = Fake<ID3D11DeviceContext>(2);
        D3D11DeviceState.factory = Fake<IDXGIFactory>(3);
        Calls.clear();
        Script = nullptr;
        // The observer is installed only after Calls and Script are reset, so the first recorded
        // call belongs to the test.
        SetD3D11ApiObserver(Answer);
    }
    ~ScriptedLayer()
    {
        // The observer is removed first, so nothing reaches a script while the saved state is
        // copied back.
        SetD3D11ApiObserver(nullptr);
        Script = nullptr;
        D3D11DeviceState = *saved_;
        GraphicsState = graphics_;
        delete saved_;
    }
    // Copying is deleted because a copy would share saved_ and delete it a second time.
    ScriptedLayer(const ScriptedLayer &) = delete;
    ScriptedLayer &operator=(const ScriptedLayer &) = delete;

private:
    // Owned by the layer: allocated in the constructor, copied back and deleted in the destructor.
    D3D11DeviceStateRecord *saved_;   // too large for the stack
    GraphicsStateRecord graphics_;
};

// Returns the entries from the first one equal to first through the end, or an empty vector when
// none matches. For example, {a, b, c} with first b gives {b, c}. Tests use it to check lines
// after a marker without counting the lines before it.
std::vector<std::wstring> EntriesFrom(const std::vector<std::wstring> &entries, const std::wstring &first)
{
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i] == first) return {entries.begin() + static_cast<long>(i), entries.end()};
    return {};
}

} // namespace

// ---- Counting ----------------------------------------------------------------------------------------

TEST(D3D11ScriptedTest, CreatorsCountOnlyAnExactSuccessAndReleasesUncountWhateverTheReferenceCount)
{
    // Only an exact S_OK counts. S_FALSE is a success code, yet the counter stays put, just as it
    // does for both failures.
    ScriptedLayer layer;
    struct Case {
        HRESULT answer;
        int counted;
    };
    for (const Case &c : {Case{S_OK, 1}, Case{S_FALSE, 0}, Case{E_OUTOFMEMORY, 0}, Case{DXGI_ERROR_INVALID_CALL, 0}}) {
        // The script captures c by reference, so each pass of the loop answers with that pass's
        // HRESULT.
        Script = [&](D3D11ApiCall &call) { call.result = c.answer; };
        // The change is measured against before because the S_OK case has already raised the
        // Texture2D count to 1.
        const int before = D3D11DeviceState.objectCounts[D3D11_OBJECT_Texture2D];
        ID3D11Texture2D *texture = nullptr;
        D3D11_TEXTURE2D_DESC desc = {};
        EXPECT_EQ(G_D3D11_ApiCreateTexture2D(&desc, nullptr, &texture), c.answer);
        EXPECT_EQ(D3D11DeviceState.objectCounts[D3D11_OBJECT_Texture2D] - before, c.counted) << std::hex << c.answer;
    }
    // A release that leaves the object alive (3 references left) still uncounts.
    Script = [](D3D11ApiCall &call) { call.result = 3; };
    // The release returns the script's result as the reference count. The Texture2D count still
    // drops from 1 to 0 while 3 references remain.
    EXPECT_EQ(G_D3D11_ApiReleaseTexture2D(Fake<ID3D11Texture2D>(9)), 3u);
    EXPECT_EQ(D3D11DeviceState.objectCounts[D3D11_OBJECT_Texture2D], 0);
    // No sampler was ever created, so this release takes its counter to -1. The counters are
    // signed and are not clamped at zero.
    EXPECT_EQ(G_D3D11_ApiReleaseSamplerState(Fake<ID3D11SamplerState>(9)), 3u);
    EXPECT_EQ(D3D11DeviceState.objectCounts[D3D11_OBJECT_SamplerState], -1);
    // The generic release counts nothing; the swap chain's buffer counts a Texture2D.
    G_D3D11_ApiRelease(Fake<IUnknown>(9));
    Script = nullptr;
    ID3D11Texture2D *buffer = nullptr;
    // With the script cleared, GetBuffer answers S_OK and counts a Texture2D, bringing that
    // counter back to 1.
    EXPECT_EQ(G_D3D11_ApiSwapChainGetBuffer(Fake<IDXGISwapChain>(8), 0, &buffer), S_OK);
    // Texture2D at 1 plus SamplerState at -1 sums to 0. This shows that no other counter moved,
    // the generic release included.
    int total = 0;
    for (int count : D3D11DeviceState.objectCounts) total += count;
    EXPECT_EQ(total, 0);
    EXPECT_EQ(D3D11DeviceState.objectCounts[D3D11_OBJECT_Texture2D], 1);
}

// Flag 0 on the posted forms gives the same method names as the plain wrappers and still keeps the
// counts.
TEST(D3D11ScriptedTest, PostedFormWithFlagZeroIsThePlainCall)
{
    ScriptedLayer layer;
    ID3D11Buffer *buffer = nullptr;
    D3D11_BUFFER_DESC desc = {};
    EXPECT_EQ(G_D3D11_ApiCreateBufferPosted(&desc, nullptr, &buffer, 0), S_OK);
    EXPECT_EQ(D3D11DeviceState.objectCounts[D3D11_OBJECT_Buffer], 1);
    // Answer's S_OK is 0, so the release reports 0 references and uncounts the buffer.
    EXPECT_EQ(G_D3D11_ApiReleaseBufferPosted(buffer, 0), 0u);
    const float color[4] = {1, 0, 0, 1};
    G_D3D11_ApiClearRenderTargetViewPosted(Fake<ID3D11RenderTargetView>(5), color, 0);
    // Exactly three calls, in order: the posted path adds no call of its own.
    EXPECT_EQ(Calls, (std::vector<std::string>{"CreateBuffer", "ReleaseBuffer", "ClearRenderTargetView"}));
    EXPECT_EQ(D3D11DeviceState.objectCounts[D3D11_OBJECT_Buffer], 0);
}

// ---- The dump ------------------------------------------------------------------------------------------

TEST(D3D11ScriptedTest, DumpListsOnlyPositiveCountersAndTheirTotal)
{
    ScriptedLayer layer;
    QnTest::LogCapture log;
    // All counters are zero here, so only the header line and a total of 0 are logged.
    G_D3D11_ApiDumpObjectCounts();
    EXPECT_EQ(log.entries(), (std::vector<std::wstring>{L"Direct3D11 のオブジェクト数を出力\n",
                                                        L"Direct3D11 のオブジェクト合計数 : 0\n"}));
    log.clear();
    // A negative counter is neither listed nor added: 2 + 5 gives the total of 7, and the -4 is
    // ignored.
    D3D11DeviceState.objectCounts[D3D11_OBJECT_Buffer] = 2;
    D3D11DeviceState.objectCounts[D3D11_OBJECT_Texture2D] = -4;
    D3D11DeviceState.objectCounts[D3D11_OBJECT_SamplerState] = 5;
    G_D3D11_ApiDumpObjectCounts();
    EXPECT_EQ(log.entries(), (std::vector<std::wstring>{L"Direct3D11 のオブジェクト数を出力\n",
                                                        L"ID3D11Buffer : 2\n", L"ID3D11SamplerState : 5\n",
                                                        L"Direct3D11 のオブジェクト合計数 : 7\n"}));
}

// ---- Feature levels and capabilities ----------------------------------------------------------------------

TEST(D3D11ScriptedTest, FeatureLevelListFollowsTheLevelAskedAndWarp)
{
    // Each case gives the minimum level asked, the warp flag, the levels expected in the list, the
    // minimum level stored afterwards and the single log line.
    struct Case {
        int asked;
        int warp;
        std::vector<D3D_FEATURE_LEVEL> offered;
        int storedAfter;
        const wchar_t *logged;
    };
    const wchar_t *defaultText = L"Direct3D 11 FeatureLevel 11_0 以上を対象とします\n";
    const wchar_t *askedText = L"指定の Direct3D 11 FeatureLevel 以上を対象とします\n";
    // Zero and negative asks give the default pair 11_1, 11_0 and leave the asked value stored.
    // 9_3 lists every level down to it. 0xB200 lists nothing but is still stored and logged as
    // asked. Warp with no ask lists down to 10_0 and stores 10_0; warp with 11_0 keeps 11_0.
    const Case cases[] = {
        {0, 0, {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0}, 0, defaultText},
        {-5, 0, {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0}, -5, defaultText},
        {D3D_FEATURE_LEVEL_9_3,
         0,
         {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1, D3D_FEATURE_LEVEL_10_0,
          D3D_FEATURE_LEVEL_9_3},
         D3D_FEATURE_LEVEL_9_3,
         askedText},
        {0xB200, 0, {}, 0xB200, askedText},
        {0,
         1,
         {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1, D3D_FEATURE_LEVEL_10_0},
         D3D_FEATURE_LEVEL_10_0,
         askedText},
        {D3D_FEATURE_LEVEL_11_0, 1, {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0}, D3D_FEATURE_LEVEL_11_0, askedText},
    };
    for (const Case &c : cases) {
        ScriptedLayer layer;
        QnTest::LogCapture log;
        D3D11DeviceState.minFeatureLevel = static_cast<D3D_FEATURE_LEVEL>(c.asked);
        D3D11DeviceState.useWarp = c.warp;
        // Seven slots are zeroed, but only the first count returned are compared.
        D3D_FEATURE_LEVEL levels[7] = {};
        const int count = G_D3D11_BuildFeatureLevelList(levels);
        EXPECT_EQ(std::vector<D3D_FEATURE_LEVEL>(levels, levels + count), c.offered) << std::hex << c.asked;
        EXPECT_EQ(D3D11DeviceState.minFeatureLevel, c.storedAfter);
        EXPECT_EQ(log.entries(), std::vector<std::wstring>{c.logged});
    }
}

TEST(D3D11ScriptedTest, CapabilityRowsFollowTheFeatureLevel)
{
    // The expected texture size, render-target slots, primitive limit and BGRA vertex-colour flag
    // for each level, plus the power-of-two flag and level-10 option left afterwards.
    struct Case {
        D3D_FEATURE_LEVEL level;
        int size, targets, primitives, bgra, pow2After, level10After;
    };
    // The power-of-two flag and the level-10 option start at 1: level 9 keeps
    // the flag and drops the option, 10 and above the other way round.
    const Case cases[] = {
        {D3D_FEATURE_LEVEL_9_1, 2048, 1, 0xFFFF, 0, 1, 0},
        {D3D_FEATURE_LEVEL_9_2, 2048, 1, 0xFFFFF, 0, 1, 0},
        {D3D_FEATURE_LEVEL_9_3, 4096, 4, 0xFFFFF, 0, 1, 0},
        {D3D_FEATURE_LEVEL_10_0, 8192, 8, 0x7FFFFFFF, 1, 0, 1},
        {D3D_FEATURE_LEVEL_10_1, 8192, 8, 0x7FFFFFFF, 1, 0, 1},
        {D3D_FEATURE_LEVEL_11_1, 16384, 8, 0x7FFFFFFF, 1, 0, 1},
    };
    for (const Case &c : cases) {
        ScriptedLayer layer;
        // Each of these fields is preset to the opposite of what the call must leave, so every
        // expectation below proves the call wrote it.
        GraphicsState.pow2TexturesOnly = 1;
        GraphicsState.canSubtractBlend = 0;
        GraphicsState.squareTexturesOnly = 1;
        D3D11DeviceState.level10Option = 1;
        G_D3D11_ApplyFeatureLevelCaps(c.level);
        EXPECT_EQ(GraphicsState.maxTextureWidth, c.size) << std::hex << c.level;
        EXPECT_EQ(GraphicsState.maxTextureHeight, c.size);
        EXPECT_EQ(GraphicsState.maxTextureSize, c.size);
        EXPECT_EQ(GraphicsState.renderTargetSlotCount, c.targets);
        EXPECT_EQ(GraphicsState.maxPrimitiveCount, c.primitives);
        EXPECT_EQ(GraphicsState.vertexColorBgra, c.bgra);
        EXPECT_EQ(GraphicsState.pow2TexturesOnly, c.pow2After);
        EXPECT_EQ(D3D11DeviceState.level10Option, c.level10After);
        // These fields and the dirty flag come out the same at every known level.
        EXPECT_EQ(GraphicsState.nonPow2Conditional, 1);
        EXPECT_EQ(GraphicsState.canSubtractBlend, 1);
        EXPECT_EQ(GraphicsState.squareTexturesOnly, 0);
        EXPECT_EQ(GraphicsState.maxVertexIndex, 65535);
        EXPECT_EQ(D3D11DeviceState.allStatesDirty, 1);
    }
    // An unknown level changes none of the level's own fields.
    ScriptedLayer layer;
    // The presets must survive an unknown level. maxTextureSize is not preset here, so its
    // expected 77 can only come from the width and height that were left alone.
    GraphicsState.maxTextureWidth = GraphicsState.maxTextureHeight = 77;
    GraphicsState.renderTargetSlotCount = 3;
    GraphicsState.nonPow2Conditional = 0;
    G_D3D11_ApplyFeatureLevelCaps(static_cast<D3D_FEATURE_LEVEL>(0x1234));
    EXPECT_EQ(GraphicsState.maxTextureSize, 77);
    EXPECT_EQ(GraphicsState.renderTargetSlotCount, 3);
    EXPECT_EQ(GraphicsState.nonPow2Conditional, 0);
}

// ---- Multisampling -----------------------------------------------------------------------------------------

TEST(D3D11ScriptedTest, MultisampleCheckLowersColourThenDepthAndCapsTheQuality)
{
    // Colour takes 4 samples (6 levels) and below; D16 takes 2 (3 levels) and below.
    std::vector<std::pair<int, int>> asked;   // (format, count)
    // arguments[0] is the format, [1] the sample count, and [2] receives the number of quality
    // levels. Colour reports 6 levels up to 4 samples and D16 reports 3 up to 2; above those, both
    // report 0, which the check treats as refused.
    const auto device = [&](D3D11ApiCall &call) {
        const auto format = static_cast<DXGI_FORMAT>(call.arguments[0]);
        const int count = static_cast<int>(call.arguments[1]);
        asked.emplace_back(format, count);
        const int highest = format == DXGI_FORMAT_D16_UNORM ? 2 : 4;
        *Arg<UINT>(call, 2) = count <= highest ? (format == DXGI_FORMAT_D16_UNORM ? 3 : 6) : 0;
    };
    struct Case {
        int count, quality, strict;
        int result, countAfter, qualityAfter;
        std::vector<std::pair<int, int>> asked;
    };
    const int rgba = DXGI_FORMAT_R8G8B8A8_UNORM, d16 = DXGI_FORMAT_D16_UNORM;
    // First case: colour is refused at 8, 7, 6 and 5 and accepted at 4. D16 is then tried from 4
    // and accepted at 2. Quality 9 is capped at 3 levels minus 1, which gives 2. A quality already
    // below the cap, such as 1, is kept. Strict mode returns -1 at the first refusal, leaving the
    // count asked and quality 0. One sample asks nothing.
    const Case cases[] = {
        {8, 9, 0, 0, 2, 2, {{rgba, 8}, {rgba, 7}, {rgba, 6}, {rgba, 5}, {rgba, 4}, {d16, 4}, {d16, 3}, {d16, 2}}},
        {8, 1, 0, 0, 2, 1, {{rgba, 8}, {rgba, 7}, {rgba, 6}, {rgba, 5}, {rgba, 4}, {d16, 4}, {d16, 3}, {d16, 2}}},
        {8, 9, 1, -1, 8, 0, {{rgba, 8}}},
        {4, 9, 1, -1, 4, 0, {{rgba, 4}, {d16, 4}}},
        {2, 9, 1, 0, 2, 2, {{rgba, 2}, {d16, 2}}},
        {1, 9, 0, 0, 1, 0, {}},
    };
    for (const Case &c : cases) {
        ScriptedLayer layer;
        Script = device;
        asked.clear();
        // The check writes the accepted count and quality back through these pointers.
        int count = c.count, quality = c.quality;
        EXPECT_EQ(G_D3D11_ApiCheckMultiSampleParam(DXGI_FORMAT_R8G8B8A8_UNORM, &count, &quality, c.strict), c.result)
            << c.count << " strict " << c.strict;
        EXPECT_EQ(count, c.countAfter);
        EXPECT_EQ(quality, c.qualityAfter);
        EXPECT_EQ(asked, c.asked);
    }
    // A device that takes no multisampling at all ends at one sample.
    ScriptedLayer layer;
    // The device reports 0 quality levels for every count. The non-strict check walks down to one
    // sample, sets quality 0 and still returns 0.
    Script = [](D3D11ApiCall &call) { *Arg<UINT>(call, 2) = 0; };
    int count = 4, quality = 3;
    EXPECT_EQ(G_D3D11_ApiCheckMultiSampleParam(DXGI_FORMAT_R8G8B8A8_UNORM, &count, &quality, 0), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(quality, 0);
}

// ---- Format tables -------------------------------------------------------------------------------------------

namespace {

// A device that takes every format for everything but those refused.
void DeviceRefusing(std::vector<DXGI_FORMAT> refused)
{
    // arguments[0] is the format and arguments[1] receives the support mask: 0 for a refused
    // format, every bit set for the rest. The list is captured by value because the script
    // outlives the call that installs it.
    Script = [refused](D3D11ApiCall &call) {
        const auto format = static_cast<DXGI_FORMAT>(call.arguments[0]);
        bool out = false;
        for (DXGI_FORMAT f : refused) out = out || f == format;
        *Arg<UINT>(call, 1) = out ? 0u : 0xFFFFFFFFu;
    };
}

} // namespace

// A refused depth format takes the format of the entry below it in both columns: D24 falls to D16,
// and D32 falls to D24, or to D16 when D24 is refused too. The 16-bit entry stays D16 even when
// the device refuses it.
TEST(D3D11ScriptedTest, DepthTableRepeatsTheFormatBelowWhereADepthIsMissing)
{
    struct Case {
        std::vector<DXGI_FORMAT> refused;
        DXGI_FORMAT resources[3], views[3];
        const wchar_t *names[3];
    };
    const DXGI_FORMAT d16 = DXGI_FORMAT_D16_UNORM;
    const Case cases[] = {
        {{},
         {d16, DXGI_FORMAT_R24G8_TYPELESS, DXGI_FORMAT_R32_TYPELESS},
         {d16, DXGI_FORMAT_D24_UNORM_S8_UINT, DXGI_FORMAT_D32_FLOAT},
         {L"DXGI_FORMAT_D16_UNORM", L"DXGI_FORMAT_D24_UNORM_S8_UINT", L"DXGI_FORMAT_D32_FLOAT"}},
        {{DXGI_FORMAT_D24_UNORM_S8_UINT},
         {d16, d16, DXGI_FORMAT_R32_TYPELESS},
         {d16, d16, DXGI_FORMAT_D32_FLOAT},
         {L"DXGI_FORMAT_D16_UNORM", L"DXGI_FORMAT_D16_UNORM", L"DXGI_FORMAT_D32_FLOAT"}},
        {{DXGI_FORMAT_D24_UNORM_S8_UINT, DXGI_FORMAT_D32_FLOAT},
         {d16, d16, d16},
         {d16, d16, d16},
         {L"DXGI_FORMAT_D16_UNORM", L"DXGI_FORMAT_D16_UNORM", L"DXGI_FORMAT_D16_UNORM"}},
        {{DXGI_FORMAT_D16_UNORM, DXGI_FORMAT_D32_FLOAT},
         {d16, DXGI_FORMAT_R24G8_TYPELESS, DXGI_FORMAT_R24G8_TYPELESS},
         {d16, DXGI_FORMAT_D24_UNORM_S8_UINT, DXGI_FORMAT_D24_UNORM_S8_UINT},
         {L"DXGI_FORMAT_D16_UNORM", L"DXGI_FORMAT_D24_UNORM_S8_UINT", L"DXGI_FORMAT_D24_UNORM_S8_UINT"}},
    };
    for (const Case &c : cases) {
        ScriptedLayer layer;
        QnTest::LogCapture log;
        DeviceRefusing(c.refused);
        EXPECT_EQ(G_D3D11_FillDepthFormatTable(), 0);
        const D3D11DepthFormatTable &table = D3D11DeviceState.depthFormats;
        // One log line per depth is expected, built as the prefix, then the chosen view format's
        // name, then the closing text.
        const wchar_t *texts[3] = {L"16bit Zバッファフォーマットは ", L"24bit Zバッファフォーマットは ",
                                   L"32bit Zバッファフォーマットは "};
        std::vector<std::wstring> expected;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(table.resourceFormats[i], c.resources[i]) << i;
            EXPECT_EQ(table.viewFormats[i], c.views[i]) << i;
            expected.push_back(std::wstring(texts[i]) + c.names[i] + L" です\n");
        }
        EXPECT_EQ(log.entries(), expected);
    }
}

TEST(D3D11ScriptedTest, ColourTableFallsBackWhereTheDeviceLacksAFormat)
{
    // Each block builds a fresh layer and log, so the table starts cleared each time.
    const DXGI_FORMAT rgba = DXGI_FORMAT_R8G8B8A8_UNORM;
    {
        // Without BC1 and B5G6R5: DXT1 is the alpha-test format, 16-bit targets are the 32-bit one.
        ScriptedLayer layer;
        QnTest::LogCapture log;
        // The fallbacks come from refusing BC1, B5G6R5 and R16_FLOAT while 16-bit colour is set.
        // Slot 47 equal to slot 33 shows one slot reusing another's choice.
        DeviceRefusing({DXGI_FORMAT_BC1_UNORM, DXGI_FORMAT_B5G6R5_UNORM, DXGI_FORMAT_R16_FLOAT});
        GraphicsState.colorBits = 16;
        ASSERT_EQ(G_D3D11_FillColorFormatTable(), 0);
        const DXGI_FORMAT *f = D3D11DeviceState.colorFormats.formats;
        for (int i = 0; i < 12; ++i) EXPECT_EQ(f[i], rgba) << i;
        EXPECT_EQ(f[12], rgba);
        EXPECT_EQ(f[14], DXGI_FORMAT_BC2_UNORM);
        EXPECT_EQ(f[13], rgba);
        EXPECT_EQ(f[27], DXGI_FORMAT_R16G16_FLOAT);
        EXPECT_EQ(f[33], DXGI_FORMAT_B8G8R8X8_UNORM);
        EXPECT_EQ(f[47], f[33]);
        EXPECT_EQ(f[48], DXGI_FORMAT_R8_UNORM);
        const std::vector<std::wstring> entries = log.entries();
        ASSERT_GE(entries.size(), 6u);
        // The colour format is logged first, followed by one line per DXT format; refused ones are
        // logged as unusable.
        EXPECT_EQ(entries[0], L"カラーフォーマットは DXGI_FORMAT_R8G8B8A8_UNORM です\n");
        EXPECT_EQ(entries[1], L"ＤＸＴ１テクスチャフォーマットは使えません\n");
        EXPECT_EQ(entries[2], L"ＤＸＴ２テクスチャフォーマットは使えません\n");
        EXPECT_EQ(entries[3], L"ＤＸＴ３テクスチャフォーマットは DXGI_FORMAT_BC2_UNORM です\n");
    }
    {
        // Nothing at all beside R8G8B8A8: every chosen entry is 0 with its own line.
        ScriptedLayer layer;
        QnTest::LogCapture log;
        // Only R8G8B8A8 reports any support, and only TEXTURE2D. A slot that needs anything more,
        // such as render-target support, finds no format.
        Script = [](D3D11ApiCall &call) {
            *Arg<UINT>(call, 1) =
                static_cast<DXGI_FORMAT>(call.arguments[0]) == DXGI_FORMAT_R8G8B8A8_UNORM ? D3D11_FORMAT_SUPPORT_TEXTURE2D : 0;
        };
        GraphicsState.colorBits = 32;
        ASSERT_EQ(G_D3D11_FillColorFormatTable(), 0);
        const DXGI_FORMAT *f = D3D11DeviceState.colorFormats.formats;
        EXPECT_EQ(f[22], DXGI_FORMAT_UNKNOWN);
        EXPECT_EQ(f[25], rgba);   // the one-channel list ends in R8G8B8A8
        EXPECT_EQ(f[34], DXGI_FORMAT_UNKNOWN);   // a render target needs more than a texture
        EXPECT_EQ(f[47], DXGI_FORMAT_UNKNOWN);
        // Slot 16 copies whatever slot 9 chose, which here may be UNKNOWN.
        EXPECT_EQ(f[16], f[9]);
        const std::vector<std::wstring> entries = log.entries();
        // Finds the 16-bit integer line; the 16-bit floating-point line must come right after it.
        const std::vector<std::wstring> tail = EntriesFrom(entries, L"使用できる ABGR 整数 16 ビット型カラーフォーマットがありませんでした\n");
        ASSERT_FALSE(tail.empty());
        EXPECT_EQ(tail[1], L"使用できるABGR 浮動小数点 16 ビット型カラーフォーマットがありませんでした\n");
    }
    {
        // Not even R8G8B8A8 as a texture: the table fails.
        ScriptedLayer layer;
        QnTest::LogCapture log;
        DeviceRefusing({rgba});
        // With no usable base colour format, the fill returns -1 and logs exactly one line.
        EXPECT_EQ(G_D3D11_FillColorFormatTable(), -1);
        EXPECT_EQ(log.entries(), std::vector<std::wstring>{L"使用できるカラーフォーマットが見つかりませんでした\n"});
    }
}

TEST(D3D11ScriptedTest, FormatColorDataHasTheFourteenReadBackFormats)
{
    // No layer is built: the lookup makes no device calls. It returns a pointer into a fixed
    // table, and the last check shows a repeat lookup gives the same pointer.
    const COLORFORMAT *rgba = G_D3D11_GetFormatColorData(DXGI_FORMAT_R8G8B8A8_UNORM);
    ASSERT_NE(rgba, nullptr);
    EXPECT_EQ(rgba->colorBits, 32);
    EXPECT_EQ(rgba->redMask, 0x000000FFu);
    EXPECT_EQ(rgba->alphaMask, 0xFF000000u);
    const COLORFORMAT *rgb565 = G_D3D11_GetFormatColorData(DXGI_FORMAT_B5G6R5_UNORM);
    ASSERT_NE(rgb565, nullptr);
    // 0x07E0 covers bits 5 to 10, the six green bits of a 5-6-5 format.
    EXPECT_EQ(rgb565->greenMask, 0x07E0u);
    const COLORFORMAT *rg32f = G_D3D11_GetFormatColorData(DXGI_FORMAT_R32G32_FLOAT);
    ASSERT_NE(rg32f, nullptr);
    EXPECT_EQ(rg32f->channelCount, 2);
    EXPECT_EQ(rg32f->channelBits, 32);
    EXPECT_EQ(rg32f->floatFlag, 1);
    // Block-compressed BC1 and B8G8R8A8 have no entry, so the lookup returns null.
    EXPECT_EQ(G_D3D11_GetFormatColorData(DXGI_FORMAT_BC1_UNORM), nullptr);
    EXPECT_EQ(G_D3D11_GetFormatColorData(DXGI_FORMAT_B8G8R8A8_UNORM), nullptr);
    EXPECT_EQ(G_D3D11_GetFormatColorData(DXGI_FORMAT_R8G8B8A8_UNORM), rgba);
}

// ---- Adapters -------------------------------------------------------------------------------------------------

TEST(D3D11ScriptedTest, AdapterTableKeepsTheFirstSixteenAdaptersAndThirtyTwoOutputs)
{
    ScriptedLayer layer;
    int released = 0;
    // Twenty adapters with forty outputs each, more than the table keeps. The DeviceId is the
    // adapter pointer shifted back, giving 100 + i; an output's right edge is its own number,
    // giving 1000 + index.
    Script = [&](D3D11ApiCall &call) {
        const std::string method = call.method;
        if (method == "EnumAdapters") {
            const UINT index = static_cast<UINT>(call.arguments[0]);
            if (index >= 20) call.result = DXGI_ERROR_NOT_FOUND;
            else *Arg<IDXGIAdapter *>(call, 1) = Fake<IDXGIAdapter>(100 + index);
        } else if (method == "AdapterGetDesc") {
            DXGI_ADAPTER_DESC *desc = Arg<DXGI_ADAPTER_DESC>(call, 1);
            *desc = {};
            desc->DeviceId = static_cast<UINT>(call.arguments[0] >> 4);
        } else if (method == "AdapterEnumOutputs") {
            const UINT index = static_cast<UINT>(call.arguments[1]);
            if (index >= 40) call.result = DXGI_ERROR_NOT_FOUND;
            else *Arg<IDXGIOutput *>(call, 2) = Fake<IDXGIOutput>(1000 + index);
        } else if (method == "OutputGetDesc") {
            DXGI_OUTPUT_DESC *desc = Arg<DXGI_OUTPUT_DESC>(call, 1);
            *desc = {};
            desc->DesktopCoordinates.right = static_cast<LONG>(call.arguments[0] >> 4);
        } else if (method == "Release") {
            ++released;
        }
    };
    ASSERT_EQ(G_D3D11_EnumerateAdapters(), 0);
    const D3D11DeviceStateRecord &d = D3D11DeviceState;
    // Only sixteen adapters and thirty-two outputs per adapter are kept. Output 31 reading 1031
    // shows the outputs stay in enumeration order.
    ASSERT_EQ(d.adapterCount, 16);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(d.adapters[i].desc.DeviceId, 100u + i);
        ASSERT_EQ(d.adapters[i].outputCount, 32);
        EXPECT_EQ(d.adapters[i].outputs[31].DesktopCoordinates.right, 1031);
    }
    // 16 × 32 + 16 = 528, exactly one release for each kept output and adapter.
    EXPECT_EQ(released, 16 * 32 + 16);
    // Filled once: a second call asks nothing.
    Calls.clear();
    EXPECT_EQ(G_D3D11_EnumerateAdapters(), 0);
    EXPECT_TRUE(Calls.empty());
}

TEST(D3D11ScriptedTest, FullScreenMonitorTakesTheMatchingOutputOrElseOutputZero)
{
    ScriptedLayer layer;
    D3D11DeviceStateRecord &d = D3D11DeviceState;
    // One adapter with two side-by-side outputs, and three monitor records to receive a rectangle.
    d.adapterCount = 1;
    d.adapters[0].outputCount = 2;
    d.adapters[0].outputs[0].DesktopCoordinates = {0, 0, 1280, 1024};
    d.adapters[0].outputs[1].DesktopCoordinates = {1280, 0, 2560, 1024};
    MONITORDATA monitors[3] = {};
    GraphicsState.monitors = monitors;
    GraphicsState.monitorCount = 3;
    struct Case {
        int use, index, written;
        RECT rect;
    };
    // With useMonitorIndex off, output 0's rectangle goes to monitor 0 whatever the index says.
    // With it on, index 1 gets output 1. Index 2 has no matching output, so monitor 2 gets output
    // 0's rectangle.
    for (const Case &c : {Case{0, 2, 0, {0, 0, 1280, 1024}}, Case{1, 1, 1, {1280, 0, 2560, 1024}},
                          Case{1, 2, 2, {0, 0, 1280, 1024}}}) {
        // Every rectangle is reset to -1, so each case shows exactly which one monitor was
        // written.
        for (MONITORDATA &m : monitors) m.rect = {-1, -1, -1, -1};
        GraphicsState.useMonitorIndex = c.use;
        GraphicsState.monitorIndex = c.index;
        G_D3D11_ApplyMonitorRect();
        for (int i = 0; i < 3; ++i) {
            const RECT expected = i == c.written ? c.rect : RECT{-1, -1, -1, -1};
            EXPECT_TRUE(EqualRect(&monitors[i].rect, &expected)) << c.use << " " << c.index << " monitor " << i;
        }
    }
}

// ---- Output windows --------------------------------------------------------------------------------------------

TEST(D3D11ScriptedTest, OutputWindowTableRefusesWhatItCannotServe)
{
    ScriptedLayer layer;
    D3D11DeviceStateRecord &d = D3D11DeviceState;
    // Every record is used, with distinct handles 500 + i, so the table is full.
    for (int i = 0; i < D3D11_OUTPUT_WINDOW_MAX; ++i) {
        d.outputWindows[i].used = 1;
        d.outputWindows[i].swapChainDesc.OutputWindow = Fake<HWND__>(500 + i);
    }
    d.outputWindowCount = D3D11_OUTPUT_WINDOW_MAX;
    // A known window still finds its record; a new one finds no room.
    EXPECT_EQ(G_D3D11_CreateOutputWindow(Fake<HWND__>(500 + 77), 0), 77);
    EXPECT_EQ(G_D3D11_CreateOutputWindow(Fake<HWND__>(9999), 0), -1);
    EXPECT_TRUE(Calls.empty());

    // Release by an unknown window, an unused index or an index off the table.
    d.outputWindows[5].used = 0;
    d.outputWindowCount = D3D11_OUTPUT_WINDOW_MAX - 1;
    EXPECT_EQ(G_D3D11_ReleaseOutputWindow(Fake<HWND__>(9999), 0), -1);
    EXPECT_EQ(G_D3D11_ReleaseOutputWindow(Fake<HWND__>(505), 0), -1);
    // Index 5 is unused, and 256 and -1 are off the table. Each fails, and the count stays as set.
    EXPECT_EQ(G_D3D11_ReleaseOutputWindow(nullptr, 5), -1);
    EXPECT_EQ(G_D3D11_ReleaseOutputWindow(nullptr, 256), -1);
    EXPECT_EQ(G_D3D11_ReleaseOutputWindow(nullptr, -1), -1);
    EXPECT_EQ(d.outputWindowCount, D3D11_OUTPUT_WINDOW_MAX - 1);
    // A known window is released by its handle, whatever index goes with it.
    EXPECT_EQ(G_D3D11_ReleaseOutputWindow(Fake<HWND__>(506), 200), 0);
    EXPECT_EQ(d.outputWindows[6].used, 0);
    EXPECT_EQ(d.outputWindowCount, D3D11_OUTPUT_WINDOW_MAX - 2);

    // A resize to nothing, or of a record off the table, is refused untouched.
    Calls.clear();
    // Zero width, zero height and an index of 256 or -1 are all refused, as are view creation and
    // release for record 256. None of them reaches the layer.
    for (const auto &[index, width, height] : {std::tuple{0, 0, 240}, std::tuple{0, 320, 0}, std::tuple{256, 320, 240},
                                                std::tuple{-1, 320, 240}})
        EXPECT_EQ(G_D3D11_ResizeOutputWindow(index, width, height), -1) << index << " " << width << "x" << height;
    EXPECT_EQ(G_D3D11_CreateOutputWindowViews(256), -1);
    EXPECT_EQ(G_D3D11_ReleaseOutputWindowViews(256), -1);
    EXPECT_TRUE(Calls.empty());
}

TEST(D3D11ScriptedTest, FailedSwapChainLeavesTheRecordFreeAndLogsTheCode)
{
    ScriptedLayer layer;
    QnTest::LogCapture log;
    // Only swap-chain creation fails; every other call answers S_OK.
    Script = [](D3D11ApiCall &call) {
        if (std::string(call.method) == "CreateSwapChain") call.result = DXGI_ERROR_INVALID_CALL;
    };
    // The failed creation returns -1, keeps the count at 0 and leaves record 0 unused with no swap
    // chain. The last log line gives the HRESULT in lowercase hex, the value of
    // DXGI_ERROR_INVALID_CALL.
    EXPECT_EQ(G_D3D11_CreateOutputWindow(Fake<HWND__>(42), 0), -1);
    EXPECT_EQ(D3D11DeviceState.outputWindowCount, 0);
    EXPECT_EQ(D3D11DeviceState.outputWindows[0].used, 0);
    EXPECT_EQ(D3D11DeviceState.outputWindows[0].swapChain, nullptr);
    const std::vector<std::wstring> entries = log.entries();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back(), L"[ウインドウモード] IDXGISwapChain を作成します.... 失敗 エラーコード：0x887a0001\n");
}
