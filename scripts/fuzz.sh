#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang and runs each for the given
# number of seconds (default 60), all at once, starting from seed corpora that the project
# writes itself. Crashing inputs land in <build>/artifacts. Not part of
# scripts/test.sh; installs clang and its fuzzer and OpenMP runtimes when they
# are missing, so the normal build does not need them.
#   scripts/fuzz.sh [seconds]        FUZZ_BUILD=<dir> picks the build folder,
#                                    FUZZ_TARGETS="A B" runs only those targets
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
build=${FUZZ_BUILD:-build/fuzz}

./scripts/deps.sh
FUZZ_PACKAGES=(clang libclang-rt-14-dev libomp-14-dev)
missing=()
for p in "${FUZZ_PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

CC=clang CXX=clang++ cmake -S fuzz -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j 4

seeds="$build/seeds"
kinds=(project vox container code codec picture)
for k in "${kinds[@]}"; do mkdir -p "$seeds/$k" "$build/corpus/$k" "fuzz/regressions/$k"; done
mkdir -p "$build/artifacts"
"$build/MakeFuzzSeeds" "$seeds/project" "$seeds/vox" "$seeds/codec" "$seeds/code" "$seeds/picture" >/dev/null
# Project files are containers: they seed the container parser too.
cp "$seeds/project"/* "$seeds/container/"

# Each target runs on its own core, all at once; the results are read after.
run() {
  local target=$1 kind=$2
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$build/$target" -max_total_time="$seconds" -close_fd_mask=1 -rss_limit_mb=4096 -timeout=30 \
    -max_len=65536 -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" \
    "$build/corpus/$kind" "$seeds/$kind" "fuzz/regressions/$kind" 2>"$build/$target.log"
}
targets=(ProjectReaderFuzz:project VoxImportFuzz:vox ContainerReaderFuzz:container CodeDecodeFuzz:code
         VoxelCodecFuzz:codec PictureReaderFuzz:picture)
if [ -n "${FUZZ_TARGETS:-}" ]; then
  chosen=()
  for t in "${targets[@]}"; do
    for name in $FUZZ_TARGETS; do [ "${t%%:*}" = "$name" ] && chosen+=("$t"); done
  done
  targets=("${chosen[@]}")
fi
pids=()
for t in "${targets[@]}"; do
  echo "== ${t%%:*} ($seconds s)"
  run "${t%%:*}" "${t##*:}" &
  pids+=($!)
done
status=0
for i in "${!targets[@]}"; do
  target=${targets[$i]%%:*}
  # Standard output is closed (the readers print chunk names and errors).
  if ! wait "${pids[$i]}"; then
    echo "$target FAILED: see $build/$target.log and $build/artifacts"
    status=1
  fi
  echo "$target: $(grep -E "stat::number_of_executed_units" "$build/$target.log" | tr -s ' ')"
done
exit $status
