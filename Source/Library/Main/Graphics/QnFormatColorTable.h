// The colour data of a device back end's pixel formats: each back end keeps
// a fixed table of the formats it can read pixels back in (masks for the
// packed ones, channels x bits for the others) and fills the COLORFORMAT
// records from it on first use. The Direct3D 9 and Direct3D 11 back ends
// look their formats up through here.
#pragma once

#include "Quarn/QnImage.h"

#include <cstddef>
#include <cstdint>

namespace Quarn {

template <class Format> struct FormatColorRow {
    Format format;
    int bits;
    uint32_t red, green, blue, alpha;
    int channelCount, channelBits, floatFlag;
};

// The record of a format, the records made on the first call; null for a
// format the table does not hold.
template <class Format, size_t N>
const COLORFORMAT *LookupFormatColorData(const FormatColorRow<Format> (&rows)[N], COLORFORMAT (&records)[N],
                                         int32_t &made, Format format)
{
    if (!made) {
        for (size_t i = 0; i < N; ++i)
            SetupColorFormat(&records[i], rows[i].bits, rows[i].red, rows[i].green, rows[i].blue, rows[i].alpha,
                             rows[i].channelCount, rows[i].channelBits, rows[i].floatFlag);
        made = 1;
    }
    for (size_t i = 0; i < N; ++i)
        if (rows[i].format == format) return &records[i];
    return nullptr;
}

} // namespace Quarn
