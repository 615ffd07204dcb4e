// Direct3D 9 start-up's settings and the adapter queries: what the settings
// store before library start-up and refuse after it, and the adapter list
// read once from a temporary Direct3D object when the back end has none.

#include "Windows/D3D9/QnD3D9.h"

#include "QnLogCapture.h"
#include "Base/QnLibraryFlags.h"
#include "Graphics/QnGraphicsState.h"
#include "Windows/Graphics/QnGraphicsWin.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Quarn;

namespace {

// Checks Direct3D 9 start-up and adapter behaviour by writing straight into the back end's global
// state records and reading them back. StateScope copies the device, graphics and platform records
// and the library's initialised flag when it is built, and writes them all back when it is
// destroyed. Each test builds one first, so it can overwrite these globals freely without
// affecting later tests.
struct StateScope {
    StateScope()
        : device(D3D9DeviceState), graphics(GraphicsState), platform(GraphicsPlatformState),
          initialised(LibraryFlags.initialised)
    {
    }
    ~StateScope()
    {
        D3D9DeviceState = device;
        GraphicsState = graphics;
        GraphicsPlatformState = platform;
        LibraryFlags.initialised = initialised;
    }
    D3D9DeviceStateRecord device;
    GraphicsStateRecord graphics;
    GraphicsPlatformStateRecord platform;
    int initialised;
};

TEST(D3D9DeviceTest, SettingsStoreBeforeStartupAndRefuseAfter)
{
    StateScope restore;
    LibraryFlags.initialised = 0;
    struct Case {
        int variant, noEx;
    };
    // Variant 0 asks for the plain object (noEx 1), while 1 and 2 ask for the Ex object. Every
    // call must also clear noHardware and set noDirect3D11, so both are reset before each call to
    // show that the call itself changed them.
    for (const Case &c : {Case{0, 1}, Case{1, 0}, Case{2, 0}}) {
        GraphicsState.noHardware = 1;
        GraphicsPlatformState.noDirect3D11 = 0;
        EXPECT_EQ(G_D3D9_SelectDirect3D9(c.variant), 0);
        EXPECT_EQ(D3D9DeviceState.noEx, c.noEx) << c.variant;
        EXPECT_EQ(GraphicsState.noHardware, 0);
        EXPECT_EQ(GraphicsPlatformState.noDirect3D11, 1);
    }
    // The public choice reaches the back end: the plain object only for 1.
    EXPECT_EQ(SelectGraphicsApi(1), 0);
    EXPECT_EQ(D3D9DeviceState.noEx, 1);
    EXPECT_EQ(SelectGraphicsApi(2), 0);
    EXPECT_EQ(D3D9DeviceState.noEx, 0);
    // Only flag 0 picks software vertex processing; any nonzero flag, such as 1 or 5, picks
    // hardware.
    for (int flag : {0, 1, 5}) {
        EXPECT_EQ(G_D3D9_ChooseVertexProcessing(flag), 0);
        EXPECT_EQ(D3D9DeviceState.softwareVertexProcessing, flag == 0 ? 1 : 0) << flag;
    }
    EXPECT_EQ(G_D3D9_SetLevel10Option(7), 0);
    EXPECT_EQ(D3D9DeviceState.level10Option, 7);

    // Once the library counts as started, the two start-up settings must return -1.
    LibraryFlags.initialised = 1;
    const D3D9DeviceStateRecord before = D3D9DeviceState;
    EXPECT_EQ(G_D3D9_SelectDirect3D9(0), -1);
    EXPECT_EQ(G_D3D9_ChooseVertexProcessing(0), -1);
    // The memcmp compares the whole record, so it shows that no field was written by the refused
    // calls.
    EXPECT_EQ(std::memcmp(&before, &D3D9DeviceState, sizeof before), 0);
    // The level-10 option is taken at any time.
    EXPECT_EQ(G_D3D9_SetLevel10Option(3), 0);
    EXPECT_EQ(D3D9DeviceState.level10Option, 3);
}

TEST(D3D9DeviceTest, AdaptersComeFromATemporaryObjectOnce)
{
    StateScope restore;
    QnTest::LogCapture log;
    LibraryFlags.initialised = 0;
    // Clearing adaptersEnumerated forces a fresh enumeration, and noEx 0 asks for the Ex object
    // that the first log line reports.
    D3D9DeviceState.adaptersEnumerated = 0;
    D3D9DeviceState.noEx = 0;
    const int count = G_Hw_GetAdapterCount();
    ASSERT_GE(count, 1);
    ASSERT_LE(count, D3D9_ADAPTER_MAX);
    // The temporary object and the library are gone again.
    EXPECT_EQ(D3D9DeviceState.object, nullptr);
    EXPECT_EQ(D3D9DeviceState.objectEx, nullptr);
    EXPECT_EQ(D3D9DeviceState.module, nullptr);
    EXPECT_EQ(log.count(L"IDirect3D9Ex オブジェクトを取得します.... 成功"), 1) << log.joined();
    EXPECT_EQ(log.count(L"d3d9.dll の解放 1"), 1);

    char description[MAX_DEVICE_IDENTIFIER_STRING];
    // The index count is one past the last adapter. Both refusals must leave the 0x5A fill in
    // place, showing nothing was written.
    for (int index : {count, -1}) {
        std::memset(description, 0x5A, sizeof description);
        EXPECT_EQ(G_Hw_GetAdapterDescription(index, description), -1) << index;
        EXPECT_EQ(description[0], 0x5A);
    }
    EXPECT_EQ(G_Hw_GetAdapterDescription(0, description), 0);
    // A length below the buffer size proves the description is null-terminated within it.
    EXPECT_LT(strnlen(description, sizeof description), sizeof description);

    GUID guid = {};
    EXPECT_EQ(G_Hw_GetAdapterGuid(count, &guid), -1);
    ASSERT_EQ(G_Hw_GetAdapterGuid(count - 1, &guid), 0);
    GraphicsPlatformState.adapterIndex = 0;
    GraphicsPlatformState.adapterChosen = 0;
    EXPECT_EQ(G_D3D9_ChosenAdapter(), 0);
    EXPECT_EQ(G_Hw_SelectAdapterByGuid(&guid), 0);
    EXPECT_EQ(GraphicsPlatformState.adapterChosen, 1);
    EXPECT_LE(GraphicsPlatformState.adapterIndex, count - 1);
    const int chosen = GraphicsPlatformState.adapterIndex;
    // Flipping every bit of Data1 and of the last byte gives a GUID that differs from the found
    // one and is expected to match no adapter.
    GUID unknown = guid;
    unknown.Data1 ^= 0xFFFFFFFFu;
    unknown.Data4[7] ^= 0xFF;
    EXPECT_EQ(G_Hw_SelectAdapterByGuid(&unknown), -1);
    // A refused selection keeps the earlier choice.
    EXPECT_EQ(GraphicsPlatformState.adapterIndex, chosen);
    EXPECT_EQ(G_D3D9_ChosenAdapter(), chosen);

    // Read once per process: later questions make no object.
    EXPECT_EQ(G_Hw_GetAdapterCount(), count);
    // The substring still occurs once in the whole log, so the second count query created no
    // temporary object.
    EXPECT_EQ(log.count(L"オブジェクトを取得します"), 1);
}

TEST(D3D9DeviceTest, WithoutObjectOrDeviceTheQuestionsAnswerNone)
{
    StateScope restore;
    // With neither the object nor the device present, every query answers "none", and the two
    // notifications still return 0.
    D3D9DeviceState.object = nullptr;
    D3D9DeviceState.device = nullptr;
    EXPECT_EQ(G_D3D9_GetApiKind(), GRAPHICS_API_KIND_NONE);
    EXPECT_EQ(G_D3D9_HasDevice(), 0);
    EXPECT_EQ(G_D3D9_GetDevice(), nullptr);
    EXPECT_EQ(G_D3D9_GetBackBuffer(), nullptr);
    EXPECT_EQ(G_D3D9_NotifyGraphCreateOption(5), 0);
    EXPECT_EQ(G_D3D9_SetOutputWindow(nullptr, 1.0, 1.0), 0);
}

} // namespace
