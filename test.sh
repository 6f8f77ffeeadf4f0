#!/usr/bin/env bash
# Runs every check: the suite with warnings as errors, again under AddressSanitizer
# and UndefinedBehaviorSanitizer, again under valgrind's memcheck, formatting and
# static analysis, the Debian package with lintian, the Windows program under
# wine against the Linux one, the page in headless Chromium against the Linux
# program, and a two-minute fuzzing run from the seed corpus
# (KORVEL_FUZZ_SECONDS sets another time; 0 skips it).
set -euo pipefail
cd "$(dirname "$0")"
tools/deps.sh test
cmake --workflow --preset ci
cmake --workflow --preset asan
tools/valgrind.sh
tools/lint.sh
cmake --workflow --preset package
tests/package_test.sh "build/package/korvel_$(sed -n 's/^project(korvel VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)_$(dpkg --print-architecture).deb"
tools/windows.sh
tools/web.sh
tools/fuzz.sh "${KORVEL_FUZZ_SECONDS:-120}"
