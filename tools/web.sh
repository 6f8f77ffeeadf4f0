#!/usr/bin/env bash
# Builds the page (web preset, build/web/korvel.html) and tests it in headless
# Chromium and Firefox ESR beside the Linux programs of the ci build: the examples, a few
# hundred random images, a damaged image, tapes against korvel-tape (and a
# .tzx that tapeconv makes), edited listings saved as images and tapes against
# korvel-encode and korvel-tape, a symbol's link, the search, the keyboard, a
# file too large, the saved listing, no request and no console error.
# puppeteer-core comes from npm, installed from tests/web's lock file into
# build/web/npm. Screenshots of the page go to build/web/test.
#
# The builds' and npm's output goes to build/logs/web.log; Ctrl+C stops the
# run at once (exit status 130).
#
# Usage: tools/web.sh [RANDOM_IMAGES]   (default 200)
set -euo pipefail

count=${1:-200}
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
script=web.sh
# shellcheck source=tools/common.sh
. tools/common.sh

for tool in emcc node npm tapeconv; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "web.sh: $tool not found (Debian packages emscripten, nodejs, npm and fuse-emulator-utils; tools/deps.sh test installs them)" >&2
        exit 2
    fi
done
if [ -z "${KORVEL_CHROMIUM:-}" ] && ! command -v chromium >/dev/null 2>&1; then
    echo "web.sh: chromium not found (Debian package chromium, or set KORVEL_CHROMIUM)" >&2
    exit 2
fi
if [ -z "${KORVEL_FIREFOX:-}" ] && ! command -v firefox-esr >/dev/null 2>&1; then
    echo "web.sh: firefox-esr not found (Debian package firefox-esr, or set KORVEL_FIREFOX)" >&2
    exit 2
fi

start=$(date +%s)
log=$(korvel_logs)/web.log
: >"$log"
quietly "$log" cmake --workflow --preset web
quietly "$log" cmake --preset ci
quietly "$log" cmake --build --preset ci --target korvel korvel-tape korvel-encode korvel-find korvel_randomimages
built=$(date +%s)
echo "web.sh: the web preset and the Linux programs built in $((built - start)) s (log $log)"

korvel_npm "$log"

work=$root/build/web/test
rm -rf "$work"
mkdir -p "$work"
"$root/build/ci/tests/korvel_randomimages" "$work/images" "$count"
# Chromium, then Firefox ESR, each on the same images; Firefox's screenshots
# and downloads go to a directory of their own.
for browser in chromium firefox; do
    dir=$work
    [ "$browser" = chromium ] || dir=$work/$browser
    in_group env NODE_PATH="$korvel_npm_modules" node tests/web/page_test.js "$browser" build/web/korvel.html \
        build/ci/korvel examples "$work/images" "$dir"
done
echo "web.sh: page $(stat -c %s build/web/korvel.html) bytes; built in $((built - start)) s," \
    "tested in $(($(date +%s) - built)) s"
