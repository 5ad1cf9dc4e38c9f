#!/usr/bin/env bash
# Usage: cli_test.sh ZURIN ZURIN_MAKE SAMPLE_DIR
# The command-line program on the sample database: each command's output,
# and a delta made by zurin-make applied by zurin.
set -euo pipefail
zurin=$1 make=$2 data=$3
db=$data/sample.zrnl
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

expect() {  # expect "what" "wanted output" command...
  local what=$1 want=$2; shift 2
  local got
  got=$("$@" 2>&1) || true
  if [ "$got" != "$want" ]; then
    printf 'FAIL %s\n  wanted: %s\n  got:    %s\n' "$what" "$want" "$got"
    exit 1
  fi
}

expect version "1.10" "$zurin" version "$db"
expect app-by-digest "$(printf '1000\tBluefin Browser')" \
  "$zurin" app "$db" 1032547698badcfe0123456789abcdef
expect unknown-digest "zurin: 00000000000000000000000000000000: RESULT_NOT_FOUND (-7)" \
  "$zurin" app "$db" 00000000000000000000000000000000
expect identify "$(printf '1000\tBluefin Browser')" \
  "$zurin" identify "$db" --string1 "Bluefin Browser" --string2 "Bluefin Labs" \
  --string3 bfbrowser.exe --string4 7.2 --digest-source bfbrowser-7 --key 42464237
expect trusted "trusted, vendor 100" "$zurin" trusted "$db" "CN=Bluefin Labs, O=Bluefin Labs"
expect list-groups "$(printf '1\tInternet\n2\tOffice\n3\tMultimedia')" "$zurin" list "$db" groups
expect bad-file "zurin: $data/sample.zsig: RESULT_BAD_FORMAT (-4)" "$zurin" info "$data/sample.zsig"

# A new version of the database, its delta, and both ways of applying it.
sed -e 's/^version 1.10/version 1.11/' -e 's/^app 3000 30 102 Tidewater Player/&\napp 3001 30 102 Tidewater Studio/' \
  "$data/sample.zsig" > "$work/next.zsig"
"$make" signature "$work/next.zsig" "$work/next.zrnl" >/dev/null
"$make" delta "$db" "$work/next.zrnl" "$work/to-1.11.zrnd" >/dev/null
"$zurin" patch "$db" "$work/to-1.11.zrnd" "$work/patched.zrnl"
cmp "$work/patched.zrnl" "$work/next.zrnl"

cp "$db" "$work/live.zrnl"
"$zurin" update "$work/live.zrnl" "$work" to-1.11.zrnd
cmp "$work/live.zrnl" "$work/next.zrnl"
expect applied-twice "$(printf 'patch version not match the base version\nzurin: update: RESULT_PATCH_FAILED (-8)')" \
  "$zurin" update "$work/live.zrnl" "$work" to-1.11.zrnd
cmp "$work/live.zrnl" "$work/next.zrnl"
echo "cli ok"
