#!/usr/bin/env bash
# A real chronyd as a test peer, without installing the chrony package (installing it would
# replace the system's time service and start a daemon).
#
#   chronyd.sh unpack DIR
#       Unpacks Debian's chrony package into DIR/root (downloaded once with apt-get download)
#       and prints the path of the chronyd binary.
#   chronyd.sh run DIR WORKDIR ADDRESS PORT
#       Writes WORKDIR/chrony.conf and runs chronyd in the foreground, serving its own clock
#       at stratum 10 on ADDRESS:PORT, never touching this machine's clock (-x, and
#       CAP_SYS_TIME dropped from the bounding set). The script execs chronyd, so the caller's
#       process id is chronyd's: stop it with that id. With FAKETIME set (for example +10s),
#       chronyd runs under libfaketime and serves a clock shifted by that much. With NTS_KEY and
#       NTS_CERT set (PEM files), it serves Network Time Security too: the key exchange on TCP
#       port NTS_PORT (default 4460; ADDRESS for IPv4, and chronyd listens on [::] as well), in
#       chronyd's own process, with its cookie keys in WORKDIR.
set -euo pipefail

usage() { sed -n '2,17p' "$0" >&2; exit 2; }

unpack() {
  local dir=$1 binary=$1/root/usr/sbin/chronyd
  mkdir -p "$dir"
  exec 9>"$dir/.lock"
  flock -w 120 9
  if [ ! -x "$binary" ]; then
    local download=$dir/download
    rm -rf "$download" && mkdir -p "$download"
    if ! (cd "$download" && apt-get download -q chrony >/dev/null 2>&1); then
      apt-get update -qq >/dev/null
      (cd "$download" && apt-get download -q chrony >/dev/null)
    fi
    dpkg-deb -x "$download"/chrony_*.deb "$dir/root"
    rm -rf "$download"
  fi
  echo "$binary"
}

run() {
  local dir=$1 work=$2 address=$3 port=$4
  local binary=$dir/root/usr/sbin/chronyd
  [ -x "$binary" ] || { echo "chronyd is not unpacked in $dir" >&2; exit 1; }
  mkdir -p "$work"
  cat >"$work/chrony.conf" <<CONF
port $port
bindaddress $address
allow 127.0.0.0/8
local stratum 10
cmdport 0
pidfile $work/chronyd.pid
driftfile $work/chrony.drift
CONF
  if [ -n "${NTS_KEY:-}" ] && [ -n "${NTS_CERT:-}" ]; then
    cat >>"$work/chrony.conf" <<CONF
ntsserverkey $NTS_KEY
ntsservercert $NTS_CERT
ntsport ${NTS_PORT:-4460}
ntsprocesses 0
ntsdumpdir $work
CONF
  fi
  if [ -n "${FAKETIME:-}" ]; then
    local faketime_library
    faketime_library=$(find /usr/lib -name libfaketime.so.1 -path '*faketime*' | head -n 1)
    [ -n "$faketime_library" ] || { echo "libfaketime is not installed" >&2; exit 1; }
    export LD_PRELOAD=$faketime_library
  fi
  exec setpriv --bounding-set -sys_time "$binary" -x -d -u root -f "$work/chrony.conf"
}

case "${1:-}" in
  unpack) [ $# -eq 2 ] || usage; unpack "$2" ;;
  run) [ $# -eq 5 ] || usage; run "$2" "$3" "$4" "$5" ;;
  *) usage ;;
esac
