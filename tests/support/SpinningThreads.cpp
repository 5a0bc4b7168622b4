// SpinningThreads.cpp - busy threads for the tests of parallel regions.
#include "support/SpinningThreads.h"

#include <sys/syscall.h>
#include <unistd.h>

// ids_ gets its full size here because atomics cannot be moved by a growing vector.
SpinningThreads::SpinningThreads(int n) : ids_(size_t(n)) {
    for (int i = 0; i < n; ++i)
        threads_.emplace_back([this, i] {
            // Stored before started_ is raised, so ids() is complete once the constructor returns.
            ids_[size_t(i)] = pid_t(syscall(SYS_gettid));
            started_.fetch_add(1);
            while (!stop_.load(std::memory_order_relaxed)) {
            }
        });
    while (started_.load() < n) std::this_thread::yield();
}

SpinningThreads::~SpinningThreads() {
    // Must precede the joins, or they would wait forever.
    stop_ = true;
    for (std::thread& t : threads_) t.join();
}

std::vector<pid_t> SpinningThreads::ids() const {
    std::vector<pid_t> out;
    for (const std::atomic<pid_t>& id : ids_) out.push_back(id.load());
    return out;
}
