// The shared floor of the two Direct3D back ends (QnDirect3D.h): the device
// loss and restore callbacks, the live-object dump, the shader code unpacked
// on first use, the order a device goes down in and the front screen's timer
// tick. The back ends' wrapper layers, shader stores, resets, shut-downs and
// presents call it.

#include "Windows/Direct3D/QnDirect3D.h"

#include "Base/QnThread.h"
#include "Filter/QnMask.h"
#include "Graphics/QnGraphics.h"
#include "Graphics/QnGraphicsState.h"
#include "System/QnWindow.h"
#include "Windows/Graphics/QnGraphicsWin.h"
#include "Quarn/QnGraphics.h"
#include "Quarn/QnLog.h"
#include "Quarn/QnMemory.h"
#include "Quarn/QnWindow.h"

#include <cstring>

namespace Quarn {

int StoreDirect3DCallback(Direct3DCallbacksRecord &record, Direct3DCallback which, void (*callback)(void *),
                          void *argument)
{
    if (which == Direct3DCallback::Lost) {
        record.lostCallback = callback;
        record.lostArgument = argument;
    } else {
        record.restoreCallback = callback;
        record.restoreArgument = argument;
    }
    return 0;
}

void CallDirect3DCallback(const Direct3DCallbacksRecord &record, Direct3DCallback which)
{
    const bool lost = which == Direct3DCallback::Lost;
    void (*callback)(void *) = lost ? record.lostCallback : record.restoreCallback;
    if (callback != nullptr) callback(lost ? record.lostArgument : record.restoreArgument);
}

int UnpackShaderBaseSet(int32_t *unpacked, bool (*unpack)(), void (*freeAll)())
{
    if (*unpacked) return 1;
    if (!unpack()) {
        freeAll();
        return 0;
    }
    *unpacked = 1;
    return 1;
}

int FreeShaderBaseSet(int32_t *unpacked, void (*freeAll)())
{
    if (*unpacked) freeAll();
    *unpacked = 0;
    return 1;
}

int UnpackShaderCodeOnce(volatile LONG *unpacked, TrackedLock *lock, void **buffer, void *(*unpack)())
{
    if (InterlockedCompareExchange(unpacked, 0, 0) != 0) return 1;
    if (lock != nullptr) TrackedLockEnter(lock, __FILE__, __LINE__);
    // Another thread may have finished while this one waited.
    if (*unpacked == 0) {
        *buffer = unpack();
        if (*buffer != nullptr) InterlockedExchange(unpacked, 1);
    }
    const int done = *unpacked != 0 ? 1 : 0;
    if (lock != nullptr) TrackedLockLeave(lock);
    return done;
}

int FreeShaderCodeOnce(volatile LONG *unpacked, void **buffer, void *table, size_t tableBytes)
{
    std::memset(table, 0, tableBytes);
    if (*buffer != nullptr) TrackedFree(*buffer);
    *buffer = nullptr;
    InterlockedExchange(unpacked, 0);
    return 1;
}

int DumpDirect3DObjectCounts(const wchar_t *heading, const wchar_t *const *kindTexts, const int32_t *counts,
                             int kinds, const wchar_t *totalText)
{
    WriteLogTextUtf16(heading);
    int total = 0;
    for (int kind = 0; kind < kinds; ++kind) {
        // A counter driven to 0 or below (more releases than creations) says nothing.
        if (counts[kind] <= 0) continue;
        WriteLogFormatUtf16(kindTexts[kind], counts[kind]);
        total += counts[kind];
    }
    WriteLogFormatUtf16(totalText, total);
    return 0;
}

void ReleaseDirect3DDeviceObjects(const Direct3DTeardownRecord &teardown)
{
    FreeMaskScreenMemory();
    teardown.releaseHandleObjects();
    teardown.releaseDevice();
}

int TerminateDirect3DHardware(const Direct3DTeardownRecord &teardown)
{
    teardown.releaseDevice();
    teardown.freeShaderCode();
    return 0;
}

bool Direct3DLayeredWindow() { return WindowState.layeredWindow || WindowState.transparentColourWindow; }

void TickDirect3DFrontScreen(TIMERPROC procedure)
{
    const GraphicsStateRecord &g = GraphicsState;
    KillTimer(GetMainHwnd(), FRONT_SCREEN_TIMER_ID);
    if (g.renderTargets[0] != SCREEN_FRONT || g.renderTargetSurface[0] != 0 || Direct3DLayeredWindow()) return;
    if (IsWindowActive() == 1) PresentScreen();
    ArmFrontScreenTimer(procedure);
}

} // namespace Quarn
