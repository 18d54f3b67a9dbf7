#!/usr/bin/env bash
# Builds the program and runs it against a local demo server and a sandbox home where SketchUp
# 2024 and 2025 are installed: the window when there is a display, kelvora-tools otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default
source scripts/demo-env.sh
bin=build/default/app
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "Opening Kelvora Tools Manager; close its window to end the demo."
    "$bin/kelvora-tools-manager"
    echo
    echo "Files in the sandbox home:"
    (cd "$home" && find AppData -type f | sort)
    exit 0
fi
echo "No display: running the installation through kelvora-tools instead of the window."
echo "\$ kelvora-tools versions"
"$bin/kelvora-tools" versions
echo "\$ kelvora-tools tools"
"$bin/kelvora-tools" tools
echo "\$ kelvora-tools install --years 2024,2025 --tools kelvora_align,kelvora_materials"
"$bin/kelvora-tools" install --years 2024,2025 --tools kelvora_align,kelvora_materials
echo
echo "Files in the sandbox home:"
(cd "$home" && find AppData -type f | sort)
