#!/usr/bin/env bash
# Installs, with apt-get, what this machine lacks for building and testing.
#   tools/deps.sh build   the compiler, CMake and zlib (what ./run.sh needs)
#   tools/deps.sh test    everything that ./test.sh runs
# As root it installs directly, otherwise through sudo; without either it
# names the missing packages and the command that installs them, and fails.
# A package that another install has unpacked but not yet configured counts
# as there; an install waits for dpkg's lock while another one holds it.
#
# A new package is one more word in a list below, with what it is for in the
# comment beside it.
set -euo pipefail
script=deps.sh
# shellcheck source=tools/common.sh
. "$(dirname "$0")/common.sh"

set_name=${1:-build}
case "$set_name" in
build | test) ;;
*)
    echo "deps.sh: unknown set '$set_name' (build or test)" >&2
    exit 2
    ;;
esac

want=(cmake g++ make zlib1g-dev)
if [ "$set_name" = test ]; then
    # git: lint.sh lists the sources with it; shellcheck: lint.sh's check of
    # the scripts; dpkg-dev and file: CPack's dependency computation; lintian,
    # man-db and groff-base: the package and man page checks;
    # fuse-emulator-utils: the tape recipes and the judge of korvel-tape;
    # libarchive-dev and zlib1g-dev: korvel-find's archives and the inflate of
    # compressed snapshots; libdsk-utils and cpmtools: the disk fixtures;
    # p7zip-full, zip, unzip, xz-utils and bzip2: the archive fixtures;
    # mingw-w64, its zlib and wine: the Windows build; emscripten, node-acorn
    # and nodejs: the page, whose tests drive chromium and firefox-esr;
    # libbenchmark-dev: the benchmarks' build, which lint.sh analyses.
    want+=(libgtest-dev libbenchmark-dev binutils-z80 pasmo valgrind clang clang-format clang-tidy xxd git
           shellcheck dpkg-dev file lintian man-db groff-base fuse-emulator-utils
           libarchive-dev zlib1g-dev libdsk-utils cpmtools p7zip-full zip unzip xz-utils bzip2
           g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64 emscripten node-acorn nodejs chromium firefox-esr)
    # npm installs the page tests' puppeteer-core; a nodejs from elsewhere
    # (NodeSource's) brings its own npm and conflicts with Debian's.
    if ! command -v npm >/dev/null 2>&1; then
        want+=(npm)
    fi
    # libFuzzer's runtime must match the clang that builds the fuzz target;
    # Debian's unversioned name goes with the unversioned clang.
    if command -v clang >/dev/null 2>&1; then
        want+=("libclang-rt-$(clang -dumpversion | cut -d. -f1)-dev")
    else
        want+=(libclang-rt-dev)
    fi
fi

# Installed, or unpacked by another install that has still to run its
# triggers or finish configuring it: its files are in place either way.
missing=()
for package in "${want[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null |
        grep -qE '^install ok (installed|triggers-pending|triggers-awaited|half-configured)$'; then
        missing+=("$package")
    fi
done
if [ ${#missing[@]} -eq 0 ]; then
    [ "$set_name" = build ] || echo "deps.sh: the ${#want[@]} packages of the $set_name set are installed"
    exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
    as_root=(env DEBIAN_FRONTEND=noninteractive)
elif command -v sudo >/dev/null 2>&1; then
    as_root=(sudo env DEBIAN_FRONTEND=noninteractive)
else
    echo "deps.sh: missing packages: ${missing[*]}; neither root nor sudo is at hand to" \
        "install them. Install them as root with:" >&2
    echo "  su -c 'apt-get update && apt-get install -y ${missing[*]}'" >&2
    exit 1
fi

# apt-get waits up to this long for dpkg's lock held by another install.
lock_seconds=1800
echo "deps.sh: installing ${missing[*]} (waiting up to $((lock_seconds / 60)) min for dpkg's lock" \
    "while another install holds it)" >&2
log=$(korvel_logs)/deps.log
: >"$log"
# In the foreground, not through quietly: sudo may ask for a password on the
# terminal.
for step in update install; do
    args=(-qq)
    [ "$step" = update ] || args=(-y -qq "${missing[@]}")
    if ! "${as_root[@]}" apt-get -o DPkg::Lock::Timeout="$lock_seconds" "$step" "${args[@]}" \
        </dev/null >>"$log" 2>&1; then
        echo "deps.sh: apt-get $step failed; the end of $log:" >&2
        tail -n 40 "$log" >&2
        exit 1
    fi
done
echo "deps.sh: installed ${missing[*]}"
