#!/usr/bin/env bash
# A program of ours must start on a bare Windows: every DLL it imports is one of the system's.
set -euo pipefail
exe=$1
system="advapi32 bcrypt comctl32 crypt32 kernel32 msvcrt ntdll ole32 secur32 shell32 user32 ws2_32"
status=0
while read -r dll; do
    name=$(echo "${dll%.dll}" | tr 'A-Z' 'a-z')
    if [[ " $system " != *" $name "* ]]; then
        echo "$(basename "$exe") needs $dll, which Windows does not bring"
        status=1
    fi
done < <(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p')
exit $status
