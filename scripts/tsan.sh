#!/usr/bin/env bash
# Builds the render-core tests with ThreadSanitizer (in build/tsan, or in
# $ZEVRA_TSAN_DIR) and runs them: the pass thread, the render lock and the
# hand-over of pictures must show no data race, also while the render tool's
# view is orbited (RenderOrbitTest, which needs a display: it runs under
# xvfb-run). The build holds those tests and the libraries they use, nothing
# else (tests/CMakeLists.txt). scripts/test.sh runs it after the sanitizer
# build's tests.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh
dir="${ZEVRA_TSAN_DIR:-build/tsan}"
tests=(PassThreadTest CoreRenderTest RenderOrbitTest)
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEVRA_TSAN=ON -DZEVRA_SANITIZE=OFF \
  -DZEVRA_BENCH=OFF >/dev/null
cmake --build "$dir" --target "${tests[@]}"
# libgomp is not built with ThreadSanitizer, so the synchronisation inside an
# OpenMP team is invisible to it and every parallel loop would be reported.
# Built with ThreadSanitizer, the programs give their OpenMP teams one thread
# (zq/RuntimeSettings), so the tracer's loops run on the thread that forks
# them; what is checked is the pass thread against the main thread.
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
for t in "${tests[@]}"; do
  xvfb-run -a -s "-screen 0 1600x1000x24" "$dir/tests/$t"
done
