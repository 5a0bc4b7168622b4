// Settings every test program starts with, compiled into each of them: the
// sanitizers read theirs from these functions when the process starts, and
// the GL driver reads its environment when the first context is made.
#include <gtest/gtest.h>

#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#ifndef ZEVRA_TEST_SOURCE_DIR
#error ZEVRA_TEST_SOURCE_DIR must name the tests folder
#endif

extern "C" {

// Leak reports stay on; only the GL driver's and X libraries' own blocks are
// suppressed.
const char* __lsan_default_options() {
    return "suppressions=" ZEVRA_TEST_SOURCE_DIR "/lsan.supp:print_suppressions=0";
}

const char* __asan_default_options() { return "detect_odr_violation=0"; }

const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }

}  // extern "C"

namespace {

#if defined(__SANITIZE_ADDRESS__)
// The leak check runs when the program's tests have ended and its report
// (GoogleTest's XML output) has been written, while every thread of the
// process (the GL driver's, OpenMP's) is idle, rather than at exit, where the
// check's thread-stopping tracer has been seen to crash while the process
// tears itself down. It then does not run again at exit. Should the tracer
// still fail, the report already holds the tests' verdict for the wrapper
// that runs the program (rerun_after_tracer_fault.sh).
class LeakCheckAtEnd : public ::testing::EmptyTestEventListener {
public:
    void OnTestProgramEnd(const ::testing::UnitTest&) override { __lsan_do_leak_check(); }
};

struct LeakCheckListener {
    LeakCheckListener() { ::testing::UnitTest::GetInstance()->listeners().Append(new LeakCheckAtEnd); }
} leakCheckListener;
#endif

struct DriverEnvironment {
    DriverEnvironment() {
        // Mesa's software rasteriser draws on the calling thread and keeps no
        // shader cache thread: fewer driver threads for the leak checker to
        // stop at exit.
        setenv("LP_NUM_THREADS", "0", 0);
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
        setenv("ZEVRA_TEST_DATA", ZEVRA_TEST_SOURCE_DIR "/data", 0);
    }
} driverEnvironment;

}  // namespace
