// The video renderer base: the base renderer with quality management. For
// each timed sample it decides to render at once, to wait for its time (up
// to one frame early) or to drop it; it reports its lateness upstream as a
// Quality message, sleeps after each frame as much as a throttle request
// asks, and keeps the playback statistics IQualProp reads. The movie
// renderer derives from it and supplies RenderSample and AcceptMediaType.
//
// Integer arithmetic only, on 100 ns units; statistics in milliseconds with
// every term clamped to ±1000 ms.

#include "Windows/Movie/QnStrm.h"

#include "Base/QnLateBoundApi.h"

#include <evcode.h>

#include <climits>
#include <cstdint>

namespace Quarn {

namespace {

// Every sample is presented this much ahead of its time stamp.
constexpr REFERENCE_TIME FIXED_ADVANCE = 80000;
// Bound in 100 ns units, 50 seconds either way, applied to a lateness before it is narrowed to
// int.
constexpr LONGLONG LATENESS_LIMIT = 500000000;
// One second in 100 ns units.
constexpr LONGLONG ONE_SECOND = 10000000;
// A sample more than 0.9 s early is never rendered at once, however it is flagged.
constexpr LONGLONG NEVER_RENDER_EARLIER_THAN = -9000000;
constexpr int STATISTIC_LIMIT_MS = 1000;

// Limits value to the range −limit to limit; limit is expected to be non-negative.
LONGLONG Clamp(LONGLONG value, LONGLONG limit)
{
    return value > limit ? limit : (value < -limit ? -limit : value);
}

// a − b without overflow: a difference outside 64 bits sticks at the end
// it ran past.
LONGLONG SaturatedDifference(LONGLONG a, LONGLONG b)
{
    LONGLONG difference;
    // When b is negative, overflow means the true result lies above the range, otherwise below it.
    // For example, LLONG_MAX − (−1) gives LLONG_MAX.
    if (__builtin_sub_overflow(a, b, &difference)) return b < 0 ? LLONG_MAX : LLONG_MIN;
    return difference;
}

// The 32-bit view of a 64-bit value, as the statistics keep it.
int Low32(LONGLONG value)
{
    // Keeps the low 32 bits read as signed: values in int range pass unchanged and larger ones
    // wrap.
    return static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
}

} // namespace

D_CBaseVideoRenderer::D_CBaseVideoRenderer(REFCLSID classId, const char *name, IUnknown *outer, HRESULT *result)
    : D_CBaseRenderer(classId, name, outer, result), normalRunCount(0), qualityAccepted(FALSE), throttle(0),
      averageRenderTime(0), lastRenderTime(0), renderStartTick(0), earliness(0), averageWait(0), frameInterval(0),
      nominalDuration(0), adjustedStart(0), framesDropped(0), framesDrawn(0), latenessSum(0), latenessSquareSum(0),
      lastDrawTime(0), intervalSquareSum(0), intervalSum(0), pendingLateness(0), pendingInterval(0),
      streamingTick(0)
{
    // Sets the starting values that are not zero, such as frameInterval −1 and lastDrawTime −1000,
    // and starts streamingTick.
    ResetQualityStatistics();
}

D_CBaseVideoRenderer::~D_CBaseVideoRenderer() = default;

HRESULT STDMETHODCALLTYPE D_CBaseVideoRenderer::NonDelegatingQueryInterface(REFIID iid, void **out)
{
    if (GuidsEqual(iid, StrmIidQualProp)) return HandOutInterface(AsQualProp(), out);
    if (GuidsEqual(iid, __uuidof(IQualityControl))) return HandOutInterface(AsQualityControl(), out);
    return D_CBaseRenderer::NonDelegatingQueryInterface(iid, out);
}

// ---------------------------------------------------------------------------
// Judging a sample's time

HRESULT D_CBaseVideoRenderer::JudgeSampleTime(IMediaSample *sample, REFERENCE_TIME *start, REFERENCE_TIME *stop)
{
    // Only starts of at least 80000 units (8 ms) are moved, so the shift never takes a
    // non-negative start below zero.
    if (*start >= FIXED_ADVANCE) {
        *start -= FIXED_ADVANCE;
        *stop -= FIXED_ADVANCE;
    }
    // adjustedStart keeps the shifted start, so that after a wait the added delay can be measured
    // against it.
    adjustedStart = *start;

    REFERENCE_TIME now = 0;
    clock->GetTime(&now);
    // Stream time is clock time less the run's startTime. late is positive when the sample is
    // behind: a stream time of 1,000,000 against a start of 800,000 gives late 200,000 (20 ms).
    now = SaturatedDifference(now, startTime);
    const int late = static_cast<int>(Clamp(SaturatedDifference(now, *start), LATENESS_LIMIT));

    // Only an S_OK from an upstream sink counts as accepted; with no sink, ReportQuality gives
    // S_FALSE.
    qualityAccepted = ReportQuality(late, now) == S_OK;
    const bool accepted = qualityAccepted != FALSE;

    // stop − start is taken unsigned so it cannot overflow, then kept to 32 bits.
    const int duration = Low32(static_cast<LONGLONG>(static_cast<uint64_t>(*stop) - static_cast<uint64_t>(*start)));
    // nominalDuration changes only when a duration differs from it by more than 1/32. With 400000
    // the margin is 12500, so 410000 keeps it, while 420000 replaces it and also resets
    // frameInterval.
    const LONGLONG margin = nominalDuration / 32;
    if (duration > nominalDuration + margin || duration < nominalDuration - margin) {
        frameInterval = duration;
        nominalDuration = duration;
    }

    // normalRunCount −1 marks that the previous sample was dropped, which forces this one to
    // render.
    const bool mustRender = (accepted && sample->IsDiscontinuity() == S_OK) || normalRunCount == -1;

    // earliness follows a less early sample at once, and any late sample resets it to 0. It moves
    // toward a more early sample only by 1/8 per sample, so −80000 becomes −70000.
    if (late > 0) earliness = 0;
    else if (late >= earliness || mustRender) earliness = late;
    else earliness -= earliness / 8;

    // A 3:1 running average of how early samples arrive, in which a late sample counts as 0.
    // averageWait 40000 with late −80000 gives (120000+80000)/4 = 50000.
    const int candidateWait = static_cast<int>((3LL * averageWait + (late < 0 ? -static_cast<LONGLONG>(late) : 0)) / 4);

    const LONGLONG sinceLastDraw = SaturatedDifference(now, lastDrawTime);
    const int since = Low32(sinceLastDraw > ONE_SECOND ? ONE_SECOND : sinceLastDraw);

    // Dropping only helps when rendering is what costs the time, and never
    // leaves more than a second without a frame.
    if (3LL * averageRenderTime > frameInterval) {
        // When upstream accepts quality, a sample up to four durations late is kept; otherwise
        // only one less than half a duration late is kept. With duration 400000 those bounds are
        // 1,600,000 and 200,000.
        const bool keep = accepted ? late <= 4LL * duration : 2LL * late < duration;
        if (!keep && averageWait <= FIXED_ADVANCE && sinceLastDraw <= ONE_SECOND) {
            averageWait = candidateWait;
            // −1 forces the next sample to render through mustRender.
            normalRunCount = -1;
            return E_FAIL;
        }
    }

    // Rendering at once needs the sample to be no more than 0.9 s early. It must also be forced,
    // or else frames must be arriving more than 1/16 slower than their durations and the sample no
    // more than ten durations early.
    const bool renderNow =
        late >= NEVER_RENDER_EARLIER_THAN &&
        (mustRender || (frameInterval > duration + duration / 16 && late > -10LL * duration));
    if (renderNow) {
        // The lateness and interval wait in the pending fields until BeforeRenderSample or
        // OnImmediateRender adds them to the statistics.
        normalRunCount = 0;
        pendingLateness = late;
        averageWait = static_cast<int>(3LL * averageWait / 4);
        pendingInterval = since;
        // Moves a quarter of the way toward the measured interval: 400000 with since 600000 gives
        // 450000.
        frameInterval = static_cast<int>((since + 3LL * frameInterval) / 4);
        lastDrawTime = now;
        if (late < earliness) earliness = late;
        return S_OK;
    }

    normalRunCount++;
    frameInterval = duration;
    // earliness is never positive, so the start moves earlier, but by at most one duration:
    // duration 400000 with earliness −600000 shifts it by −400000.
    const LONGLONG shift = earliness > -static_cast<LONGLONG>(duration) ? earliness : -static_cast<LONGLONG>(duration);
    *start += shift;
    averageWait = candidateWait;
    // For an early sample, S_FALSE means wait until the shifted start. The statistics take that
    // start as the draw time, so the recorded lateness is the shift itself.
    if (late < 0) {
        pendingInterval = static_cast<int>(Clamp(SaturatedDifference(*start, lastDrawTime), LATENESS_LIMIT));
        lastDrawTime = *start;
        pendingLateness = static_cast<int>(Clamp(SaturatedDifference(*start, adjustedStart), LATENESS_LIMIT));
        return S_FALSE;
    }
    // A sample that is late but not picked for rendering at once also returns S_OK.
    lastDrawTime = now;
    pendingLateness = late;
    pendingInterval = since;
    return S_OK;
}

HRESULT D_CBaseVideoRenderer::ReportQuality(REFERENCE_TIME late, REFERENCE_TIME now)
{
    Quality quality;
    // Flood when frameInterval is within twice the average render time; otherwise Famine, which
    // includes the period while frameInterval is still −1.
    quality.Type = frameInterval >= 0 && frameInterval <= 2LL * averageRenderTime ? Flood : Famine;
    LONGLONG proportion = 1000;
    if (frameInterval >= 0) {
        if (late > 0) {
            // Proportion is in thousandths and drops by 1 per ms late, down to 500: a lateness of
            // 200,000 gives 980.
            proportion = 1000 - late / 10000;
            if (proportion < 500) proportion = 500;
        } else if (averageWait > 20000 && late < -20000) {
            if (averageWait < frameInterval) {
                // The quotient is an integer and at least 1, so a raised proportion is only 1000
                // or 2000. frameInterval 400000 with averageWait 220000 gives 400000/200000 = 2,
                // which yields 2000.
                const LONGLONG quotient =
                    static_cast<LONGLONG>(frameInterval) / (static_cast<LONGLONG>(frameInterval) - averageWait + 20000);
                proportion = 1000 * quotient;
                if (proportion > 2000) proportion = 2000;
            } else {
                proportion = 2000;
            }
        }
    }
    quality.Proportion = static_cast<long>(proportion);
    // The Late sent upstream includes half the average render time.
    quality.Late = late + averageRenderTime / 2;
    quality.TimeStamp = now;

    // With no sink set, the upstream pin's IQualityControl is looked up and kept with the
    // reference QueryInterface gave, which SetSink later releases.
    if (qualitySink == nullptr && inputPin != nullptr && inputPin->ConnectedPin() != nullptr) {
        IQualityControl *upstream = nullptr;
        if (SUCCEEDED(inputPin->ConnectedPin()->QueryInterface(__uuidof(IQualityControl),
                                                               reinterpret_cast<void **>(&upstream)))) {
            qualitySink = upstream;
        }
    }
    if (qualitySink == nullptr) return S_FALSE;
    return qualitySink->Notify(AsFilter(), quality);
}

BOOL D_CBaseVideoRenderer::ScheduleRender(IMediaSample *sample)
{
    const BOOL scheduled = D_CBaseRenderer::ScheduleRender(sample);
    // A sample the base renderer does not schedule counts as dropped.
    if (!scheduled) framesDropped++;
    return scheduled;
}

// ---------------------------------------------------------------------------
// Render timing and the throttle

void D_CBaseVideoRenderer::BeforeRenderSample(IMediaSample *)
{
    // Adds the lateness and interval JudgeSampleTime left pending, then starts timing the render
    // in milliseconds.
    AccumulateFrameStatistics(pendingLateness, pendingInterval);
    renderStartTick = LateBoundApi.timeGetTime();
}

// One render that takes more than twice both the average and the last does
// not enter the average.
void D_CBaseVideoRenderer::AfterRenderSample(IMediaSample *)
{
    // timeGetTime counts milliseconds; the unsigned subtraction survives the counter wrapping, and
    // ×10000 converts to 100 ns.
    const LONGLONG took = static_cast<LONGLONG>(LateBoundApi.timeGetTime() - renderStartTick) * 10000;
    const int t = took > INT_MAX ? INT_MAX : static_cast<int>(took);
    // A 3:1 average: 100000 with t 180000 gives 120000. A t of 500000 after a last of 100000 is
    // skipped, but it still becomes lastRenderTime, so a second long render does enter.
    if (t < 2LL * averageRenderTime || t < 2LL * lastRenderTime) {
        averageRenderTime = static_cast<int>((t + 3LL * averageRenderTime) / 4);
    }
    lastRenderTime = t;
    ThrottleSleep();
}

void D_CBaseVideoRenderer::OnImmediateRender(IMediaSample *)
{
    // After an immediate render, the next timed render enters the average unless it takes 1 s or
    // more.
    averageRenderTime = 0;
    lastRenderTime = 5000000;
    AccumulateFrameStatistics(pendingLateness, pendingInterval);
    ThrottleSleep();
}

// Every frame ends with a sleep, at least Sleep(0), which yields the rest of
// the time slice.
void D_CBaseVideoRenderer::ThrottleSleep()
{
    const LONG wait = throttle;
    // throttle is in 100 ns, so the sleep is in whole milliseconds, rounded down.
    Sleep(wait > 0 ? static_cast<DWORD>(wait / 10000) : 0);
}

HRESULT STDMETHODCALLTYPE D_CBaseVideoRenderer::Notify(IBaseFilter *, Quality quality)
{
    if (quality.Proportion >= 1000) {
        throttle = 0;
        return S_OK;
    }
    // A negative proportion means nothing sensible; it throttles as 0 does.
    const LONGLONG proportion = quality.Proportion < 0 ? 0 : quality.Proportion;
    // Maps proportion to a sleep: 500 gives 253028 (about 25 ms), 0 gives 1998622 (about 200 ms),
    // and 999 gives 3516, which sleeps 0 ms.
    throttle = static_cast<LONG>(388880000LL / (proportion + 167) - 330000);
    return S_OK;
}

// The sink is held with a reference of its own, whoever set it: breaking
// the connection releases it.
HRESULT STDMETHODCALLTYPE D_CBaseVideoRenderer::SetSink(IQualityControl *sink)
{
    D_CLockGuard guard(&rendererLock);
    // AddRef comes before Release, so setting the same sink again keeps it alive.
    if (sink != nullptr) sink->AddRef();
    if (qualitySink != nullptr) qualitySink->Release();
    qualitySink = sink;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE D_CBaseVideoRenderer::JoinFilterGraph(IFilterGraph *newGraph, LPCWSTR newName)
{
    // On leaving a graph, EC_WINDOW_DESTROYED is sent first with this filter's IBaseFilter as its
    // parameter.
    if (newGraph == nullptr && graph != nullptr) {
        IBaseFilter *self = nullptr;
        if (SUCCEEDED(QueryInterface(__uuidof(IBaseFilter), reinterpret_cast<void **>(&self)))) {
            if (eventSink != nullptr) eventSink->Notify(EC_WINDOW_DESTROYED, reinterpret_cast<LONG_PTR>(self), 0);
            self->Release();
        }
    }
    return D_CBaseFilter::JoinFilterGraph(newGraph, newName);
}

// ---------------------------------------------------------------------------
// Statistics

HRESULT D_CBaseVideoRenderer::OnStreamingStart()
{
    // Each streaming start begins fresh statistics.
    return ResetQualityStatistics();
}

HRESULT D_CBaseVideoRenderer::OnStreamingStop()
{
    // streamingTick turns from the start tick into elapsed milliseconds, which get_AvgFrameRate
    // reads while not streaming.
    streamingTick = LateBoundApi.timeGetTime() - streamingTick;
    return S_OK;
}

HRESULT D_CBaseVideoRenderer::ResetQualityStatistics()
{
    // These start values mark that no frame has been drawn; frameInterval −1 also makes
    // ReportQuality send proportion 1000.
    lastDrawTime = -1000;
    streamingTick = LateBoundApi.timeGetTime();
    averageRenderTime = 0;
    frameInterval = -1;
    nominalDuration = 0;
    lastRenderTime = 0;
    averageWait = 0;
    renderStartTick = 0;
    framesDropped = 0;
    framesDrawn = 0;
    latenessSum = 0;
    latenessSquareSum = 0;
    intervalSquareSum = 0;
    intervalSum = 0;
    pendingInterval = 0;
    pendingLateness = 0;
    normalRunCount = 0;
    earliness = 0;
    throttle = 0;
    adjustedStart = 0;
    return S_OK;
}

int D_CBaseVideoRenderer::AccumulateFrameStatistics(int lateness, int interval)
{
    // The first two frames add no lateness and the first three add no interval; a negative
    // interval counts as 1000 ms.
    int ms = lateness / 10000;
    if (ms > STATISTIC_LIMIT_MS) ms = STATISTIC_LIMIT_MS;
    if (ms < -STATISTIC_LIMIT_MS) ms = -STATISTIC_LIMIT_MS;
    if (framesDrawn > 1) {
        latenessSum += ms;
        latenessSquareSum += static_cast<LONGLONG>(ms) * ms;
    }
    if (framesDrawn > 2) {
        int frame = interval / 10000;
        if (frame > STATISTIC_LIMIT_MS || frame < 0) frame = STATISTIC_LIMIT_MS;
        intervalSquareSum += static_cast<LONGLONG>(frame) * frame;
        intervalSum += frame;
    }
    return ++framesDrawn;
}

int D_CBaseVideoRenderer::IntegerSquareRoot(int value)
{
    // Values above 2^30 return 32768.
    if (value > (1 << 30)) return 32768;
    if (value <= 0) return 0;
    LONGLONG x = value;
    // Starts from the first power of two c with c² ≥ value, then makes three Newton steps. For
    // 1000, c is 32, then r is (1000+1024)/64 = 31, then (1000+961)/62 = 31.
    LONGLONG c = 1;
    while (c * c < x) c *= 2;
    LONGLONG r = (x + c * c) / (2 * c);
    r = (x + r * r) / (2 * r);
    r = (x + r * r) / (2 * r);
    return static_cast<int>(r);
}

LONGLONG D_CBaseVideoRenderer::MultiplyDivide64(LONGLONG a, LONGLONG b, LONGLONG c)
{
    // a·b/c with a full 128-bit product, truncated toward zero. A zero product gives 0 even when c
    // is 0; otherwise a zero c or a quotient outside 64 bits saturates to LLONG_MIN or LLONG_MAX.
    const bool negative = ((a < 0) != (b < 0)) != (c < 0);
    const auto magnitude = [](LONGLONG v) {
        return v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    };
    const uint64_t ua = magnitude(a);
    const uint64_t ub = magnitude(b);
    const uint64_t uc = magnitude(c);
    // The 128-bit product high:low from 32-bit halves.
    const uint64_t a0 = ua & 0xFFFFFFFFu, a1 = ua >> 32, b0 = ub & 0xFFFFFFFFu, b1 = ub >> 32;
    const uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    const uint64_t middle = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
    const uint64_t low = (p00 & 0xFFFFFFFFu) | (middle << 32);
    const uint64_t high = p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32);
    if (high == 0 && low == 0) return 0;
    uint64_t quotient = 0;
    bool overflow = uc == 0 || high >= uc;
    if (!overflow) {
        uint64_t remainder = high;
        for (int bit = 63; bit >= 0; --bit) {
            // carry holds the bit shifted out of remainder; when it is set, the true remainder
            // exceeds uc.
            const bool carry = (remainder >> 63) != 0;
            remainder = (remainder << 1) | ((low >> bit) & 1);
            quotient <<= 1;
            if (carry || remainder >= uc) {
                remainder -= uc;
                quotient |= 1;
            }
        }
    }
    if (negative) {
        if (overflow || quotient > static_cast<uint64_t>(LLONG_MAX) + 1) return LLONG_MIN;
        return static_cast<LONGLONG>(0 - quotient);
    }
    if (overflow || quotient > static_cast<uint64_t>(LLONG_MAX)) return LLONG_MAX;
    return static_cast<LONGLONG>(quotient);
}

HRESULT D_CBaseVideoRenderer::ComputeStandardDeviation(int count, int *value, LONGLONG squareSum, LONGLONG sum)
{
    if (value == nullptr) return E_POINTER;
    D_CLockGuard guard(&interfaceLock);
    if (clock == nullptr || count <= 1) {
        *value = 0;
        return S_OK;
    }
    // (Σx² − (Σx)²/n)/(n−1): the values 10, 20, 30 give (1400 − 1200)/2 = 100, whose root is 10.
    const LONGLONG variance = SaturatedDifference(squareSum, MultiplyDivide64(sum, sum, count)) / (count - 1);
    *value = IntegerSquareRoot(Low32(variance));
    return S_OK;
}

HRESULT STDMETHODCALLTYPE D_CBaseVideoRenderer::get_FramesDroppedInRenderer(int *frames)
{
    if (frames == nullptr) return E_POINTER;
    D_CLockGuard guard(&interfaceLock);
    *frames = framesDropped;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE D_CBaseVideoRenderer::get_FramesDrawn(int *frames)
{
    if (frames == nullptr) return E_POINTER;
    D_CLockGuard guard(&interfaceLock);
    *frames = framesDrawn;
    return S_OK;
}

// Frames per 100 seconds over the streaming period now running, or the last
// one once streaming has stopped.
HRESULT STDMETHODCALLTYPE D_CBaseVideoRenderer::get_AvgFrameRate(int *rate)
{
    if (rate == nullptr) return E_POINTER;
    D_CLockGuard guard(&interfaceLock);
    const int elapsed =
        static_cast<int>(streaming ? LateBoundApi.timeGetTime() - streamingTick : streamingTick);
    *rate = elapsed > 0 ? MulDiv(100000, framesDrawn, elapsed) : 0;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE D_CBaseVideoRenderer::get_Jitter(int *jitter)
{
    if (jitter == nullptr) return E_POINTER;
    D_CLockGuard guard(&interfaceLock);
    return ComputeStandardDeviation(framesDrawn - 2, jitter, intervalSquareSum, intervalSum);
}

HRESULT STDMETHODCALLTYPE D_CBaseVideoRenderer::get_AvgSyncOffset(int *offset)
{
    if (offset == nullptr) return E_POINTER;
    D_CLockGuard guard(&interfaceLock);
    *offset = clock != nullptr && framesDrawn > 1 ? static_cast<int>(latenessSum / (framesDrawn - 1)) : 0;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE D_CBaseVideoRenderer::get_DevSyncOffset(int *deviation)
{
    if (deviation == nullptr) return E_POINTER;
    D_CLockGuard guard(&interfaceLock);
    return ComputeStandardDeviation(framesDrawn - 1, deviation, latenessSquareSum, latenessSum);
}

} // namespace Quarn
