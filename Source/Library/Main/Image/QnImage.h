// The image area's engine-only functions: the "SoftImage" handle record and
// module, which library start-up and end call, and the one lookup of a soft
// image that the handle's operations and the graphs made from soft images
// go through (Image/QnSoftImage.cpp).
#pragma once

#include "Base/QnHandle.h"
#include "Quarn/QnImage.h"

#include <cstdint>

namespace Quarn {

// The record behind a "SoftImage" handle; the image's pixels belong to it.
struct SOFTIMAGE {
    HandleHeader header;
    BASEIMAGE image;
};

struct SoftImageStateRecord {
    int32_t setUp;   // the handle type is registered
};
extern SoftImageStateRecord SoftImageState;

int InitSoftImageModule();
int TermSoftImageModule();
int DeleteAllSoftImages();

// The image of a live soft image whose load has ended, else null.
BASEIMAGE *LookupSoftImage(int softImage);

} // namespace Quarn
