// Temporary network services for the pump and library end until the network
// area exists: there is no network window or connection to serve.

#include "Network/QnNetwork.h"

namespace Quarn {

int PumpNetworkMessages(int) { return 0; }
int ShutdownNetwork() { return 0; }
LRESULT HandleSocketEvent(HWND, UINT, WPARAM, LPARAM) { return 0; }

} // namespace Quarn
