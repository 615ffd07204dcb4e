// Conversions into the wide encoding for the length of a call, and the
// bounded path forms. See QnCharWide.h; no state of its own.

#include "Base/QnCharWide.h"

#include "Base/QnCharString.h"
#include "Base/QnMemory.h"
#include "Base/QnRuntime.h"

#include <cstdint>

namespace Quarn {

WideText::WideText(const void *text, TextEncoding encoding)
{
    if (text == nullptr) return;
    const TextEncoding wide = GetWideTextEncoding();
    if (encoding == wide) {
        text_ = static_cast<const wchar_t *>(text);
        return;
    }
    // Every source unit becomes at most two UTF-16 units (four bytes), the
    // terminator included.
    const int64_t bytes = (static_cast<int64_t>(TxStrLen(encoding, text)) + 1) * 4;
    void *area = stack_;
    if (bytes > STACK_BYTES) {
        area = heap_ = bytes <= INT32_MAX ? QN_ALLOC(static_cast<size_t>(bytes)) : nullptr;
        if (heap_ == nullptr) {
            failed_ = true;
            return;
        }
    }
    TranscodeText(text, encoding, area, static_cast<int>(bytes), wide);
    text_ = static_cast<const wchar_t *>(area);
}

WideText::WideText(const char *text) : WideText(text, GetNarrowTextEncoding()) {}

WideText::~WideText()
{
    if (heap_ != nullptr) QN_FREE(heap_);
}

const wchar_t *PathToWide(const char *path, wchar_t *buffer, int bufferBytes)
{
    if (path == nullptr) return nullptr;
    TranscodeText(path, GetNarrowTextEncoding(), buffer, bufferBytes, ENCODING_UTF16LE);
    return buffer;
}

const char *PathToNarrow(const wchar_t *path, char *buffer, int bufferBytes)
{
    if (path == nullptr) return nullptr;
    TranscodeText(path, ENCODING_UTF16LE, buffer, bufferBytes, GetNarrowTextEncoding());
    return buffer;
}

} // namespace Quarn
