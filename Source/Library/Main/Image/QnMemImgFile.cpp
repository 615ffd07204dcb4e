// Loading a memory image from an image file: the image readers fill a
// BASEIMAGE, which is uploaded whole into a new memory image of the asked
// kind (with its premultiplied plane and run table). The graphics front end
// and the font module load their software pictures through here.

#include "Quarn/QnImageRead.h"
#include "Quarn/QnMemImg.h"

#include "Image/QnMemImg.h"
#include "Base/QnMemory.h"

#include <cstring>

namespace Quarn {

int CreateMemImgFromFile(const wchar_t *path, MEMIMG *image, uint32_t transparentColor, int colorType,
                         int keepPalette)
{
    BASEIMAGE base = {};
    if (path == nullptr || ReadColorAndAlphaImages(path, nullptr, 0, 0, nullptr, 0, 0, &base, nullptr, 0) < 0)
        return -1;
    // The upload converts plain pixels only.
    if (base.format.compressedCode != 0 && DecompressDxtBaseImage(&base, 1) < 0) {
        DiscardBaseImage(&base);
        return -1;
    }
    if (colorType == -1) colorType = MemImgDrawState.defaultColorType;
    const int alpha = base.format.alphaWidth != 0 ? 1 : 0;
    const int palette = base.format.bytesPerPixel == 1 && keepPalette ? 1 : 0;
    uint32_t key = 0;
    if (!palette) {
        const COLORFORMAT *format = GetMemImgColorFormat(colorType, alpha, 0);
        if (format != nullptr)
            key = PackFormatColor(format, int(transparentColor >> 16 & 0xFF), int(transparentColor >> 8 & 0xFF),
                                  int(transparentColor & 0xFF), 255);
    }
    std::memset(image, 0, sizeof *image);
    if (SetupMemImg(image, base.width, base.height, -1, key, colorType, palette, alpha, 1, nullptr) != 0) {
        // A failed set-up leaves its (empty) store attached; this call owns it.
        if (image->store != nullptr) QN_FREE(image->store);
        image->store = nullptr;
        DiscardBaseImage(&base);
        return -1;
    }
    const int uploaded = CopyBaseImageToMemImg(&base, nullptr, image, 0, 0, base.width, base.height, 0, 0, 1);
    DiscardBaseImage(&base);
    if (uploaded < 0) {
        // A picture that could not be converted is not reported as loaded.
        ReleaseMemImg(image);
        return -1;
    }
    return 0;
}

} // namespace Quarn
