#!/usr/bin/env bash
# Builds korvel (optimised, statically linked) and lists an image: the one
# given, taken from where the caller stands, or the bundled example.
#
# Usage: ./run.sh [IMAGE]
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
if [ $# -gt 1 ]; then
    echo "run.sh: one image at most (usage: ./run.sh [IMAGE])" >&2
    exit 2
fi
script=run.sh
# shellcheck source=tools/common.sh
. "$root/tools/common.sh"
"$root/tools/deps.sh" build
if [ ! -x "$root/build/release/korvel" ]; then
    echo "run.sh: building korvel (first run, about 15 s)…" >&2
fi
log=$(korvel_logs)/release.log
: >"$log"
(cd "$root" && quietly "$log" cmake --workflow --preset release)
# The image is handed over as typed, from where the caller stands, so that a
# message names it as typed and /dev/fd/N of a process substitution works.
if [ $# -eq 0 ]; then
    cd "$root"
    set -- examples/sum.zeb
fi
exec "$root/build/release/korvel" "$1"
