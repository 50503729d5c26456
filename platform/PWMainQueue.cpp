/*
 * Hands tasks between threads through a deque under one mutex, with a condition variable to wake
 * waiters.
 */
#include "PWMainQueue.h"

#include <chrono>

void PWMainQueue::post(Task task) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        tasks_.push_back(std::move(task));
    }
    posted_.notify_all();
}

size_t PWMainQueue::drain() {
    std::deque<Task> ready;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Swapping empties the shared queue in one step, so posting threads are not held up while
        // tasks run.
        ready.swap(tasks_);
    }
    // Run outside the lock: a task may post again, or take its time.
    for (Task &task : ready) task();
    return ready.size();
}

bool PWMainQueue::waitForTask(double seconds) {
    std::unique_lock<std::mutex> guard(lock_);
    // The condition is tested before sleeping, so a task already queued returns at once.
    return posted_.wait_for(guard, std::chrono::duration<double>(seconds),
                            [this] { return !tasks_.empty(); });
}

size_t PWMainQueue::size() const {
    std::lock_guard<std::mutex> guard(lock_);
    return tasks_.size();
}
