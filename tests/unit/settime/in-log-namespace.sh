#!/bin/sh
# Runs a command in a mount namespace of its own whose /dev is a private copy, so that a test
# can put a system log of its own at /dev/log (LogListener.h), or have none, without touching
# the machine's. The device nodes a program needs are the real ones, bound in. The clock guard
# leaves this /dev/log to the helper (VESPERON_CLOCK_GUARD_SYSTEM_LOG) instead of standing in
# for it.
#   in-log-namespace.sh COMMAND [ARG...]
set -eu
if [ "${VESPERON_LOG_NAMESPACE:-}" != 1 ]; then
  exec env VESPERON_LOG_NAMESPACE=1 unshare --mount --propagation private -- "$0" "$@"
fi
real=$(mktemp -d /tmp/vesperon-dev.XXXXXX)
mount --rbind /dev "$real"
mount -t tmpfs -o mode=0755,nosuid tmpfs /dev
for node in null zero full random urandom tty; do
  if [ -e "$real/$node" ]; then
    touch "/dev/$node"
    mount --bind "$real/$node" "/dev/$node"
  fi
done
for dir in pts shm mqueue; do
  if [ -d "$real/$dir" ]; then
    mkdir "/dev/$dir"
    mount --rbind "$real/$dir" "/dev/$dir"
  fi
done
ln -s /proc/self/fd /dev/fd
ln -s /proc/self/fd/0 /dev/stdin
ln -s /proc/self/fd/1 /dev/stdout
ln -s /proc/self/fd/2 /dev/stderr
export VESPERON_CLOCK_GUARD_SYSTEM_LOG=1
exec "$@"
