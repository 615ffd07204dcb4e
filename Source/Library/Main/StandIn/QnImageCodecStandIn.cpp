// Temporary built-in readers until the JPEG, PNG, DDS and TIFF glue exists:
// each refuses every stream, so the dispatch moves on.

#include "Quarn/QnImageRead.h"

namespace Quarn {

int ReadJpegImage(STREAMACCESS *, BASEIMAGE *, int) { return -1; }
int ReadPngImage(STREAMACCESS *, BASEIMAGE *, int) { return -1; }
int ReadDdsImage(STREAMACCESS *, BASEIMAGE *, int) { return -1; }
int ReadTiffImage(STREAMACCESS *, BASEIMAGE *, int) { return -1; }

} // namespace Quarn
