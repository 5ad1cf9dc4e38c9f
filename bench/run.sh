#!/usr/bin/env bash
# Runs every benchmark and writes bench/RESULTS.md and its two plots.
#
#   bench/run.sh [--rounds N]
#
# Builds the release preset, then runs every benchmark program N times (5 by
# default), round by round, so that a busy moment of the machine touches one
# round of every program rather than every round of one; each figure in
# RESULTS.md is the median over the rounds, and each ratio a ratio of
# medians measured in the same run. Generated input files are kept in
# $ZURIN_BENCH_DATA (default: zurin-bench-data in the temporary directory),
# so only the first run spends time making them. Takes about ten minutes on
# a fresh machine, less once the files exist.
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=5
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) rounds=$2; shift 2 ;;
    -h|--help) sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "bench/run.sh: unknown argument '$1' (try --help)" >&2; exit 2 ;;
  esac
done

scripts/install-deps.sh
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-4}
cmake --preset release >/dev/null
cmake --build --preset release

out=bench
# The raw output of this run, kept for a closer look.
work=build/release/bench-results
rm -rf "$work"
mkdir -p "$work"

# The benchmark programs the build defines (not stale files of older builds).
programs=()
for t in $(ninja -C build/release -t targets all | sed -n 's|^bench/\(bench_[a-z0-9_]*\):.*|\1|p'); do
  programs+=("build/release/bench/$t")
done

thp=$(cat /sys/kernel/mm/transparent_hugepage/enabled 2>/dev/null || echo "not offered")
{
  echo "| | |"
  echo "|---|---|"
  echo "| CPU | $(lscpu | sed -n 's/^Model name: *//p' | head -1) |"
  echo "| cores | $(nproc) |"
  echo "| kernel | $(uname -sr) |"
  echo "| transparent huge pages | \`$thp\` (the bracketed mode is in force) |"
  echo "| load average at start | $(cut -d' ' -f1-3 /proc/loadavg) |"
  echo "| date | $(date -u '+%Y-%m-%d %H:%M UTC') |"
  echo "| commit | $(git rev-parse --short HEAD)$(git diff --quiet HEAD -- src include || echo ' (with local changes)') |"
  echo "| rounds | $rounds |"
} >"$work/machine.md"

for ((round = 1; round <= rounds; round++)); do
  for p in "${programs[@]}"; do
    name=$(basename "$p")
    echo "round $round/$rounds: $name" >&2
    "$p" --benchmark_out="$work/$name.$round.json" --benchmark_out_format=json >/dev/null
  done
done

python3 bench/summarise.py "$work" "$work/machine.md" "$work"/*.json
cp "$work/RESULTS.md" "$out/"
for plot in load lookup; do
  rm -f "$out/$plot.png"
  [ -f "$work/$plot.dat" ] || continue
  (cd "$work" && gnuplot -e "plot_name='$plot'" ../../../bench/plots.gp)
  cp "$work/$plot.png" "$out/"
done
echo "wrote $out/RESULTS.md and its plots" >&2
