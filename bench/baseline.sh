#!/usr/bin/env bash
# The baseline: the same work as one installation, done with standard tools.
#   baseline.sh install CA BASE_URL DATA_DEST ARCHIVE... -- PLUGINS_FOLDER...
# Each archive is fetched once to a temporary file, unpacked with bsdtar, its top-level items
# replace the old ones in every Plugins folder (cp -a), and the temporary folder is removed. The
# archive kelvora_materials_online.zip is the data package: its folder goes into DATA_DEST.
set -euo pipefail
[ "$1" = install ] || { echo "usage: baseline.sh install CA BASE_URL DATA_DEST ARCHIVE... -- FOLDER..." >&2; exit 2; }
ca=$2 base=$3 data_dest=$4
shift 4
archives=()
while [ "$1" != -- ]; do
    archives+=("$1")
    shift
done
shift
for archive in "${archives[@]}"; do
    temp=$(mktemp -d)
    curl -fsS --cacert "$ca" -o "$temp/archive.zip" "$base$archive"
    mkdir "$temp/x"
    bsdtar -xf "$temp/archive.zip" -C "$temp/x"
    if [ "$archive" = kelvora_materials_online.zip ]; then
        rm -rf "$data_dest/kelvora_materials_online"
        mkdir -p "$data_dest"
        cp -a "$temp/x/kelvora_materials_online" "$data_dest/"
    else
        items=("$temp"/x/*)
        names=("${items[@]##*/}")
        for folder in "$@"; do
            rm -rf "${names[@]/#/$folder/}"
            cp -a "${items[@]}" "$folder/"
        done
    fi
    rm -rf "$temp"
done
