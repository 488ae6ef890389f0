#!/usr/bin/env bash
# Where a frame's time goes: profiles `velmora bench` and prints each kernel's
# share, the host's iterate engine, its other passes (composites, copies,
# fills and clears, layers in and out), scheduling and memory traffic (page
# faults and first-touch clearing), as a Markdown table.
#
#   scripts/bench-profile.sh [--size WxH] [--frames N] [--threads N] [--depth 8|32]
#                            [--tool perf|callgrind] [--velmora PATH]
#
# perf samples the CPU clock of every thread (a software event: it works where
# the hardware counters are not exposed, as in most virtual machines), so the
# shares are of CPU time, waiting workers included. callgrind counts
# instructions instead, steady from run to run however loaded the machine is,
# but blind to memory stalls; valgrind runs threads one at a time, so use it
# with --threads 1. Samples outside the frames (start-up, the synthetic
# layers, the floor's passes) are left out of the shares.
source "$(dirname "$0")/lib/bench-prologue.sh"
bench_option --size size 1920x1080
bench_option --frames frames 20
bench_option --threads threads 0
bench_option --depth depth 32
bench_option --tool tool perf
bench_option --velmora velmora "$root/build/velmora"
bench_parse "$@"
bench_one_of --tool perf callgrind
case "$tool" in
    perf) command -v perf >/dev/null || bench_fail "perf is missing (scripts/install-deps.sh installs linux-perf)" ;;
    callgrind) command -v valgrind >/dev/null || bench_fail "valgrind is missing" ;;
esac
[ -x "$velmora" ] || bench_fail "$velmora is not built"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
bench=("$velmora" bench --size "$size" --frames "$frames" --threads "$threads" --depth "$depth")

bench_load before
if [ "$tool" = perf ]; then
    perf record -q -e cpu-clock -F 2000 -o "$work/perf.data" -- "${bench[@]}" >"$work/bench.txt"
    perf report -i "$work/perf.data" --stdio --no-children --percent-limit 0 -F overhead,dso,sym \
        2>/dev/null | sed -n 's/^ *\([0-9.]*\)%  *\([^ ]*\)  *\[\(.\)\] \(.*\)$/\1\t\2\t\4/p' >"$work/rows.tsv"
else
    valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" "${bench[@]}" >"$work/bench.txt" 2>/dev/null
    callgrind_annotate --threshold=100 "$work/cg.out" 2>/dev/null |
        sed -n 's/^ *\([0-9,]*\) ([ 0-9.]*%)  *[^:]*:\(.*\) \[\(.*\)\]$/\1\t\3\t\2/p' | tr -d , >"$work/rows.tsv"
fi

bench_load after
cat "$work/bench.txt"
echo
python3 - "$work/rows.tsv" "$tool" "$frames" <<'EOF'
import re
import sys

outside = re.compile(r"Synthetic|sinf|cosf|sincos|hypot|PassMs|_dl_|do_lookup|dl_relocate|check_match|"
                     r"strcmp|RunBench|gdcm|hwy::|_dl_start|elf_")
rules = [
    ("libm's pow (the gamma kernels', and SmartRender's closing gamma)", re.compile(r"pow|exp1|log_inline")),
    ("host: iterate engine (Generic, Float, their blocks)",
     re.compile(r"IterateEngine::(Generic|Float|ForBlocks)|HandedOverBody|start_for")),
    ("host: transfer_rect (the wrap's and the matte's composites)", re.compile(r"CompositeAs|MaskRow|Transfer")),
    ("host: copies, fills and clears of worlds", re.compile(r"WorldStore::Copy|FillRows|ClearInParallel|Fill")),
    ("host: layers in, output out (render protocol)", re.compile(r"PutRow|ReadOutput|ForRows|Image::|RenderLayer")),
    ("scheduling (oneTBB, yielding, switches)",
     re.compile(r"tbb|sched|switch|futex|schedule|pick_next|enqueue|dequeue|update_curr|native_queued|_raw_spin")),
    ("memory (page faults, first-touch clearing)",
     re.compile(r"page|fault|alloc|clear_|mm_|memcg|lru|zap|vma|pte|pmd|folio|rmqueue|mtree|list_del|munmap|mmap")),
]
shares = {}
kernels = {}
total = 0.0
for line in open(sys.argv[1]):
    parts = line.rstrip("\n").split("\t")
    if len(parts) != 3:
        continue
    value, dso, symbol = float(parts[0]), parts[1], parts[2]
    if outside.search(symbol):
        continue
    total += value
    if dso.endswith("Velmora.so") or "Velmora.so" in dso:
        # The block passes are templates inside an anonymous namespace: their
        # name is what follows it, with the instruction set among the arguments.
        name = symbol.replace("(anonymous namespace)::", "")
        name = re.sub(r"\(.*", "", name).strip() or "(unnamed code of the module)"
        kernels[name] = kernels.get(name, 0.0) + value
        continue
    for label, pattern in rules:
        if pattern.search(symbol) or pattern.search(dso):
            shares[label] = shares.get(label, 0.0) + value
            break
    else:
        shares["other"] = shares.get("other", 0.0) + value
if total <= 0:
    sys.exit("bench-profile: no samples inside the frames")
# callgrind's counts are instructions: each row also gets its count per
# frame (the warm-up frame is counted with the timed ones).
per_frame = int(sys.argv[3]) + 1 if sys.argv[2] == "callgrind" else 0
head = "| where | share |" + (" instructions per frame |" if per_frame else "")
print(head)
print("|---|---:|" + ("---:|" if per_frame else ""))
def row(label, value):
    line = f"| {label} | {100 * value / total:.1f} % |"
    if per_frame:
        line += f" {value / per_frame / 1e6:.1f} M |"
    print(line)
for name, value in sorted(kernels.items(), key=lambda kv: -kv[1]):
    if value / total >= 0.001:
        row(f"kernel {name}", value)
row("all kernels", sum(kernels.values()))
for label, _ in rules + [("other", None)]:
    if label in shares:
        row(label, shares[label])
if per_frame:
    row("all", total)
EOF
