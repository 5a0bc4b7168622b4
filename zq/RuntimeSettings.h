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
// A region that must not wait for threads without a processor sizes its
// team with regionThreads() as it starts.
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
// counts, this process's own too (a render pass's team at its lower priority:
// beside it a team of all cores was measured no faster than one thread). A
// team no larger than this gets a processor for each thread at once, where a
// larger one has some of its threads wait behind other programs for one of
// their time slices, milliseconds, and so holds up its region.
int freeProcessors();

// The team for a region that starts now and asks for `wanted` threads: while
// teams follow the load (the default), no more than freeProcessors(); else
// `wanted`. Tests that compare results at given thread counts turn the
// following off, so that the machine's load cannot make their teams smaller.
int regionThreads(int wanted);
void setTeamsFollowLoad(bool on);

}  // namespace zq
