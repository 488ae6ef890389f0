#!/usr/bin/env bash
# How a float frame with the default controls scales with the threads of the
# host's iterate suites and with the frame's size: `velmora bench` at 1, 2,
# 4, 8 threads and every core, at 960x540, 1920x1080, 3840x2160 and
# 7680x4320, printed as a Markdown table (median and floor in ms,
# median/floor, megapixels per second), with the load average before and
# after: on a shared machine the figures are only as steady as the load. It
# also names the system's transparent huge page mode: the host asks for huge
# pages for its worlds, and without them (mode "never") its vertical passes
# cost up to three times as much (docs/performance.md).
#
#   scripts/bench-scaling.sh [--sizes "WxH ..."] [--threads "N ..."] [--no-huge-pages]
#                            [--velmora PATH]
#
# --no-huge-pages runs velmora with transparent huge pages turned off for its
# process (prctl PR_SET_THP_DISABLE), as a machine without them would.
source "$(dirname "$0")/lib/bench-prologue.sh"
bench_option --sizes sizes "960x540 1920x1080 3840x2160 7680x4320"
bench_option --threads threads "1 2 4 8 0"
bench_option --velmora velmora "$root/build/velmora"
bench_flag --no-huge-pages without_huge_pages
bench_parse "$@"
no_huge=()
if [ -n "$without_huge_pages" ]; then
    # 41 is PR_SET_THP_DISABLE; the setting passes to the program exec'd.
    no_huge=(python3 -c 'import ctypes, os, sys
if ctypes.CDLL(None).prctl(41, 1, 0, 0, 0) != 0: sys.exit("bench-scaling: prctl(PR_SET_THP_DISABLE) refused")
os.execv(sys.argv[1], sys.argv[1:])')
fi
[ -x "$velmora" ] || bench_fail "$velmora is not built"

bench_load before
echo "transparent huge pages: $(cat /sys/kernel/mm/transparent_hugepage/enabled 2>/dev/null || echo "not offered by this system")${no_huge:+, turned off for velmora}"
echo
echo "| size | threads | median ms | floor ms | median/floor | megapixels/s |"
echo "|---|---:|---:|---:|---:|---:|"
for size in $sizes; do
    pixels=$(( ${size%x*} * ${size#*x} ))
    # About the same time per configuration: fewer frames the larger they are.
    frames=$(( 20000000 / pixels )); [ "$frames" -lt 3 ] && frames=3; [ "$frames" -gt 15 ] && frames=15
    for t in $threads; do
        "${no_huge[@]}" "$velmora" bench --size "$size" --frames "$frames" --threads "$t" --depth 32 --json |
            python3 -c 'import json, sys
d = json.load(sys.stdin)
print("| %dx%d | %d | %.1f | %.1f | %.2f | %.1f |" % (d["width"], d["height"], d["threads"], d["median_ms"],
      d["floor_ms"], d["ratio"], d["megapixels_per_second"]))'
    done
done
echo
bench_load after
