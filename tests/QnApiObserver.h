// Test helper for the device back ends' wrapper observers: keeps every call
// an observer is told about, from whichever thread, until the test takes
// them, and puts an observer in place for a scope.
#pragma once

#include <mutex>
#include <vector>

namespace QnTest {

template <class Call> class ObservedCalls {
public:
    static void Add(const Call &call)
    {
        std::lock_guard<std::mutex> hold(lock());
        calls().push_back(call);
    }
    static std::vector<Call> Take()
    {
        std::lock_guard<std::mutex> hold(lock());
        std::vector<Call> taken;
        taken.swap(calls());
        return taken;
    }

private:
    static std::mutex &lock()
    {
        static std::mutex mutex;
        return mutex;
    }
    static std::vector<Call> &calls()
    {
        static std::vector<Call> kept;
        return kept;
    }
};

// Sets the observer for the scope's life (what was seen before is dropped)
// and puts the previous one back.
template <class Call, class Observer> class ObserverScope {
public:
    ObserverScope(Observer (*set)(Observer), Observer observer) : set_(set), previous_(set(observer))
    {
        ObservedCalls<Call>::Take();
    }
    ~ObserverScope() { set_(previous_); }
    ObserverScope(const ObserverScope &) = delete;
    ObserverScope &operator=(const ObserverScope &) = delete;

private:
    Observer (*set_)(Observer);
    Observer previous_;
};

} // namespace QnTest
