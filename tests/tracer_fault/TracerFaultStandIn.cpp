// A test program that ends as one does whose leak check's tracer crashed:
// after its tests, standard output is never flushed and the process stops
// with the sanitizer runtime's fatal message and status 1. It prints its
// own result lines with no flush (the default printer, which flushes, is
// taken out), so what reaches the pipe depends on the buffer alone; the XML
// report, when asked for, is written as in every test program.
//
// STANDIN_MODE says how it ends:
//   pass          returns the tests' status
//   fault-once    the first run (no file at STANDIN_STATE yet) dies, later
//                 runs return the tests' status
//   fault-always  every run dies
//   leak          reports a leak and dies with the leak checker's status
// STANDIN_FAIL=1 makes its one test fail.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

[[noreturn]] void dieAsTracerFault() {
    std::fprintf(stderr, "Tracer caught signal 11: addr=0x0 pc=0x0 sp=0x0\n");
    std::fprintf(stderr, "==1==LeakSanitizer has encountered a fatal error.\n");
    std::fflush(stderr);
    _exit(1);
}

// Prints the summary lines the default printer would, into the buffer only.
class BufferedPrinter : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo& info) override {
        std::printf("[ %s ] %s.%s\n", info.result()->Passed() ? "      OK" : " FAILED ", info.test_suite_name(),
                    info.name());
    }
    void OnTestIterationEnd(const ::testing::UnitTest& unit, int) override {
        std::printf("[  PASSED  ] %d tests.\n", unit.successful_test_count());
        if (unit.failed_test_count() > 0) std::printf("[  FAILED  ] %d tests.\n", unit.failed_test_count());
    }
};

TEST(TracerFaultStandIn, Passes) { EXPECT_NE(env("STANDIN_FAIL"), "1"); }

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::TestEventListeners& listeners = ::testing::UnitTest::GetInstance()->listeners();
    delete listeners.Release(listeners.default_result_printer());
    listeners.Append(new BufferedPrinter);
    const int status = RUN_ALL_TESTS();
    const std::string mode = env("STANDIN_MODE");
    if (mode == "fault-always") dieAsTracerFault();
    if (mode == "fault-once") {
        const std::string state = env("STANDIN_STATE");
        if (!std::ifstream(state)) {
            std::ofstream(state) << "faulted\n";
            dieAsTracerFault();
        }
    }
    if (mode == "leak") {
        std::fprintf(stderr, "==1==ERROR: LeakSanitizer: detected memory leaks\n");
        _exit(23);
    }
    return status;
}
