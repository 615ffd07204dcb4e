// The stage's map probes and the movement collision (see GameStage.h): every
// character of the game scene clips its move for the frame here, and the
// player's call also runs the event layer (fall zones, checkpoints, the gate
// and invisible barriers).
//
// The arithmetic decides where characters stop at cell borders, so it is
// kept exactly: positions and moves are 32-bit reals, points are sampled
// with truncation toward zero, integer division and remainder truncate
// toward zero (-5 / 32 is 0, -1 % 20 is -1), and the loops over a box's
// whole pixels run while left + i <= right on the real bounds.

#include "GameStage.h"

#include "GameRunState.h"

#include <initializer_list>

// A corner landing: the line the corner meets and where the feet end.
struct CornerLanding {
    bool counts;
    int32_t line;
    bool onTop;   // the feet end at T - 1, else at B - 1
};

namespace {

// A box wider or taller than the whole map is no character's: its pixel
// loops stop there instead of running on (a real bound far from zero would
// never be passed by adding 1).
constexpr int MAX_BOX_PIXELS = MAP_COLUMNS * MAP_CELL;

constexpr float MAP_RIGHT = static_cast<float>(MAP_COLUMNS * MAP_CELL);   // 6400
constexpr float FALL_OUT_TOP = 544.0f;

// Quarter start and offset of a coordinate.
int32_t Q(float v)
{
    return TruncToInt(v) / MAP_QUARTER * MAP_QUARTER;
}

int32_t O(float v)
{
    return TruncToInt(v) % MAP_QUARTER;
}

float F(int32_t v)
{
    return static_cast<float>(v);
}

bool IsSlopeShape(int32_t s)
{
    return s >= TILE_FIRST_SLOPE && s <= TILE_LAST_SLOPE;
}

// Any shape above the platform: the slopes, their end blocks and the
// shapes without a piece of their own.
bool IsSlopeLike(int32_t attribute)
{
    return attribute % TILE_SHAPES > TILE_PLATFORM;
}

bool Hurts(int32_t attribute)
{
    return attribute >= TILE_SHAPES;
}

bool IsEvenSlope(int32_t c)
{
    return IsSlopeShape(c) && c % 2 == 0;
}

// -1 (outside) is neither even nor odd.
bool IsEven(int32_t c)
{
    return c % 2 == 0;
}

bool IsOdd(int32_t c)
{
    return c % 2 == 1;
}

// Surfaces of the slope pieces in the quarter starting at row T, for a point
// at offset o within it.
int32_t FollowingSurface(int32_t shape, int32_t T, int32_t o)
{
    switch (shape) {
    case TILE_RISE_LOW_SOLID: case TILE_RISE_LOW: return T + 15 - o / 2;
    case TILE_RISE_HIGH_SOLID: case TILE_RISE_HIGH: return T + 7 - o / 2;
    case TILE_RISE_STEEP_SOLID: case TILE_RISE_STEEP: return T + 15 - o;
    case TILE_FALL_LOW_SOLID: case TILE_FALL_LOW: return T + 8 + o / 2;
    case TILE_FALL_HIGH_SOLID: case TILE_FALL_HIGH: return T + o / 2;
    default: return T + 1 + o;   // the falling 45 degrees
    }
}

int32_t LandingSurface(int32_t shape, int32_t T, int32_t o)
{
    return shape == TILE_FALL_HIGH_SOLID || shape == TILE_FALL_HIGH ? T + 1 + o / 2 : FollowingSurface(shape, T, o);
}

struct SideLine {
    int32_t left, right;   // y at the quarter's left and right edge
};

SideLine SlopeSideLine(int32_t shape, int32_t T)
{
    switch (shape) {
    case TILE_RISE_LOW_SOLID: case TILE_RISE_LOW: return {T + 15, T + 8};
    case TILE_RISE_HIGH_SOLID: case TILE_RISE_HIGH: return {T + 7, T};
    case TILE_RISE_STEEP_SOLID: case TILE_RISE_STEEP: return {T + 15, T};
    case TILE_FALL_LOW_SOLID: case TILE_FALL_LOW: return {T + 8, T + 15};
    case TILE_FALL_HIGH_SOLID: case TILE_FALL_HIGH: return {T + 1, T + 8};
    default: return {T + 1, T + 16};   // the falling 45 degrees
    }
}

CornerLanding LeftCorner(int32_t shape, int32_t T, int32_t o)
{
    switch (shape) {
    case TILE_RISE_HIGH: return {true, T + 6 - o / 2, true};
    case TILE_RISE_STEEP: return {true, T + 14 - o, true};
    case TILE_FALL_LOW: return {true, T + 7 + o / 2, false};
    case TILE_FALL_STEEP: return {true, T + o, false};
    default: return {false, 0, false};
    }
}

CornerLanding RightCorner(int32_t shape, int32_t T, int32_t o)
{
    switch (shape) {
    case TILE_RISE_LOW: return {true, T + 14 - o / 2, false};
    case TILE_RISE_STEEP: return {true, T + 14 - o, false};
    case TILE_FALL_HIGH: return {true, T + o / 2, true};
    case TILE_FALL_STEEP: return {true, T + o, true};
    default: return {false, 0, false};
    }
}

// A sample point after its move, and the quarter it is then in: top T, left
// L and right R = L + 16.
struct MovedPoint {
    float x2, y2;
    int32_t T, L, R;
};

MovedPoint Moved(float x, float y, float vx, float vy)
{
    const float x2 = x + vx;
    const float y2 = y + vy;
    return MovedPoint{x2, y2, Q(y2), Q(x2), Q(x2) + MAP_QUARTER};
}

// Calls `visit` with left + i for i = 0, 1, ... while left + i <= high.
template <typename Visit>
void ForEachPixel(float low, float high, Visit visit)
{
    for (int i = 0; i < MAX_BOX_PIXELS && low + F(i) <= high; ++i) visit(low + F(i));
}

} // namespace

// ---- Probes ----

int32_t Stage::TileAttributeAt(float x, float y) const
{
    const int32_t px = TruncToInt(x);
    const int32_t py = TruncToInt(y);
    const int32_t column = px / MAP_CELL;
    const int32_t row = py / MAP_CELL;
    if (column < 0 || column >= MAP_COLUMNS || row < 0 || row >= MAP_ROWS) return TILE_OUTSIDE;
    const int32_t quarter = (px % MAP_CELL >= MAP_QUARTER ? 1 : 0) + (py % MAP_CELL >= MAP_QUARTER ? 2 : 0);
    return chipValues[chipPalette[chipLayer[row][column]][quarter]];
}

float Stage::MediumAt(float x, float y) const
{
    const int32_t px = TruncToInt(x);
    const int32_t py = TruncToInt(y);
    const int32_t column = px / MAP_CELL;
    const int32_t row = py / MAP_CELL;
    if (column < 0 || column >= MAP_COLUMNS || row < 0 || row >= MAP_ROWS) return 1.0f;
    const int32_t quarter = (px % MAP_CELL >= MAP_QUARTER ? 1 : 0) + (py % MAP_CELL >= MAP_QUARTER ? 2 : 0);
    return foregroundValues[foregroundPalette[foregroundLayer[row][column]][quarter]];
}

int32_t Stage::EventCellAt(float x, float y) const
{
    const int32_t column = TruncToInt(x) / MAP_CELL;
    const int32_t row = TruncToInt(y) / MAP_CELL;
    if (column < 0 || column >= MAP_COLUMNS || row < 0 || row >= MAP_ROWS) return EVENT_OUTSIDE;
    return eventLayer[row][column];
}

// ---- Checks ----

float Stage::WallCheck(float x, float y, float vx) const
{
    const float x2 = x + vx;
    const int32_t s = TileAttributeAt(x2, y) % TILE_SHAPES;
    if (s == TILE_OUTSIDE) return x2 >= MAP_RIGHT ? MAP_RIGHT - x - 1.0f : vx;
    if (s != TILE_SOLID) return vx;
    if (vx > 0.0f) return F(Q(x2)) - x - 1.0f;
    if (vx < 0.0f) return F(Q(x2) + MAP_QUARTER) - x + 1.0f;
    return 0.0f;
}

float Stage::HeadCheck(float x, float y, float vy) const
{
    const float y2 = y + vy;
    if (!IsOdd(TileAttributeAt(x, y2))) return vy;
    if (vy > 0.0f) return F(Q(y2)) - y - 1.0f;
    if (vy < 0.0f) return F(Q(y2) + MAP_QUARTER) - y + 1.0f;
    return 0.0f;
}

float Stage::FeetCheck(float x, float y, float vy) const
{
    const float y2 = y + vy;
    const int32_t c = TileAttributeAt(x, y2);
    if (c % TILE_SHAPES != TILE_SOLID && c % TILE_SHAPES != TILE_PLATFORM) return vy;
    if (vy > 0.0f) return c != TILE_PLATFORM || F(Q(y2)) > y ? F(Q(y2)) - y - 1.0f : vy;
    if (vy < 0.0f) return c != TILE_PLATFORM ? F(Q(y2) + MAP_QUARTER) - y + 1.0f : vy;
    return vy;
}

float Stage::FollowSlopeGround(float x, float y, float vx, float vy) const
{
    const float x2 = x + vx;
    const int32_t o = O(x2);
    for (int i = -4; i <= 4; ++i) {
        const float yi = y + vy + F(i);
        const int32_t c = TileAttributeAt(x2, yi);
        if (c < TILE_SOLID || c > TILE_LAST_SLOPE) continue;
        const int32_t T = Q(yi);
        if (c == TILE_SOLID || c == TILE_PLATFORM) return F(T) - y - 1.0f;
        const float S = F(FollowingSurface(c, T, o));
        if (vy >= 0.0f && y > S) return S - y - 1.0f;
        if (vy >= 0.0f && y < S - 1.0f) return S - y;
        return vy;
    }
    return vy;
}

float Stage::SlopeLandCheck(float x, float y, float vx, float vy) const
{
    const auto [x2, y2, T, L, R] = Moved(x, y, vx, vy);
    const int32_t o = O(x2);
    const int32_t X = Q(x);
    const int32_t Y = Q(y);
    const int32_t aL = TileAttributeAt(F(L - 1), F(T));
    const int32_t aR = TileAttributeAt(F(R + 1), F(T));
    const int32_t aU = TileAttributeAt(F(L), F(T - MAP_QUARTER));
    const int32_t aDL = TileAttributeAt(F(L - 1), F(T + MAP_QUARTER));
    const int32_t aDR = TileAttributeAt(F(R), F(T + MAP_QUARTER));
    const int32_t c = TileAttributeAt(x2, y2);
    const float onTop = F(T) - y - 1.0f;

    if (c == TILE_SOLID) return vy > 0.0f ? onTop : vy;
    if (c == TILE_EMPTY || c == TILE_PLATFORM) {
        if (aU == TILE_EMPTY || aU == TILE_PLATFORM) return vy > 0.0f && c == TILE_PLATFORM && F(T) > y ? onTop : vy;
        if (IsEvenSlope(aU)) {
            const float U = F(LandingSurface(aU, T - MAP_QUARTER, o));
            return vy > 0.0f && y <= U - 1.0f ? U - y - 1.0f : vy;
        }
        return vy;
    }
    if (IsSlopeShape(c)) {
        const float U = F(LandingSurface(c, T, o));
        // Entered from beside it: the quarter it is entered from is neither
        // empty nor solid.
        bool entry = false;
        switch (c) {
        case TILE_RISE_LOW_SOLID: case TILE_RISE_LOW: case TILE_RISE_STEEP_SOLID: case TILE_RISE_STEEP:
            entry = aDL > TILE_SOLID && L > X && T + MAP_QUARTER >= Y;
            break;
        case TILE_RISE_HIGH_SOLID: case TILE_RISE_HIGH: entry = aL > TILE_SOLID && L > X && T >= Y; break;
        case TILE_FALL_LOW_SOLID: case TILE_FALL_LOW: case TILE_FALL_STEEP_SOLID: case TILE_FALL_STEEP:
            entry = aDR > TILE_SOLID && X > L && T + MAP_QUARTER >= Y;
            break;
        default: entry = aR > TILE_SOLID && X > L && T >= Y; break;   // the falling upper half
        }
        if ((IsOdd(c) || y <= U - 1.0f || entry) && y2 >= U - 1.0f && vy >= 0.0f) return U - y - 1.0f;
        return vy;
    }
    if (c == TILE_SLOPE_END_FROM_LEFT)
        return (aU > TILE_SOLID && T + MAP_QUARTER >= Y && L > X) || (aL > TILE_SOLID && L > X) ? onTop : vy;
    if (c == TILE_SLOPE_END_FROM_RIGHT)
        return (aU > TILE_SOLID && T + MAP_QUARTER >= Y && X > L) || (aR > TILE_SOLID && X > L) ? onTop : vy;
    return vy;
}

float Stage::SlopeSideCheck(float x, float y, float vx, float vy) const
{
    const auto [x2, y2, T, L, R] = Moved(x, y, vx, vy);
    SideLine line{T, T};
    const int32_t c = TileAttributeAt(x2, y2);
    if (c == TILE_EMPTY || c == TILE_PLATFORM) {
        const int32_t aU = TileAttributeAt(F(L), F(T - MAP_QUARTER));
        if (aU == TILE_EMPTY || aU == TILE_PLATFORM) return vx;
        if (IsEvenSlope(aU)) line = SlopeSideLine(aU, T - MAP_QUARTER);
    } else if (IsSlopeShape(c)) {
        line = SlopeSideLine(c, T);
    } else if (c == TILE_SLOPE_END_FROM_LEFT) {
        if (x <= F(L - 1) && y <= F(T - 1)) return F(L) - x - 1.0f;
    } else if (c == TILE_SLOPE_END_FROM_RIGHT) {
        if (x >= F(R + 1) && y <= F(T - 1)) return F(R) - x + 1.0f;
    }
    const float yL = F(line.left);
    const float yR = F(line.right);
    auto lineAt = [&](float v) { return yL + (yR - yL) * (v - F(L)) / 16.0f; };
    if (vx == 0.0f || y2 <= lineAt(x2)) return vx;
    if (IsEven(c) && !(vy > 0.0f && lineAt(x) > y)) return vx;
    const float d = (y2 - y) * 16.0f - (x2 - x) * (yR - yL);
    if (d == 0.0f) return vx;
    const float xi = ((yL * F(R) - F(L) * yR) * (x2 - x) - (y * x2 - x * y2) * 16.0f) / d;
    return vx > 0.0f ? xi - x - 1.0f : xi - x + 1.0f;
}

float Stage::CornerLandLeft(float x, float y, float vy) const
{
    return CornerLand(x, y, vy, LeftCorner);
}

float Stage::CornerLandRight(float x, float y, float vy) const
{
    return CornerLand(x, y, vy, RightCorner);
}

// An airborne landing of one bottom corner on the pieces its corner table
// lists: when the feet cross the corner's line in this move, they end on top
// of the quarter or at its bottom, as the table says.
float Stage::CornerLand(float x, float y, float vy, CornerLanding (*table)(int32_t, int32_t, int32_t)) const
{
    const float y2 = y + vy;
    const int32_t T = Q(y2);
    const CornerLanding corner = table(TileAttributeAt(x, y2) % TILE_SHAPES, T, O(x));
    if (!corner.counts || vy < 0.0f || !(y <= F(corner.line) && F(corner.line) <= y2)) return vy;
    return F(corner.onTop ? T : T + MAP_QUARTER) - y - 1.0f;
}

float Stage::EventBarrierCheck(float x, float y, float vx) const
{
    const float x2 = x + vx;
    const int32_t e = EventCellAt(x2, y);
    const int32_t level = EventLevel(e);
    const int32_t progress = RunState.progress;
    const float CL = F(TruncToInt(x2) / MAP_CELL * MAP_CELL);
    const float CR = CL + F(MAP_CELL);
    const bool closedAhead = level == 0 || level > progress;
    switch (EventKindOf(e)) {
    case EVENT_HOLD_LEFT: return closedAhead ? CL - x - 1.0f : vx;
    case EVENT_HOLD_RIGHT: return closedAhead ? CR - x + 1.0f : vx;
    case EVENT_GATE: return level > progress || (RunState.bossGauge && level == progress) ? CL - x - 1.0f : vx;
    case EVENT_PASSED_HOLD_LEFT: return level < progress ? CL - x - 1.0f : vx;
    case EVENT_PASSED_HOLD_RIGHT: return level < progress ? CR - x + 1.0f : vx;
    default: return vx;
    }
}

// ---- The movement collision ----

float Stage::MapCollide(uint8_t eventChecks, MapHitCheck &record, const float xPair[2], const float yPair[2], float x,
                        float y, float vx, float vy, uint8_t airborne, uint8_t)
{
    const float left = xPair[0];
    const float right = xPair[1];
    const float top = yPair[0];
    const float bottom = yPair[1];
    auto A = [this](float px, float py) { return TileAttributeAt(px, py); };

    // 1. Slope test.
    bool slope = false;
    ForEachPixel(left, right, [&](float sx) {
        if (airborne == 0 && IsSlopeLike(A(sx, y))) slope = true;
        for (int k = 0; k <= 7; ++k)
            if (IsSlopeLike(A(sx + vx, y + vy + F(k)))) slope = true;
    });

    // 2. Hurting test, one pixel below the move.
    ForEachPixel(left, right, [&](float sx) {
        ForEachPixel(top, bottom, [&](float sy) {
            if (Hurts(A(sx + vx, sy + vy + 1.0f))) record.hazard = 1.0f;
        });
    });

    if (slope) {
        // 3. Slope path.
        float mx = vx;
        float my = vy;
        bool sideCut = false;
        ForEachPixel(left, right, [&](float sx) {
            mx = WallCheck(sx, top, mx);
            if (airborne == 1 && IsEven(A(x + mx, y + my)) && my >= 0.0f) {
                mx = WallCheck(sx, bottom, mx);
                my = FeetCheck(sx, bottom, my);
            }
        });
        if (airborne == 1) {
            const float t = mx;
            mx = SlopeSideCheck(x, y, mx, my);
            sideCut = mx != t;
            const float u = my;
            my = SlopeLandCheck(x, y, mx, my);
            if (my == u && IsEven(A(x + mx, y + my)) && my >= 0.0f) {
                if (IsSlopeLike(A(left + mx, y + my))) my = CornerLandLeft(left + mx, bottom, my);
                if (IsSlopeLike(A(right + mx, y + my))) my = CornerLandRight(right + mx, bottom, my);
            }
        }
        if (airborne == 0) my = FollowSlopeGround(x, y, mx, my);
        record.moveX = mx;
        record.moveY = my;
        if ((my != vy || sideCut) && vy > 0.0f && airborne == 1) record.landed = 2.0f;
    } else {
        // 4. Flat path: walls on both edges, then head and feet.
        float mx = vx;
        for (const float edge : {left, right})
            ForEachPixel(top, bottom, [&](float sy) { mx = WallCheck(edge, sy, mx); });
        float my = vy;
        ForEachPixel(left, right, [&](float sx) {
            my = HeadCheck(sx, top, my);
            my = FeetCheck(sx, bottom, my);
        });
        record.moveX = mx;
        record.moveY = my;
        if (mx != vx) {
            if (vx > 0.0f && record.wallRight == 0.0f) record.wallRight = 2.0f;
            else if (record.wallLeft == 0.0f) record.wallLeft = 2.0f;
        }
        if (my != vy) {
            if (vy > 0.0f) record.landed = 1.0f;
            else record.ceiling = 1.0f;
        }
    }

    // 5. Event layer, for the player; the cells under the feet are those
    // before the move.
    if (eventChecks == 1) {
        for (const float edge : {left, right})
            ForEachPixel(top, bottom, [&](float sy) { record.moveX = EventBarrierCheck(edge, sy, record.moveX); });
        for (const float edge : {left, right}) {
            const int32_t e = EventCellAt(edge, bottom);
            const int32_t level = EventLevel(e);
            const int32_t kind = EventKindOf(e);
            if (kind == EVENT_FALL_ZONE) record.hazard = 2.0f;
            if (kind == EVENT_CHECKPOINT && level >= RunState.progress) RunState.progress = level + 1;
            if (kind == EVENT_GATE && level == RunState.progress && !RunState.bossGauge)
                SetPhase(PHASE_SECTION_TRANSITION);
        }
        if (top + record.moveY > FALL_OUT_TOP) record.hazard = 2.0f;
    }

    // 6. Wall contact: a solid quarter just beside the box.
    auto wallBeside = [&](float column) {
        const int32_t g = A(x + record.moveX, y + record.moveY + 1.0f);
        if (IsEven(g) && A(column, bottom + record.moveY) % TILE_SHAPES == TILE_SOLID) return true;
        return A(column, top + record.moveY) % TILE_SHAPES == TILE_SOLID;
    };
    if (record.wallLeft != 0.0f && wallBeside(left + record.moveX - 2.0f)) record.wallLeft += 1.0f;
    if (record.wallRight != 0.0f && wallBeside(right + record.moveX + 1.0f)) record.wallRight += 1.0f;

    // 7. Footing.
    const int32_t gL = A(left + record.moveX, bottom + record.moveY + 1.0f);
    const int32_t gR = A(right + record.moveX, bottom + record.moveY + 1.0f);
    const int32_t hL = A(left + record.moveX, bottom + record.moveY);
    const int32_t hR = A(right + record.moveX, bottom + record.moveY);
    if (record.dropThrough != -1.0f && IsEven(gL) && IsEven(gR)) record.dropThrough = 1.0f;
    if (record.airborne == -1.0f) {
        record.airborne = 0.0f;
    } else {
        record.airborne = 1.0f;
        if (airborne == 0) {
            if (gL % TILE_SHAPES != TILE_EMPTY || gR % TILE_SHAPES != TILE_EMPTY ||
                (slope && IsSlopeLike(hL) && !IsSlopeLike(hR)) || (slope && IsSlopeLike(hR) && !IsSlopeLike(hL)))
                record.airborne = 0.0f;
        } else if (airborne == 1 && record.landed > 0.0f) {
            record.airborne = 0.0f;
        }
    }
    return record.moveX;
}
