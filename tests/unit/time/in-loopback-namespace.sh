#!/bin/sh
# Runs a command in a network namespace of its own that has loopback only, with the resolver
# pointed at 127.0.0.1 (where the test answers DNS itself) and name lookups limited to the hosts
# file and that DNS, so that no lookup can leave the namespace.
#   in-loopback-namespace.sh COMMAND [ARG...]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
exec unshare --net --mount --propagation private -- /bin/sh -c '
  set -eu
  ip link set lo up
  mount --bind "$1/loopback-resolv.conf" /etc/resolv.conf
  mount --bind "$1/loopback-nsswitch.conf" /etc/nsswitch.conf
  # A name service cache daemon would answer from outside the namespace.
  for d in /run/nscd /var/run/nscd; do
    if [ -d "$d" ]; then mount -t tmpfs none "$d"; fi
  done
  shift
  VESPERON_LOOPBACK_NAMESPACE=1 exec "$@"
' in-loopback-namespace "$here" "$@"
