// Direct3D 9 start-up's settings and questions: the choice of the plain or
// extended object and of vertex processing before library start-up, the
// Direct3D object itself, the adapter list (read once per process) with its
// queries, and the small questions about the object, the device and video
// memory. The front end's dispatchers call the G_D3D9_ twins; the start-up
// sequence creates the object through G_D3D9_ApiCreateObject.

#include "Windows/D3D9/QnD3D9.h"

#include "Base/QnLibraryFlags.h"
#include "Base/QnLog.h"
#include "Windows/Graphics/QnDDraw7.h"
#include "Windows/Graphics/QnGraphicsWin.h"
#include "Quarn/QnGraphics.h"

#include <cstring>

namespace Quarn {

// The back end's state record, which every source of this folder reads and
// writes.
D3D9DeviceStateRecord D3D9DeviceState = {};

namespace {

template <class Fn> Fn ModuleProc(const char *name)
{
    return reinterpret_cast<Fn>(reinterpret_cast<void *>(GetProcAddress(D3D9DeviceState.module, name)));
}

// Reads the adapter list from the object in D3D9DeviceState; at most the
// list's room of adapters are kept.
void ReadAdapters()
{
    D3D9DeviceStateRecord &d = D3D9DeviceState;
    const UINT count = G_D3D9_ApiGetAdapterCount();
    d.adapterCount = static_cast<int32_t>(count < static_cast<UINT>(D3D9_ADAPTER_MAX) ? count : D3D9_ADAPTER_MAX);
    for (int i = 0; i < d.adapterCount; ++i) G_D3D9_ApiGetAdapterIdentifier(static_cast<UINT>(i), 0, &d.adapters[i]);
}

// The object the back end holds for one it created: itself, or what the
// layer in front of it makes of it.
IDirect3D9 *ThroughLayer(IDirect3D9 *created, int extended)
{
    const D3D9ObjectLayer layer = D3D9DeviceState.objectLayer;
    return layer != nullptr ? layer(created, extended) : created;
}

} // namespace

int G_D3D9_ChosenAdapter()
{
    return GraphicsPlatformState.adapterChosen ? GraphicsPlatformState.adapterIndex : static_cast<int>(D3DADAPTER_DEFAULT);
}

// ---- Settings before library start-up ------------------------------------------------------------

int G_D3D9_SelectDirect3D9(int variant)
{
    if (LibraryFlags.initialised) return -1;
    EnableDirect3DRendering(1);
    SetDirect3D11Allowed(0);
    D3D9DeviceState.noEx = variant == 0 ? 1 : 0;
    return 0;
}

int G_D3D9_ChooseVertexProcessing(int flag)
{
    if (LibraryFlags.initialised) return -1;
    D3D9DeviceState.softwareVertexProcessing = flag == 0 ? 1 : 0;
    return 0;
}

int G_D3D9_SetLevel10Option(int value)
{
    D3D9DeviceState.level10Option = value;
    return 0;
}

int G_D3D9_NotifyGraphCreateOption(int) { return 0; }
int G_D3D9_SetOutputWindow(HWND, double, double) { return 0; }

// ---- The Direct3D object -------------------------------------------------------------------------------

int G_D3D9_ApiCreateObject()
{
    D3D9DeviceStateRecord &d = D3D9DeviceState;
    G_D3D9_ApiReleaseObject();
    d.objectEx = nullptr;
    if (!d.noEx) {
        WriteLogTextUtf16(L"IDirect3D9Ex オブジェクトを取得します.... ");
        using CreateEx = HRESULT(WINAPI *)(UINT, IDirect3D9Ex **);
        const CreateEx createEx = ModuleProc<CreateEx>("Direct3DCreate9Ex");
        IDirect3D9Ex *created = nullptr;
        if (createEx != nullptr && createEx(D3D_SDK_VERSION, &created) == 0 && created != nullptr) {
            d.object = ThroughLayer(created, 1);
            d.objectEx = static_cast<IDirect3D9Ex *>(d.object);
        }
    }
    if (d.object == nullptr) {
        WriteLogTextUtf16(L"IDirect3D9 オブジェクトを取得します.... ");
        using Create = IDirect3D9 *(WINAPI *)(UINT);
        const Create create = ModuleProc<Create>("Direct3DCreate9");
        if (create == nullptr) return WriteLogTextUtf16(L"Direct3DCreate9 APIのアドレス取得に失敗しました\n");
        IDirect3D9 *created = create(D3D_SDK_VERSION);
        d.object = created != nullptr ? ThroughLayer(created, 0) : nullptr;
        if (d.object == nullptr) return WriteLogTextUtf16(L"IDirect3D9 オブジェクトの取得に失敗しました\n");
    }
    WriteLogTextUtf16(L"成功\n");
    return 0;
}

// ---- Adapters ------------------------------------------------------------------------------------------------

int G_D3D9_EnsureAdaptersEnumerated()
{
    D3D9DeviceStateRecord &d = D3D9DeviceState;
    if (d.adaptersEnumerated) return 0;
    if (LibraryFlags.initialised && !IsQuitRequested() && d.object != nullptr) {
        ReadAdapters();
    } else {
        // No object of this back end (before start-up, or while another back
        // end draws): a temporary one answers.
        const bool loaded = d.module != nullptr;
        if (G_D3D9_ApiLoadLibrary() != 0) return -1;
        if (G_D3D9_ApiCreateObject() == 0) {
            ReadAdapters();
            G_D3D9_ApiReleaseObject();
        }
        d.objectEx = nullptr;
        if (!loaded) G_D3D9_ApiFreeLibrary();
    }
    d.adaptersEnumerated = 1;
    return 0;
}

int G_D3D9_GetAdapterCount()
{
    if (G_D3D9_EnsureAdaptersEnumerated() != 0) return -1;
    return D3D9DeviceState.adapterCount;
}

int G_D3D9_GetAdapterDescription(int index, void *description)
{
    if (G_D3D9_EnsureAdaptersEnumerated() != 0 || index < 0 || index >= D3D9DeviceState.adapterCount) return -1;
    const char *text = D3D9DeviceState.adapters[index].Description;
    std::memcpy(description, text, strnlen(text, MAX_DEVICE_IDENTIFIER_STRING - 1) + 1);
    static_cast<char *>(description)[MAX_DEVICE_IDENTIFIER_STRING - 1] = '\0';
    return 0;
}

int G_D3D9_GetAdapterGuid(int index, GUID *guid)
{
    if (G_D3D9_EnsureAdaptersEnumerated() != 0 || index < 0 || index >= D3D9DeviceState.adapterCount) return -1;
    *guid = D3D9DeviceState.adapters[index].DeviceIdentifier;
    return 0;
}

int G_D3D9_SelectAdapterByGuid(const GUID *guid)
{
    if (G_D3D9_EnsureAdaptersEnumerated() != 0) return -1;
    for (int i = 0; i < D3D9DeviceState.adapterCount; ++i) {
        if (std::memcmp(&D3D9DeviceState.adapters[i].DeviceIdentifier, guid, sizeof(GUID)) != 0) continue;
        GraphicsPlatformState.adapterIndex = i;
        GraphicsPlatformState.adapterChosen = 1;
        return 0;
    }
    return -1;
}

// ---- Questions ---------------------------------------------------------------------------------------------------

int G_D3D9_GetApiKind()
{
    if (!G_D3D9_ApiHasObject()) return GRAPHICS_API_KIND_NONE;
    return G_D3D9_ApiHasObjectEx() ? GRAPHICS_API_KIND_D3D9EX : GRAPHICS_API_KIND_D3D9;
}

int G_D3D9_HasDevice() { return G_D3D9_ApiHasDevice(); }
const void *G_D3D9_GetDevice() { return G_D3D9_ApiGetDevice(); }
const void *G_D3D9_GetBackBuffer() { return D3D9DeviceState.backBuffer; }

int G_D3D9_GetVideoMemory(int *total, int *available)
{
    DWORD totalBytes = 0, availableBytes = 0;
    if (G_DDraw7_GetVideoMemory(&totalBytes, &availableBytes) != 0) return -1;
    if (total != nullptr) *total = static_cast<int>(totalBytes);
    if (available != nullptr) *available = static_cast<int>(availableBytes);
    return 0;
}

} // namespace Quarn
