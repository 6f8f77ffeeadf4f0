#!/usr/bin/env bash
# The tape check: korvel_tapebench walks a 64 MiB .tzx of many blocks beside a
# pass over its bytes (and fails when the walk is no longer at memory speed),
# then hyperfine times the program, korvel-tape list and extract, on that tape
# and on one of real size (256 KiB), beside its own start-up (--version) and
# /bin/true.
#
#   bench/tape.sh [BUILD_DIR]
#
# BUILD_DIR defaults to build/bench; one that is not configured yet is
# configured with the bench preset. The tapes are kept in BUILD_DIR/tapes and
# made again only when missing. RUNS=n fixes hyperfine's number of runs.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build/bench}
tapes=$build/tapes

if ! command -v hyperfine >/dev/null 2>&1; then
    echo "tape.sh: hyperfine not found (Debian package hyperfine)" >&2
    exit 2
fi
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake --preset bench -B "$build" >/dev/null
fi
cmake --build "$build" --target korvel-tape korvel_tapebench -j "$(nproc)" >/dev/null

"$build/bench/korvel_tapebench"

mkdir -p "$tapes"
[ -f "$tapes/big.tzx" ] || "$build/bench/korvel_tapebench" --write "$tapes/big.tzx"
[ -f "$tapes/real.tzx" ] || "$build/bench/korvel_tapebench" --write "$tapes/real.tzx" 256
program=$build/korvel-tape
runs=()
[ -n "${RUNS:-}" ] && runs=(--runs "$RUNS")
for tape in real big; do
    last=$("$program" list "$tapes/$tape.tzx" | tail -1 | awk '{ print $1 }')
    hyperfine -N --warmup 3 "${runs[@]}" \
        -n true "/bin/true" \
        -n start-up "$program --version" \
        -n "list $tape" "$program list $tapes/$tape.tzx" \
        -n "extract $tape $last" "$program extract $tapes/$tape.tzx $last"
done
