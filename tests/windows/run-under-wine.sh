#!/bin/bash
# Runs the Windows test programs under wine, each once with all its tests, in one wine session:
#   run-under-wine.sh PEERS CLOCK_GUARD ANCHOR.exe PROGRAMS
# PEERS is the native program of the fake servers, CLOCK_GUARD the preload library, PROGRAMS the
# list of test programs (one file name a line, in the anchor's folder).
#
# Every process of the session - the fake servers, wine, wineserver and whatever wine starts -
# runs in a network namespace of its own with loopback only, with CAP_SYS_TIME out of its
# bounding set and the clock guard preloaded. The prefix is private to the run. The test
# programs carry their own hook on SetLocalTime (ClockHook.h) and refuse to run without it.
set -euo pipefail

if [ "${VESPERON_WINE_INSIDE:-}" != 1 ]; then
  exec env VESPERON_WINE_INSIDE=1 unshare --net -- \
    setpriv --bounding-set -sys_time -- "$0" "$@"
fi

peers=$1 guard=$2 anchor=$3 programs=$4

ip link set lo up
# CAP_SYS_TIME is bit 25 of the bounding set.
if (( 0x$(awk '/^CapBnd/ {print $2}' /proc/self/status) & (1 << 25) )); then
  echo "FATAL: CAP_SYS_TIME is still in the bounding set" >&2
  exit 2
fi

work=$(mktemp -d /tmp/vesperon-wine.XXXXXX)
wine=/usr/lib/wine/wine64
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" TZ=UTC
export LD_PRELOAD=$guard VESPERON_CLOCK_LOG=$work/clock.log
: > "$VESPERON_CLOCK_LOG"

anchor_pid="" peers_pid=""
finish() {
  [ -n "$anchor_pid" ] && kill "$anchor_pid" 2>/dev/null || true
  # The session's own server (of this prefix only): it ends the processes wine left.
  /usr/lib/wine/wineserver -k 2>/dev/null || true
  /usr/lib/wine/wineserver -w 2>/dev/null || true
  [ -n "$peers_pid" ] && { exec 3>&-; wait "$peers_pid" 2>/dev/null || true; }
  rm -rf "$work"
}
trap finish EXIT

# The fake servers serve until their standard input closes.
mkfifo "$work/peers.in"
"$peers" < "$work/peers.in" > "$work/peers.out" &
peers_pid=$!
exec 3> "$work/peers.in"

start=$SECONDS
"$wine" "$anchor" > /dev/null 2>&1 &
anchor_pid=$!
# The first program waits for the new prefix; from then on the anchor keeps the session warm.
"$wine" cmd.exe /c exit > /dev/null 2>&1
echo "wine session up in $((SECONDS - start)) s"
for _ in $(seq 50); do grep -q ready "$work/peers.out" && break; sleep 0.1; done
grep -q ready "$work/peers.out" || { echo "FATAL: the fake servers did not start" >&2; exit 2; }

failed=0
while read -r name; do
  [ -n "$name" ] || continue
  program=$(dirname "$anchor")/$name
  echo "=== $(basename "$program")"
  # wine writes CR LF; the exit code is taken before anything is piped.
  status=0
  "$wine" "$program" --gtest_brief=1 < /dev/null > "$work/out" 2>&1 || status=$?
  tr -d '\r' < "$work/out"
  if [ "$status" -ne 0 ]; then
    echo "$(basename "$program") exited with $status"
    failed=1
  fi
done < "$programs"

if [ -s "$VESPERON_CLOCK_LOG" ]; then
  echo "FAIL: a process of the wine session asked to set the clock:" >&2
  cat "$VESPERON_CLOCK_LOG" >&2
  failed=1
fi
exit "$failed"
