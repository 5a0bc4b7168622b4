// BusyCores.h - other programs holding cores while a benchmark runs.
//
// BusyCores busy(n) starts n shells that spin on a processor at the
// benchmark's own priority, as `yes > /dev/null` would, until the object is
// destroyed (a shell also stops once the benchmark is gone). They are
// processes of their own, so the benchmark's thread team, its scheduler
// statistics (SchedStat.h) and its processor time (getrusage) do not count
// them. They are spawned without copying the benchmark's memory (a fork
// would leave every page of it to be copied or faulted in on its next
// write). With n = 0 nothing is started.
//
//   { bench::BusyCores busy(2); bench::interleave(state, sides); }
//
// busyCoresArg reads the count from the environment variable ZEVRA_BUSY_CORES
// for programs that take no benchmark arguments.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace bench {

class BusyCores {
public:
    explicit BusyCores(int n) {
        const std::string loop = "while kill -0 " + std::to_string(getpid()) + " 2>/dev/null; do :; done";
        char* argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>(loop.c_str()), nullptr};
        for (int i = 0; i < n; ++i) {
            pid_t pid = 0;
            if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv, environ) == 0) children.push_back(pid);
        }
        // Let the children reach their processors before anything is timed.
        if (n > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    BusyCores(const BusyCores&) = delete;
    BusyCores& operator=(const BusyCores&) = delete;
    ~BusyCores() {
        for (const pid_t pid : children) kill(pid, SIGKILL);
        for (const pid_t pid : children) waitpid(pid, nullptr, 0);
    }

    int count() const { return int(children.size()); }

private:
    std::vector<pid_t> children;
};

// "idle" or "N_busy", for benchmark and figure names.
inline std::string busyName(int n) { return n > 0 ? std::to_string(n) + "_busy" : std::string("idle"); }

// ZEVRA_BUSY_CORES from the environment, else the fallback.
inline int busyCoresArg(int fallback) {
    const char* v = std::getenv("ZEVRA_BUSY_CORES");
    return v && *v ? std::atoi(v) : fallback;
}

}  // namespace bench
