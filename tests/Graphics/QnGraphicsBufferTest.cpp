// Vertex and index buffers inside the library started in software: creation
// and its refusals with their log entries, the system copy's place and the
// writes' range checks on the software renderer; with the recording back end
// as Direct3D 9 and 11, the device-buffer calls, failures that leave nothing
// behind, and what the buffer draws hand to their dispatchers.

#include "QnGraphicsPatternGraph.h"
#include "QnGraphicsRecordedCalls.h"
#include "QnLogCapture.h"

#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphicsBuffer.h"
#include "Graphics/QnGraphicsState.h"
#include "Base/QnHandle.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace Quarn;

namespace {

// Counts the live handles of one type in its manager, so a refused creation can be shown to leave
// no handle behind.
int LiveBuffers(HandleType type) { return HandleTypeManagers[type].count; }

// Byte i is seed + 7·i, kept to 8 bits. Seed 3 gives 3, 10, 17 and so on, and seed 90 gives 90, 97
// and so on. Different seeds give different contents, so a memcmp can tell one write's bytes from
// another's.
std::vector<uint8_t> Bytes(size_t count, uint8_t seed)
{
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
    return bytes;
}

using QnTest::AnyDrawCall;
using QnTest::CallsOf;

// Every test here can leave buffers, graphs and the shader flag behind. TearDown deletes both
// buffer types and all graphs, and clears shaderPipeline so its setting doesn't carry into the
// next test.
class Buffers : public testing::Test {
protected:
    void TearDown() override
    {
        DeleteAllVertexBufferHandles();
        DeleteAllIndexBufferHandles();
        ReleaseAllGraphs(0);
        // The shaderPipeline flag decides whether vertex type 1 is accepted, and the creation test
        // turns it on.
        GraphicsState.shaderPipeline = 0;
    }
};

// Buffers and a 16 x 16 graph with device textures, drawn through the
// recording back end as Direct3D 9 (1) or 11 (2).
class BuffersHardware : public Buffers, public testing::WithParamInterface<int> {
protected:
    // The graph is made at 16-bit depth before the recording scope opens. Then its image's
    // software request is cleared. The calls recorded while making the graph and opening the scope
    // are dropped, so each test's CallsOf sees only its own calls.
    void SetUp() override
    {
        SetNewGraphColorDepth(16);
        graph_ = QnTest::MakePatternGraph(16, 16);
        ASSERT_GT(graph_, 0);
        device_ = std::make_unique<QnTest::RecordingDeviceScope>(GetParam());
        LookupLoadedGraph(graph_)->image->request.software = 0;
        QnTest::RecordingState().calls.clear();
    }
    // The flag goes back only if the graph still exists, because the lookup may return null. This
    // happens before Buffers::TearDown releases all graphs, and the device scope closes before
    // that base cleanup runs.
    void TearDown() override
    {
        if (GRAPHDATA *g = LookupLoadedGraph(graph_)) g->image->request.software = 1;
        device_.reset();
        Buffers::TearDown();
    }
    // The kind, 1 or 2, is part of the key for the recording state's effects and answers, so a
    // forced result applies to one back end only.
    int Kind() const { return GetParam(); }

    int graph_ = -1;
    std::unique_ptr<QnTest::RecordingDeviceScope> device_;
};

// Each TEST_P below runs twice, once per back end, named by BackEndKindName.
INSTANTIATE_TEST_SUITE_P(BothBackEnds, BuffersHardware, testing::Values(1, 2), QnTest::BackEndKindName);

} // namespace

// ---- Creation --------------------------------------------------------------------------------------

TEST_F(Buffers, BadTypesAndCountsAreRefusedAndLeaveNoHandle)
{
    // Each case's lambda must return -1. Its log is the one entry expected, or null for none. For
    // "bytes past int", 44,739,242 vertices × 48 bytes comes to 2,147,483,616, which is 31 short
    // of INT32_MAX. The record's own size and alignment take the total past int, and the refusal
    // is logged as a failed allocation.
    struct Case {
        const char *name;
        std::function<int()> create;
        const wchar_t *log;   // null: no entry
    } cases[] = {
        {"vertex type 2", [] { return CreateVertexBufferHandle(100, 2); }, L"頂点タイプの値が不正です\n"},
        {"index type 3", [] { return CreateIndexBufferHandle(10, 3); }, L"インデックスタイプの値が不正です\n"},
        {"vertex type 1 without shaders", [] { return CreateVertexBufferHandle(100, 1); }, nullptr},
        {"count 0", [] { return CreateVertexBufferHandle(0, 0); }, nullptr},
        {"count -1", [] { return CreateIndexBufferHandle(-1, 0); }, nullptr},
        {"bytes past int", [] { return CreateVertexBufferHandle(INT32_MAX / 48, 0); }, L"メモリの確保に失敗しました\n"},
        {"in a load", [] { return CreateIndexBufferInLoad(10, 7, 1); }, L"インデックスタイプの値が不正です\n"},
    };
    // Both handle counts are taken before each case, so a refusal that still left a handle of
    // either type shows up.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QnTest::LogCapture log;
        const int vertexBuffers = LiveBuffers(HANDLE_TYPE_VERTEX_BUFFER);
        const int indexBuffers = LiveBuffers(HANDLE_TYPE_INDEX_BUFFER);
        EXPECT_EQ(c.create(), -1);
        EXPECT_EQ(LiveBuffers(HANDLE_TYPE_VERTEX_BUFFER), vertexBuffers);
        EXPECT_EQ(LiveBuffers(HANDLE_TYPE_INDEX_BUFFER), indexBuffers);
        const std::vector<std::wstring> entries = log.entries();
        // A null log demands silence. Otherwise there must be exactly one entry with exactly that
        // text.
        if (c.log == nullptr) {
            EXPECT_TRUE(entries.empty());
        } else {
            ASSERT_EQ(entries.size(), 1u);
            EXPECT_EQ(entries[0], c.log);
        }
    }
    // With the shader pipeline on, type 1 is accepted, and its stride is 88 bytes against 48 for
    // type 0.
    GraphicsState.shaderPipeline = 1;
    const int shaderBuffer = CreateVertexBufferHandle(4, 1);
    ASSERT_NE(shaderBuffer, -1);
    EXPECT_EQ(LookupVertexBuffer(shaderBuffer)->stride, 88);
}

TEST_F(Buffers, TheSystemCopyIsAlignedInsideTheRecord)
{
    // Handle, then the element size and count the record must report. Vertex type 0 has a stride
    // of 48, while index types 0 and 1 use 2 and 4 bytes. The two InLoad cases check that the load
    // paths lay the record out the same way.
    struct Case {
        int handle;
        int size, count;
    } cases[] = {
        {CreateVertexBufferHandle(100, 0), 48, 100},
        {CreateIndexBufferHandle(10, 0), 2, 10},
        {CreateIndexBufferInLoad(7, 1, 1), 4, 7},
        {CreateVertexBufferInLoad(3, 0, 0), 48, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size);
        ASSERT_NE(c.handle, -1);
        // Found by the lookups that refuse loading handles: the loads have ended.
        const VERTEXBUFFERDATA *v = LookupVertexBuffer(c.handle);
        // A handle the vertex lookup refuses is taken as an index buffer. Its record is read as a
        // HandleHeader at its start, the same place the vertex record keeps &v->header.
        const HandleHeader *header = v != nullptr ? &v->header : reinterpret_cast<const HandleHeader *>(LookupIndexBuffer(c.handle));
        ASSERT_NE(header, nullptr);
        const uintptr_t record = reinterpret_cast<uintptr_t>(header);
        uintptr_t copy = 0;
        size_t fixed = 0;
        if (v != nullptr) {
            EXPECT_EQ(v->stride, c.size);
            EXPECT_EQ(v->count, c.count);
            EXPECT_EQ(v->objectSlot, &v->deviceObject);
            copy = reinterpret_cast<uintptr_t>(v->systemCopy);
            fixed = sizeof(VERTEXBUFFERDATA);
        } else {
            const INDEXBUFFERDATA *i = LookupIndexBuffer(c.handle);
            ASSERT_NE(i, nullptr);
            EXPECT_EQ(i->size, c.size);
            EXPECT_EQ(i->count, c.count);
            EXPECT_EQ(i->objectSlot, &i->deviceObject);
            copy = reinterpret_cast<uintptr_t>(i->systemCopy);
            fixed = sizeof(INDEXBUFFERDATA);
        }
        // The system copy is 32-byte aligned and starts within 32 bytes after the fixed record.
        // The record's size covers the copy's end. For 100 vertices that is the copy's offset plus
        // 4,800 bytes.
        EXPECT_EQ(copy % 32, 0u);
        EXPECT_GE(copy, record + fixed);
        EXPECT_LT(copy, record + fixed + 32);
        EXPECT_GE(static_cast<uintptr_t>(header->recordSize), copy - record + size_t(c.size) * c.count);
    }
}

// ---- Writing -------------------------------------------------------------------------------------------

TEST_F(Buffers, WritesCopyInsideTheRangeAndRefuseEverythingElse)
{
    // A 100-vertex buffer is filled whole first, so the later memcmp checks compare known bytes.
    const int vb = CreateVertexBufferHandle(100, 0);
    ASSERT_NE(vb, -1);
    const std::vector<uint8_t> data = Bytes(48 * 10, 3);
    ASSERT_EQ(WriteVertexBufferData(0, Bytes(48 * 100, 90).data(), 100, vb), 0);
    // First 90 plus 10 ends exactly at 100 and is accepted. The "past the end" case below starts
    // at 91 and reaches 101.
    EXPECT_EQ(WriteVertexBufferData(90, data.data(), 10, vb), 0);
    const auto *copy = static_cast<const uint8_t *>(LookupVertexBuffer(vb)->systemCopy);
    EXPECT_EQ(std::memcmp(copy + 90 * 48, data.data(), data.size()), 0);
    // The snapshot lets every refused write below be shown to leave the system copy untouched.
    const std::vector<uint8_t> before(copy, copy + 48 * 100);

    const struct {
        const char *name;
        int first, count;
        const void *source;
    } refused[] = {
        {"past the end", 91, 10, data.data()}, {"negative count", 0, -1, data.data()},
        {"negative first", -1, 10, data.data()}, {"null source", 0, 10, nullptr},
        {"sum past int", INT32_MAX, 10, data.data()},
    };
    // INT32_MAX + 10 would overflow an int, so the sum case tests that the range check doesn't
    // wrap into an accepted range.
    for (const auto &c : refused) {
        EXPECT_EQ(WriteVertexBufferData(c.first, c.source, c.count, vb), -1) << c.name;
        EXPECT_EQ(std::memcmp(copy, before.data(), before.size()), 0) << c.name;
    }
    EXPECT_EQ(WriteVertexBufferData(0, data.data(), 1, vb + 1), -1);
    // Lookups are typed, so a live vertex buffer handle is refused by the index write.
    EXPECT_EQ(WriteIndexBufferData(0, data.data(), 1, vb), -1) << "a vertex buffer is no index buffer";

    // The restore after a device loss: the whole copy onto itself.
    EXPECT_EQ(WriteVertexBufferData(0, copy, 100, vb), 0);
    EXPECT_EQ(std::memcmp(copy, before.data(), before.size()), 0);

    // Type 1 indices are 4 bytes each. Writing 4 at slot 2 fills slots 2 to 5 of 6, which is 16
    // bytes, and first 3 plus 4 reaches 7, past the 6 slots.
    const int ib = CreateIndexBufferHandle(6, 1);
    const uint32_t indices[6] = {5, 4, 3, 2, 1, 0};
    ASSERT_EQ(WriteIndexBufferData(2, indices, 4, ib), 0);
    EXPECT_EQ(std::memcmp(static_cast<const uint32_t *>(LookupIndexBuffer(ib)->systemCopy) + 2, indices, 16), 0);
    EXPECT_EQ(WriteIndexBufferData(3, indices, 4, ib), -1);
}

// Deletion goes through typed lookups. A graph handle or a vertex buffer passed to the index
// delete is refused and survives. A second delete of the same handle finds nothing, and each
// DeleteAll clears only its own type.
TEST_F(Buffers, DeletionIsTypedAndDeleteAllEmptiesTheType)
{
    const int graph = QnTest::MakePatternGraph(8, 8);
    ASSERT_GT(graph, 0);
    EXPECT_EQ(DeleteVertexBufferHandle(graph), -1);
    EXPECT_NE(LookupLoadedGraph(graph), nullptr);
    const int buffers[3] = {CreateVertexBufferHandle(4, 0), CreateVertexBufferHandle(5, 0), CreateIndexBufferHandle(3, 0)};
    EXPECT_EQ(DeleteIndexBufferHandle(buffers[0]), -1);
    EXPECT_EQ(DeleteVertexBufferHandle(buffers[0]), 0);
    EXPECT_EQ(LookupVertexBuffer(buffers[0]), nullptr);
    EXPECT_EQ(DeleteVertexBufferHandle(buffers[0]), -1);
    DeleteAllVertexBufferHandles();
    EXPECT_EQ(LookupVertexBuffer(buffers[1]), nullptr);
    EXPECT_NE(LookupIndexBuffer(buffers[2]), nullptr);
    DeleteAllIndexBufferHandles();
    EXPECT_EQ(LookupIndexBuffer(buffers[2]), nullptr);
}

// The software renderer returns 0 for draws whose handles check out, yet still refuses the wrong
// buffer type and a graph that was released.
TEST_F(Buffers, TheSoftwareRendererDrawsNothing)
{
    const int graph = QnTest::MakePatternGraph(8, 8);
    const int vb = CreateVertexBufferHandle(100, 0);
    const int ib = CreateIndexBufferHandle(30, 0);
    ASSERT_NE(vb, -1);
    ASSERT_NE(ib, -1);
    EXPECT_EQ(DrawVertexBuffer3D(vb, 4, graph, 1), 0);
    EXPECT_EQ(DrawVertexBufferTriangles3D(vb, UNTEXTURED_GRAPH, 0), 0);
    EXPECT_EQ(DrawIndexedVertexBufferTriangles3D(vb, ib, graph, 0), 0);
    EXPECT_EQ(DrawVertexBufferTrianglesUserShader3D(vb), 0);
    EXPECT_EQ(DrawIndexedVertexBufferTrianglesUserShader3D(vb, ib), 0);
    EXPECT_EQ(DrawVertexBuffer3D(ib, 4, graph, 1), -1);
    EXPECT_EQ(DrawIndexedVertexBuffer3D(vb, vb, 4, graph, 1), -1);
    ReleaseGraph(graph);
    EXPECT_EQ(DrawVertexBuffer3D(vb, 4, graph, 1), -1);
}

// ---- The device buffers -------------------------------------------------------------------------------------

TEST_P(BuffersHardware, CreationMakesTheDeviceBufferWithTheRecordFilledIn)
{
    std::vector<int> seen;
    // The effect runs when the creation call is recorded and reads the record passed as args[0].
    // It shows type, stride, count and objectSlot are already set before the device buffer is
    // made. The final 1 means objectSlot points at the record's own deviceObject.
    QnTest::RecordingState().effects[{Kind(), "CreateVertexBufferObject"}] = [&] {
        const auto *r = reinterpret_cast<const VERTEXBUFFERDATA *>(QnTest::RecordingState().calls.back().args[0]);
        seen = {r->type, r->stride, r->count, r->objectSlot == &r->deviceObject};
    };
    const int vb = CreateVertexBufferHandle(100, 0);
    ASSERT_NE(vb, -1);
    EXPECT_EQ(CallsOf("CreateVertexBufferObject").size(), 1u);
    EXPECT_EQ(seen, (std::vector<int>{0, 48, 100, 1}));

    // A failing device buffer: -1, and the record's delete callback releases it.
    QnTest::RecordingState().answers[{Kind(), "CreateIndexBufferObject"}] = -1;
    const int indexBuffers = LiveBuffers(HANDLE_TYPE_INDEX_BUFFER);
    QnTest::RecordingState().calls.clear();
    EXPECT_EQ(CreateIndexBufferHandle(10, 0), -1);
    EXPECT_EQ(LiveBuffers(HANDLE_TYPE_INDEX_BUFFER), indexBuffers);
    EXPECT_EQ(CallsOf("ReleaseIndexBufferObject").size(), 1u);

    // Deleting releases the device buffer of the record being deleted.
    QnTest::RecordingState().calls.clear();
    // The record's address is taken before deletion, since the lookup fails afterwards. The
    // release call must receive that same record.
    const uint64_t record = QnTest::HwBits(LookupVertexBuffer(vb));
    ASSERT_EQ(DeleteVertexBufferHandle(vb), 0);
    ASSERT_EQ(CallsOf("ReleaseVertexBufferObject").size(), 1u);
    EXPECT_EQ(CallsOf("ReleaseVertexBufferObject")[0].args[0], record);
}

TEST_P(BuffersHardware, AFailingDeviceUpdateLeavesTheSystemCopy)
{
    const int vb = CreateVertexBufferHandle(10, 0);
    ASSERT_NE(vb, -1);
    const std::vector<uint8_t> first = Bytes(480, 1), second = Bytes(480, 2);
    ASSERT_EQ(WriteVertexBufferData(0, first.data(), 10, vb), 0);
    const auto updates = CallsOf("UpdateVertexBufferObject");
    ASSERT_EQ(updates.size(), 1u);
    // The update receives the record, the first vertex, the caller's own source pointer rather
    // than the system copy, and the count.
    EXPECT_EQ(updates[0].args, (std::vector<uint64_t>{QnTest::HwBits(LookupVertexBuffer(vb)), 0,
                                                      QnTest::HwBits(first.data()), 10}));
    // The device update is forced to fail. The write returns -1, and the system copy still holds
    // the first bytes rather than the second.
    QnTest::RecordingState().answers[{Kind(), "UpdateVertexBufferObject"}] = -1;
    EXPECT_EQ(WriteVertexBufferData(0, second.data(), 10, vb), -1);
    EXPECT_EQ(std::memcmp(LookupVertexBuffer(vb)->systemCopy, first.data(), 480), 0);
}

// ---- Drawing -------------------------------------------------------------------------------------------------

TEST_P(BuffersHardware, WholeBufferDrawsPassTheBuffersCounts)
{
    const int vb = CreateVertexBufferHandle(100, 0);
    const int ib = CreateIndexBufferHandle(30, 0);
    ASSERT_NE(vb, -1);
    ASSERT_NE(ib, -1);
    // The record and graph addresses, as bits, are what the non-shader dispatchers receive in
    // place of handles.
    const uint64_t v = QnTest::HwBits(LookupVertexBuffer(vb)), i = QnTest::HwBits(LookupIndexBuffer(ib));
    const uint64_t g = QnTest::HwBits(LookupLoadedGraph(graph_));
    QnTest::RecordingState().calls.clear();
    // The first draw's result must equal the recording's default for that dispatcher, and the
    // other draws only need a non-negative result.
    EXPECT_EQ(DrawIndexedVertexBuffer3D(vb, ib, 4, graph_, 1),
              QnTest::HwDefaultResult<int>(Kind(), "DrawIndexedVertexBuffer3D"));
    EXPECT_GE(DrawIndexedVertexBufferTriangles3D(vb, ib, UNTEXTURED_GRAPH, 0), 0);
    EXPECT_GE(DrawVertexBufferTriangles3D(vb, graph_, 1), 0);
    EXPECT_GE(DrawVertexBufferRange3D(vb, 2, 90, 10, graph_, 0), 0);
    EXPECT_GE(DrawIndexedVertexBufferRange3D(vb, ib, 4, 10, 5, 80, 3, 27, graph_, 0), 0);
    // Whole-buffer draws fill in first vertex 0, vertex count 100, first index 0 and index count
    // 30. The Triangles forms pass primitive type 4, UNTEXTURED_GRAPH reaches the dispatcher as
    // graph 0, and the range form's arguments pass through unchanged.
    const std::vector<std::vector<uint64_t>> indexed = {{v, i, 4, 0, 0, 100, 0, 30, g, 1},
                                                        {v, i, 4, 0, 0, 100, 0, 30, 0, 0},
                                                        {v, i, 4, 10, 5, 80, 3, 27, g, 0}};
    std::vector<std::vector<uint64_t>> seen;
    for (const auto &call : CallsOf("DrawIndexedVertexBuffer3D")) seen.push_back(call.args);
    EXPECT_EQ(seen, indexed);
    // DrawVertexBufferTriangles3D arrives as DrawVertexBuffer3D with type 4 over all 100 vertices.
    // The range draw keeps its 2, 90 and 10.
    const std::vector<std::vector<uint64_t>> plain = {{v, 4, 0, 100, g, 1}, {v, 2, 90, 10, g, 0}};
    seen.clear();
    for (const auto &call : CallsOf("DrawVertexBuffer3D")) seen.push_back(call.args);
    EXPECT_EQ(seen, plain);

    // The program's shaders get the handles themselves.
    QnTest::RecordingState().calls.clear();
    EXPECT_GE(DrawVertexBufferTrianglesUserShader3D(vb), 0);
    EXPECT_GE(DrawIndexedVertexBufferUserShader3D(vb, ib, 5), 0);
    EXPECT_GE(DrawIndexedVertexBufferRangeUserShader3D(vb, ib, 4, 0, 0, 100, 27, 3), 0);
    ASSERT_EQ(CallsOf("DrawVertexBufferUserShader3D").size(), 1u);
    EXPECT_EQ(CallsOf("DrawVertexBufferUserShader3D")[0].args,
              (std::vector<uint64_t>{uint64_t(vb), 4, 0, 100}));
    ASSERT_EQ(CallsOf("DrawIndexedVertexBufferUserShader3D").size(), 2u);
    EXPECT_EQ(CallsOf("DrawIndexedVertexBufferUserShader3D")[0].args,
              (std::vector<uint64_t>{uint64_t(vb), uint64_t(ib), 5, 0, 0, 100, 0, 30}));
}

TEST_P(BuffersHardware, BadHandlesRangesAndTypesReachNoDispatcher)
{
    const int vb = CreateVertexBufferHandle(100, 0);
    const int ib = CreateIndexBufferHandle(30, 0);
    const int g = graph_;
    // Each case is refused before any dispatcher runs, so nothing at all is recorded. For example,
    // 91 plus 10 passes 100 vertices, 28 plus 3 passes 30 indices, and 0 plus 31 passes 30 indices
    // in the shader form.
    const std::vector<std::pair<const char *, std::function<int()>>> refused = {
        {"bad graph and bad buffer", [&] { return DrawVertexBuffer3D(ib, 4, 12345, 0); }},
        {"bad vertex buffer", [&] { return DrawVertexBuffer3D(ib, 4, g, 0); }},
        {"bad index buffer", [&] { return DrawIndexedVertexBuffer3D(vb, vb, 4, g, 0); }},
        {"vertex range past the end", [&] { return DrawVertexBufferRange3D(vb, 4, 91, 10, g, 0); }},
        {"negative first", [&] { return DrawVertexBufferRange3D(vb, 4, -1, 10, g, 0); }},
        {"index range past the end", [&] { return DrawIndexedVertexBufferRange3D(vb, ib, 4, 0, 0, 100, 28, 3, g, 0); }},
        {"vertices past the end", [&] { return DrawIndexedVertexBufferRange3D(vb, ib, 4, 50, 1, 50, 0, 3, g, 0); }},
        {"shader range past the end", [&] { return DrawVertexBufferRangeUserShader3D(vb, 4, 0, 101); }},
        {"shader bad index buffer", [&] { return DrawIndexedVertexBufferUserShader3D(vb, -1, 4); }},
        {"shader indexed range", [&] { return DrawIndexedVertexBufferRangeUserShader3D(vb, ib, 4, 0, 0, 100, 0, 31); }},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.first);
        QnTest::RecordingState().calls.clear();
        EXPECT_EQ(c.second(), -1);
        EXPECT_TRUE(QnTest::RecordingState().calls.empty());
    }
    // Primitive types 0 and 7 return 0, but no draw reaches a dispatcher, which separates them
    // from refusals that return -1.
    for (int type : {0, 7}) {
        QnTest::RecordingState().calls.clear();
        EXPECT_EQ(DrawVertexBuffer3D(vb, type, g, 0), 0);
        EXPECT_EQ(DrawIndexedVertexBufferUserShader3D(vb, ib, type), 0);
        EXPECT_FALSE(AnyDrawCall());
    }
}
