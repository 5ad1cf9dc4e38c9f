#!/usr/bin/env bash
# Builds the libFuzzer targets, replays each one's seed corpus, then fuzzes
# each for a bounded time.
#
#   scripts/fuzz.sh              quick form (CI): 10 seconds a target
#   scripts/fuzz.sh long [S]     long form: S seconds a target (default 600),
#                                with the executions of each reported
#   scripts/fuzz.sh runs N       a fixed number of inputs a target (seed 1);
#                                a bare number N means the same
#
# What the fuzzers find goes to a scratch directory, so the tree is left as it
# was; a crashing input is kept as build/fuzz/crash-<target>-*.
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-quick}
if [[ "$mode" =~ ^[0-9]+$ ]]; then set -- runs "$mode"; mode=runs; fi
case "$mode" in
  quick) limit=(-max_total_time=10) ;;
  long) limit=(-max_total_time="${2:-600}") ;;
  runs) limit=(-seed=1 -runs="${2:?runs N}") ;;
  *) echo "usage: scripts/fuzz.sh [quick | long [seconds] | runs N]" >&2; exit 2 ;;
esac

scripts/install-deps.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
# Size fields from the input make the library ask for up to 4 GiB. Such an
# allocation is allowed to fail (the library then reports RESULT_NO_MEMORY or
# refuses the delta), so the sanitizer is told to fail large ones rather than
# spend its time on them: that keeps the fuzzers fast and exercises the
# out-of-memory paths.
export ASAN_OPTIONS=${ASAN_OPTIONS:-allocator_may_return_null=1:max_allocation_size_mb=64}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for target in build/fuzz/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target"); name=${name#fuzz_}
  mkdir -p "$work/$name"
  corpora=("$work/$name")
  seeds=""
  if [ -d "fuzz/corpus/$name" ]; then seeds="fuzz/corpus/$name"; fi
  # The reader of Windows programs is seeded with the programs the build made.
  if [ "$name" = pe_reader ] && [ -d build/fuzz/pe-fixtures ]; then seeds=build/fuzz/pe-fixtures; fi
  if [ -n "$seeds" ]; then
    corpora+=("$seeds")
    # Every seed once: a seed that fails is a regression.
    "$target" -runs=0 "$seeds" > "$work/$name.replay.log" 2>&1 ||
      { cat "$work/$name.replay.log"; exit 1; }
  fi
  "$target" "${limit[@]}" -rss_limit_mb=4096 -print_final_stats=1 \
    -artifact_prefix="build/fuzz/crash-$name-" "${corpora[@]}" \
    > "$work/$name.log" 2>&1 || { tail -n 60 "$work/$name.log"; exit 1; }
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$name.log")
  echo "fuzz $name: $runs executions, $(ls "$work/$name" | wc -l) new inputs, no failure"
done
