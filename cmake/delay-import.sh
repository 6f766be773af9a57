#!/bin/sh
# delay-import.sh DLL OUT.a: a delay-load import library for the system DLL (crypt32, bcrypt,
# ...), from every function mingw-w64's own import library lib<DLL>.a names: linked before the
# ordinary one, it makes the DLL load at the first call of one of its functions instead of at
# the program's start.
set -eu
dll=$1 out=$2
lib=/usr/x86_64-w64-mingw32/lib/lib$dll.a
def=$out.def
{
  echo "LIBRARY $dll.dll"
  echo EXPORTS
  x86_64-w64-mingw32-nm "$lib" | awk '$2 == "I" && $3 ~ /^__imp_/ {sub(/^__imp_/, "", $3); print $3}' | sort -u
} >"$def"
x86_64-w64-mingw32-dlltool --input-def "$def" --output-delaylib "$out" --dllname "$dll.dll"
