#!/usr/bin/env bash
# Builds zurin and runs every test.   Usage: scripts/check.sh [preset]
# Presets: dev (default), asan, tsan (see CMakePresets.json). Installs missing
# build dependencies first. Under CI (CI=true) warnings are errors.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-dev}

scripts/install-deps.sh
if [ "${CI:-}" = "true" ]; then export ZURIN_WERROR=ON; else export ZURIN_WERROR=${ZURIN_WERROR:-OFF}; fi

cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
ctest --preset "$preset"
