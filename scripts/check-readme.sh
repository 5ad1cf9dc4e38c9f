#!/usr/bin/env bash
# Compiles every ```c block of README.md as a program of its own, with
# -Wall -Wextra -Werror under AddressSanitizer and UndefinedBehaviorSanitizer,
# against the asan preset's libzurin.so, and runs it on the bundled sample
# database; a warning, a failing exit or a leak fails the check.
#   Usage: scripts/check-readme.sh
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset asan >/dev/null
cmake --build --preset asan --target zurin >/dev/null
build=$PWD/build/asan

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
awk -v dir="$work" '
  /^```c$/ { n++; file = sprintf("%s/block%d.c", dir, n); inside = 1; next }
  /^```/   { inside = 0; next }
  inside   { print > file }
' README.md

count=0
for block in "$work"/block*.c; do
  [ -e "$block" ] || continue
  count=$((count + 1))
  name=$(basename "$block" .c)
  clang -std=c11 -Wall -Wextra -Werror -fsanitize=address,undefined -fno-sanitize-recover=all \
    -Iinclude -I"$build/include" -c "$block" -o "$work/$name.o" ||
    { echo "README.md C block $count does not compile:"; cat -n "$block"; exit 1; }
  # Linked by the C++ driver: the sanitized library needs the sanitizers'
  # C++ runtime.
  clang++ -fsanitize=address,undefined "$work/$name.o" -L"$build" -lzurin \
    -Wl,-rpath,"$build" -o "$work/$name"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1 \
    "$work/$name" examples/data/sample.zrnl > "$work/$name.out" ||
    { echo "README.md C block $count failed:"; cat "$work/$name.out"; exit 1; }
done
[ "$count" -gt 0 ] || { echo "README.md has no C block"; exit 1; }
echo "README.md: $count C block(s) compile without warnings and run clean"
