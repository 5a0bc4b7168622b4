/*
 * Passes jobs from callers to one lazily started worker. The lock guards the job slot and both
 * flags, wake carries requests to loop(), and idle carries completions back to waitIdle().
 */
#include "render/PassThread.h"

#include <utility>

PassThread::~PassThread() { shutdown(); }

void PassThread::post(std::function<void()> next) {
    std::lock_guard<std::mutex> g(lock);
    job = std::move(next);
    if (!worker.joinable()) {
        stopping = false;
        worker = std::thread([this] { loop(); });
    }
    wake.notify_one();
}

void PassThread::waitIdle() {
    std::unique_lock<std::mutex> g(lock);
    idle.wait(g, [this] { return !job && !working; });
}

void PassThread::shutdown() {
    {
        std::lock_guard<std::mutex> g(lock);
        if (!worker.joinable()) return;
        stopping = true;
        wake.notify_one();
    }
    // The lock is released by now, because loop() has to take it again before it can return.
    worker.join();
}

bool PassThread::running() const {
    std::lock_guard<std::mutex> g(lock);
    return worker.joinable();
}

void PassThread::loop() {
    std::unique_lock<std::mutex> g(lock);
    for (;;) {
        wake.wait(g, [this] { return bool(job) || stopping; });
        if (!job) break;  // stopping, and nothing left to run
        std::function<void()> run = std::move(job);
        // A moved-from std::function has an unspecified value, so the slot is emptied explicitly;
        // waitIdle() and loop() both test it.
        job = nullptr;
        working = true;
        g.unlock();
        try {
            run();
        } catch (...) {
            // A failed pass is dropped; the thread keeps serving.
        }
        g.lock();
        working = false;
        idle.notify_all();
    }
}
