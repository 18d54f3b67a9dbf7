#!/usr/bin/env bash
# Sets the folders up before each timed run, outside the timing.
#   prepare.sh clear DATA_DEST FOLDER...   empties the Plugins folders, removes the data folder
#   prepare.sh fill TEMPLATE FOLDER...     makes each Plugins folder hold a copy of TEMPLATE
# Writes are flushed last, so that no run pays for the previous one's.
set -euo pipefail
mode=$1 arg=$2
shift 2
[ "$mode" = clear ] && rm -rf "$arg"
for folder in "$@"; do
    find "$folder" -mindepth 1 -delete
    [ "$mode" = fill ] && cp -a "$arg/." "$folder/"
done
sync
