// The shared start and end of Media Foundation: a reference count under one
// lock. The sound decoders' Media Foundation path and the Media Foundation
// movies acquire and release; the movie platform's set-up and end mark the
// library's life. A start that failed is remembered for the rest of the
// library life (sounds and movies then fall to their other paths at once)
// and is never answered by MFShutdown.

#include "Windows/Movie/QnMediaFoundationStart.h"

#include "Base/QnLateBoundApi.h"

namespace Quarn {

MediaFoundationStartRecord MediaFoundationStart = {SRWLOCK_INIT, 0, 0, 0, 0};

namespace {

constexpr ULONG MF_VERSION_2_0 = 0x00020070;
constexpr DWORD MF_START_FULL = 0;

class Held {
public:
    Held() { AcquireSRWLockExclusive(&MediaFoundationStart.lock); }
    ~Held() { ReleaseSRWLockExclusive(&MediaFoundationStart.lock); }
    Held(const Held &) = delete;
    Held &operator=(const Held &) = delete;
};

// Under the lock: once the end has begun and nothing holds Media Foundation,
// shut it down (when it did start) and forget this library life.
void EndWhenUnused()
{
    MediaFoundationStartRecord &r = MediaFoundationStart;
    if (!r.ending || r.references > 0) return;
    if (r.started && !r.failed && LateBoundApi.MFShutdown != nullptr) LateBoundApi.MFShutdown();
    r.started = r.failed = r.ending = 0;
}

} // namespace

int AcquireMediaFoundation()
{
    Held held;
    MediaFoundationStartRecord &r = MediaFoundationStart;
    if (!r.started) {
        r.started = 1;
        r.failed = LateBoundApi.MFStartup == nullptr || FAILED(LateBoundApi.MFStartup(MF_VERSION_2_0, MF_START_FULL));
    }
    if (r.failed) return -1;
    ++r.references;
    return 0;
}

void ReleaseMediaFoundation()
{
    Held held;
    MediaFoundationStartRecord &r = MediaFoundationStart;
    if (r.references <= 0) return;
    --r.references;
    EndWhenUnused();
}

void MarkMediaFoundationEnd()
{
    Held held;
    MediaFoundationStart.ending = 1;
    EndWhenUnused();
}

void MarkMediaFoundationLive()
{
    Held held;
    MediaFoundationStart.ending = 0;
}

} // namespace Quarn
