// SchedStat.h - how long the benchmark's own threads ran and how long they
// waited, runnable, for a processor, from the kernel's per-thread scheduler
// statistics (/proc/self/task/*/schedstat). On a shared machine the waiting
// shows how much of a parallel run's time other programs took: a run whose
// threads waited as long as they ran was slowed by the machine, not by its
// own work.
#pragma once

#include <dirent.h>

#include <fstream>
#include <string>

namespace bench {

struct SchedTimes {
    double run = 0;   // seconds on a processor, all threads
    double wait = 0;  // seconds runnable but waiting for one, all threads
};

inline SchedTimes schedTimes() {
    SchedTimes t;
    DIR* d = opendir("/proc/self/task");
    if (!d) return t;
    while (const dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream in(std::string("/proc/self/task/") + e->d_name + "/schedstat");
        double run = 0, wait = 0;
        if (in >> run >> wait) {
            t.run += run * 1e-9;
            t.wait += wait * 1e-9;
        }
    }
    closedir(d);
    return t;
}

// The share of the threads' time between a and b spent waiting for a processor.
inline double waitShare(const SchedTimes& a, const SchedTimes& b) {
    const double run = b.run - a.run, wait = b.wait - a.wait;
    return run + wait > 0 ? wait / (run + wait) : 0;
}

}  // namespace bench
