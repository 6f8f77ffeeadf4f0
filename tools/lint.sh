#!/usr/bin/env bash
# Formatting and static analysis of our own sources; any finding fails:
# clang-format over every C++ file, clang-tidy over the library, the tests,
# the fuzz targets, the benchmarks and the page's entry (built for WebAssembly against
# emscripten's sysroot), shellcheck over every shell script and eslint over
# every JavaScript file (its version from tests/web's lock file). One line per
# tool says what it checked; findings are shown as the tool gives them.
# The sources are the tracked files; outside a git work tree (or in one that
# git refuses, such as a tree owned by another user) they are found on disk.
#
# Usage: tools/lint.sh   (KORVEL_LINT_JOBS clang-tidy processes at once,
# default the number of cores up to 8)
set -euo pipefail
cd "$(dirname "$0")/.."
script=lint.sh
# shellcheck source=tools/common.sh
. tools/common.sh
log=$(korvel_logs)/lint.log
: >"$log"
jobs=${KORVEL_LINT_JOBS:-$(($(nproc) < 8 ? $(nproc) : 8))}

# Lists our files under the given directories (all of them when none).
trackedfiles() {
    if git rev-parse --is-inside-work-tree >/dev/null 2>&1 </dev/null; then
        git ls-files -- "${@:-.}" </dev/null
    else
        find "${@:-.}" \( -path ./build -o -path ./out -o -path ./.git \) -prune -o -type f -print </dev/null |
            sed 's|^\./||' | LC_ALL=C sort
    fi
}

# Lists our C++ files under the given directories (all of them when none).
sourcefiles() {
    trackedfiles "$@" | grep -E '\.(cpp|h)$' || true
}

# tidy FILE...: clang-tidy over each file, KORVEL_LINT_JOBS at once, with the
# extra arguments of TIDY_ARGS; a file's findings are printed together.
tidy() {
    # Not in a pipe: an interrupt is handled only once a pipe has ended.
    # shellcheck disable=SC2016 # the inner script's own expansions
    in_group xargs -0 -n 1 -P "$jobs" -a <(printf '%s\0' "$@") bash -c '
        file=${!#}
        out=$(clang-tidy --quiet "$file" "${@:1:$#-1}" 2>&1) && status=0 || status=$?
        out=$(grep -v "warnings\? generated\.$" <<<"$out" || true)
        [ -z "$out" ] || printf "%s\n" "$out" >&2
        exit "$status"' tidy "${TIDY_ARGS[@]}"
}

failed=0
started=$SECONDS

# Formatting.
mapfile -t sources < <(sourcefiles)
if [ ${#sources[@]} -eq 0 ]; then
    echo "lint.sh: no C++ sources found under $(pwd)" >&2
    exit 1
fi
if in_group clang-format --dry-run -Werror "${sources[@]}" </dev/null; then
    echo "lint.sh: clang-format: ${#sources[@]} files formatted as .clang-format says"
else
    echo "lint.sh: clang-format: the files above are not formatted as .clang-format says" >&2
    failed=1
fi

# Static analysis of the host's code, from the builds' compilation databases:
# the ci build has the library, the tests and the replays, the fuzz build the
# libFuzzer targets' own files, the bench build the benchmarks'.
quietly "$log" cmake --preset ci
quietly "$log" cmake --preset fuzz
quietly "$log" cmake --preset bench
host=()
fuzz=()
while read -r file; do
    if grep -qF "\"file\": \"$PWD/$file\"" build/ci/compile_commands.json; then
        host+=("$file")
    else
        fuzz+=("$file")
    fi
done < <(sourcefiles src tests fuzz | grep '\.cpp$')
mapfile -t benches < <(sourcefiles bench | grep '\.cpp$')
start=$SECONDS
TIDY_ARGS=(-p build/ci)
tidy "${host[@]}" && status=0 || status=$?
TIDY_ARGS=(-p build/fuzz)
tidy "${fuzz[@]}" || status=$?
TIDY_ARGS=(-p build/bench)
tidy "${benches[@]}" || status=$?
if [ "$status" -eq 0 ]; then
    echo "lint.sh: clang-tidy: $((${#host[@]} + ${#fuzz[@]} + ${#benches[@]})) files of src/," \
        "tests/, fuzz/ and bench/ clean in $((SECONDS - start)) s"
else
    echo "lint.sh: clang-tidy: findings in src/, tests/, fuzz/ or bench/ (above)" >&2
    failed=1
fi

# The page's entry as emcc compiles it: the WebAssembly target, emscripten's
# headers from its sysroot, and the listing writer with the names' marks that
# only the page's build has. clang-tidy 14 takes every extern declaration in a
# header for a dynamically initialised static under that target, so that
# check is left to the host's run, which sees the same headers.
if command -v em-config >/dev/null 2>&1; then
    sysroot=$(em-config CACHE)/sysroot
    start=$SECONDS
    TIDY_ARGS=(--checks=-bugprone-dynamic-static-initializers -- -std=c++20
               --target=wasm32-unknown-emscripten "--sysroot=$sysroot"
               -Xclang -iwithsysroot/include/compat -D__EMSCRIPTEN__ -DEMSCRIPTEN -DKORVEL_NAME_MARKS
               -Isrc -fexceptions)
    if tidy web/entry.cpp src/listout.cpp; then
        echo "lint.sh: clang-tidy: web/entry.cpp and src/listout.cpp for WebAssembly ($sysroot) clean" \
            "in $((SECONDS - start)) s"
    else
        echo "lint.sh: clang-tidy: findings in web/entry.cpp or src/listout.cpp (above)" >&2
        failed=1
    fi
else
    echo "lint.sh: em-config not found, so web/entry.cpp is not analysed (Debian package emscripten)" >&2
    failed=1
fi

# Every shell script: the *.sh files and those whose first line names a shell.
scripts=()
while read -r file; do
    case "$file" in
    *.sh) scripts+=("$file") ;;
    *)
        if [ -f "$file" ] && head -n 1 "$file" | grep -qE '^#!.*\b(ba|da)?sh\b'; then
            scripts+=("$file")
        fi
        ;;
    esac
done < <(trackedfiles)
if in_group shellcheck -x "${scripts[@]}" </dev/null; then
    echo "lint.sh: shellcheck: ${#scripts[@]} scripts clean"
else
    echo "lint.sh: shellcheck: findings in the scripts (above)" >&2
    failed=1
fi

# Our JavaScript, with the eslint of tests/web's lock file (installed as the
# page's tests install it) and the rules of eslint.config.cjs.
mapfile -t jsfiles < <(trackedfiles | grep -E '\.c?js$' || true)
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
    echo "lint.sh: node or npm not found, so the JavaScript is not checked (Debian packages nodejs and npm)" >&2
    failed=1
elif korvel_npm "$log"; then
    start=$SECONDS
    eslint=$korvel_npm_modules/eslint/bin/eslint.js
    if in_group env NODE_PATH="$korvel_npm_modules" node "$eslint" --max-warnings 0 "${jsfiles[@]}" </dev/null; then
        echo "lint.sh: eslint $(node "$eslint" --version): ${#jsfiles[@]} scripts clean in $((SECONDS - start)) s"
    else
        echo "lint.sh: eslint: findings in the scripts (above)" >&2
        failed=1
    fi
else
    echo "lint.sh: eslint is not installed, so the JavaScript is not checked (above)" >&2
    failed=1
fi

if [ "$failed" -ne 0 ]; then
    echo "lint.sh: FAILED after $((SECONDS - started)) s" >&2
    exit 1
fi
