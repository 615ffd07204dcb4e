// The stage's camera (see GameStage.h): the game scene moves it toward the
// player once per frame and every drawing of the world subtracts it. The
// target is the point 160 pixels right of and 120 below the view's corner,
// kept inside the map, then held back by the event layer's camera limits,
// and the camera eases toward it by at most 6 pixels per axis and frame.
//
// Limits are searched only around the unlimited target (its cell, one cell
// before it and eleven after on the columns, eight on the rows), and each
// limit found is applied in scan order to the target as it stands, so which
// limit wins where two overlap depends on that order; it is kept exactly.

#include "GameStage.h"

#include "GameRunState.h"

namespace {

constexpr int VIEW_WIDTH = 320;
constexpr int VIEW_HEIGHT = 240;
constexpr int FOLLOW_OFFSET_X = 160;   // the followed point sits at the view's centre
constexpr int FOLLOW_OFFSET_Y = 120;
constexpr int CAMERA_RIGHT_MOST = MAP_COLUMNS * MAP_CELL - VIEW_WIDTH;   // 6080
constexpr int CAMERA_LOWEST = MAP_ROWS * MAP_CELL - VIEW_HEIGHT;         // 272
constexpr int CAMERA_STEP = 6;

// When a limit of the event layer holds, by its level against the run's progress.
enum class Active {
    Never,
    UntilPassed,     // level 0 always; otherwise while the progress is below the level
    UpToLevel,       // while the progress has not passed the level (the boss gate)
    OncePassed,      // once the progress is above the level
};

// Which side of the cell holds the view, and how.
enum class Hold {
    None,
    AboveCell,       // ty = CT - 240 if greater
    LeftOfCell,      // tx = CL - 320 if greater
    RightOfCell,     // tx = CR if smaller
    BelowCell,       // ty = CB if smaller
    BelowCellLower,  // ty = CB + 16 if smaller
};

struct CameraLimit {
    Active active;
    Hold hold;
};

// By event kind; the kinds not named hold nothing.
struct CameraLimitTable {
    CameraLimit limits[EVENT_KINDS]{};

    constexpr CameraLimitTable()
    {
        limits[EVENT_HOLD_ABOVE] = {Active::UntilPassed, Hold::AboveCell};
        limits[EVENT_HOLD_LEFT] = {Active::UntilPassed, Hold::LeftOfCell};
        limits[EVENT_HOLD_RIGHT] = {Active::UntilPassed, Hold::RightOfCell};
        limits[EVENT_HOLD_BELOW] = {Active::UntilPassed, Hold::BelowCell};
        limits[EVENT_GATE] = {Active::UpToLevel, Hold::LeftOfCell};
        limits[EVENT_PASSED_HOLD_ABOVE] = {Active::OncePassed, Hold::AboveCell};
        limits[EVENT_PASSED_HOLD_LEFT] = {Active::OncePassed, Hold::LeftOfCell};
        limits[EVENT_PASSED_HOLD_RIGHT] = {Active::OncePassed, Hold::RightOfCell};
        limits[EVENT_PASSED_HOLD_BELOW] = {Active::OncePassed, Hold::BelowCell};
        limits[EVENT_HOLD_LOWER] = {Active::UntilPassed, Hold::BelowCellLower};
        limits[EVENT_PASSED_HOLD_LOWER] = {Active::OncePassed, Hold::BelowCellLower};
    }
};

constexpr CameraLimitTable CAMERA_LIMITS;

bool LimitActive(Active active, int32_t level, int32_t progress)
{
    switch (active) {
    case Active::UntilPassed: return level == 0 || level > progress;
    case Active::UpToLevel: return level >= progress;
    case Active::OncePassed: return level < progress;
    case Active::Never: break;
    }
    return false;
}

void ApplyLimit(Hold hold, int32_t row, int32_t column, int32_t &tx, int32_t &ty)
{
    const int32_t left = column * MAP_CELL;
    const int32_t top = row * MAP_CELL;
    switch (hold) {
    case Hold::AboveCell:
        if (ty > top - VIEW_HEIGHT) ty = top - VIEW_HEIGHT;
        break;
    case Hold::LeftOfCell:
        if (tx > left - VIEW_WIDTH) tx = left - VIEW_WIDTH;
        break;
    case Hold::RightOfCell:
        if (tx < left + MAP_CELL) tx = left + MAP_CELL;
        break;
    case Hold::BelowCell:
        if (ty < top + MAP_CELL) ty = top + MAP_CELL;
        break;
    case Hold::BelowCellLower:
        if (ty < top + MAP_CELL + MAP_QUARTER) ty = top + MAP_CELL + MAP_QUARTER;
        break;
    case Hold::None: break;
    }
}

int32_t Ease(int32_t camera, int32_t target)
{
    const int32_t d = target - camera;
    if (d < -CAMERA_STEP) return camera - CAMERA_STEP;
    if (d > CAMERA_STEP) return camera + CAMERA_STEP;
    return target;
}

} // namespace

void Stage::UpdateCamera(float x, float y)
{
    int32_t tx = 0;
    int32_t ty = 0;
    if (followX == 1) {
        if (TruncToInt(x) > FOLLOW_OFFSET_X) tx = TruncToInt(x - static_cast<float>(FOLLOW_OFFSET_X));
        if (tx > CAMERA_RIGHT_MOST) tx = CAMERA_RIGHT_MOST;
    }
    if (followY == 1) {
        if (TruncToInt(y) > FOLLOW_OFFSET_Y) ty = TruncToInt(y - static_cast<float>(FOLLOW_OFFSET_Y));
        if (ty > CAMERA_LOWEST) ty = CAMERA_LOWEST;
    }

    // The window stays where the unlimited target put it.
    ForEachCellAround(ty / MAP_CELL, tx / MAP_CELL, [&](int32_t, int32_t, int32_t r, int32_t c) {
        const int32_t v = eventLayer[r][c];
        const int32_t kind = EventKindOf(v);
        if (kind < EVENT_NONE) return;   // a negative value in a damaged map
        const CameraLimit &limit = CAMERA_LIMITS.limits[kind];
        if (LimitActive(limit.active, EventLevel(v), RunState.progress)) ApplyLimit(limit.hold, r, c, tx, ty);
    });

    cameraX = Ease(cameraX, tx);
    cameraY = Ease(cameraY, ty);
}
