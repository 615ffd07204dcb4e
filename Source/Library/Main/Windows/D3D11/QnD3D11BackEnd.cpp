// The Direct3D 11 back end as the front end sees it: its record of twins,
// filled from the Direct3D 11 column of the hardware list, which the device
// choice's table names, and the back end's state record D3D11DeviceState that
// every source of this folder reads and writes.

#include "Windows/D3D11/QnD3D11.h"

#include "Windows/Graphics/QnGraphicsWin.h"

namespace Quarn {

D3D11DeviceStateRecord D3D11DeviceState = {};

const GraphicsBackEndRecord Direct3D11BackEndRecord = {
#define QN_HW_OP QN_HW_BACKEND_RECORD(D3D11)
#include "Graphics/QnGraphicsHwList.h"
#undef QN_HW_OP
};

} // namespace Quarn
