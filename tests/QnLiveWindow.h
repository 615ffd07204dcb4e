// Test fixture for programs that start the engine with its real window under
// the virtual display: window mode without sound, running on while another
// program's window takes the focus for a moment (so no query waits in the
// background), and the library ended with those settings put back after
// each test.
#pragma once

#include "Quarn.h"

#include <gtest/gtest.h>

namespace QnTest {

struct LiveWindow : testing::Test {
    void SetUp() override
    {
        Quarn::SetSkipSound(1);
        Quarn::SetRunWhileInactive(1);
        Quarn::ChangeWindowMode(1);
    }
    void TearDown() override
    {
        Quarn::EndLibraryLocked();
        Quarn::SetSkipSound(0);
        Quarn::SetRunWhileInactive(0);
        Quarn::ClearQuitRequested();
    }
};

} // namespace QnTest
