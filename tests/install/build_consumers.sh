#!/usr/bin/env bash
# Usage: build_consumers.sh SOURCE_DIR VERSION WORK_DIR [PREFIX]
# Builds tests/install/consumer against an installed zurin, once through its
# CMake package and once through pkg-config, and runs both with nothing in
# the environment telling the loader where the library is. Without PREFIX
# the zurin installed on the system (by the Debian packages) is used.
set -euo pipefail
src=$1 version=$2 work=$3 prefix=${4:-}
want="$version $version"
consumer=$src/tests/install/consumer

cmake_args=()
if [ -n "$prefix" ]; then
  cmake_args+=(-DCMAKE_PREFIX_PATH="$prefix")
  pcdir=$(find "$prefix" -name zurin.pc -printf '%h\n' | head -n1)
  export PKG_CONFIG_PATH="$pcdir"
fi

# A user's plain program: none of the surrounding build's flags.
env -u CFLAGS -u CXXFLAGS -u LDFLAGS cmake -S "$consumer" -B "$work/consumer" \
  "${cmake_args[@]}" -DCMAKE_C_COMPILER=cc >/dev/null
cmake --build "$work/consumer" >/dev/null
got=$(env -u LD_LIBRARY_PATH "$work/consumer/consumer")
[ "$got" = "$want" ] || { echo "find_package consumer printed '$got', not '$want'"; exit 1; }

# pkg-config gives no run-time path: a library outside the loader's
# directories is found through a RUNPATH the host sets (or LD_LIBRARY_PATH).
libdir=$(pkg-config --variable=libdir zurin)
cc -Wall -Werror "$consumer/main.c" -o "$work/pc-consumer" \
  $(pkg-config --cflags --libs zurin) -Wl,-rpath,"$libdir"
got=$(env -u LD_LIBRARY_PATH "$work/pc-consumer")
[ "$got" = "$want" ] || { echo "pkg-config consumer printed '$got', not '$want'"; exit 1; }

if [ -f "$libdir/libzurin.a" ]; then
  env -u CFLAGS -u CXXFLAGS -u LDFLAGS cmake -S "$consumer" -B "$work/static-consumer" \
    "${cmake_args[@]}" -DCMAKE_C_COMPILER=cc -DCONSUMER_STATIC=ON >/dev/null
  cmake --build "$work/static-consumer" >/dev/null
  if readelf -d "$work/static-consumer/consumer" | grep -q 'libzurin\.so'; then
    echo "static consumer needs libzurin.so"; exit 1
  fi
  got=$("$work/static-consumer/consumer")
  [ "$got" = "$want" ] || { echo "static consumer printed '$got', not '$want'"; exit 1; }
fi
echo "consumers built with find_package and pkg-config run"
