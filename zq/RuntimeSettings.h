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
// A region whose threads must not wait for ones without a processor lets
// only workingThreads() of them take its work.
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

// The processors the process may use that no other runnable thread holds at
// this moment, one at least: from the kernel's count of runnable threads on
// the machine, the caller among them (it counts as free). Every other thread
// counts, this process's own too, against the processors the process may
// use (the count does not say where each runs).
int freeProcessors();

// Of a team of `team` threads that a region forks now, how many should take
// its work: while work follows the load (the default), one thread per free
// processor when another besides the caller's is free; the others, which
// the kernel has to place on processors that other threads hold, do not
// start before one of those threads' time slices ends, milliseconds later,
// and would hold up the region if they took work and lost their processor
// again while on it. When no other processor is free the machine is
// overloaded, and then a thread per processor the process may use takes its
// share. Tests that compare results at given thread counts turn the
// following off (then: `team`). The team itself keeps its size: the runtime
// ends the threads a smaller team leaves out and starts them anew for the
// next larger one, milliseconds on a loaded machine.
int workingThreads(int team);
void setWorkFollowsLoad(bool on);

}  // namespace zq
