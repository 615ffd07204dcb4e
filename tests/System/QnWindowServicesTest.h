// The engine's window started once per test suite (window mode, no sound, no
// input) for the tests of what the window offers programs: clipboard,
// dropped files, menus, the tool bar and extra windows.
#pragma once

#include "Quarn.h"

#include <gtest/gtest.h>

namespace QnTest {

struct LiveWindowSuite : testing::Test {
    static void SetUpTestSuite()
    {
        Quarn::SetSkipSound(1);
        Quarn::SetSkipInput(1);
        Quarn::ChangeWindowMode(1);
        ASSERT_EQ(Quarn::InitLibraryLocked(), 0);
    }
    static void TearDownTestSuite()
    {
        Quarn::EndLibraryLocked();
        Quarn::SetSkipSound(0);
        Quarn::SetSkipInput(0);
    }
};

} // namespace QnTest
