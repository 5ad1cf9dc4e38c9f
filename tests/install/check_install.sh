#!/usr/bin/env bash
# Usage: check_install.sh BUILD_DIR SOURCE_DIR VERSION
# Installs the build into a scratch prefix, then builds a consumer against it
# once with the CMake package and once with pkg-config, and runs both.
set -euo pipefail
build=$1 src=$2 version=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null
libdir=$(find "$work/prefix" -name libzurin.so.1 -printf '%h\n' | head -n1)
test -L "$libdir/libzurin.so" && test -L "$libdir/libzurin.so.1"
test -f "$work/prefix/include/zurin.h"

# Unset the sanitizer flags of the surrounding build: the consumer is a user's
# plain program.
env -u CFLAGS -u CXXFLAGS cmake -S "$src/tests/install/consumer" -B "$work/consumer" \
  -DCMAKE_PREFIX_PATH="$work/prefix" -DCMAKE_C_COMPILER=cc >/dev/null
cmake --build "$work/consumer" >/dev/null
got=$(LD_LIBRARY_PATH="$libdir" "$work/consumer/consumer")
[ "$got" = "$version" ] || { echo "find_package consumer printed '$got'"; exit 1; }

export PKG_CONFIG_PATH="$libdir/pkgconfig"
cc "$src/tests/install/consumer/main.c" -o "$work/pc-consumer" $(pkg-config --cflags --libs zurin)
got=$(LD_LIBRARY_PATH="$libdir" "$work/pc-consumer")
[ "$got" = "$version" ] || { echo "pkg-config consumer printed '$got'"; exit 1; }
echo "install, find_package and pkg-config work"
