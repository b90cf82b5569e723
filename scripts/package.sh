#!/usr/bin/env bash
# Builds the Debian package: a Release build for /usr in build/package, then
# CPack, which leaves build/tvxcost_<version>_<arch>.deb. lintian checks it
# when it is installed.
#
#   scripts/package.sh
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

source scripts/deps.sh
ensure_build_deps package

build=build/package
rm -rf "$build/_CPack_Packages"
# Debian's hardening flags for a package build.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)" \
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DTVX_DEBIAN=ON -DTVX_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
(cd "$build" && cpack -G DEB >/dev/null)

deb=$(cd "$build" && ls -t tvxcost_*.deb | head -n 1)
mv -f "$build/$deb" "build/$deb"
echo "build/$deb"
dpkg-deb --field "build/$deb" Package Version Architecture Depends

if command -v lintian >/dev/null 2>&1; then
  lintian --fail-on error "build/$deb"
  echo "lintian: no error"
else
  echo "lintian is not installed; install it to check the package (apt-get install lintian)"
fi
