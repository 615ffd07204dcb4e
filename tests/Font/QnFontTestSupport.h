// Test helpers shared by the font test programs: a suite base that loads the
// system functions the fonts reach by name and fixes the narrow encoding at
// 1252 (char set id 5) whatever the system's code pages are, restoring both
// at the end; a base that also starts the font system for each test (a
// 320 x 240 16-bit screen asked for, no window) with the default font in
// DejaVu Sans Mono 16, and ends it with the heaps checked; and a count of the tracked allocations of one size a call
// makes from the sources whose names hold a given part.
#pragma once

#include "Base/QnLateBoundApi.h"
#include "Base/QnMemory.h"
#include "Font/QnFont.h"
#include "Graphics/QnGraphics.h"
#include "Base/QnRuntime.h"
#include "QnLogCapture.h"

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

class FontSystemSuite : public FontSuite {
protected:
    void SetUp() override
    {
        Quarn::RequestScreenMode(320, 240, 16, 60);
        Quarn::FontSystem.settings = {};
        ASSERT_EQ(Quarn::SetupFontSystem(), 0);
        Quarn::SetDefaultFontNameW(L"DejaVu Sans Mono", 0);
        Quarn::SetDefaultFontSize(16);
    }
    void TearDown() override
    {
        Quarn::ShutdownFontSystem();
        Quarn::FontSystem.settings = {};
        EXPECT_EQ(Quarn::CheckAllHeaps(), 0);
    }
};

// Tracked allocations of `size` bytes made while the call runs by sources
// whose names contain `source`, from the log.
template <class Call> int AllocationsOfSize(int size, const wchar_t *source, Call call)
{
    LogCapture log;
    const int savedWatch = Quarn::SetAllocationWatchSize(size);
    call();
    Quarn::SetAllocationWatchSize(savedWatch);
    int count = 0;
    for (const std::wstring &entry : log.entries())
        if (entry.find(L"mem alloc") != std::wstring::npos && entry.find(source) != std::wstring::npos) ++count;
    return count;
}

} // namespace QnTest
