#!/usr/bin/env bash
# Long runs of the random-interaction test (tests/app/RandomInteractionTest.cpp):
# seeded sequences of user input given to the real editor window, the
# document checked after every input. The sequences are shared out among
# several test programs, each on a virtual display of its own. Every failure
# is printed with its seed and the one command that replays it; a program
# that crashes (a sanitizer report) names the seed it was running and the
# run goes on with the next seed.
#
#   ./scripts/random-interaction.sh [-n COUNT] [-s FIRST] [-j SHARDS] [-i INPUTS] [--budget BYTES] [--build DIR]
#       COUNT sequences (2000) from seed FIRST (1), SHARDS programs at once
#       (the number of processors), INPUTS inputs per sequence (20), built in
#       DIR (build/release; build/dev is the ASan/UBSan build)
#   ./scripts/random-interaction.sh --replay SEED [--inputs N] [--keep LIST] [--shrink] [--generation G] [--budget BYTES] [--build DIR]
#       one sequence, printing every input as it is given; --keep gives only
#       the listed inputs ("3,5-9"), --shrink looks for fewer inputs that fail
#       the same way, --generation 1 gives the sequences as first made
#   --budget BYTES runs under that document budget ("1600000", "1.6M" for
#       10^6 bytes, "1.5Mi" for 2^20) with the budget's rules checked, as a
#       unit test's DocumentBudget::setLimit; the machine's when not given.
#       A budget below the fresh document's estimate (about 1.55 MB), where
#       every first edit would be refused, or one that is no number of
#       bytes, ends the script at once with exit code 2
#   --ignore RULES looks past the checker's rules named ("lost step,other
#       unit's history"), so that a run finds the faults behind a known one
set -euo pipefail
cd "$(dirname "$0")/.."

count=2000
first=1
shards=$(nproc)
inputs=20
build=build/release
replay=""
keep=""
shrink=0
generation=""
budget=""
ignore=""
while [ $# -gt 0 ]; do
  case "$1" in
    -n) count=$2; shift 2 ;;
    -s) first=$2; shift 2 ;;
    -j) shards=$2; shift 2 ;;
    -i|--inputs) inputs=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --replay) replay=$2; shift 2 ;;
    --keep) keep=$2; shift 2 ;;
    --shrink) shrink=1; shift ;;
    --generation) generation=$2; shift 2 ;;
    --budget) budget=$2; shift 2 ;;
    --ignore) ignore=$2; shift 2 ;;
    *) sed -n '2,28p' "$0" >&2; exit 2 ;;
  esac
done

# Build the test program when it is missing or out of date.
if [ ! -f "$build/CMakeCache.txt" ]; then
  if [ "$build" = build/dev ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEVRA_SANITIZE=ON >/dev/null
  else
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZEVRA_BENCH=ON >/dev/null
  fi
fi
cmake --build "$build" --target RandomInteractionTest >/dev/null
program="$build/tests/RandomInteractionTest"
display=tests/app/own_display.sh
# Each shard runs on a processor of its own (its thread team follows the
# processors it may use), so the shards do not crowd each other.
cpus=$(nproc)
# In the ASan build: a smaller quarantine of freed blocks (32 MB), as the suite's run has.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_odr_violation=0:quarantine_size_mb=32:thread_local_quarantine_size_kb=256:max_malloc_fill_size=0}
# Every program of the run (the replays of failed seeds too) has the budget.
export ZEVRA_RANDOM_BUDGET=$budget
export ZEVRA_RANDOM_IGNORE=$ignore

# A budget the program refuses (unreadable, or below the fresh document) is
# refused before any run: the program, given no sequence, checks it alone.
if [ -n "$budget" ]; then
  check=$(ZEVRA_RANDOM_COUNT=0 "$display" "$program" --gtest_filter=RandomInteractionTest.Run 2>&1 || true)
  reason=$(printf '%s\n' "$check" | grep -E "below the fresh document's estimate|a number of bytes" | head -n1 |
    sed -E 's/^ZEVRA_RANDOM_BUDGET:? ?//' || true)
  if [ -n "$reason" ]; then
    echo "random-interaction.sh: --budget $budget refused: $reason" >&2
    exit 2
  fi
fi

if [ -n "$replay" ]; then
  ZEVRA_RANDOM_SEED=$replay ZEVRA_RANDOM_COUNT=1 ZEVRA_RANDOM_INPUTS=$inputs ZEVRA_RANDOM_PRINT=1 \
    ZEVRA_RANDOM_GENERATION=$generation \
    ZEVRA_RANDOM_KEEP=$keep ZEVRA_RANDOM_SHRINK=$shrink \
    "$display" "$program" --gtest_filter=RandomInteractionTest.Run | grep -v '^add -1$'
  exit "${PIPESTATUS[0]}"
fi

logs=$(mktemp -d)
# One shard: the seeds first + k, first + k + shards, ... below first + count.
# After a crash it starts again after the seed that crashed.
runShard() {
  local k=$1 from=$first part=0
  while :; do
    local log="$logs/shard-$k-$part.log" status=0
    ZEVRA_RANDOM_SEED=$first ZEVRA_RANDOM_COUNT=$count ZEVRA_RANDOM_SHARD="$k/$shards" ZEVRA_RANDOM_FROM=$from \
      ZEVRA_RANDOM_INPUTS=$inputs taskset -c $((k % cpus)) "$display" "$program" --gtest_filter=RandomInteractionTest.Run >"$log" 2>&1 ||
      status=$?
    grep -q '^random interaction:' "$log" && break
    local last
    last=$(grep -o 'seed [0-9]*$' "$log" | tail -n1 | cut -d' ' -f2)
    if [ -z "$last" ]; then
      echo "CRASHED shard $k before its first sequence (status $status); log: $log"
      break
    fi
    echo "CRASHED seed $last (status $status): see $log" | tee -a "$logs/crashes"
    echo "  replay: ./scripts/random-interaction.sh --replay $last --inputs $inputs${budget:+ --budget $budget} --build $build"
    from=$((last + 1))
    part=$((part + 1))
  done
}

start=$(date +%s)
for k in $(seq 0 $((shards - 1))); do runShard "$k" & done
wait
seconds=$(( $(date +%s) - start ))

# (The editor's own output may share a seed's line: a VOX import prints its chunk names.)
begun=$(cat "$logs"/shard-*.log | grep -o 'seed [0-9]*$' | wc -l)
crashed=$(cat "$logs"/crashes 2>/dev/null | grep -c CRASHED || true)
ran=$((begun - crashed))
grep -h -A1 'FAILED seed' "$logs"/shard-*.log | grep -v '^--$' | sed "s|^.*\(FAILED seed\)|\1|; s|random-interaction.sh --replay \([0-9]*\)|random-interaction.sh --replay \1 --build $build|" || true
failed=$(cat "$logs"/shard-*.log | grep -c 'FAILED seed' || true)
# Each seed that failed or crashed, run again alone in a fresh program: a
# seed that passes alone depended on what the sequences before it left.
for seed in $( (cat "$logs"/shard-*.log | sed -n 's/^.*FAILED seed \([0-9]*\):.*/\1/p'; \
                cat "$logs"/crashes 2>/dev/null | sed -n 's/^CRASHED seed \([0-9]*\) .*/\1/p') | sort -n | uniq | head -n 20); do
  if ZEVRA_RANDOM_SEED=$seed ZEVRA_RANDOM_COUNT=1 ZEVRA_RANDOM_INPUTS=$inputs \
    "$display" "$program" --gtest_filter=RandomInteractionTest.Run >"$logs/alone-$seed.log" 2>&1; then
    echo "seed $seed passes when run alone (log: $logs/alone-$seed.log)"
  else
    echo "seed $seed fails alone too"
  fi
done
echo "random interaction: $ran of $count sequences of $inputs inputs${budget:+ under a budget of $budget bytes}" \
  "finished, $failed failed, $crashed crashed, in ${seconds} s on $shards displays (logs in $logs)"
[ "$failed" -eq 0 ] && [ "$crashed" -eq 0 ] && [ "$ran" -eq "$count" ]
