#!/usr/bin/env bash
# The thorough checks, beyond scripts/test.sh: the test suite under
# AddressSanitizer + UndefinedBehaviorSanitizer (in the fuzz preset's clang
# build, which the fuzzers then use) and under ThreadSanitizer,
# one end-to-end render under valgrind, every fuzzer for a bounded time, a
# sequence render killed and resumed over and over, the Windows build, and
# every build setting in a build of its own.
#
#   scripts/check.sh [section...]     sections: asan tsan valgrind fuzz soak windows options
#                                     (default: all, in that order)
#
# Every section asked for runs, even after one fails; the end is a table of
# the sections, passed or failed, with their times, and the exit code is 1 if
# any failed. Each section's output is kept in build-check/SECTION.log.
#
# Environment:
#   FUZZ_SECONDS   seconds per fuzz target (default 60)
#   JOBS           parallel build jobs, tests and fuzz targets (default: the
#                  number of cores)
#   VELMORA_FAULT_STRIDE   passed on to the fault sweep (default: every call)
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
JOBS=${JOBS:-$(nproc)}
FUZZ_SECONDS=${FUZZ_SECONDS:-60}

say() { printf '\n==== %s\n' "$*"; }

# ---------------------------------------------------------------- sanitizers
# The test presets carry the sanitizer options and suppression files
# (CMakePresets.json): every finding is fatal, leaks included. The sanitizer
# builds leave the Windows cross-build out: its module is not instrumented,
# so it is the normal build's, which the windows section checks. The only
# suppressions are for libraries the system provides uninstrumented (oneTBB,
# OpenImageIO): scripts/tsan.supp and scripts/lsan.supp say why.
#
# The ASan suite runs in the fuzz preset's build: clang with ASan and UBSan
# over the whole tree (and libFuzzer's coverage, which changes no result),
# so that the fuzz section needs no build of its own. GCC's ASan build (the
# asan preset) is the options section's.
asan_suite() {
    say "test suite under ASan + UBSan (clang, the fuzz preset's build)"
    cmake --preset fuzz >/dev/null
    cmake --build build-fuzz -j"$JOBS"
    local status=0
    # Left out here, and run by the other builds: Kdenlive and GIMP, which
    # load the instrumented plug-ins only with the sanitizer's run-time
    # preloaded, and then never finish starting (GIMP's Script-Fu and
    # plug-in queries wait for ever, Kdenlive takes minutes for its window).
    ctest --preset fuzz -j"$JOBS" -E '^([A-Za-z]+/)?(KdenliveOpenTest|GimpGeglTest)\.' || status=$?
    bash scripts/skipped-tests.sh build-fuzz
    return $status
}

tsan_suite() {
    say "test suite under TSan"
    cmake --preset tsan >/dev/null
    cmake --build build-tsan -j"$JOBS"
    local status=0
    # Left out here, and run by the other builds: the open hosts' tests run
    # gegl, melt, gst-launch, kdenlive and gimp, programs whose threads
    # ThreadSanitizer does not see (it reports their own libraries:
    # fontconfig, the loader), or
    # load the front ends with dlopen, whose thread-local state then lives in
    # storage glibc frees on another thread, which it takes for a race; and a
    # write cut short by a file-size limit, which the sanitizer's own writes
    # hit first.
    ctest --preset tsan -j"$JOBS" \
        -E '^([A-Za-z]+/)?(GeglOperationTest|Frei0rMixers?Test|Frei0rGstreamerTest|Frei0rPopupTest|OpenHostsReadmeTest|OpenHostBackgroundsTest|UsableSamplesFrontEndTest\.TheGeglOperation|KdenliveProjectTest|KdenliveOpenTest|GimpGeglTest)|^CliWrittenFilesTest.AFailedWriteNamesTheSystemsReason$' \
        || status=$?
    bash scripts/skipped-tests.sh build-tsan
    return $status
}

# ---------------------------------------------------------------- valgrind
# One whole frame end to end in an uninstrumented build: the velmora command
# rendering an example when the command exists, else the host tool.
valgrind_render() {
    say "one render under valgrind"
    command -v valgrind >/dev/null || { echo "valgrind is not installed"; return 1; }
    cmake --preset release >/dev/null
    cmake --build build -j"$JOBS"
    local vg=(valgrind --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite
              --show-leak-kinds=definite --track-origins=yes --quiet)
    if [ -x build/velmora ] && [ -f examples/foreground.png ] && [ -f examples/background.jpg ]; then
        local out
        out=$(mktemp -d)
        XDG_CONFIG_HOME="$out/config" "${vg[@]}" build/velmora render -q \
            -f examples/foreground.png -b examples/background.jpg -o "$out/frame.png"
        rm -rf "$out"
    else
        "${vg[@]}" build/host_demo build/Velmora.so >/dev/null
    fi
    echo "valgrind: clean"
}

# ---------------------------------------------------------------- fuzzing
# Each target runs for FUZZ_SECONDS from its corpus in fuzz/corpus/<target>,
# JOBS targets at once (each is one process on one core); new inputs go to a
# scratch corpus, crash inputs to build-fuzz/crashes/.
# Keep a crash input, once fixed, in fuzz/corpus/<target>/: every build's
# ctest replays those folders (FuzzCorpusReplay.<target>).
# fuzz_one TARGET: runs it, its output in build-fuzz/TARGET.log.
fuzz_one() {
    local target=$1 seeds="fuzz/corpus/$1" scratch="build-fuzz/corpus/$1"
    mkdir -p "$seeds" "$scratch"
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
        "build-fuzz/fuzz/$target" "$scratch" "$seeds" -max_total_time="$FUZZ_SECONDS" \
        -artifact_prefix="build-fuzz/crashes/$target-" -rss_limit_mb=4096 -print_final_stats=1 \
        >"build-fuzz/$target.log" 2>&1
}

# fuzz_wait PID:TARGET: waits for the run and shows what it did; fails as it did.
fuzz_wait() {
    local pid=${1%%:*} target=${1#*:} status=0 log
    wait "$pid" || status=$?
    log="build-fuzz/$target.log"
    echo "-- $target"
    grep -E "DONE|^stat::number_of_executed_units|^stat::peak_rss_mb" "$log" || true
    if [ "$status" -ne 0 ]; then
        tail -n 40 "$log"
        echo "$target: failed; the input is in build-fuzz/crashes/, the log in $log"
        return 1
    fi
}

fuzz_targets() {
    say "fuzzing, ${FUZZ_SECONDS}s per target"
    cmake --preset fuzz >/dev/null
    local targets=()
    for source in fuzz/*_fuzz.cpp; do targets+=("$(basename "$source" .cpp)"); done
    cmake --build build-fuzz -j"$JOBS" --target "${targets[@]}"
    mkdir -p build-fuzz/crashes
    local target failed=() running=() run
    for target in "${targets[@]}"; do
        fuzz_one "$target" &
        running+=("$!:$target")
        [ ${#running[@]} -ge "$JOBS" ] || continue
        fuzz_wait "${running[0]}" || failed+=("${running[0]#*:}")
        running=("${running[@]:1}")
    done
    for run in "${running[@]}"; do fuzz_wait "$run" || failed+=("${run#*:}"); done
    # Every target runs, so that one crash does not hide another's.
    [ ${#failed[@]} -eq 0 ] || { echo "fuzz targets that failed: ${failed[*]}"; return 1; }
}

# ---------------------------------------------------------------- build settings
# Every build setting a builder may pass, each configured in a folder of its
# own under build-options/, built, and checked with what that build makes.
# VELMORA_FUZZ=ON is the asan section's build (build-fuzz), and
# VELMORA_SANITIZE=thread the tsan section's.
#
#   serial-host     VELMORA_HOST_TBB=OFF          the test suite
#   no-cross        VELMORA_WINDOWS_CROSS=OFF     the test suite
#   web             VELMORA_WEB_DOMAIN, _HOME_URL the test suite, which reads them back
#   asan            VELMORA_SANITIZE=address,     the whole tree and its test suite
#                   GCC's (the asan preset,
#                   build-asan)
#   module-only     VELMORA_BUILD_STANDALONE=OFF  the module: the bytes of build/'s
#   host-api        VELMORA_HOST_API_HEADER, with the test suite's header of our
#                   own declarations: the module, the bytes of build/'s
#   wintest         ... and VELMORA_BUILD_WINTEST the native test program renders as build/'s
#   cross           the toolchain file by hand,   the module and test program: the
#   cross-pipl-gen    with pipl_gen built by      bytes of build/windows/, which the
#   cross-pipl-dir    VELMORA_HOST_CXX, from      windows tests check
#                     VELMORA_PIPL_GEN, or copied
#                     from VELMORA_PIPL_DIR
#   cross-host-api  the same with VELMORA_HOST_API_HEADER: the module, and
#                   the builder's probe run under Wine: its rows are the
#                   host's tables (scripts/host_api_tables.py compare)
# The modules link to the same bytes from the same sources, so a module-only
# build is checked by comparing it with the one the test suite checked.
options_dir() { printf '%s/build-options/%s' "$ROOT" "$1"; }

# Runs a step with its output in a log; on failure shows the log's end.
logged() {
    local log=$1
    shift
    "$@" >"$log" 2>&1 && return 0
    tail -n 40 "$log"
    echo "error: failed: $* (all of it in $log)" >&2
    return 1
}

options_configure() {
    local name=$1
    shift
    local dir
    dir=$(options_dir "$name")
    echo "-- $name: $*"
    mkdir -p "$dir"
    logged "$dir.configure.log" cmake --preset release -B "$dir" "$@" &&
        logged "$dir.build.log" cmake --build "$dir" -j"$JOBS"
}

options_ctest() {
    local log=$1
    shift
    logged "$log" ctest -j"$JOBS" --output-on-failure "$@" && grep -E 'tests passed' "$log"
}

options_suite() {
    local name=$1
    shift
    options_configure "$name" "$@" && options_ctest "$(options_dir "$name").ctest.log" --test-dir "$(options_dir "$name")"
}

same_file() {
    cmp -s "$1" "$2" || { echo "error: $1 differs from $2" >&2; return 1; }
}

# A build that makes a module alone: it must be the reference's bytes.
#   same_module NAME FILE REFERENCE SETTING...
same_module() {
    local name=$1 file=$2 reference=$3
    shift 3
    options_configure "$name" "$@" && same_file "$(options_dir "$name")/$file" "$reference"
}

# The Windows cross-build by hand: the module, and with "program" the test
# program too, must be the bytes the normal build cross-built.
#   cross_variant NAME module|program SETTING...
cross_variant() {
    local name=$1 what=$2
    shift 2
    local dir settings=(-DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" -DVELMORA_BUILD_STANDALONE=OFF)
    dir=$(options_dir "$name")
    [ "$what" = module ] || settings+=(-DVELMORA_BUILD_WINTEST=ON)
    options_configure "$name" "${settings[@]}" "$@" || return 1
    same_file "$dir/Velmora.aex" build/windows/Velmora.aex || return 1
    [ "$what" = module ] || same_file "$dir/velmora_wintest.exe" build/windows/velmora_wintest.exe
}

# The builder's check on a cross-built probe: run under Wine in a fresh
# prefix, its rows compared with the host's tables.
#   probe_rows_under_wine BUILD_DIR
probe_rows_under_wine() {
    local dir=$1 wine prefix status
    wine=$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)
    [ -x "$wine" ] || { echo "error: wine64 is not installed" >&2; return 1; }
    prefix=$(mktemp -d)
    WINEPREFIX=$prefix WINEDEBUG=-all timeout -k 10 300 "$wine" "$dir/velmora_host_api_probe.exe" \
        >"$dir/probe-rows.tsv" &&
        logged "$dir.compare.log" python3 scripts/host_api_tables.py compare tests/host_api "$dir/probe-rows.tsv" &&
        tail -n 1 "$dir.compare.log"
    status=$?
    WINEPREFIX=$prefix "$(dirname "$wine")/wineserver" -k >/dev/null 2>&1
    rm -rf "$prefix"
    return $status
}

# The test program's renders of a module, in a fresh folder; prints the folder.
wintest_renders() {
    local out
    out=$(mktemp -d)
    "$1" "$2" "$out" >/dev/null && echo "$out"
}

build_options() {
    say "build settings"
    local failed=0
    cmake --preset release >/dev/null
    cmake --build build -j"$JOBS" >/dev/null

    options_suite serial-host -DVELMORA_HOST_TBB=OFF || failed=1
    options_suite no-cross -DVELMORA_WINDOWS_CROSS=OFF || failed=1
    options_suite web -DVELMORA_WEB_DOMAIN=builds.example.org \
        -DVELMORA_HOME_URL=https://builds.example.org/velmora/?from=plugin || failed=1

    echo "-- asan: the asan preset, GCC's AddressSanitizer + UndefinedBehaviorSanitizer"
    mkdir -p build-options
    { logged build-options/asan.configure.log cmake --preset asan &&
        logged build-options/asan.build.log cmake --build build-asan -j"$JOBS" &&
        options_ctest build-options/asan.ctest.log --preset asan; } || failed=1

    local own_api="$ROOT/tests/host_api/own_declarations.h"
    same_module module-only Velmora.so build/Velmora.so -DVELMORA_BUILD_STANDALONE=OFF || failed=1
    same_module host-api Velmora.so build/Velmora.so -DVELMORA_HOST_API_HEADER="$own_api" || failed=1

    if options_configure wintest -DVELMORA_BUILD_STANDALONE=OFF -DVELMORA_BUILD_WINTEST=ON; then
        local ours theirs name
        ours=$(wintest_renders "$(options_dir wintest)/velmora_wintest" "$(options_dir wintest)/Velmora.so") &&
            theirs=$(wintest_renders build/velmora_wintest build/Velmora.so) || failed=1
        for name in report.txt exact8.raw exact32.raw linear8.raw linear32.raw; do
            same_file "$ours/$name" "$theirs/$name" || failed=1
        done
        rm -rf "$ours" "$theirs"
    else
        failed=1
    fi

    if [ -f build/windows/Velmora.aex ]; then
        cross_variant cross program || failed=1
        cross_variant cross-pipl-gen program -DVELMORA_PIPL_GEN="$ROOT/build/resources/pipl_gen" || failed=1
        cross_variant cross-pipl-dir program -DVELMORA_PIPL_DIR="$ROOT/build/resources" || failed=1
        { cross_variant cross-host-api module -DVELMORA_HOST_API_HEADER="$own_api" &&
            probe_rows_under_wine "$(options_dir cross-host-api)"; } || failed=1
    else
        echo "error: MinGW-w64 is not installed, so nothing was cross-built" >&2
        failed=1
    fi
    return $failed
}

# ---------------------------------------------------------------- soak
# A farm pre-empts renders with SIGKILL. A 200-frame sequence rendered with
# --jobs 4 is killed at random moments and resumed with --skip-existing until
# it completes, ten times over; each time every frame must equal a clean
# single-job run's bit for bit, and no temporary file may be left.
soak_killed_renders() {
    say "soak: renders killed with SIGKILL and resumed"
    cmake --preset release >/dev/null
    cmake --build build -j"$JOBS"
    local work
    work=$(mktemp -d)
    export XDG_CONFIG_HOME="$work/config"
    local velmora="$ROOT/build/velmora" frames=200 cycles=10
    (
        cd "$work"
        # Small frames, three different ones in turn, over a still background.
        oiiotool "$ROOT/examples/background.jpg" --resize 128x96 -o bg.png \
            "$ROOT/examples/foreground.png" --resize 96x72 -o small.png \
            --create 96x72 4 small.png --paste +0+0 -o v0.png \
            --create 96x72 4 small.png --paste +3+2 -o v1.png \
            --create 96x72 4 small.png --paste +7+1 -o v2.png
        for f in $(seq 1 $frames); do cp "v$((f % 3)).png" "$(printf 'fg.%04d.png' "$f")"; done
    )
    local render=("$velmora" render -f "$work/fg.####.png" -b "$work/bg.png" --frames "1-$frames" -q)
    mkdir "$work/clean"
    local t0 t1
    t0=$(date +%s%N)
    "${render[@]}" -o "$work/clean/o.####.exr"
    t1=$(date +%s%N)
    # Kills land anywhere from start-up to the end of a whole run.
    local run_ms=$(((t1 - t0) / 1000000))
    local kills=0 resumes=0 stale=0 cycle pid rc delay
    for cycle in $(seq 1 $cycles); do
        local out="$work/cycle$cycle"
        mkdir "$out"
        while :; do
            "${render[@]}" -o "$out/o.####.exr" --jobs 4 --skip-existing &
            pid=$!
            delay=$(((RANDOM * 32768 + RANDOM) % (run_ms + 1)))
            sleep "$(printf '%d.%03d' $((delay / 1000)) $((delay % 1000)))"
            kill -KILL "$pid" 2>/dev/null || true
            rc=0
            { wait "$pid"; } 2>/dev/null || rc=$?
            [ "$rc" -eq 0 ] && break
            if [ "$rc" -ne 137 ]; then
                echo "soak: cycle $cycle: the render exited $rc"
                rm -rf "$work"
                return 1
            fi
            kills=$((kills + 1))
            resumes=$((resumes + 1))
            # Killed while writing: the resume has to remove what it left.
            [ -z "$(find "$out" -name '.*.velmora-*' | head -n 1)" ] || stale=$((stale + 1))
        done
        local left
        left=$(find "$out" -name '.*.velmora-*' | wc -l)
        if [ "$left" -ne 0 ] || [ "$(find "$out" -name 'o.*.exr' | wc -l)" -ne $frames ] ||
            ! oiiotool --frames "1-$frames" "$work/clean/o.#.exr" "$out/o.#.exr" --fail 0 --diff \
                >"$work/diff.log" 2>&1; then
            grep -v PASS "$work/diff.log" | tail -n 20 || true
            echo "soak: cycle $cycle: $left temporary files left, or frames missing or different"
            rm -rf "$work"
            return 1
        fi
        rm -rf "$out"
    done
    rm -rf "$work"
    echo "soak: $cycles cycles of $frames frames: $kills kills ($stale while writing a frame)," \
        "$resumes resumes; every frame equal to the clean run's, no temporary file left"
}

# ==== BEGIN Windows section (owned by the Windows build) =====================
# The cross-built module (export table, resource description), the macOS
# bundle's files, and the Windows test program under Wine: it loads
# Velmora.aex, renders an 8-bit and a float frame that must match the Linux
# build's, and presses the website button. A skipped test is a failure here.
windows_build() {
    say "Windows build"
    cmake --preset release >/dev/null
    cmake --build build -j"$JOBS"
    local test log failed=0
    for test in windows_exports_test windows_resources_test windows_wine_test windows_installer_test \
        macos_bundle_test; do
        log=$(build/tests/$test 2>&1) || failed=1
        echo "$log" | grep -E '^\[ +(OK|FAILED|SKIPPED) +\]|Failure|Skipped|^linear frame' || true
        if echo "$log" | grep -q '^\[  SKIPPED \]'; then
            echo "error: $test skipped" >&2
            failed=1
        fi
    done
    return $failed
}
# ==== END Windows section =====================================================

sections=("$@")
[ ${#sections[@]} -gt 0 ] || sections=(asan tsan valgrind fuzz soak windows options)
for section in "${sections[@]}"; do
    case "$section" in
    asan | tsan | valgrind | fuzz | soak | windows | options) ;;
    *) echo "unknown section '$section' (asan tsan valgrind fuzz soak windows options)"; exit 2 ;;
    esac
done
# valgrind, clang 14 with its fuzzer runtime and Wine come from the same list
# as the build's own packages.
bash scripts/install-deps.sh

run_section() {
    case "$1" in
    asan) asan_suite ;;
    tsan) tsan_suite ;;
    valgrind) valgrind_render ;;
    fuzz) fuzz_targets ;;
    soak) soak_killed_renders ;;
    windows) windows_build ;;
    options) build_options ;;
    esac
}

source scripts/lib/stages.sh
STAGE_LOGS=build-check
for section in "${sections[@]}"; do
    stage "$section" run_section "$section"
done
if ! stages_report sections; then
    echo "check.sh: some sections failed"
    exit 1
fi
echo "check.sh: all sections passed"
