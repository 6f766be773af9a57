#!/bin/bash
# Makes the Windows time-security tests' certificates in DIR (run-nts-under-wine.sh):
#   make-certificates.sh DIR
# Each is for nts.test, localhost and 127.0.0.1 and is served by a chronyd of its name
# (NtsPeers.cpp); NAME.pem holds the server's certificate and then its authority's, as the server
# sends them (expiredorphan's its own alone), NAME.key its key:
#   trusted          self-signed, a root
#   stranger         self-signed, trusted by nobody
#   expired          self-signed, a root, but its time is over
#   expiredstranger  self-signed, trusted by nobody, and its time is over
#   issued           from the root "authority" (no server's own), valid now
#   expiredleaf      from "authority", whose time is over while the authority's is not
#   futureleaf       from "authority", valid only from three days on
#   oldroot          valid now, from the root "oldauthority", whose own time ended yesterday
# and, each of them out of date as well, certificates that fail for something else:
#   expiredclient    from "authority", but for TLS clients only
#   expiredforged    from "authority", its signature changed in one bit
#   expiredorphan    from "lostauthority", which the server does not send and nobody trusts
# The past and the future are made by an openssl whose clock alone libfaketime shifts. Also
# written: DIR/roots, the names of the certificates to trust, and DIR/dates, each certificate's
# period as openssl reads it ("NAME=notBefore:notAfter ...", UTC seconds since 1970).
set -euo pipefail
work=$1

names=subjectAltName=DNS:nts.test,DNS:localhost,IP:127.0.0.1
# self_signed NAME DAYS: a server's own certificate, valid for DAYS from now.
self_signed() {
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days "$2" \
    -keyout "$work/$1.key" -out "$work/$1.pem" -subj /CN=nts.test -addext "$names" >/dev/null 2>&1
}
# authority NAME DAYS: a root that signs servers' certificates and names no server itself.
authority() {
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days "$2" \
    -keyout "$work/$1.key" -out "$work/$1.pem" -subj "/CN=Vesperon test $1" >/dev/null 2>&1
}
# issued NAME DAYS AUTHORITY [USAGE]: a certificate from AUTHORITY, valid for DAYS from now, for
# USAGE (serverAuth when not given).
issued() {
  openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes \
    -keyout "$work/$1.key" -out "$work/$1.csr" -subj /CN=nts.test >/dev/null 2>&1
  printf '%s\nextendedKeyUsage=%s\nbasicConstraints=CA:FALSE\n' "$names" "${4:-serverAuth}" \
    >"$work/$1.ext"
  openssl x509 -req -in "$work/$1.csr" -days "$2" -CA "$work/$3.pem" -CAkey "$work/$3.key" \
    -set_serial "0x$(openssl rand -hex 8)" -extfile "$work/$1.ext" -out "$work/$1.own.pem" \
    >/dev/null 2>&1
  cat "$work/$1.own.pem" "$work/$3.pem" >"$work/$1.pem"
}
# forged NAME: NAME's own certificate with the last bit of its authority's signature flipped; the
# server still sends it with the authority's.
forged() {
  local der=$work/$1.own.der last
  openssl x509 -in "$work/$1.own.pem" -outform DER -out "$der"
  last=$(tail -c 1 "$der" | od -An -tu1)
  { head -c -1 "$der"; printf "\\$(printf %03o $((last ^ 1)))"; } >"$der.forged"
  openssl x509 -inform DER -in "$der.forged" -out "$work/$1.own.pem"
  cat "$work/$1.own.pem" "$work/authority.pem" >"$work/$1.pem"
  rm "$der" "$der.forged"
}
# Whether the first certificate of the PEM file has an ECDSA signature whose r and s are 32
# bytes each. Wine 8's CryptoAPI takes one with a shorter r or s (DER leaves out leading zero
# bytes: about 1 in 128 signatures) for a signature that does not verify.
full_size_signature() {
  local offset
  offset=$(openssl asn1parse -in "$1" | tail -n 1 | cut -d: -f1)
  openssl asn1parse -in "$1" -strparse "$offset" |
    awk '/prim: INTEGER/ {sub(/.* l= */, ""); if ($1 + 0 < 32) short = 1} END {exit short}'
}
# certificate MAKER NAME ARGUMENT...: MAKER NAME ARGUMENT..., made again while NAME's signature
# is one wine cannot read.
certificate() {
  for _ in $(seq 20); do
    "$@"
    if full_size_signature "$work/$2.pem"; then return 0; fi
  done
  echo "FATAL: no certificate $2 with a signature wine reads" >&2
  exit 2
}
faketime_library=$(find /usr/lib -name libfaketime.so.1 -path '*faketime*' | head -n 1)
[ -n "$faketime_library" ] || { echo "FATAL: libfaketime is not installed" >&2; exit 2; }
# shifted SHIFT COMMAND...: COMMAND with its clock (its alone) shifted by SHIFT ("-3d").
shifted() { LD_PRELOAD=$faketime_library FAKETIME=$1 "${@:2}"; }
certificate self_signed trusted 2
certificate self_signed stranger 2
shifted -3d certificate self_signed expired 1
shifted -3d certificate self_signed expiredstranger 1
shifted -10d certificate authority authority 30
certificate issued issued 2 authority
shifted -3d certificate issued expiredleaf 1 authority
shifted +3d certificate issued futureleaf 1 authority
shifted -10d certificate authority oldauthority 9
shifted -3d certificate issued oldroot 4 oldauthority
shifted -3d certificate issued expiredclient 1 authority clientAuth
shifted -3d certificate issued expiredforged 1 authority
forged expiredforged
shifted -10d certificate authority lostauthority 30
shifted -3d certificate issued expiredorphan 1 lostauthority
cp "$work/expiredorphan.own.pem" "$work/expiredorphan.pem"
# NAME=notBefore:notAfter of each certificate (the first of a chain's file), as openssl prints it.
for pem in "$work"/*.pem; do
  case $pem in *.own.pem) continue ;; esac
  from=$(openssl x509 -in "$pem" -noout -startdate | cut -d= -f2)
  to=$(openssl x509 -in "$pem" -noout -enddate | cut -d= -f2)
  printf '%s=%s:%s ' "$(basename "$pem" .pem)" "$(date -u -d "$from" +%s)" "$(date -u -d "$to" +%s)"
done >"$work/dates"
echo trusted expired authority oldauthority >"$work/roots"
chmod 0644 "$work"/*
