// The two Direct3D back ends as the front end sees them: their records of
// twins, each filled from its twin column of the hardware list, which the
// device choice's table (Windows/Graphics/QnGraphicsWinDevice.cpp) names.
// The list declares every twin, so neither back end's own header is read.

#include "Graphics/QnGraphicsHw.h"
#include "Windows/Graphics/QnGraphicsWin.h"

namespace Quarn {

const GraphicsBackEndRecord Direct3D9BackEndRecord = {
#define QN_HW_OP QN_HW_BACKEND_RECORD(D3D9)
#include "Graphics/QnGraphicsHwList.h"
#undef QN_HW_OP
};

const GraphicsBackEndRecord Direct3D11BackEndRecord = {
#define QN_HW_OP QN_HW_BACKEND_RECORD(D3D11)
#include "Graphics/QnGraphicsHwList.h"
#undef QN_HW_OP
};

} // namespace Quarn
