# Shared by ./run and ./test: installing Debian packages and configuring the build.
set -euo pipefail

VESPERON_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
VESPERON_BUILD=${VESPERON_BUILD:-$VESPERON_ROOT/build}

# install_packages LIST_FILE...: installs what is missing, after an apt-get update.
install_packages() {
  local wanted missing=()
  wanted=$(grep -hv '^\s*\(#\|$\)' "$@" | sort -u)
  for pkg in $wanted; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
}

configure_and_build() {
  cmake -S "$VESPERON_ROOT" -B "$VESPERON_BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$VESPERON_BUILD" -j"$(nproc)"
}
