#!/usr/bin/env bash
# Runs the recipes of korvel(1) exactly as the page gives them, in a scratch
# directory with the built program first on PATH:
# - pasmo: the listing of examples/sum.zeb must assemble to sum's machine code;
# - tap: a .tap file of examples/sum.zeb, built here byte by byte, must give
#   back the image, which lists as examples/sum.lst;
# - tzx: the same tape turned into a .tzx by tapeconv, likewise.
# The README must show each recipe's commands as the page does.
#
# Usage: tests/recipes_test.sh KORVEL SOURCE_DIR
set -euo pipefail
korvel=$1
source_dir=$(realpath "$2")
page=$source_dir/korvel.1
# shellcheck source=tests/manpage.sh
. "$(dirname "$0")/manpage.sh"

for tool in pasmo tapeconv tzxlist xxd; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "recipes_test: $tool not found; tools/deps.sh test installs it" >&2
        exit 1
    fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
ln -s "$(realpath "$korvel")" "$work/bin/korvel"
cd "$work"
export PATH=$work/bin:$PATH

failed=0
fail() {
    echo "recipes_test: $*" >&2
    failed=1
}

# Runs recipe $1 from the page, after checking that the README has its lines.
run() {
    local commands line
    commands=$(recipe "$page" "$1")
    while IFS= read -r line; do
        grep -qxF -- "$line" "$source_dir/README.md" ||
            fail "README.md lacks the line of recipe $1: $line"
    done <<<"$commands"
    bash -euo pipefail -c "$commands" 2>"$work/stderr" || {
        cat "$work/stderr" >&2
        fail "recipe $1 failed"
        return 1
    }
}

# --- pasmo -----------------------------------------------------------------------
cp "$source_dir/examples/sum.zeb" sum.zeb
# sum's program, assembled by hand at 0x8000: ld hl,TABLE (0x800e); ld b,5;
# xor a; LOOP: add a,(hl); inc hl; djnz LOOP (back 4); ld (RESULT),a (0x8013);
# ret; TABLE: db 3,1,4,1,5; RESULT: ds 1.
expected='21 0e 80 06 05 af 86 23 10 fc 32 13 80 c9 03 01 04 01 05 00'
if run pasmo; then
    got=$(xxd -p sum.bin | tr -d '\n' | sed 's/../& /g; s/ $//')
    [ "$got" = "$expected" ] || fail "pasmo recipe gave [$got], not [$expected]"
fi

# --- tap -------------------------------------------------------------------------
# A tape block: its two length bytes (low first), then the flag byte, the
# content and the checksum, the XOR of the flag and the content.
block() {
    local flag=$1 content=$2 sum=$1 byte
    for byte in $content; do
        sum=$((sum ^ 0x$byte))
    done
    local size=$(($(wc -w <<<"$content") + 2))
    printf '%02x %02x %02x %s %02x\n' $((size & 255)) $((size >> 8)) "$flag" "$content" "$sum"
}
le16() { printf '%02x %02x' $(($1 & 255)) $(($1 >> 8)); }

image=$source_dir/examples/sum.zeb
size=$(wc -c <"$image")
# The standard header of a code file: type 3, ten-character name, the data's
# length, the load address and 32768.
header="03 $(printf '%-10s' sum | xxd -p | sed 's/../& /g') $(le16 "$size") $(le16 32768) $(le16 32768)"
{
    block 0 "$header"
    block 255 "$(xxd -p "$image" | tr -d '\n' | sed 's/../& /g; s/ $//')"
} | xxd -r -p >game.tap
# An independent reading of the tape: both blocks' checksums must hold.
[ "$(tzxlist game.tap | grep -c 'Checksum: .* (PASS)')" -eq 2 ] ||
    fail "tzxlist does not accept the tape built here"

check_listing() {
    if ! korvel game.zeb 2>/dev/null | cmp - "$source_dir/examples/sum.lst"; then
        fail "the image from recipe $1 does not list as examples/sum.lst"
    fi
}
if run tap; then
    check_listing tap
fi

# --- tzx -------------------------------------------------------------------------
tapeconv game.tap game.tzx
rm game.tap game.zeb
if run tzx; then
    check_listing tzx
fi

[ "$failed" -eq 0 ] && echo "recipes_test: the pasmo, tap and tzx recipes of korvel(1) hold"
exit "$failed"
