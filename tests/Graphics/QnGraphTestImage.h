// Test helper for the back ends' graph-texture tests: an A8R8G8B8 image
// whose pixels come from a function of (x, y), and an ORIGIMAGE of one
// texture piece with its back-end block, laid out as graph set-up lays it
// out, released through the back end's own release at the end of its scope.
#pragma once

#include "Graphics/QnGraph.h"
#include "Quarn.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace QnTest {

template <class Texel> Quarn::BASEIMAGE MakePatternImage(int width, int height, Texel texel)
{
    Quarn::BASEIMAGE image = {};
    Quarn::CreateArgb8BaseImage(width, height, &image);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t value = texel(x, y);
            std::memcpy(static_cast<uint8_t *>(image.pixels) + size_t(image.pitch) * y + x * 4u, &value, 4);
        }
    return image;
}

template <int (*Release)(Quarn::ORIGIMAGE *)> struct OnePieceImage {
    OnePieceImage(int formatIndex, int textureWidth, int textureHeight, int usedWidth, int usedHeight)
    {
        std::memset(static_cast<void *>(this), 0, sizeof *this);
        image.formatIndex = formatIndex;
        image.request.hardware = 1;
        image.width = usedWidth;
        image.height = usedHeight;
        image.hardware.pieceCount = 1;
        image.hardware.mipCount = 1;
        piece.deviceObjects = objects;
        piece.usedWidth = usedWidth;
        piece.usedHeight = usedHeight;
        piece.textureWidth = textureWidth;
        piece.textureHeight = textureHeight;
        static_assert(offsetof(OnePieceImage, piece) == sizeof(Quarn::ORIGIMAGE), "the piece follows the image");
    }
    ~OnePieceImage() { Release(&image); }
    OnePieceImage(const OnePieceImage &) = delete;
    OnePieceImage &operator=(const OnePieceImage &) = delete;

    Quarn::ORIGIMAGE image;
    Quarn::TEXTUREPIECE piece;   // right behind the image, where OrigImagePieces looks
    void *objects[Quarn::GRAPH_BACKEND_BLOCK_WORDS];
};

} // namespace QnTest
