# Sourced by scripts/check.sh and .ci/run: runs named stages one after
# another, each whatever the ones before it gave, and ends with a table of
# the stages, passed or FAILED, with their times.
#
#   STAGE_LOGS=DIR          where each stage's output is kept, as NAME.log
#   stage NAME COMMAND...   runs COMMAND, its output shown and kept
#   stages_report [TITLE]   prints the last lines of each failed stage's log
#                           (STAGE_TAIL_LINES, default 60), then the table
#                           under TITLE (default "stages"); fails if any
#                           stage failed

stage_rows=()
stage_failed=0
stage_failures=()

# The command runs in a subshell of its own that stops at its first failing
# command: errexit holds there only outside a condition, hence the status read
# from PIPESTATUS rather than with || around the pipeline.
stage() {
    local name=$1 start=$SECONDS status errexit=""
    shift
    mkdir -p "$STAGE_LOGS"
    printf '\n======== %s\n' "$name"
    [[ $- == *e* ]] && errexit=1
    set +e
    (
        set -e
        "$@"
    ) 2>&1 | tee "$STAGE_LOGS/$name.log"
    status=${PIPESTATUS[0]}
    [ -z "$errexit" ] || set -e
    [ "$status" -eq 0 ] || { stage_failed=1; stage_failures+=("$name"); }
    stage_rows+=("$(printf '%-14s %-6s %4dm%02ds' "$name" "$([ "$status" -eq 0 ] && echo passed || echo FAILED)" \
        $(((SECONDS - start) / 60)) $(((SECONDS - start) % 60)))")
}

# A failed stage's own last lines come again at the end, beside the table: a
# reader of the run's tail (a CI page that keeps only the end) sees why.
stages_report() {
    local name
    for name in "${stage_failures[@]}"; do
        printf '\n======== %s FAILED; the last lines it printed\n' "$name"
        tail -n "${STAGE_TAIL_LINES:-60}" "$STAGE_LOGS/$name.log"
    done
    printf '\n======== %s\n' "${1:-stages}"
    printf '%s\n' "${stage_rows[@]}"
    [ "$stage_failed" -eq 0 ]
}
