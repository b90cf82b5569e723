#!/usr/bin/env bash
# Builds the Windows zip: a Release build of tvxcost.exe with MinGW-w64 in
# build/package-windows, then CPack, which leaves
# build/tvxcost-<version>-windows-x64.zip: tvxcost.exe, README.md, LICENSE,
# the sample installation and run-example.cmd in one folder.
#
#   scripts/package-windows.sh
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

source scripts/deps.sh
ensure_build_deps
if ! ensure_windows_deps; then
  echo "package-windows: the MinGW-w64 cross compiler cannot be installed here" >&2
  echo "  (Debian: apt-get install g++-mingw-w64-x86-64-posix)" >&2
  exit 1
fi

build=build/package-windows
rm -rf "$build/_CPack_Packages"
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DTVX_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
(cd "$build" && cpack -G ZIP >/dev/null)

zip=$(cd "$build" && ls -t tvxcost-*-windows-x64.zip | head -n 1)
mv -f "$build/$zip" "build/$zip"
echo "build/$zip"
