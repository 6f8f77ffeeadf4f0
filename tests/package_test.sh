#!/usr/bin/env bash
# Checks the Debian package that the package preset builds: lintian finds no
# error or warning, the manual pages in it are the committed ones, the program
# unpacked from it lists every example exactly as committed, and korvel-encode
# encodes every example's listing back into its image.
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
for page in man1/korvel.1 man1/korvel-encode.1 man5/zeb.5; do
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
# The way back: every example's listing encodes, with its image at hand, into
# the image's very bytes.
for image in "$root"/examples/*.zeb; do
    if "$work/usr/bin/korvel-encode" --like "$image" -o "$work/again.zeb" "${image%.zeb}.lst" 2>/dev/null &&
        cmp -s "$work/again.zeb" "$image"; then
        echo "encoded $(basename "${image%.zeb}.lst") back into $(basename "$image")"
    else
        echo "package_test: the packaged korvel-encode does not encode $(basename "${image%.zeb}.lst")" \
            "back into $(basename "$image")" >&2
        failed=1
    fi
done
exit "$failed"
