# Shared by ./run and ./test: installing Debian packages and configuring the build.
set -euo pipefail

VESPERON_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
VESPERON_BUILD=${VESPERON_BUILD:-$VESPERON_ROOT/build}

# install_packages [--no-install-recommends] LIST_FILE...: installs what is missing, after an
# apt-get update. With the option, the packages' recommendations are left out.
install_packages() {
  local wanted missing=() options=()
  if [ "${1:-}" = --no-install-recommends ]; then
    options+=("$1")
    shift
  fi
  wanted=$(grep -hv '^\s*\(#\|$\)' "$@" | sort -u)
  for pkg in $wanted; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${options[@]}" "${missing[@]}" >/dev/null
}

# make_desktop_root NAME: the Debian 12 root of tests/desktops/NAME.packages, made once per
# machine (tests/desktops/make-root.sh) before ctest runs, so no test's time limit includes it.
make_desktop_root() {
  local desktops=$VESPERON_ROOT/tests/desktops
  "$desktops/make-root.sh" "$1" "$desktops/$1.packages" >/dev/null
}

configure_and_build() {
  cmake -S "$VESPERON_ROOT" -B "$VESPERON_BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$VESPERON_BUILD" -j"$(nproc)"
}

# The Windows build beside the Linux one: cross-built with mingw-w64, its tests run under wine.
VESPERON_WINDOWS_BUILD=${VESPERON_WINDOWS_BUILD:-$VESPERON_BUILD/windows}

# OpenSSL and nettle for it are built once per machine and version (scripts/windows-libraries.sh,
# a few minutes the first time), into the cache named by VESPERON_WINDOWS_LIBRARY_CACHE or the
# script's default.
configure_and_build_windows() {
  local libraries start=$SECONDS
  libraries=$("$VESPERON_ROOT/scripts/windows-libraries.sh" ${VESPERON_WINDOWS_LIBRARY_CACHE:+"$VESPERON_WINDOWS_LIBRARY_CACHE"})
  echo "OpenSSL and nettle for Windows: $libraries ($((SECONDS - start)) s)"
  cmake -S "$VESPERON_ROOT" -B "$VESPERON_WINDOWS_BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE="$VESPERON_ROOT/cmake/mingw-w64-x86_64.cmake" \
    -DVESPERON_WINDOWS_LIBRARIES="$libraries" "$@" >/dev/null
  cmake --build "$VESPERON_WINDOWS_BUILD" -j"$(nproc)"
}
