// RuntimeSettings.h - the settings every program of the project runs with,
// made by the program itself before main, not taken from the environment.
//
// Parallel work: all of it is OpenMP loops on the runtime's thread teams (one
// team per thread that forks: the main thread's and the render pass
// thread's). The runtime gets its policy before it starts (RuntimeSettings.cpp):
//   - passive waiting: a team thread with no work sleeps at once instead of
//     spinning, so a thread that holds the last chunk of a loop gets a core
//     even when other programs, or the editor's other team, hold the rest;
//   - one thread per processor the process may use, no pinning to cores, no
//     team size that follows the load average, no nested teams.
// Loops keep static schedules, and results stay the same at any thread
// count. The render pass thread runs at a lower priority (render/CoreRender),
// and so does the team it forks, so the main thread's loops take the cores
// first when both teams work.
//
// Memory: blocks up to 32 MB (the grids and display meshes of big layers,
// the undo snapshots' copies of them) come from the heap and stay with the
// process when freed, so that the next edit reuses them. Memory the process
// has not touched before costs a page fault per 4 KB on first use, which on
// some virtual machines makes a fresh 4 MB copy take tens of milliseconds.
#pragma once

namespace zq {

// The team size the runtime was given: the processors the process may run on
// (one under ThreadSanitizer, which cannot see the runtime's synchronisation).
int parallelThreads();

}  // namespace zq
