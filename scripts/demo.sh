#!/usr/bin/env bash
# The main job: builds zurin, shows the bundled sample database through the
# example host program, identifies the sample files by their MD5 digests, and
# explains one identification from version information. Another signature
# file can be given as argument in place of the sample.
set -euo pipefail
# A path given relative to where the command was typed stays valid after the cd.
db=$(realpath -m -- "${1:-$(dirname "$0")/../examples/data/sample.zrnl}")
cd "$(dirname "$0")/.."

scripts/install-deps.sh
# The build is quiet; when it fails, the end of its log says why.
mkdir -p build
log=build/demo-build.log
if ! { cmake --preset dev && cmake --build --preset dev --target show_database zurin_cli; } \
  >"$log" 2>&1; then
  echo "demo.sh: the build failed; the end of $log:" >&2
  tail -n 40 "$log" >&2
  exit 1
fi
zurin=build/dev/tools/zurin

# Runs a zurin command, showing it first; exit status 1 is a "no" answer
# (a file not identified, say), which the demo shows rather than stops at.
show() {
  printf '\n$ zurin'; printf ' %q' "$@" | sed "s|$PWD/||g"; printf '\n'
  "$zurin" "$@" || [ $? -eq 1 ]
}

build/dev/examples/show_database "$db"
show identify "$db" examples/data/files/*.sample
show versioninfo "$db" --explain --product "Bluefin Browser" --company "Bluefin Labs" \
  --file-name bfbrowser.exe --file-version 7.2 --digest-source bfbrowser-7 --key-hex 42464237
