// The game scene's screen signs: the five letters and the sign of the
// stage-start banner (kinds 0-5), the pause sign (6) and the two warning
// tapes of the boss's entrance (7 along the top, 8 along the bottom). The
// game scene creates one sign of each kind with itself, decides which are
// visible, and at the end of its drawing moves and draws each visible one in
// screen coordinates, above the world and the HUD and below the fades.
#pragma once

#include "GameActor.h"

#include <cstdint>

constexpr int CONTROL_SIGN_KINDS = 9;

// Queues every sign kind's picture ahead of the game scene's build (see
// GamePreload.h).
void PreloadSignFiles();

class ControlSign : public Actor {
public:
    // Loads the kind's picture and table and puts it at its start; a kind
    // outside 0-8 has no picture.
    explicit ControlSign(int32_t kind);

    void SetVisible(bool flag) { visible = flag; }
    bool IsVisible() const { return visible; }
    // Before each showing of the warning tapes: the timer and animation
    // restart and the tapes go back to their starts.
    void Reset();
    // One frame of the sign's own effect, its drawing and its movement. A
    // hidden sign neither moves nor counts its timer.
    void UpdateAndDraw();

    int32_t kind{};
    bool visible{};
};
