#!/usr/bin/env bash
# Runs a Windows program under wine for the tests: wine-run.sh LOADER PROGRAM
# [ARGS...]. One prefix for both architectures (a win64 prefix runs x86
# programs too), made on first use; no Mono, Gecko or crash debugger, no
# wine messages. A wineserver kept running for the prefix (scripts/
# check-windows.sh starts one) makes each start take a fraction of a second.
set -euo pipefail
loader=$1
shift
export WINEPREFIX=${WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/zurin-wine}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml,winedbg.exe=d}
export WINEARCH=win64
mkdir -p "$WINEPREFIX"
exec "$loader" "$@"
