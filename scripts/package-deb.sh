#!/usr/bin/env bash
# Builds the Debian packages libzurin1, libzurin-dev, zurin and python3-zurin into
# build/deb/packages, and checks them with lintian (errors fail).
#   Usage: scripts/package-deb.sh
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
build=build/deb
# A /usr install puts the library in the multiarch directory the loader
# searches; nothing but what the packages hold is built.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
  -DZURIN_BUILD_TESTS=OFF -DZURIN_BUILD_EXAMPLES=OFF -DZURIN_BUILD_BENCH=OFF \
  -DZURIN_WERROR="${ZURIN_WERROR:-OFF}" >/dev/null
cmake --build "$build"
rm -rf "$build/packages"
(cd "$build" && cpack -B "$PWD/packages" >/dev/null)
rm -rf "$build/packages/_CPack_Packages"
ls "$build"/packages/*.deb

# lintian is run as a user would, not as root, where it can.
lintian_user=()
if [ "$(id -u)" -eq 0 ] && id nobody >/dev/null 2>&1 && command -v runuser >/dev/null; then
  lintian_user=(runuser -u nobody --)
  chmod -R a+rX "$build/packages"
fi
"${lintian_user[@]}" lintian --fail-on error --suppress-tags-from-file /dev/null \
  "$build"/packages/*.deb
