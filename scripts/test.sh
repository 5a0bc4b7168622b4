#!/usr/bin/env bash
# Installs what is missing, builds every test with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs them all under a virtual X display.
# First the render pass thread's tests run under ThreadSanitizer (tsan.sh).
# Last, the memory blocks' and the heap's tests run once more in a plain
# optimised build: blocks of several megabytes get mappings of their own
# there, and the heap is the C library's, which the sanitizer builds replace
# with their own heaps where they watch them. So does the one window test
# that measures the memory a new document gives back.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh
./scripts/tsan.sh
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEVRA_SANITIZE=ON >/dev/null
cmake --build build/test
jobs=$(nproc)
# Every test runs once: a test that fails, fails the run. The display never
# resets (-noreset): by default an X server resets when its last client
# leaves and drops a client it accepted just before, and between the tests'
# short-lived programs (xdotool, xwd, the editor) there are such moments.
xvfb-run -a -s "-screen 0 1600x1000x24 -noreset" ctest --test-dir build/test --output-on-failure -j "$jobs" "$@"
cmake -S . -B build/plain -G Ninja -DCMAKE_BUILD_TYPE=Release -DZEVRA_BENCH=OFF >/dev/null
cmake --build build/plain --target MemTest BlockAllocatorTest HeapPrefaultTest UnitLayerPanelWindowTest
build/plain/tests/MemTest --gtest_brief=1
build/plain/tests/BlockAllocatorTest --gtest_brief=1
build/plain/tests/HeapPrefaultTest --gtest_brief=1
xvfb-run -a -s "-screen 0 1600x1000x24 -noreset" build/plain/tests/UnitLayerPanelWindowTest --gtest_brief=1 \
  --gtest_filter=UnitLayerPanelWindowTest.ANewDocumentGivesTheOldLayersMemoryBack
