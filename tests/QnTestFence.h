// Test helper: memory whose last byte sits right before a page that may not
// be touched, so a loop that reads or writes even one byte past the end stops
// the test program at once instead of passing by luck.
#pragma once

#include <windows.h>

#include <cstddef>

namespace QnTest {

class FencedBuffer {
public:
    explicit FencedBuffer(size_t capacity)
    {
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        page_ = info.dwPageSize;
        const size_t pages = (capacity + page_ - 1) / page_ + 1;
        base_ = static_cast<unsigned char *>(VirtualAlloc(nullptr, pages * page_, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
        end_ = base_ + (pages - 1) * page_;
        DWORD old = 0;
        VirtualProtect(end_, page_, PAGE_NOACCESS, &old);
    }
    ~FencedBuffer() { VirtualFree(base_, 0, MEM_RELEASE); }
    FencedBuffer(const FencedBuffer &) = delete;
    FencedBuffer &operator=(const FencedBuffer &) = delete;

    // The last `size` bytes before the fence.
    unsigned char *Last(size_t size) { return end_ - size; }

private:
    size_t page_ = 0;
    unsigned char *base_ = nullptr;
    unsigned char *end_ = nullptr;
};

} // namespace QnTest
