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
source "$(dirname "$0")/lib/bench-prologue.sh"
bench_option --size size 1920x1080
bench_option --depth depth 32
bench_option --frames frames 15
bench_option --threads threads 0
bench_option --rounds rounds 5
bench_option --cores cores ""
bench_option --build build "$root/build"
bench_parse "$@"
bench_whole --frames 1
bench_whole --rounds 1
bench_whole --threads 0
bench_size --size
bench_one_of --depth 8 32

if [ ! -x "$build/velmora" ] || [ ! -x "$build/bench/velmora_peer" ]; then
    bench_build "$build" velmora velmora_plugin velmora_peer ||
        bench_fail "could not build velmora_peer (scripts/install-deps.sh installs libopencv-dev)"
fi

median_of() {
    python3 -c 'import json, sys; print("%.3f" % json.loads(sys.stdin.read())["median_ms"])'
}

bench_load before
velmora_times=()
peer_times=()
for round in $(seq 1 "$rounds"); do
    v=$("${pin[@]}" "$build/velmora" bench --size "$size" --frames "$frames" --threads "$threads" --depth "$depth" --json | median_of)
    p=$("${pin[@]}" "$build/bench/velmora_peer" --size "$size" --frames "$frames" --threads "$threads" --depth "$depth" --json | median_of)
    velmora_times+=("$v")
    peer_times+=("$p")
    echo "round $round: velmora $v ms, peer $p ms"
done
bench_load after
python3 - "$size" "$depth" "$threads" "${velmora_times[*]}" "${peer_times[*]}" <<'EOF'
import statistics
import sys

size, depth, threads = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
velmora = statistics.median(float(t) for t in sys.argv[4].split())
peer = statistics.median(float(t) for t in sys.argv[5].split())
print(f"{size}, {'float' if depth == 32 else '8-bit'}, {'every core' if threads == 0 else str(threads) + ' threads'}: "
      f"velmora {velmora:.2f} ms, peer {peer:.2f} ms, peer/velmora {peer / velmora:.2f}")
EOF
