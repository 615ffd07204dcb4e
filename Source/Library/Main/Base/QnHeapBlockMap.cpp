// The heap block map: one heap drawn as a bar of used (red) and free (green)
// blocks, in address order across its areas, for DrawHeapUsage. The only
// low-level source that calls graphics; the allocator itself never draws.

#include "Graphics/QnGraphics.h"
#include "Base/QnHeap.h"
#include "Image/QnMemImg.h"

#include <cstdint>

namespace Quarn {

// Each block is placed by its offset in a single address space made by laying the areas' usable
// parts end to end in areaList order, scaled to the width × height pixels and drawn row by row,
// left to right. The clip rectangle, blend mode and bright colour are saved first and put back
// before returning.
int DrawHeapUsageBar(TlsfHeap *heap, int x, int y, int width, int height)
{
    // The lock is held for the whole draw so that the totals, the area list and the tag links stay
    // consistent while they are read.
    TrackedLockEnter(&heap->lock, __FILE__, __LINE__);
    int blendMode, blendParam, red, green, blue;
    RECT savedArea;
    GetBlendModeAndParam(&blendMode, &blendParam);
    GetBrightColorRGB(&red, &green, &blue);
    GetDrawClipRect(&savedArea);
    const RECT area{x, y, x + width, y + height};
    SetDrawClipRect(area.left, area.top, area.right, area.bottom);
    SetBrightColor(255, 255, 255);

    // Scale example: a 100 × 10 bar has 1000 pixels; with 2,000,000 bytes in total, scale is
    // 0.0005 pixels per byte, so a 1000-byte block gets 0.5 pixels. An empty heap or a bar without
    // area draws nothing, and avoids dividing by zero.
    const uint32_t total = heap->TotalUseSize + heap->TotalFreeSize;
    if (total != 0 && width > 0 && height > 0) {
        const float scale = static_cast<float>(width) * static_cast<float>(height) / static_cast<float>(total);
        SelectBlendMode(1, 255);
        // The whole bar is filled black first, so pixels that no block covers, for example from
        // rounding, stay black.
        DrawRectangle(x, y, x + width, y + height, PackScreenColor(0, 0, 0), 1);
        SelectBlendMode(2, 255);
        const uint32_t usedColor = PackScreenColor(255, 0, 0);
        const uint32_t freeColor = PackScreenColor(0, 255, 0);
        // Offset example: with areas A (usableSize 0x10000) then B, a tag 0x200 bytes past B's
        // usableStart sits at 0x10200. The inner loop walks areaList for each tag.
        for (MemTag *tag = heap->tagList; tag != nullptr; tag = tag->Next) {
            uint64_t offset =
                reinterpret_cast<uintptr_t>(tag) - reinterpret_cast<uintptr_t>(tag->UseHeapMem->usableStart);
            for (HeapMemInfo *ahead = heap->areaList; ahead != nullptr && ahead != tag->UseHeapMem; ahead = ahead->next)
                offset += ahead->usableSize;
            const long long first = static_cast<long long>(static_cast<float>(offset) * scale);
            long long length = static_cast<long long>(static_cast<float>(tag->Size) * scale);
            // Every block gets at least one pixel, so small blocks stay visible even when their
            // scaled length rounds to 0.
            if (length < 1) length = 1;
            const uint32_t color = (tag->flags & MEMTAG_IN_USE) != 0 ? usedColor : freeColor;
            // A span that crosses a row end is cut into one rectangle per row. With width 100,
            // first 250 and length 120, it draws x 50..100 on row 2, then x 0..70 on row 3.
            for (long long pixel = first; pixel < first + length;) {
                const long long row = pixel / width;
                const long long rowEnd = (row + 1) * width < first + length ? (row + 1) * width : first + length;
                DrawRectangle(x + static_cast<int>(pixel - row * width), y + static_cast<int>(row),
                              x + static_cast<int>(rowEnd - row * width), y + static_cast<int>(row) + 1, color, 1);
                pixel = rowEnd;
            }
        }
    }
    // Puts back the state saved at the start, in every case, including when nothing was drawn.
    SelectBlendMode(blendMode, blendParam);
    SetBrightColor(red, green, blue);
    SetDrawClipRect(savedArea.left, savedArea.top, savedArea.right, savedArea.bottom);
    TrackedLockLeave(&heap->lock);
    // Returns 0 whether or not anything was drawn.
    return 0;
}

} // namespace Quarn
