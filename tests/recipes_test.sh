#!/usr/bin/env bash
# Runs the recipes of korvel(1), korvel-tape(1) and korvel-encode(1) exactly
# as the pages give
# them, in a scratch directory with the built programs first on PATH:
# - pasmo: the listing of examples/sum.zeb must assemble to sum's machine code;
# - tap: a .tap file of examples/sum.zeb, built here byte by byte, must give
#   back the image, which lists as examples/sum.lst;
# - tape: the same tape turned into a .tzx by tapeconv, listed and extracted
#   by korvel-tape, likewise;
# - korvel-tape(1)'s list, extract, all, alldir, replace and wrap on that .tzx:
#   the image comes back, and the wrapped
#   and replaced tapes are code files to tzxlist; sample on examples/sum.tap;
# - korvel-encode(1)'s edit: the image made from the edited listing of
#   examples/sum.zeb lists as that listing and differs from sum.zeb in the
#   one byte that the edit changed.
# The README must show the commands of korvel(1)'s recipes, of
# korvel-tape(1)'s list, alldir, replace, sample and wrap and of
# korvel-encode(1)'s edit as the pages do.
#
# Usage: tests/recipes_test.sh KORVEL SOURCE_DIR KORVEL_TAPE KORVEL_ENCODE
set -euo pipefail
korvel=$1
source_dir=$(realpath "$2")
korvel_tape=$3
korvel_encode=$4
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
ln -s "$(realpath "$korvel_tape")" "$work/bin/korvel-tape"
ln -s "$(realpath "$korvel_encode")" "$work/bin/korvel-encode"
cd "$work"
export PATH=$work/bin:$PATH

failed=0
fail() {
    echo "recipes_test: $*" >&2
    failed=1
}

# run PAGE NAME [readme]: runs recipe NAME of PAGE (korvel.1, korvel-tape.1 or
# korvel-encode.1)
# where it stands, its standard output in $work/NAME.out; with readme, after
# checking that the README has its lines.
run() {
    local page=$source_dir/$1 name=$2 commands line
    commands=$(recipe "$page" "$name")
    if [ "${3:-}" = readme ]; then
        while IFS= read -r line; do
            grep -qxF -- "$line" "$source_dir/README.md" ||
                fail "README.md lacks the line of recipe $name: $line"
        done <<<"$commands"
    fi
    bash -euo pipefail -c "$commands" >"$work/$name.out" 2>"$work/stderr" || {
        cat "$work/stderr" >&2
        fail "recipe $name failed"
        return 1
    }
}

# --- pasmo -----------------------------------------------------------------------
cp "$source_dir/examples/sum.zeb" sum.zeb
# sum's program, assembled by hand at 0x8000: ld hl,TABLE (0x800e); ld b,5;
# xor a; LOOP: add a,(hl); inc hl; djnz LOOP (back 4); ld (RESULT),a (0x8013);
# ret; TABLE: db 3,1,4,1,5; RESULT: ds 1.
expected='21 0e 80 06 05 af 86 23 10 fc 32 13 80 c9 03 01 04 01 05 00'
if run korvel.1 pasmo readme; then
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
if run korvel.1 tap readme; then
    check_listing tap
fi

# --- tape ------------------------------------------------------------------------
tapeconv game.tap game.tzx
rm game.tap game.zeb
if run korvel.1 tape readme; then
    grep -q '^ *1 .* sum .* zeb$' tape.out || fail "recipe tape lists no source image sum"
    cmp -s game.asm "$source_dir/examples/sum.lst" ||
        fail "the listing from recipe tape is not examples/sum.lst"
fi

# --- korvel-tape(1) --------------------------------------------------------------
rm -f game.asm
if run korvel-tape.1 list readme; then
    cmp -s list.out tape.out || fail "recipe list does not list as recipe tape does"
fi
if run korvel-tape.1 extract; then
    cmp -s game.zeb sum.zeb || fail "recipe extract does not give back sum.zeb"
    cmp -s game.asm "$source_dir/examples/sum.lst" ||
        fail "the listing from recipe extract is not examples/sum.lst"
fi
if run korvel-tape.1 all; then
    cmp -s image1.zeb sum.zeb || fail "recipe all does not give back sum.zeb as image1.zeb"
    [ "$(echo image*.zeb)" = image1.zeb ] || fail "recipe all writes $(echo image*.zeb)"
fi
if run korvel-tape.1 alldir readme; then
    cmp -s images/1-sum.zeb sum.zeb || fail "recipe alldir does not give back sum.zeb"
    [ "$(cd images && echo *)" = "1-sum.zeb" ] ||
        fail "recipe alldir writes $(cd images && echo *)"
fi
cp sum.zeb edited.zeb
printf '\0' >>edited.zeb
if run korvel-tape.1 replace readme; then
    korvel-tape extract new.tzx 1 | cmp -s - edited.zeb || fail "recipe replace does not put edited.zeb on new.tzx"
    tzxlist new.tzx | grep -qF '  Bytes: "sum       " CODE  32768, 212' ||
        fail "tzxlist does not list file 1 of new.tzx as 212 bytes"
fi
mkdir examples
cp "$source_dir/examples/sum.tap" examples/
if run korvel-tape.1 sample readme; then
    head -n 2 sample.out | grep -q '^ *1 .* sum .* zeb$' || fail "recipe sample lists no source image sum"
    tail -n +3 sample.out | cmp -s - "$source_dir/examples/sum.lst" ||
        fail "the listing of recipe sample is not examples/sum.lst"
fi
if run korvel-tape.1 wrap readme; then
    for wrapped in 'edited.tap "sum       " CODE  32768, 211' \
        'game.tap "game      " CODE  32768, 211'; do
        file=${wrapped%% *}
        tzxlist "$file" | grep -qF "  Bytes: ${wrapped#* }" ||
            fail "tzxlist does not list $file of recipe wrap as ${wrapped#* }"
        korvel-tape extract "$file" | cmp -s - sum.zeb || fail "$file of recipe wrap is not sum.zeb"
    done
fi

# --- korvel-encode(1) ------------------------------------------------------------
cp "$source_dir/examples/sum.zeb" sum.zeb
if run korvel-encode.1 edit readme; then
    [ -s edit.out ] && fail "diff found the listing of sum2.zeb other than sum.asm: $(cat edit.out)"
    grep -q $'^COUNT\tequ\t4' sum.asm || fail "recipe edit did not change sum.asm"
    changed=$( (cmp -l sum.zeb sum2.zeb || true) | wc -l)
    [ "$changed" -eq 1 ] || fail "sum2.zeb differs from sum.zeb in $changed bytes, not in the one edited"
fi

[ "$failed" -eq 0 ] &&
    echo "recipes_test: the pasmo, tap and tape recipes of korvel(1), the list, extract," \
        "all, alldir, replace, sample and wrap recipes of korvel-tape(1) and the edit recipe" \
        "of korvel-encode(1) hold"
exit "$failed"
