// RuntimeSettings.cpp - the OpenMP runtime's settings, made before main.
//
// The OpenMP runtime (libgomp) reads its settings from the environment once,
// in a constructor of its own. It is linked statically into every program
// (see CMakeLists.txt), so its constructor is one of the program's, and the
// constructor below, given an early priority, runs first. (A function in the
// program's .preinit_array would run earlier still, but the C library resets
// the environment after it, so its changes are lost.) The linker is told to
// keep this file in every program that uses zq.
#include "zq/RuntimeSettings.h"

#include <sched.h>

#include <cstdio>
#include <cstdlib>

namespace {

// The processors the process may run on.
int processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    return 1;
}

// The first number of OMP_NUM_THREADS (a list gives nested levels their
// sizes), or 0 when the variable is unset or does not start with a count.
int userThreads() {
    const char* v = std::getenv("OMP_NUM_THREADS");
    if (!v) return 0;
    char* end = nullptr;
    const long n = std::strtol(v, &end, 10);
    if (end == v || n < 1 || n > 4096 || (*end != '\0' && *end != ',' && *end != ' ')) return 0;
    return int(n);
}

int teamSize = 0;

}  // namespace

extern "C" {

// Referenced by the linker option that keeps this object in every program.
__attribute__((constructor(101), used)) void zqRuntimeSettings() {
#if defined(__SANITIZE_THREAD__)
    teamSize = 1;
#else
    teamSize = userThreads();
    if (teamSize == 0) teamSize = processors();
#endif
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
}

}  // extern "C"

namespace zq {

int parallelThreads() { return teamSize; }

}  // namespace zq
