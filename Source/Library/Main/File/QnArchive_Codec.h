// The archive codecs without the archive reader: the LZ block format (its
// functions are public) and the packed binary text in which the engine
// carries data blocks inside its sources. Text encodings read their code-page
// tables through this header, so they do not pull in the file layer.
#pragma once

#include "Quarn/QnArchive.h"

namespace Quarn {

// ---- Packed binary text ---------------------------------------------------
//
// Bytes as printable characters, 7 bits each, behind a 5-character size header.

int EncodeBinaryText(const void *data, int size, char *output);   // packed length in characters
int DecodeBinaryText(const char *text, void *output);             // decoded byte count

} // namespace Quarn
