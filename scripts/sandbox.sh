# Sourced. sandbox_start WORK HOME YEAR... makes a throw-away CA in WORK/certs and a home in HOME
# where the given SketchUp versions are installed, starts the test HTTPS server on 127.0.0.1
# serving WORK/root, and points the program at both. The server stops when the shell exits.
sandbox_start() {
    local source work=$1 home=$2 year port
    source=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
    shift 2
    bash "$source/tests/server/make_certs.sh" "$work/certs"
    for year in "$@"; do
        mkdir -p "$home/Program Files/SketchUp/SketchUp $year"
        mkdir -p "$home/AppData/Roaming/SketchUp/SketchUp $year/SketchUp/Plugins"
    done
    coproc SANDBOX_SERVER { exec /usr/bin/python3 "$source/tests/server/https_server.py" \
        --root "$work/root" --cert "$work/certs/server.pem" --key "$work/certs/server.key"; }
    read -r port <&"${SANDBOX_SERVER[0]}"
    trap 'kill $SANDBOX_SERVER_PID 2>/dev/null' EXIT
    export KELVORA_TOOLS_SERVER=https://127.0.0.1:$port
    export SSL_CERT_FILE=$work/certs/ca.pem
    export USERPROFILE=$home APPDATA=$home/AppData/Roaming PROGRAMFILES="$home/Program Files"
}
