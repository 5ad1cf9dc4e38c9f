#!/usr/bin/env bash
# Builds the benchmarks (dev preset) and runs each program once on small
# inputs, so that CI knows every benchmark still runs. No figure is judged:
# timings are for bench/run.sh on a quiet machine.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
if [ "${CI:-}" = "true" ]; then export ZURIN_WERROR=ON; fi
cmake --preset dev >/dev/null
cmake --build --preset dev

data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
export ZURIN_BENCH_SMALL=1 ZURIN_BENCH_DATA="$data"
ran=0
# The benchmark programs the build defines (not stale files of older builds).
for t in $(ninja -C build/dev -t targets all | sed -n 's|^bench/\(bench_[a-z0-9_]*\):.*|\1|p'); do
  p=build/dev/bench/$t
  case "$t" in
    bench_delta_program_*) continue ;;  # the sample programs bench_delta diffs
    bench_delta_maker) continue ;;      # the child bench_delta runs
    bench_delta | bench_scan) echo "== $t"; "$p" --quick >/dev/null ;;
    *) echo "== $t"; "$p" --benchmark_min_time=0.01 >/dev/null ;;
  esac
  ran=$((ran + 1))
done
[ "$ran" -gt 0 ] || { echo "bench-smoke: no benchmark program was built" >&2; exit 1; }
# The fleet: a few hosts fetching from nginx on loopback, each checked to
# end at the newest version.
echo "== bench/fleet.py --quick"
python3 bench/fleet.py --quick --build build/dev >/dev/null
ran=$((ran + 1))
echo "bench-smoke: $ran benchmark programs ran"
