#!/usr/bin/env bash
# korvel-find's figures: a synthetic collection of zipped titles (tapes, TR-DOS
# disks and 48K snapshots, each holding a source image among machine-code-like
# bytes), searched on one thread and on every core beside `unzip -t` of the
# same archives, with peak memory, and how many of the snapshots' images come
# out with their exact bounds; then the carver alone on random bytes and on
# the libraries under /usr/lib, where every hit is a false one.
#
#   bench/find.sh [BUILD_DIR]
#
# BUILD_DIR defaults to build/bench (configured with the bench preset when it
# is not yet). The collection is kept in BUILD_DIR/collection and made again
# only when missing; TITLES=n sets its size (default 10000).
set -euo pipefail
trap 'exit 130' INT TERM

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build/bench}
titles=${TITLES:-10000}
collection=$build/collection
for tool in zip unzip /usr/bin/time; do
    command -v "$tool" >/dev/null 2>&1 || { echo "find.sh: $tool not found" >&2; exit 2; }
done
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake --preset bench -B "$build" >/dev/null
fi
cmake --build "$build" --target korvel-find korvel_mkcollection korvel_carvebench -j "$(nproc)" >/dev/null

if [ ! -f "$collection/.done" ] || [ ! -f "$collection/planted.txt" ] ||
    [ "$(cat "$collection/.done")" != "$titles" ]; then
    rm -rf "$collection" "$collection.work"
    mkdir -p "$collection"
    "$build/bench/korvel_mkcollection" "$collection.work" "$titles" "$root"/examples/*.zeb
    # The title's directory reaches the inner shell as its $1.
    # shellcheck disable=SC2016
    (cd "$collection.work" && find . -mindepth 1 -maxdepth 1 -type d -printf '%f\0' |
        xargs -0 -P "$(nproc)" -I{} sh -c 'cd "$1" && zip -q -9 "../../collection/$1.zip" ./*' sh {})
    mv "$collection.work/planted.txt" "$collection/planted.txt"
    rm -rf "$collection.work"
    echo "$titles" >"$collection/.done"
fi
files=$(find "$collection" -name '*.zip' | wc -l)
bytes=$(du -sb "$collection" | cut -f1)
echo "collection: $files zipped titles, $((bytes / 1048576)) MiB"

times=$(mktemp)
trap 'rm -f "$times"' EXIT
measure() { # NAME COMMAND...: wall seconds, user seconds and peak resident KiB
    local name=$1
    shift
    /usr/bin/time -o "$times" -f '%e %U %M' "$@" >/dev/null 2>&1
    read -r wall user peak <"$times"
    printf '%-28s %8s s wall %8s s user %8s KiB peak\n' "$name" "$wall" "$user" "$peak"
}
# Warm the page cache so that every run reads from memory.
cat "$collection"/*.zip >/dev/null
measure "unzip -t (one per archive)" \
    sh -c "for f in '$collection'/*.zip; do unzip -tqq \"\$f\" || exit 1; done"
measure "korvel-find -j1" "$build/korvel-find" -q -j1 "$collection"
measure "korvel-find -j$(nproc)" "$build/korvel-find" -q "$collection"
found=$("$build/korvel-find" -q "$collection")
echo "images found: $(wc -l <<<"$found") of $files"
# A snapshot's image is exact when a line gives its offset and length.
exact=$(grep -c -F -f <(sed "s|^|$collection/|; s|\$|\t|" "$collection/planted.txt") <<<"$found" || true)
echo "snapshot images exact: $exact of $(wc -l <"$collection/planted.txt")"

"$build/bench/korvel_carvebench" --random 1024 | tail -n 1
mapfile -t libraries < <(find /usr/lib -type f \( -name '*.so*' -o -name '*.a' \) -size +1k 2>/dev/null)
"$build/bench/korvel_carvebench" --random 0 "${libraries[@]}" | grep -v '^hit ' || true
"$build/bench/korvel_carvebench" --random 0 "${libraries[@]}" | grep '^hit ' || true
