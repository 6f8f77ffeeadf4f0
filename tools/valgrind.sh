#!/usr/bin/env bash
# Runs the whole test suite under valgrind's memcheck: every test binary through
# ctest's memory check, and the korvel program that the tests start through
# KORVEL_WRAPPER. Any memcheck error or leak fails the run. The doc tests,
# shell scripts over the manual pages, are left to the other runs.
#
# Usage: tools/valgrind.sh [CTEST ARGS...]   (uses the ci build)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
if ! command -v valgrind >/dev/null 2>&1; then
    echo "valgrind.sh: valgrind not found (Debian package valgrind)" >&2
    exit 2
fi

cd "$root"
cmake --preset ci >/dev/null
cmake --build --preset ci

options="--error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite,possible"
# The program's own failure results are 252 and 255 as exit statuses; 99 is
# none of them, so a test that checks the status sees a memcheck error.
export KORVEL_WRAPPER="valgrind -q --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite,possible"

ctest --test-dir build/ci -T memcheck --output-on-failure -j "$(nproc)" -LE doc \
    --overwrite MemoryCheckCommand="$(command -v valgrind)" \
    --overwrite MemoryCheckCommandOptions="$options" "$@"
