// Temporary dropped-file list until it exists: dropped files are not kept.

#include "QnWindow.h"

namespace Quarn {

int AddDroppedFiles(HDROP) { return 0; }
int ClearDroppedFiles() { return 0; }
int ApplyDragAcceptFiles() { return 0; }

} // namespace Quarn
