#!/usr/bin/env bash
# Times korvel side by side with binutils' Z80 disassembler and with cat, on
# generated images of 1, 16 and 64 MiB, and reports the figures that matter:
# lines per second against objdump's instructions per second, output bytes per
# second, time per MiB across sizes, peak resident memory and start-up time.
#
#   bench/run.sh [BUILD_DIR]
#
# BUILD_DIR defaults to build/bench; one that is not configured yet is
# configured with the bench preset. The images are kept in BUILD_DIR/images and
# made again only when missing. RUNS=n fixes hyperfine's number of runs.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build/bench}
images=$build/images
objdump=z80-unknown-coff-objdump

aptinstall() { # Debian package
    echo "installing $1" >&2
    if [ -z "${apt_updated:-}" ]; then
        apt-get update -qq >/dev/null
        apt_updated=1
    fi
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$1" >/dev/null
}
need() { # command, Debian package that brings it
    command -v "$1" >/dev/null 2>&1 || aptinstall "$2"
}
needpackage() { # Debian package that the build needs
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed" || aptinstall "$1"
}
need hyperfine hyperfine
needpackage libbenchmark-dev
needpackage libgtest-dev
need "$objdump" binutils-z80
[ -x /usr/bin/time ] || aptinstall time
need python3 python3

if [ ! -f "$build/CMakeCache.txt" ]; then
    (cd "$root" && cmake --preset bench -B "$build" >/dev/null)
fi
cmake --build "$build" --target korvel korvel_benchimage >/dev/null
korvel=$build/korvel
gen=$build/bench/korvel_benchimage

mkdir -p "$images"
for size in 1 16 64; do
    image=$images/mix$size.zeb
    if [ ! -s "$image" ] || [ ! -s "$images/mix$size.stats" ]; then
        "$gen" "$image" "${size}M" "$images/mix$size.bin" >"$images/mix$size.stats"
    fi
done
[ -s "$images/example.zeb" ] || "$gen" --example "$images/example.zeb"
# 64 MiB with no line records: korvel loads it whole and stops at once, which
# times what loading the image costs before any listing can begin.
[ -s "$images/zero64.zeb" ] || head -c 64M /dev/zero >"$images/zero64.zeb"

# The program must list every image whole before its time means anything.
for image in "$images"/mix{1,16,64}.zeb "$images/example.zeb"; do
    if ! "$korvel" "$image" >"$images/listing.tmp" 2>"$images/stderr.tmp"; then
        echo "korvel does not list $image:" >&2
        tail -n 2 "$images/stderr.tmp" >&2
        exit 1
    fi
done
"$korvel" "$images/mix64.zeb" >"$images/mix64.lst" 2>/dev/null
rm -f "$images/listing.tmp" "$images/stderr.tmp"

runs=()
[ -n "${RUNS:-}" ] && runs=(--runs "$RUNS")

echo "== throughput (hyperfine, one run, side by side)"
hyperfine --warmup 1 "${runs[@]}" --style basic --export-json "$images/throughput.json" \
    -n korvel64-null "'$korvel' '$images/mix64.zeb' >/dev/null 2>&1" \
    -n korvel64-file "'$korvel' '$images/mix64.zeb' >'$images/out.lst' 2>/dev/null" \
    -n objdump64-null "$objdump -D -b binary -m z80 '$images/mix64.bin' >/dev/null" \
    -n cat-listing "cat '$images/mix64.lst' >/dev/null" \
    -n korvel1-null "'$korvel' '$images/mix1.zeb' >/dev/null 2>&1" \
    -n korvel16-null "'$korvel' '$images/mix16.zeb' >/dev/null 2>&1" \
    -n korvel64-load "'$korvel' '$images/zero64.zeb' >/dev/null 2>&1 || true"
rm -f "$images/out.lst"

echo "== start-up (hyperfine, no shell)"
hyperfine -N --warmup 50 --runs "${RUNS:-2000}" --style basic \
    --export-json "$images/startup.json" \
    -n true /bin/true \
    -n korvel-example "$korvel $images/example.zeb"

/usr/bin/time -v -o "$images/time.txt" "$korvel" "$images/mix64.zeb" >/dev/null 2>&1
rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$images/time.txt")

python3 - "$images" "$rss" "$(wc -l <"$images/mix64.lst")" "$(stat -c %s "$images/mix64.lst")" <<'EOF'
import json, sys

images, rss_kb, lines, out_bytes = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
results = json.load(open(f"{images}/throughput.json"))["results"]
mean = {r["command"]: r["mean"] for r in results}
fastest = {r["command"]: r["min"] for r in results}
start = {r["command"]: r["mean"] for r in json.load(open(f"{images}/startup.json"))["results"]}
stats = {}
for size in (1, 16, 64):
    words = open(f"{images}/mix{size}.stats").read().split()
    stats[size] = dict(zip(words[0::2], map(int, words[1::2])))

def verdict(ok):
    return "met" if ok else "NOT MET"

korvel_lps = lines / mean["korvel64-null"]
objdump_ips = stats[64]["instructions"] / mean["objdump64-null"]
ratio = korvel_lps / objdump_ips
out_bps = out_bytes / mean["korvel64-null"]
file_bps = out_bytes / mean["korvel64-file"]
cat_bps = out_bytes / mean["cat-listing"]
per_mib = {size: mean[f"korvel{size}-null"] / size for size in (1, 16, 64)}
spread = max(per_mib.values()) / min(per_mib.values()) - 1
# On a busy machine the fastest run of each is the steadier comparison.
per_mib_min = {size: fastest[f"korvel{size}-null"] / size for size in (1, 16, 64)}
spread_min = max(per_mib_min.values()) / min(per_mib_min.values()) - 1
image_kb = 64 * 1024
startup = start["korvel-example"] / start["true"]

print()
print(f"64 MiB image: {lines} lines, {stats[64]['instructions']} instructions, "
      f"{out_bytes} bytes of listing")
print(f"korvel to /dev/null  {mean['korvel64-null'] * 1e3:9.1f} ms  {korvel_lps / 1e6:8.1f} M lines/s"
      f"  {out_bps / 1e9:6.2f} GB/s")
print(f"korvel to a file     {mean['korvel64-file'] * 1e3:9.1f} ms  {lines / mean['korvel64-file'] / 1e6:8.1f} M lines/s"
      f"  {file_bps / 1e9:6.2f} GB/s")
print(f"objdump to /dev/null {mean['objdump64-null'] * 1e3:9.1f} ms  {objdump_ips / 1e6:8.2f} M instructions/s")
print(f"cat of the listing   {mean['cat-listing'] * 1e3:9.1f} ms  {cat_bps / 1e9:6.2f} GB/s (floor)")
print(f"lines/s against objdump's instructions/s: {ratio:.1f}x (target 50x: {verdict(ratio >= 50)});"
      f" fastest runs {lines / fastest['korvel64-null'] / (stats[64]['instructions'] / fastest['objdump64-null']):.1f}x")
print(f"output to /dev/null: {out_bps / 1e9:.2f} GB/s (target 1 GB/s: {verdict(out_bps >= 1e9)})")
print("time per MiB: " + ", ".join(f"{size} MiB {per_mib[size] * 1e3:.2f} ms" for size in (1, 16, 64))
      + f"; spread {spread * 100:.1f}% (target 15%: {verdict(spread <= 0.15)})")
print("  fastest runs: " + ", ".join(f"{size} MiB {per_mib_min[size] * 1e3:.2f} ms" for size in (1, 16, 64))
      + f"; spread {spread_min * 100:.1f}%")
# Process start is paid once per run, whatever the size: net of it, the time
# per MiB shows how the listing itself grows.
per_mib_net = {size: (mean[f"korvel{size}-null"] - start["korvel-example"]) / size for size in (1, 16, 64)}
spread_net = max(per_mib_net.values()) / min(per_mib_net.values()) - 1
print("  net of start-up: " + ", ".join(f"{size} MiB {per_mib_net[size] * 1e3:.2f} ms" for size in (1, 16, 64))
      + f"; spread {spread_net * 100:.1f}%")
print(f"loading the 64 MiB image alone (no lines to list): {mean['korvel64-load'] * 1e3:.1f} ms")
print(f"peak resident memory: {rss_kb / 1024:.1f} MiB for a {image_kb // 1024} MiB image "
      f"(target image + 8 MiB: {verdict(rss_kb <= image_kb + 8 * 1024)})")
print(f"start-up: example {start['korvel-example'] * 1e3:.3f} ms, /bin/true {start['true'] * 1e3:.3f} ms,"
      f" {startup:.2f}x (target 1.3x: {verdict(startup <= 1.3)})")
EOF
