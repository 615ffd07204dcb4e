// Drawing into the Z buffer inside a started library (real window, 320 x 240,
// 16 bits): every member of the family leaves the program's blend mode,
// alpha test, Z settings and 2D depth as they were, with good and with bad
// input, in software and with the recording back end as the device; what the
// bracket sets and tells the device, and that it changes only what differs;
// that the software renderer paints nothing; and the formatted members' text
// as the text layer draws it on the pretend graph device.

#include "QnGraphTestDevice.h"
#include "QnGraphicsPatternScreen.h"
#include "QnGraphicsRecordedCalls.h"
#include "QnGraphicsTestLibrary.h"

#include "Font/QnFont.h"
#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphics.h"
#include "Graphics/QnGraphicsState.h"
#include "Image/QnMemImg.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace Quarn;

namespace {

// gtest takes ownership of the registered environment and runs its set-up before any test. The
// pointer is kept only so that the call runs during static initialization.
const testing::Environment *const Environment =
    testing::AddGlobalTestEnvironment(new QnTest::SoftwareLibraryEnvironment);

// A monospaced face gives every character the same advance, and the 2047-byte test places text by
// that advance.
constexpr wchar_t MonoFace[] = L"DejaVu Sans Mono";

// The nine values the bracket saves, plus the depth-test switches it must
// not touch.
struct DrawSettings {
    // These are the blend mode and parameter and the alpha test mode and parameter.
    int blendMode, blendParam, alphaTestMode, alphaTestParam;
    // These are the Z comparison, write and enable switches for 2D and 3D.
    int zCompare2D, zWrite2D, zCompare3D, zWrite3D, zEnable2D, zEnable3D;
    float depth2D;

    // The defaulted comparison checks every field memberwise, depth2D exactly, because restored
    // values must match to the bit.
    bool operator==(const DrawSettings &) const = default;
};

// Prints every field, so that a failed EXPECT_EQ on two DrawSettings shows which value differed.
std::ostream &operator<<(std::ostream &out, const DrawSettings &s)
{
    return out << "blend " << s.blendMode << "/" << s.blendParam << " alpha test " << s.alphaTestMode << "/"
               << s.alphaTestParam << " compare " << s.zCompare2D << "/" << s.zCompare3D << " write " << s.zWrite2D
               << "/" << s.zWrite3D << " enable " << s.zEnable2D << "/" << s.zEnable3D << " depth " << s.depth2D;
}

DrawSettings ReadSettings()
{
    const GraphicsStateRecord &g = GraphicsState;
    DrawSettings s = {};
    // The blend pair is read through the library's getter, and every other value is read straight
    // from the state record.
    GetBlendModeAndParam(&s.blendMode, &s.blendParam);
    s.alphaTestMode = g.alphaTestMode;
    s.alphaTestParam = g.alphaTestParam;
    s.zCompare2D = g.zCompare2D;
    s.zWrite2D = g.zWrite2D;
    s.zCompare3D = g.zCompare3D;
    s.zWrite3D = g.zWrite3D;
    s.zEnable2D = g.zEnable2D;
    s.zEnable3D = g.zEnable3D;
    s.depth2D = g.depth2D;
    return s;
}

// A program's draw state that differs from the bracket's in every value.
void SetProgramSettings()
{
    SelectBlendMode(BLEND_ADD, 77);
    SetAlphaTestMode(2, 10);
    EnableZBuffer(1);
    EnableZWrite(0);
    // 2D comparison 4 and 3D comparison 6 both differ from the 8 that the bracket sets.
    SetZCompare(4);
    SetZCompareFor3D(6);
    // 0.3 differs from both depths the bracket uses, 0.0 and 0.9.
    SetDrawDepth2D(0.3f);
}

void SetDefaultSettings()
{
    // TearDown runs this so the next test starts from the same blend, alpha test and Z state,
    // whatever the last one left.
    SelectBlendMode(BLEND_NONE, 255);
    SetAlphaTestMode(-1, 0);
    EnableZBuffer(0);
    EnableZWrite(0);
    SetZCompare(4);
    SetDrawDepth2D(0.2f);
}

// What one member is given: a graph, a font and a string, good or bad.
struct Input {
    // The graph that the image members draw.
    int graph;
    int font;
    // Text for the text members; a null pointer is the bad case.
    const char *text;
};

struct Member {
    const char *name;
    // Calls one member with fixed geometry, the given write mode and input, and returns what the
    // member returns.
    std::function<int(int writeMode, const Input &in)> draw;
};

const std::vector<Member> &Members()
{
    // The list is built once, on the first call. The shape members ignore the input. The members
    // that take a trailing flag are given 0 or 1 in turn, so both values are exercised.
    static const std::vector<Member> members = {
        {"box filled", [](int w, const Input &) { return DrawBoxToZBuffer(10, 10, 60, 40, 1, w); }},
        {"box outline", [](int w, const Input &) { return DrawBoxToZBuffer(10, 10, 60, 40, 0, w); }},
        {"circle", [](int w, const Input &) { return DrawCircleToZBuffer(160, 120, 50, 1, w); }},
        {"quad", [](int w, const Input &) { return DrawQuadToZBuffer(10, 10, 90, 20, 80, 90, 5, 70, 1, w); }},
        {"triangle", [](int w, const Input &) { return DrawTriangleToZBuffer(10, 10, 90, 20, 40, 90, 0, w); }},
        {"rounded rect", [](int w, const Input &) { return DrawRoundedRectToZBuffer(10, 10, 90, 60, 8, 6, 1, w); }},
        {"graph", [](int w, const Input &in) { return PutGraphToZBuffer(20, 30, in.graph, w); }},
        {"graph turned", [](int w, const Input &in) { return PutGraphTurnedToZBuffer(20, 30, in.graph, w); }},
        {"graph stretched",
         [](int w, const Input &in) { return PutGraphStretchedToZBuffer(20, 30, 100, 90, in.graph, w); }},
        {"graph quad",
         [](int w, const Input &in) { return PutGraphQuadToZBuffer(20, 30, 90, 35, 85, 100, 15, 95, in.graph, w); }},
        {"graph rotated",
         [](int w, const Input &in) { return PutGraphRotatedToZBuffer(100, 100, 1.5, 0.7, in.graph, w, 0); }},
        {"graph rotated fast",
         [](int w, const Input &in) { return PutGraphRotatedFastToZBuffer(100, 100, 1.5f, 0.7f, in.graph, w, 1); }},
        {"graph rotated at",
         [](int w, const Input &in) { return PutGraphRotatedAtToZBuffer(100, 100, 4, 5, 2.0, 1.0, in.graph, w, 0); }},
        {"graph rotated at fast",
         [](int w, const Input &in) {
             return PutGraphRotatedAtFastToZBuffer(100, 100, 4, 5, 2.0f, 1.0f, in.graph, w, 1);
         }},
        {"graph rotated xy",
         [](int w, const Input &in) {
             return PutGraphRotatedXYToZBuffer(100, 100, 4, 5, 2.0, 0.5, 1.0, in.graph, w, 0);
         }},
        {"graph rotated xy fast",
         [](int w, const Input &in) {
             return PutGraphRotatedXYFastToZBuffer(100, 100, 4, 5, 2.0f, 0.5f, 1.0f, in.graph, w, 1);
         }},
        {"text", [](int w, const Input &in) { return DrawFontTextToZBuffer(5, 5, in.text, in.font, w, 0); }},
        {"text vertical flag",
         [](int w, const Input &in) { return DrawFontTextToZBuffer(300, 5, in.text, in.font, w, 1); }},
        {"default text", [](int w, const Input &in) { return DrawDefaultFontTextToZBuffer(5, 5, in.text, w); }},
        {"text vertical",
         [](int w, const Input &in) { return DrawFontTextVerticalToZBuffer(300, 5, in.text, in.font, w); }},
        {"default text vertical",
         [](int w, const Input &in) { return DrawDefaultFontTextVerticalToZBuffer(300, 5, in.text, w); }},
        {"text scaled",
         [](int w, const Input &in) { return DrawFontTextScaledToZBuffer(5, 5, 2.0, 1.5, in.text, in.font, w, 0); }},
        {"default text scaled",
         [](int w, const Input &in) { return DrawDefaultFontTextScaledToZBuffer(5, 5, 2.0, 1.5, in.text, w); }},
        {"text scaled vertical",
         [](int w, const Input &in) {
             return DrawFontTextScaledVerticalToZBuffer(300, 5, 2.0, 1.5, in.text, in.font, w);
         }},
        {"default text scaled vertical",
         [](int w, const Input &in) { return DrawDefaultFontTextScaledVerticalToZBuffer(300, 5, 2.0, 1.5, in.text, w); }},
        {"text quad",
         [](int w, const Input &in) {
             return DrawFontTextQuadToZBuffer(10, 10, 90, 20, 80, 60, 5, 50, in.font, w, 0, in.text);
         }},
        {"default text quad",
         [](int w, const Input &in) {
             return DrawDefaultFontTextQuadToZBuffer(10, 10, 90, 20, 80, 60, 5, 50, w, 1, in.text);
         }},
        {"text rotated",
         [](int w, const Input &in) {
             return DrawFontTextRotatedToZBuffer(100, 100, 1.0, 2.0, 3.0, 4.0, 0.5, in.font, w, 0, in.text);
         }},
        {"default text rotated",
         [](int w, const Input &in) {
             return DrawDefaultFontTextRotatedToZBuffer(100, 100, 1.0, 2.0, 3.0, 4.0, 0.5, w, 1, in.text);
         }},
        {"format", [](int w, const Input &in) { return DrawFontFormatToZBuffer(5, 5, in.font, w, "%s", in.text); }},
        {"default format", [](int w, const Input &in) { return DrawDefaultFontFormatToZBuffer(5, 5, w, in.text); }},
        {"format vertical",
         [](int w, const Input &in) { return DrawFontFormatVerticalToZBuffer(300, 5, in.font, w, "%d%s", 1, in.text); }},
        {"default format vertical",
         [](int w, const Input &in) { return DrawDefaultFontFormatVerticalToZBuffer(300, 5, w, in.text); }},
        {"format scaled",
         [](int w, const Input &in) {
             return DrawFontFormatScaledToZBuffer(5, 5, 2.0, 1.5, in.font, w, "%s!", in.text);
         }},
        {"default format scaled",
         [](int w, const Input &in) { return DrawDefaultFontFormatScaledToZBuffer(5, 5, 2.0, 1.5, w, in.text); }},
        {"format scaled vertical",
         [](int w, const Input &in) {
             return DrawFontFormatScaledVerticalToZBuffer(300, 5, 2.0, 1.5, in.font, w, in.text);
         }},
        {"default format scaled vertical",
         [](int w, const Input &in) {
             return DrawDefaultFontFormatScaledVerticalToZBuffer(300, 5, 2.0, 1.5, w, "%s", in.text);
         }},
        {"format quad",
         [](int w, const Input &in) {
             return DrawFontFormatQuadToZBuffer(10, 10, 90, 20, 80, 60, 5, 50, in.font, w, 1, "%s", in.text);
         }},
        {"default format quad",
         [](int w, const Input &in) {
             return DrawDefaultFontFormatQuadToZBuffer(10, 10, 90, 20, 80, 60, 5, 50, w, 0, in.text);
         }},
        {"format rotated",
         [](int w, const Input &in) {
             return DrawFontFormatRotatedToZBuffer(100, 100, 1.0, 2.0, 3.0, 4.0, 0.5, in.font, w, 1, "%s", in.text);
         }},
        {"default format rotated",
         [](int w, const Input &in) {
             return DrawDefaultFontFormatRotatedToZBuffer(100, 100, 1.0, 2.0, 3.0, 4.0, 0.5, w, 0, in.text);
         }},
    };
    return members;
}

class ZBufferDraw : public QnTest::PatternGraphScreen {
protected:
    void SetUp() override
    {
        PatternGraphScreen::SetUp();
        // Both the good and the bad input use this font handle; the bad input offsets it.
        font_ = CreateFontToHandleW(MonoFace, 12, -1, FONT_TYPE_PLAIN_EDGE, 0);
        ASSERT_GT(font_, 0);
        // A graph is made and then released, so its handle is stale and serves as the bad graph.
        deletedGraph_ = QnTest::MakePatternGraph(8, 8);
        ASSERT_GT(deletedGraph_, 0);
        ASSERT_EQ(ReleaseGraph(deletedGraph_), 0);
    }
    void TearDown() override
    {
        // The font is deleted only if it was created, because SetUp may stop at its assert.
        if (font_ > 0) DeleteFontHandle(font_);
        SetDefaultSettings();
        PatternGraphScreen::TearDown();
    }
    Input Good() const { return {graph_, font_, "Ab"}; }
    // A stale graph, a font handle 12345 past a real one, and null text.
    Input Bad() const { return {deletedGraph_, font_ + 12345, nullptr}; }

    // Every member with both write modes and both inputs puts the program's
    // settings back and answers 0; the screen stays as it was.
    void ExpectEveryMemberRestoresTheSettings()
    {
        // Every member is run with write modes 0 and 1 and with good and bad input.
        for (const Member &m : Members())
            for (int writeMode : {0, 1})
                for (const Input &in : {Good(), Bad()}) {
                    SCOPED_TRACE(std::string(m.name) + ", write mode " + std::to_string(writeMode) +
                                 (in.text == nullptr ? ", bad input" : ""));
                    // The settings are set again before each call, so a restore that failed in one
                    // call cannot hide in the next.
                    SetProgramSettings();
                    const DrawSettings before = ReadSettings();
                    EXPECT_EQ(m.draw(writeMode, in), 0);
                    EXPECT_EQ(ReadSettings(), before);
                    // The memory-image renderer's own state must also have the program's blend
                    // back.
                    EXPECT_EQ(MemImgDrawState.blendMode, BLEND_ADD);
                    EXPECT_EQ(MemImgDrawState.blendParam, 77);
                    EXPECT_TRUE(ScreenUntouched());
                }
    }

    int font_ = -1;
    int deletedGraph_ = -1;
};

} // namespace

// ---- Every member ----------------------------------------------------------------------------------

TEST_F(ZBufferDraw, EveryMemberPutsTheSettingsBackAndPaintsNothingInSoftware)
{
    // The same circle drawn normally does paint: the untouched screen is no
    // accident of the check.
    EXPECT_EQ(DrawCircleShape(160, 120, 50, PackScreenColor(255, 255, 255), 1, 1), 0);
    // A normal circle does paint, which proves the untouched check can fail.
    EXPECT_FALSE(ScreenUntouched());
    // The screen is cleared so the member loop starts from a clean screen.
    ClearScreen();

    ExpectEveryMemberRestoresTheSettings();
}

TEST_F(ZBufferDraw, EveryMemberPutsTheSettingsBackOnADevice)
{
    // The whole member loop runs once with each of the recording back end's two kinds.
    for (int kind : {1, 2}) {
        SCOPED_TRACE(kind);
        // The scope installs the recording device only for this pass of the loop.
        QnTest::RecordingDeviceScope device(kind);
        ExpectEveryMemberRestoresTheSettings();
        // The device heard the program's values again last.
        const std::vector<QnTest::HwCall> blends = QnTest::CallsOf("ApplyBlendMode");
        ASSERT_FALSE(blends.empty());
        // After the last member, the final blend call carries the program's add mode as 2 with
        // parameter 77.
        EXPECT_EQ(blends.back().args, QnTest::HwPack(2, 77));
        const std::vector<QnTest::HwCall> tests = QnTest::CallsOf("ApplyAlphaTest");
        ASSERT_FALSE(tests.empty());
        // The final alpha-test call carries the program's 2, 10.
        EXPECT_EQ(tests.back().args, QnTest::HwPack(2, 10));
    }
}

// ---- The bracket -----------------------------------------------------------------------------------

TEST_F(ZBufferDraw, TheBracketSetsDepthOnlyDrawingAndTellsTheDeviceWhatChanged)
{
    QnTest::RecordingDeviceScope device(1);
    GraphicsStateRecord &g = GraphicsState;
    // Counts how many calls of one operation the recorder holds.
    const auto count = [](const char *op) { return QnTest::CallsOf(op).size(); };
    struct Case {
        const char *name;
        std::function<void()> program;   // the program's settings before the bracket
        // How many blend, alpha-test and flush calls Begin should make for the case.
        size_t blends, alphaTests, flushes;
        int changed;                     // drawSettingsChanged after Begin
    };
    // In each single-difference case the other values already match the bracket's, so only the one
    // value left different triggers device calls.
    const Case cases[] = {
        {"every value differs", SetProgramSettings, 1, 1, 2, 1},
        {"already depth-only",
         [] {
             SelectBlendMode(BLEND_ZONLY, 255);
             SetAlphaTestMode(5, 0);
             EnableZWrite(1);
             SetZCompare(8);
         },
         0, 0, 0, 0},
        {"only the blend parameter differs",
         [] {
             SelectBlendMode(BLEND_ZONLY, 100);
             SetAlphaTestMode(5, 0);
             EnableZWrite(1);
             SetZCompare(8);
         },
         1, 0, 0, 0},
        {"only the 3D write differs",
         [] {
             SelectBlendMode(BLEND_ZONLY, 255);
             SetAlphaTestMode(5, 0);
             EnableZWrite(1);
             EnableZWriteFor3D(0);
             SetZCompare(8);
         },
         0, 0, 1, 1},
        {"only the 2D comparison differs",
         [] {
             SelectBlendMode(BLEND_ZONLY, 255);
             SetAlphaTestMode(5, 0);
             EnableZWrite(1);
             SetZCompare(4);
             SetZCompareFor3D(8);
         },
         0, 0, 1, 1},
    };
    for (const Case &c : cases)
        for (int writeMode : {0, 1, 7}) {
            SCOPED_TRACE(std::string(c.name) + ", write mode " + std::to_string(writeMode));
            c.program();
            // Depth is always set to differ, yet in the already-depth-only case Begin flushes
            // nothing, so a depth change alone makes no flush.
            SetDrawDepth2D(0.3f);
            const DrawSettings before = ReadSettings();
            // The recorder and the flag are cleared so the counts and the flag describe Begin
            // alone.
            QnTest::RecordingState().calls.clear();
            g.drawSettingsChanged = 0;

            ASSERT_EQ(BeginZBufferDraw(writeMode), 0);
            EXPECT_EQ(g.blendMode, BLEND_ZONLY);
            EXPECT_EQ(g.blendParam, 255);
            EXPECT_EQ(MemImgDrawState.blendMode, BLEND_ZONLY);
            EXPECT_EQ(g.alphaTestMode, 5);
            EXPECT_EQ(g.alphaTestParam, 0);
            EXPECT_EQ(g.zWrite2D, 1);
            EXPECT_EQ(g.zWrite3D, 1);
            EXPECT_EQ(g.zCompare2D, 8);
            EXPECT_EQ(g.zCompare3D, 8);
            // The bracket leaves the Z enable switches as the program set them.
            EXPECT_EQ(g.zEnable2D, before.zEnable2D);
            EXPECT_EQ(g.zEnable3D, before.zEnable3D);
            // A nonzero write mode draws at depth 0.9, and mode 0 at 0.0.
            EXPECT_EQ(g.depth2D, writeMode != 0 ? 0.9f : 0.0f);
            EXPECT_EQ(count("ApplyBlendMode"), c.blends);
            if (c.blends != 0) {
                // The first blend call carries the depth-only mode as 8 with parameter 255.
                EXPECT_EQ(QnTest::CallsOf("ApplyBlendMode")[0].args, QnTest::HwPack(8, 255));
            }
            EXPECT_EQ(count("ApplyAlphaTest"), c.alphaTests);
            if (c.alphaTests != 0) {
                EXPECT_EQ(QnTest::CallsOf("ApplyAlphaTest")[0].args, QnTest::HwPack(5, 0));
            }
            EXPECT_EQ(count("FlushVertexBatch"), c.flushes);
            // The flag is set only in the cases where a Z write or comparison differs. A blend
            // change alone leaves it at 0.
            EXPECT_EQ(g.drawSettingsChanged, c.changed);

            QnTest::RecordingState().calls.clear();
            ASSERT_EQ(EndZBufferDraw(), 0);
            EXPECT_EQ(ReadSettings(), before);
            // Only what the bracket changed goes back through the device.
            EXPECT_EQ(count("ApplyBlendMode"), c.blends);
            EXPECT_EQ(count("ApplyAlphaTest"), c.alphaTests);
            // When Begin flushed nothing, End must not flush either.
            if (c.flushes == 0) {
                EXPECT_EQ(count("FlushVertexBatch"), 0u);
            }
        }
}

TEST_F(ZBufferDraw, TheSavedBlendParameterAndAlphaTestComeBackOnTheDevice)
{
    QnTest::RecordingDeviceScope device(2);
    SetProgramSettings();
    QnTest::RecordingState().calls.clear();
    // One member call, so the recorder holds exactly one bracket's state changes.
    EXPECT_EQ(DrawCircleToZBuffer(160, 120, 50, 1, 0), 0);
    std::vector<std::string> states;
    for (const QnTest::HwCall &call : QnTest::RecordingState().calls)
        if (call.op == "ApplyBlendMode" || call.op == "ApplyAlphaTest") {
            std::string text = call.op;
            // Arguments are cast to signed before printing, so negative values read as such.
            for (uint64_t a : call.args) text += " " + std::to_string(static_cast<int64_t>(a));
            states.push_back(text);
        }
    // Into depth-only drawing, then back in the reverse order.
    EXPECT_EQ(states, (std::vector<std::string>{"ApplyBlendMode 8 255", "ApplyAlphaTest 5 0", "ApplyAlphaTest 2 10",
                                                "ApplyBlendMode 2 77"}));
}

// ---- Formatted text ----------------------------------------------------------------------------------

class ZBufferFormattedText : public testing::Test {
protected:
    void SetUp() override
    {
        // The formatted-text tests draw to the back screen with the full clip area.
        ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
        ASSERT_EQ(ResetDrawClipRect(), 0);
        SetDefaultSettings();
        // Draws are captured by the pretend device for the lifetime of this object, and TearDown
        // releases it.
        device_ = std::make_unique<QnTest::PretendGraphDevice>();
        font_ = CreateFontToHandleW(MonoFace, 12, -1, FONT_TYPE_PLAIN_EDGE, 0);
        ASSERT_GT(font_, 0);
        // The fixture stops unless the font record's textureCache is 1.
        ASSERT_EQ(LookupFontRecord(font_)->textureCache, 1);
    }
    void TearDown() override
    {
        if (font_ > 0) DeleteFontHandle(font_);
        device_.reset();
        SetDefaultSettings();
    }
    // What reached the device, as text, and forgotten.
    static std::vector<std::string> TakeDraws()
    {
        std::vector<std::string> seen;
        for (const QnTest::GraphDraw &d : QnTest::GraphDevice().draws) {
            // Each draw is reduced to its operation, brightness, transparency flag, source corner
            // and positions, so two draw lists compare as strings.
            std::string text = d.op + " bright " + std::to_string(d.bright) + " trans " + std::to_string(d.transFlag) +
                               " source " + std::to_string(d.source.left) + "," + std::to_string(d.source.top) + " at";
            for (float v : d.at) text += " " + std::to_string(v);
            seen.push_back(text);
        }
        // Clearing the list makes the next call see only the draws made after it.
        QnTest::GraphDevice().draws.clear();
        return seen;
    }
    // The plain text draw the formatted member stands for, inside the same
    // bracket.
    std::vector<std::string> Reference(int x, const std::string &text)
    {
        // Draws left from earlier calls are discarded before the reference is drawn.
        TakeDraws();
        // Write mode 0 with the white plain draw inside the bracket matches what the formatted
        // member is given.
        BeginZBufferDraw(0);
        DrawFontText(x, 0, text.c_str(), PackScreenColor(255, 255, 255), font_, 0, 0);
        EndZBufferDraw();
        return TakeDraws();
    }

    int font_ = -1;

private:
    std::unique_ptr<QnTest::PretendGraphDevice> device_;
};

TEST_F(ZBufferFormattedText, TheFormattedTextReachesTheTextLayerAsThePlainDrawWouldGiveIt)
{
    const std::vector<std::string> expected = Reference(0, "7-ab");
    ASSERT_FALSE(expected.empty());
    // Two texts that differ in one character give different draws, so an equal result below means
    // the same text was drawn.
    EXPECT_NE(Reference(0, "7-ac"), expected) << "the draws tell texts apart";

    // "%d-%s" with 7 and "ab" forms "7-ab", the reference text.
    EXPECT_EQ(DrawFontFormatToZBuffer(0, 0, font_, 0, "%d-%s", 7, "ab"), 0);
    EXPECT_EQ(TakeDraws(), expected);
}

TEST_F(ZBufferFormattedText, ALongResultIsCutAt2047Bytes)
{
    // Drawn so far left that the last kept characters, and anything after
    // them, land on the screen.
    const int advance = MeasureFontTextWidth("a", 1, font_);
    ASSERT_GT(advance, 0);
    // Character i sits at x + i * advance, so character 2040 lands at screen x 0. Kept characters
    // 2040..2046 are then on screen, and a first extra character would sit at 7 * advance.
    const int x = -2040 * advance;
    const std::string kept(2047, 'a');
    // 5000 bytes in all: 2047 'a' characters followed by 2953 'b' characters.
    const std::string whole = kept + std::string(5000 - 2047, 'b');
    const std::vector<std::string> expected = Reference(x, kept);
    ASSERT_FALSE(expected.empty());
    // One more character changes the draws, so the cut point shows in the output.
    EXPECT_NE(Reference(x, kept + "b"), expected) << "one character more shows";

    // The formatted member must draw exactly the first 2047 bytes of the 5000-byte result.
    EXPECT_EQ(DrawFontFormatToZBuffer(x, 0, font_, 0, "%s", whole.c_str()), 0);
    EXPECT_EQ(TakeDraws(), expected);
}
