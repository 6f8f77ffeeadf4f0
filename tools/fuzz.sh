#!/usr/bin/env bash
# Builds the libFuzzer target (fuzz preset) and runs it for a bounded time from
# a copy of the seed corpus and the kept regressions; the committed corpus is
# never written. Any crash, leak, sanitizer report or timeout fails the run, and
# the input that caused it is printed in hexadecimal. Keep such an input in
# tests/regressions/ under a name that says what it broke.
#
# Usage: tools/fuzz.sh [SECONDS [JOBS]]   (defaults: 120 seconds, 1 job)
# SECONDS is a whole number; 0 skips fuzzing (libFuzzer itself would take 0 as
# no limit at all, so it is never handed a 0).
# More than one job runs libFuzzer's fork mode with that many workers.
# Extra libFuzzer flags can be given in FUZZ_FLAGS.
set -euo pipefail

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
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

work=$root/build/fuzz/run
rm -rf "$work"
mkdir -p "$work/corpus" "$work/artifacts"
cp fuzz/corpus/* "$work/corpus/"
if compgen -G "tests/regressions/*" >/dev/null; then
    cp tests/regressions/* "$work/corpus/"
fi

flags=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096
       -dict="$root/fuzz/korvel.dict" -artifact_prefix="$work/artifacts/"
       -print_final_stats=1)
if [ "$jobs" -gt 1 ]; then
    # Fork mode goes on past a crash unless told not to, and ignores timeouts
    # and running out of memory by default.
    flags+=(-fork="$jobs" -ignore_crashes=0 -ignore_timeouts=0 -ignore_ooms=0)
fi
# shellcheck disable=SC2206
flags+=(${FUZZ_FLAGS:-})

status=0
(cd "$work" && "$root/build/fuzz/fuzz/korvel_fuzz" "${flags[@]}" "$work/corpus") 2>&1 |
    tee "$work/fuzz.log" || status=$?

found=0
for artifact in "$work"/artifacts/*; do
    [ -e "$artifact" ] || continue
    found=1
    echo "== reproducer $(basename "$artifact") ($(wc -c <"$artifact") bytes):"
    if command -v xxd >/dev/null 2>&1; then
        xxd "$artifact"
    else
        od -A x -t x1z -v "$artifact"
    fi
done

if [ "$status" -ne 0 ] || [ "$found" -ne 0 ]; then
    echo "fuzz.sh: the fuzzer found a failing input (exit status $status); log in $work/fuzz.log" >&2
    exit 1
fi
echo "fuzz.sh: no failure in ${seconds}s; log in $work/fuzz.log"
