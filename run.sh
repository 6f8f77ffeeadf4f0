#!/usr/bin/env bash
# Builds korvel (optimised, statically linked) and lists an image: the one
# given, taken from where the caller stands, or the bundled example.
#
# Usage: ./run.sh [IMAGE]
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
(cd "$root" && tools/deps.sh build && cmake --workflow --preset release >/dev/null)
# The image is handed over as typed, from where the caller stands, so that a
# message names it as typed and /dev/fd/N of a process substitution works.
if [ $# -eq 0 ]; then
    cd "$root"
    set -- examples/sum.zeb
fi
exec "$root/build/release/korvel" "$1"
