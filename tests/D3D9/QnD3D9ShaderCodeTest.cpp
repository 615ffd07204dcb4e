// The Direct3D 9 back end's shader store: the light-combination numbering,
// the unpacking of the built-in blobs into tracked buffers and its undoing,
// packs that lie about their sizes, and the assembled byte code as a real
// device takes it (each shader of the standard 3D pack and the named ones of
// the base 2D archive).

#include "Windows/D3D9/QnD3D9Shader.h"

#include "../Graphics/QnShaderBlobTestSupport.h"

#include "Base/QnHandle.h"
#include "File/QnArchive_Codec.h"
#include "Quarn/QnArchive.h"
#include "Quarn/QnMemory.h"

#include <gtest/gtest.h>

#include <d3d9.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Quarn;

namespace {

// Checks the Direct3D 9 shader store from several sides: the light-combination tables, the
// unpacking and freeing of the built-in packs, packs built by the test with sizes that do or do
// not fit their data, and the unpacked byte code handed to a real device. Each test holds a
// StoreScope over the shared D3D9ShaderArchive record, with FreeShaderCode as its release step.
// GetAllocationCount is read before and after unpacking and freeing, so any buffer left behind
// shows up as a changed count. The device tests need a window and a hardware Direct3D 9 device,
// and they stop at their first assertion when none can be made.
void FreeShaderCode()
{
    G_D3D9_FreeBaseShaderCode();
    G_D3D9_FreeNormal3DShaderCode();
}

// Passes the blob count and FreeShaderCode as template arguments and builds the base on
// D3D9ShaderArchive.blobs, so every test works on the one archive record that the code under test
// also uses.
struct StoreScope : QnTest::ShaderBlobScope<D3D9_SHADER_BLOB_COUNT, FreeShaderCode> {
    StoreScope() : ShaderBlobScope(D3D9ShaderArchive.blobs) {}
};

// ---- Light combinations ----------------------------------------------------

TEST(D3D9ShaderCodeTest, LightCombinationsNumberTheNonIncreasingTuples)
{
    // Reads the tables directly. The index is base 4 for light codes and base 3 for light kinds,
    // with the first argument as the most significant digit: six(1,1,0,0,0,0) is 5*4^4 = 1280, and
    // six(3,3,3,3,3,3) is 4^6 - 1 = 4095.
    G_D3D9_BuildLightCombinationTables();
    const D3D9ShaderArchiveRecord &s = D3D9ShaderArchive;
    auto six = [&](int a, int b, int c, int d, int e, int f) {
        return s.sixLightCombination[((((a * 4 + b) * 4 + c) * 4 + d) * 4 + e) * 4 + f];
    };
    auto three = [&](int a, int b, int c) { return s.threeLightCombination[(a * 4 + b) * 4 + c]; };
    // Three slots, each 0 to 2, so kinds(2,2,2) is (2*3+2)*3+2 = 26, the last entry of the table.
    auto kinds = [&](int a, int b, int c) { return s.threeLightKindCombination[(a * 3 + b) * 3 + c]; };
    struct Case {
        int got, expected;
        const char *what;
    };
    // The non-increasing tuples are numbered in ascending index order. Any tuple where a later
    // digit exceeds an earlier one reads 0, the same value as all lights off.
    for (const Case &c : {
             Case{six(0, 0, 0, 0, 0, 0), 0, "six all off"},
             Case{six(1, 0, 0, 0, 0, 0), 1, "six 100000"},
             Case{six(1, 1, 0, 0, 0, 0), 2, "six 110000"},
             Case{six(1, 1, 1, 1, 1, 1), 6, "six 111111"},
             Case{six(2, 0, 0, 0, 0, 0), 7, "six 200000"},
             Case{six(3, 0, 0, 0, 0, 0), 28, "six 300000"},
             Case{six(3, 3, 3, 3, 3, 3), 83, "six 333333"},
             Case{six(0, 1, 0, 0, 0, 0), 0, "six 010000 rises"},
             Case{six(3, 2, 1, 0, 0, 1), 0, "six 321001 rises last"},
             Case{three(1, 0, 0), 1, "three 100"},
             Case{three(2, 0, 0), 4, "three 200"},
             Case{three(3, 0, 0), 10, "three 300"},
             Case{three(3, 3, 3), 19, "three 333"},
             Case{three(1, 2, 0), 0, "three 120 rises"},
             Case{kinds(1, 0, 0), 1, "kinds 100"},
             Case{kinds(2, 0, 0), 4, "kinds 200"},
             Case{kinds(2, 2, 2), 9, "kinds 222"},
             Case{kinds(0, 0, 2), 0, "kinds 002 rises"},
         })
        EXPECT_EQ(c.got, c.expected) << c.what;

    // Every ordered tuple has a number of its own, and together they count
    // 0 to n - 1 with nothing skipped.
    struct Table {
        const uint16_t *entries;
        // size is the table length, slots the number of digits, codes the base, and combinations
        // the count of non-increasing tuples: C(9,3) = 84 for six slots of 4 codes, C(6,3) = 20
        // for three of 4, and C(5,2) = 10 for three of 3.
        int size, slots, codes, combinations;
    };
    for (const Table &t : {Table{s.sixLightCombination, D3D9_SIX_LIGHT_TABLE_SIZE, 6, 4, 84},
                           Table{s.threeLightCombination, D3D9_THREE_LIGHT_TABLE_SIZE, 3, 4, 20},
                           Table{s.threeLightKindCombination, D3D9_THREE_LIGHT_KIND_TABLE_SIZE, 3, 3, 10}}) {
        std::vector<int> seen(static_cast<size_t>(t.combinations), 0);
        int previous = -1;
        for (int index = 0; index < t.size; ++index) {
            bool ordered = true;
            // Digits are peeled from the least significant end, so slot 0 is the last argument. A
            // tuple is ordered only if each more significant digit is at least the one before it.
            // Index 1 is (0,0,0,0,0,1): slot 1 reads 0 < 1, so it must map to 0.
            for (int slot = 0, rest = index, lower = 0; slot < t.slots; ++slot, rest /= t.codes) {
                if (slot > 0 && rest % t.codes < lower) ordered = false;
                lower = rest % t.codes;
            }
            if (!ordered) {
                EXPECT_EQ(t.entries[index], 0) << index;
                continue;
            }
            ASSERT_LT(t.entries[index], t.combinations) << index;
            // Ordered entries must rise by exactly one in index order. Index 0 is ordered, so
            // all-off gets number 0 and the next ordered index gets 1.
            EXPECT_EQ(t.entries[index], previous + 1) << index;
            previous = t.entries[index];
            ++seen[t.entries[index]];
        }
        // Every number from 0 to combinations - 1 is reached exactly once.
        for (int n : seen) EXPECT_EQ(n, 1);
    }
}

// ---- The built-in blobs ----------------------------------------------------

bool InBaseArchive(const char *name)
{
    // A name counts as present only if the lookup returns 0 and reports a nonzero size.
    uint64_t offset = 0, size = 0;
    return GetArchiveFileInfo(&D3D9ShaderArchive.base2DArchive, static_cast<TextEncoding>(32765), name, &offset,
                              &size) == 0 &&
           size > 0;
}

TEST(D3D9ShaderCodeTest, TheBaseSetUnpacksOnceAndFreesEverything)
{
    StoreScope restore;
    // Baseline for the leak check: after the final free the count must come back to this value.
    const int before = GetAllocationCount();
    ASSERT_EQ(G_D3D9_UnpackBaseShaderCode(), 1);
    const D3D9ShaderArchiveRecord &s = D3D9ShaderArchive;
    EXPECT_EQ(s.baseUnpacked, 1);
    for (int blob : {D3D9_SHADER_BLOB_BASE_2D, D3D9_SHADER_BLOB_FILTER, D3D9_SHADER_BLOB_CHANNEL_MIX})
        EXPECT_EQ(s.blobs[blob].converted, 1) << blob;
    EXPECT_EQ(s.standard3DUnpacked, 0);   // the 3D pack waits for its first use
    EXPECT_TRUE(InBaseArchive("ps_nonetex_type0_ach0.pso"));
    EXPECT_TRUE(InBaseArchive("ps_nonetex_type0_ach1.pso"));
    // A lookup for a type number the archive does not hold must fail rather than match some other
    // entry.
    EXPECT_FALSE(InBaseArchive("ps_nonetex_type7_ach0.pso"));
    // Every channel-mix entry is pixel shader 2.0 byte code.
    for (int i = 0; i < D3D9_CHANNEL_MIX_SHADER_COUNT; ++i) {
        ASSERT_NE(s.channelMixCode[i], nullptr) << i;
        ASSERT_GE(s.channelMixSize[i], 8) << i;
        uint32_t version = 0;
        std::memcpy(&version, s.channelMixCode[i], 4);
        // The first DWORD of Direct3D 9 byte code is its version token: 0xFFFF in the high word
        // marks a pixel shader, and 0x0200 means model 2.0.
        EXPECT_EQ(version, 0xFFFF0200u) << i;
    }
    // The combination tables come with the base set.
    EXPECT_EQ(s.sixLightCombination[4095], 83);

    const int unpacked = GetAllocationCount();
    EXPECT_GT(unpacked, before);
    // A second unpack while already unpacked still reports 1 and allocates nothing.
    EXPECT_EQ(G_D3D9_UnpackBaseShaderCode(), 1);
    EXPECT_EQ(GetAllocationCount(), unpacked);

    EXPECT_EQ(G_D3D9_FreeBaseShaderCode(), 1);
    EXPECT_EQ(s.baseUnpacked, 0);
    EXPECT_EQ(s.base2DBuffer, nullptr);
    EXPECT_EQ(GetAllocationCount(), before);
    // Freeing when nothing is unpacked still reports success.
    EXPECT_EQ(G_D3D9_FreeBaseShaderCode(), 1);

    // Unpacked again from the text converted the first time.
    ASSERT_EQ(G_D3D9_UnpackBaseShaderCode(), 1);
    EXPECT_TRUE(InBaseArchive("ps_nonetex_type0_ach0.pso"));
}

// Every entry of the standard 3D pack is there, each group of the shader
// kind and model its place says: vertex or pixel, 2.0 or 3.0 (per-vertex
// lighting takes 3.0 in its second half, where model 3 is 1).
TEST(D3D9ShaderCodeTest, TheStandard3DPackHoldsEveryEntryOfItsSixGroups)
{
    StoreScope restore;
    const int before = GetAllocationCount();
    ASSERT_EQ(G_D3D9_UnpackNormal3DShaderCode(), 1);
    const D3D9ShaderArchiveRecord &s = D3D9ShaderArchive;
    // Vertex tokens carry 0xFFFE in the high word and pixel tokens 0xFFFF. The low word is the
    // model: 0x0200 for 2.0, 0x0300 for 3.0.
    constexpr DWORD VS2 = 0xFFFE0200, VS3 = 0xFFFE0300, PS2 = 0xFFFF0200, PS3 = 0xFFFF0300;
    struct Group {
        int first, count;
        DWORD version;
        const char *what;
    };
    const Group groups[] = {
        {0, 8, VS3, "per-pixel lighting vertex"},
        {8, 2352, PS3, "per-pixel lighting pixel"},
        {2360, 6, VS2, "plain vertex"},
        {2366, 320, VS2, "per-vertex lighting vertex, model 2"},
        {2686, 320, VS3, "per-vertex lighting vertex, model 3"},
        {3006, 8, PS2, "plain pixel"},
        {3014, 280, PS2, "per-vertex lighting pixel, model 2"},
        {3294, 280, PS3, "per-vertex lighting pixel, model 3"},
    };
    int next = 0;
    for (const Group &g : groups) {
        // Groups must follow one another with no gap or overlap. The last ends at 3294 + 280 =
        // 3574, which must equal D3D9_STANDARD_3D_SHADER_COUNT.
        ASSERT_EQ(g.first, next) << g.what;
        next = g.first + g.count;
        for (int i = g.first; i < next; ++i) {
            const void *code = s.standard3DCode[i];
            ASSERT_NE(code, nullptr) << g.what << " " << i;
            DWORD token;
            std::memcpy(&token, code, sizeof token);
            // Only the leading token is compared. Whether the body assembles is left to the device
            // test.
            ASSERT_EQ(token, g.version) << g.what << " " << i;
        }
    }
    EXPECT_EQ(next, D3D9_STANDARD_3D_SHADER_COUNT);
    const int unpacked = GetAllocationCount();
    EXPECT_EQ(G_D3D9_UnpackNormal3DShaderCode(), 1);
    EXPECT_EQ(GetAllocationCount(), unpacked);
    EXPECT_EQ(G_D3D9_FreeNormal3DShaderCode(), 1);
    EXPECT_EQ(s.standard3DUnpacked, 0);
    EXPECT_EQ(s.standard3DCode[0], nullptr);
    EXPECT_EQ(GetAllocationCount(), before);
}

// The start event is shared by both threads. result starts at -1 so a thread that never reached
// the unpack shows up in the check.
struct UnpackStart {
    HANDLE go;
    int result;
};

DWORD WINAPI UnpackOnSignal(void *p)
{
    UnpackStart *start = static_cast<UnpackStart *>(p);
    // Both threads block here until one SetEvent releases them together, so their unpack calls
    // overlap.
    WaitForSingleObject(start->go, INFINITE);
    start->result = G_D3D9_UnpackNormal3DShaderCode();
    return 0;
}

// Two threads asking at once, with the "Graph" handle type set up (its lock
// guards the unpacking): both are answered 1 and the pack is unpacked once.
TEST(D3D9ShaderCodeTest, TwoThreadsUnpackTheStandard3DPackOnce)
{
    StoreScope restore;
    ASSERT_EQ(InitHandleType(HANDLE_TYPE_GRAPH, sizeof(HandleHeader), 16, nullptr, nullptr, L"Graph"), 0);
    const int before = GetAllocationCount();
    UnpackStart starts[2] = {};
    // Manual reset (TRUE) and initially unsignalled, so a single SetEvent wakes both waiting
    // threads at once.
    HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE threads[2];
    for (UnpackStart &start : starts) {
        start.go = go;
        start.result = -1;
    }
    for (int i = 0; i < 2; ++i) threads[i] = CreateThread(nullptr, 0, UnpackOnSignal, &starts[i], 0, nullptr);
    SetEvent(go);
    WaitForMultipleObjects(2, threads, TRUE, INFINITE);
    for (HANDLE thread : threads) CloseHandle(thread);
    CloseHandle(go);
    EXPECT_EQ(starts[0].result, 1);
    EXPECT_EQ(starts[1].result, 1);
    // Exactly one allocation more than before: a second, unguarded unpack would have added
    // another.
    EXPECT_EQ(GetAllocationCount(), before + 1);
    G_D3D9_FreeNormal3DShaderCode();
    // Removed so later tests start without the handle type.
    TerminateHandleType(HANDLE_TYPE_GRAPH);
}

// ---- Packs of our own --------------------------------------------------------

TEST(D3D9ShaderCodeTest, APackWhoseSizesOverrunItIsRefusedAndNothingLeaks)
{
    struct Case {
        const char *what;
        std::vector<int> sizes;
        int dataBytes;
        bool accepted;
    };
    const int n = D3D9_STANDARD_3D_SHADER_COUNT;
    // Only the final entry claims a byte, with no data to back it, so the bound must be checked
    // even at the last index.
    std::vector<int> lastOnly(static_cast<size_t>(n), 0);
    lastOnly.back() = 1;
    const Case cases[] = {
        {"sizes fill the data exactly", {3, 0, 2}, 5, true},
        {"data to spare", {3, 0, 2}, 9, true},
        {"one byte short", {3, 0, 2}, 4, false},
        {"the last entry without data", lastOnly, 0, false},
        {"an entry far past the end", {0xFFFF}, 10, false},
        {"every entry at its largest", std::vector<int>(static_cast<size_t>(n), 0xFFFF), 100, false},
    };
    // Each case gets its own scope, so a refused pack cannot carry over into the next case.
    for (const Case &c : cases) {
        StoreScope restore;
        const bool accepted = c.accepted;
        // The entries not listed in sizes read as size 0, as the accepted cases show: entry 3 must
        // be null.
        std::vector<char> text = QnTest::StoredShaderText(QnTest::ShaderPack(n, c.sizes, c.dataBytes));
        restore.Use(D3D9_SHADER_BLOB_STANDARD_3D, text);
        const int before = GetAllocationCount();
        EXPECT_EQ(G_D3D9_UnpackNormal3DShaderCode(), accepted ? 1 : 0) << c.what;
        EXPECT_EQ(D3D9ShaderArchive.standard3DUnpacked, accepted ? 1 : 0) << c.what;
        if (accepted) {
            // Two bytes of size per entry come first, so the data starts 2*n bytes in. With sizes
            // {3, 0, 2}, entry 0 starts at offset 0 and entry 2 at offset 3, and the zero-size
            // entries stay null.
            const auto *data = static_cast<const unsigned char *>(D3D9ShaderArchive.standard3DBuffer) + 2 * n;
            EXPECT_EQ(D3D9ShaderArchive.standard3DCode[0], data) << c.what;
            EXPECT_EQ(D3D9ShaderArchive.standard3DCode[1], nullptr) << c.what;
            EXPECT_EQ(D3D9ShaderArchive.standard3DCode[2], data + 3) << c.what;
            EXPECT_EQ(D3D9ShaderArchive.standard3DCode[3], nullptr) << c.what;
            G_D3D9_FreeNormal3DShaderCode();
        } else {
            EXPECT_EQ(D3D9ShaderArchive.standard3DBuffer, nullptr) << c.what;
        }
        // Both paths must end at the same count: a refused pack frees whatever it took, and an
        // accepted one is freed above.
        EXPECT_EQ(GetAllocationCount(), before) << c.what;
    }
}

TEST(D3D9ShaderCodeTest, ABrokenChannelMixPackUndoesTheWholeBaseSet)
{
    StoreScope restore;
    const int n = D3D9_CHANNEL_MIX_SHADER_COUNT;
    // A header cut short, then sizes past the end.
    std::vector<char> shortText = QnTest::StoredShaderText(std::vector<unsigned char>(2 * n - 1, 0));
    // Sizes 4 and 4 need 8 bytes, but only 7 follow the header.
    std::vector<char> overrunText = QnTest::StoredShaderText(QnTest::ShaderPack(n, {4, 4}, 7));
    const int before = GetAllocationCount();
    for (std::vector<char> *text : {&shortText, &overrunText}) {
        restore.Use(D3D9_SHADER_BLOB_CHANNEL_MIX, *text);
        EXPECT_EQ(G_D3D9_UnpackBaseShaderCode(), 0);
        // The failure in the channel-mix blob must also drop the already-unpacked 2D archive
        // buffer, leaving the whole base set unpacked.
        EXPECT_EQ(D3D9ShaderArchive.baseUnpacked, 0);
        EXPECT_EQ(D3D9ShaderArchive.base2DBuffer, nullptr);
        EXPECT_EQ(D3D9ShaderArchive.channelMixBuffer, nullptr);
        EXPECT_EQ(D3D9ShaderArchive.channelMixCode[0], nullptr);
        EXPECT_EQ(GetAllocationCount(), before);
    }
    // With a sound pack the next call succeeds, keeping both sizes.
    std::vector<char> goodText = QnTest::StoredShaderText(QnTest::ShaderPack(n, {4, 0, 3}, 7));
    restore.Use(D3D9_SHADER_BLOB_CHANNEL_MIX, goodText);
    // The same scope holds the earlier failures, so this also shows that a refused unpack leaves
    // nothing that blocks a later one.
    ASSERT_EQ(G_D3D9_UnpackBaseShaderCode(), 1);
    EXPECT_EQ(D3D9ShaderArchive.channelMixSize[0], 4);
    EXPECT_EQ(D3D9ShaderArchive.channelMixSize[2], 3);
    EXPECT_EQ(D3D9ShaderArchive.channelMixCode[1], nullptr);
    // Entry 2 begins 4 bytes into the data, past entry 0; entry 1 has size 0 and stays null.
    EXPECT_EQ(static_cast<const unsigned char *>(D3D9ShaderArchive.channelMixCode[2])[0], 4);
}

// ---- On a device -----------------------------------------------------------

LRESULT CALLBACK PlainWindowProc(HWND window, UINT message, WPARAM w, LPARAM l)
{
    return DefWindowProcW(window, message, w, l);
}

// A plain Direct3D 9 device on a window of the test's own.
struct Device {
    // Any step that fails leaves device null, and the tests assert on that. The RegisterClassW
    // result is ignored, so a later Device in the same process reuses the class already
    // registered.
    Device()
    {
        WNDCLASSW c = {};
        c.lpfnWndProc = PlainWindowProc;
        c.hInstance = GetModuleHandleW(nullptr);
        c.lpszClassName = L"QnShaderArchiveTest";
        RegisterClassW(&c);
        window = CreateWindowExW(0, c.lpszClassName, L"", WS_OVERLAPPEDWINDOW, 0, 0, 64, 64, nullptr, nullptr,
                                 c.hInstance, nullptr);
        // d3d9.dll is loaded at run time and Direct3DCreate9 is looked up by name instead of
        // linked.
        module = LoadLibraryW(L"d3d9.dll");
        if (window == nullptr || module == nullptr) return;
        using Create = IDirect3D9 *(WINAPI *)(UINT);
        object = reinterpret_cast<Create>(reinterpret_cast<void *>(GetProcAddress(module, "Direct3DCreate9")))(
            D3D_SDK_VERSION);
        if (object == nullptr) return;
        D3DPRESENT_PARAMETERS p = {};
        p.BackBufferWidth = 64;
        p.BackBufferHeight = 64;
        p.BackBufferCount = 1;
        p.SwapEffect = D3DSWAPEFFECT_DISCARD;
        p.hDeviceWindow = window;
        p.Windowed = TRUE;
        // Requests a hardware device with hardware vertex processing. Without one, device stays
        // null.
        if (FAILED(object->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &device)))
            device = nullptr;
    }
    // Releases in the reverse order of creation, skipping anything that was never made.
    ~Device()
    {
        if (device != nullptr) device->Release();
        if (object != nullptr) object->Release();
        if (module != nullptr) FreeLibrary(module);
        if (window != nullptr) DestroyWindow(window);
    }
    // Whether the device takes the byte code as the shader its version token names.
    bool Takes(const void *code)
    {
        DWORD token;
        std::memcpy(&token, code, sizeof token);
        // A high word of 0xFFFE goes to CreateVertexShader; every other token is tried as a pixel
        // shader.
        if ((token >> 16) == 0xFFFE) {
            IDirect3DVertexShader9 *shader = nullptr;
            if (FAILED(device->CreateVertexShader(static_cast<const DWORD *>(code), &shader))) return false;
            shader->Release();
        } else {
            IDirect3DPixelShader9 *shader = nullptr;
            if (FAILED(device->CreatePixelShader(static_cast<const DWORD *>(code), &shader))) return false;
            shader->Release();
        }
        return true;
    }
    HWND window = nullptr;
    HMODULE module = nullptr;
    IDirect3D9 *object = nullptr;
    IDirect3DDevice9 *device = nullptr;
};

TEST(D3D9ShaderCodeTest, TheDeviceTakesEveryAssembledShader)
{
    StoreScope restore;
    Device d;
    ASSERT_NE(d.device, nullptr);
    ASSERT_EQ(G_D3D9_UnpackBaseShaderCode(), 1);
    ASSERT_EQ(G_D3D9_UnpackNormal3DShaderCode(), 1);
    int taken = 0;
    for (int i = 0; i < D3D9_STANDARD_3D_SHADER_COUNT; ++i) {
        const void *code = D3D9ShaderArchive.standard3DCode[i];
        if (code == nullptr) continue;
        EXPECT_TRUE(d.Takes(code)) << "standard 3D entry " << i;
        ++taken;
    }
    // No entry may be null: every slot of the pack must have been taken by the device.
    EXPECT_EQ(taken, D3D9_STANDARD_3D_SHADER_COUNT);
    for (const char *name : {"ps_nonetex_type0_ach0.pso", "ps_nonetex_type0_ach1.pso"}) {
        uint64_t offset = 0, size = 0;
        ASSERT_EQ(GetArchiveFileInfo(&D3D9ShaderArchive.base2DArchive, static_cast<TextEncoding>(32765), name, &offset,
                                     &size),
                  0)
            << name;
        // The offset reported by the lookup is counted from the start of the archive's memory
        // image.
        const auto *image = static_cast<const unsigned char *>(GetArchiveMemoryImage(&D3D9ShaderArchive.base2DArchive));
        EXPECT_TRUE(d.Takes(image + offset)) << name;
    }
}

// The plain 3D pair (lighting off, no fog) draws a quad covering the target;
// the matrices are identities, so positions are clip coordinates. The
// texture's colour times the vertex colour comes out, or the vertex colour
// alone while texture colour is ignored, opaque while the force-opaque
// control is set.
TEST(D3D9ShaderCodeTest, ThePlain3DPairDrawsTextureTimesVertexColour)
{
    StoreScope restore;
    Device d;
    ASSERT_NE(d.device, nullptr);
    ASSERT_EQ(G_D3D9_UnpackNormal3DShaderCode(), 1);
    IDirect3DDevice9 *device = d.device;
    // The third shader of the plain vertex group (which starts at 2360) and the second of the
    // plain pixel group (which starts at 3006).
    const void *vertexCode = D3D9ShaderArchive.standard3DCode[2360 + 2];
    const void *pixelCode = D3D9ShaderArchive.standard3DCode[3006 + 1];
    ASSERT_NE(vertexCode, nullptr);
    ASSERT_NE(pixelCode, nullptr);
    IDirect3DVertexShader9 *vertexShader = nullptr;
    IDirect3DPixelShader9 *pixelShader = nullptr;
    ASSERT_HRESULT_SUCCEEDED(device->CreateVertexShader(static_cast<const DWORD *>(vertexCode), &vertexShader));
    ASSERT_HRESULT_SUCCEEDED(device->CreatePixelShader(static_cast<const DWORD *>(pixelCode), &pixelShader));

    // Matches the Vertex struct below: a 12-byte position, a 4-byte colour at 12 and a texture
    // coordinate at 16, giving a 24-byte stride.
    const D3DVERTEXELEMENT9 elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
        {0, 12, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
        {0, 16, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
        D3DDECL_END(),
    };
    IDirect3DVertexDeclaration9 *declaration = nullptr;
    ASSERT_HRESULT_SUCCEEDED(device->CreateVertexDeclaration(elements, &declaration));
    IDirect3DTexture9 *texture = nullptr;
    ASSERT_HRESULT_SUCCEEDED(device->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr));
    D3DLOCKED_RECT locked;
    ASSERT_HRESULT_SUCCEEDED(texture->LockRect(0, &locked, nullptr, 0));
    *static_cast<DWORD *>(locked.pBits) = 0x40808080;
    texture->UnlockRect(0);
    IDirect3DSurface9 *target = nullptr, *readBack = nullptr;
    ASSERT_HRESULT_SUCCEEDED(device->CreateRenderTarget(8, 8, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target,
                                                        nullptr));
    ASSERT_HRESULT_SUCCEEDED(
        device->CreateOffscreenPlainSurface(8, 8, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &readBack, nullptr));

    struct Vertex {
        float x, y, z;
        DWORD colour;
        float u, v;
    };
    // Modulated with the texel: red 0xFF*0x80 gives 0x80, green 0x80*0x80/255 gives about 0x40,
    // blue 0x40*0x80/255 gives about 0x20, and alpha 0xFF*0x40 gives 0x40. Together that is
    // 0x40804020.
    const DWORD vertexColour = 0xFFFF8040;
    const Vertex quad[] = {{-1, 1, 0.5f, vertexColour, 0, 0},
                           {1, 1, 0.5f, vertexColour, 1, 0},
                           {-1, -1, 0.5f, vertexColour, 0, 1},
                           {1, -1, 0.5f, vertexColour, 1, 1}};
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    device->SetRenderTarget(0, target);
    device->SetVertexDeclaration(declaration);
    device->SetVertexShader(vertexShader);
    device->SetPixelShader(pixelShader);
    device->SetTexture(0, texture);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    // Each of the three constant slots receives four registers holding the identity, one row each.
    for (UINT matrix : {2u, 6u, 94u}) device->SetVertexShaderConstantF(matrix, identity, 4);

    struct Case {
        const char *what;
        float control[4];   // pixel register 23
        DWORD expected;     // A8R8G8B8
    };
    // The last case keeps alpha 0x40 from the texture while the colour channels take the vertex
    // colour 0xFF8040 unchanged.
    for (const Case &c : {Case{"texture times vertex", {0, 0, 0, 0}, 0x40804020},
                          Case{"made opaque", {0, 0, 0, 1}, 0xFF804020},
                          Case{"texture colour ignored", {1, 1, 1, 0}, 0x40FF8040}}) {
        device->SetPixelShaderConstantF(23, c.control, 1);
        // Cleared to transparent black, so a pixel the quad missed cannot pass as an expected
        // value.
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00000000, 1.0f, 0);
        ASSERT_HRESULT_SUCCEEDED(device->BeginScene());
        ASSERT_HRESULT_SUCCEEDED(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)));
        device->EndScene();
        // Copies the render target into the system-memory surface, because the target itself
        // cannot be locked for reading.
        ASSERT_HRESULT_SUCCEEDED(device->GetRenderTargetData(target, readBack));
        ASSERT_HRESULT_SUCCEEDED(readBack->LockRect(&locked, nullptr, D3DLOCK_READONLY));
        // The four corners are enough: the quad runs from -1 to 1 in clip space, so it covers the
        // whole 8 by 8 target.
        for (int y : {0, 7}) {
            for (int x : {0, 7}) {
                // Pitch is in bytes and may exceed 8 * 4, so each row is found through a byte
                // pointer before indexing by pixel.
                const DWORD got = static_cast<const DWORD *>(
                    static_cast<const void *>(static_cast<const unsigned char *>(locked.pBits) + y * locked.Pitch))[x];
                // Modulation may round either way.
                for (int shift = 0; shift < 32; shift += 8) {
                    const int a = static_cast<int>((got >> shift) & 0xFF);
                    const int b = static_cast<int>((c.expected >> shift) & 0xFF);
                    // Each of the four 8-bit channels may differ from the expected value by at
                    // most 1.
                    EXPECT_LE(a > b ? a - b : b - a, 1)
                        << c.what << " at " << x << "," << y << ": " << std::hex << got << " for " << c.expected;
                }
            }
        }
        readBack->UnlockRect();
    }
    // Unbinds everything from the device before the objects below are released.
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    device->SetTexture(0, nullptr);
    device->SetVertexDeclaration(nullptr);
    readBack->Release();
    target->Release();
    texture->Release();
    declaration->Release();
    pixelShader->Release();
    vertexShader->Release();
}

} // namespace
