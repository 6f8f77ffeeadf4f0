#!/usr/bin/env bash
# The manual pages format without a single warning, as groff and man-db (which
# lintian uses too) see them, and lexgrog finds the NAME line that apropos and
# whatis index.
#
# Usage: tests/manpage_render_test.sh PAGE...
set -euo pipefail
for tool in groff man lexgrog; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "manpage_render_test: $tool not found; tools/deps.sh test installs it" >&2
        exit 1
    fi
done
failed=0
for page in "$@"; do
    warnings=$( { groff -man -ww -z "$page" 2>&1 >/dev/null
                  LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null; } || true)
    if [ -n "$warnings" ]; then
        echo "manpage_render_test: $page: $warnings" >&2
        failed=1
    fi
    if ! lexgrog "$page"; then
        echo "manpage_render_test: lexgrog finds no NAME line in $page" >&2
        failed=1
    fi
done
exit "$failed"
