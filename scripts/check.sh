#!/usr/bin/env bash
# The thorough checks, beyond scripts/test.sh: the test suite under
# AddressSanitizer + UndefinedBehaviorSanitizer and under ThreadSanitizer,
# one end-to-end render under valgrind, every fuzzer for a bounded time, and
# the Windows build.
#
#   scripts/check.sh [section...]     sections: asan tsan valgrind fuzz windows
#                                     (default: all, in that order)
#
# Environment:
#   FUZZ_SECONDS   seconds per fuzz target (default 60)
#   JOBS           parallel build jobs (default: the number of cores)
#   VELMORA_FAULT_STRIDE   passed on to the fault sweep (default: every call)
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
JOBS=${JOBS:-$(nproc)}
FUZZ_SECONDS=${FUZZ_SECONDS:-60}

say() { printf '\n==== %s\n' "$*"; }

# ---------------------------------------------------------------- sanitizers
# The test presets carry the sanitizer options and suppression files
# (CMakePresets.json): every finding is fatal, leaks included. The only
# suppressions are for libraries the system provides uninstrumented (oneTBB,
# OpenImageIO): scripts/tsan.supp and scripts/lsan.supp say why.
asan_suite() {
    say "test suite under ASan + UBSan"
    cmake --preset asan >/dev/null
    cmake --build build-asan -j"$JOBS"
    ctest --preset asan -j"$JOBS"
}

tsan_suite() {
    say "test suite under TSan"
    cmake --preset tsan >/dev/null
    cmake --build build-tsan -j"$JOBS"
    ctest --preset tsan -j"$JOBS"
}

# ---------------------------------------------------------------- valgrind
# One whole frame end to end in an uninstrumented build: the velmora command
# rendering an example when the command exists, else the host tool.
valgrind_render() {
    say "one render under valgrind"
    command -v valgrind >/dev/null || { echo "valgrind is not installed"; return 1; }
    cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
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
# Each target runs for FUZZ_SECONDS from its corpus in fuzz/corpus/<target>;
# new inputs go to a scratch corpus, crash inputs to build-fuzz/crashes/.
# Keep a crash input, once fixed, in fuzz/corpus/<target>/: every build's
# ctest replays those folders (FuzzCorpusReplay.<target>).
fuzz_targets() {
    say "fuzzing, ${FUZZ_SECONDS}s per target"
    cmake --preset fuzz >/dev/null
    local targets=()
    for source in fuzz/*_fuzz.cpp; do targets+=("$(basename "$source" .cpp)"); done
    cmake --build build-fuzz -j"$JOBS" --target "${targets[@]}"
    mkdir -p build-fuzz/crashes
    for target in "${targets[@]}"; do
        local seeds="fuzz/corpus/$target"
        local scratch="build-fuzz/corpus/$target"
        mkdir -p "$seeds" "$scratch"
        echo "-- $target"
        local log="build-fuzz/$target.log"
        local status=0
        ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
            "build-fuzz/fuzz/$target" "$scratch" "$seeds" -max_total_time="$FUZZ_SECONDS" \
            -artifact_prefix="build-fuzz/crashes/$target-" -rss_limit_mb=4096 -print_final_stats=1 \
            >"$log" 2>&1 ||
            status=$?
        grep -E "DONE|^stat::number_of_executed_units|^stat::peak_rss_mb" "$log" || true
        if [ "$status" -ne 0 ]; then
            tail -n 40 "$log"
            echo "$target: failed; the input is in build-fuzz/crashes/"
            return 1
        fi
    done
}

# ==== BEGIN Windows section (owned by the Windows build) =====================
# The cross-built module (export table, resource description), the macOS
# bundle's files, and the Windows test program under Wine: it loads
# Velmora.aex, renders an 8-bit and a float frame that must match the Linux
# build's, and presses the website button. A skipped test is a failure here.
windows_build() {
    say "Windows build"
    cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build build -j"$JOBS"
    local test log failed=0
    for test in windows_exports_test windows_resources_test windows_wine_test macos_bundle_test; do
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
[ ${#sections[@]} -gt 0 ] || sections=(asan tsan valgrind fuzz windows)
for section in "${sections[@]}"; do
    case "$section" in
    asan | tsan | valgrind | fuzz | windows) ;;
    *) echo "unknown section '$section' (asan tsan valgrind fuzz windows)"; exit 2 ;;
    esac
done
# valgrind, clang 14 with its fuzzer runtime and Wine come from the same list
# as the build's own packages.
bash scripts/install-deps.sh
for section in "${sections[@]}"; do
    case "$section" in
    asan) asan_suite ;;
    tsan) tsan_suite ;;
    valgrind) valgrind_render ;;
    fuzz) fuzz_targets ;;
    windows) windows_build ;;
    esac
done
say "all checks passed"
