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
# Size fields from the input make the library ask for up to 4 GiB. Such an
# allocation is allowed to fail (the library then reports RESULT_NO_MEMORY or
# refuses the delta), so the sanitizer is told to fail large ones rather than
# spend its time on them: that keeps the fuzzers fast and exercises the
# out-of-memory paths.
export ASAN_OPTIONS=${ASAN_OPTIONS:-allocator_may_return_null=1:max_allocation_size_mb=64}
# Each target starts from its seeds in fuzz/corpus/<name>; what it finds goes
# to a scratch directory, so the tree is left as it was.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for target in build/fuzz/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target"); name=${name#fuzz_}
  mkdir -p "$work/$name"
  echo "fuzzing $name for $runs inputs"
  "$target" -seed=1 -runs="$runs" -rss_limit_mb=4096 \
    -print_final_stats=0 "$work/$name" "fuzz/corpus/$name" > "$work/$name.log" 2>&1 ||
    { cat "$work/$name.log"; exit 1; }
  tail -n 1 "$work/$name.log"
done
