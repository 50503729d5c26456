#pragma once
// The loader's mutex, known to clang's thread-safety analysis (-Wthread-safety,
// on in every clang build: cmake/Flags.cmake), as the kit's NKMutex is to the
// kit: shared state names its mutex beside it with PW_GUARDED_BY, a function
// that expects the lock held says PW_REQUIRES, and the compiler refuses a
// read or write of a guarded field without the lock. Under other compilers
// the annotations are empty.
//
// Waits. A condition variable (and PWWallClock::sleep, which waits on one)
// takes a std::unique_lock<std::mutex>: it lets the mutex go while it waits
// and holds it again before it returns. The waits below make that lock
// themselves, over the mutex their caller already holds, for the one wait,
// and leave the mutex held when they return; they require the mutex, so the
// analysis sees it held before, during and after, as the caller does. No
// caller holds a std::unique_lock of its own that could let the mutex go
// behind the analysis's back.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "PWWallClock.h"

#if defined(__clang__)
#define PW_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define PW_THREAD_ANNOTATION(x)
#endif

#define PW_CAPABILITY(name) PW_THREAD_ANNOTATION(capability(name))
#define PW_SCOPED_CAPABILITY PW_THREAD_ANNOTATION(scoped_lockable)
#define PW_GUARDED_BY(m) PW_THREAD_ANNOTATION(guarded_by(m))
#define PW_ACQUIRE(...) PW_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define PW_RELEASE(...) PW_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define PW_REQUIRES(...) PW_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))

class PW_CAPABILITY("mutex") PWMutex {
public:
    void lock() PW_ACQUIRE() { m_.lock(); }
    void unlock() PW_RELEASE() { m_.unlock(); }

    // Waits for a notify of cond (or a spurious wake-up).
    void wait(std::condition_variable &cond) PW_REQUIRES(this) {
        Held held(m_);
        cond.wait(held.lock);
    }
    // The same, until deadline at the latest; false when the deadline came.
    bool waitUntil(std::condition_variable &cond, std::chrono::steady_clock::time_point deadline)
        PW_REQUIRES(this) {
        Held held(m_);
        return cond.wait_until(held.lock, deadline) == std::cv_status::no_timeout;
    }
    // clock.sleep on cond (PWWallClock.h): `woken` runs with the mutex held,
    // so a lambda that reads guarded fields says PW_REQUIRES of this mutex.
    void sleep(PWWallClock &clock, std::condition_variable &cond, double seconds,
               const std::function<bool()> &woken) PW_REQUIRES(this) {
        Held held(m_);
        clock.sleep(cond, held.lock, seconds, woken);
    }

private:
    // The held mutex as a std::unique_lock for one wait, given back held.
    struct Held {
        explicit Held(std::mutex &m) : lock(m, std::adopt_lock) {}
        ~Held() { lock.release(); }
        std::unique_lock<std::mutex> lock;
    };

    std::mutex m_;
};

// Holds a PWMutex for the life of the scope.
class PW_SCOPED_CAPABILITY PWLock {
public:
    explicit PWLock(PWMutex &m) PW_ACQUIRE(m) : m_(m) { m_.lock(); }
    ~PWLock() PW_RELEASE() { m_.unlock(); }
    PWLock(const PWLock &) = delete;
    PWLock &operator=(const PWLock &) = delete;

private:
    PWMutex &m_;
};
