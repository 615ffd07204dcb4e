// The engine's one boundary from other text encodings to the wide encoding:
// WideText converts a text for the length of a call (on the stack while
// short, in a tracked block when longer, a failure to get that block
// reported), and the bounded path forms convert paths into and out of
// caller buffers. The log, "File" handles, the window caption and every
// narrow path entry point go through here.
#pragma once

#include "Quarn/QnChar.h"

namespace Quarn {

class WideText {
public:
    // A null text stays null. A text already in the wide encoding is used
    // in place.
    WideText(const void *text, TextEncoding encoding);
    explicit WideText(const char *text);   // in the narrow encoding
    ~WideText();
    WideText(const WideText &) = delete;
    WideText &operator=(const WideText &) = delete;

    const wchar_t *get() const { return text_; }   // null for a null text or a failure
    bool failed() const { return failed_; }        // the longer text found no memory

private:
    static constexpr int STACK_BYTES = 1024;
    wchar_t stack_[STACK_BYTES / sizeof(wchar_t)];
    void *heap_ = nullptr;
    const wchar_t *text_ = nullptr;
    bool failed_ = false;
};

// Units before the terminator of a UTF-16 text.
inline int WideTextLength(const wchar_t *text)
{
    int length = 0;
    while (text[length] != 0) ++length;
    return length;
}

// Paths in the narrow encoding to UTF-16 and back, cut to the buffer; a null
// path stays null.
constexpr int PATH_BUFFER_UNITS = 1536;   // 3072 bytes of UTF-16
const wchar_t *PathToWide(const char *path, wchar_t *buffer, int bufferBytes);
const char *PathToNarrow(const wchar_t *path, char *buffer, int bufferBytes);

} // namespace Quarn
