#!/usr/bin/env bash
# A sequence render against the disk: makes a half-float EXR foreground
# sequence (24 frames of 1920x1080 by default, a soft matte moving over a
# grainy plate) and a still background, then times `velmora render` over it
# and `oiiotool` merely reading and writing the same frames to the same output
# type, in one process each, and prints both times, their peak memory and the
# ratio. Each is run --runs times, alternately; the best time counts.
#
#   scripts/bench-sequence.sh [--frames N] [--size WxH] [--jobs N] [--cores LIST]
#                             [--runs N] [--keep DIR] [--velmora PATH] [-- RENDER-ARGS]
#
# --cores LIST runs both under `taskset -c LIST` (e.g. 0,1 for two cores).
# Arguments after -- go to velmora render (--working-space sRGB: every layer
# and frame converted; --raw: none).
source "$(dirname "$0")/lib/bench-prologue.sh"
bench_option --frames frames 24
bench_option --size size 1920x1080
bench_option --jobs jobs 1
bench_option --cores cores ""
bench_option --runs runs 2
bench_option --keep keep ""
bench_option --velmora velmora "$root/build/velmora"
bench_passes_on=1
bench_parse "$@"
set -- "${bench_rest[@]}"
bench_whole --frames 1
bench_whole --jobs 1
bench_whole --runs 1
bench_size --size
width=$bench_width
height=$bench_height

for tool in oiiotool /usr/bin/time; do
    command -v "$tool" >/dev/null || bench_fail "$tool is missing (scripts/install-deps.sh installs it)"
done
[ -x "$velmora" ] || bench_build "$root/build" velmora

if [ -n "$keep" ]; then
    work="$keep"
    mkdir -p "$work"
else
    work="$(mktemp -d)"
    trap 'rm -rf "$work"' EXIT
fi

# ------------------------------------------------------------------ frames
step=24
if [ ! -f "$work/fg.$(printf %04d "$frames").exr" ] || [ ! -f "$work/bg.exr" ]; then
    echo "making $frames frames of ${width}x${height} in $work" >&2
    # One soft matte, wider than a frame, that each frame cuts at its place.
    oiiotool --pattern constant:color=0 "$((width + step * frames))x$height" 1 \
        --fill:color=1 "$((width / 2))x$((height * 2 / 3))+$((width / 4))+$((height / 6))" \
        --blur 31x31 -d half -o "$work/matte.exr"
    oiiotool --frames "1-$frames" \
        --pattern fill:topleft=0.8,0.5,0.3:topright=0.2,0.6,0.9:bottomleft=0.1,0.3,0.2:bottomright=0.9,0.9,0.7 \
        "${width}x$height" 3 \
        --pattern "noise:type=gaussian:mean=0:stddev=0.02:seed={FRAME_NUMBER}" "${width}x$height" 3 \
        --add "$work/matte.exr" --cut "${width}x$height+{FRAME_NUMBER*$step}+0" \
        --chappend --chnames R,G,B,A --premult -d half --compression zip -o "$work/fg.#.exr"
    oiiotool --pattern fill:top=0.9,0.7,0.4:bottom=0.1,0.2,0.5 "${width}x$height" 3 \
        --pattern noise:type=gaussian:mean=0:stddev=0.03:seed=7 "${width}x$height" 3 \
        --add -d half --compression zip -o "$work/bg.exr"
fi

# ------------------------------------------------------------------ runs
# Runs the command; s and kb become its seconds and peak memory in KB.
timed() {
    /usr/bin/time -o "$work/time" -f '%e %M' "$@" >/dev/null 2>"$work/stderr" ||
        { echo "bench-sequence: failed: $*" >&2; cat "$work/stderr" >&2; exit 1; }
    read -r s kb < <(tail -n 1 "$work/time")
}

mkdir -p "$work/velmora" "$work/copy"
bench_load before
velmora_best="" velmora_peak="" copy_best="" copy_peak="" type=""
for ((run = 1; run <= runs; run++)); do
    rm -f "$work"/velmora/* "$work"/copy/*
    timed "${pin[@]}" "$velmora" render -f "$work/fg.####.exr" -b "$work/bg.exr" \
        -o "$work/velmora/v.####.exr" --frames "1-$frames" --jobs "$jobs" --quiet "$@"
    if [ -z "$velmora_best" ] || awk "BEGIN{exit !($s < $velmora_best)}"; then velmora_best=$s; fi
    if [ -z "$velmora_peak" ] || [ "$kb" -gt "$velmora_peak" ]; then velmora_peak=$kb; fi
    # oiiotool writes what velmora wrote: the same sample type.
    [ -n "$type" ] || type="$(oiiotool --info "$work/velmora/v.0001.exr" | sed -n 's/.* \([a-z0-9]*\) openexr$/\1/p')"
    [ -n "$type" ] || { echo "bench-sequence: cannot tell what velmora wrote" >&2; exit 1; }
    timed "${pin[@]}" oiiotool --frames "1-$frames" "$work/fg.#.exr" -d "$type" \
        -o "$work/copy/c.#.exr"
    if [ -z "$copy_best" ] || awk "BEGIN{exit !($s < $copy_best)}"; then copy_best=$s; fi
    if [ -z "$copy_peak" ] || [ "$kb" -gt "$copy_peak" ]; then copy_peak=$kb; fi
done
bench_load after

where="all cores"
[ -n "$cores" ] && where="cores $cores"
printf 'sequence: %d frames of %dx%d half RGBA EXR (zip) over a still background, %s\n' \
    "$frames" "$width" "$height" "$where"
printf '%-34s %7.2f s  %6.2f frames/s  peak %5d MB\n' "velmora render --jobs $jobs${*:+ $*}" \
    "$velmora_best" "$(awk "BEGIN{print $frames / $velmora_best}")" "$((velmora_peak / 1024))"
printf '%-34s %7.2f s  %6.2f frames/s  peak %5d MB\n' "oiiotool read and write ($type)" \
    "$copy_best" "$(awk "BEGIN{print $frames / $copy_best}")" "$((copy_peak / 1024))"
printf 'ratio velmora / oiiotool: %.2f\n' "$(awk "BEGIN{print $velmora_best / $copy_best}")"
