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
#   ensure_recipe_tools          sqlite3, jq, pandas, LibreOffice Calc and the
#                                German locale's source, which the recipes of
#                                doc/using-the-answers.md are tested with;
#                                one line for each that cannot be had
#   ensure_windows_deps          the Windows build and its tests: MinGW-w64
#                                with POSIX threads, Wine, GoogleTest's
#                                sources; gives 1 when they cannot be had
# Where the package installs write what apt-get and dpkg say: one line on
# the terminal names what is installed and this file.
deps_log() {
  local dir
  dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build
  mkdir -p "$dir" && echo "$dir/install.log"
}

# Installs the packages without the ones they merely recommend, quietly:
# gives 1, the log kept, where apt-get fails.
apt_install() {
  local log
  log=$(deps_log)
  echo "Installing $* (apt-get's output: $log) ..."
  {
    echo "== $(date -u '+%Y-%m-%d %H:%M:%S') apt-get install $*"
    apt-get update -qq &&
      DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$@"
  } >>"$log" 2>&1
}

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
    if ! apt_install "${missing[@]}"; then
      tail -n 20 "$(deps_log)" >&2
      echo "Installing ${missing[*]} failed; the whole log is $(deps_log)" >&2
      exit 1
    fi
  else
    echo "Missing build tools. Install them with:" >&2
    echo "  sudo apt-get install ${missing[*]}" >&2
    exit 1
  fi
}

ensure_browser() {
  local missing=()
  # The page's text is measured in the fonts a page meets: Liberation's
  # among them, which Chromium would otherwise only recommend.
  command -v chromium >/dev/null 2>&1 || missing+=(chromium fonts-liberation)
  command -v pdftotext >/dev/null 2>&1 || missing+=(poppler-utils)
  [ "${#missing[@]}" -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null 2>&1; then
    if apt_install "${missing[@]}"; then
      return 0
    fi
  fi
  echo "${missing[*]} cannot be installed here: the test that opens the page of --html" \
       "in a browser and prints it is left out"
  return 0
}

# What the recipes need and is not there: Debian's package names.
recipe_tools_missing() {
  local missing=()
  command -v sqlite3 >/dev/null 2>&1 || missing+=(sqlite3)
  command -v jq >/dev/null 2>&1 || missing+=(jq)
  # Debian's pandas is for Debian's python3, which may not be the first one.
  python3 -c 'import pandas' >/dev/null 2>&1 ||
    /usr/bin/python3 -c 'import pandas' >/dev/null 2>&1 || missing+=(python3-pandas)
  command -v soffice >/dev/null 2>&1 || missing+=(libreoffice-calc-nogui)
  # The German locale's source, which the test builds the locale from.
  [ -f /usr/share/i18n/locales/de_DE ] || missing+=(locales)
  echo "${missing[@]}"
}

ensure_recipe_tools() {
  local missing package why="is missing (apt-get install --no-install-recommends it as root)"
  missing=$(recipe_tools_missing)
  [ -z "$missing" ] && return 0
  if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null 2>&1; then
    why="cannot be installed here"
    # Without the recommended packages: pandas' alone are some 440 MB.
    # shellcheck disable=SC2086
    if ! apt_install $missing; then
      for package in $missing; do
        DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
          "$package" >>"$(deps_log)" 2>&1 || true
      done
    fi
    missing=$(recipe_tools_missing)
  fi
  for package in $missing; do
    echo "$package $why: the recipes that need it are left out"
  done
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
  # shellcheck disable=SC2086
  if ! apt_install $missing; then
    # Older releases have the POSIX thread model only in the package of both.
    missing=$(windows_deps_missing g++-mingw-w64-x86-64)
    # shellcheck disable=SC2086
    apt_install $missing || return 1
  fi
  [ -z "$(windows_deps_missing g++-mingw-w64-x86-64-posix)" ]
}
