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

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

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

// Built with ThreadSanitizer, the OpenMP teams have one thread (see
// scripts/tsan.sh): libgomp's synchronisation is invisible to it.
#if defined(__SANITIZE_THREAD__)
constexpr bool kOneThreadTeams = true;
#else
constexpr bool kOneThreadTeams = false;
#endif

// The OpenMP team size chosen at start, and whether parallel work follows
// the machine's load.
struct Settings {
    int teamSize = 0;
    std::atomic<bool> followLoad{true};
};
Settings settings;

// The start of a small text file that fd holds open, "" when it cannot be
// read. A file of /proc is made anew at each read from its start.
std::string readHead(int fd) {
    char text[512];
    const ssize_t n = fd >= 0 ? pread(fd, text, sizeof text, 0) : -1;
    return n > 0 ? std::string(text, size_t(n)) : "";
}

// The kernel's count of runnable threads on the machine at this moment, the
// caller among them: "runnable/all", the fourth field of /proc/loadavg
// (kept open, so that a look costs one call); 0 when it cannot be read.
int runnableThreads() {
    static const int file = open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
    double load[3];
    int runnable = 0, all = 0;
    const std::string text = readHead(file);
    if (std::sscanf(text.c_str(), "%lf %lf %lf %d/%d", &load[0], &load[1], &load[2], &runnable, &all) != 5) return 0;
    return runnable;
}

}  // namespace

extern "C" {

// Referenced by the linker option that keeps this object in every program.
__attribute__((constructor(101), used)) void zqRuntimeSettings() {
    settings.teamSize = kOneThreadTeams ? 1 : userThreads();
    if (settings.teamSize == 0) settings.teamSize = processors();
    char threads[16];
    std::snprintf(threads, sizeof threads, "%d", settings.teamSize);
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

int parallelThreads() { return settings.teamSize; }

int freeProcessors() {
    const int usable = processors();
    const int runnable = runnableThreads();
    if (runnable < 1) return usable;
    // The count does not say where the threads run. Where the process may
    // use fewer processors than the machine has (an affinity, a container's
    // cpuset), those that share its processors, as its own threads do, may
    // all be on them: each other thread counts against the usable ones.
    return std::clamp(usable - (runnable - 1), 1, usable);
}

int workingThreads(int team) {
    if (!settings.followLoad.load(std::memory_order_relaxed)) return team;
    const int free = freeProcessors();
    return std::min(team, free >= 2 ? free : processors());
}

void setWorkFollowsLoad(bool on) { settings.followLoad.store(on, std::memory_order_relaxed); }

}  // namespace zq
