#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz preset) and runs each for a bounded time
# from a copy of its seed corpus and its kept failing inputs; the committed
# corpora are never written. libFuzzer's own lines go to a log per target,
# build/fuzz/run/TARGET/fuzz.log; the terminal gets a summary of each run
# (executions, coverage, time, the log's path). Any crash, leak, sanitizer
# report or timeout fails the run: the report is shown from the log, and the
# input that caused it in hexadecimal. Keep such an input in the target's
# directory of failing inputs (tests/regressions/ for both korvel_fuzz and
# korvel_fuzz_tape, the tape's with the extension .tap or .tzx; the seed
# listings themselves for korvel_fuzz_encode) under a name that says what it
# broke.
#
# Usage: tools/fuzz.sh [SECONDS [JOBS]]   (defaults: 120 seconds, 1 job)
# SECONDS is a whole number, the time of each target; 0 skips fuzzing
# (libFuzzer itself would take 0 as no limit at all, so it is never handed a 0).
# More than one job runs libFuzzer's fork mode with that many workers.
# Extra libFuzzer flags can be given in FUZZ_FLAGS.
set -euo pipefail

# The targets, one line each: the fuzz preset's target, its seed corpus, its
# dictionary (- for none) and its directory of kept failing inputs (- for
# none), whose files join the corpus. Paths are from the source root.
targets='
korvel_fuzz         fuzz/corpus         fuzz/korvel.dict         tests/regressions
korvel_fuzz_tape    fuzz/corpus-tape    fuzz/tape.dict           tests/regressions
korvel_fuzz_encode  fuzz/corpus-encode  fuzz/korvel-encode.dict  -
korvel_fuzz_find    fuzz/corpus-find    -                        -
'

seconds=${1:-120}
jobs=${2:-1}
if ! [[ "$seconds" =~ ^[0-9]{1,9}$ ]]; then
    echo "fuzz.sh: the fuzzing time must be a whole number of seconds (at most 9 digits), not '$seconds'" >&2
    exit 2
fi
seconds=$((10#$seconds))
if [ "$seconds" -eq 0 ]; then
    echo "fuzz.sh: fuzzing skipped (0 seconds asked for)"
    exit 0
fi
root=$(cd "$(dirname "$0")/.." && pwd)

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
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target "${names[@]}"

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

failed=0
while read -r name corpus dict kept; do
    [ -n "$name" ] || continue
    work=$root/build/fuzz/run/$name
    log=$work/fuzz.log
    rm -rf "$work"
    mkdir -p "$work/corpus" "$work/artifacts"
    cp "$corpus"/* "$work/corpus/"
    if [ "$kept" != - ]; then
        # Only the inputs; a README there is none.
        find "$kept" -maxdepth 1 -type f ! -name 'README*' -exec cp {} "$work/corpus/" \;
    fi

    flags=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096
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
    status=0
    start=$SECONDS
    (cd "$work" && "$root/build/fuzz/fuzz/$name" "${flags[@]}" "$work/corpus") </dev/null >"$log" 2>&1 ||
        status=$?
    took=$((SECONDS - start))

    found=0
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
done <<<"$targets"

if [ "$failed" -ne 0 ]; then
    echo "fuzz.sh: the fuzzer found a failing input (above)" >&2
    exit 1
fi
