#!/usr/bin/env bash
# Checks the Debian package that the package preset builds: lintian finds no
# error or warning, the manual pages in it are the committed ones, the program
# unpacked from it lists every example exactly as committed, and the
# korvel-tape unpacked from it wraps each example in a tape that it lists as a
# source image and takes the example back off.
#
# Usage: tests/package_test.sh DEB
set -euo pipefail
deb=$1
root=$(cd "$(dirname "$0")/.." && pwd)

for tool in lintian dpkg-deb; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "package_test: $tool not found; tools/deps.sh test installs it" >&2
        exit 1
    fi
done

echo "== lintian $deb"
lintian --fail-on error,warning --display-info "$deb"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work"

failed=0
for page in man1/korvel.1 man1/korvel-tape.1 man5/zeb.5; do
    if ! gzip -dc "$work/usr/share/man/$page.gz" | cmp -s - "$root/$(basename "$page")"; then
        echo "package_test: usr/share/man/$page.gz is not $(basename "$page") compressed" >&2
        failed=1
    fi
done

for image in "$root"/examples/*.zeb; do
    expected=${image%.zeb}.lst
    if "$work/usr/bin/korvel" "$image" 2>/dev/null | cmp - "$expected"; then
        echo "listed $(basename "$image") as $(basename "$expected")"
    else
        echo "package_test: the packaged program lists $(basename "$image") otherwise than" \
            "$(basename "$expected")" >&2
        failed=1
    fi
done
for image in "$root"/examples/*.zeb; do
    name=$(basename "$image" .zeb)
    tape=$work/$name.tap
    if "$work/usr/bin/korvel-tape" wrap "$image" --name "$name" --start 32768 -o "$tape" &&
        "$work/usr/bin/korvel-tape" list "$tape" | grep -q "^ *1 .* $name .* zeb\$" &&
        "$work/usr/bin/korvel-tape" extract "$tape" | cmp -s - "$image"; then
        echo "wrapped, listed and extracted $(basename "$image")"
    else
        echo "package_test: the packaged korvel-tape does not wrap and give back" \
            "$(basename "$image")" >&2
        failed=1
    fi
done
exit "$failed"
