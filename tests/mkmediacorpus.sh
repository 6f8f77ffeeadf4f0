#!/usr/bin/env bash
# Writes the seed corpora of the container fuzz targets into fuzz/: the media
# that korvel_mkmedia builds, and the .z80 and .szx files that fuse's snapconv
# makes of its 48K and 128K .sna (compressed, as snapconv writes them by
# default). Run after a build of the ci preset; commit what changed.
#
# Usage: tests/mkmediacorpus.sh [BUILD_DIR]   (default: build/ci)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/ci}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/tests/korvel_mkmedia" "$work"
for module in pzx trdos dsk snapshot; do
    rm -rf "$root/fuzz/corpus-$module"
    cp -r "$work/corpus-$module" "$root/fuzz/corpus-$module"
done
for size in 48k 128k; do
    snapconv "$work/sna/$size.sna" "$root/fuzz/corpus-snapshot/$size.z80"
    snapconv "$work/sna/$size.sna" "$root/fuzz/corpus-snapshot/$size.szx"
done
