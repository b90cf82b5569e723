# Sourced by the build scripts: makes sure cmake, the C++ compilers and
# GoogleTest are there, installing them with apt-get when run as root.
ensure_build_deps() {
  local missing=()
  command -v cmake >/dev/null 2>&1 || missing+=(cmake)
  command -v c++ >/dev/null 2>&1 || command -v g++ >/dev/null 2>&1 || missing+=(g++)
  # clang builds the fuzz targets: "ensure_build_deps fuzz".
  if [ "${1:-}" = fuzz ]; then
    command -v clang++ >/dev/null 2>&1 || missing+=(clang)
  fi
  if [ ! -e /usr/lib/x86_64-linux-gnu/cmake/GTest/GTestConfig.cmake ] &&
     [ ! -e /usr/lib/cmake/GTest/GTestConfig.cmake ] &&
     ! ls /usr/lib/*/cmake/GTest/GTestConfig.cmake >/dev/null 2>&1; then
    missing+=(libgtest-dev)
  fi
  if [ "${#missing[@]}" -eq 0 ]; then
    return 0
  fi
  if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null 2>&1; then
    echo "Installing ${missing[*]} ..."
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
  else
    echo "Missing build tools. Install them with:" >&2
    echo "  sudo apt-get install ${missing[*]}" >&2
    exit 1
  fi
}
