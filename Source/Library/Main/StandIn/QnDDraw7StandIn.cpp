// Neutral vertical-blank timing until the real DirectDraw 7 object arrives
// with presenting: creation succeeds without making an object, so graphics
// starts with no display hardware at all; measuring and waiting do nothing.
// Tests can make the next creations fail to walk the start-up's failure paths.

#include "QnDDraw7.h"

namespace Quarn {

namespace {

struct DDraw7StandInRecord {
    int failuresLeft;
};
DDraw7StandInRecord DDraw7StandIn = {};

} // namespace

int SetDDraw7CreateFailuresForTest(int count)
{
    const int previous = DDraw7StandIn.failuresLeft;
    DDraw7StandIn.failuresLeft = count;
    return previous;
}

int G_DDraw7_Create()
{
    if (DDraw7StandIn.failuresLeft > 0) {
        --DDraw7StandIn.failuresLeft;
        return -1;
    }
    return 0;
}

void *G_DDraw7_GetObject() { return nullptr; }
int G_DDraw7_MeasureRefresh() { return 0; }
int G_DDraw7_WaitFrameInterval() { return 0; }
int G_DDraw7_Release() { return -1; }

} // namespace Quarn
