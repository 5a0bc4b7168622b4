// Interleave.h - the sides of a comparison timed in alternation.
//
// One benchmark iteration is one repetition: every side runs once, each timed
// on its own with a steady clock, in an order that rotates from repetition to
// repetition (A B, B A, ...), so that all sides see the same machine load and
// the same warm or cold caches. Work a side needs but that is not compared
// (making inputs, checking results) stays outside: sides get it ready before
// the loop, or, per run, in an untimed `before` step. The reported
// iteration time (manual time) is the sum of the
// sides; the figures that count are the counters, in milliseconds:
//   <side>        median time of the side
//   <side>_p25    25th percentile   \ the spread: half of the repetitions
//   <side>_p75    75th percentile   / lie between these
// and, with two sides A and B, the per-repetition ratio B / A:
//   <B>/<A>       its median
//   <B>/<A>_p25, <B>/<A>_p75
// The first repetition warms up and is not counted, and so is a last,
// incomplete turn of the rotation: every side then goes first equally often
// (on a shared machine a side's place in the order moves its time by several
// percent, and one more repetition of one order would tilt the median).
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace bench {

struct Side {
    std::string name;
    std::function<void()> run;
    std::function<void()> before = nullptr;  // untimed, before each run (may be empty)
};

struct Quartiles {
    double p25, median, p75;
};

inline Quartiles quartiles(std::vector<double> v) {
    if (v.empty()) return {0, 0, 0};
    std::sort(v.begin(), v.end());
    const auto at = [&](double q) {
        const double pos = q * double(v.size() - 1);
        const size_t lo = size_t(pos);
        const size_t hi = std::min(lo + 1, v.size() - 1);
        return v[lo] + (v[hi] - v[lo]) * (pos - double(lo));
    };
    return {at(0.25), at(0.5), at(0.75)};
}

inline void report(benchmark::State& st, const std::string& name, const std::vector<double>& samples) {
    const Quartiles q = quartiles(samples);
    st.counters[name] = q.median;
    st.counters[name + "_p25"] = q.p25;
    st.counters[name + "_p75"] = q.p75;
}

// Runs the sides in alternation as the benchmark's iterations (register the
// benchmark with UseManualTime).
inline void interleave(benchmark::State& st, const std::vector<Side>& sides) {
    using Clock = std::chrono::steady_clock;
    const size_t n = sides.size();
    std::vector<std::vector<double>> ms(n);
    size_t rep = 0;
    for (auto _ : st) {
        double total = 0;
        for (size_t k = 0; k < n; ++k) {
            const size_t s = (rep + k) % n;
            if (sides[s].before) sides[s].before();
            const Clock::time_point t0 = Clock::now();
            sides[s].run();
            const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
            total += seconds;
            if (rep > 0) ms[s].push_back(seconds * 1e3);
        }
        st.SetIterationTime(total);
        ++rep;
    }
    const size_t whole = ms[0].size() - ms[0].size() % n;
    if (whole > 0)
        for (std::vector<double>& v : ms) v.resize(whole);
    for (size_t s = 0; s < n; ++s) report(st, sides[s].name, ms[s]);
    if (n == 2) {
        std::vector<double> ratio;
        for (size_t i = 0; i < ms[0].size(); ++i) ratio.push_back(ms[1][i] / ms[0][i]);
        report(st, sides[1].name + "/" + sides[0].name, ratio);
    }
    st.counters["repetitions"] = double(ms[0].size());
}

}  // namespace bench
