#!/usr/bin/env bash
# Builds korvel (optimised, statically linked) and lists an image: the one
# given, taken from where the caller stands, or the bundled example.
#
# Usage: ./run.sh [IMAGE]
set -euo pipefail
# A relative path is made absolute, not resolved, so that /dev/fd/N of a process
# substitution keeps working.
image=${1:-examples/sum.zeb}
if [ $# -gt 0 ] && [[ "$image" != /* ]]; then
    image=$PWD/$image
fi
cd "$(dirname "$0")"
tools/deps.sh build
cmake --workflow --preset release >/dev/null
build/release/korvel "$image"
