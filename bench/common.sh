# Sourced by the benchmark scripts, from the source folder, with $source set to it.

# bench_program: sets $program from KELVORA_TOOLS (default: the default build's kelvora-tools,
# built when missing) and reads the server path of the build it comes from.
bench_program() {
    program=${KELVORA_TOOLS:-$source/build/default/app/kelvora-tools}
    if [ ! -x "$program" ]; then
        cmake --preset default >/dev/null
        cmake --build --preset default --target kelvora-tools
    fi
    source "$(dirname "$(dirname "$program")")/build_info.sh"
}

# bench_need TOOL...: stops when one of them is missing.
bench_need() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null || { echo "bench: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
    done
}

# bench_work DEFAULT SMOKE: sets $work to BENCH_DIR (or DEFAULT), "-smoke" added for a smoke run,
# made when missing and made absolute.
bench_work() {
    work=${BENCH_DIR:-$1}
    [ "$2" = 1 ] && work=$work-smoke
    mkdir -p "$work"
    work=$(cd "$work" && pwd)
}

# bench_make_once STAMP COMMAND...: makes $work/root anew with COMMAND unless it was last made
# under the same stamp (the maker, the scale, the tools): making the archives takes a while.
bench_make_once() {
    local stamp="$1 $(sha1sum <"$source/bench/make_content.py")"
    shift
    if [ "$(cat "$work/root/made" 2>/dev/null)" != "$stamp" ]; then
        echo "bench: making the archives in $work/root"
        rm -rf "$work/root"
        "$@"
        echo "$stamp" >"$work/root/made"
    fi
}

quote() { printf '%q ' "$@"; }
