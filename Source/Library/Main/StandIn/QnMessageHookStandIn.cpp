// Temporary message-hook module services until the module exists: it is never
// loaded, so system keys are not blocked.

#include "QnWindow.h"

namespace Quarn {

int IsMessageHookModuleInUse() { return 0; }
int UnloadMessageHookModule() { return 0; }
int UpdateMessageHookOnActivation(int) { return 0; }

} // namespace Quarn
