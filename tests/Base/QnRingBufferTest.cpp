// The ring buffer: its first growth, wrapped writes and reads against a
// shadow queue over a seeded run, peeks, refused over-reads, growth of a
// full wrapped ring, and a growth that fails without losing the data.

#include "QnLogCapture.h"
#include "Base/QnRingBuffer.h"
#include "QnTestRandom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <deque>
#include <vector>

using namespace Quarn;

namespace {

// A ring that releases its storage at the end of the test.
struct Ring {
    RingBuffer ring;
    Ring() { RingBufferInit(&ring); }
    ~Ring() { RingBufferRelease(&ring); }
    Ring(const Ring &) = delete;
    Ring &operator=(const Ring &) = delete;
};

std::vector<uint8_t> Counting(int size, int from)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    for (int i = 0; i < size; ++i) bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(from + i);
    return bytes;
}

std::vector<uint8_t> Take(RingBuffer *ring, int size, int peek = 0)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(size), 0xEE);
    EXPECT_EQ(RingBufferRead(ring, bytes.data(), size, peek), 0);
    return bytes;
}

TEST(RingBuffer, FirstWriteGrowsToTheWriteAndAThousandBytes)
{
    Ring r;
    EXPECT_EQ(r.ring.storage, nullptr);
    EXPECT_EQ(RingBufferFreeSpace(&r.ring), 0);
    const std::vector<uint8_t> ten = Counting(10, 1);
    ASSERT_EQ(RingBufferWrite(&r.ring, ten.data(), 10), 0);
    EXPECT_EQ(r.ring.capacity, 1010);
    EXPECT_EQ(RingBufferDataSize(&r.ring), 10);
    EXPECT_EQ(RingBufferFreeSpace(&r.ring), 1000);
    EXPECT_EQ(RingBufferWrite(&r.ring, nullptr, 0), 0);
    EXPECT_EQ(r.ring.capacity, 1010);

    RingBufferRelease(&r.ring);
    EXPECT_EQ(r.ring.storage, nullptr);
    EXPECT_EQ(RingBufferDataSize(&r.ring), 0);
    EXPECT_EQ(r.ring.capacity, 0);
}

TEST(RingBuffer, PeekKeepsTheDataAndOverReadsConsumeNothing)
{
    Ring r;
    const std::vector<uint8_t> data = Counting(40, 7);
    ASSERT_EQ(RingBufferWrite(&r.ring, data.data(), 40), 0);
    EXPECT_EQ(Take(&r.ring, 16, 1), Counting(16, 7));
    EXPECT_EQ(RingBufferDataSize(&r.ring), 40);
    EXPECT_EQ(Take(&r.ring, 16, 1), Counting(16, 7));

    uint8_t spare[64] = {};
    EXPECT_EQ(RingBufferRead(&r.ring, spare, 41, 0), -1);
    EXPECT_EQ(RingBufferRead(&r.ring, spare, 41, 1), -1);
    EXPECT_EQ(RingBufferRead(&r.ring, spare, -1, 0), -1);
    EXPECT_EQ(RingBufferWrite(&r.ring, spare, -1), -1);
    EXPECT_EQ(RingBufferDataSize(&r.ring), 40);
    EXPECT_EQ(Take(&r.ring, 40), data);
    EXPECT_EQ(RingBufferDataSize(&r.ring), 0);
}

// 10 + 990 bytes in (the first write made room for 1,010), 600 out, then 610
// in: the write wraps and fills the ring exactly. One more byte grows it;
// everything comes out in order.
TEST(RingBuffer, WrappedWritesAndGrowthOfAFullWrappedRingKeepTheOrder)
{
    Ring r;
    const std::vector<uint8_t> first = Counting(1000, 0);
    ASSERT_EQ(RingBufferWrite(&r.ring, first.data(), 10), 0);
    ASSERT_EQ(RingBufferWrite(&r.ring, first.data() + 10, 990), 0);
    ASSERT_EQ(r.ring.capacity, 1010);
    EXPECT_EQ(Take(&r.ring, 600), Counting(600, 0));
    const std::vector<uint8_t> second = Counting(610, 1000);
    ASSERT_EQ(RingBufferWrite(&r.ring, second.data(), 610), 0);
    EXPECT_EQ(r.ring.capacity, 1010);
    EXPECT_EQ(RingBufferFreeSpace(&r.ring), 0);
    EXPECT_EQ(r.ring.writePos, 600);   // the tail went to the start of the storage
    EXPECT_EQ(r.ring.storage[0], static_cast<uint8_t>(1000 + 10));

    const uint8_t one = 0x5A;
    ASSERT_EQ(RingBufferWrite(&r.ring, &one, 1), 0);
    EXPECT_EQ(r.ring.capacity, 1010 * 3 / 2 + 1 + 1000);
    std::vector<uint8_t> expected = Counting(400, 600);
    const std::vector<uint8_t> rest = Counting(610, 1000);
    expected.insert(expected.end(), rest.begin(), rest.end());
    expected.push_back(one);
    EXPECT_EQ(Take(&r.ring, 1011), expected);
}

// The growth that cannot happen (a size beyond what a ring can hold) fails
// the call with both log lines; the bytes already stored stay readable.
TEST(RingBuffer, AFailedGrowthKeepsTheUnreadData)
{
    QnTest::LogCapture log;
    Ring r;
    const std::vector<uint8_t> data = Counting(300, 3);
    ASSERT_EQ(RingBufferWrite(&r.ring, data.data(), 300), 0);
    EXPECT_EQ(Take(&r.ring, 100), Counting(100, 3));
    const int32_t capacity = r.ring.capacity;

    EXPECT_EQ(RingBufferReserve(&r.ring, INT_MAX - 100), -1);
    EXPECT_TRUE(log.contains(L"リングバッファの再確保に失敗しました(確保しようとしたサイズ 2147484847 byte)\n"));
    EXPECT_EQ(RingBufferWrite(&r.ring, data.data(), INT_MAX - 100), -1);
    EXPECT_TRUE(log.contains(L"リングバッファへのデータの追加に失敗しました(追加する長さ 2147483547 byte)\n"));
    EXPECT_EQ(r.ring.capacity, capacity);
    EXPECT_EQ(RingBufferDataSize(&r.ring), 200);
    EXPECT_EQ(Take(&r.ring, 200), Counting(200, 103));

    // The ring goes on working afterwards.
    ASSERT_EQ(RingBufferWrite(&r.ring, data.data(), 300), 0);
    EXPECT_EQ(Take(&r.ring, 300), data);
}

// A seeded run of writes, reads and peeks of random sizes against a shadow
// queue: wrapping and growth at every phase.
TEST(RingBuffer, SeededRunMatchesAShadowQueue)
{
    Ring r;
    std::deque<uint8_t> shadow;
    uint64_t state = 0x5121;
    const auto below = [&state](uint64_t n) { return static_cast<int>(((QnTest::SplitMix(state) >> 32) * n) >> 32); };
    uint8_t next = 0;
    for (int step = 0; step < 20000; ++step) {
        const int size = below(step % 97 == 0 ? 3000 : 300);
        switch (below(3)) {
        case 0: {
            std::vector<uint8_t> bytes(static_cast<size_t>(size));
            for (uint8_t &b : bytes) b = next++;
            ASSERT_EQ(RingBufferWrite(&r.ring, bytes.data(), size), 0);
            shadow.insert(shadow.end(), bytes.begin(), bytes.end());
            break;
        }
        default: {
            const int peek = below(4) == 0 ? 1 : 0;
            std::vector<uint8_t> bytes(static_cast<size_t>(size));
            const int result = RingBufferRead(&r.ring, bytes.data(), size, peek);
            if (static_cast<size_t>(size) > shadow.size()) {
                ASSERT_EQ(result, -1);
                break;
            }
            ASSERT_EQ(result, 0);
            ASSERT_TRUE(std::equal(bytes.begin(), bytes.end(), shadow.begin())) << "step " << step;
            if (!peek) shadow.erase(shadow.begin(), shadow.begin() + size);
            break;
        }
        }
        ASSERT_EQ(RingBufferDataSize(&r.ring), static_cast<int>(shadow.size()));
        ASSERT_LE(RingBufferDataSize(&r.ring), r.ring.capacity);
    }
}

} // namespace
