// Test helper: runs a scope in a chosen narrow encoding and puts the whole
// encoding state (narrow, char-set id, wide) back as it was afterwards.
#pragma once

#include "Base/QnRuntime.h"

namespace QnTest {

class NarrowEncodingScope {
public:
    explicit NarrowEncodingScope(Quarn::TextEncoding encoding)
        : narrow_(Quarn::GetNarrowTextEncodingRaw()), charSetId_(Quarn::GetCharSetId()),
          wide_(Quarn::GetWideTextEncodingRaw())
    {
        Quarn::SetNarrowTextEncoding(encoding);
    }
    ~NarrowEncodingScope()
    {
        Quarn::SetNarrowTextEncoding(narrow_);
        Quarn::SetCharSetId(charSetId_);
        Quarn::SetWideTextEncoding(wide_);
    }
    NarrowEncodingScope(const NarrowEncodingScope &) = delete;
    NarrowEncodingScope &operator=(const NarrowEncodingScope &) = delete;

private:
    Quarn::TextEncoding narrow_;
    int32_t charSetId_;
    Quarn::TextEncoding wide_;
};

} // namespace QnTest
