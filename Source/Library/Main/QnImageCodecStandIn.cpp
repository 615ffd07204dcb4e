// Temporary built-in readers until the BMP reader and the JPEG, PNG, DDS and
// TIFF glue exist: each refuses every stream, so the dispatch moves on.

#include "Quarn/QnImageRead.h"

namespace Quarn {

int ReadBmpImage(STREAMACCESS *, BASEIMAGE *, int) { return -1; }
int ReadJpegImage(STREAMACCESS *, BASEIMAGE *, int) { return -1; }
int ReadPngImage(STREAMACCESS *, BASEIMAGE *, int) { return -1; }
int ReadDdsImage(STREAMACCESS *, BASEIMAGE *, int) { return -1; }
int ReadTiffImage(STREAMACCESS *, BASEIMAGE *, int) { return -1; }

} // namespace Quarn
