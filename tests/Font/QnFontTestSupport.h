// Test helpers shared by the font test programs: a suite base that loads the
// system functions the fonts reach by name and fixes the narrow encoding at
// 1252 (char set id 5) whatever the system's code pages are, restoring both
// at the end.
#pragma once

#include "Base/QnLateBoundApi.h"
#include "Base/QnRuntime.h"

#include <gtest/gtest.h>

namespace QnTest {

class FontSuite : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        Quarn::LoadLateBoundApis();
        savedEncoding_ = Quarn::EncodingState;
        Quarn::SetNarrowTextEncoding(Quarn::ENCODING_WINDOWS_1252);
    }
    static void TearDownTestSuite()
    {
        Quarn::EncodingState = savedEncoding_;
        Quarn::FreeLateBoundApis();
    }

private:
    static inline Quarn::EncodingStateRecord savedEncoding_ = {};
};

} // namespace QnTest
