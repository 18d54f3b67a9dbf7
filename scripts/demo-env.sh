# Sourced by the run script: starts the demo HTTPS server on 127.0.0.1 with a fresh test CA, and
# points the program at it and at a sandbox home where SketchUp 2024 and 2025 are installed.
demo=$PWD/build/demo
rm -rf "$demo"
mkdir -p "$demo/root"
source build/default/build_info.sh
/usr/bin/python3 scripts/make_demo.py "$demo/root" "$KELVORA_TOOLS_PATH"
home=$demo/home
source scripts/sandbox.sh
sandbox_start "$demo" "$home" 2024 2025
echo "Demo server: $KELVORA_TOOLS_SERVER   sandbox home: $home"
