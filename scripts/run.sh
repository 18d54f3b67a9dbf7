#!/usr/bin/env bash
# Builds the program and runs it against a local demo server and a sandbox home.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default
source scripts/demo-env.sh
bin=build/default/app
echo "\$ kelvora-tools versions"
"$bin/kelvora-tools" versions
echo "\$ kelvora-tools tools"
"$bin/kelvora-tools" tools
echo "\$ kelvora-tools install --years 2024,2025 --tools kelvora_align,kelvora_materials"
"$bin/kelvora-tools" install --years 2024,2025 --tools kelvora_align,kelvora_materials
echo
echo "Installed into the sandbox home:"
(cd "$home" && find AppData -type f | sort)
