#!/usr/bin/env bash
# Installs what is missing and runs every test, in three builds:
#  1. AddressSanitizer and UndefinedBehaviorSanitizer (build/test): every test
#     program, under a virtual X display (the window programs each on one of
#     their own), with the random-interaction test's checks, its regression
#     seeds and a short random run.
#  2. ThreadSanitizer (tsan.sh): the render pass thread's tests.
#  3. Plain optimised (build/plain): the memory blocks' and the heap's tests
#     (blocks of several megabytes get mappings of their own there, and the
#     heap is the C library's, which the sanitizer builds replace with their
#     own heaps where they watch them), and the one window test that
#     measures the memory a new document gives back.
# Arguments are passed to the first build's ctest (e.g. -R Unit).
# scripts/random-interaction.sh runs long random runs.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh
jobs=$(nproc)
display="-screen 0 1600x1000x24 -noreset"

cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEVRA_SANITIZE=ON -DZEVRA_BENCH=OFF >/dev/null
cmake --build build/test
# Every test runs once: a test that fails, fails the run. The display never
# resets (-noreset): by default an X server resets when its last client
# leaves and drops a client it accepted just before, and between the tests'
# short-lived programs (xdotool, xwd, the editor) there are such moments.
xvfb-run -a -s "$display" ctest --test-dir build/test --output-on-failure -j "$jobs" "$@"

./scripts/tsan.sh

cmake -S . -B build/plain -G Ninja -DCMAKE_BUILD_TYPE=Release -DZEVRA_BENCH=OFF >/dev/null
cmake --build build/plain --target MemTest BlockAllocatorTest HeapPrefaultTest UnitLayerPanelWindowTest
build/plain/tests/MemTest --gtest_brief=1
build/plain/tests/BlockAllocatorTest --gtest_brief=1
build/plain/tests/HeapPrefaultTest --gtest_brief=1
# The GL driver draws on the calling thread (as in every test program): the
# memory its own threads would keep grows with the machine's processors.
LP_NUM_THREADS=0 xvfb-run -a -s "$display" build/plain/tests/UnitLayerPanelWindowTest --gtest_brief=1 \
  --gtest_filter=UnitLayerPanelWindowTest.ANewDocumentGivesTheOldLayersMemoryBack
