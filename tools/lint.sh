#!/usr/bin/env bash
# Formatting and static analysis of our own sources; any finding fails.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t sources < <(git ls-files '*.cpp' '*.h')
clang-format --dry-run -Werror "${sources[@]}"
[ -f build/ci/compile_commands.json ] || cmake --preset ci >/dev/null
mapfile -t units < <(git ls-files 'src/*.cpp')
clang-tidy -p build/ci --quiet "${units[@]}" 2> >(grep -v "warnings generated" >&2)
