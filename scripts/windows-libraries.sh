#!/usr/bin/env bash
# Builds the two libraries the Windows build links statically for time security: OpenSSL (TLS 1.3,
# the exporter) and nettle (AES-SIV-CMAC-256), both from Debian's own source packages, fetched by
# apt-get source and checked as apt checks them (the .dsc's hashes against the signed Sources
# index). Cross-built for x86_64-w64-mingw32 into a cache outside the clone, one folder per
# version, and reused while the version is the same.
#
#   scripts/windows-libraries.sh [CACHE]    prints the prefix: CACHE/openssl-VER_nettle-VER_RECIPE
#
# RECIPE is the start of this script's own SHA-256: a change to how the libraries are built
# builds them again.
# CACHE defaults to $VESPERON_WINDOWS_LIBRARIES or ~/.cache/vesperon-windows-libraries. The
# machine's own apt lists are not changed: a private sources list adds the deb-src entries of the
# machine's own archives, with their own signing keys, and its indexes live in the cache.
set -euo pipefail

CACHE=${1:-${VESPERON_WINDOWS_LIBRARIES:-${XDG_CACHE_HOME:-$HOME/.cache}/vesperon-windows-libraries}}
HOST=x86_64-w64-mingw32
JOBS=${VESPERON_LIBRARY_JOBS:-4}
mkdir -p "$CACHE"
CACHE=$(cd "$CACHE" && pwd)

log() { echo "windows-libraries: $*" >&2; }

# The private apt setup: every deb entry of the machine's own deb822 lists, as deb-src.
APT="$CACHE/apt"
mkdir -p "$APT/lists/partial" "$APT/archives/partial" "$APT/sources.list.d"
: >"$APT/sources.list"
shopt -s nullglob
for f in /etc/apt/sources.list.d/*.sources; do
  sed 's/^Types:.*deb\b.*/Types: deb-src/' "$f" >"$APT/sources.list.d/$(basename "$f")"
done
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -f "$f" ] && sed -n 's/^deb \(.*\)/deb-src \1/p' "$f" >>"$APT/sources.list"
done
shopt -u nullglob
APT_OPTIONS=(-o Dir::Etc::SourceList="$APT/sources.list"
  -o Dir::Etc::SourceParts="$APT/sources.list.d"
  -o Dir::State::Lists="$APT/lists" -o Dir::Cache::Archives="$APT/archives"
  -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache= -o APT::Sandbox::User=root)
apt_private() { apt-get -q "${APT_OPTIONS[@]}" "$@"; }

# The index is refreshed once a day at most: the versions it names are the cache's key. A version
# the index names but the archive does not serve (a mirror behind the index) is remembered as
# unavailable until the next refresh, and the next older one is taken.
stamp="$APT/updated"
unavailable="$APT/unavailable"
if [ ! -f "$stamp" ] || [ -n "$(find "$stamp" -mmin +1440)" ]; then
  log "apt-get update (deb-src, private lists)"
  apt_private update >&2
  touch "$stamp"
  : >"$unavailable"
fi
touch "$unavailable"

# The versions of a source package in the private index, newest first, without the unavailable.
source_versions() {
  apt-cache "${APT_OPTIONS[@]}" showsrc "$1" 2>/dev/null |
    awk -v p="$1" '/^Package:/ {pkg=$2} /^Version:/ && pkg==p {print $2}' | sort -Vru |
    while read -r v; do grep -qxF "$1=$v" "$unavailable" || echo "$v"; done
}

WORK="$CACHE/work.$$"
trap 'rm -rf "$WORK"' EXIT
rm -rf "$WORK"
mkdir -p "$WORK"

# fetch PACKAGE: sets VERSION to the newest version that apt-get source fetched into $WORK.
# apt-get source refuses a .dsc whose hash does not match the signed index, and dpkg-source checks
# the other files against the .dsc.
fetch() {
  local package=$1 v candidates
  mapfile -t candidates < <(source_versions "$package")
  for v in "${candidates[@]}"; do
    if (cd "$WORK" && apt_private source --only-source "$package=$v" >&2); then
      VERSION=$v
      return 0
    fi
    log "$package $v: not served by the archive, trying the next older"
    echo "$package=$v" >>"$unavailable"
    rm -rf "$WORK"/"$package"[-_]*
  done
  log "$package: no version could be fetched"
  exit 1
}

# The newest versions not known to be unavailable: the cache is used when it holds them, with no
# download.
RECIPE=$(sha256sum "${BASH_SOURCE[0]}" | cut -c1-12)
mapfile -t versions < <(source_versions openssl)
OPENSSL_NEWEST=${versions[0]:-}
mapfile -t versions < <(source_versions nettle)
NETTLE_NEWEST=${versions[0]:-}
[ -n "$OPENSSL_NEWEST" ] && [ -n "$NETTLE_NEWEST" ] || { log "no source versions in the index"; exit 1; }
NEWEST="$CACHE/openssl-${OPENSSL_NEWEST}_nettle-${NETTLE_NEWEST}_$RECIPE"
if [ -f "$NEWEST/complete" ]; then
  log "cached: $NEWEST"
  echo "$NEWEST"
  exit 0
fi

start=$(date +%s)
fetch openssl
OPENSSL_VERSION=$VERSION
fetch nettle
NETTLE_VERSION=$VERSION
PREFIX="$CACHE/openssl-${OPENSSL_VERSION}_nettle-${NETTLE_VERSION}_$RECIPE"
if [ -f "$PREFIX/complete" ]; then
  log "cached: $PREFIX"
  echo "$PREFIX"
  exit 0
fi
log "building into $PREFIX"
rm -rf "$PREFIX"
mkdir -p "$PREFIX/licences"
cd "$WORK"
OPENSSL_DIR=$(echo openssl-*/)
WINDOWS_SSL_DIR="C:/Program Files/Common Files/SSL"
NETTLE_DIR=$(echo nettle-*/)

(
  cd "$OPENSSL_DIR"
  # What a TLS 1.3 client of the key exchange never uses is left out (older protocols' ciphers,
  # the message formats and services around certificates), and every function in a section of
  # its own, so that the programs' linker keeps only what is called.
  ./Configure mingw64 --cross-compile-prefix="$HOST-" --prefix="$PREFIX" --libdir=lib \
    no-shared no-tests no-engine no-module \
    no-ssl3 no-dtls no-srp no-comp no-ct no-ocsp no-cms no-ts no-srtp no-sctp \
    no-idea no-mdc2 no-rc2 no-rc4 no-rc5 no-md4 no-seed no-whirlpool no-bf no-cast \
    no-camellia no-aria no-sm2 no-sm3 no-sm4 no-gost no-ui-console \
    -ffunction-sections -fdata-sections >&2
  # The library's own folders (configuration, engines, modules) are never read, as the programs
  # tell it not to, yet their names are paths on the Windows machine: there they name a folder
  # only administrators may write to, not the cache's path, which on Windows would be a folder
  # at the drive's root that any user may make.
  make -j"$JOBS" build_libs OPENSSLDIR="$WINDOWS_SSL_DIR" ENGINESDIR="$WINDOWS_SSL_DIR/engines-3" \
    MODULESDIR="$WINDOWS_SSL_DIR/ossl-modules" >&2
  make install_dev >&2
  cp LICENSE.txt "$PREFIX/licences/openssl-LICENSE.txt"
)
(
  cd "$NETTLE_DIR"
  CFLAGS="-O2 -ffunction-sections -fdata-sections" \
    ./configure --host="$HOST" --prefix="$PREFIX" --libdir="$PREFIX/lib" --enable-static \
    --disable-shared --disable-documentation --disable-openssl --enable-mini-gmp >&2
  make -j"$JOBS" libnettle.a >&2
  make install-headers install-static >&2
  cp COPYING.LESSERv3 "$PREFIX/licences/nettle-COPYING.LESSERv3"
  cp COPYINGv3 "$PREFIX/licences/nettle-COPYINGv3" 2>/dev/null || true
)
echo "openssl $OPENSSL_VERSION" >"$PREFIX/versions"
echo "nettle $NETTLE_VERSION" >>"$PREFIX/versions"
touch "$PREFIX/complete"
log "built in $(($(date +%s) - start)) s"
echo "$PREFIX"
