#!/usr/bin/env bash
# Times korvel-encode encoding the listing of the 64 MiB bench image side by
# side with korvel listing that image, and reports the figures that matter:
# the time of each, their ratio against the target of 2.5, the processor time
# of each (user and system, on every thread), the peak resident memory of
# the encoder against the listing, the image and 16 MiB, and its page faults.
# The image it writes must list as the listing again before its time means
# anything.
#
#   bench/encode.sh [BUILD_DIR]
#
# BUILD_DIR defaults to build/bench, configured with the bench preset when it
# is not yet; the images are those of bench/run.sh, in BUILD_DIR/images, made
# when missing. RUNS=n fixes hyperfine's number of runs.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build/bench}
images=$build/images

for tool in hyperfine python3; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "encode.sh: $tool not found (Debian package $tool)" >&2
        exit 2
    fi
done
[ -x /usr/bin/time ] || { echo "encode.sh: /usr/bin/time not found (Debian package time)" >&2; exit 2; }

if [ ! -f "$build/CMakeCache.txt" ]; then
    (cd "$root" && cmake --preset bench -B "$build" >/dev/null)
fi
cmake --build "$build" --target korvel korvel-encode korvel_benchimage >/dev/null
korvel=$build/korvel
encoder=$build/korvel-encode

mkdir -p "$images"
image=$images/mix64.zeb
if [ ! -s "$image" ] || [ ! -s "$images/mix64.stats" ]; then
    "$build/bench/korvel_benchimage" "$image" 64M "$images/mix64.bin" >"$images/mix64.stats"
fi
listing=$images/mix64.lst
"$korvel" "$image" >"$listing" 2>/dev/null
encoded=$images/encoded64.zeb

# The fixed point, before any time is taken.
"$encoder" -o "$encoded" "$listing" 2>"$images/encode.err"
if ! "$korvel" "$encoded" 2>/dev/null | cmp -s - "$listing"; then
    echo "encode.sh: the encoded image does not list as the listing" >&2
    exit 1
fi

runs=()
[ -n "${RUNS:-}" ] && runs=(--runs "$RUNS")
echo "== korvel lists the image, korvel-encode encodes its listing (hyperfine, side by side)"
hyperfine --warmup 1 "${runs[@]}" --style basic --export-json "$images/encode.json" \
    -n list "'$korvel' '$image' >/dev/null 2>&1" \
    -n encode "'$encoder' -o '$encoded' '$listing' 2>/dev/null"

/usr/bin/time -v -o "$images/encode-time.txt" "$encoder" -o "$encoded" "$listing" 2>/dev/null
rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$images/encode-time.txt")
faults=$(awk -F': ' '/Minor .*page faults/ {print $2}' "$images/encode-time.txt")

python3 - "$images" "$rss" "$faults" "$(stat -c %s "$listing")" "$(stat -c %s "$image")" \
    "$(wc -l <"$listing")" <<'EOF'
import json, sys

images, rss_kb, faults, listing_bytes, image_bytes, lines = sys.argv[1], *map(int, sys.argv[2:])
results = {r["command"]: r for r in json.load(open(f"{images}/encode.json"))["results"]}
mean = {name: r["mean"] for name, r in results.items()}
fastest = {name: r["min"] for name, r in results.items()}
cpu = {name: r["user"] + r["system"] for name, r in results.items()}
ratio = mean["encode"] / mean["list"]
ratio_min = fastest["encode"] / fastest["list"]
bound_kb = (listing_bytes + image_bytes) / 1024 + 16 * 1024

def verdict(ok):
    return "met" if ok else "NOT MET"

print()
print(f"listing {listing_bytes} bytes, {lines} lines; image {image_bytes} bytes")
print(f"korvel lists the image      {mean['list'] * 1e3:9.1f} ms (fastest {fastest['list'] * 1e3:.1f} ms)")
print(f"korvel-encode encodes it    {mean['encode'] * 1e3:9.1f} ms (fastest {fastest['encode'] * 1e3:.1f} ms),"
      f" {lines / mean['encode'] / 1e6:.1f} M lines/s")
print(f"encoding against listing: {ratio:.2f}x (target 2.5x: {verdict(ratio <= 2.5)}); fastest runs {ratio_min:.2f}x")
print(f"processor time (user+sys): list {cpu['list'] * 1e3:.1f} ms, encode {cpu['encode'] * 1e3:.1f} ms,"
      f" {cpu['encode'] / cpu['list']:.2f}x")
print(f"peak resident memory of the encoder: {rss_kb / 1024:.1f} MiB; the listing, the image and 16 MiB:"
      f" {bound_kb / 1024:.1f} MiB ({verdict(rss_kb <= bound_kb)})")
print(f"page faults of the encoder (minor): {faults}")
EOF
