#!/usr/bin/env bash
# zurin.dll for x64 and x86, cross-built with mingw-w64, and the library's
# suites run under wine; then what a Windows host meets: the DLL imports
# only KERNEL32 and the C runtime, exports the header's functions
# undecorated, and carries the version resource that `zurin scan` names.
#   Usage: scripts/check-windows.sh [windows-x64|windows-x86]...
# Under CI (CI=true) warnings are errors. The version check uses the Linux
# program of build/dev when it is there (scripts/check.sh dev builds it).
set -euo pipefail
cd "$(dirname "$0")/.."
presets=("$@")
[ ${#presets[@]} -ne 0 ] || presets=(windows-x64 windows-x86)

scripts/install-deps.sh
if [ "${CI:-}" = "true" ]; then export ZURIN_WERROR=ON; else export ZURIN_WERROR=${ZURIN_WERROR:-OFF}; fi

# One wine prefix and one wineserver kept running for every test program.
export WINEPREFIX=${WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/zurin-wine}
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml,winedbg.exe=d" WINEARCH=win64
mkdir -p "$WINEPREFIX"
[ -f "$WINEPREFIX/system.reg" ] || /usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1
# A server already running for the prefix (another run's) is used and left
# alone; one started here is stopped at the end.
if wineserver -p 2>/dev/null; then
  trap 'wineserver -k || true' EXIT
fi
# Wine's services start with the first program: started here, so that they
# hold none of CTest's output pipes (CTest would wait for them to close).
/usr/lib/wine/wine64 cmd /c exit </dev/null >/dev/null 2>&1

version=$(sed -n 's/^project(zurin VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
exports=$(tr '\n' ' ' <include/zurin.h | grep -oE 'ZURIN_CALL +zurin_[a-z_]+' | awk '{print $2}' | sort)
for preset in "${presets[@]}"; do
  arch=${preset#windows-}
  case $arch in
    x64) triple=x86_64-w64-mingw32 loader=/usr/lib/wine/wine64 flags="" ;;
    x86) triple=i686-w64-mingw32 loader=/usr/lib/wine/wine flags=-mrtd ;;
    *) echo "check-windows.sh: unknown preset $preset" >&2; exit 2 ;;
  esac
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset"

  dll=build/$preset/zurin.dll
  imports=$("$triple-objdump" -p "$dll" | sed -n 's/^\s*DLL Name: //p' | sort | tr '\n' ' ')
  if [ "$imports" != "KERNEL32.dll msvcrt.dll " ]; then
    echo "$dll imports from: $imports(want KERNEL32.dll and msvcrt.dll alone)" >&2
    exit 1
  fi
  exported=$("$triple-objdump" -p "$dll" | sed -n 's/^\s*\[ *[0-9]*\] \(zurin_[a-z_]*\)$/\1/p' | sort)
  if [ "$exported" != "$exports" ]; then
    echo "$dll exports differ from the header's functions:" >&2
    diff <(echo "$exports") <(echo "$exported") >&2 || true
    exit 1
  fi
  if [ -x build/dev/tools/zurin ]; then
    scanned=$(build/dev/tools/zurin scan --json examples/data/sample.zrnl "$dll" || true)
    for field in file_version product_version; do
      if ! grep -q "\"$field\": \"$version\"" <<<"$scanned"; then
        echo "zurin scan does not name $dll's $field as $version:" >&2
        echo "$scanned" >&2
        exit 1
      fi
    done
  fi

  # The zip as a Windows developer gets it: unpacked, a consumer built
  # against it through its CMake package (on x86 with another default
  # calling convention, -mrtd), run beside the DLL; and the example host,
  # whose answers on the bundled sample are the Linux build's to the byte.
  (cd "build/$preset" && cpack -G ZIP >/dev/null)
  zip=build/$preset/zurin-$version-windows-$arch.zip
  work=$(mktemp -d)
  unzip -q "$zip" -d "$work"
  unpacked=$work/zurin-$version-windows-$arch
  for part in bin/zurin.dll include/zurin.h lib/libzurin.dll.a lib/zurin.def \
              lib/cmake/zurin/zurinConfig.cmake COPYRIGHT.txt README.txt; do
    [ -f "$unpacked/$part" ] || { echo "$zip lacks $part" >&2; exit 1; }
  done
  toolchain=cmake/toolchains/mingw-w64-${triple%%-*}.cmake
  cmake -S tests/install/consumer -B "$work/consumer" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/$toolchain" -DCMAKE_C_FLAGS="$flags" \
    -Dzurin_DIR="$unpacked/lib/cmake/zurin" >/dev/null
  cmake --build "$work/consumer" >/dev/null
  cp "$unpacked/bin/zurin.dll" "build/$preset/examples/show_database.exe" "$work/consumer/"
  said=$("$loader" "$work/consumer/consumer.exe" | tr -d '\r')
  if [ "$said" != "$version $version" ]; then
    echo "the consumer of $zip said: $said" >&2
    exit 1
  fi
  if [ -x build/dev/examples/show_database ]; then
    if ! diff <(build/dev/examples/show_database examples/data/sample.zrnl) \
              <("$loader" "$work/consumer/show_database.exe" examples/data/sample.zrnl | tr -d '\r'); then
      echo "show_database.exe under wine answers otherwise than on Linux" >&2
      exit 1
    fi
  fi
  rm -rf "$work"
  echo "$preset: zurin.dll $version, imports $imports, $(wc -l <<<"$exported") exports; $zip"
done
