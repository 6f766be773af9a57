#!/bin/sh
# Runs a command where the shipped server list (ntpservlist.ini) may be used as it is: a network
# namespace with loopback only, and a mount namespace of its own in which
#   - /etc/hosts maps the list's names to loopback addresses:
#       time.cloudflare.com 127.0.0.11, nts.netnod.se 127.0.0.12, ptbtime1.ptb.de 127.0.0.13,
#       time.nist.gov 127.0.0.14
#     and /etc/nsswitch.conf has names looked up in that file alone, so no lookup leaves;
#   - the system's certificate bundle is one certificate made here: self-signed, ECDSA P-256,
#     valid from a day ago for a week, for the three nts:// names (server.key, server.pem);
#   - /tmp/.X11-unix is an empty tmpfs of the run's own. An X server started in another network
#     namespace does not see the abstract sockets of the displays outside it, takes the first
#     number it finds free there and would replace that display's socket file in the shared one.
#   in-shipped-names-namespace.sh COMMAND [ARG...]
# The command runs as the caller (root: the test's servers bind ports 123 and 4460) with
# VESPERON_SHIPPED_NAMES_DIR naming the folder of the files made here and
# VESPERON_E2E_NAMESPACE=1.
set -eu
faketime=
for candidate in /usr/lib/*/faketime/libfaketime.so.1 /usr/lib/faketime/libfaketime.so.1; do
  if [ -e "$candidate" ]; then faketime=$candidate; break; fi
done
[ -n "$faketime" ] || { echo "libfaketime is not installed" >&2; exit 2; }
dir=$(mktemp -d /tmp/vesperon-shipped-names.XXXXXX)
trap 'rm -rf "$dir"' EXIT
# Made a day back (only openssl sees the shifted clock), so that a clock read a moment earlier
# than the certificate was made still finds it valid.
LD_PRELOAD=$faketime FAKETIME=-1d openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 \
  -nodes -days 7 -keyout "$dir/server.key" -out "$dir/server.pem" -subj /CN=time.cloudflare.com \
  -addext subjectAltName=DNS:time.cloudflare.com,DNS:nts.netnod.se,DNS:ptbtime1.ptb.de \
  >/dev/null 2>&1
printf '%s\n' "127.0.0.1 localhost" "::1 localhost" "127.0.0.11 time.cloudflare.com" \
  "127.0.0.12 nts.netnod.se" "127.0.0.13 ptbtime1.ptb.de" "127.0.0.14 time.nist.gov" \
  >"$dir/hosts"
printf 'hosts: files\n' >"$dir/nsswitch.conf"
chmod 0644 "$dir"/*
mkdir -p /tmp/.X11-unix
status=0
unshare --net --mount --propagation private -- /bin/sh -c '
  set -eu
  dir=$1
  shift
  ip link set lo up
  mount -t tmpfs -o mode=1777 vesperon-e2e-x11 /tmp/.X11-unix
  mount --bind "$dir/hosts" /etc/hosts
  mount --bind "$dir/nsswitch.conf" /etc/nsswitch.conf
  mount --bind "$dir/server.pem" /etc/ssl/certs/ca-certificates.crt
  for d in /run/nscd /var/run/nscd; do
    if [ -d "$d" ]; then mount -t tmpfs none "$d"; fi
  done
  VESPERON_SHIPPED_NAMES_DIR=$dir VESPERON_E2E_NAMESPACE=1 exec "$@"
' in-shipped-names-namespace "$dir" "$@" || status=$?
exit $status
