// The library started once for a whole test program that draws in software:
// window mode, input off, sound off unless asked for, a 320 x 240 screen of
// 16 bits. A program registers it with testing::AddGlobalTestEnvironment.
#pragma once

#include "Graphics/QnGraphicsState.h"
#include "System/QnWindow.h"
#include "Quarn.h"

#include <gtest/gtest.h>

namespace QnTest {

struct SoftwareLibraryEnvironment : testing::Environment {
    explicit SoftwareLibraryEnvironment(bool sound = false) : sound_(sound) {}
    void SetUp() override
    {
        Quarn::SetSkipSound(sound_ ? 0 : 1);
        Quarn::SetSkipInput(1);
        Quarn::ChangeWindowMode(1);
        ASSERT_EQ(Quarn::RequestScreenMode(320, 240, 16, 0), 0);
        ASSERT_EQ(Quarn::InitLibraryLocked(), 0);
        ASSERT_EQ(Quarn::GraphicsState.hardware, 0);
    }
    void TearDown() override
    {
        Quarn::EndLibraryLocked();
        Quarn::SetSkipSound(0);
        Quarn::SetSkipInput(0);
    }

private:
    bool sound_;
};

} // namespace QnTest
