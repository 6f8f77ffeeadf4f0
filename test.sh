#!/usr/bin/env bash
# Runs every check: the suite with warnings as errors, again under AddressSanitizer
# and UndefinedBehaviorSanitizer, then formatting and static analysis.
set -euo pipefail
cd "$(dirname "$0")"
tools/deps.sh test
cmake --workflow --preset ci
cmake --workflow --preset asan
tools/lint.sh
