#!/usr/bin/env bash
# What each open host's front end costs per 1080p frame over the effect's own
# render, as `velmora render` runs it: build/bench/open_hosts_bench renders
# the GEGL operation in GEGL (float; with a property changed every frame, and
# with a new input every frame as well) and the frei0r mixer as MLT and
# GStreamer call it (8-bit), each frame paired with the command's render of
# the same frame at the same depth, so that both meet the same load; the
# repetitions of all three are shuffled among each other. Prints, as medians over the
# repetitions, each host's frame, the command's, and the host's overhead (the
# median of the pairs' ratios; the goal is under 10%), with the load average
# before and after: on a shared machine wall-clock figures are only as steady
# as the load.
#
#   scripts/bench-open-hosts.sh [--repetitions N] [--cores LIST] [--build DIR]
#
# --cores LIST runs it under `taskset -c LIST` (e.g. 0-5).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
repetitions=10
cores=""
build="$root/build"

usage() {
    sed -n '13,13p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit 2
}
while [ $# -gt 0 ]; do
    case "$1" in
        --repetitions) repetitions="$2"; shift 2 ;;
        --cores) cores="$2"; shift 2 ;;
        --build) build="$2"; shift 2 ;;
        -h|--help) usage ;;
        *) echo "bench-open-hosts: unknown option $1" >&2; usage ;;
    esac
done
[[ "$repetitions" =~ ^[1-9][0-9]*$ ]] ||
    { echo "bench-open-hosts: --repetitions takes a whole number from 1" >&2; exit 2; }

bench="$build/bench/open_hosts_bench"
if [ ! -x "$bench" ]; then
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$build" -j"$(nproc)" --target open_hosts_bench >/dev/null ||
        { echo "bench-open-hosts: could not build open_hosts_bench (scripts/install-deps.sh installs GEGL's and frei0r's headers)" >&2; exit 1; }
fi

pin=()
[ -n "$cores" ] && pin=(taskset -c "$cores")
json=$(mktemp)
trap 'rm -f "$json"' EXIT

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)${cores:+, pinned to cores $cores}"
"${pin[@]}" "$bench" --benchmark_repetitions="$repetitions" --benchmark_min_time=1 \
    --benchmark_enable_random_interleaving=true --benchmark_format=json >"$json"
echo "load average after:  $(cut -d' ' -f1-3 /proc/loadavg)"

python3 - "$json" <<'REPORT'
import json, statistics, sys

# Each repetition's medians: the host's frame, the command's frame beside it,
# and the median of the pairs' ratios as a percentage over the command's.
runs = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("run_type") == "iteration":
        runs.setdefault(b["run_name"], []).append(b)
hosts = {"BM_GeglOverFloatRender/new_input:0/manual_time": "GEGL, a property changed",
         "BM_GeglOverFloatRender/new_input:1/manual_time": "GEGL, a new input too",
         "BM_Frei0rOverEightBitRender/manual_time": "frei0r mixer, 8-bit"}
missing = [n for n in hosts if n not in runs]
if missing:
    sys.exit("bench-open-hosts: no times for " + ", ".join(missing))
print("%-25s %11s %15s   %s" % ("1080p frame (median)", "the host", "velmora render",
                                 "overhead (repetitions' range)"))
for n, label in hosts.items():
    r = runs[n]
    over = [x["overhead_pct"] for x in r]
    print("%-25s %8.1f ms %12.1f ms   %+5.1f %% (%+.1f to %+.1f)" %
          (label, statistics.median(x["host_ms"] for x in r),
           statistics.median(x["render_ms"] for x in r), statistics.median(over), min(over),
           max(over)))
print("%d repetitions of each" % min(len(r) for r in runs.values()))
REPORT
