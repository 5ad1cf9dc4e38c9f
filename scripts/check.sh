#!/usr/bin/env bash
# Builds zurin and runs every test.   Usage: scripts/check.sh [preset]
# Presets: dev, asan, tsan (see CMakePresets.json); without one, dev and then
# zurin.dll for x64 and x86 under wine (scripts/check-windows.sh). Installs
# missing build dependencies first. Under CI (CI=true) warnings are errors.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -eq 0 ]; then
  scripts/check.sh dev
  exec scripts/check-windows.sh
fi
preset=$1

scripts/install-deps.sh
if [ "${CI:-}" = "true" ]; then export ZURIN_WERROR=ON; else export ZURIN_WERROR=${ZURIN_WERROR:-OFF}; fi

cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
if [ "$preset" = tsan ] && setarch "$(uname -m)" -R true 2>/dev/null; then
  # ThreadSanitizer of this clang fails at start on kernels with high address
  # randomisation; running without it is the usual cure and changes nothing
  # the tests check.
  setarch "$(uname -m)" -R ctest --preset "$preset"
else
  ctest --preset "$preset"
fi
