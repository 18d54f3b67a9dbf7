# Sourced by the run script: starts the demo HTTPS server on 127.0.0.1 with a fresh test CA, and
# points the program at it and at a sandbox home where SketchUp 2024 and 2025 are installed.
demo=$PWD/build/demo
rm -rf "$demo"
mkdir -p "$demo/root"
bash tests/server/make_certs.sh "$demo/certs"
/usr/bin/python3 scripts/make_demo.py "$demo/root"
home=$demo/home
for year in 2024 2025; do
    mkdir -p "$home/Program Files/SketchUp/SketchUp $year"
    mkdir -p "$home/AppData/Roaming/SketchUp/SketchUp $year/SketchUp/Plugins"
done
coproc DEMO_SERVER { exec /usr/bin/python3 tests/server/https_server.py --root "$demo/root" \
    --cert "$demo/certs/server.pem" --key "$demo/certs/server.key"; }
read -r port <&"${DEMO_SERVER[0]}"
trap 'kill $DEMO_SERVER_PID 2>/dev/null' EXIT
export KELVORA_TOOLS_SERVER=https://127.0.0.1:$port
export SSL_CERT_FILE=$demo/certs/ca.pem
export USERPROFILE=$home APPDATA=$home/AppData/Roaming PROGRAMFILES="$home/Program Files"
echo "Demo server: $KELVORA_TOOLS_SERVER   sandbox home: $home"
