// Test helper: the recording back end plugged in as the drawing device of a
// library that runs in software, and what it saw, read the ways the drawing
// tests ask it: the calls of one operation, whether any draw reached it, the
// operations in order, and the mask steps with their rectangles.
#pragma once

#include "QnGraphicsRecordingBackEnd.h"

#include "Graphics/QnGraphicsState.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace QnTest {

// The recording back end as the drawing device of kind 1 (Direct3D 9) or 2
// (Direct3D 11), a device that can subtract, for the scope; the software
// renderer comes back at its end.
class RecordingDeviceScope {
public:
    explicit RecordingDeviceScope(int kind) : backEnds_(kind == 1, kind == 2)
    {
        Quarn::GraphicsPlatformState.backEnd = kind;
        Quarn::GraphicsState.hardware = 1;
        Quarn::GraphicsState.canSubtractBlend = 1;
    }
    ~RecordingDeviceScope()
    {
        Quarn::GraphicsState.hardware = 0;
        Quarn::GraphicsState.canSubtractBlend = 0;
    }
    RecordingDeviceScope(const RecordingDeviceScope &) = delete;
    RecordingDeviceScope &operator=(const RecordingDeviceScope &) = delete;

private:
    ScopedRecordingBackEnds backEnds_;
};

// Names of the tests parameterised by that kind.
inline std::string BackEndKindName(const testing::TestParamInfo<int> &info)
{
    return info.param == 1 ? "Direct3D9" : "Direct3D11";
}

inline std::vector<HwCall> CallsOf(const std::string &op)
{
    std::vector<HwCall> seen;
    for (const HwCall &call : RecordingState().calls)
        if (call.op == op) seen.push_back(call);
    return seen;
}

inline bool AnyDrawCall()
{
    for (const HwCall &call : RecordingState().calls)
        if (call.op.rfind("Draw", 0) == 0) return true;
    return false;
}

inline std::vector<std::string> RecordedOps()
{
    std::vector<std::string> ops;
    for (const HwCall &call : RecordingState().calls) ops.push_back(call.op);
    return ops;
}

// "before r;after r;" for every mask step, r as "x1,y1,x2,y2".
inline std::string RecordedMaskSteps()
{
    std::string seen;
    for (const HwCall &call : RecordingState().calls) {
        if (call.op != "MaskBeginDraw" && call.op != "MaskEndDraw") continue;
        std::string rect = "null";
        if (!call.rects.empty()) {
            const RECT &r = call.rects[0];
            rect = std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
                   std::to_string(r.bottom);
        }
        seen += (call.op == "MaskBeginDraw" ? "before " : "after ") + rect + ";";
    }
    return seen;
}

} // namespace QnTest
