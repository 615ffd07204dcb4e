// What Direct3D 9 start-up asks of formats: the colour data of each texture
// and surface format the back end uses, the screen's and the display's colour
// data, the depth-format check and the multisample search, and the lazily
// opened scene that draws open and surface operations close. Start-up, the
// texture uploads and pixel reads of this back end and the front end's
// dispatchers call them.

#include "Windows/D3D9/QnD3D9.h"

#include "Graphics/QnFormatColorTable.h"
#include "Graphics/QnGraphicsState.h"
#include "System/QnWindow.h"

#include <initializer_list>
#include <utility>

namespace Quarn {

namespace {

// Masks for packed formats, or channel count, bits and float flag.
constexpr FormatColorRow<D3DFORMAT> FORMAT_COLOR_ROWS[] = {
    {D3DFMT_R8G8B8, 24, 0xFF0000, 0xFF00, 0xFF, 0, 0, 0, 0},
    {D3DFMT_A8R8G8B8, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 0, 0, 0},
    {D3DFMT_X8R8G8B8, 32, 0xFF0000, 0xFF00, 0xFF, 0, 0, 0, 0},
    {D3DFMT_R5G6B5, 16, 0xF800, 0x7E0, 0x1F, 0, 0, 0, 0},
    {D3DFMT_X1R5G5B5, 16, 0x7C00, 0x3E0, 0x1F, 0, 0, 0, 0},
    {D3DFMT_A1R5G5B5, 16, 0x7C00, 0x3E0, 0x1F, 0x8000, 0, 0, 0},
    {D3DFMT_A4R4G4B4, 16, 0xF00, 0xF0, 0xF, 0xF000, 0, 0, 0},
    {D3DFMT_R3G3B2, 8, 0xE0, 0x1C, 0x3, 0, 0, 0, 0},
    {D3DFMT_A8R3G3B2, 16, 0xE0, 0x1C, 0x3, 0xFF00, 0, 0, 0},
    {D3DFMT_X4R4G4B4, 16, 0xF00, 0xF0, 0xF, 0, 0, 0, 0},
    {D3DFMT_A2B10G10R10, 32, 0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000, 0, 0, 0},
    {D3DFMT_A8B8G8R8, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, 0, 0, 0},
    {D3DFMT_X8B8G8R8, 32, 0xFF, 0xFF00, 0xFF0000, 0, 0, 0, 0},
    {D3DFMT_A2R10G10B10, 32, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000, 0, 0, 0},
    {D3DFMT_A16B16G16R16, 0, 0, 0, 0, 0, 4, 16, 0},
    {D3DFMT_A16B16G16R16F, 0, 0, 0, 0, 0, 4, 16, 1},
    {D3DFMT_A32B32G32R32F, 0, 0, 0, 0, 0, 4, 32, 1},
    {D3DFMT_L8, 0, 0, 0, 0, 0, 1, 8, 0},
    {D3DFMT_L16, 0, 0, 0, 0, 0, 1, 16, 0},
    {D3DFMT_R16F, 0, 0, 0, 0, 0, 1, 16, 1},
    {D3DFMT_R32F, 0, 0, 0, 0, 0, 1, 32, 1},
    {D3DFMT_A8L8, 0, 0, 0, 0, 0, 2, 8, 0},
    {D3DFMT_V8U8, 0, 0, 0, 0, 0, 2, 8, 0},
    {D3DFMT_G16R16, 0, 0, 0, 0, 0, 2, 16, 0},
    {D3DFMT_G16R16F, 0, 0, 0, 0, 0, 2, 16, 1},
    {D3DFMT_G32R32F, 0, 0, 0, 0, 0, 2, 32, 1},
};
static_assert(sizeof FORMAT_COLOR_ROWS / sizeof FORMAT_COLOR_ROWS[0] == D3D9_FORMAT_COLOR_DATA_COUNT);

// The multisample check of one format: lowers *count while it is refused;
// false when exact and the first count asked for is refused.
bool LowerUntilAccepted(D3DFORMAT format, int *count, DWORD *levels, int exact)
{
    const BOOL windowed = GetWindowModeFlag() != 0 ? TRUE : FALSE;
    while (*count > 0 && FAILED(G_D3D9_ApiCheckDeviceMultiSampleType(
                             0, D3DDEVTYPE_HAL, format, windowed, static_cast<D3DMULTISAMPLE_TYPE>(*count), levels))) {
        if (exact) return false;
        --*count;
    }
    return true;
}

} // namespace

const COLORFORMAT *G_D3D9_GetFormatColorData(D3DFORMAT format)
{
    return LookupFormatColorData(FORMAT_COLOR_ROWS, D3D9DeviceState.formatColorData, D3D9DeviceState.formatColorDataMade,
                                 format);
}

const COLORFORMAT *G_D3D9_GetScreenColorData() { return G_D3D9_GetFormatColorData(D3D9DeviceState.screenFormat); }

const COLORFORMAT *G_D3D9_GetDisplayColorData()
{
    return G_D3D9_GetFormatColorData(GraphicsState.colorBits == 16 ? D3DFMT_R5G6B5 : D3DFMT_X8R8G8B8);
}

int G_D3D9_CheckDepthFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, D3DFORMAT targetFormat,
                            D3DFORMAT depthFormat)
{
    if (FAILED(G_D3D9_ApiCheckDeviceFormat(adapter, type, adapterFormat, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE,
                                           depthFormat)))
        return -1;
    return FAILED(G_D3D9_ApiCheckDepthStencilMatch(adapter, type, adapterFormat, targetFormat, depthFormat)) ? -1 : 0;
}

int G_D3D9_FindMultiSampleQuality(D3DFORMAT format, int *count, int *quality, int exact)
{
    // The colour format first, then the depth format at what it left; the
    // colour format is not asked again at a count the depth format lowered.
    DWORD colorLevels = 0, depthLevels = 0;
    for (const auto &[checked, levels] : {std::pair{format, &colorLevels}, std::pair{D3DFMT_D16, &depthLevels}}) {
        if (!LowerUntilAccepted(checked, count, levels, exact)) {
            *quality = 0;
            return -1;
        }
        if (*count == 0) {
            *quality = 0;
            return 0;
        }
    }
    const DWORD highest = (colorLevels < depthLevels ? colorLevels : depthLevels) - 1;
    if (static_cast<DWORD>(*quality) > highest) *quality = static_cast<int>(highest);
    return 0;
}

void G_D3D9_BeginSceneIfNeeded()
{
    D3D9DeviceStateRecord &d = D3D9DeviceState;
    if (d.object == nullptr || d.device == nullptr || d.inScene == 1) return;
    G_D3D9_ApiBeginScene();
    d.inScene = 1;
}

void G_D3D9_EndSceneIfNeeded()
{
    D3D9DeviceStateRecord &d = D3D9DeviceState;
    if (d.object == nullptr || d.device == nullptr || d.inScene == 0) return;
    G_D3D9_ApiEndScene();
    d.inScene = 0;
}

} // namespace Quarn
