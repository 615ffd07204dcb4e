// A plain function call posted to the main thread: the worker packs the
// call's operands into one pointer-sized slot each behind a
// MainThreadRequest, RunOnMainThread hands the request to the main thread,
// and the main thread's callback unpacks the slots into the same function.
// The device back ends post their device calls this way (a device is only
// ever touched on the main thread); their observers read the same slots.
#pragma once

#include "Base/QnASyncLoad.h"

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

namespace Quarn {

constexpr int MAIN_THREAD_CALL_OPERAND_MAX = 8;

struct MainThreadCall {
    MainThreadRequest header;
    uintptr_t operands[MAIN_THREAD_CALL_OPERAND_MAX];
};

// A pointer, an integer or enumeration, or a float by its bit pattern.
template <class T> uintptr_t ToCallSlot(T value)
{
    if constexpr (std::is_pointer_v<T>) {
        return reinterpret_cast<uintptr_t>(value);
    } else if constexpr (std::is_same_v<T, float>) {
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        return bits;
    } else {
        return static_cast<uintptr_t>(value);
    }
}

template <class T> T FromCallSlot(uintptr_t slot)
{
    if constexpr (std::is_pointer_v<T>) {
        return reinterpret_cast<T>(slot);
    } else if constexpr (std::is_same_v<T, float>) {
        const uint32_t bits = static_cast<uint32_t>(slot);
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    } else {
        return static_cast<T>(slot);
    }
}

// The worker's side: packs the operands and waits for the main thread; the
// callback's result, or -1 when RunOnMainThread refuses.
template <class... A> int PostCallToMainThread(MainThreadCallback callback, A... arguments)
{
    static_assert(sizeof...(A) <= MAIN_THREAD_CALL_OPERAND_MAX, "a posted call has at most eight operands");
    MainThreadCall request = {};
    request.header.callback = callback;
    [[maybe_unused]] int slot = 0;
    ((request.operands[slot++] = ToCallSlot(arguments)), ...);
    return RunOnMainThread(&request.header);
}

// A call made on this thread when post is 0, else posted to the main
// thread, whose callback runs the same plain call there (RunPostedCall
// below); the plain call's result as an int, or the posted call's.
template <class R, class... A, class... B>
int CallHereOrOnMainThread(int post, R (*plain)(A...), MainThreadCallback onMainThread, B... arguments)
{
    if (post != 0) return PostCallToMainThread(onMainThread, arguments...);
    if constexpr (std::is_void_v<R>) {
        plain(arguments...);
        return 0;
    } else {
        return static_cast<int>(plain(arguments...));
    }
}

namespace MainThreadCallDetail {

template <class R, class... A, size_t... I>
int CallWithOperands(R (*plain)(A...), const uintptr_t *operands, std::index_sequence<I...>)
{
    if constexpr (std::is_void_v<R>) {
        plain(FromCallSlot<A>(operands[I])...);
        return 0;
    } else {
        return static_cast<int>(plain(FromCallSlot<A>(operands[I])...));
    }
}

} // namespace MainThreadCallDetail

// The main thread's side: unpacks the operands into the plain call; a call
// without a result answers 0.
template <class R, class... A> int RunPostedCall(MainThreadRequest *request, R (*plain)(A...))
{
    const MainThreadCall *call = reinterpret_cast<const MainThreadCall *>(request);
    return MainThreadCallDetail::CallWithOperands(plain, call->operands, std::index_sequence_for<A...>{});
}

} // namespace Quarn
