#!/usr/bin/env bash
# scripts/run.sh as a newcomer runs it on a machine without a display, on an existing build: the
# demo home offers an update and a repair, and the demo ends with both done.
set -euo pipefail
source_dir=$1
output=$(cd "$source_dir" && env -u DISPLAY -u WAYLAND_DISPLAY KELVORA_DEMO_FRESH=1 \
    scripts/run.sh 2>&1)
fail() {
    echo "$1"
    echo "$output"
    exit 1
}
grep -q '"id":"kelvora_align".*"version":"1.1.0".*"update_available":true' <<<"$output" ||
    fail "the demo home does not start with an older Kelvora Align"
grep -q '"id":"kelvora_stairs".*"state":"partial"' <<<"$output" ||
    fail "the demo home does not start with Kelvora Stairs in part"
grep -q -- "--- Installing Kelvora Align (v1.2.0) ---" <<<"$output" || fail "upgrade did not update"
grep -q "^Verified: signed by Kelvora (root version 1)" <<<"$output" ||
    fail "the demo's tool list is not verified"
[ "$(tail -n +1 <<<"$output" | grep -c '"update_available":true')" = 1 ] ||
    fail "an update is still offered at the end"
# The repair made Kelvora Stairs whole: the last status has it installed in both versions, and
# its loader is back in 2025.
python3 - "$output" <<'PYTHON' || fail "the repair did not make Kelvora Stairs whole"
import json, sys
statuses = [line for line in sys.argv[1].splitlines() if line.startswith('[{"id"')]
stairs = next(t for t in json.loads(statuses[-1]) if t["id"] == "kelvora_stairs")
states = {v["year"]: v["state"] for v in stairs["installed"]}
sys.exit(0 if states == {2024: "installed", 2025: "installed"} else 1)
PYTHON
grep -q "^AppData/Roaming/SketchUp/SketchUp 2025/SketchUp/Plugins/kelvora_stairs.rb$" \
    <<<"$output" || fail "the loader of Kelvora Stairs is not back in 2025"
echo "the demo ran: an update and a repair offered and done"
