# Sourced by the build scripts: makes sure what a build needs is there,
# installing it with apt-get when run as root.
#
#   ensure_build_deps            the program: CMake, make and a C++ compiler
#   ensure_build_deps tests      also GoogleTest, clang with its sanitizer and
#                                fuzzer runtimes, groff, python3 with the
#                                JSON Schema validator
#   ensure_build_deps package    also dpkg-dev and file (the .deb's dependencies)
#   ensure_browser               Chromium, which opens the page of --html in a
#                                test, and poppler-utils, whose pdftotext reads
#                                the page as Chromium prints it; says so in one
#                                line when they cannot be had
#   ensure_windows_deps          the Windows build and its tests: MinGW-w64
#                                with POSIX threads, Wine, GoogleTest's
#                                sources; gives 1 when they cannot be had
ensure_build_deps() {
  local missing=()
  command -v cmake >/dev/null 2>&1 || missing+=(cmake)
  command -v make >/dev/null 2>&1 || missing+=(make)
  command -v c++ >/dev/null 2>&1 || command -v g++ >/dev/null 2>&1 || missing+=(g++)
  case "${1:-}" in
    tests)
      if ! command -v clang++ >/dev/null 2>&1; then
        missing+=(clang libclang-rt-dev)
      elif ! echo 'int main() {}' | clang++ -fsanitize=thread -x c++ - -o /dev/null 2>/dev/null; then
        missing+=(libclang-rt-dev)  # the sanitizers' and the fuzzer's runtimes
      fi
      command -v groff >/dev/null 2>&1 || missing+=(groff-base)
      command -v python3 >/dev/null 2>&1 || missing+=(python3)
      # The JSON Schema's validator, for the system's own python3.
      /usr/bin/python3 -c 'import jsonschema' 2>/dev/null || missing+=(python3-jsonschema)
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

ensure_browser() {
  local missing=()
  command -v chromium >/dev/null 2>&1 || missing+=(chromium)
  command -v pdftotext >/dev/null 2>&1 || missing+=(poppler-utils)
  [ "${#missing[@]}" -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null 2>&1; then
    echo "Installing ${missing[*]} ..."
    if { apt-get update -qq &&
         DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"; } \
         >/dev/null 2>&1; then
      return 0
    fi
  fi
  echo "${missing[*]} cannot be installed here: the test that opens the page of --html" \
       "in a browser and prints it is left out"
  return 0
}

windows_deps_missing() {
  local missing=()
  command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 || missing+=("$1")
  { command -v wine >/dev/null 2>&1 && command -v wineserver >/dev/null 2>&1; } || missing+=(wine)
  [ -x /usr/lib/wine/wine64 ] || command -v wine64 >/dev/null 2>&1 || missing+=(wine64)
  [ -f /usr/src/googletest/CMakeLists.txt ] || missing+=(googletest)
  echo "${missing[@]}"
}

ensure_windows_deps() {
  local missing
  missing=$(windows_deps_missing g++-mingw-w64-x86-64-posix)
  [ -z "$missing" ] && return 0
  [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null 2>&1 || return 1
  echo "Installing $missing ..."
  apt-get update -qq >/dev/null 2>&1 || return 1
  # shellcheck disable=SC2086
  if ! DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing >/dev/null 2>&1; then
    # Older releases have the POSIX thread model only in the package of both.
    missing=$(windows_deps_missing g++-mingw-w64-x86-64)
    # shellcheck disable=SC2086
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing >/dev/null 2>&1 || return 1
  fi
  [ -z "$(windows_deps_missing g++-mingw-w64-x86-64-posix)" ]
}
