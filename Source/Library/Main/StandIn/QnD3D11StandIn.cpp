// Neutral stand-in of the Direct3D 11 twins not built yet: one function per
// Direct3D 11 twin of the hardware list, made from the list itself, each
// answering its row's value without a back end, so that the back end's record
// links and every front-end path behaves as on the software renderer. Device
// start-up answers -1, so graphics start-up goes on to Direct3D 9 and then to
// the software renderer. A source that builds twins of its own lists them
// below, and the stand-in leaves them out; the last one deletes this file.

#include "Graphics/QnGraphicsHw.h"

namespace Quarn {

// Twins not made from the list: QN_D3D11_OWN_<twin> marks them. Start-up is
// written out below; the others are built in the back end's sources.
#define QN_D3D11_OWN_G_D3D11_InitializeHardware ~, 1
// Windows/D3D11/QnD3D11Device.cpp
#define QN_D3D11_OWN_G_D3D11_GetDevice ~, 1
#define QN_D3D11_OWN_G_D3D11_GetContext ~, 1
#define QN_D3D11_OWN_G_D3D11_HasDevice ~, 1
#define QN_D3D11_OWN_G_D3D11_GetApiKind ~, 1
#define QN_D3D11_OWN_G_D3D11_GetFeatureLevel ~, 1

// Rows whose twin an earlier row already names: defined once, for that row.
#define QN_D3D11_SHARED_ROW_SetOutputWindowAlt ~, 1

#define QN_HW_OP(rule, name, result, noBackEnd, params, args, d3d9Twin, d3d11Twin)                                     \
    QN_HW_STANDIN(QN_D3D11_OWN_, QN_D3D11_SHARED_ROW_, name, d3d11Twin, result, noBackEnd, params, args)
#include "Graphics/QnGraphicsHwList.h"
#undef QN_HW_OP

int G_D3D11_InitializeHardware() { return -1; }

} // namespace Quarn
