// Compare.h - helpers of the benchmark programs that compare two sides
// (an engine against a reference, one thread against all cores) honestly:
// the caller runs the sides one after the other inside each repetition, so a
// change in the machine's load falls on both, and reports the median of the
// repetitions with their spread (minimum and maximum).
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <omp.h>

namespace bench {

struct Spread {
    double median = 0, min = 0, max = 0;
};

inline Spread spreadOf(std::vector<double> v) {
    Spread s;
    if (v.empty()) return s;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    s.median = n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
    s.min = v.front();
    s.max = v.back();
    return s;
}

// "median [min .. max]" with the given printf format for each number.
inline std::string formatSpread(const Spread& s, const char* fmt = "%.3g") {
    char a[32], b[32], c[32], out[128];
    std::snprintf(a, sizeof a, fmt, s.median);
    std::snprintf(b, sizeof b, fmt, s.min);
    std::snprintf(c, sizeof c, fmt, s.max);
    std::snprintf(out, sizeof out, "%s [%s .. %s]", a, b, c);
    return out;
}

// Seconds taken by fn().
template <class Fn>
double timeOf(Fn&& fn) {
    const auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A pause before each side, so that worker threads the other side left
// spinning (Embree's; the OpenMP runtime's sleep at once, zq/RuntimeSettings)
// have gone to sleep and do not compete for the cores.
inline void settle() {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

// Runs both sides of a comparison, a first when aFirst, else b first.
template <class A, class B>
void runBoth(bool aFirst, A&& a, B&& b) {
    settle();
    if (aFirst) {
        a();
        settle();
        b();
    } else {
        b();
        settle();
        a();
    }
}

// The 1-, 5- and 15-minute load averages, for the report.
inline std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

// The number of threads an OpenMP loop really gets when `wanted` are asked for.
inline int threadsGranted(int wanted) {
    int got = 0;
#pragma omp parallel num_threads(wanted)
    {
#pragma omp single
        got = omp_get_num_threads();
    }
    return got;
}

// Repetitions from the first command-line argument, else the default.
inline int repetitionsArg(int argc, char** argv, int fallback) {
    if (argc > 1) {
        const int r = std::atoi(argv[1]);
        if (r > 0) return r;
    }
    return fallback;
}

// The repetitions of a comparison that alternates which side goes first:
// raised to an even count, so that each side goes first as often as the
// other (on a shared machine the place in the order moves a side's figure
// by several percent, and with one more repetition of one order the median
// leans that way).
inline int balancedRepetitions(int reps) {
    return reps + reps % 2;
}

}  // namespace bench
