#!/usr/bin/env bash
# Builds what the demo needs and runs it against a local demo server and a sandbox home where
# SketchUp 2024 and 2025 are installed: the window when there is a display, kelvora-tools
# otherwise. The build and the home are kept between runs; see scripts/demo-env.sh for
# KELVORA_DEMO_FRESH and KELVORA_DEMO_SERVER.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset default >/dev/null
targets=(kelvora-tools kelvora-publish)
display=${DISPLAY:-}${WAYLAND_DISPLAY:-}
[ -n "$display" ] && targets+=(kelvora-tools-manager kelvora-webview kelvora_page)
cmake --build --preset default --target "${targets[@]}"
source scripts/demo-env.sh
bin=$program
if [ -n "$display" ]; then
    echo "Opening Kelvora Tools Manager; close its window to end the demo."
    "$bin/kelvora-tools-manager"
    echo
    echo "Files in the sandbox home:"
    (cd "$home" && find AppData -type f | sort)
    exit 0
fi
echo "No display: running kelvora-tools instead of the window."
echo "\$ kelvora-tools status"
"$bin/kelvora-tools" status
echo "\$ kelvora-tools upgrade"
"$bin/kelvora-tools" upgrade
echo "\$ kelvora-tools install --years 2024,2025 --tools kelvora_stairs,kelvora_materials"
"$bin/kelvora-tools" install --years 2024,2025 --tools kelvora_stairs,kelvora_materials
echo "\$ kelvora-tools status"
"$bin/kelvora-tools" status
echo
echo "Files in the sandbox home:"
(cd "$home" && find AppData -type f | sort)
