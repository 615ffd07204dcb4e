// The bracket every UTF-16 text drawing worker runs (QnFontTextDraw.cpp for
// the plain text, QnFontTextDrawTransform.cpp for scaled, quadrangle and
// rotated text): nothing for an empty text or draw area, the wait while the
// window is inactive, the font check with its log line, the hardware's 2D
// start, and around the path the mask steps and the subtraction emulation
// when either is needed. Only those two sources include it.
#pragma once

#include "Font/QnFont.h"

#include "Base/QnLog.h"
#include "Filter/QnMask.h"
#include "Graphics/QnGraphics.h"
#include "System/QnWindow.h"

#include <algorithm>
#include <cstdint>

namespace Quarn::FontTextBracket {

constexpr wchar_t BAD_HANDLE_LOG[] = L"フォントハンドル値が異常です\n";

// What the mask and the emulation cover, before the worker's own rules
// apply: the rectangle in 64 bits, whether text starting at or right of
// the draw area's right edge draws nothing, and whether the rectangle is
// clamped into the draw area.
struct Cover {
    int64_t left, top, right, bottom;
    bool emptyPastRight;
    bool clamp;
};

inline int SaturateToInt(int64_t value) { return static_cast<int>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)); }

// cover(record) gives the Cover, asked for only when the mask or the
// emulation needs it; texture(record) and memory(record) run the paths.
template <class CoverOf, class Texture, class Memory>
int Run(const wchar_t *string, int font, CoverOf cover, Texture texture, Memory memory)
{
    GraphicsStateRecord &g = GraphicsState;
    if (string == nullptr || string[0] == 0 || g.drawAreaEmpty) return 0;
    if (!WindowState.active && !WindowState.activationInProgress) WaitWhileInactive();
    FontRecord *record = LookupFontRecord(font);
    if (record == nullptr) return WriteLogTextUtf16(BAD_HANDLE_LOG);
    if (g.hardware) BeginHardware2DDraw();

    const auto drawPath = [&] { return record->textureCache ? texture(record) : memory(record); };
    const bool emulate = g.blendMode == BLEND_SUB && !g.canSubtractBlend && record->textureCache;
    const bool masked = MaskScreenState.maskActive != 0;
    if (!emulate && !masked) return drawPath();

    const RECT &area = g.drawArea;
    const Cover c = cover(record);
    if (c.emptyPastRight && c.left >= area.right) return 0;
    RECT rect;
    if (c.clamp) {
        const auto clampX = [&](int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, area.left, area.right)); };
        const auto clampY = [&](int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, area.top, area.bottom)); };
        rect = {clampX(c.left), clampY(c.top), clampX(c.right), clampY(c.bottom)};
    } else {
        rect = {SaturateToInt(c.left), SaturateToInt(c.top), SaturateToInt(c.right), SaturateToInt(c.bottom)};
    }

    if (masked) SaveMaskAreaBeforeDraw(rect.left, rect.top, rect.right, rect.bottom);
    int result;
    if (emulate) {
        BeginSubtractBlendEmulation(rect.left, rect.top, rect.right, rect.bottom);
        result = texture(record);
        EndSubtractBlendEmulation(rect.left, rect.top, rect.right, rect.bottom);
    } else {
        result = drawPath();
    }
    if (masked) ApplyMaskAfterDraw(rect.left, rect.top, rect.right, rect.bottom);
    return result;
}

// The whole draw area, as the quadrangle and rotated workers cover it.
inline Cover WholeDrawArea()
{
    const RECT &area = GraphicsState.drawArea;
    return {area.left, area.top, area.right, area.bottom, false, false};
}

} // namespace Quarn::FontTextBracket
