// RenderWorker.h - the render lock and the two flags shared by the render
// core's background passes and the main thread.
//
// A pass thread holds `mutex` for the whole pass; a new pass is launched only
// while `enabled` is true and `busy` is false. Opening or importing a document
// first calls stopRendering(): taking the lock waits for a pass in progress to
// end, and clearing `enabled` keeps new passes from starting until a render
// tool is entered again and sets it. A failure to lock raises
// std::system_error, as std::mutex does.
#pragma once

#include <atomic>
#include <mutex>

struct RenderWorker {
    static std::mutex mutex;           // the render lock
    static std::atomic<bool> busy;     // a pass is in flight (false at start)
    static std::atomic<bool> enabled;  // new passes may start (true at start)

    // Waits for a running pass, then stops further passes.
    static void stopRendering();
};
