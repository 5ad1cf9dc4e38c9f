#!/usr/bin/env bash
# Installs the Debian packages that building and testing zurin needs, and only
# those that are missing. Safe to run again: it does nothing on a ready machine.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config binutils     # build and the export check
  clang-format                                  # scripts/check-format.sh: the one format
  clang libclang-rt-14-dev                      # sanitizers and libFuzzer
  libbz2-dev                                    # the one library zurin links
  googletest libgtest-dev libgmock-dev          # tests
  libbenchmark-dev                              # benchmarks
  zlib1g-dev libssl-dev                         # test oracles (crc32, MD5)
  libisal-dev                                   # benchmark anchor: ISA-L's crc32_gzip_refl
  bzip2                                         # command-line round trips
  libsodium-dev libcurl4-openssl-dev nlohmann-json3-dev   # zurin keygen, publish, fetch
  minisign nginx-light python3 bsdutils         # mirror tests: interop, real servers, script(1)
  strace util-linux                             # mirror tests: order of syncs and renames, unshare(1)
  libdivsufsort-dev                             # zurin diff: suffix array of the old file
  bsdiff                                        # bench_delta: the delta size, time and memory to beat
  libcli11-dev nlohmann-json3-dev               # the zurin program: arguments, JSON output
  python3                                       # the zurin program's end-to-end cases
  gnuplot-nox                                   # bench/run.sh: the plots of RESULTS.md
  scdoc                                         # the zurin(1) manual page
  bash-completion                               # the completion script's test
  systemd                                       # systemd-analyze: the fetch service's checks
  dpkg-dev lintian file                         # Debian packages: shlibdeps, checks
  python3-venv python3-setuptools python3-wheel # Python bindings: the pip install test
  mingw-w64 osslsigncode python3-pefile         # Windows program fixtures, signing, the pefile oracle
  libz-mingw-w64-dev wine64 wine32:i386 unzip   # zurin.dll: its tests' zlib oracle, wine to run them, its zip
  nodejs                                        # the CycloneDX schema check (the validator below)
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
updated=false

# wine32 is an i386 package: the x86 zurin.dll's tests run under it.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386
fi

if [ ${#missing[@]} -ne 0 ]; then
  echo "installing: ${missing[*]}"
  $sudo apt-get update -qq
  updated=true
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Debian's signed EFI programs, real signatures for the Authenticode tests:
# downloaded as packages and unpacked into a folder of the tests, never
# installed (they would offer themselves to the boot loader).
efi=/var/cache/zurin-tests/efi
efi_packages=(shim-signed grub-efi-amd64-signed fwupd-amd64-signed)
if [ ! -f "$efi/shimx64.efi.signed" ] && [ "$(dpkg --print-architecture)" = amd64 ]; then
  echo "unpacking Debian's signed EFI programs into $efi"
  $updated || $sudo apt-get update -qq
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  (cd "$work" && chmod 0777 . && $sudo apt-get download -qq "${efi_packages[@]}" 2>/dev/null)
  for deb in "$work"/*.deb; do dpkg-deb -x "$deb" "$work/root"; done
  $sudo mkdir -p "$efi"
  $sudo cp "$work/root/usr/lib/shim/shimx64.efi.signed" \
    "$work/root/usr/lib/grub/x86_64-efi-signed/gcdx64.efi.signed" \
    "$work/root/usr/libexec/fwupd/efi/fwupdx64.efi.signed" "$efi/"
fi

# bzip2's sources for zurin.dll, which links bzip2 in (cmake/Bzip2FromSource.cmake):
# Debian's source package, fetched through apt from the same archive as the
# binaries (a deb-src entry beside the system's deb ones).
bzip2_src=/var/cache/zurin-tests/bzip2
if [ ! -f "$bzip2_src/bzip2-1.0.8/bzlib.h" ]; then
  echo "unpacking Debian's bzip2 source package into $bzip2_src"
  sources=/etc/apt/sources.list.d/debian.sources
  if [ -f "$sources" ] && ! grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/; then
    sed 's/^Types: deb$/Types: deb-src/' "$sources" | $sudo tee /etc/apt/sources.list.d/zurin-deb-src.sources >/dev/null
    updated=false
  fi
  $updated || $sudo apt-get update -qq
  $sudo mkdir -p "$bzip2_src"
  (cd "$bzip2_src" && $sudo apt-get source -qq bzip2 2>/dev/null)
fi

# The official CycloneDX 1.5 schema and its strict validator, as the
# @cyclonedx/cyclonedx-library npm package ships them, for the BOM's schema
# test (tests/inspect/validate_cyclonedx.js): installed into a folder of the
# tests, never into the tree. Versions pinned; this library's 6.x runs on
# Debian's node.
cyclonedx=/var/cache/zurin-tests/cyclonedx
cyclonedx_packages=(@cyclonedx/cyclonedx-library@6.13.1 ajv@8.17.1 ajv-formats@3.0.1
                    ajv-formats-draft2019@1.6.1)
if [ ! -f "$cyclonedx/node_modules/@cyclonedx/cyclonedx-library/package.json" ]; then
  echo "installing the CycloneDX validator into $cyclonedx"
  # Debian's npm, unless the node installed brings its own.
  if ! command -v npm >/dev/null; then
    $updated || $sudo apt-get update -qq
    $sudo apt-get install -y -qq --no-install-recommends npm
  fi
  $sudo mkdir -p "$cyclonedx"
  $sudo npm install --prefix "$cyclonedx" --no-save --no-audit --no-fund --loglevel=error \
    --omit=optional "${cyclonedx_packages[@]}"
fi
