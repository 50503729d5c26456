#pragma once
// The main thread's task queue: how a background thread hands work to the
// thread that draws. Any thread posts, without waiting; the host (or a test)
// drains the queue between frames on the main thread, which runs the tasks in
// the order they were posted. A task owns what it captures, so a posted call
// keeps its object and argument alive until it has run (or until the queue is
// destroyed with it unrun).

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

class PWMainQueue {
public:
    using Task = std::function<void()>;

    PWMainQueue() = default;
    PWMainQueue(const PWMainQueue &) = delete;
    PWMainQueue &operator=(const PWMainQueue &) = delete;

    // Any thread: queues task to run on the main thread.
    void post(Task task);

    // Main thread: runs the tasks queued when the call began (a task posted
    // by a running task waits for the next drain); returns how many ran.
    size_t drain();

    // Waits until at least one task is queued or seconds have passed;
    // true when a task is queued.
    bool waitForTask(double seconds);

    // Tasks queued and not yet run.
    size_t size() const;

private:
    mutable std::mutex lock_;
    std::condition_variable posted_;
    std::deque<Task> tasks_;  // guarded by lock_
};
