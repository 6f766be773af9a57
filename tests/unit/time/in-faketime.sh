#!/bin/sh
# Runs a command with libfaketime after the clock guard in its preload list, with no shift to
# begin with and FAKETIME read anew at each call, so that a test can move its own real-time clock
# by setting FAKETIME. The monotonic and boot clocks stay true.
#   in-faketime.sh COMMAND [ARG...]
set -eu
library=
for candidate in /usr/lib/*/faketime/libfaketime.so.1 /usr/lib/faketime/libfaketime.so.1; do
  if [ -e "$candidate" ]; then
    library=$candidate
    break
  fi
done
if [ -z "$library" ]; then
  echo "in-faketime.sh: libfaketime.so.1 not found (Debian package libfaketime)" >&2
  exit 1
fi
LD_PRELOAD="${LD_PRELOAD:+$LD_PRELOAD:}$library" FAKETIME=+0 FAKETIME_NO_CACHE=1 \
  FAKETIME_DONT_FAKE_MONOTONIC=1 exec "$@"
