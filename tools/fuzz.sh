#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz preset) and runs them side by side, a core
# each (as many at once as there are cores), for the same bounded time, each
# from a copy of its seed corpus and its kept failing inputs; the committed
# corpora are never written. The build's output goes to build/logs/fuzz.log,
# libFuzzer's own lines to a log per target, build/fuzz/run/TARGET/fuzz.log;
# the terminal gets a summary of each run (executions, coverage, time, the
# log's path). Any crash, leak, sanitizer report or timeout fails the run: the
# report is shown from the log, and the input that caused it in hexadecimal.
# Keep such an input in tests/regressions/ under a name that says what it
# broke, with the extension of its target: .zeb for korvel_fuzz, .tap or .tzx
# for korvel_fuzz_tape, .lst or .asm for korvel_fuzz_encode.
#
# Usage: tools/fuzz.sh [SECONDS [JOBS]]   (defaults: 120 seconds, 1 job)
# SECONDS is a whole number, the time of each target; 0 skips fuzzing
# (libFuzzer itself would take 0 as no limit at all, so it is never handed a 0).
# More than one job runs libFuzzer's fork mode with that many workers for each
# target (and as many fewer targets at once). Extra libFuzzer flags can be
# given in FUZZ_FLAGS. Ctrl+C stops every target at once (exit status 130).
set -euo pipefail

# The targets, one line each: the fuzz preset's target, its seed corpus, its
# dictionary (- for none) and the extensions, split by commas, of its kept
# failing inputs in tests/regressions/ (- for none), which join the corpus.
# Paths are from the source root. A new
# target is one more line here; they all run at once, so the phase takes no
# longer for it while there are cores to spare.
targets='
korvel_fuzz          fuzz/corpus          fuzz/korvel.dict         zeb
korvel_fuzz_tape     fuzz/corpus-tape     fuzz/tape.dict           tap,tzx
korvel_fuzz_encode   fuzz/corpus-encode   fuzz/korvel-encode.dict  lst,asm
korvel_fuzz_pzx      fuzz/corpus-pzx      -                        pzx
korvel_fuzz_trdos    fuzz/corpus-trdos    -                        trd,scl
korvel_fuzz_dsk      fuzz/corpus-dsk      -                        dsk
korvel_fuzz_snapshot fuzz/corpus-snapshot -                        sna,z80,szx
korvel_fuzz_find     fuzz/corpus-find     -                        -
'

seconds=${1:-120}
jobs=${2:-1}
if ! [[ "$seconds" =~ ^[0-9]{1,9}$ ]]; then
    echo "fuzz.sh: the fuzzing time must be a whole number of seconds (at most 9 digits), not '$seconds'" >&2
    exit 2
fi
seconds=$((10#$seconds))
if ! [[ "$jobs" =~ ^[1-9][0-9]{0,3}$ ]]; then
    echo "fuzz.sh: the number of jobs must be a whole number from 1 to 9999, not '$jobs'" >&2
    exit 2
fi
if [ "$seconds" -eq 0 ]; then
    echo "fuzz.sh: fuzzing skipped (0 seconds asked for)"
    exit 0
fi
root=$(cd "$(dirname "$0")/.." && pwd)
script=fuzz.sh
# shellcheck source=tools/common.sh
. "$root/tools/common.sh"

if ! command -v clang++ >/dev/null 2>&1; then
    echo "fuzz.sh: clang++ not found; the fuzz build needs clang with libFuzzer (Debian package clang)" >&2
    exit 2
fi
if ! compgen -G "$(clang++ -print-runtime-dir)/libclang_rt.fuzzer*" >/dev/null; then
    echo "fuzz.sh: clang++ has no libFuzzer runtime (Debian package libclang-rt-$(clang++ -dumpversion | cut -d. -f1)-dev)" >&2
    exit 2
fi

cd "$root"
names=()
while read -r name _; do
    [ -n "$name" ] && names+=("$name")
done <<<"$targets"
log=$(korvel_logs)/fuzz.log
: >"$log"
quietly "$log" cmake --preset fuzz
quietly "$log" cmake --build --preset fuzz --target "${names[@]}"
echo "fuzz.sh: built ${names[*]} (log $log)"

# Shows a file in hexadecimal.
hexdump() {
    if command -v xxd >/dev/null 2>&1; then
        xxd "$1"
    else
        od -A x -t x1z -v "$1"
    fi
}

# Prints one line of what libFuzzer's log says of the run: executions,
# coverage, features and corpus size.
summarise() {
    local log=$1 executions rate last cov ft corpus
    executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
    # The last status line: "#N ... cov: C ft: F corp: U/SIZE ..." (fork mode
    # writes "#N: cov: C ft: F corp: U ...").
    last=$(grep -E '^#[0-9]+:?[[:space:]].*cov: ' "$log" | tail -n 1 || true)
    cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
    ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
    corpus=$(sed -n 's/.* corp: \([0-9]*\).*/\1/p' <<<"$last")
    if [ -z "$executions" ]; then
        executions=$(sed -n 's/^#\([0-9]*\).*/\1/p' <<<"$last")
    fi
    printf '%s executions%s, coverage %s edges and %s features, corpus %s inputs' \
        "${executions:-?}" "${rate:+ ($rate/s)}" "${cov:-?}" "${ft:-?}" "${corpus:-?}"
}

# The targets under way: their process ids, names and starting seconds.
declare -A running_name=() running_start=()
# On an interrupt, what each target under way had done.
sofar() {
    local pid
    for pid in "${!running_name[@]}"; do
        echo "fuzz.sh: ${running_name[$pid]} stopped after $((SECONDS - ${running_start[$pid]}))s:" \
            "$(summarise "$root/build/fuzz/run/${running_name[$pid]}/fuzz.log")"
    done
}
interrupt_summary=sofar

# start NAME CORPUS DICT KEPT: starts one target in the background.
start() {
    local name=$1 corpus=$2 dict=$3 kept=$4
    local work=$root/build/fuzz/run/$name
    rm -rf "$work"
    mkdir -p "$work/corpus" "$work/artifacts"
    cp "$corpus"/* "$work/corpus/"
    local extension
    if [ "$kept" != - ]; then
        for extension in ${kept//,/ }; do
            find tests/regressions -maxdepth 1 -type f -name "*.$extension" -exec cp {} "$work/corpus/" \;
        done
    fi

    local flags=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096
                 -artifact_prefix="$work/artifacts/" -print_final_stats=1)
    [ "$dict" != - ] && flags+=(-dict="$root/$dict")
    if [ "$jobs" -gt 1 ]; then
        # Fork mode goes on past a crash unless told not to, and ignores
        # timeouts and running out of memory by default.
        flags+=(-fork="$jobs" -ignore_crashes=0 -ignore_timeouts=0 -ignore_ooms=0)
    fi
    # shellcheck disable=SC2206
    flags+=(${FUZZ_FLAGS:-})

    echo "fuzz.sh: $name for ${seconds}s from $(find "$work/corpus" -type f | wc -l) inputs ..."
    setsid env -C "$work" "$root/build/fuzz/fuzz/$name" "${flags[@]}" "$work/corpus" \
        </dev/null >"$work/fuzz.log" 2>&1 &
    running_name[$!]=$name
    running_start[$!]=$SECONDS
    korvel_groups+=("$!")
}

# finished PID STATUS: judges one target that has ended.
failed=0
finished() {
    local pid=$1 status=$2
    local name=${running_name[$pid]} took=$((SECONDS - ${running_start[$pid]}))
    local work=$root/build/fuzz/run/$name
    local log=$work/fuzz.log found=0 artifact first
    unset "running_name[$pid]" "running_start[$pid]"
    for artifact in "$work"/artifacts/*; do
        [ -e "$artifact" ] || continue
        found=1
    done
    if [ "$status" -ne 0 ] || [ "$found" -ne 0 ]; then
        failed=1
        # The report from its first line on, or the log's end.
        first=$(grep -n -m 1 -E 'ERROR|runtime error|deadly signal|Sanitizer|timeout' "$log" | cut -d: -f1 || true)
        echo "== $name: the fuzzer's report (whole log in $log):" >&2
        if [ -n "$first" ]; then
            tail -n +"$first" "$log" | head -n 80 >&2
        else
            tail -n 40 "$log" >&2
        fi
        for artifact in "$work"/artifacts/*; do
            [ -e "$artifact" ] || continue
            echo "== reproducer $(basename "$artifact") ($(wc -c <"$artifact") bytes):" >&2
            hexdump "$artifact" >&2
        done
        echo "fuzz.sh: $name FAILED (exit status $status) after ${took}s: $(summarise "$log"); log in $log" >&2
    else
        echo "fuzz.sh: $name passed in ${took}s: $(summarise "$log"); log in $log"
    fi
}

# Waits for one target to end and judges it.
reap() {
    local pid status=0
    wait -n -p pid "${!running_name[@]}" || status=$?
    korvel_forget "$pid"
    finished "$pid" "$status"
}

# As many at once as there are cores for them, each target getting JOBS.
slots=$(($(nproc) / jobs))
[ "$slots" -ge 1 ] || slots=1
while read -r name corpus dict kept; do
    [ -n "$name" ] || continue
    while [ ${#running_name[@]} -ge "$slots" ]; do
        reap
    done
    start "$name" "$corpus" "$dict" "$kept"
done <<<"$targets"
while [ ${#running_name[@]} -gt 0 ]; do
    reap
done

if [ "$failed" -ne 0 ]; then
    echo "fuzz.sh: the fuzzer found a failing input (above)" >&2
    exit 1
fi
