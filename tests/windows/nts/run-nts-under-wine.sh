#!/bin/bash
# Runs the Windows time-security test program under wine against the servers of the Linux suite,
# run natively beside it (NtsPeers.cpp: chronyd serving NTS, the test's own key-exchange server):
#   run-nts-under-wine.sh PEERS CHRONY_DIR CLOCK_GUARD PROGRAM.exe [ARGUMENT...]
# CHRONY_DIR is where tests/interop/chronyd.sh unpacks chronyd (done here first, outside the
# namespace; PEERS finds it there), CLOCK_GUARD the preload library. Everything else runs in a
# network namespace with loopback only and a mount namespace of its own (its own hosts file:
# nts.test and alias.test are 127.0.0.1), with CAP_SYS_TIME out of the bounding set and the
# clock guard preloaded into every process wine starts; chronyd runs with -x as well. The
# certificates are make-certificates.sh's, made here in a temporary folder; each is served by a
# chronyd of its name (NtsPeers.cpp), and the program imports the roots among them into the Root
# store of this run's own, new wine prefix. The servers' key-exchange ports reach the program as
# VESPERON_NTS_PORTS ("name=port ..."), each certificate's period as VESPERON_NTS_DATES. After
# it, the query tool beside it (vesperon-query.exe) asks the trusted server once, in the same
# prefix, whose store keeps what the program imported. At the end PEERS is stopped by closing its input
# and waited for; it stops its chronyds by their process ids.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

if [ "${VESPERON_WINE_INSIDE:-}" != 1 ]; then
  "$here/../../interop/chronyd.sh" unpack "$2" >/dev/null
  exec env VESPERON_WINE_INSIDE=1 unshare --net --mount --propagation private -- \
    setpriv --bounding-set -sys_time -- "$0" "$@"
fi

peers=$(realpath "$1") guard=$(realpath "$3") program=$(realpath "$4")
shift 4
arguments=("$@")

ip link set lo up
if (( 0x$(awk '/^CapBnd/ {print $2}' /proc/self/status) & (1 << 25) )); then
  echo "FATAL: CAP_SYS_TIME is still in the bounding set" >&2
  exit 2
fi

work=$(mktemp -d /tmp/vesperon-wine-nts.XXXXXX)
peers_pid=""
finish() {
  if [ -n "$peers_pid" ]; then
    exec 3>&-
    wait "$peers_pid" 2>/dev/null || true
  fi
  if [ -n "${WINEPREFIX:-}" ]; then
    /usr/lib/wine/wineserver -k 2>/dev/null || true
    /usr/lib/wine/wineserver -w 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap finish EXIT

printf '127.0.0.1 localhost\n127.0.0.1 nts.test alias.test\n' >"$work/hosts"
printf 'hosts: files\n' >"$work/nsswitch.conf"
mount --bind "$work/hosts" /etc/hosts
mount --bind "$work/nsswitch.conf" /etc/nsswitch.conf
for d in /run/nscd /var/run/nscd; do
  if [ -d "$d" ]; then mount -t tmpfs none "$d"; fi
done

"$here/make-certificates.sh" "$work"

mkfifo "$work/peers.in"
VESPERON_NTS_DIR=$work LD_PRELOAD=$guard VESPERON_CLOCK_LOG=$work/clock.log \
  "$peers" <"$work/peers.in" >"$work/peers.out" 2>"$work/peers.err" &
peers_pid=$!
exec 3>"$work/peers.in"
for _ in $(seq 300); do grep -q '^ready$' "$work/peers.out" && break; sleep 0.1; done  # 30 s
grep -q '^ready$' "$work/peers.out" ||
  { echo "FATAL: the servers did not start" >&2; cat "$work/peers.err" >&2; exit 2; }
ports=$(grep -v '^ready$' "$work/peers.out" | tr ' ' '=' | tr '\n' ' ')

wine=/usr/lib/wine/wine64
unset LC_ALL LC_CTYPE LC_MESSAGES LC_TIME LC_NUMERIC LANGUAGE DISPLAY
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" TZ=UTC LANG=en_US.UTF-8
export LD_PRELOAD=$guard VESPERON_CLOCK_LOG=$work/clock.log
: >"$VESPERON_CLOCK_LOG"
start=$SECONDS
"$wine" cmd.exe /c exit >/dev/null 2>&1
echo "wine prefix up in $((SECONDS - start)) s; servers: $ports"

windows_path() { printf 'Z:%s' "${1//\//\\}"; }
status=0
roots=""
for root in $(cat "$work/roots"); do roots+="$(windows_path "$work/$root.pem");"; done
VESPERON_NTS_CA=${roots%;} VESPERON_NTS_PORTS=$ports VESPERON_NTS_DATES=$(cat "$work/dates") \
  "$wine" "$program" ${arguments[@]+"${arguments[@]}"} </dev/null >"$work/out" 2>&1 ||
  status=$?
tr -d '\r' <"$work/out"
[ "$status" -eq 0 ] || echo "$(basename "$program") exited with $status"

# The query tool beside the program: one line per row, the eighth field whether the answer was
# authenticated (the Linux suite's NtsChronyTest checks the same line).
trusted_port=$(sed -n 's/^trusted \([0-9]*\)$/\1/p' "$work/peers.out")
row=nts://nts.test:$trusted_port
query_status=0
"$wine" "$(dirname "$program")/vesperon-query.exe" -t 2000 "$row" </dev/null 2>&1 |
  tr -d '\r' >"$work/query.out" || query_status=$?
echo "vesperon-query.exe $row: $(cat "$work/query.out")"
if [ "$query_status" -ne 0 ] ||
  ! awk -v row="$row" 'NF == 8 && $1 == row && $2 == "ok" && $6 == "10" &&
                       $8 == "authenticated" {found = 1} END {exit !found}' "$work/query.out"; then
  echo "FAIL: the query tool's line is not an authenticated answer at stratum 10" >&2
  status=1
fi
if [ -s "$VESPERON_CLOCK_LOG" ]; then
  echo "FAIL: a process of the run asked to set the clock:" >&2
  cat "$VESPERON_CLOCK_LOG" >&2
  status=1
fi
exit "$status"
