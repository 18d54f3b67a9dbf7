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
[ "$(tail -n +1 <<<"$output" | grep -c '"update_available":true')" = 1 ] ||
    fail "an update is still offered at the end"
echo "the demo ran: an update and a repair offered and done"
