#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test: once in a normal build, once under
# AddressSanitizer and UndefinedBehaviorSanitizer; then runs every fuzz target for its bounded
# time, and the bridge, batch and extraction tests under ThreadSanitizer; then builds for Windows
# (its libraries first, from Debian's sources, when they are not built yet) and runs the Windows
# tests under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
(cd tests/page && npm ci --no-audit --no-fund --loglevel=error)
(cd tests/tuf/peer && npm ci --no-audit --no-fund --loglevel=error)
scripts/windows-deps.sh
for preset in default asan fuzz tsan windows; do
    echo "=== $preset build"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset"
    ctest --preset "$preset"
done
