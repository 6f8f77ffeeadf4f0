#!/usr/bin/env bash
# Runs the whole test suite under valgrind's memcheck: every test binary through
# ctest's memory check, and the korvel program that the tests start through
# KORVEL_WRAPPER. Any memcheck error or leak fails the run. The doc tests,
# shell scripts over the manual pages, are left to the other runs.
#
# ctest's lines go to build/ci/memcheck.log, shown from the end when it fails.
#
# Usage: tools/valgrind.sh [CTEST ARGS...]   (uses the ci build)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
script=valgrind.sh
# shellcheck source=tools/common.sh
. "$root/tools/common.sh"
if ! command -v valgrind >/dev/null 2>&1; then
    echo "valgrind.sh: valgrind not found (Debian package valgrind)" >&2
    exit 2
fi

cd "$root"
build_log=$(korvel_logs)/valgrind.log
: >"$build_log"
quietly "$build_log" cmake --preset ci
quietly "$build_log" cmake --build --preset ci
echo "valgrind.sh: the ci preset built (log $build_log)"

options="--error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite,possible"
# The program's own failure results are 252 and 255 as exit statuses; 99 is
# none of them, so a test that checks the status sees a memcheck error.
export KORVEL_WRAPPER="valgrind -q --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite,possible"

log=$root/build/ci/memcheck.log
status=0
in_group ctest --test-dir build/ci -T memcheck --output-on-failure -j "$(nproc)" -LE doc \
    --overwrite MemoryCheckCommand="$(command -v valgrind)" \
    --overwrite MemoryCheckCommandOptions="$options" "$@" </dev/null >"$log" 2>&1 || status=$?

# ctest ends with the defects it found by kind, under "Memory checking
# results:", and names none when there are none.
defects=$(sed -n '/^Memory checking results:/,$p' "$log" | sed '1d' | grep -E ' - [0-9]+$' || true)
tests=$(sed -n 's/^[0-9]*% tests passed, [0-9]* tests failed out of \([0-9]*\)$/\1/p' "$log")
if [ "$status" -ne 0 ] || [ -n "$defects" ] || [ -z "$tests" ]; then
    echo "valgrind.sh: the end of $log:" >&2
    tail -n 60 "$log" >&2
    echo "valgrind.sh: memcheck FAILED (ctest exit status $status)${defects:+; defects: $(paste -sd ';' <<<"$defects")}" >&2
    echo "valgrind.sh: each test's memcheck log is build/ci/Testing/Temporary/MemoryChecker.<test number>.log" >&2
    exit 1
fi
echo "valgrind.sh: memcheck found no error and no leak in $tests tests, nor in the korvel runs they start"
