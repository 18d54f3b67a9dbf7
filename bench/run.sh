#!/usr/bin/env bash
# Measures `kelvora-tools install` and `uninstall` against the baseline doing the same work with
# standard tools (curl, bsdtar, cp -a, rm -rf; see baseline.sh), alternating the two in one run,
# and prints a table of medians, ratios and the program's peak memory.
#
#   bench/run.sh [--smoke] [--rounds N] [--cases NAME,...] [--out FILE]
#
# --smoke  tiny archives and one round: checks that the script works, measures nothing.
# --rounds timed runs of each command per case (default 7); the order alternates every round.
# --cases  only these cases (names as in the table).
# --out    also write the table to FILE.
# KELVORA_TOOLS names the program (default: build/default/app/kelvora-tools, built if missing);
# BENCH_DIR the working folder (default: build/bench). Needs hyperfine, bsdtar, curl and GNU time.
set -euo pipefail
cd "$(dirname "$0")/.."
source=$PWD

smoke=0 rounds=7 only="" out=""
while [ $# -gt 0 ]; do
    case $1 in
        --smoke) smoke=1 rounds=1 ;;
        --rounds) rounds=$2; shift ;;
        --cases) only=,$2, ; shift ;;
        --out) out=$2; shift ;;
        *) sed -n '2,13p' "$0" >&2; exit 2 ;;
    esac
    shift
done

source "$source/bench/common.sh"
bench_program
bench_need hyperfine bsdtar curl /usr/bin/time
bench_work "$source/build/bench" $smoke
scale=$((smoke ? 1024 : 1048576))
divisor=$((smoke ? 100 : 1))
busy_mb=$((smoke ? 8 : 1024))  # what the other process writes
bench_make_once "$scale $divisor $KELVORA_TOOLS_PATH" \
    /usr/bin/python3 "$source/bench/make_content.py" "$work/root" "$scale" "$divisor" \
    "$KELVORA_TOOLS_PATH"

home=$work/home
rm -rf "$home" "$work/tmp" "$work/results"
mkdir -p "$work/tmp" "$work/results"
years=(2019 2020 2021 2022 2023 2024 2025 2026)
source "$source/scripts/sandbox.sh"
sandbox_start "$work" "$home" "${years[@]}"
# Both sides make their temporary folders on the same file system as the Plugins folders.
export TMPDIR=$work/tmp
base_url=$KELVORA_TOOLS_SERVER$KELVORA_TOOLS_PATH
data_dest="$APPDATA/Kelvora Tools"

plugins() { echo "$home/AppData/Roaming/SketchUp/SketchUp $1/SketchUp/Plugins"; }
first_years() { local IFS=,; echo "${years[*]:0:$1}"; }

# name | operation | tool ids | versions | target: the highest program/baseline ratio allowed
# An installation is also timed against the baseline made durable (`sync -f` at its end). "busy"
# times the program right after another process wrote 1 GB to the same file system, left
# unflushed, against the same installation on a quiet disk.
cases=(
    "install 1 MB x1 after 1 GB written by another process|busy|bench_1mb|1|1.3"
    "install 1 MB x1|install|bench_1mb|1|0.5"
    "install 1 MB x4|install|bench_1mb|4|0.5"
    "install 1 MB x8|install|bench_1mb|8|0.5"
    "install 20 MB x1|install|bench_20mb|1|0.9"
    "install 20 MB x4|install|bench_20mb|4|0.9"
    "install 20 MB x8|install|bench_20mb|8|0.9"
    "install 200 MB x1|install|bench_200mb|1|0.9"
    "install 200 MB x4|install|bench_200mb|4|0.9"
    "install 200 MB x8|install|bench_200mb|8|0.9"
    "install 100 entries x4|install|bench_100_entries|4|1.0"
    "install 2000 entries x4|install|bench_2000_entries|4|1.0"
    "install 20000 entries x4|install|bench_20000_entries|4|0.9"
    "install 190000 entries x1|install|bench_190000_entries|1|1.0"
    "install 10 tools of 5 MB x4|install|$(echo bench_5mb_{0..9} | tr ' ' ,)|4|0.9"
    "install data package 100 MB|install|bench_data|1|0.9"
    "remove 20000 entries x8|remove|bench_20000_entries|8|1.1"
)
[ $smoke = 1 ] && echo "bench: smoke run, tiny archives: the times mean nothing"

# A removal needs the tool installed; one installation made by the program is the template.
template=$work/template
rm -rf "$template"
mkdir -p "$template"
echo "bench: installing the removal template"
"$program" install --years 2019 --tools bench_20000_entries >/dev/null
cp -a "$(plugins 2019)/." "$template/"

for spec in "${cases[@]}"; do
    IFS='|' read -r name operation ids count target <<<"$spec"
    [ -n "$only" ] && [[ $only != *",$name,"* ]] && continue
    echo "$name" >>"$work/results/cases.txt"  # each case must end with its row
done
for spec in "${cases[@]}"; do
    IFS='|' read -r name operation ids count target <<<"$spec"
    [ -n "$only" ] && [[ $only != *",$name,"* ]] && continue
    folders=()
    for year in "${years[@]:0:$count}"; do folders+=("$(plugins "$year")"); done
    archives=()
    IFS=, read -ra id_list <<<"$ids"
    for id in "${id_list[@]}"; do archives+=("$id.rbz"); done
    [ "$ids" = bench_data ] && archives+=(kelvora_materials_online.zip)

    all_plugins=("$home"/AppData/Roaming/SketchUp/*/SketchUp/Plugins)
    durable=""
    preparations=()
    if [ "$operation" = busy ]; then
        clear=$(quote bash "$source/bench/prepare.sh" clear "$data_dest" "${all_plugins[@]}")
        prepare=$clear
        mine=$(quote "$program" install --years "$(first_years "$count")" --tools "$ids")
        theirs=$mine
        # The other process's gigabyte is written after the folders are cleared and flushed.
        busy_prepare=$(quote bash -c "$clear && head -c ${busy_mb}M /dev/zero >$(quote "$work/tmp/busy")")
        quiet_prepare=$(quote bash -c "rm -f $(quote "$work/tmp/busy") && $clear")
    elif [ "$operation" = install ]; then
        prepare=$(quote bash "$source/bench/prepare.sh" clear "$data_dest" "${all_plugins[@]}")
        mine=$(quote "$program" install --years "$(first_years "$count")" --tools "$ids")
        theirs=$(quote bash "$source/bench/baseline.sh" install "$SSL_CERT_FILE" "$base_url" \
            "$data_dest" "${archives[@]}" -- "${folders[@]}")
        durable=$(quote bash "$source/bench/baseline.sh" install --durable "$SSL_CERT_FILE" \
            "$base_url" "$data_dest" "${archives[@]}" -- "${folders[@]}")
    else
        prepare=$(quote bash "$source/bench/prepare.sh" fill "$template" "${folders[@]}")
        mine=$(quote "$program" uninstall --years "$(first_years "$count")" --tools "$ids")
        targets=()
        for folder in "${folders[@]}"; do targets+=("$folder/$ids.rb" "$folder/$ids"); done
        theirs=$(quote rm -rf "${targets[@]}")
    fi
    # The program's output is checked once: a failing batch must not be timed as a fast one.
    eval "$prepare"
    if ! eval "$mine" >"$work/results/last.log"; then
        echo "bench: the program failed in case '$name':" >&2
        cat "$work/results/last.log" >&2
        exit 1
    fi
    safe=${name// /_}
    printf '%s\t%s\t%s\t%s\n' "$name" "$target" "$ids" "$count" >"$work/results/$safe.case"
    eval "$prepare"
    eval "/usr/bin/time -f %M -o $(quote "$work/results/$safe.rss") $mine" >/dev/null
    echo "bench: $name"
    for round in $(seq 1 "$rounds"); do
        if [ "$operation" = busy ]; then
            # Each command with its own preparation, in the order of the commands.
            runs=(--prepare "$busy_prepare" -n program "$mine"
                  --prepare "$quiet_prepare" -n baseline "$theirs")
            [ $((round % 2)) = 0 ] && runs=(--prepare "$quiet_prepare" -n baseline "$theirs"
                                             --prepare "$busy_prepare" -n program "$mine")
            hyperfine -N --style none --runs 1 --export-json "$work/results/$safe.$round.json" \
                "${runs[@]}" >/dev/null
            continue
        fi
        runs=(-n program "$mine" -n baseline "$theirs")
        [ -n "$durable" ] && runs+=(-n "durable baseline" "$durable")
        if [ $((round % 2)) = 0 ]; then
            runs=(-n baseline "$theirs" -n program "$mine")
            [ -n "$durable" ] && runs=(-n "durable baseline" "$durable" "${runs[@]}")
        fi
        hyperfine -N --style none --runs 1 --prepare "$prepare" \
            --export-json "$work/results/$safe.$round.json" "${runs[@]}" >/dev/null
    done
    rm -f "$work/tmp/busy"
done

args=("$work/results")
[ -n "$out" ] && args+=(--out "$out")
[ $smoke = 1 ] && args+=(--smoke)
/usr/bin/python3 "$source/bench/report.py" "${args[@]}" --rounds "$rounds" \
    --archives "$work/root$KELVORA_TOOLS_PATH"
