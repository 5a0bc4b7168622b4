// ParallelRuntime.h - how every program of the project runs its parallel loops.
//
// All parallel work is OpenMP loops on the runtime's thread teams (one team
// per thread that forks: the main thread's and the render pass thread's).
// The program, not the user's environment, sets the runtime's policy before
// the runtime starts (ParallelRuntime.cpp, a constructor that runs before
// the runtime's own, which the build links into each program):
//   - passive waiting: a team thread with no work sleeps at once instead of
//     spinning, so a thread that holds the last chunk of a loop gets a core
//     even when other programs, or the editor's other team, hold the rest;
//   - one thread per processor the process may use, no pinning to cores and
//     no thread count that follows the load average.
// Loops keep static schedules and results stay the same at any thread count.
// The render pass thread runs at a lower priority (render/CoreRender), and so
// does the team it forks, so the main thread's loops take the cores first.
#pragma once

namespace zq {

// The team size the runtime was given: the processors the process may run on
// (one under ThreadSanitizer, which cannot see the runtime's synchronisation).
int parallelThreads();

}  // namespace zq
