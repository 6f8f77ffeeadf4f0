#!/usr/bin/env bash
# Times the page (web preset) in headless Chromium and Firefox ESR beside the
# native program (the ci build's) on generated images of 48 KiB, 4 MiB and
# 64 MiB; bench/web_bench.js says what is measured. Not part of the tests.
#
#   bench/web_run.sh [IMAGE...]   (default the three generated images)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
script=web_run.sh
# shellcheck source=tools/common.sh
. tools/common.sh
cmake --workflow --preset web >/dev/null
[ -f build/ci/CMakeCache.txt ] || cmake --preset ci >/dev/null
cmake --build --preset ci --target korvel >/dev/null
[ -f build/bench/CMakeCache.txt ] || cmake --preset bench >/dev/null
cmake --build build/bench --target korvel_benchimage >/dev/null

images=("$@")
if [ ${#images[@]} -eq 0 ]; then
    mkdir -p build/bench/images
    for size in 48K 4M 64M; do
        image=build/bench/images/web$size.zeb
        [ -s "$image" ] || build/bench/bench/korvel_benchimage "$image" "$size" >/dev/null
        images+=("$image")
    done
fi

korvel_npm "$(korvel_logs)/web_run.log"
for browser in chromium firefox; do
    NODE_PATH=$korvel_npm_modules node bench/web_bench.js "$browser" build/web/korvel.html build/ci/korvel "${images[@]}"
done
