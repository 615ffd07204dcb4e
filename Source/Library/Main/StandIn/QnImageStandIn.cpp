// Temporary image-module and "SoftImage" start and end until the image area
// exists: nothing to set up or delete, every step succeeds.

#include "QnImage.h"

namespace Quarn {

int InitBaseImageModule() { return 0; }
int TermBaseImageModule() { return 0; }
int InitSoftImageModule() { return 0; }
int TermSoftImageModule() { return 0; }
int DeleteAllSoftImages() { return 0; }

} // namespace Quarn
