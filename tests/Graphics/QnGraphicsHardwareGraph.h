// Test helper: one graph drawn as if its image had device textures, with the
// recording back end standing in for Direct3D 9, so that its draws reach the
// hardware dispatchers and are recorded instead of drawn. Everything comes
// back as it was at the end of the scope.
#pragma once

#include "QnGraphicsRecordingBackEnd.h"

#include "Graphics/QnGraph.h"
#include "Graphics/QnGraphicsState.h"

namespace QnTest {

class HardwareGraphScope {
public:
    explicit HardwareGraphScope(int graph)
        : backEnds_(true, false), image_(Quarn::LookupLoadedGraph(graph)->image)
    {
        Quarn::GraphicsPlatformState.backEnd = 1;
        image_->request.software = 0;
    }
    ~HardwareGraphScope()
    {
        image_->request.software = 1;
        Quarn::GraphicsState.hardware = 0;
        Quarn::GraphicsState.canSubtractBlend = 0;
    }
    HardwareGraphScope(const HardwareGraphScope &) = delete;
    HardwareGraphScope &operator=(const HardwareGraphScope &) = delete;

    Quarn::ORIGIMAGE *image() const { return image_; }

private:
    ScopedRecordingBackEnds backEnds_;
    Quarn::ORIGIMAGE *image_;
};

} // namespace QnTest
