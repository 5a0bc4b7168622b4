// RuntimeSettings.h - the OpenMP runtime's settings every program of the
// project runs with, made by the program itself before main.
//
// Parallel work: all of it is OpenMP loops on the runtime's thread teams (one
// team per thread that forks: the main thread's and the render pass
// thread's). The runtime gets its policy before it starts (RuntimeSettings.cpp):
//   - passive waiting, whatever the environment says: a team thread with no
//     work sleeps at once instead of spinning, so a thread that holds the last
//     chunk of a loop gets a core even when other programs, or the editor's
//     other team, hold the rest;
//   - the team size the user gave in OMP_NUM_THREADS (its first number), else
//     one thread per processor the process may use; no pinning to cores, no
//     team size that follows the load average, no nested teams.
// Results stay the same at any thread count. The render pass thread runs at a
// lower priority (render/CoreRender), and so does the team it forks, so the
// main thread's loops take the cores first when both teams work.
//
// The memory blocks' policy and the heap's settings are BlockAllocator's.
#pragma once

namespace zq {

// The team size the runtime was given: OMP_NUM_THREADS when the user set it,
// else the processors the process may run on (one under ThreadSanitizer,
// which cannot see the runtime's synchronisation).
int parallelThreads();

}  // namespace zq
