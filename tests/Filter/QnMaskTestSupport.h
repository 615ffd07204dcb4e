// A real mask screen over the software screen that shows which rectangle the
// draw bracket covered. Arm fills the work image with a colour no test draws;
// the save copies the draw target over the rectangle, the draw lands inside
// it and the put-back (every mask byte 0) copies it back. The pixels of the
// work image that lost the fill colour are therefore the saved rectangle, and
// a put-back reaching past the save would carry the fill colour into the
// target. The shapes and text tests check their brackets through it; the
// mask tests end their masking through EndMasking.

#pragma once

#include "Graphics/QnGraphicsState.h"
#include "Filter/QnMask.h"

#include <windows.h>

#include <algorithm>
#include <string>

namespace QnTest {

// Masking as a test found it: no mask graph, channel 0, not reversed, the
// mask screen closed, drawing on the back screen with the whole screen of
// the given size as draw area.
inline void EndMasking(int width, int height)
{
    Quarn::SetMaskSourceGraph(-1);
    Quarn::SetMaskSourceGraphChannel(0);
    Quarn::SetMaskTestReversed(0);
    Quarn::CloseMaskScreen();
    Quarn::SelectDrawTarget(Quarn::SCREEN_BACK);
    Quarn::SetDrawClipRect(0, 0, width, height);
}

class MaskBracketProbe {
public:
    static constexpr uint32_t FILL = 0x1234;

    MaskBracketProbe() : opened_(Quarn::OpenMaskScreen() == 0) { Arm(); }
    ~MaskBracketProbe()
    {
        if (opened_) Quarn::CloseMaskScreen();
    }
    MaskBracketProbe(const MaskBracketProbe &) = delete;
    MaskBracketProbe &operator=(const MaskBracketProbe &) = delete;

    bool Opened() const { return opened_; }
    void Arm() const
    {
        if (opened_) Quarn::FillMemImgRect(&Quarn::MaskScreenState.maskImage, nullptr, FILL);
    }

    // "" when no bracket touched the work image, "before r;after r;" for a
    // balanced bracket over r, else what went wrong.
    std::string Calls() const
    {
        using namespace Quarn;
        if (!opened_) return "no mask screen";
        if (MaskScreenState.depth != 0) return "depth " + std::to_string(MaskScreenState.depth);
        const MEMIMG &work = MaskScreenState.maskImage;
        RECT r = {work.width, work.height, 0, 0};
        for (int y = 0; y < work.height; ++y)
            for (int x = 0; x < work.width; ++x)
                if (GetMemImgPixel(&work, x, y) != FILL) {
                    r.left = std::min<LONG>(r.left, x);
                    r.top = std::min<LONG>(r.top, y);
                    r.right = std::max<LONG>(r.right, x + 1);
                    r.bottom = std::max<LONG>(r.bottom, y + 1);
                }
        const MEMIMG &target = GraphicsState.screenImage;
        for (int y = 0; y < target.height; ++y)
            for (int x = 0; x < target.width; ++x)
                if (GetMemImgPixel(&target, x, y) == FILL) return "put back past the save";
        if (r.left >= r.right) return "";
        const std::string text = std::to_string(r.left) + "," + std::to_string(r.top) + "," +
                                 std::to_string(r.right) + "," + std::to_string(r.bottom);
        return "before " + text + ";after " + text + ";";
    }

private:
    bool opened_;
};

} // namespace QnTest
