#!/usr/bin/env bash
# Runs every benchmark and writes bench/RESULTS.md and its two plots.
#
#   bench/run.sh [--rounds N]
#
# Builds the release preset, then runs every Google Benchmark program N times
# (3 by default), round by round, so that a busy moment of the machine touches
# one round of every program rather than every round of one; each figure in
# RESULTS.md is the median over the rounds, and each ratio a ratio of
# medians measured in the same run. bench_delta, which times whole runs of
# bsdiff, runs after the rounds, each program N times a pair (its own
# medians), and its table is included as it prints it; bench/fleet.py (1,000
# hosts fetching from nginx on loopback) and bench_scan (whole runs of zurin
# scan and md5sum) run once after it. Generated input files are kept in
# $ZURIN_BENCH_DATA (default: zurin-bench-data in the temporary directory),
# so only the first run spends time making them. Takes about ten minutes on
# a fresh machine, less once the files exist.
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=3
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) rounds=$2; shift 2 ;;
    -h|--help) sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "bench/run.sh: unknown argument '$1' (try --help)" >&2; exit 2 ;;
  esac
done

scripts/install-deps.sh
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-4}
cmake --preset release >/dev/null
# Only the benchmark programs (and what they link): not the tests and tools.
bench_targets=$(ninja -C build/release -t targets all | sed -n 's|^bench/\(bench_[a-z0-9_]*\):.*|\1|p')
# shellcheck disable=SC2086 # one word a target
cmake --build --preset release --target $bench_targets fleet_versions zurin_cli

out=bench
# The raw output of this run, kept for a closer look.
work=build/release/bench-results
rm -rf "$work"
mkdir -p "$work"

# The Google Benchmark programs the build defines (not stale files of older
# builds); bench_delta and the two sample programs it diffs are not such.
programs=()
for t in $bench_targets; do
  case "$t" in bench_delta* | bench_scan) continue ;; esac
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
    start=$SECONDS
    # In a shuffled order: whichever benchmark runs first in a process runs
    # on a cold machine, which must not always be the same one.
    "$p" --benchmark_enable_random_interleaving=true \
      --benchmark_out="$work/$name.$round.json" --benchmark_out_format=json >/dev/null
    echo "  $((SECONDS - start)) s" >&2
  done
done
if [ -x build/release/bench/bench_delta ]; then
  echo "once: bench_delta" >&2
  build/release/bench/bench_delta --runs "$rounds" >"$work/delta.md"
fi
echo "once: bench/fleet.py" >&2
python3 bench/fleet.py --build build/release >"$work/fleet.md"

if [ -x build/release/bench/bench_scan ]; then
  echo "once: bench_scan" >&2
  build/release/bench/bench_scan >"$work/scan.md"
fi

python3 bench/summarise.py "$work" "$work/machine.md" "$work"/*.json
if [ -s "$work/delta.md" ]; then
  {
    echo
    echo "### delta maker against bsdiff (bench_delta --runs $rounds)"
    echo
    cat "$work/delta.md"
  } >>"$work/RESULTS.md"
fi
{
  echo
  echo "### a fleet fetching from one mirror (one run of bench/fleet.py)"
  echo
  cat "$work/fleet.md"
} >>"$work/RESULTS.md"
if [ -s "$work/scan.md" ]; then
  {
    echo
    echo "### zurin scan against md5sum (one run of bench_scan)"
    echo
    cat "$work/scan.md"
  } >>"$work/RESULTS.md"
fi
cp "$work/RESULTS.md" "$out/"
for plot in load lookup; do
  rm -f "$out/$plot.png"
  [ -f "$work/$plot.dat" ] || continue
  (cd "$work" && gnuplot -e "plot_name='$plot'" ../../../bench/plots.gp)
  cp "$work/$plot.png" "$out/"
done
echo "wrote $out/RESULTS.md and its plots" >&2
