#!/usr/bin/env bash
# Formatting and static analysis of our own sources; any finding fails.
# The sources are the tracked C++ files; outside a git work tree (or in one that
# git refuses, such as a tree owned by another user) they are found on disk.
set -euo pipefail
cd "$(dirname "$0")/.."

# Lists our C++ files under the given directories (all of them when none).
sourcefiles() {
    if git rev-parse --is-inside-work-tree >/dev/null 2>&1 </dev/null; then
        git ls-files -- "${@:-.}" </dev/null | grep -E '\.(cpp|h)$' || true
    else
        find "${@:-.}" \( -path ./build -o -path ./out \) -prune -o -type f \( -name '*.cpp' -o -name '*.h' \) \
            -print </dev/null | sed 's|^\./||' | LC_ALL=C sort
    fi
}

mapfile -t sources < <(sourcefiles)
if [ ${#sources[@]} -eq 0 ]; then
    echo "lint.sh: no C++ sources found under $(pwd)" >&2
    exit 1
fi
clang-format --dry-run -Werror "${sources[@]}" </dev/null
[ -f build/ci/compile_commands.json ] || cmake --preset ci >/dev/null </dev/null
mapfile -t units < <(sourcefiles src | grep '\.cpp$')
if [ ${#units[@]} -eq 0 ]; then
    echo "lint.sh: no C++ sources found under $(pwd)/src" >&2
    exit 1
fi
clang-tidy -p build/ci --quiet "${units[@]}" </dev/null 2> >(grep -v "warnings generated" >&2)
