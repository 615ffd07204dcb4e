// Text placed so that its terminator is the last readable byte before a page
// that may not be touched: code that reads one byte past the text faults.
#pragma once

#include <windows.h>

#include <cstring>

namespace QnTest {

class TextBeforeGuardPage {
public:
    TextBeforeGuardPage()
    {
        SYSTEM_INFO system;
        GetSystemInfo(&system);
        pageSize_ = system.dwPageSize;
        pages_ = static_cast<char *>(VirtualAlloc(nullptr, 2 * pageSize_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        DWORD previous = 0;
        if (pages_ != nullptr) VirtualProtect(pages_ + pageSize_, pageSize_, PAGE_NOACCESS, &previous);
    }
    ~TextBeforeGuardPage()
    {
        if (pages_ != nullptr) VirtualFree(pages_, 0, MEM_RELEASE);
    }
    TextBeforeGuardPage(const TextBeforeGuardPage &) = delete;
    TextBeforeGuardPage &operator=(const TextBeforeGuardPage &) = delete;

    // Copies the text to the end of the readable page and returns it.
    const char *Put(const char *text)
    {
        const size_t size = std::strlen(text) + 1;
        char *at = pages_ + pageSize_ - size;
        std::memcpy(at, text, size);
        return at;
    }

private:
    char *pages_ = nullptr;
    size_t pageSize_ = 0;
};

} // namespace QnTest
