#!/usr/bin/env bash
# How a float frame with the default controls scales with the threads of the
# host's iterate suites and with the frame's size: `velmora bench` at 1, 2,
# 4, 8 threads and every core, at 960x540, 1920x1080, 3840x2160 and
# 7680x4320, printed as a Markdown table (median and floor in ms,
# median/floor, megapixels per second), with the load average before and
# after: on a shared machine the figures are only as steady as the load. It
# also names the system's transparent huge page mode: the host asks for huge
# pages for its worlds, and without them (mode "never") every vertical pass
# costs two to three times as much (docs/performance.md).
#
#   scripts/bench-scaling.sh [--sizes "WxH ..."] [--threads "N ..."] [--velmora PATH]
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
sizes="960x540 1920x1080 3840x2160 7680x4320"
threads="1 2 4 8 0"
velmora="$root/build/velmora"
while [ $# -gt 0 ]; do
    case "$1" in
        --sizes) sizes="$2"; shift 2 ;;
        --threads) threads="$2"; shift 2 ;;
        --velmora) velmora="$2"; shift 2 ;;
        *) sed -n '9p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2 ;;
    esac
done
[ -x "$velmora" ] || { echo "bench-scaling: $velmora is not built" >&2; exit 1; }

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "transparent huge pages: $(cat /sys/kernel/mm/transparent_hugepage/enabled 2>/dev/null || echo "not offered by this system")"
echo
echo "| size | threads | median ms | floor ms | median/floor | megapixels/s |"
echo "|---|---:|---:|---:|---:|---:|"
for size in $sizes; do
    pixels=$(( ${size%x*} * ${size#*x} ))
    # About the same time per configuration: fewer frames the larger they are.
    frames=$(( 20000000 / pixels )); [ "$frames" -lt 3 ] && frames=3; [ "$frames" -gt 15 ] && frames=15
    for t in $threads; do
        "$velmora" bench --size "$size" --frames "$frames" --threads "$t" --depth 32 --json |
            python3 -c 'import json, sys
d = json.load(sys.stdin)
print("| %dx%d | %d | %.1f | %.1f | %.2f | %.1f |" % (d["width"], d["height"], d["threads"], d["median_ms"],
      d["floor_ms"], d["ratio"], d["megapixels_per_second"]))'
    done
done
echo
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
