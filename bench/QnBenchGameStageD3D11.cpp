// Game stage on Direct3D 11 against a hand-written Direct3D 11 frame: the
// game-stage frame (QnBenchGameStageFrame.h) drawn by the engine, and the
// same frame's draws sent straight to the device. One engine frame is
// recorded through the wrappers' observer: at every Draw the device's bound
// state is read back (shaders, layout, views, samplers, blend, rasteriser
// and depth states, targets, viewport, the bound constant buffers' bytes and
// the drawn vertices' bytes), and clears, copies and the present are noted
// in order. The reference replays that list as a renderer written for this
// one frame would: every vertex of the frame in one buffer through one Map
// (discard), constant buffers made once, neighbouring draws of the same
// state joined into one Draw, and a state set only where it differs from the
// draw before; at the end it puts back what the engine had bound, so that
// the engine's own copy of the bound state stays true. Both sides alternate
// in the same run. Also prints the engine's device calls per frame (draws,
// maps and buffer updates, state calls) beside the reference's, and whether
// the replayed frame leaves the same picture on the back screen.
//
// Runs in the game's folder with its archive.

#include "QnBench.h"
#include "QnBenchGame.h"
#include "QnBenchGameStageFrame.h"
#include "Windows/D3D11/QnD3D11State.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace Quarn;

constexpr int VIEW_SLOTS = 16;
constexpr int SAMPLER_SLOTS = 16;
constexpr int CONSTANT_SLOTS = 14;
constexpr int TARGET_SLOTS = 4;
constexpr int FRAMES_PER_ROUND = 10;

// Everything a draw of the 2D kinds depends on, as pointers and values;
// constant buffers as indices of their recorded contents (-1: none).
struct DrawState {
    D3D11_PRIMITIVE_TOPOLOGY topology;
    ID3D11InputLayout *layout;
    ID3D11VertexShader *vertexShader;
    ID3D11PixelShader *pixelShader;
    int32_t vertexConstants[CONSTANT_SLOTS];
    int32_t pixelConstants[CONSTANT_SLOTS];
    ID3D11ShaderResourceView *views[VIEW_SLOTS];
    ID3D11SamplerState *samplers[SAMPLER_SLOTS];
    ID3D11BlendState *blend;
    FLOAT blendFactor[4];
    UINT sampleMask;
    ID3D11RasterizerState *rasterizer;
    ID3D11DepthStencilState *depth;
    UINT stencilRef;
    ID3D11RenderTargetView *targets[TARGET_SLOTS];
    ID3D11DepthStencilView *depthView;
    D3D11_VIEWPORT viewport;
    ID3D11Buffer *vertexBuffer;   // the engine's, kept for the state put back at the end
    UINT stride, offset;
};

enum class OpKind { Draw, Clear, Copy, Present };

struct Op {
    OpKind kind;
    int32_t state;        // Draw: index into the states
    UINT count, first;    // Draw: vertices, first vertex in the frame's buffer
    ID3D11RenderTargetView *view;   // Clear
    FLOAT color[4];
    ID3D11Resource *destination, *source;   // Copy
    IDXGISwapChain *swapChain;              // Present
    UINT interval, flags;
};

struct DeviceCalls {
    int draws = 0, maps = 0, updates = 0, stateCalls = 0;
};

struct RecordingRecord {
    bool on = false;
    std::vector<DrawState> states;
    std::vector<Op> ops;
    std::vector<unsigned char> vertices;
    std::vector<std::vector<unsigned char>> constants;
    std::vector<IUnknown *> held;   // references the Get methods handed out
    std::map<std::string, int> calls;   // every method the engine called, and how often
    int unreplayed = 0;                 // calls that change pictures but are not replayed
    DeviceCalls counted;
};

RecordingRecord Recording;

ID3D11Device *Device() { return D3D11DeviceState.device; }
ID3D11DeviceContext *Context() { return D3D11DeviceState.context; }

template <class T> void Hold(T *object)
{
    if (object != nullptr) Recording.held.push_back(object);
}

// The bytes of a buffer as the device holds them now, through a staging copy.
std::vector<unsigned char> ReadBuffer(ID3D11Buffer *buffer)
{
    D3D11_BUFFER_DESC desc = {};
    buffer->GetDesc(&desc);
    D3D11_BUFFER_DESC stagingDesc = {desc.ByteWidth, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ, 0, 0};
    ID3D11Buffer *staging = nullptr;
    std::vector<unsigned char> bytes;
    if (Device()->CreateBuffer(&stagingDesc, nullptr, &staging) != S_OK) return bytes;
    Context()->CopyResource(staging, buffer);
    D3D11_MAPPED_SUBRESOURCE mapped = {};
    if (Context()->Map(staging, 0, D3D11_MAP_READ, 0, &mapped) == S_OK) {
        const auto *p = static_cast<const unsigned char *>(mapped.pData);
        bytes.assign(p, p + desc.ByteWidth);
        Context()->Unmap(staging, 0);
    }
    staging->Release();
    return bytes;
}

int32_t ConstantIndex(ID3D11Buffer *buffer)
{
    if (buffer == nullptr) return -1;
    std::vector<unsigned char> bytes = ReadBuffer(buffer);
    for (size_t i = 0; i < Recording.constants.size(); ++i)
        if (Recording.constants[i] == bytes) return int32_t(i);
    Recording.constants.push_back(std::move(bytes));
    return int32_t(Recording.constants.size() - 1);
}

DrawState ReadState()
{
    ID3D11DeviceContext *c = Context();
    DrawState s;
    std::memset(&s, 0, sizeof s);
    c->IAGetPrimitiveTopology(&s.topology);
    c->IAGetInputLayout(&s.layout);
    Hold(s.layout);
    c->VSGetShader(&s.vertexShader, nullptr, nullptr);
    Hold(s.vertexShader);
    c->PSGetShader(&s.pixelShader, nullptr, nullptr);
    Hold(s.pixelShader);
    ID3D11Buffer *vs[CONSTANT_SLOTS] = {}, *ps[CONSTANT_SLOTS] = {};
    c->VSGetConstantBuffers(0, CONSTANT_SLOTS, vs);
    c->PSGetConstantBuffers(0, CONSTANT_SLOTS, ps);
    for (int i = 0; i < CONSTANT_SLOTS; ++i) {
        s.vertexConstants[i] = ConstantIndex(vs[i]);
        s.pixelConstants[i] = ConstantIndex(ps[i]);
        Hold(vs[i]);
        Hold(ps[i]);
    }
    c->PSGetShaderResources(0, VIEW_SLOTS, s.views);
    for (ID3D11ShaderResourceView *v : s.views) Hold(v);
    c->PSGetSamplers(0, SAMPLER_SLOTS, s.samplers);
    for (ID3D11SamplerState *v : s.samplers) Hold(v);
    c->OMGetBlendState(&s.blend, s.blendFactor, &s.sampleMask);
    Hold(s.blend);
    c->RSGetState(&s.rasterizer);
    Hold(s.rasterizer);
    c->OMGetDepthStencilState(&s.depth, &s.stencilRef);
    Hold(s.depth);
    c->OMGetRenderTargets(TARGET_SLOTS, s.targets, &s.depthView);
    for (ID3D11RenderTargetView *v : s.targets) Hold(v);
    Hold(s.depthView);
    UINT viewports = 1;
    c->RSGetViewports(&viewports, &s.viewport);
    c->IAGetVertexBuffers(0, 1, &s.vertexBuffer, &s.stride, &s.offset);
    Hold(s.vertexBuffer);
    return s;
}

int32_t StateIndex(const DrawState &s)
{
    for (size_t i = 0; i < Recording.states.size(); ++i)
        if (std::memcmp(&Recording.states[i], &s, sizeof s) == 0) return int32_t(i);
    Recording.states.push_back(s);
    return int32_t(Recording.states.size() - 1);
}

void RecordDraw(UINT count, UINT start)
{
    RecordingRecord &r = Recording;
    const DrawState s = ReadState();
    if (s.vertexBuffer == nullptr || s.stride == 0) {
        ++r.unreplayed;
        return;
    }
    const std::vector<unsigned char> bytes = ReadBuffer(s.vertexBuffer);
    const size_t from = size_t(s.offset) + size_t(start) * s.stride, length = size_t(count) * s.stride;
    if (from + length > bytes.size()) {
        ++r.unreplayed;
        return;
    }
    // The frame's buffer holds each draw's vertices at a multiple of its stride.
    const size_t at = (r.vertices.size() + s.stride - 1) / s.stride * s.stride;
    r.vertices.resize(at);
    r.vertices.insert(r.vertices.end(), bytes.begin() + ptrdiff_t(from), bytes.begin() + ptrdiff_t(from + length));
    DrawState stored = s;
    stored.vertexBuffer = nullptr;
    stored.offset = 0;
    Op op = {};
    op.kind = OpKind::Draw;
    op.state = StateIndex(stored);
    op.count = count;
    op.first = UINT(at / s.stride);
    r.ops.push_back(op);
}

void Observe(D3D11ApiCall &call)
{
    RecordingRecord &r = Recording;
    const std::string method = call.method;
    ++r.calls[method];
    DeviceCalls &n = r.counted;
    if (method == "Draw" || method == "DrawIndexed")
        ++n.draws;
    else if (method == "Map")
        ++n.maps;
    else if (method == "UpdateSubresource")
        ++n.updates;
    else if (method.find("Set") != std::string::npos)
        ++n.stateCalls;
    if (!r.on) return;
    const uintptr_t *a = call.arguments;
    Op op = {};
    if (method == "Draw") {
        RecordDraw(UINT(a[0]), UINT(a[1]));
    } else if (method == "ClearRenderTargetView") {
        op.kind = OpKind::Clear;
        op.view = reinterpret_cast<ID3D11RenderTargetView *>(a[0]);
        std::memcpy(op.color, reinterpret_cast<const FLOAT *>(a[1]), sizeof op.color);
        r.ops.push_back(op);
    } else if (method == "CopyResource") {
        op.kind = OpKind::Copy;
        op.destination = reinterpret_cast<ID3D11Resource *>(a[0]);
        op.source = reinterpret_cast<ID3D11Resource *>(a[1]);
        r.ops.push_back(op);
    } else if (method == "SwapChainPresent") {
        op.kind = OpKind::Present;
        op.swapChain = reinterpret_cast<IDXGISwapChain *>(a[0]);
        op.interval = UINT(a[1]);
        op.flags = UINT(a[2]);
        r.ops.push_back(op);
    } else if (method == "DrawIndexed" || method == "ClearDepthStencilView" || method == "CopySubresourceRegion" ||
               method == "ResolveSubresource") {
        ++r.unreplayed;
    }
}

// Neighbouring draws of one state whose vertices follow on in a list
// topology become one.
void JoinDraws(std::vector<Op> &ops)
{
    std::vector<Op> joined;
    for (const Op &op : ops) {
        if (!joined.empty() && op.kind == OpKind::Draw && joined.back().kind == OpKind::Draw &&
            joined.back().state == op.state && joined.back().first + joined.back().count == op.first) {
            const D3D11_PRIMITIVE_TOPOLOGY t = Recording.states[size_t(op.state)].topology;
            if (t == D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST || t == D3D11_PRIMITIVE_TOPOLOGY_LINELIST ||
                t == D3D11_PRIMITIVE_TOPOLOGY_POINTLIST) {
                joined.back().count += op.count;
                continue;
            }
        }
        joined.push_back(op);
    }
    ops = std::move(joined);
}

// The hand-written frame: its buffers, made once, and the state it last set.
struct ReplayRecord {
    ID3D11Buffer *vertexBuffer = nullptr;
    std::vector<ID3D11Buffer *> constants;
    DrawState end = {};   // what the engine had bound when its frame ended
    DeviceCalls counted;
};

bool MakeReplayBuffers(ReplayRecord &p)
{
    const RecordingRecord &r = Recording;
    const D3D11_BUFFER_DESC desc = {UINT(r.vertices.size()), D3D11_USAGE_DYNAMIC, D3D11_BIND_VERTEX_BUFFER,
                                    D3D11_CPU_ACCESS_WRITE, 0, 0};
    if (r.vertices.empty() || Device()->CreateBuffer(&desc, nullptr, &p.vertexBuffer) != S_OK) return false;
    for (const std::vector<unsigned char> &bytes : r.constants) {
        const D3D11_BUFFER_DESC c = {UINT(bytes.size()), D3D11_USAGE_IMMUTABLE, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
        const D3D11_SUBRESOURCE_DATA data = {bytes.data(), 0, 0};
        ID3D11Buffer *buffer = nullptr;
        if (Device()->CreateBuffer(&c, &data, &buffer) != S_OK) return false;
        p.constants.push_back(buffer);
    }
    return true;
}

void ReleaseReplayBuffers(ReplayRecord &p)
{
    if (p.vertexBuffer != nullptr) p.vertexBuffer->Release();
    for (ID3D11Buffer *b : p.constants) b->Release();
    p.vertexBuffer = nullptr;
    p.constants.clear();
}

// Sets what differs between two states (everything when `from` is null);
// ownBuffers: the replay's vertex and constant buffers instead of the
// engine's.
void SetState(ReplayRecord &p, const DrawState &to, const DrawState *from, bool ownBuffers)
{
    ID3D11DeviceContext *c = Context();
    int &calls = p.counted.stateCalls;
    const auto differs = [&](auto member) { return from == nullptr || std::memcmp(&(from->*member), &(to.*member), sizeof(to.*member)) != 0; };
    if (differs(&DrawState::topology)) c->IASetPrimitiveTopology(to.topology), ++calls;
    if (differs(&DrawState::layout)) c->IASetInputLayout(to.layout), ++calls;
    if (differs(&DrawState::vertexShader)) c->VSSetShader(to.vertexShader, nullptr, 0), ++calls;
    if (differs(&DrawState::pixelShader)) c->PSSetShader(to.pixelShader, nullptr, 0), ++calls;
    const auto constants = [&](const int32_t(&slots)[CONSTANT_SLOTS], auto set) {
        ID3D11Buffer *buffers[CONSTANT_SLOTS];
        for (int i = 0; i < CONSTANT_SLOTS; ++i) buffers[i] = slots[i] < 0 ? nullptr : p.constants[size_t(slots[i])];
        (c->*set)(0, CONSTANT_SLOTS, buffers);
        ++calls;
    };
    if (ownBuffers && differs(&DrawState::vertexConstants)) constants(to.vertexConstants, &ID3D11DeviceContext::VSSetConstantBuffers);
    if (ownBuffers && differs(&DrawState::pixelConstants)) constants(to.pixelConstants, &ID3D11DeviceContext::PSSetConstantBuffers);
    if (differs(&DrawState::views)) c->PSSetShaderResources(0, VIEW_SLOTS, to.views), ++calls;
    if (differs(&DrawState::samplers)) c->PSSetSamplers(0, SAMPLER_SLOTS, to.samplers), ++calls;
    if (differs(&DrawState::blend) || differs(&DrawState::blendFactor) || differs(&DrawState::sampleMask))
        c->OMSetBlendState(to.blend, to.blendFactor, to.sampleMask), ++calls;
    if (differs(&DrawState::rasterizer)) c->RSSetState(to.rasterizer), ++calls;
    if (differs(&DrawState::depth) || differs(&DrawState::stencilRef))
        c->OMSetDepthStencilState(to.depth, to.stencilRef), ++calls;
    if (differs(&DrawState::targets) || differs(&DrawState::depthView))
        c->OMSetRenderTargets(TARGET_SLOTS, to.targets, to.depthView), ++calls;
    if (differs(&DrawState::viewport)) c->RSSetViewports(1, &to.viewport), ++calls;
    // The replay's draws all read its own buffer; the engine's goes back whatever the last draw had.
    if (!ownBuffers || differs(&DrawState::stride)) {
        ID3D11Buffer *buffer = ownBuffers ? p.vertexBuffer : to.vertexBuffer;
        const UINT offset = ownBuffers ? 0 : to.offset;
        c->IASetVertexBuffers(0, 1, &buffer, &to.stride, &offset);
        ++calls;
    }
}

void ReplayFrame(ReplayRecord &p)
{
    const RecordingRecord &r = Recording;
    ID3D11DeviceContext *c = Context();
    D3D11_MAPPED_SUBRESOURCE mapped = {};
    if (c->Map(p.vertexBuffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped) != S_OK) return;
    std::memcpy(mapped.pData, r.vertices.data(), r.vertices.size());
    c->Unmap(p.vertexBuffer, 0);
    ++p.counted.maps;
    const DrawState *last = nullptr;
    for (const Op &op : r.ops) {
        switch (op.kind) {
        case OpKind::Draw: {
            const DrawState &s = r.states[size_t(op.state)];
            SetState(p, s, last, true);
            last = &s;
            c->Draw(op.count, op.first);
            ++p.counted.draws;
            break;
        }
        case OpKind::Clear:
            c->ClearRenderTargetView(op.view, op.color);
            break;
        case OpKind::Copy:
            c->CopyResource(op.destination, op.source);
            break;
        case OpKind::Present:
            op.swapChain->Present(op.interval, op.flags);
            break;
        }
    }
    // The engine's constant and vertex buffers back where its own copy of
    // the bound state says they are.
    if (last != nullptr) {
        SetState(p, p.end, last, false);
        ID3D11Buffer *vs[CONSTANT_SLOTS], *ps[CONSTANT_SLOTS];
        for (int i = 0; i < CONSTANT_SLOTS; ++i) {
            vs[i] = D3D11BoundState.vsConstantBuffers[i];
            ps[i] = D3D11BoundState.psConstantBuffers[i];
        }
        c->VSSetConstantBuffers(0, CONSTANT_SLOTS, vs);
        c->PSSetConstantBuffers(0, CONSTANT_SLOTS, ps);
        p.counted.stateCalls += 2;
    }
}

// The back screen's pixels after a frame drawn on a cleared screen.
std::vector<uint32_t> FramePicture(const std::function<void()> &frame)
{
    ClearTargetScreen(nullptr);
    frame();
    std::vector<uint32_t> pixels;
    BASEIMAGE image = {};
    if (CreateXrgb8BaseImage(QnBench::GameStageWorld::WIDTH, QnBench::GameStageWorld::HEIGHT, &image) != 0)
        return pixels;
    if (CopyScreenRectToBaseImage(0, 0, image.width, image.height, &image) == 0)
        for (int y = 0; y < image.height; ++y) {
            const auto *row = reinterpret_cast<const uint32_t *>(static_cast<const uint8_t *>(image.pixels) +
                                                                  size_t(image.pitch) * size_t(y));
            for (int x = 0; x < image.width; ++x) pixels.push_back(row[x] & 0xFFFFFF);
        }
    FreeBaseImagePixels(&image);
    return pixels;
}

void PrintCalls(const std::string &name, const char *side, const DeviceCalls &n)
{
    std::printf("%s device calls per frame, %s: %d draws, %d maps, %d updates, %d state calls\n", name.c_str(), side,
                n.draws, n.maps, n.updates, n.stateCalls);
}

void Run(const QnBench::Options &options)
{
    const std::string name = "Game stage (Direct3D 11)";
    if (!QnBench::StartGameEngine(name.c_str(), false, QnBench::GameRenderer::Direct3D11)) return;
    {
        QnBench::GameStageWorld w;
        QnBench::MakeGameStageWorld(w);
        const auto engine = [&] { QnBench::DrawGameStageFrame(w); };
        for (int i = 0; i < (options.quick ? 5 : 100); ++i) engine();

        // The engine's device calls over one frame, then the recorded frame.
        Recording = RecordingRecord();
        const D3D11ApiObserver previous = SetD3D11ApiObserver(Observe);
        engine();
        const DeviceCalls engineCalls = Recording.counted;
        const std::map<std::string, int> engineMethods = Recording.calls;
        Recording.on = true;
        engine();
        Recording.on = false;
        SetD3D11ApiObserver(previous);
        ReplayRecord replay;
        replay.end = ReadState();
        JoinDraws(Recording.ops);
        if (Recording.unreplayed != 0 || !MakeReplayBuffers(replay)) {
            std::printf("%s: the frame cannot be replayed (%d calls not replayed)\n", name.c_str(),
                        Recording.unreplayed);
        } else {
            const auto reference = [&] { ReplayFrame(replay); };
            const std::vector<uint32_t> engineLeft = FramePicture(engine);
            replay.counted = {};
            const std::vector<uint32_t> referenceLeft = FramePicture(reference);
            const DeviceCalls referenceCalls = replay.counted;
            size_t differing = engineLeft.size() == referenceLeft.size() ? 0 : engineLeft.size();
            for (size_t i = 0; i < engineLeft.size() && i < referenceLeft.size(); ++i)
                differing += engineLeft[i] != referenceLeft[i];
            std::printf("%s: the hand-written frame leaves %zu of %zu back-screen pixels different\n", name.c_str(),
                        differing, engineLeft.size());
            const auto rounds = [](const std::function<void()> &frame) {
                return [frame] {
                    for (int i = 0; i < FRAMES_PER_ROUND; ++i) frame();
                };
            };
            const QnBench::PairedFigures figures =
                QnBench::TimePairs(options.quick ? 2 : 100, FRAMES_PER_ROUND, rounds(engine), rounds(reference));
            QnBench::PrintCompared(name + " frame against a hand-written frame", 1000.0 / figures.engine,
                                   "the recorded draws sent directly", 1000.0 / figures.reference, "ms/frame");
            QnBench::PrintPaired(name + " frames", figures, "hand-written", "frames/s");
            PrintCalls(name, "engine", engineCalls);
            PrintCalls(name, "hand-written", referenceCalls);
            std::string methods;
            for (const auto &[method, count] : engineMethods) methods += " " + method + " " + std::to_string(count);
            std::printf("%s engine's calls in one frame:%s\n", name.c_str(), methods.c_str());
        }
        ReleaseReplayBuffers(replay);
        for (IUnknown *object : Recording.held) object->Release();
        Recording = RecordingRecord();
    }
    QnBench::EndGameEngine();
}

QnBench::Register registration("game-stage-d3d11", Run);

} // namespace
