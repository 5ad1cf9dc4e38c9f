#!/usr/bin/env bash
# Usage: check_platform_includes.sh SOURCE_DIR
# The library's system calls stay in its platform layer: no file of the
# library's subsystems but common/platform_posix.cpp, common/platform_win32.cpp
# and the DLL's entry point (common/dll_main.cpp) includes a POSIX or a
# Windows header.
set -euo pipefail
cd "$1/src"
system='#include <(unistd|fcntl|dirent|dlfcn|pthread|sched|limits|windows|winbase|io)\.h>|#include <sys/'
found=$(grep -rEn "$system" common sigdb engine query ident update |
        grep -vE '^common/(platform_posix|platform_win32|dll_main)\.cpp:|^common/platform\.h:[0-9]+:#include <sys/types\.h>' || true)
if [ -n "$found" ]; then
  echo "system headers outside the platform layer (src/common/platform.h):"
  echo "$found"
  exit 1
fi
echo "the library's system headers are its platform layer's alone"
