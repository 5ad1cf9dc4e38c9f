#!/usr/bin/env bash
# The main job: builds zurin and runs the example host program on the bundled
# sample database (or on the signature file given as argument).
set -euo pipefail
# A path given relative to where the command was typed stays valid after the cd.
args=()
for a in "$@"; do args+=("$(realpath -m -- "$a")"); done
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset dev >/dev/null
cmake --build --preset dev --target show_database zurin_cli zurin_make >/dev/null
exec build/dev/examples/show_database "${args[@]}"
