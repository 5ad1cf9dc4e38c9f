#!/usr/bin/env bash
# Builds the libFuzzer targets and runs each for a fixed number of inputs
# (repeatable: fixed seed).   Usage: scripts/fuzz.sh [runs-per-target]
# For a longer hunt: build/fuzz/fuzz/<target> -max_total_time=600 <corpus-dir>
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-20000}

scripts/install-deps.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
# Huge size fields make the library ask for gigabytes that it never touches;
# that is allowed, so the fuzzer's own allocation limit is lifted.
for target in build/fuzz/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  echo "fuzzing $(basename "$target") for $runs inputs"
  "$target" -seed=1 -runs="$runs" -malloc_limit_mb=16384 -rss_limit_mb=8192 \
    -print_final_stats=0 2>&1 | tail -n 2
done
