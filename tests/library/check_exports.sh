#!/usr/bin/env bash
# Usage: check_exports.sh LIBRARY LIST_DIR
# The library must export exactly the zurin_ functions named in the lists of
# LIST_DIR (one file a subsystem, one name a line), with the SONAME
# libzurin.so.1.
set -euo pipefail
lib=$1 lists=$2

actual=$(nm -D --defined-only "$lib" | awk '$2 != "A" { sub(/@.*/, "", $3); print $3 }' | sort)
want=$(cat "$lists"/*.txt | grep -v '^#' | sed '/^$/d' | sort)
if [ "$actual" != "$want" ]; then
  echo "exported symbols differ from the lists in $lists:"
  diff <(echo "$want") <(echo "$actual") || true
  exit 1
fi

soname=$(readelf -d "$lib" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
if [ "$soname" != "libzurin.so.1" ]; then
  echo "SONAME is '$soname', not libzurin.so.1"
  exit 1
fi
echo "exports and SONAME as expected ($(echo "$actual" | wc -l) functions)"
