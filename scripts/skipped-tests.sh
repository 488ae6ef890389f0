#!/usr/bin/env bash
# Lists the tests the last ctest run in each BUILD folder skipped, each with
# the reason it gave (GoogleTest's line after "Skipped"), so that a skip
# shows in a run's summary instead of passing as a test.
#
#   scripts/skipped-tests.sh BUILD...
set -euo pipefail
for build in "$@"; do
    log="$build/Testing/Temporary/LastTest.log"
    [ -f "$log" ] || { echo "$build: no test run recorded ($log)"; continue; }
    awk -v build="$build" '
        /^[0-9]+\/[0-9]+ Test: / { name = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", name); reason = ""; next }
        /: Skipped$/ { getline reason; next }
        /^Skip regular expression found in output/ {
            printf "%s: %s skipped: %s\n", build, name, reason == "" ? "(no reason given)" : reason
            skipped++
        }
        END { if (!skipped) printf "%s: no test skipped\n", build }
    ' "$log"
done
