#!/usr/bin/env bash
# The Windows programs that ship (in the archive and the installer) are loaded at a random
# address anywhere in the 64-bit space with their data never executable: each PE header's
# DllCharacteristics holds DYNAMIC_BASE, HIGH_ENTROPY_VA and NX_COMPAT (cmake/Hardening.cmake).
# A program linked without them must fail the same check, so that it reads what it means to.
# Stripped, as they ship, they name no folder of the build machine.
#
# Usage: hardening_test.sh WINDOWS_TREE SCRATCH_DIR
# Nothing is run: the checks read headers and the programs' strings.
set -euo pipefail
tree=$1
scratch=$2
objdump=x86_64-w64-mingw32-objdump
strip=x86_64-w64-mingw32-strip

fail() { echo "FAILED: $*" >&2; exit 1; }
ok() { echo "ok: $*"; }

# The flags' bits in DllCharacteristics (winnt.h: IMAGE_DLLCHARACTERISTICS_*).
declare -A wanted=([HIGH_ENTROPY_VA]=0x0020 [DYNAMIC_BASE]=0x0040 [NX_COMPAT]=0x0100)

# characteristics PROGRAM: its header's DllCharacteristics, in hexadecimal as objdump shows it.
characteristics() {
  "$objdump" -p "$1" | awk '$1 == "DllCharacteristics" && value == "" {value = $2} END {print value}'
}

# missing_flags VALUE: the names of the wanted flags that VALUE lacks, one a line, sorted.
missing_flags() {
  local name
  for name in "${!wanted[@]}"; do
    (( 0x$1 & ${wanted[$name]} )) || echo "$name"
  done | sort
}

rm -rf "$scratch"
mkdir -p "$scratch"

# The check itself: a program linked with each flag turned off lacks all three.
printf 'int main(void) { return 0; }\n' >"$scratch/plain.c"
x86_64-w64-mingw32-gcc-posix "$scratch/plain.c" -o "$scratch/plain.exe" \
  -Wl,--disable-dynamicbase,--disable-high-entropy-va,--disable-nxcompat ||
  fail "linking a program without the flags"
value=$(characteristics "$scratch/plain.exe")
[ "$(missing_flags "$value" | tr '\n' ' ')" = "DYNAMIC_BASE HIGH_ENTROPY_VA NX_COMPAT " ] ||
  fail "a program linked without the flags ($value) lacks only: $(missing_flags "$value")"
ok "a program linked without them lacks all three (DllCharacteristics $value)"

for program in vesperon.exe vesperon-query.exe vesperon-settime.exe; do
  [ -f "$tree/bin/$program" ] || fail "$tree/bin/$program is not built"
  value=$(characteristics "$tree/bin/$program")
  [ -n "$value" ] || fail "$program has no DllCharacteristics in its header"
  missing=$(missing_flags "$value")
  [ -z "$missing" ] || fail "$program (DllCharacteristics $value) lacks $(echo $missing)"
  ok "$program: DllCharacteristics $value: DYNAMIC_BASE, HIGH_ENTROPY_VA and NX_COMPAT"
done

# A shipped program names no folder of the machine that built it: OpenSSL's own folders
# (configuration, engines, modules), never read, are built in by name, and Windows would read a
# build machine's path as a folder at the drive's root that any user may make.
for program in vesperon.exe vesperon-query.exe vesperon-settime.exe; do
  "$strip" -o "$scratch/$program" "$tree/bin/$program"
  paths=$(strings -n 6 "$scratch/$program" | grep -E '(^|[" ])/[A-Za-z0-9._-]+/' || true)
  [ -z "$paths" ] || fail "$program names folders of the build machine: $(echo "$paths" | head -3)"
  ok "$program, stripped: no folder of the build machine"
done
rm -rf "$scratch"
