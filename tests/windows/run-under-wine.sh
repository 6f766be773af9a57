#!/bin/bash
# Runs the Windows test programs under wine, each once with all its tests, in one wine session:
#   run-under-wine.sh PEERS CLOCK_GUARD ANCHOR.exe PROGRAMS [ARGUMENT...]
# PEERS is the native program of the fake servers, CLOCK_GUARD the preload library, PROGRAMS the
# list of test programs: a line names a program (a file name in the anchor's folder), then
# optionally the environment of that run as NAME=VALUE words (LANG=de_DE.UTF-8 for the German
# locale: wine takes the user's locale from it). Every run starts from LANG=en_US.UTF-8. One word
# is also a setting of the prefix: LogPixels=N gives the screen N dpi for that run alone (wine
# reads HKCU\Control Panel\Desktop\LogPixels when a process starts; the value is removed after
# the run, and the prefix's own 96 holds again). Each program is run with the ARGUMENTs,
# --gtest_brief=1 when there are none (--gtest_list_tests lists the cases each run holds).
#
# Every process of the session - the fake servers, wine, wineserver and whatever wine starts -
# runs in a network namespace of its own with loopback only, in a mount namespace that gives it
# its own hosts file and name lookup from that file alone, with CAP_SYS_TIME out of its
# bounding set and the clock guard preloaded. The prefix is private to the run. The test
# programs carry their own hook on SetLocalTime (ClockHook.h) and refuse to run without it.
set -euo pipefail

if [ "${VESPERON_WINE_INSIDE:-}" != 1 ]; then
  exec env VESPERON_WINE_INSIDE=1 unshare --net --mount --propagation private -- \
    setpriv --bounding-set -sys_time -- "$0" "$@"
fi

# Absolute: wine's processes do not all run in the caller's folder, and a preload that is not
# found is only warned about.
peers=$(realpath "$1") guard=$(realpath "$2") anchor=$(realpath "$3") programs=$(realpath "$4")
here=$(cd "$(dirname "$0")" && pwd)
shift 4
arguments=("$@")
[ "${#arguments[@]}" -gt 0 ] || arguments=(--gtest_brief=1)

ip link set lo up
# Names come from the session's own hosts file alone (an unknown one fails at once with 11001,
# with no DNS query), and no name service cache answers from outside the namespace.
mount --bind "$here/session-nsswitch.conf" /etc/nsswitch.conf
mount --bind "$here/session-hosts" /etc/hosts
for d in /run/nscd /var/run/nscd; do
  if [ -d "$d" ]; then mount -t tmpfs none "$d"; fi
done
# CAP_SYS_TIME is bit 25 of the bounding set.
if (( 0x$(awk '/^CapBnd/ {print $2}' /proc/self/status) & (1 << 25) )); then
  echo "FATAL: CAP_SYS_TIME is still in the bounding set" >&2
  exit 2
fi

work=$(mktemp -d /tmp/vesperon-wine.XXXXXX)
wine=/usr/lib/wine/wine64
# The locale is each run's own (see the programs' list), never the caller's.
unset LC_ALL LC_CTYPE LC_MESSAGES LC_TIME LC_NUMERIC LANGUAGE
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" TZ=UTC
export LD_PRELOAD=$guard VESPERON_CLOCK_LOG=$work/clock.log
: > "$VESPERON_CLOCK_LOG"

anchor_pid="" peers_pid="" display_pid=""
finish() {
  [ -n "$anchor_pid" ] && kill "$anchor_pid" 2>/dev/null || true
  # The session's own server (of this prefix only): it ends the processes wine left.
  /usr/lib/wine/wineserver -k 2>/dev/null || true
  /usr/lib/wine/wineserver -w 2>/dev/null || true
  [ -n "$peers_pid" ] && { exec 3>&-; wait "$peers_pid" 2>/dev/null || true; }
  [ -n "$display_pid" ] && { kill "$display_pid" 2>/dev/null; wait "$display_pid" 2>/dev/null || true; }
  rm -rf "$work"
}
trap finish EXIT

# The fake servers serve until their standard input closes.
mkfifo "$work/peers.in"
"$peers" < "$work/peers.in" > "$work/peers.out" &
peers_pid=$!
exec 3> "$work/peers.in"

# The window tests need a display: a virtual one, on the first free number, for this run alone.
Xvfb -displayfd 4 -screen 0 1024x768x24 -nolisten tcp 4> "$work/display" 3>&- 2> /dev/null &
display_pid=$!
for _ in $(seq 300); do [ -s "$work/display" ] && break; sleep 0.1; done  # 30 s at most
[ -s "$work/display" ] || { echo "FATAL: Xvfb did not start" >&2; exit 2; }
export DISPLAY=:$(cat "$work/display")

start=$SECONDS
# The display has no window manager: wine would wait two seconds for one at each window it hides
# (its tray's own window too, at every icon removed). Windows it does not hand to a manager are
# mapped and unmapped at once. Every process reads that at its start: the new prefix's first ones
# are ended before the session proper starts.
"$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f > /dev/null 2>&1
/usr/lib/wine/wineserver -k 2>/dev/null || true
/usr/lib/wine/wineserver -w 2>/dev/null || true
"$wine" "$anchor" > /dev/null 2>&1 &
anchor_pid=$!
# The first program waits for the new prefix; from then on the anchor keeps the session warm.
"$wine" cmd.exe /c exit > /dev/null 2>&1
echo "wine session up in $((SECONDS - start)) s"
for _ in $(seq 300); do grep -q ready "$work/peers.out" && break; sleep 0.1; done  # 30 s at most
grep -q ready "$work/peers.out" || { echo "FATAL: the fake servers did not start" >&2; exit 2; }

# The screen's DPI of one run (the programs' list's LogPixels=N), or back to the prefix's own.
desktop='HKCU\Control Panel\Desktop'
set_dpi() {
  if [ -n "$1" ]; then
    "$wine" reg add "$desktop" /v LogPixels /t REG_DWORD /d "$1" /f > /dev/null 2>&1 ||
      { echo "FATAL: LogPixels $1 could not be set" >&2; exit 2; }
  else
    "$wine" reg delete "$desktop" /v LogPixels /f > /dev/null 2>&1 || true
  fi
}

failed=0
while read -r name settings; do
  [ -n "$name" ] || continue
  program=$(dirname "$anchor")/$name
  echo "=== $(basename "$program")${settings:+ ($settings)}"
  dpi=""
  for word in $settings; do
    case $word in LogPixels=*) dpi=${word#LogPixels=} ;; esac
  done
  [ -z "$dpi" ] || set_dpi "$dpi"
  # wine writes CR LF; the exit code is taken before anything is piped.
  status=0
  # shellcheck disable=SC2086 # the settings are NAME=VALUE words without blanks
  env LANG=en_US.UTF-8 $settings "$wine" "$program" "${arguments[@]}" < /dev/null > "$work/out" 2>&1 ||
    status=$?
  [ -z "$dpi" ] || set_dpi ""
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
