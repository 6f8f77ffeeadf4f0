#!/usr/bin/env bash
# Runs every check: the suite with warnings as errors, again under AddressSanitizer
# and UndefinedBehaviorSanitizer, again under valgrind's memcheck, formatting and
# static analysis, and a two-minute fuzzing run from the seed corpus.
set -euo pipefail
cd "$(dirname "$0")"
tools/deps.sh test
cmake --workflow --preset ci
cmake --workflow --preset asan
tools/valgrind.sh
tools/lint.sh
tools/windows.sh
tools/fuzz.sh "${KORVEL_FUZZ_SECONDS:-120}"
