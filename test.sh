#!/usr/bin/env bash
# Runs every check, one phase after another: the packages the tests need, the
# suite with warnings as errors, again under AddressSanitizer and
# UndefinedBehaviorSanitizer, again under valgrind's memcheck, formatting and
# static analysis, the Debian package with lintian, the Windows program under
# wine against the Linux one, the page in headless Chromium against the Linux
# program, and a two-minute fuzzing run from the seed corpus
# (KORVEL_FUZZ_SECONDS sets another time; 0 skips it).
#
# Each phase starts with a heading and ends with its verdict and seconds; the
# first phase that fails ends the run with its exit status. The last line sums
# the phases up.
set -euo pipefail
cd "$(dirname "$0")"

started=$SECONDS
summary=()

# Prints the seconds given as minutes and seconds.
duration() {
    if [ "$1" -ge 60 ]; then
        printf '%d min %d s' $(($1 / 60)) $(($1 % 60))
    else
        printf '%d s' "$1"
    fi
}

# phase NAME COMMAND...: runs one phase under a heading and reports it.
phase() {
    local name=$1 start=$SECONDS status=0
    shift
    printf '\n==== %s: %s\n' "$name" "$*"
    "$@" || status=$?
    local took=$((SECONDS - start))
    if [ "$status" -eq 0 ]; then
        summary+=("$(printf '  %-16s passed  %s' "$name" "$(duration "$took")")")
        printf '==== %s: passed in %s\n' "$name" "$(duration "$took")"
        return 0
    fi
    summary+=("$(printf '  %-16s FAILED  %s' "$name" "$(duration "$took")")")
    printf '==== %s: FAILED (exit status %d) after %s\n' "$name" "$status" "$(duration "$took")"
    finish "test.sh: FAILED in $name after $(duration $((SECONDS - started)))"
    exit "$status"
}

finish() {
    printf '\n==== summary\n'
    printf '%s\n' "${summary[@]}"
    printf '%s\n' "$1"
}

# The package: built, then checked by lintian and against the examples.
build_and_check_package() {
    local version
    version=$(sed -n 's/^project(korvel VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
    cmake --workflow --preset package &&
        tests/package_test.sh "build/package/korvel_${version}_$(dpkg --print-architecture).deb"
}

phase "Packages" tools/deps.sh test
phase "Build and suite" cmake --workflow --preset ci
phase "Sanitizers" cmake --workflow --preset asan
phase "Memcheck" tools/valgrind.sh
phase "Lint" tools/lint.sh
phase "Package" build_and_check_package
phase "Windows" tools/windows.sh
phase "Web page" tools/web.sh
phase "Fuzzing" tools/fuzz.sh "${KORVEL_FUZZ_SECONDS:-120}"

finish "test.sh: all ${#summary[@]} phases passed in $(duration $((SECONDS - started)))"
