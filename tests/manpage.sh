# Reading marked blocks out of a manual page, for the tests that hold the
# pages to what the program does. Sourced, not run.
# shellcheck shell=bash

# The text of a line of a no-fill block as the page shows it, without its roff
# escapes; an escape other than these few fails, so that nothing is read wrong.
unescape() {
    local line=$1 rest=$1 known
    for known in '\(aq' '\(dq' '\-' '\&' '\e'; do
        rest=${rest//"$known"/}
    done
    if [[ "$rest" == *\\* ]]; then
        echo "unknown roff escape in '$1'" >&2
        return 1
    fi
    line=${line//\\(aq/\'}
    line=${line//\\(dq/\"}
    line=${line//\\-/-}
    line=${line//\\&/}
    line=${line//\\e/\\}
    printf '%s\n' "$line"
}

# The commands of the block after the comment line '.\" recipe NAME' in PAGE,
# up to its .fi, one per line; fails when there is no such block.
recipe() {
    local page=$1 name=$2 found=0 inside=0 line
    while IFS= read -r line || [ -n "$line" ]; do
        if [ "$line" = ".\\\" recipe $name" ]; then
            found=1
            inside=1
        elif [ "$inside" -eq 1 ]; then
            case "$line" in
            .fi) inside=0 ;;
            .* | \'*) ;;
            *) unescape "$line" || return 1 ;;
            esac
        fi
    done <"$page"
    if [ "$found" -eq 0 ]; then
        echo "no recipe '$name' in $page" >&2
        return 1
    fi
}
