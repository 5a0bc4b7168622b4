// The OpenMP runtime runs with the program's own settings, also when the
// environment the program starts in says otherwise, except for the team size
// the user gives (the last tests run the others again in such environments).
#include <gtest/gtest.h>
#include <omp.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "support/SpinningThreads.h"
#include "zq/RuntimeSettings.h"

namespace {

// Processor time, running or runnable, of every thread but the calling one, in ms.
double otherThreadsMs() {
    const std::string self = std::to_string(syscall(SYS_gettid));
    double total = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) {
        if (e.path().filename() == self) continue;
        std::ifstream in(e.path() / "schedstat");
        double run = 0, wait = 0;
        if (in >> run >> wait) total += (run + wait) * 1e-6;
    }
    return total;
}

// Whether every thread but the calling one sleeps (state S: waiting on a
// futex, a timer or a file), as a thread that waits passively does; one that
// spins is running or runnable (R) however busy the machine.
bool othersAsleep() {
    const std::string self = std::to_string(syscall(SYS_gettid));
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) {
        if (e.path().filename() == self) continue;
        std::ifstream in(e.path() / "stat");
        const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t close = stat.rfind(')');
        if (close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] != 'S') return false;
    }
    return true;
}

// A variable of the environment the program started with (the settings
// rewrite the process's own copy before main), "" when unset.
std::string startEnvironment(const std::string& name) {
    std::ifstream in("/proc/self/environ");
    std::string entry;
    while (std::getline(in, entry, '\0'))
        if (entry.compare(0, name.size() + 1, name + "=") == 0) return entry.substr(name.size() + 1);
    return "";
}

// The team size the settings promise: the first number of OMP_NUM_THREADS
// when the user gave one, else one thread per processor the process may use;
// one under ThreadSanitizer.
int teamSize() {
#if defined(__SANITIZE_THREAD__)
    return 1;
#else
    if (const int asked = std::atoi(startEnvironment("OMP_NUM_THREADS").c_str()); asked > 0) return asked;
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof set, &set);
    return CPU_COUNT(&set);
#endif
}

TEST(RuntimeSettings, TeamHasTheSizeAsked) {
    EXPECT_EQ(zq::parallelThreads(), teamSize());
    EXPECT_EQ(omp_get_max_threads(), teamSize());
    int team = 0;
#pragma omp parallel
    {
#pragma omp single
        team = omp_get_num_threads();
    }
    EXPECT_EQ(team, teamSize());
}

// Passive waiting: once a loop has ended, the team's threads go to sleep
// instead of spinning, and asleep they take no processor time at all.
// Spinning threads never reach their sleep; on a loaded machine passive ones
// may wait for a processor to get there, so the wait for it only guards
// against a hang.
TEST(RuntimeSettings, TeamSleepsAfterALoop) {
    if (teamSize() < 2) GTEST_SKIP() << "a team of one thread";
    for (int round = 0; round < 3; ++round) {
        volatile double sink = 0;
#pragma omp parallel for schedule(static)
        for (int i = 0; i < 1 << 20; ++i) sink = sink + 1e-9 * i;
        int waited = 0;
        while (!othersAsleep() && waited < 6000) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ++waited;
        }
        ASSERT_TRUE(othersAsleep()) << "round " << round << ": the team was still awake 60 s after the loop";
        const double before = otherThreadsMs();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const double slept = otherThreadsMs() - before;
        EXPECT_LT(slept, 1.0) << "round " << round << ": the sleeping team took " << slept << " ms";
    }
}

// The processors the calling thread may run on.
int usableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof set, &set);
    return CPU_COUNT(&set);
}

// Processors that other runnable threads hold are not free (the caller's own
// is), one is free at least, and no more than the caller may use: with two
// threads spinning, with the caller bound to one processor.
TEST(RuntimeSettings, FreeProcessorsLeaveThoseOtherThreadsHold) {
    const int usable = usableProcessors();
    EXPECT_GE(zq::freeProcessors(), 1);
    EXPECT_LE(zq::freeProcessors(), usable);
    {
        SpinningThreads spin(2);
        EXPECT_GE(zq::freeProcessors(), 1);
        EXPECT_LE(zq::freeProcessors(), std::max(1, usable - 2));
    }
    cpu_set_t all, one;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    EXPECT_EQ(zq::freeProcessors(), 1);
    sched_setaffinity(0, sizeof all, &all);
}

// Of a team, one thread per free processor works while another than the
// caller's is free, else one per usable processor, never more than the
// team; the whole team once the following is turned off.
TEST(RuntimeSettings, WorkingThreadsFollowTheLoadUnlessTurnedOff) {
    const int usable = usableProcessors();
    const int team = usable + 3;
    EXPECT_LE(zq::workingThreads(team), usable);
    EXPECT_EQ(zq::workingThreads(1), 1);
    {
        // Either some processors are free, and the spinners' are not among
        // them, or none is (the load may change between two looks).
        SpinningThreads spin(2);
        const int working = zq::workingThreads(team);
        EXPECT_TRUE(working == usable || (working >= 2 && working <= usable - 2)) << working << " of " << usable;
    }
    zq::setWorkFollowsLoad(false);
    EXPECT_EQ(zq::workingThreads(team), team);
    zq::setWorkFollowsLoad(true);
}

// The tests above again, in the given environment; their output on failure.
void runAgainWith(const std::string& environment) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string log = testing::TempDir() + "runtime_settings_child.txt";
    const std::string command =
        environment + " '" + self + "' --gtest_filter='RuntimeSettings.Team*' > '" + log + "' 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream in(log);
    const std::string output((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(status, 0) << command << "\n" << output;
    std::filesystem::remove(log);
}

// Waiting, binding and spinning are the program's; a team size the user
// gives is honoured, a list by its first number; one that is not a count
// leaves one thread per processor.
TEST(RuntimeSettings, EnvironmentDecidesOnlyTheTeamSize) {
    const char* const environments[] = {
        "OMP_WAIT_POLICY=active GOMP_SPINCOUNT=infinite OMP_NUM_THREADS=3 OMP_PROC_BIND=true",
        "OMP_NUM_THREADS=2,4",
        "OMP_WAIT_POLICY=active OMP_NUM_THREADS=",
        "OMP_NUM_THREADS=many",
    };
    for (const char* e : environments) runAgainWith(e);
}

}  // namespace
