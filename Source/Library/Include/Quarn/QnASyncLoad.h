// Asynchronous loading as a program steers it: how many loading workers may
// run at once, and how many queued loads are still waiting.
#pragma once

namespace Quarn {

int SetAsyncLoadThreadLimit(int count);
int GetPendingAsyncLoadCount();

} // namespace Quarn
