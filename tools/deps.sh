#!/usr/bin/env bash
# Installs, with apt-get, what this machine lacks for building and testing.
#   tools/deps.sh build   the compiler and CMake (what ./run.sh needs)
#   tools/deps.sh test    everything that ./test.sh runs
# As root it installs directly, otherwise through sudo; without either it
# names the missing packages and the command that installs them, and fails.
set -euo pipefail

set_name=${1:-build}
case "$set_name" in
build | test) ;;
*)
    echo "deps.sh: unknown set '$set_name' (build or test)" >&2
    exit 2
    ;;
esac

want=(cmake g++ make)
if [ "$set_name" = test ]; then
    # git: lint.sh lists the sources with it; dpkg-dev and file: CPack's
    # dependency computation; lintian, man-db and groff-base: the package and
    # man page checks; fuse-emulator-utils: the tape recipes and the judge of
    # korvel-tape; mingw-w64 and wine: the Windows build;
    # emscripten, node-acorn and nodejs: the page, whose tests drive chromium.
    want+=(libgtest-dev binutils-z80 pasmo valgrind clang clang-format clang-tidy xxd git
           dpkg-dev file lintian man-db groff-base fuse-emulator-utils
           g++-mingw-w64-x86-64-posix wine64 emscripten node-acorn nodejs chromium)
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

missing=()
for package in "${want[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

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

echo "deps.sh: installing ${missing[*]}" >&2
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
