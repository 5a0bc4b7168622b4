/*
 * Defines the shared render state; stopRendering clears enabled only while holding the lock.
 */
#include "document/RenderWorker.h"

std::mutex RenderWorker::mutex;
std::atomic<bool> RenderWorker::busy{false};
std::atomic<bool> RenderWorker::enabled{true};

void RenderWorker::stopRendering() {
    std::lock_guard<std::mutex> lock(mutex);
    enabled = false;
}
