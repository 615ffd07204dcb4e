// Temporary stream sounds, soft sounds and loop points until they exist:
// every request is refused with -1 (a stream sound never plays), so a load
// that must stream fails. The last stream request is remembered for tests.

#include "QnSound.h"
#include "QnSoundStreamStandIn.h"

namespace Quarn {

SoundStreamStandInRecord SoundStreamStandIn;

namespace {

int RefuseStream(const SoundLoadParams *params, int dataType)
{
    ++SoundStreamStandIn.requests;
    SoundStreamStandIn.dataType = dataType;
    SoundStreamStandIn.loopStartSamples = params->loopStartSamples;
    SoundStreamStandIn.loopEndSamples = params->loopEndSamples;
    return -1;
}

} // namespace

int AppendStreamFileWithParams(const SoundLoadParams *params, const wchar_t *, int, int, int dataType, int, int)
{
    return RefuseStream(params, dataType);
}

int AppendStreamImageWithParams(const SoundLoadParams *params, const void *, int, int, int, int dataType, int, int)
{
    return RefuseStream(params, dataType);
}

int PrepareStreamSound(int, int) { return -1; }
int SetSoundHandleLoopSamples(int, int, int) { return -1; }
int SetSoundHandleLoopMs(int, int, int) { return -1; }
int OpenSoftSoundWithParams(const SoundLoadParams *, const wchar_t *, const void *, int, int) { return -1; }
int ApplySoftSoundRates(int, const SoundLoadParams *, int, int, int) { return -1; }
int PlayStreamSoundHandle(int, int, int) { return -1; }
int StopStreamSoundHandle(int) { return -1; }
int IsStreamSoundPlaying(int) { return 0; }
int GetStreamSoundPosition(int) { return -1; }
int GetStreamSoundPositionMs(int) { return -1; }
int SetStreamSoundPosition(int, int) { return -1; }
int SetStreamSoundPositionMs(int, int) { return -1; }
int GetStreamSoundTotalFrames(int) { return -1; }

} // namespace Quarn
