// A graphics back end for tests, made from the one list of hardware
// operations: every entry notes which back end (Direct3D 9 or 11) was called,
// the operation and its arguments as 64-bit patterns, and returns a value
// distinct for each operation and back end. Tests plug it in with
// RegisterGraphicsBackEnd and read what reached the device. Answers can be
// overridden per operation (a failing device creation, for instance).

#pragma once

#include "Graphics/QnGraphicsHw.h"
#include "Windows/Graphics/QnGraphicsWin.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

namespace QnTest {

struct HwCall {
    int kind;   // 1 Direct3D 9, 2 Direct3D 11
    std::string op;
    std::vector<uint64_t> args;
    std::vector<RECT> rects;   // what the RECT pointers among the arguments pointed at
};

template <class T> uint64_t HwBits(T value)
{
    if constexpr (std::is_same_v<T, float>) {
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        return bits;
    } else if constexpr (std::is_same_v<T, double>) {
        uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        return bits;
    } else if constexpr (std::is_pointer_v<T>) {
        return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(value));
    } else {
        static_assert(std::is_integral_v<T>, "hardware operations take scalars and pointers");
        return static_cast<uint64_t>(static_cast<int64_t>(value));
    }
}

template <class... T> std::vector<uint64_t> HwPack(T... values) { return {HwBits(values)...}; }

// The rectangles behind RECT pointer arguments, read while the call runs.
template <class... T> std::vector<RECT> HwRects(T... values)
{
    std::vector<RECT> rects;
    const auto note = [&rects](auto value) {
        if constexpr (std::is_same_v<decltype(value), const RECT *> || std::is_same_v<decltype(value), RECT *>) {
            if (value != nullptr) rects.push_back(*value);
        }
    };
    (void)note;
    (note(values), ...);
    return rects;
}

// A value of type T distinct for (seed, position).
template <class T> T HwDistinct(int seed, int position)
{
    const int n = seed * 32 + position + 1;
    if constexpr (std::is_floating_point_v<T>) {
        return static_cast<T>(n) + static_cast<T>(0.25);
    } else if constexpr (std::is_pointer_v<T>) {
        return reinterpret_cast<T>(static_cast<uintptr_t>(0x10000 + 0x40 * n));
    } else {
        return static_cast<T>(1000 + n);
    }
}

// Stable number of an operation name, for distinct results.
inline int HwNameNumber(const char *name)
{
    uint32_t h = 2166136261u;
    for (const char *p = name; *p != '\0'; ++p) h = (h ^ static_cast<uint8_t>(*p)) * 16777619u;
    return static_cast<int>(h % 100000u);
}

template <class R> R HwDefaultResult(int kind, const char *op)
{
    if constexpr (std::is_void_v<R>) {
        return;
    } else if constexpr (std::is_pointer_v<R>) {
        return reinterpret_cast<R>(static_cast<uintptr_t>(0x100000 * kind + 0x10 * HwNameNumber(op)));
    } else {
        return static_cast<R>(kind * 1000000 + HwNameNumber(op));
    }
}

struct RecordingBackEndState {
    std::vector<HwCall> calls;
    // Result overrides by kind and operation (integer results only).
    std::map<std::pair<int, std::string>, int> answers;
    // Runs inside an entry before it returns, e.g. to set hardware on success.
    std::map<std::pair<int, std::string>, std::function<void()>> effects;
};

inline RecordingBackEndState &RecordingState()
{
    static RecordingBackEndState state;
    return state;
}

// Loads run on worker threads and reach the back end from there, several at
// once: each call is noted, its effect run and its answer read under this
// lock, so an effect that reads the newest call reads its own. An effect may
// make further calls itself.
inline std::recursive_mutex &RecordingLock()
{
    static std::recursive_mutex lock;
    return lock;
}

template <class R> R HwAnswer(int kind, const char *op)
{
    RecordingBackEndState &state = RecordingState();
    auto effect = state.effects.find({kind, op});
    if (effect != state.effects.end()) effect->second();
    if constexpr (std::is_integral_v<R>) {
        auto answer = state.answers.find({kind, op});
        if (answer != state.answers.end()) return static_cast<R>(answer->second);
    }
    return HwDefaultResult<R>(kind, op);
}

namespace RecordingEntries {
using namespace Quarn;
#define QN_HW_OP(rule, name, result, noBackEnd, params, args, d3d9Twin, d3d11Twin)                                     \
    template <int Kind> result name params                                                                             \
    {                                                                                                                  \
        const std::lock_guard<std::recursive_mutex> hold(RecordingLock());                                             \
        RecordingState().calls.push_back({Kind, #name, HwPack args, HwRects args});                                    \
        return HwAnswer<result>(Kind, #name);                                                                          \
    }
#include "Graphics/QnGraphicsHwList.h"
#undef QN_HW_OP
} // namespace RecordingEntries

template <int Kind> const Quarn::GraphicsBackEndRecord &RecordingBackEnd()
{
    static const Quarn::GraphicsBackEndRecord record = {
#define QN_HW_OP(rule, name, result, noBackEnd, params, args, d3d9Twin, d3d11Twin) &RecordingEntries::name<Kind>,
#include "Graphics/QnGraphicsHwList.h"
#undef QN_HW_OP
    };
    return record;
}

// Plugs the recording back end in for the kinds given and takes every back
// end away again at the end of the scope, with the platform state as it was.
class ScopedRecordingBackEnds {
public:
    explicit ScopedRecordingBackEnds(bool d3d9, bool d3d11)
        : saved_(Quarn::GraphicsPlatformState)
    {
        // A kind left out gets a record without entries in place of the
        // built-in back end, so that nothing of a real device is reached.
        static const Quarn::GraphicsBackEndRecord none = {};
        RecordingState() = {};
        Quarn::RegisterGraphicsBackEnd(1, d3d9 ? &RecordingBackEnd<1>() : &none);
        Quarn::RegisterGraphicsBackEnd(2, d3d11 ? &RecordingBackEnd<2>() : &none);
    }
    ~ScopedRecordingBackEnds()
    {
        Quarn::GraphicsPlatformState = saved_;
        RecordingState() = {};
    }
    ScopedRecordingBackEnds(const ScopedRecordingBackEnds &) = delete;
    ScopedRecordingBackEnds &operator=(const ScopedRecordingBackEnds &) = delete;

private:
    Quarn::GraphicsPlatformStateRecord saved_;
};

} // namespace QnTest
