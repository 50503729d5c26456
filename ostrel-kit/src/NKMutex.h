#pragma once
// The kit's mutex, known to clang's thread-safety analysis (-Wthread-safety,
// on in every clang build): shared state names its mutex beside it with
// NK_GUARDED_BY, a function that expects the lock held says NK_REQUIRES, and
// the compiler refuses a read or write of a guarded field without the lock.
// Under other compilers the annotations are empty and NKMutex is std::mutex.

#include <mutex>

#if defined(__clang__)
#define NK_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define NK_THREAD_ANNOTATION(x)
#endif

#define NK_CAPABILITY(name) NK_THREAD_ANNOTATION(capability(name))
#define NK_SCOPED_CAPABILITY NK_THREAD_ANNOTATION(scoped_lockable)
#define NK_GUARDED_BY(m) NK_THREAD_ANNOTATION(guarded_by(m))
#define NK_ACQUIRE(...) NK_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define NK_RELEASE(...) NK_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define NK_REQUIRES(...) NK_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define NK_NO_THREAD_SAFETY_ANALYSIS NK_THREAD_ANNOTATION(no_thread_safety_analysis)

class NK_CAPABILITY("mutex") NKMutex {
public:
    void lock() NK_ACQUIRE() { m_.lock(); }
    void unlock() NK_RELEASE() { m_.unlock(); }

private:
    std::mutex m_;
};

// Holds an NKMutex for the life of the scope.
class NK_SCOPED_CAPABILITY NKLock {
public:
    explicit NKLock(NKMutex &m) NK_ACQUIRE(m) : m_(m) { m_.lock(); }
    ~NKLock() NK_RELEASE() { m_.unlock(); }
    NKLock(const NKLock &) = delete;
    NKLock &operator=(const NKLock &) = delete;

private:
    NKMutex &m_;
};
