# Sourced by the bench-*.sh scripts: their options, their usage, the build
# they time, and the load-average lines that say how steady the figures are.
#
# A script declares its options, then parses its arguments:
#
#   source "$(dirname "$0")/lib/bench-prologue.sh"
#   bench_option --frames frames 24     # --frames N, kept in $frames (24 if not given)
#   bench_flag --no-huge-pages no_huge  # $no_huge is 1 when given, else empty
#   bench_parse "$@"
#
# -h and --help print the usage, which is the script's head comment from its
# "#   scripts/..." line on; an unknown option prints it too, on stderr, and
# exits 2. With bench_passes_on=1 set before bench_parse, what follows -- is
# left in bench_rest. A --cores LIST option becomes $pin, the prefix that
# runs a program on those cores (taskset).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
bench_name=$(basename "$0" .sh)
bench_passes_on=""
bench_rest=()
pin=()
declare -A bench_values=() bench_flags=()

# bench_option OPTION VARIABLE DEFAULT: OPTION takes a value, kept in VARIABLE.
bench_option() {
    bench_values[$1]=$2
    printf -v "$2" '%s' "$3"
}

# bench_flag OPTION VARIABLE: VARIABLE is 1 when OPTION is given, else empty.
bench_flag() {
    bench_flags[$1]=$2
    printf -v "$2" '%s' ""
}

bench_usage() {
    awk 'NR > 1 && !/^#/ { exit } /^#   scripts\// { shown = 1 } shown' "$0" | sed 's/^# \{0,1\}//'
}

# A request the script cannot take: the reason, the usage, exit 2.
bench_refuse() {
    echo "$bench_name: $*" >&2
    bench_usage >&2
    exit 2
}

# What stops the script once it has started: the reason, exit 1.
bench_fail() {
    echo "$bench_name: $*" >&2
    exit 1
}

bench_parse() {
    while [ $# -gt 0 ]; do
        if [ "$1" = -h ] || [ "$1" = --help ]; then
            bench_usage
            exit 0
        elif [ "$1" = -- ] && [ -n "$bench_passes_on" ]; then
            shift
            bench_rest=("$@")
            break
        elif [ -n "${bench_values[$1]+set}" ]; then
            [ $# -ge 2 ] || bench_refuse "$1 takes a value"
            printf -v "${bench_values[$1]}" '%s' "$2"
            shift 2
        elif [ -n "${bench_flags[$1]+set}" ]; then
            printf -v "${bench_flags[$1]}" '%s' 1
            shift
        else
            bench_refuse "unknown option $1"
        fi
    done
    if [ -n "${bench_values[--cores]+set}" ] && [ -n "${!bench_values[--cores]}" ]; then
        pin=(taskset -c "${!bench_values[--cores]}")
    fi
}

# bench_whole OPTION LEAST: OPTION's value is a whole number from LEAST (0 or 1).
bench_whole() {
    local pattern='^[1-9][0-9]*$'
    [ "$2" = 0 ] && pattern='^[0-9]+$'
    [[ "${!bench_values[$1]}" =~ $pattern ]] || bench_refuse "$1 takes a whole number from $2"
}

# bench_size OPTION: OPTION's value is WxH; its width and height are left in
# bench_width and bench_height.
bench_size() {
    [[ "${!bench_values[$1]}" =~ ^([1-9][0-9]*)x([1-9][0-9]*)$ ]] || bench_refuse "$1 takes WxH"
    bench_width=${BASH_REMATCH[1]}
    bench_height=${BASH_REMATCH[2]}
}

# bench_one_of OPTION CHOICE...: OPTION's value is one of the choices.
bench_one_of() {
    local bench_choice
    for bench_choice in "${@:2}"; do [ "${!bench_values[$1]}" = "$bench_choice" ] && return 0; done
    bench_refuse "$1 takes $(echo "${*:2}" | sed 's/ \([^ ]*\)$/ or \1/')"
}

# bench_build DIR TARGET...: builds the targets in DIR with the release preset.
bench_build() {
    (cd "$root" && cmake --preset release -B "$1" >/dev/null &&
        cmake --build "$1" -j"$(nproc)" --target "${@:2}" >/dev/null)
}

# bench_load WHEN: the load average, before or after the timed runs.
bench_load() {
    local pinned_to=""
    [ -n "${bench_values[--cores]+set}" ] && pinned_to=${!bench_values[--cores]}
    echo "load average $1: $(cut -d' ' -f1-3 /proc/loadavg)${pinned_to:+, pinned to cores $pinned_to}"
}
