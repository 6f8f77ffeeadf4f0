#!/usr/bin/env bash
# Builds korvel (optimised, statically linked) and lists the bundled example.
set -euo pipefail
cd "$(dirname "$0")"
tools/deps.sh build
cmake --workflow --preset release >/dev/null
build/release/korvel "${1:-examples/sum.zeb}"
