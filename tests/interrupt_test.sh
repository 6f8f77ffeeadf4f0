#!/usr/bin/env bash
# Interrupts each script of the test run while its work is under way and
# checks that it stops cleanly: within seconds, with exit status 130,
# "interrupted" in its output,
# no verdict of a failure it did not find (a difference, a failing input, a
# FAILED phase), and no process of its left running. Every process a script
# starts inherits a marker in its environment, which is how one left behind
# (a wineserver, a fuzzer, a browser) is found.
#
# Usage: tests/interrupt_test.sh   (from anywhere; the builds that the scripts
# use should exist, as they do after the phases of ./test.sh)
set -euo pipefail
# Job control: each script then runs in a process group of its own, as from a
# terminal, and takes SIGINT as a terminal's Ctrl+C sends it (a background
# job of a shell without job control ignores it).
set -m
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

# Each row: the signal, how it is sent (pid: to the script alone, as kill
# does; group: to its whole process group, as Ctrl+C in a terminal does), the
# process whose start shows the work under way (an extended regular
# expression over command names), the seconds to wait for it, and the
# command.
cases='
INT   group  ^(ctest|korvel_tests)$      300  ./test.sh --quick
TERM  pid    ^(clang-format|clang-tidy)  120  tools/lint.sh
INT   pid    ^(ctest|memcheck)          300  tools/valgrind.sh
INT   pid    ^(wine|korvel.*\.exe)       300  tools/windows.sh 5
TERM  group  ^(node|chrom)               300  tools/web.sh 5
INT   pid    ^korvel_fuzz                300  tools/fuzz.sh 60
'

# The longest a script may take to stop after the signal.
stop_seconds=15
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "interrupt_test: FAIL: $*" >&2
    failures=$((failures + 1))
}

# Prints the ids of the processes whose environment holds the marker.
marked() {
    local environ
    for environ in /proc/[0-9]*/environ; do
        if grep -qzx "KORVEL_INTERRUPT_MARK=$1" "$environ" 2>/dev/null; then
            environ=${environ#/proc/}
            echo "${environ%/environ}"
        fi
    done
}

# Waits until a process of the marker runs a command that matches, or the
# seconds run out; says whether one did.
started() {
    local mark=$1 pattern=$2 seconds=$3 pid
    local deadline=$((SECONDS + seconds))
    while [ "$SECONDS" -lt "$deadline" ]; do
        for pid in $(marked "$mark"); do
            if grep -qE "$pattern" "/proc/$pid/comm" 2>/dev/null; then
                return 0
            fi
        done
        sleep 0.2
    done
    return 1
}

n=0
while read -r signal how pattern seconds command; do
    [ -n "$signal" ] || continue
    n=$((n + 1))
    mark=$$-$n
    out=$work/$n.out
    # A run started from a shell without job control (CI, a job put in the
    # background) has SIGINT ignored, which a script cannot undo for itself:
    # env gives it back its default, as a terminal's shell would.
    # shellcheck disable=SC2086
    KORVEL_INTERRUPT_MARK=$mark env --default-signal=INT,QUIT $command </dev/null >"$out" 2>&1 &
    pid=$!
    if ! started "$mark" "$pattern" "$seconds"; then
        fail "$command: nothing matching $pattern started within $seconds s; its output:"
        tail -n 20 "$out" >&2
        kill -KILL -- "-$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        continue
    fi
    sleep 1
    sent=$SECONDS
    if [ "$how" = group ]; then
        kill "-$signal" -- "-$pid"
    else
        kill "-$signal" "$pid"
    fi
    status=0
    wait "$pid" || status=$?
    took=$((SECONDS - sent))
    [ "$status" -eq 130 ] || fail "$command: exit status $status after SIG$signal, not 130"
    # At once: a few seconds for the processes to go and the summary.
    [ "$took" -le "$stop_seconds" ] || fail "$command: took ${took}s to stop after SIG$signal"
    grep -q 'interrupted' "$out" || fail "$command: no 'interrupted' in its output"
    if grep -qE 'FAILED|differs|found a failing input' "$out"; then
        fail "$command: reports a failure after SIG$signal:"
        grep -E 'FAILED|differs|found a failing input' "$out" | head -n 5 >&2
    fi
    # What is still there a moment later was left behind.
    left=
    for _ in 1 2 3 4 5 6 7 8 9 10; do
        left=$(marked "$mark" | tr '\n' ' ')
        [ -n "$left" ] || break
        sleep 0.5
    done
    if [ -n "$left" ]; then
        fail "$command: processes left running after SIG$signal:"
        for leftover in $left; do
            echo "  $leftover $(cat "/proc/$leftover/comm" 2>/dev/null)" >&2
            kill -KILL "$leftover" 2>/dev/null || true
        done
    fi
    echo "interrupt_test: $command stopped ${took}s after SIG$signal ($how), exit status $status"
done <<<"$cases"

if [ "$failures" -ne 0 ]; then
    echo "interrupt_test: $failures failure(s)" >&2
    exit 1
fi
echo "interrupt_test: all $n scripts stopped cleanly"
