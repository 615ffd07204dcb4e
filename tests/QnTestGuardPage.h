// Text placed so that its terminator is the last readable byte before a page
// that may not be touched: code that reads one byte past the text faults.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <vector>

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

// Copies of a file placed so that the file's last byte is the last readable
// byte before a page that may not be touched: a reader that reads past the
// file faults.
class BytesBeforeGuardPage {
public:
    explicit BytesBeforeGuardPage(size_t capacity)
    {
        const size_t page = 4096;
        span_ = (capacity + page - 1) / page * page + page;
        base_ = static_cast<uint8_t *>(VirtualAlloc(nullptr, span_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        DWORD old;
        VirtualProtect(base_ + span_ - page, page, PAGE_NOACCESS, &old);
    }
    ~BytesBeforeGuardPage() { VirtualFree(base_, 0, MEM_RELEASE); }
    BytesBeforeGuardPage(const BytesBeforeGuardPage &) = delete;
    BytesBeforeGuardPage &operator=(const BytesBeforeGuardPage &) = delete;

    const uint8_t *Put(const std::vector<uint8_t> &file)
    {
        uint8_t *at = base_ + span_ - 4096 - file.size();
        std::memcpy(at, file.data(), file.size());
        return at;
    }

private:
    uint8_t *base_ = nullptr;
    size_t span_ = 0;
};

// Pixels whose block ends (or starts) at a page that may not be touched:
// a reader that goes one byte past either end faults.
class GuardedPixels {
public:
    explicit GuardedPixels(size_t bytes)
    {
        SYSTEM_INFO system;
        GetSystemInfo(&system);
        page_ = system.dwPageSize;
        data_ = (bytes + page_ - 1) / page_ * page_;
        base_ = static_cast<uint8_t *>(VirtualAlloc(nullptr, data_ + 2 * page_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        DWORD previous = 0;
        VirtualProtect(base_, page_, PAGE_NOACCESS, &previous);
        VirtualProtect(base_ + page_ + data_, page_, PAGE_NOACCESS, &previous);
        bytes_ = bytes;
    }
    ~GuardedPixels() { VirtualFree(base_, 0, MEM_RELEASE); }
    GuardedPixels(const GuardedPixels &) = delete;
    GuardedPixels &operator=(const GuardedPixels &) = delete;
    uint8_t *AtStart() { return base_ + page_; }
    uint8_t *AtEnd() { return base_ + page_ + data_ - bytes_; }

private:
    uint8_t *base_ = nullptr;
    size_t page_ = 0, data_ = 0, bytes_ = 0;
};

} // namespace QnTest
