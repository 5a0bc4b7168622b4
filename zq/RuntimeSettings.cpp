// RuntimeSettings.cpp - the OpenMP runtime's and the allocator's settings,
// made before main.
//
// The OpenMP runtime (libgomp) reads its settings from the environment once,
// in a constructor of its own. It is linked statically into every program
// (see CMakeLists.txt), so its constructor is one of the program's, and the
// constructor below, given an early priority, runs first. (A function in the
// program's .preinit_array would run earlier still, but the C library resets
// the environment after it, so its changes are lost.) The linker is told to
// keep this file in every program that uses zq.
#include "zq/RuntimeSettings.h"

#include <malloc.h>
#include <sched.h>

#include <cstdio>
#include <cstdlib>

namespace {

int threadsFor() {
#if defined(__SANITIZE_THREAD__)
    return 1;
#else
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    return 1;
#endif
}

int teamSize = 0;

}  // namespace

extern "C" {

// Referenced by the linker option that keeps this object in every program.
__attribute__((constructor(101), used)) void zqRuntimeSettings() {
    teamSize = threadsFor();
    char threads[16];
    std::snprintf(threads, sizeof threads, "%d", teamSize);
    setenv("OMP_WAIT_POLICY", "passive", 1);
    setenv("OMP_NUM_THREADS", threads, 1);
    setenv("OMP_DYNAMIC", "false", 1);
    setenv("OMP_PROC_BIND", "false", 1);
    setenv("OMP_MAX_ACTIVE_LEVELS", "1", 1);
    unsetenv("OMP_PLACES");
    unsetenv("GOMP_CPU_AFFINITY");
    unsetenv("GOMP_SPINCOUNT");
    // Blocks below 32 MB from the heap; up to 64 MB of free heap top kept.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
}

}  // extern "C"

namespace zq {

int parallelThreads() { return teamSize; }

}  // namespace zq
