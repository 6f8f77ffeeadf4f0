#!/usr/bin/env bash
# Checks the Debian package that the package preset builds: lintian finds no
# error or warning, the programs hold no .comment section, the manual pages
# and the examples in it are the committed ones, the program unpacked from it
# lists every example exactly as committed, the korvel-tape unpacked from it
# wraps each example in a tape that it lists as a source image and takes the
# example back off, korvel-encode encodes every example's listing back into
# its image, and the copyright file is in Debian's machine-readable format
# with the licence of LICENSE.
#
# Usage: tests/package_test.sh DEB
set -euo pipefail
deb=$1
root=$(cd "$(dirname "$0")/.." && pwd)

for tool in lintian dpkg-deb readelf; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "package_test: $tool not found; tools/deps.sh test installs it" >&2
        exit 1
    fi
done

echo "== lintian $deb"
# Its warning that root runs it is about lintian, not the package.
lintian --fail-on error,warning --display-info "$deb" 2> >(grep -v '^running with root privileges' >&2)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work"

failed=0
for page in man1/korvel.1 man1/korvel-tape.1 man1/korvel-encode.1 man1/korvel-find.1 man5/zeb.5; do
    if ! gzip -dc "$work/usr/share/man/$page.gz" | cmp -s - "$root/$(basename "$page")"; then
        echo "package_test: usr/share/man/$page.gz is not $(basename "$page") compressed" >&2
        failed=1
    fi
done

for program in korvel korvel-tape korvel-encode korvel-find; do
    if readelf -S -W "$work/usr/bin/$program" | grep -q '\.comment'; then
        echo "package_test: usr/bin/$program still has a .comment section" >&2
        failed=1
    fi
done

# The examples as committed, each listed by the packaged program as its
# committed listing, from where the manual says they are.
examples=usr/share/doc/korvel/examples
grep -q "/$examples/" "$root/korvel.1" ||
    { echo "package_test: korvel.1 does not say that the examples are in /$examples/" >&2; failed=1; }
for committed in "$root"/examples/*.zeb "$root"/examples/*.lst; do
    name=$(basename "$committed")
    cmp -s "$work/$examples/$name" "$committed" ||
        { echo "package_test: $examples/$name is not examples/$name" >&2; failed=1; }
done
for image in "$work/$examples"/*.zeb; do
    expected=$root/examples/$(basename "${image%.zeb}").lst
    if (cd "$work/$examples" && "$work/usr/bin/korvel" "$(basename "$image")") 2>/dev/null |
        cmp - "$expected"; then
        echo "listed $examples/$(basename "$image") as $(basename "$expected")"
    else
        echo "package_test: the packaged program lists $(basename "$image") otherwise than" \
            "$(basename "$expected")" >&2
        failed=1
    fi
done
for image in "$work/$examples"/*.zeb; do
    name=$(basename "$image" .zeb)
    tape=$work/$name.tap
    if "$work/usr/bin/korvel-tape" wrap "$image" --name "$name" --start 32768 -o "$tape" &&
        "$work/usr/bin/korvel-tape" list "$tape" | grep -q "^ *1 .* $name .* zeb\$" &&
        "$work/usr/bin/korvel-tape" extract "$tape" | cmp -s - "$image"; then
        echo "wrapped, listed and extracted $examples/$(basename "$image")"
    else
        echo "package_test: the packaged korvel-tape does not wrap and give back" \
            "$(basename "$image")" >&2
        failed=1
    fi
done

# The copyright file: the format's header, every file under the MIT licence
# (Expat, in the format's names) of the korvel authors, and a stand-alone
# paragraph with the licence's text as LICENSE has it, each line indented by a
# space and an empty line written " .".
copyright=$work/usr/share/doc/korvel/copyright
if ! cmp -s "$copyright" "$root/packaging/copyright"; then
    echo "package_test: usr/share/doc/korvel/copyright is not packaging/copyright" >&2
    failed=1
fi
if [ "$(head -n 1 "$copyright")" != "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ]; then
    echo "package_test: the copyright file does not start with the format's Format: line" >&2
    failed=1
fi
files=$(sed -n '/^Files: \*$/,/^$/p' "$copyright")
if ! grep -qx 'Copyright: [0-9-]* the korvel authors' <<<"$files" ||
    ! grep -qx 'License: Expat' <<<"$files"; then
    echo "package_test: the copyright file's Files: * paragraph does not name the korvel authors and Expat" >&2
    failed=1
fi
if ! grep -qx 'MIT License' "$root/LICENSE" ||
    ! grep -qx 'Copyright (c) [0-9-]* the korvel authors' "$root/LICENSE"; then
    echo "package_test: LICENSE is not the MIT licence of the korvel authors" >&2
    failed=1
fi
if ! diff <(awk '/^License: Expat$/ { n++; next } n == 2' "$copyright" | sed 's/^ //; s/^\.$//') \
    <(sed -n '/^Permission is hereby granted/,$p' "$root/LICENSE") >&2; then
    echo "package_test: the licence text in the copyright file is not that of LICENSE" >&2
    failed=1
fi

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
