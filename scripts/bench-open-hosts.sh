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
source "$(dirname "$0")/lib/bench-prologue.sh"
bench_option --repetitions repetitions 10
bench_option --cores cores ""
bench_option --build build "$root/build"
bench_parse "$@"
bench_whole --repetitions 1

bench="$build/bench/open_hosts_bench"
[ -x "$bench" ] || bench_build "$build" open_hosts_bench ||
    bench_fail "could not build open_hosts_bench (scripts/install-deps.sh installs GEGL's and frei0r's headers)"

json=$(mktemp)
trap 'rm -f "$json"' EXIT

bench_load before
"${pin[@]}" "$bench" --benchmark_repetitions="$repetitions" --benchmark_min_time=1 \
    --benchmark_enable_random_interleaving=true --benchmark_format=json >"$json"
bench_load after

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
