#!/bin/bash
# Runs the Windows time-security test program under wine against chronyd serving NTS natively:
#   run-nts-under-wine.sh CHRONY_DIR CLOCK_GUARD PROGRAM.exe [ARGUMENT...]
# CHRONY_DIR is where tests/interop/chronyd.sh unpacks chronyd (done here first, outside the
# namespace), CLOCK_GUARD the preload library. Everything else runs in a network namespace with
# loopback only and a mount namespace of its own, with CAP_SYS_TIME out of the bounding set and
# the clock guard preloaded into every process wine starts; chronyd runs with -x as well. Made
# here, in a temporary folder: two self-signed certificates for localhost and 127.0.0.1,
# "trusted" (imported by the program into the Root store of this run's own, new wine prefix)
# and "stranger" (trusted by nobody), each served by a chronyd of its own:
#   trusted   NTP 127.0.0.1:11123, key exchange 4460
#   stranger  NTP 127.0.0.1:11124, key exchange 4461
# Both chronyds are stopped by their process ids, and wine's server of the prefix ended.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
chronyd_script=$here/../../interop/chronyd.sh

if [ "${VESPERON_WINE_INSIDE:-}" != 1 ]; then
  "$chronyd_script" unpack "$1" >/dev/null
  exec env VESPERON_WINE_INSIDE=1 unshare --net --mount --propagation private -- \
    setpriv --bounding-set -sys_time -- "$0" "$@"
fi

chrony_dir=$(realpath "$1") guard=$(realpath "$2") program=$(realpath "$3")
shift 3
arguments=("$@")
[ "${#arguments[@]}" -gt 0 ] || arguments=(--gtest_brief=0)

ip link set lo up
if (( 0x$(awk '/^CapBnd/ {print $2}' /proc/self/status) & (1 << 25) )); then
  echo "FATAL: CAP_SYS_TIME is still in the bounding set" >&2
  exit 2
fi
for d in /run/nscd /var/run/nscd; do
  if [ -d "$d" ]; then mount -t tmpfs none "$d"; fi
done

work=$(mktemp -d /tmp/vesperon-wine-nts.XXXXXX)
trusted_pid="" stranger_pid=""
finish() {
  for pid in $trusted_pid $stranger_pid; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  if [ -n "${WINEPREFIX:-}" ]; then
    /usr/lib/wine/wineserver -k 2>/dev/null || true
    /usr/lib/wine/wineserver -w 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap finish EXIT

for name in trusted stranger; do
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 \
    -keyout "$work/$name.key" -out "$work/$name.pem" -subj /CN=localhost \
    -addext subjectAltName=DNS:localhost,IP:127.0.0.1 >/dev/null 2>&1
done

# start_chronyd NAME NTP_PORT KE_PORT: sets the variable NAME_pid.
start_chronyd() {
  NTS_KEY=$work/$1.key NTS_CERT=$work/$1.pem NTS_PORT=$3 \
    "$chronyd_script" run "$chrony_dir" "$work/chrony-$1" 127.0.0.1 "$2" >"$work/chrony-$1.log" 2>&1 &
  printf -v "$1_pid" %s $!
}
start_chronyd trusted 11123 4460
start_chronyd stranger 11124 4461
# Up when its key-exchange port takes a connection: 10 s at most.
for port in 4460 4461; do
  up=false
  for _ in $(seq 100); do
    if (exec 5<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then up=true; break; fi
    sleep 0.1
  done
  $up || { echo "FATAL: chronyd did not listen on $port" >&2; cat "$work"/chrony-*.log >&2; exit 2; }
done

wine=/usr/lib/wine/wine64
unset LC_ALL LC_CTYPE LC_MESSAGES LC_TIME LC_NUMERIC LANGUAGE DISPLAY
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" TZ=UTC LANG=en_US.UTF-8
export LD_PRELOAD=$guard VESPERON_CLOCK_LOG=$work/clock.log
: >"$VESPERON_CLOCK_LOG"
start=$SECONDS
"$wine" cmd.exe /c exit >/dev/null 2>&1
echo "wine prefix up in $((SECONDS - start)) s"

windows_path() { printf 'Z:%s' "${1//\//\\}"; }
status=0
VESPERON_NTS_CA=$(windows_path "$work/trusted.pem") VESPERON_NTS_KE_PORT=4460 \
  VESPERON_NTS_STRANGER_KE_PORT=4461 \
  "$wine" "$program" "${arguments[@]}" </dev/null >"$work/out" 2>&1 || status=$?
tr -d '\r' <"$work/out"
[ "$status" -eq 0 ] || echo "$(basename "$program") exited with $status"
if [ -s "$VESPERON_CLOCK_LOG" ]; then
  echo "FAIL: a process of the wine session asked to set the clock:" >&2
  cat "$VESPERON_CLOCK_LOG" >&2
  status=1
fi
exit "$status"
