#!/usr/bin/env bash
# CI: builds the Debian packages (scripts/package-deb.sh, lintian errors
# fail), installs them into this machine with dpkg -i, runs the installed
# program and the Python bindings, builds and runs tests/install/consumer against the installed
# library through find_package and through pkg-config, then purges the
# packages again. Needs root (or sudo); refuses to touch a zurin that is
# already installed.
#   Usage: scripts/check-deb.sh
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
packages=(libzurin1 libzurin-dev zurin python3-zurin)
for p in "${packages[@]}"; do
  if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed'; then
    echo "$p is already installed here; remove it before this check"; exit 1
  fi
done

scripts/package-deb.sh
version=$(sed -n 's/^project(zurin VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)

work=$(mktemp -d)
cleanup() {
  $sudo dpkg --purge "${packages[@]}" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
$sudo dpkg -i build/deb/packages/*.deb >/dev/null

got=$(env -i /usr/bin/zurin --version)
[ "$got" = "zurin $version" ] || { echo "installed zurin --version printed '$got'"; exit 1; }
env -i /usr/bin/zurin info "$src/examples/data/sample.zrnl" >/dev/null
test -f /usr/share/man/man1/zurin.1.gz
test -f /usr/share/man/man5/zurin-source.5.gz
test -f /usr/share/bash-completion/completions/zurin
# The fetch service runs the installed program, as the user the package made.
grep -q '^ExecStart=/usr/bin/zurin fetch ' /usr/lib/systemd/system/zurin-fetch.service
if command -v systemd-sysusers >/dev/null; then
  id zurin >/dev/null 2>&1 || { echo "installing did not create the system user zurin"; exit 1; }
fi
/sbin/ldconfig -p | grep -q 'libzurin.so.1 ' || { echo "libzurin.so.1 is not in the loader's cache"; exit 1; }
# The bindings, as Debian's python3 finds them, on the installed library.
got=$(cd / && env -i /usr/bin/python3 -c "import zurin
with zurin.open('$src/examples/data/sample.zrnl') as db:
    print('%d.%d.%d' % zurin.engine_version(), len(db.apps()))")
[ "$got" = "$version 5" ] || { echo "python3-zurin printed '$got'"; exit 1; }

"$src/tests/install/build_consumers.sh" "$src" "$version" "$work"

$sudo dpkg --purge "${packages[@]}" >/dev/null
if [ -e /usr/include/zurin.h ] || /sbin/ldconfig -p | grep -q 'libzurin.so.1 '; then
  echo "removing the packages left files behind"; exit 1
fi
echo "Debian packages build, install, serve find_package and pkg-config consumers, and remove"
