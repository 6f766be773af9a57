#!/usr/bin/env bash
# make-root.sh NAME PACKAGE_LIST_FILE: prints the path of a Debian 12 root holding a desktop's
# packages, made with debootstrap the first time and kept between runs. The desktop's D-Bus
# service files, autostart entries and daemons stay inside it, so no other test ever sees them.
#
# The root is /var/cache/vesperon/desktop-roots/NAME-HASH, HASH from the list and this script:
# editing either makes a new root and removes the older ones of NAME. It is built in a
# temporary folder and renamed when complete, so an interrupted build never counts as made.
#
# The list: one package a line, '#' comments. A line "recommends: yes" installs the packages'
# recommendations too (they are left out otherwise).
#
# Downloads come from the machine's own Debian mirror (the one apt uses); the list's packages
# are fetched first and then installed with no network. Everything runs without CAP_SYS_TIME,
# the installation in mount and PID namespaces of its own, with services kept from starting
# (policy-rc.d).
set -eEuo pipefail

ROOTS=${VESPERON_DESKTOP_ROOTS:-/var/cache/vesperon/desktop-roots}
SUITE=bookworm

usage() { echo "usage: $0 NAME PACKAGE_LIST_FILE" >&2; exit 2; }

# The list's packages, one a line.
list_packages() {
  grep -v '^\s*\(#\|$\)' "$1" | grep -v '^recommends:' | tr -s ' \t' '\n' | sed '/^$/d'
}

list_wants_recommends() { grep -qx 'recommends:\s*yes' "$1"; }

# The first Debian archive apt is configured with (deb822 sources first, then sources.list).
debian_mirror() {
  local uri
  uri=$(grep -hs '^URIs:' /etc/apt/sources.list.d/*.sources | awk '{print $2}' |
    grep -v -- '-security' | head -n1 || true)
  [ -n "$uri" ] || uri=$(grep -hs '^deb ' /etc/apt/sources.list /etc/apt/sources.list.d/*.list |
    awk '$3 == "'$SUITE'" {print $2}' | head -n1 || true)
  echo "${uri:-http://deb.debian.org/debian}"
}

root_hash() { cat "$1" "${BASH_SOURCE[0]}" | sha256sum | cut -c1-12; }

# in_root [--offline] ROOT COMMAND...: runs COMMAND chrooted in ROOT with /proc of a PID
# namespace of its own, without the right to set the clock, and with --offline in a network
# namespace with nothing in it; the mounts end with the namespace.
in_root() {
  local network=()
  if [ "$1" = --offline ]; then
    network=(--net)
    shift
  fi
  local root=$1
  shift
  setpriv --bounding-set -sys_time -- \
    unshare --mount --pid "${network[@]}" --fork --propagation private -- \
    sh -ec 'mount -t proc proc "$1/proc"; mount --rbind /dev "$1/dev"; r=$1; shift
      exec chroot "$r" "$@"' sh "$root" \
    env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
    DEBIAN_FRONTEND=noninteractive "$@"
}

# build_root DIR LIST LOG: debootstrap's minimal base, then the list's packages with apt; what
# they print goes to LOG.
build_root() {
  local dir=$1 list=$2 log=$3 recommends=--no-install-recommends
  list_wants_recommends "$list" && recommends=--install-recommends
  setpriv --bounding-set -sys_time -- \
    debootstrap --variant=minbase "$SUITE" "$dir" "$(debian_mirror)" >"$log" 2>&1
  # Nothing the packages install may start as a service while they are installed.
  printf '#!/bin/sh\nexit 101\n' >"$dir/usr/sbin/policy-rc.d"
  chmod 755 "$dir/usr/sbin/policy-rc.d"
  cp /etc/resolv.conf "$dir/etc/resolv.conf"
  in_root "$dir" apt-get update -qq >>"$log" 2>&1
  local packages
  packages=$(list_packages "$list")
  # shellcheck disable=SC2086 # one word per package
  in_root "$dir" apt-get install -y -qq --download-only "$recommends" $packages >>"$log" 2>&1
  # shellcheck disable=SC2086
  in_root --offline "$dir" apt-get install -y -qq "$recommends" $packages >>"$log" 2>&1
  in_root "$dir" apt-get clean >>"$log" 2>&1
  # The root never looks names up while a desktop runs in it: its sessions have loopback alone.
  : >"$dir/etc/resolv.conf"
}

# remove_tree DIR: removes a root's files, never anything mounted below it.
remove_tree() { rm -rf --one-file-system -- "$1"; }

# old_roots NAME ROOT: the roots of NAME other than ROOT.
old_roots() {
  local old
  for old in "$ROOTS/$1-"*; do
    [[ ${old##*/} =~ ^$1-[0-9a-f]{12}$ ]] && [ "$old" != "$2" ] && echo "$old"
  done
  return 0
}

main() {
  [ $# -eq 2 ] || usage
  local name=$1 list=$2
  [[ $name =~ ^[a-z0-9]+$ ]] || { echo "$0: NAME is letters and digits" >&2; exit 2; }
  [ -f "$list" ] || { echo "$0: no package list $list" >&2; exit 2; }
  local hash root old
  hash=$(root_hash "$list")
  root=$ROOTS/$name-$hash
  # The root there and no other of NAME: nothing to wait for.
  if [ -d "$root" ] && [ -z "$(old_roots "$name" "$root")" ]; then
    echo "$root"
    return
  fi
  mkdir -p "$ROOTS"
  # One build of a NAME at a time, and none while a session uses a root of NAME (a session
  # holds this lock shared, see rootsession.py); a second caller waits, then finds the root.
  exec 9>"$ROOTS/.$name.lock"
  flock -w 1800 9
  if [ ! -d "$root" ]; then
    local start=$SECONDS tmp=$ROOTS/.$name-$hash.tmp log=$ROOTS/.$name.log
    # Under the lock every temporary folder of NAME is a build that was interrupted.
    for old in "$ROOTS/.$name-"*.tmp; do [ -e "$old" ] && remove_tree "$old"; done
    echo "Making the $name desktop's root: debootstrap, $(list_packages "$list" | wc -l)" \
      "packages" >&2
    # A failed step ends the script (set -e); its output is shown first.
    trap 'tail -n 20 "$log" >&2' ERR
    build_root "$tmp" "$list" "$log"
    trap - ERR
    mv -T "$tmp" "$root"
    echo "Made $root in $((SECONDS - start)) s" >&2
  fi
  for old in $(old_roots "$name" "$root"); do remove_tree "$old"; done
  echo "$root"
}

main "$@"
