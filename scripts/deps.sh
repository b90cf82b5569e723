# Sourced by the build scripts: makes sure what a build needs is there,
# installing it with apt-get when run as root.
#
#   ensure_build_deps            the program: CMake, make and a C++ compiler
#   ensure_build_deps tests      also GoogleTest, clang (fuzz targets), groff
#   ensure_build_deps package    also dpkg-dev and file (the .deb's dependencies)
ensure_build_deps() {
  local missing=()
  command -v cmake >/dev/null 2>&1 || missing+=(cmake)
  command -v make >/dev/null 2>&1 || missing+=(make)
  command -v c++ >/dev/null 2>&1 || command -v g++ >/dev/null 2>&1 || missing+=(g++)
  case "${1:-}" in
    tests)
      command -v clang++ >/dev/null 2>&1 || missing+=(clang)
      command -v groff >/dev/null 2>&1 || missing+=(groff-base)
      local gtest=no config
      for config in /usr/lib/cmake/GTest/GTestConfig.cmake \
                    /usr/lib/*/cmake/GTest/GTestConfig.cmake; do
        [ -e "$config" ] && gtest=yes
      done
      [ "$gtest" = yes ] || missing+=(libgtest-dev)
      ;;
    package)
      command -v dpkg-shlibdeps >/dev/null 2>&1 || missing+=(dpkg-dev)
      command -v file >/dev/null 2>&1 || missing+=(file)
      command -v gzip >/dev/null 2>&1 || missing+=(gzip)
      ;;
  esac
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
