#!/usr/bin/env bash
# Usage: check_install.sh BUILD_DIR SOURCE_DIR VERSION
# Installs the build into a scratch prefix, runs the installed programs from
# there with an empty environment, then builds consumers against the prefix
# with the CMake package and with pkg-config, and runs them.
set -euo pipefail
build=$1 src=$2 version=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" >/dev/null
libdir=$(find "$prefix" -name libzurin.so.1 -printf '%h\n' | head -n1)
test -L "$libdir/libzurin.so" && test -L "$libdir/libzurin.so.1"
test -f "$prefix/include/zurin.h" && test -f "$prefix/include/zurin_version.h"

# Installed programs carry a RUNPATH relative to themselves, and run.
want_runpath="\$ORIGIN/$(realpath --relative-to="$prefix/bin" "$libdir")"
for program in "$prefix"/bin/*; do
  runpath=$(readelf -d "$program" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
  [ "$runpath" = "$want_runpath" ] ||
    { echo "$program: RUNPATH '$runpath', not '$want_runpath'"; exit 1; }
  if env -i ldd "$program" | grep -q 'not found'; then
    env -i ldd "$program"; exit 1
  fi
done
got=$(env -i "$prefix/bin/zurin" --version)
[ "$got" = "zurin $version" ] || { echo "installed zurin --version printed '$got'"; exit 1; }
env -i "$prefix/bin/zurin" info "$src/examples/data/sample.zrnl" >/dev/null

"$src/tests/install/build_consumers.sh" "$src" "$version" "$work" "$prefix"
