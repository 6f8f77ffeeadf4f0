#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz preset) and runs each for a bounded time:
# the image decoder from a copy of its seed corpus and the kept regressions,
# the encoder from a copy of its seed listings and sources; the committed
# corpora are never written. Any crash, leak, sanitizer report or timeout fails
# the run, and the input that caused it is printed in hexadecimal. Keep such an
# image in tests/regressions/ under a name that says what it broke, such a
# listing in fuzz/corpus-encode/.
#
# Usage: tools/fuzz.sh [SECONDS [JOBS]]   (defaults: 120 seconds each, 1 job)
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
cmake --build build/fuzz --target korvel_fuzz_encode

# fuzz NAME PROGRAM DICTIONARY SEEDS...: runs one target from a copy of its
# seeds; 1 when it found a failing input.
fuzz() {
    local name=$1 program=$2 dictionary=$3
    shift 3
    local work=$root/build/fuzz/run-$name
    rm -rf "$work"
    mkdir -p "$work/corpus" "$work/artifacts"
    local seeds
    for seeds in "$@"; do
        if compgen -G "$seeds/*" >/dev/null; then
            cp "$seeds"/* "$work/corpus/"
        fi
    done
    local flags=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096
                 -dict="$dictionary" -artifact_prefix="$work/artifacts/"
                 -print_final_stats=1)
    if [ "$jobs" -gt 1 ]; then
        # Fork mode goes on past a crash unless told not to, and ignores
        # timeouts and running out of memory by default.
        flags+=(-fork="$jobs" -ignore_crashes=0 -ignore_timeouts=0 -ignore_ooms=0)
    fi
    # shellcheck disable=SC2206
    flags+=(${FUZZ_FLAGS:-})

    local status=0
    (cd "$work" && "$program" "${flags[@]}" "$work/corpus") 2>&1 | tee "$work/fuzz.log" || status=$?

    local found=0 artifact
    for artifact in "$work"/artifacts/*; do
        [ -e "$artifact" ] || continue
        found=1
        echo "== $name reproducer $(basename "$artifact") ($(wc -c <"$artifact") bytes):"
        if command -v xxd >/dev/null 2>&1; then
            xxd "$artifact"
        else
            od -A x -t x1z -v "$artifact"
        fi
    done
    if [ "$status" -ne 0 ] || [ "$found" -ne 0 ]; then
        echo "fuzz.sh: $name: the fuzzer found a failing input (exit status $status); log in $work/fuzz.log" >&2
        return 1
    fi
    echo "fuzz.sh: $name: no failure in ${seconds}s; log in $work/fuzz.log"
}

failed=0
fuzz image "$root/build/fuzz/fuzz/korvel_fuzz" "$root/fuzz/korvel.dict" fuzz/corpus tests/regressions ||
    failed=1
fuzz encode "$root/build/fuzz/fuzz/korvel_fuzz_encode" "$root/fuzz/korvel-encode.dict" fuzz/corpus-encode ||
    failed=1
exit "$failed"
