// Temporary "SoftImage" start and end until the SoftImage handles exist:
// nothing to set up or delete, every step succeeds.

#include "Image/QnImage.h"

namespace Quarn {

int InitSoftImageModule() { return 0; }
int TermSoftImageModule() { return 0; }
int DeleteAllSoftImages() { return 0; }

} // namespace Quarn
