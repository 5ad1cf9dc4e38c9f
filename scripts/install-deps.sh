#!/usr/bin/env bash
# Installs the Debian packages that building and testing zurin needs, and only
# those that are missing. Safe to run again: it does nothing on a ready machine.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config binutils     # build and the export check
  clang libclang-rt-14-dev                      # sanitizers and libFuzzer
  libbz2-dev                                    # the one library zurin links
  googletest libgtest-dev libgmock-dev          # tests
  libbenchmark-dev                              # benchmarks
  zlib1g-dev libssl-dev                         # test oracles (crc32, MD5)
  libisal-dev                                   # benchmark anchor: ISA-L's crc32_gzip_refl
  bzip2                                         # command-line round trips
  libsodium-dev libcurl4-openssl-dev nlohmann-json3-dev   # zurin keygen, publish, fetch
  minisign nginx-light python3 bsdutils         # mirror tests: interop, real servers, script(1)
  libdivsufsort-dev                             # zurin diff: suffix array of the old file
  bsdiff                                        # bench_delta: the delta size, time and memory to beat
  libcli11-dev nlohmann-json3-dev               # the zurin program: arguments, JSON output
  python3                                       # the zurin program's end-to-end cases
  gnuplot-nox                                   # bench/run.sh: the plots of RESULTS.md
  scdoc                                         # the zurin(1) manual page
  bash-completion                               # the completion script's test
  dpkg-dev lintian file                         # Debian packages: shlibdeps, checks
  python3-venv python3-setuptools python3-wheel # Python bindings: the pip install test
  libssl-dev                                    # the executable reader: Authenticode signatures
  mingw-w64 osslsigncode                        # Authenticode tests: signed PE fixtures
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
