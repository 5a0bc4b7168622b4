// SpinningThreads.h - threads of the test's own process that keep processors
// busy, as other programs would, until the object is destroyed.
//
//   SpinningThreads spin(2);   // two threads spin; spin.ids() are their ids
//
// The constructor returns once every thread spins, so that the kernel counts
// them as runnable from then on.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <thread>
#include <vector>

class SpinningThreads {
public:
    explicit SpinningThreads(int n);
    SpinningThreads(const SpinningThreads&) = delete;
    SpinningThreads& operator=(const SpinningThreads&) = delete;
    ~SpinningThreads();

    // The kernel's thread ids of the spinning threads.
    std::vector<pid_t> ids() const;

private:
    std::atomic<bool> stop_{false};
    std::atomic<int> started_{0};
    std::vector<std::atomic<pid_t>> ids_;
    std::vector<std::thread> threads_;
};
