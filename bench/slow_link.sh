#!/usr/bin/env bash
# Measures `kelvora-tools install` over an emulated slow link against two baselines, side by side
# in one run, and prints a table of medians, ratios and the link's physical limit.
#
#   bench/slow_link.sh [--smoke] [--rounds N] [--out FILE]
#
# --smoke  tiny archives and one round: checks that the script works, measures nothing.
# --rounds timed runs of each command per link (default 5); the order rotates every round.
# --out    also write the table to FILE.
#
# The link: nginx (HTTPS, HTTP/2 and HTTP/1.1, keep-alive, Range) in a network namespace of its
# own behind a veth pair whose rate tc's tbf sets, and bench/relay.py on 127.0.0.1 in front of it
# adding the round trip (this kernel has no netem). 12 tools (8 x 200 KB, 3 x 5 MB, 1 x 40 MB)
# go into SketchUp 2024 and 2025. Baseline (a) is bench/baseline.sh: curl, bsdtar and cp -a, one
# archive after the other; (b) the same with every archive fetched first by one `curl --parallel`.
# Then one run breaks the connection half-way through the 40 MB archive and reads nginx's log
# for the bytes sent again. Needs root; nginx comes from scripts/setup.sh.
# KELVORA_TOOLS names the program (default: build/default/app/kelvora-tools, built if missing);
# BENCH_DIR the working folder (default: build/bench-slow-link).
set -euo pipefail
cd "$(dirname "$0")/.."
source=$PWD

smoke=0 rounds=5 out=""
while [ $# -gt 0 ]; do
    case $1 in
        --smoke) smoke=1 rounds=1 ;;
        --rounds) rounds=$2; shift ;;
        --out) out=$2; shift ;;
        *) sed -n '2,20p' "$0" >&2; exit 2 ;;
    esac
    shift
done
[ "$(id -u)" = 0 ] || { echo "bench: needs root (a network namespace and tc)" >&2; exit 1; }

source "$source/bench/common.sh"
bench_program
bench_need hyperfine bsdtar curl /usr/bin/time ip tc nginx

bench_work "$source/build/bench-slow-link" $smoke
scale=$((smoke ? 1024 : 1048576))
tools_folder=$work/root${KELVORA_TOOLS_PATH%/}

make_tools() {
    /usr/bin/python3 - "$source/bench" "$tools_folder" "$scale" <<'PY'
import json, os, random, sys
sys.path.insert(0, sys.argv[1])
from make_content import make_tool, text_pool
folder, scale = sys.argv[2], int(sys.argv[3])
os.makedirs(folder, exist_ok=True)
rng = random.Random(2)
pool = text_pool(rng, 4 << 20)
tools = {f"slow_200k_{i}": (0.2, 20) for i in range(8)}
tools.update({f"slow_5mb_{i}": (5, 100) for i in range(3)})
tools["slow_40mb"] = (40, 400)
entries = []
for tool, (megabytes, count) in tools.items():
    make_tool(os.path.join(folder, tool + ".rbz"), tool, int(megabytes * scale), count, rng, pool)
    entries.append({"id": tool, "name": tool, "version": "1.0.0", "is_free": True,
                    "rbz_file": tool + ".rbz", "cleanup": {"plugins": [tool + ".rb", tool]}})
with open(os.path.join(folder, "kelvora-tools-list.json"), "w") as f:
    json.dump({"tools": entries}, f, indent=1)
PY
}
# The stamp names the tools made above and their seed: change it with them.
bench_make_once "$scale $KELVORA_TOOLS_PATH slow_200k x8, slow_5mb x3, slow_40mb; 2" make_tools
# A mixed order: small, medium and the large archive in the middle.
ids=(slow_200k_0 slow_200k_1 slow_200k_2 slow_200k_3 slow_5mb_0 slow_40mb slow_5mb_1 slow_200k_4
     slow_200k_5 slow_5mb_2 slow_200k_6 slow_200k_7)
archives=("${ids[@]/%/.rbz}")

bash "$source/tests/server/make_certs.sh" "$work/certs"
home=$work/home
rm -rf "$home" "$work/tmp" "$work/results"
mkdir -p "$work/tmp" "$work/results" "$work/nginx/temp"
for year in 2024 2025; do
    mkdir -p "$home/Program Files/SketchUp/SketchUp $year"
    mkdir -p "$home/AppData/Roaming/SketchUp/SketchUp $year/SketchUp/Plugins"
done
export TMPDIR=$work/tmp SSL_CERT_FILE=$work/certs/ca.pem
export USERPROFILE=$home APPDATA=$home/AppData/Roaming PROGRAMFILES="$home/Program Files"
folders=("$home"/AppData/Roaming/SketchUp/*/SketchUp/Plugins)

# The server's side of the link: a namespace with nginx, and its veth's rate.
ns=kelvora-bench
relay_pid=""
cleanup() {
    [ -n "$relay_pid" ] && kill "$relay_pid" 2>/dev/null
    [ -f "$work/nginx/nginx.pid" ] && kill "$(cat "$work/nginx/nginx.pid")" 2>/dev/null
    ip netns del $ns 2>/dev/null || true
}
trap cleanup EXIT
cleanup
ip netns add $ns
ip link add kb-cli type veth peer name kb-srv
ip link set kb-srv netns $ns
ip addr add 10.77.0.1/24 dev kb-cli
ip link set kb-cli up
ip netns exec $ns ip addr add 10.77.0.2/24 dev kb-srv
ip netns exec $ns ip link set kb-srv up
ip netns exec $ns ip link set lo up
cat >"$work/nginx/nginx.conf" <<CONF
user root;
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 256; }
http {
    log_format bench '\$request_uri \$status \$body_bytes_sent "\$http_range" \$server_protocol';
    access_log $work/nginx/access.log bench;
    client_body_temp_path $work/nginx/temp;
    types { application/json json; application/zip rbz; }
    sendfile on;
    keepalive_requests 10000;
    server {
        listen 10.77.0.2:443 ssl http2;
        ssl_certificate $work/certs/server.pem;
        ssl_certificate_key $work/certs/server.key;
        root $work/root;
    }
}
CONF
: >"$work/nginx/access.log"
ip netns exec $ns nginx -c "$work/nginx/nginx.conf" -p "$work/nginx"

sent_bytes() { ip netns exec $ns cat /sys/class/net/kb-srv/statistics/tx_bytes; }
# link RTT_MS RATE_MBIT [RESET_AT]: sets the rate on both ends (0: no limit) and starts a relay.
link() {
    local rtt=$1 rate=$2 port
    [ -n "$relay_pid" ] && kill "$relay_pid" 2>/dev/null && wait "$relay_pid" 2>/dev/null || true
    tc qdisc del dev kb-cli root 2>/dev/null || true
    ip netns exec $ns tc qdisc del dev kb-srv root 2>/dev/null || true
    if [ "$rate" != 0 ]; then
        tc qdisc add dev kb-cli root tbf rate "${rate}mbit" burst 64kb latency 100ms
        ip netns exec $ns tc qdisc add dev kb-srv root tbf rate "${rate}mbit" burst 64kb latency 100ms
    fi
    # What the link really carries at that rate: one archive fetched straight from nginx, its
    # bytes on the wire over the time they took.
    capacity=0
    if [ "$rate" != 0 ]; then
        local before timing
        before=$(sent_bytes)
        timing=$(curl -fsS -o /dev/null --cacert "$SSL_CERT_FILE" \
            --connect-to "localhost:443:10.77.0.2:443" \
            -w '%{time_starttransfer} %{time_total}' "https://localhost$KELVORA_TOOLS_PATH${archives[5]}")
        capacity=$(awk -v bytes=$(($(sent_bytes) - before)) -v t="$timing" \
            'BEGIN { split(t, p, " "); printf "%.0f", bytes * 8 / (p[2] - p[1]) }')
    fi
    local extra=()
    [ -n "${3:-}" ] && extra=(--reset-at "$3")
    coproc RELAY { exec /usr/bin/python3 "$source/bench/relay.py" 0 10.77.0.2 443 "$rtt" \
        --rate-mbit "$([ "$rate" = 0 ] && echo 1000 || echo "$rate")" "${extra[@]}"; }
    relay_pid=$RELAY_PID
    read -r port <&"${RELAY[0]}"
    export KELVORA_TOOLS_SERVER=https://127.0.0.1:$port
}

prepare=$(quote bash "$source/bench/prepare.sh" clear "$work/no-data" "${folders[@]}")
years=2024,2025
mine=$(quote "$program" install --years $years --tools "$(IFS=,; echo "${ids[*]}")")

# name | round trip ms | rate Mbit/s
links=("no delay|0|0" "40 ms RTT, 100 Mbit/s|40|100" "100 ms RTT, 20 Mbit/s|100|20")
[ $smoke = 1 ] && links=("40 ms RTT, 100 Mbit/s|40|100")
for spec in "${links[@]}"; do
    IFS='|' read -r name rtt rate <<<"$spec"
    link "$rtt" "$rate"
    base=$KELVORA_TOOLS_SERVER$KELVORA_TOOLS_PATH
    seq=$(quote bash "$source/bench/baseline.sh" install "$SSL_CERT_FILE" "$base" "$work/no-data" \
        "${archives[@]}" -- "${folders[@]}")
    par=$(quote bash "$source/bench/baseline.sh" install --parallel "$SSL_CERT_FILE" "$base" \
        "$work/no-data" "${archives[@]}" -- "${folders[@]}")
    safe=${name//[^a-zA-Z0-9]/_}
    # One checked run, which also counts the bytes on the wire and the peak memory.
    eval "$prepare"
    before=$(sent_bytes)
    if ! eval "/usr/bin/time -f %M -o $(quote "$work/results/$safe.rss") $mine" >"$work/results/last.log" 2>&1; then
        echo "bench: the program failed on '$name':" >&2
        cat "$work/results/last.log" >&2
        exit 1
    fi
    printf '%s\t%s\t%s\t%s\t%s\n' "$name" "$rtt" "$rate" "$(($(sent_bytes) - before))" \
        "$capacity" >"$work/results/$safe.case"
    echo "bench: $name"
    commands=(-n program "$mine" -n "(a) one by one" "$seq" -n "(b) curl --parallel" "$par")
    for round in $(seq 1 "$rounds"); do
        # The order rotates: each command runs first, second and third in turn.
        shift=$(( (round - 1) % 3 * 3 ))
        order=("${commands[@]:shift}" "${commands[@]:0:shift}")
        hyperfine -N --style none --runs 1 --prepare "$prepare" \
            --export-json "$work/results/$safe.$round.json" "${order[@]}" >/dev/null
    done
done

# A broken connection half-way through the 40 MB archive, at 100 ms and 20 Mbit/s (in the smoke
# run at 40 ms and 100 Mbit/s): installed in the same run, and only the missing bytes sent again.
reset_link=(100 20)
[ $smoke = 1 ] && reset_link=(40 100)
link "${reset_link[@]}" $((20 * scale))
eval "$prepare"
: >"$work/nginx/access.log"
start=$(date +%s.%N)
"$program" install --years $years --tools slow_40mb >"$work/results/reset.log" 2>&1 || {
    echo "bench: the program failed after the reset:" >&2; cat "$work/results/reset.log" >&2; exit 1; }
end=$(date +%s.%N)
cp "$work/nginx/access.log" "$work/results/reset.access"
echo "$start $end $(stat -c %s "$tools_folder/slow_40mb.rbz") ${reset_link[*]}" >"$work/results/reset.case"
link 0 0

args=("$work/results")
[ -n "$out" ] && args+=(--out "$out")
/usr/bin/python3 "$source/bench/slow_link_report.py" "${args[@]}" --rounds "$rounds"
