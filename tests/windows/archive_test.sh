#!/usr/bin/env bash
# The Windows archive: built with cpack from the Windows tree, then read back as a user's unzip
# reads it. It must hold the two programs, the server list, the licence and those of the
# libraries linked in (OpenSSL, nettle) at its top level and nothing else; the programs are 64-bit, stripped, and need no DLL beside them.
#
# Usage: archive_test.sh WINDOWS_TREE SOURCE_DIR VERSION SCRATCH_DIR
# Nothing in the archive is run: the checks read files and headers.
set -euo pipefail
tree=$1
source_dir=$2
version=$3
scratch=$4
objdump=x86_64-w64-mingw32-objdump

fail() { echo "FAILED: $*" >&2; exit 1; }
ok() { echo "ok: $*"; }

for program in vesperon.exe vesperon-query.exe; do
  [ -f "$tree/bin/$program" ] || fail "$tree/bin/$program is not built"
done
rm -rf "$scratch"
mkdir -p "$scratch"
cpack -G ZIP --config "$tree/CPackConfig.cmake" -B "$scratch" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; fail "cpack"; }
archive=$scratch/vesperon-$version-win64.zip
[ -f "$archive" ] || fail "no $(basename "$archive") in $scratch: $(ls "$scratch" | tr "\n" " ")"
ok "built $(basename "$archive") ($(stat -c %s "$archive") bytes)"

unzip -tq "$archive" >/dev/null || fail "unzip -t: the archive is damaged"
listed=$(unzip -Z1 "$archive" | LC_ALL=C sort | tr '\n' ' ')
expected="LICENSE LICENSE.OpenSSL.txt LICENSE.nettle-GPLv3.txt LICENSE.nettle.txt"
expected+=" ntpservlist.ini vesperon-query.exe vesperon.exe "
[ "$listed" = "$expected" ] ||
  fail "the archive holds: $listed"
ok "holds $listed"

mkdir "$scratch/unpacked"
unzip -q "$archive" -d "$scratch/unpacked"
for text in LICENSE ntpservlist.ini; do
  cmp -s "$source_dir/$text" "$scratch/unpacked/$text" || fail "$text differs from the source's"
done
ok "LICENSE and ntpservlist.ini as in the source"
grep -q 'Apache License' "$scratch/unpacked/LICENSE.OpenSSL.txt" || fail "LICENSE.OpenSSL.txt"
grep -q 'GNU LESSER GENERAL PUBLIC LICENSE' "$scratch/unpacked/LICENSE.nettle.txt" ||
  fail "LICENSE.nettle.txt"
grep -q 'GNU GENERAL PUBLIC LICENSE' "$scratch/unpacked/LICENSE.nettle-GPLv3.txt" ||
  fail "LICENSE.nettle-GPLv3.txt"
ok "the licences of OpenSSL and nettle"

# A user who unpacks the archive has only Windows' own DLLs: the mingw runtimes (lib*.dll)
# must be linked in.
check_program() {
  local program=$1 subsystem=$2 described headers dlls
  described=$(file -b "$scratch/unpacked/$program")
  [[ $described == "PE32+ executable ($subsystem) x86-64"* ]] ||
    fail "$program is not a 64-bit $subsystem program: $described"
  headers=$("$objdump" -h "$scratch/unpacked/$program")
  ! grep -q '\.debug_' <<<"$headers" || fail "$program still carries debugging information"
  dlls=$("$objdump" -p "$scratch/unpacked/$program" | awk '/DLL Name:/ {print $3}' | sort -u)
  [ -n "$dlls" ] || fail "$program imports nothing"
  ! grep -qi '^lib' <<<"$dlls" || fail "$program needs a runtime DLL: $(echo $dlls)"
  [ "$(stat -c %s "$scratch/unpacked/$program")" -lt "$(stat -c %s "$tree/bin/$program")" ] ||
    fail "$program is not smaller than the build's"
  ok "$program: $subsystem, stripped, imports $(echo $dlls)"
}
check_program vesperon.exe GUI
check_program vesperon-query.exe console
