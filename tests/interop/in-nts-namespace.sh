#!/bin/sh
# Runs a command where the time-security tests need it: a network namespace with loopback only,
# and a mount namespace in which the hosts file maps the test servers' names to loopback, name
# lookups go to that file alone (or to a name server of the test's), and the system's
# certificate bundle is the test's own, so that the program's trust code is the real one and
# trusts only what the test made.
#   in-nts-namespace.sh [--system-roots] [--name-server IP] COMMAND [ARG...]
#   --system-roots      the bundle is the system's roots (as read before the mount) and the
#                       trusted certificate after them: a store of Debian's full size
#   --name-server IP    names not in the hosts file are asked of IP (resolv.conf and nsswitch
#                       "hosts: files dns"), an address on loopback where the test itself serves
#                       or stays silent; the resolver waits 30 s per attempt, 5 attempts, so a
#                       lookup nobody answers takes minutes unless the program stops waiting
# Made here, in a temporary folder named by VESPERON_NTS_DIR inside:
#   trusted.key/.pem    a self-signed ECDSA P-256 certificate for nts.test, localhost and the
#                       address 127.0.0.1: the whole bundle (with --system-roots, its last)
#   stranger.key/.pem   another one for the same names, trusted by nobody
# and the hosts file maps nts.test and alias.test (a name the certificates do not carry) to
# 127.0.0.1.
set -eu
system_roots=false
name_server=
while [ $# -gt 0 ]; do
  case $1 in
    --system-roots) system_roots=true; shift ;;
    --name-server) name_server=$2; shift 2 ;;
    *) break ;;
  esac
done
dir=$(mktemp -d /tmp/vesperon-nts.XXXXXX)
trap 'rm -rf "$dir"' EXIT
for name in trusted stranger; do
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 \
    -keyout "$dir/$name.key" -out "$dir/$name.pem" -subj /CN=nts.test \
    -addext subjectAltName=DNS:nts.test,DNS:localhost,IP:127.0.0.1 >/dev/null 2>&1
done
if $system_roots; then
  cat /etc/ssl/certs/ca-certificates.crt "$dir/trusted.pem" >"$dir/bundle.pem"
else
  cp "$dir/trusted.pem" "$dir/bundle.pem"
fi
printf '127.0.0.1 localhost\n127.0.0.1 nts.test alias.test\n' >"$dir/hosts"
if [ -n "$name_server" ]; then
  printf 'hosts: files dns\n' >"$dir/nsswitch.conf"
  printf 'nameserver %s\noptions timeout:30 attempts:5\n' "$name_server" >"$dir/resolv.conf"
else
  printf 'hosts: files\n' >"$dir/nsswitch.conf"
fi
chmod 0644 "$dir"/*
status=0
unshare --net --mount --propagation private -- /bin/sh -c '
  set -eu
  ip link set lo up
  mount --bind "$1/hosts" /etc/hosts
  mount --bind "$1/nsswitch.conf" /etc/nsswitch.conf
  if [ -e "$1/resolv.conf" ]; then mount --bind "$1/resolv.conf" /etc/resolv.conf; fi
  mount --bind "$1/bundle.pem" /etc/ssl/certs/ca-certificates.crt
  for d in /run/nscd /var/run/nscd; do
    if [ -d "$d" ]; then mount -t tmpfs none "$d"; fi
  done
  dir=$1
  shift
  VESPERON_NTS_DIR=$dir exec "$@"
' in-nts-namespace "$dir" "$@" || status=$?
exit $status
