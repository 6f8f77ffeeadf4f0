#!/usr/bin/env bash
# Runs the edit-and-return recipe of korvel-encode(1) exactly as the page gives
# it, in a scratch directory with the built programs first on PATH: the image
# made from the edited listing of examples/sum.zeb must list as that listing
# and differ from sum.zeb in the one byte that the edit changed. The README
# must show the recipe's commands as the page does.
#
# Usage: tests/encode_recipe_test.sh KORVEL KORVEL_ENCODE SOURCE_DIR
set -euo pipefail
korvel=$1
encoder=$2
source_dir=$(realpath "$3")
page=$source_dir/korvel-encode.1
# shellcheck source=tests/manpage.sh
. "$(dirname "$0")/manpage.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
ln -s "$(realpath "$korvel")" "$work/bin/korvel"
ln -s "$(realpath "$encoder")" "$work/bin/korvel-encode"
cd "$work"
export PATH=$work/bin:$PATH

failed=0
fail() {
    echo "encode_recipe_test: $*" >&2
    failed=1
}

commands=$(recipe "$page" edit)
while IFS= read -r line; do
    grep -qxF -- "$line" "$source_dir/README.md" || fail "README.md lacks the line of the recipe: $line"
done <<<"$commands"
cp "$source_dir/examples/sum.zeb" sum.zeb
if ! bash -euo pipefail -c "$commands" >out 2>err; then
    cat out err >&2
    fail "the recipe failed"
fi
[ -s out ] && fail "diff found the listing of sum2.zeb other than sum.asm: $(cat out)"
grep -q $'^COUNT\tequ\t4' sum.asm || fail "the recipe's edit did not change sum.asm"
changed=$( (cmp -l sum.zeb sum2.zeb || true) | wc -l)
[ "$changed" -eq 1 ] || fail "sum2.zeb differs from sum.zeb in $changed bytes, not in the one edited"
[ "$failed" -eq 0 ] && echo "encode_recipe_test: the edit recipe of korvel-encode(1) holds"
exit "$failed"
