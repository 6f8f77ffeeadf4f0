#!/usr/bin/env bash
# Runs every check, one phase after another: the packages the tests need, the
# suite with warnings as errors, again under AddressSanitizer and
# UndefinedBehaviorSanitizer, again under valgrind's memcheck, formatting and
# static analysis, the Debian package with lintian, the Windows program under
# wine against the Linux one, the page in headless Chromium against the Linux
# program, a two-minute fuzzing run from the seed corpora (KORVEL_FUZZ_SECONDS
# sets another time; 0 skips it), and the scripts' own handling of an
# interrupt.
#
# Usage: ./test.sh [--quick]
#   --quick  the packages, the suite and the page only: no sanitizers,
#            memcheck, lint, package, Windows, fuzzing or script checks
#
# Each phase starts with a heading, prints a line for each tool it ran and
# ends with its verdict and seconds; builds and other long output go to logs
# under build/logs/, whose end is shown when a step fails. The first phase
# that fails ends the run with its exit status; Ctrl+C (or SIGTERM) stops the
# run at once with exit status 130. Either way, and at the end, the last lines
# sum the phases up.
set -euo pipefail
cd "$(dirname "$0")"

quick=0
case "${1:-}" in
"") ;;
--quick) quick=1 ;;
-h | --help)
    sed -n '11,13p' "$0" | sed 's/^# \{0,1\}//'
    exit 0
    ;;
*)
    echo "test.sh: unknown argument '$1' (usage: ./test.sh [--quick])" >&2
    exit 2
    ;;
esac
if [ $# -gt 1 ]; then
    echo "test.sh: one argument at most (usage: ./test.sh [--quick])" >&2
    exit 2
fi

script=test.sh
started=$SECONDS
summary=()
current=
current_start=0

# Prints the seconds given as minutes and seconds.
duration() {
    if [ "$1" -ge 60 ]; then
        printf '%d min %d s' $(($1 / 60)) $(($1 % 60))
    else
        printf '%d s' "$1"
    fi
}

finish() {
    printf '\n==== summary\n'
    if [ ${#summary[@]} -gt 0 ]; then
        printf '%s\n' "${summary[@]}"
    fi
    printf '%s\n' "$1"
}

sofar() {
    if [ -n "$current" ]; then
        summary+=("$(printf '  %-16s INTERRUPTED  %s' "$current" "$(duration $((SECONDS - current_start)))")")
        printf '==== %s: interrupted after %s\n' "$current" "$(duration $((SECONDS - current_start)))"
    fi
    finish "test.sh: interrupted after $(duration $((SECONDS - started)))"
}
interrupt_summary=sofar
# shellcheck source=tools/common.sh
. tools/common.sh
logs=$(korvel_logs)

# phase NAME COMMAND...: runs one phase under a heading and reports it. A
# script runs in a process group of its own (so that an interrupt reaches it
# at once); a function of this file runs its long steps through quietly.
phase() {
    local name=$1 status=0
    shift
    current=$name
    current_start=$SECONDS
    printf '\n==== %s: %s\n' "$name" "$*"
    if [ "$(type -t "$1")" = function ]; then
        "$@" || status=$?
    else
        in_group "$@" </dev/null || status=$?
    fi
    local took=$((SECONDS - current_start))
    current=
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

# suite PRESET: the workflow of a preset that builds and runs the suite; the
# build and ctest's lines go to build/logs/PRESET.log, ctest's verdict here.
suite() {
    local log=$logs/$1.log
    : >"$log"
    quietly "$log" cmake --workflow --preset "$1" || return
    echo "cmake: the $1 preset configured and built (log $log)"
    echo "ctest: $(grep -E '^[0-9]+% tests passed' "$log" | tail -n 1)"
}

# The package: built, then checked by lintian and against the examples.
build_and_check_package() {
    local version log=$logs/package.log
    version=$(sed -n 's/^project(korvel VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
    : >"$log"
    quietly "$log" cmake --workflow --preset package || return
    echo "cpack: build/package/korvel_${version}_$(dpkg --print-architecture).deb (log $log)"
    in_group tests/package_test.sh "build/package/korvel_${version}_$(dpkg --print-architecture).deb" </dev/null
}

phase "Packages" tools/deps.sh test
phase "Build and suite" suite ci
if [ "$quick" -eq 0 ]; then
    phase "Sanitizers" suite asan
    phase "Memcheck" tools/valgrind.sh
    phase "Lint" tools/lint.sh
    phase "Package" build_and_check_package
    phase "Windows" tools/windows.sh
fi
phase "Web page" tools/web.sh
if [ "$quick" -eq 0 ]; then
    phase "Fuzzing" tools/fuzz.sh "${KORVEL_FUZZ_SECONDS:-120}"
    phase "Interrupts" tests/interrupt_test.sh
fi

finish "test.sh: all ${#summary[@]} phases passed in $(duration $((SECONDS - started)))"
