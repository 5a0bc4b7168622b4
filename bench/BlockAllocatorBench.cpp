// Small arrays made and freed on every core at once: zq's plain blocks (Mem1)
// against the heap's own malloc and free, in alternation (Interleave.h). A
// free that took a process-wide lock would make the threads queue on it; the
// ratio blocks / heap says what the blocks add. Each of the threads makes and
// frees 20,000 arrays of 16 bytes to 64 KB, writing their first and last byte.
// The argument: cores held by other processes (BusyCores.h).
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cstdlib>

#include "BusyCores.h"
#include "Interleave.h"
#include "zq/Mem.h"

namespace {

constexpr int kArrays = 20000;

inline size_t sizeOf(int i) { return size_t(16) << (unsigned(i) * 2654435761u >> 28) % 13; }

void heap() {
#pragma omp parallel
    {
        for (int i = 0; i < kArrays; ++i) {
            const size_t n = sizeOf(i + omp_get_thread_num());
            auto* p = static_cast<unsigned char*>(std::malloc(n));
            p[0] = p[n - 1] = 1;
            benchmark::DoNotOptimize(p);
            std::free(p);
        }
    }
}

void blocks() {
#pragma omp parallel
    {
        for (int i = 0; i < kArrays; ++i) {
            const int n = int(sizeOf(i + omp_get_thread_num()));
            zq::Mem1<unsigned char> a(n);
            a.data[0] = a.data[n - 1] = 1;
            benchmark::DoNotOptimize(a.data);
        }
    }
}

void BM_SmallArrays(benchmark::State& state) {
    const bench::BusyCores busy(int(state.range(0)));
    bench::interleave(state, {{"heap", heap}, {"blocks", blocks}});
    state.counters["threads"] = omp_get_max_threads();
}

BENCHMARK(BM_SmallArrays)->Arg(0)->Arg(2)->UseManualTime()->MinTime(2)->Unit(benchmark::kMillisecond);

}  // namespace
