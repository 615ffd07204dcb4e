// The Direct3D 9 back end as the front end sees it: its record of twins,
// filled from the Direct3D 9 column of the hardware list, which the device
// choice's table names, and the back end's state record D3D9DeviceState that
// every source of this folder reads and writes.

#include "Windows/D3D9/QnD3D9.h"

#include "Windows/Graphics/QnGraphicsWin.h"

namespace Quarn {

D3D9DeviceStateRecord D3D9DeviceState = {};

const GraphicsBackEndRecord Direct3D9BackEndRecord = {
#define QN_HW_OP QN_HW_BACKEND_RECORD(D3D9)
#include "Graphics/QnGraphicsHwList.h"
#undef QN_HW_OP
};

} // namespace Quarn
