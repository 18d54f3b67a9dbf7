#!/usr/bin/env bash
# The test server and the Wine prefix for the Windows test programs, which cannot start a Linux
# program themselves. "start DIR" makes the test CA under DIR/certs, starts the server on DIR/root
# (its port in DIR/port) and one for each certificate that must be refused (othername, untrusted,
# expired: their ports in DIR/port-NAME), makes the Wine prefix of $WINEPREFIX if it is missing
# and keeps a wine server running for the tests that follow; "stop DIR" ends them all.
set -euo pipefail
action=$1
dir=$2
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
case $action in
start)
    rm -rf "$dir"
    mkdir -p "$dir/root"
    "$source_dir/tests/server/make_certs.sh" "$dir/certs"
    : >"$dir/pid"
    # serve CERT PORT_FILE: a server with that certificate, its port written once it listens.
    serve() {
        mkfifo "$2.new"
        python3 "$source_dir/tests/server/https_server.py" --root "$dir/root" \
            --cert "$dir/certs/$1.pem" --key "$dir/certs/$1.key" \
            --log "$dir/requests.log" >"$2.new" 2>"$dir/server-$1.log" &
        echo $! >>"$dir/pid"
        # The server writes its port once it listens; the read ends there, or at the pipe's end
        # when it ends first. A minute only turns a hang into a failure.
        local port=""
        read -r -t 60 port <"$2.new" || true
        rm -f "$2.new"
        [ -n "$port" ] || { echo "the $1 server did not start" >&2; cat "$dir/server-$1.log" >&2; exit 1; }
        echo "$port" >"$2"
    }
    serve server "$dir/port"
    for cert in othername untrusted expired; do
        serve "$cert" "$dir/port-$cert"
    done
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        # Without 32-bit Wine, wineboot fails on syswow64 yet makes a prefix that serves.
        /usr/lib/wine/wine64 wineboot -i >"$dir/wineboot.log" 2>&1 || true
        /usr/lib/wine/wineserver -w  # the registry is on disk once the wine server has ended
        [ -f "$WINEPREFIX/system.reg" ] || { cat "$dir/wineboot.log" >&2; exit 1; }
    fi
    # Each program started under Wine then takes a fifth of a second instead of one and a half.
    /usr/lib/wine/wineserver -p </dev/null >/dev/null 2>&1 || true  # one may be running already
    # The first program starts Wine's own services, which stay and keep its output open: started
    # here with nowhere to write, so that no test's output stays open after the test.
    /usr/lib/wine/wine64 cmd.exe /c exit </dev/null >/dev/null 2>&1
    ;;
stop)
    [ -f "$dir/pid" ] && kill $(cat "$dir/pid") 2>/dev/null || true
    /usr/lib/wine/wineserver -k 2>/dev/null || true
    ;;
esac
