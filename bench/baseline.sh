#!/usr/bin/env bash
# The baseline: the same work as one installation, done with standard tools.
#   baseline.sh install [--parallel] [--durable] CA BASE_URL DATA_DEST ARCHIVE... -- FOLDER...
# Each archive is fetched once to a temporary file, unpacked with bsdtar, its top-level items
# replace the old ones in every Plugins folder (cp -a), and the temporary folder is removed. The
# archive kelvora_materials_online.zip is the data package: its folder goes into DATA_DEST.
# Archives are fetched one after the other, each by a curl of its own; with --parallel, all of
# them first by one `curl --parallel` (one connection, HTTP/2 streams where offered). With
# --durable, `sync -f` of the folders written last, so that the copies are on the disk when it
# ends, as the program's are.
set -euo pipefail
[ "$1" = install ] || { echo "usage: baseline.sh install [--parallel] [--durable] CA BASE_URL DATA_DEST ARCHIVE... -- FOLDER..." >&2; exit 2; }
shift
parallel=0 durable=0
[ "$1" = --parallel ] && { parallel=1; shift; }
[ "$1" = --durable ] && { durable=1; shift; }
ca=$1 base=$2 data_dest=$3
shift 3
archives=()
while [ "$1" != -- ]; do
    archives+=("$1")
    shift
done
shift
temps=()
for archive in "${archives[@]}"; do
    temps+=("$(mktemp -d)")
done
if [ $parallel = 1 ]; then
    fetch=()
    for i in "${!archives[@]}"; do
        fetch+=(-o "${temps[$i]}/archive.zip" "$base${archives[$i]}")
    done
    curl -fsS --parallel --parallel-max 16 --cacert "$ca" "${fetch[@]}"
fi
for i in "${!archives[@]}"; do
    archive=${archives[$i]} temp=${temps[$i]}
    if [ $parallel = 0 ]; then
        curl -fsS --cacert "$ca" -o "$temp/archive.zip" "$base$archive"
    fi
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
if [ $durable = 1 ]; then
    written=("$@")
    [ -d "$data_dest" ] && written+=("$data_dest")
    sync -f "${written[@]}"
fi
