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
#   authority.key/.pem  a certificate authority, in the bundle after trusted.pem, valid for ten
#                       years from 400 days ago
#   expired.key/.pem    issued by the authority for the same names, valid for two days that
#                       ended 38 days ago; its chain verifies, its time is over
#   future.key/.pem     the same, valid for two days from 30 days ahead
#   stale-stranger.key/.pem  self-signed for the same names and trusted by nobody, with the
#                       expired one's days: untrusted and expired at once
#   padded.key/.pem     a valid leaf from the authority, sent with stale-stranger.pem after it:
#                       a certificate of no part in the chain, and out of date
#   stale-authority.key/.pem  a second authority in the bundle, valid for two days that ended
#                       38 days ago
#   late-leaf.key/.pem  issued by it for the same names, valid now: a chain whose root ran out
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
names=subjectAltName=DNS:nts.test,DNS:localhost,IP:127.0.0.1
faketime=
for candidate in /usr/lib/*/faketime/libfaketime.so.1 /usr/lib/faketime/libfaketime.so.1; do
  if [ -e "$candidate" ]; then faketime=$candidate; break; fi
done
# at SHIFT COMMAND...: COMMAND with its clock moved by SHIFT (libfaketime: "-40d"), so that what
# it certifies starts then. The machine's clock is not touched.
at() {
  shift_by=$1
  shift
  LD_PRELOAD=$faketime FAKETIME=$shift_by "$@"
}
self_signed() {  # NAME SHIFT
  at "$2" openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 \
    -keyout "$dir/$1.key" -out "$dir/$1.pem" -subj /CN=nts.test -addext "$names" >/dev/null 2>&1
}
issued() {  # NAME SHIFT [AUTHORITY]: a server's certificate from the authority
  openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$dir/$1.key" \
    -out "$dir/$1.csr" -subj /CN=nts.test >/dev/null 2>&1
  printf '%s\nextendedKeyUsage=serverAuth\n' "$names" >"$dir/$1.ext"
  authority=${3:-authority}
  at "$2" openssl x509 -req -in "$dir/$1.csr" -CA "$dir/$authority.pem" -CAkey "$dir/$authority.key" \
    -set_serial "0x$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')" -days 2 -extfile "$dir/$1.ext" \
    -out "$dir/$1.pem" >/dev/null 2>&1
  rm -f "$dir/$1.csr" "$dir/$1.ext"
}
self_signed trusted +0
self_signed stranger +0
self_signed stale-stranger -40d
authority() {  # NAME SHIFT DAYS
  at "$2" openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days "$3" \
    -keyout "$dir/$1.key" -out "$dir/$1.pem" -subj "/CN=Vesperon test $1" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
    >/dev/null 2>&1
}
authority authority -400d 3650
authority stale-authority -40d 2
issued late-leaf +0 stale-authority
issued expired -40d
issued future +30d
issued padded +0
cat "$dir/stale-stranger.pem" >>"$dir/padded.pem"
if $system_roots; then
  cat /etc/ssl/certs/ca-certificates.crt "$dir/trusted.pem" "$dir/authority.pem" \
    "$dir/stale-authority.pem" >"$dir/bundle.pem"
else
  cat "$dir/trusted.pem" "$dir/authority.pem" "$dir/stale-authority.pem" >"$dir/bundle.pem"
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
