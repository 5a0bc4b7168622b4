// PassThread.h - the one background thread that runs the render passes.
//
// A single joinable worker, started on the first job and kept for later ones,
// so no thread outlives the program: shutdown() (also run by the destructor)
// lets the job in hand and a job already posted finish, then joins. Keeping
// one thread also keeps the OpenMP team that the passes fork warm.
//
// One job at a time: post() hands over the next job; the caller never posts
// while one is pending or running (the render core's busy flag sees to that).
// An exception leaving a job is dropped so that the thread stays usable.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class PassThread {
public:
    PassThread() = default;
    PassThread(const PassThread&) = delete;
    PassThread& operator=(const PassThread&) = delete;
    ~PassThread();

    // Queues the job and wakes the worker, starting it when none runs.
    void post(std::function<void()> job);
    // Blocks until no job is pending or running.
    void waitIdle();
    // Finishes the pending and running jobs, then stops and joins the worker.
    // A later post() starts a new one.
    void shutdown();
    // Whether a worker thread exists (started and not yet joined).
    bool running() const;

private:
    void loop();

    mutable std::mutex lock;
    std::condition_variable wake;  // a job was posted or a stop requested
    std::condition_variable idle;  // the worker finished a job
    std::function<void()> job;
    bool working = false;
    bool stopping = false;
    std::thread worker;
};
