#!/usr/bin/env bash
# The Debian package: built with cpack from this build, checked by lintian (no error and no
# hardening tag; each warning printed) and its programs by hardening-check, installed with
# apt-get as a user would install it, its files and the helper's owner, group, mode and
# capability checked, then purged and checked gone.
#
# Usage: deb_test.sh BUILD_DIR SCRATCH_DIR
# Installing needs root (or sudo without a password); without it the test stops after the checks
# above, with status 77 (skipped). Nothing installed is ever run: the checks read files and
# metadata.
set -euo pipefail
build=$1
scratch=$2
helper=/usr/libexec/vesperon/vesperon-settime

fail() { echo "FAILED: $*" >&2; exit 1; }
ok() { echo "ok: $*"; }

rm -rf "$scratch"
mkdir -p "$scratch"
cpack --config "$build/CPackConfig.cmake" -B "$scratch" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; fail "cpack"; }
debs=("$scratch"/vesperon_*_amd64.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "no single vesperon_*_amd64.deb in $scratch"
deb=${debs[0]}
ok "built $(basename "$deb")"

# Depends from the shared libraries (and GnuTLS and nettle, which are opened, not linked, and
# the certificate store the nts:// rows trust), and the programs stripped.
depends=$(dpkg-deb -f "$deb" Depends)
for needed in libqt6widgets6 libcap2 libseccomp2 libc6 qt6-qpa-plugins 'libgnutls30 (>= 3.7)' \
              'libnettle8 (>= 3.6)' libcap2-bin ca-certificates; do
  [[ $depends == *"$needed"* ]] || fail "Depends lacks $needed: $depends"
done
ok "Depends: $depends"
mkdir "$scratch/unpacked"
dpkg-deb -x "$deb" "$scratch/unpacked"
programs=(usr/bin/vesperon usr/bin/vesperon-query usr/libexec/vesperon/vesperon-settime)
for program in "${programs[@]}"; do
  file -b "$scratch/unpacked/$program" | grep -q ', stripped' || fail "$program is not stripped"
done
ok "the programs are stripped"

# Lintian: no error; warnings and notes are printed. The one warning that stays,
# initial-upload-closes-no-bugs, asks for the bug that announces a package to Debian's archive,
# which this package is not meant for.
lintian --pedantic --display-info "$deb" 2>&1 | grep -v '^running with root privileges' | tee "$scratch/lintian.txt" || true
! grep -q '^E:' "$scratch/lintian.txt" || fail "lintian reports errors"
ok "lintian: no error ($(grep -c '^W:' "$scratch/lintian.txt") warnings)"
# A program without PIE, RELRO, BIND_NOW or fortified calls is only information to lintian
# (hardening-*); here none may be reported.
! grep -q ': hardening-' "$scratch/lintian.txt" || fail "lintian finds a program not hardened"
ok "lintian: no hardening tag"

# hardening-check on the programs as packaged: PIE, stack protector, fortified calls, RELRO and
# BIND_NOW (cmake/Hardening.cmake). Control-flow protection only where the C library's start
# files carry the IBT/SHSTK marking: the linker marks a program only when every object in it
# is marked, and Debian 12's are not, whatever the program's own code is compiled with.
cet_options=()
readelf -n "$(gcc -print-file-name=Scrt1.o)" | grep -q 'x86 feature: IBT, SHSTK' ||
  cet_options=(--nocfprotection)
for program in "${programs[@]}"; do
  hardening-check "${cet_options[@]}" "$scratch/unpacked/$program" >"$scratch/hardening.txt" 2>&1 ||
    { cat "$scratch/hardening.txt"; fail "hardening-check $program"; }
  sed "s|$scratch/unpacked/||" "$scratch/hardening.txt"
done
ok "hardening-check: the programs are hardened${cet_options:+ (${cet_options[*]}: the start files are not marked)}"

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
    sudo=(sudo -n)
  else
    echo "skipped: installing the package needs root"
    exit 77
  fi
fi
as_root() { "${sudo[@]}" "$@"; }
export DEBIAN_FRONTEND=noninteractive

# A group vesperon from an earlier `cmake --install` on this machine goes with the purge; it is
# put back as it was afterwards.
group_before=$(getent group vesperon || true)
restore_group() {
  if [ -n "$group_before" ] && ! getent group vesperon >/dev/null; then
    IFS=: read -r _ _ gid members <<<"$group_before"
    as_root groupadd --system --gid "$gid" vesperon
    [ -z "$members" ] || as_root gpasswd -M "$members" vesperon >/dev/null
  fi
}
purge() { as_root apt-get purge -y -qq vesperon >"$scratch/purge.log" 2>&1; }
trap 'purge || true; restore_group' EXIT
as_root apt-get install -y -qq --no-install-recommends "$deb" >"$scratch/install.log" 2>&1 ||
  { cat "$scratch/install.log"; fail "apt-get install ./$(basename "$deb")"; }
ok "apt-get install ./$(basename "$deb")"

dpkg-query -L vesperon | sort >"$scratch/files.txt"
for f in /usr/bin/vesperon /usr/bin/vesperon-query "$helper" /usr/libexec/vesperon/vesperon-launch \
         /usr/share/applications/vesperon.desktop /usr/share/vesperon/ntpservlist.ini \
         /usr/share/metainfo/org.vesperon.vesperon.metainfo.xml \
         /usr/share/man/man1/vesperon.1.gz /usr/share/man/man1/vesperon-query.1.gz \
         /usr/share/man/man8/vesperon-settime.8.gz \
         /usr/share/doc/vesperon/copyright /usr/share/doc/vesperon/changelog.Debian.gz \
         /usr/share/icons/hicolor/scalable/apps/vesperon.svg; do
  grep -qx "$f" "$scratch/files.txt" && [ -f "$f" ] || fail "not installed: $f"
done
for side in 16 22 24 32 48 64 128 256; do
  f=/usr/share/icons/hicolor/${side}x${side}/apps/vesperon.png
  [ -f "$f" ] || fail "not installed: $f"
done
ok "the programs, the launcher, the entry, the icons, the list, the pages, the metainfo and the docs are installed"

getent group vesperon >/dev/null || fail "postinst did not create the group vesperon"
owner=$(stat -c '%U:%G %a' "$helper")
[ "$owner" = "root:vesperon 750" ] || fail "the helper is $owner, expected root:vesperon 750"
caps=$(getcap "$helper")
[[ $caps == *"cap_sys_time=p" ]] || fail "the helper has '$caps', expected cap_sys_time=p"
for program in /usr/bin/vesperon /usr/bin/vesperon-query /usr/libexec/vesperon/vesperon-launch; do
  [ -z "$(getcap "$program")" ] || fail "$program holds a right: $(getcap "$program")"
done
dpkg-statoverride --list "$helper" | grep -qx "root vesperon 750 $helper" ||
  fail "no override for the helper: $(dpkg-statoverride --list "$helper" || true)"
ok "the helper: $owner, $caps, kept by dpkg-statoverride; no other program holds a right"

desktop-file-validate /usr/share/applications/vesperon.desktop || fail "desktop-file-validate"
grep -qx 'Exec=/usr/libexec/vesperon/vesperon-launch' /usr/share/applications/vesperon.desktop ||
  fail "the installed entry does not run the installed launcher"
appstreamcli validate --no-net /usr/share/metainfo/org.vesperon.vesperon.metainfo.xml >/dev/null ||
  fail "appstreamcli validate"
ok "the installed entry and metainfo validate"

purge || { cat "$scratch/purge.log"; fail "apt-get purge vesperon"; }
trap - EXIT
dpkg-query -W -f='${Status}' vesperon 2>/dev/null | grep -q 'installed' &&
  fail "vesperon is still installed: $(dpkg-query -W -f='${Status}' vesperon)"
while read -r path; do
  [ -d "$path" ] && continue  # folders of other packages (/usr/bin, the icon theme) stay
  [ -e "$path" ] && fail "left behind after purge: $path"
done <"$scratch/files.txt"
for folder in /usr/libexec/vesperon /usr/share/vesperon /usr/share/doc/vesperon; do
  [ -e "$folder" ] && fail "left behind after purge: $folder"
done
getent group vesperon >/dev/null && fail "the group vesperon is still there after purge"
[ -z "$(dpkg-statoverride --list "$helper" || true)" ] || fail "the helper's override is still there"
ok "purged: no file, folder, group or override of the package left"
restore_group
rm -rf "$scratch"
