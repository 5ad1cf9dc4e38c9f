#!/usr/bin/env bash
# Usage: check_fetch_service.sh BUILD_DIR
# Installs the programs into a scratch prefix and checks the systemd units of
# `zurin fetch` as installed: ExecStart names the program where this install
# put it (also when staged with DESTDIR, as a package is), systemd reads both
# units without a complaint, and `systemd-analyze security` rates the service
# at most 2.0. Exits 77 (skipped) where systemd-analyze is missing.
set -euo pipefail
build=$1
max_exposure=2.0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "check_fetch_service: $*" >&2; exit 1; }

# exec_start UNIT: the program that the unit's ExecStart runs.
exec_start() { sed -n 's/^ExecStart=\([^ ]*\) .*/\1/p' "$1"; }

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" --component programs >/dev/null
units=$prefix/lib/systemd/system
service=$units/zurin-fetch.service
test -f "$units/zurin-fetch.timer" || fail "zurin-fetch.timer is not installed"
test -f "$prefix/lib/sysusers.d/zurin.conf" || fail "lib/sysusers.d/zurin.conf is not installed"
program=$(exec_start "$service")
[ "$program" = "$prefix/bin/zurin" ] || fail "ExecStart runs '$program', not '$prefix/bin/zurin'"
test -x "$program" || fail "ExecStart's $program is not an executable"

# A package is staged under DESTDIR for the prefix it installs to.
DESTDIR=$work/stage cmake --install "$build" --prefix /usr --component programs >/dev/null
program=$(exec_start "$work/stage/usr/lib/systemd/system/zurin-fetch.service")
[ "$program" = /usr/bin/zurin ] || fail "staged for /usr, ExecStart runs '$program'"

if ! command -v systemd-analyze >/dev/null; then
  echo "systemd-analyze is missing (Debian package systemd): the units' checks are skipped"
  exit 77
fi
# verify reports unknown keys and bad values as warnings with status 0.
complaints=$(systemd-analyze verify --man=no "$service" "$units/zurin-fetch.timer" 2>&1 |
             grep -F zurin-fetch || true)
[ -z "$complaints" ] || fail "systemd-analyze verify: $complaints"

report=$(systemd-analyze security --offline=yes "$service" 2>&1) || true
exposure=$(sed -n 's/.*Overall exposure level for zurin-fetch.service: \([0-9.]*\).*/\1/p' <<<"$report")
[ -n "$exposure" ] || fail "systemd-analyze security printed no exposure level: $report"
echo "zurin-fetch.service: exposure $exposure (at most $max_exposure)"
awk -v got="$exposure" -v max="$max_exposure" 'BEGIN { exit !(got <= max) }' ||
  fail "systemd-analyze security rates zurin-fetch.service $exposure, above $max_exposure:
$(grep '✗' <<<"$report")"
