// The tests' random source: splitmix64, fixed seeds, so every run draws the
// same cases.
#pragma once

#include "QnSplitMix64.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace QnTest {

inline uint64_t SplitMix(uint64_t &state)
{
    return QnTools::SplitMix64Next(state);
}

// A span of a file's bytes, [begin, end).
struct ByteSpan {
    size_t begin, end;
};

// `mutations` damaged copies of a file, each with 8 bytes set to values drawn
// from the seed, at places drawn from the spans (the whole file when none).
inline std::vector<std::vector<uint8_t>> MutatedCopies(const std::vector<uint8_t> &bytes, int mutations,
                                                       uint64_t &seed, std::vector<ByteSpan> spans = {})
{
    std::vector<std::vector<uint8_t>> copies;
    if (spans.empty()) spans.push_back({0, bytes.size()});
    size_t room = 0;
    for (const ByteSpan &span : spans) room += span.end - span.begin;
    if (room == 0) return copies;
    for (int i = 0; i < mutations; ++i) {
        std::vector<uint8_t> damaged = bytes;
        for (int n = 0; n < 8; ++n) {
            size_t at = static_cast<size_t>(SplitMix(seed) % room);
            for (const ByteSpan &span : spans) {
                if (at < span.end - span.begin) {
                    at += span.begin;
                    break;
                }
                at -= span.end - span.begin;
            }
            damaged[at] = static_cast<uint8_t>(SplitMix(seed) % 256);
        }
        copies.push_back(std::move(damaged));
    }
    return copies;
}

// Damaged forms of a file for the tests of bad input: first `cuts` copies cut
// short at even steps (the i-th keeps i / (cuts + 1) of the bytes), then
// `mutations` damaged copies anywhere in it.
inline std::vector<std::vector<uint8_t>> CutAndMutatedCopies(const std::vector<uint8_t> &bytes, int cuts,
                                                             int mutations, uint64_t &seed)
{
    std::vector<std::vector<uint8_t>> copies;
    if (bytes.empty()) return copies;
    for (int i = 1; i <= cuts; ++i)
        copies.emplace_back(bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() * static_cast<size_t>(i) /
                                                                               static_cast<size_t>(cuts + 1)));
    for (std::vector<uint8_t> &damaged : MutatedCopies(bytes, mutations, seed)) copies.push_back(std::move(damaged));
    return copies;
}

} // namespace QnTest
