#!/usr/bin/env bash
# Runs every worked example of a manual page through the program: the bytes of
# each image, the listing it gives and its exit status are read out of the page
# itself, so that the page cannot drift from what korvel does.
#
# In the page, an example is a block after the comment line
#   .\" example-bytes       (lines of hexadecimal bytes, up to .fi)
# optionally followed by
#   .\" example-exit N      (the exit status; 0 when absent)
#   .\" example-listing     (the listing lines, up to .fi; none when absent)
# Lines that start with a dot are requests and are skipped.
#
# Usage: tests/manpage_examples_test.sh PAGE KORVEL
set -euo pipefail
page=$1
korvel=$2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# shellcheck source=tests/manpage.sh
. "$(dirname "$0")/manpage.sh"

count=0
section=
finish() {
    [ "$count" -gt 0 ] || return 0
    local dir=$work/$count status=0
    xxd -r -p "$dir/hex" >"$dir/image.zeb"
    ${KORVEL_WRAPPER:-} "$korvel" "$dir/image.zeb" >"$dir/out" 2>"$dir/err" || status=$?
    if [ "$status" -ne "$(cat "$dir/exit")" ]; then
        echo "example $count: exit status $status, the page says $(cat "$dir/exit")" >&2
        cat "$dir/err" >&2
        failed=1
    elif ! cmp -s "$dir/out" "$dir/listing"; then
        echo "example $count: the listing differs from the page (page, then korvel):" >&2
        diff <(cat -A "$dir/listing") <(cat -A "$dir/out") >&2 || true
        failed=1
    else
        echo "example $count: $(wc -l <"$dir/listing") lines, exit status $status, as the page says"
    fi
}

failed=0
while IFS= read -r line || [ -n "$line" ]; do
    case "$line" in
    '.\" example-bytes')
        finish
        count=$((count + 1))
        mkdir "$work/$count"
        : >"$work/$count/hex"
        : >"$work/$count/listing"
        echo 0 >"$work/$count/exit"
        section=bytes
        ;;
    '.\" example-exit '*)
        echo "${line#.\\\" example-exit }" >"$work/$count/exit"
        ;;
    '.\" example-listing')
        section=listing
        ;;
    .fi)
        section=
        ;;
    .* | \'*) ;;
    *)
        case "$section" in
        bytes)
            if ! [[ "$line" =~ ^([0-9A-Fa-f]{2}( |$))+$ ]]; then
                echo "manpage_examples_test: not a line of bytes: '$line'" >&2
                exit 1
            fi
            printf '%s\n' "$line" >>"$work/$count/hex"
            ;;
        listing) unescape "$line" >>"$work/$count/listing" ;;
        esac
        ;;
    esac
done <"$page"
finish

if [ "$count" -eq 0 ]; then
    echo "manpage_examples_test: no examples found in $page" >&2
    exit 1
fi
exit "$failed"
