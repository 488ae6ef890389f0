#!/usr/bin/env bash
# The plug-in beside its peer: `velmora bench` (the default controls) and
# `velmora_peer` (the same frame written with OpenCV, bench/peer_opencv.cpp)
# at one size, depth and thread count, run alternately in one go so that both
# see the same machine, each round's median frame time kept.
# Prints every round, the median of the rounds, and peer/velmora (above 1 the
# plug-in is the faster), with the load average before and after: on a shared
# machine wall-clock figures are only as steady as the load.
#
#   scripts/bench-peer.sh [--size WxH] [--depth 8|32] [--frames N] [--threads N]
#                         [--rounds N] [--cores LIST] [--build DIR]
#
# --cores LIST runs both under `taskset -c LIST` (e.g. 0-3).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
size=1920x1080
depth=32
frames=15
threads=0
rounds=5
cores=""
build="$root/build"

usage() {
    sed -n '10,11p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit 2
}
while [ $# -gt 0 ]; do
    case "$1" in
        --size) size="$2"; shift 2 ;;
        --depth) depth="$2"; shift 2 ;;
        --frames) frames="$2"; shift 2 ;;
        --threads) threads="$2"; shift 2 ;;
        --rounds) rounds="$2"; shift 2 ;;
        --cores) cores="$2"; shift 2 ;;
        --build) build="$2"; shift 2 ;;
        -h|--help) usage ;;
        *) echo "bench-peer: unknown option $1" >&2; usage ;;
    esac
done
[[ "$frames" =~ ^[1-9][0-9]*$ && "$rounds" =~ ^[1-9][0-9]*$ && "$threads" =~ ^[0-9]+$ ]] ||
    { echo "bench-peer: --frames and --rounds take whole numbers from 1, --threads from 0" >&2; exit 2; }
[[ "$size" =~ ^[1-9][0-9]*x[1-9][0-9]*$ ]] || { echo "bench-peer: --size takes WxH" >&2; exit 2; }
[[ "$depth" == 8 || "$depth" == 32 ]] || { echo "bench-peer: --depth takes 8 or 32" >&2; exit 2; }

if [ ! -x "$build/velmora" ] || [ ! -x "$build/bench/velmora_peer" ]; then
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$build" -j"$(nproc)" --target velmora velmora_plugin velmora_peer >/dev/null ||
        { echo "bench-peer: could not build velmora_peer (scripts/install-deps.sh installs libopencv-dev)" >&2; exit 1; }
fi

pin=()
[ -n "$cores" ] && pin=(taskset -c "$cores")
median_of() {
    python3 -c 'import json, sys; print("%.3f" % json.loads(sys.stdin.read())["median_ms"])'
}

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)${cores:+, pinned to cores $cores}"
velmora_times=()
peer_times=()
for round in $(seq 1 "$rounds"); do
    v=$("${pin[@]}" "$build/velmora" bench --size "$size" --frames "$frames" --threads "$threads" --depth "$depth" --json | median_of)
    p=$("${pin[@]}" "$build/bench/velmora_peer" --size "$size" --frames "$frames" --threads "$threads" --depth "$depth" --json | median_of)
    velmora_times+=("$v")
    peer_times+=("$p")
    echo "round $round: velmora $v ms, peer $p ms"
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
python3 - "$size" "$depth" "$threads" "${velmora_times[*]}" "${peer_times[*]}" <<'EOF'
import statistics
import sys

size, depth, threads = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
velmora = statistics.median(float(t) for t in sys.argv[4].split())
peer = statistics.median(float(t) for t in sys.argv[5].split())
print(f"{size}, {'float' if depth == 32 else '8-bit'}, {'every core' if threads == 0 else str(threads) + ' threads'}: "
      f"velmora {velmora:.2f} ms, peer {peer:.2f} ms, peer/velmora {peer / velmora:.2f}")
EOF
